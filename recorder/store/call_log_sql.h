// Every SQL text of the call log store, in one place. Values are always bound
// ('?' placeholders), never pasted into a text. Apart from the table's creation
// (SQLite's AUTOINCREMENT and COLLATE NOCASE) the statements are plain SQL that a
// server database takes as well.
#pragma once

#include <QLatin1String>

namespace ls::sql {

inline constexpr QLatin1String kTable("CallLogTable");

// Jet's Counter/string/Integer/float in SQLite words. Texts compare without regard
// to case, as Jet did (WaveFilePath keys, the search's LIKE).
inline constexpr QLatin1String kCreateTable(
    "Create Table CallLogTable (ID INTEGER PRIMARY KEY AUTOINCREMENT,"
    "LineID TEXT COLLATE NOCASE,Chan INTEGER,AgentID TEXT COLLATE NOCASE,"
    "AgentName TEXT COLLATE NOCASE,StartDate TEXT COLLATE NOCASE,StartTime TEXT COLLATE NOCASE,"
    "DuringTime TEXT COLLATE NOCASE,CallerID TEXT COLLATE NOCASE,DTMF TEXT COLLATE NOCASE,"
    "WaveFilePath TEXT COLLATE NOCASE,CNote TEXT COLLATE NOCASE,CallType INTEGER,Rings INTEGER,"
    "VIFlag INTEGER,BackUpFlag INTEGER,SeqID TEXT COLLATE NOCASE,VerID INTEGER,RingSecs INTEGER,"
    "TestScore REAL,MaxScore INTEGER,TestGrade REAL)");

// The search finds its ID range through the dates and the clean-up orders by
// them; SaveCallLog looks rows up by file. An index on StartDate alone keeps the
// entries of one date in ID order, so a date's first and last ID are one lookup
// each. Measured in bench/store_bench.cpp.
inline constexpr QLatin1String kDateIndexName("CallLogDate");
inline constexpr QLatin1String
    kCreateIndexDate("Create Index If Not Exists CallLogDate On CallLogTable (StartDate)");
inline constexpr QLatin1String
    kIndexExists("Select count(*) from sqlite_master where type = 'index' and name = ?");
inline constexpr QLatin1String
    kCreateIndexFile("Create Index If Not Exists CallLogFile On CallLogTable (WaveFilePath)");

// The search's text index (a server database would use its own text index
// instead): a trigram index over the five searched texts, external content on
// CallLogTable, kept by triggers. It only finds candidate rows; the search's LIKE
// still decides, so results never depend on the index (the trigram tokenizer
// folds case beyond ASCII, and texts under three characters have no trigram).
// Agent names are few: a table of the distinct names (kept by the same
// triggers, tidied at compaction) turns an agent text into an index lookup on
// AgentName. Notes are sparse: a partial index in ID order holds only the rows
// with one.
// Made in one transaction, so the text index table stands for all of them.
inline constexpr QLatin1String kTextIndexName("CallLogText");
inline constexpr QLatin1String kCreateTextIndex(
    "Create Virtual Table CallLogText Using fts5(CallerID,DTMF,CNote,AgentName,SeqID,"
    "content='CallLogTable',content_rowid='ID',tokenize='trigram')");
inline constexpr QLatin1String
    kRebuildTextIndex("Insert Into CallLogText(CallLogText) Values('rebuild')");
inline constexpr QLatin1String kCreateAgentNames(
    "Create Table CallLogAgentNames (AgentName TEXT COLLATE NOCASE PRIMARY KEY) Without Rowid");
inline constexpr QLatin1String
    kFillAgentNames("Insert Or Ignore Into CallLogAgentNames Select AgentName From "
                    "CallLogTable Where AgentName <> '' Group By AgentName");
inline constexpr QLatin1String kTidyAgentNames(
    "Delete From CallLogAgentNames Where Not Exists (Select 1 From CallLogTable Where "
    "CallLogTable.AgentName = CallLogAgentNames.AgentName)");
// The agent index holds each name's rows in ID order, the note index the rows
// with a note; both carry the dates, so a count reads no row.
inline constexpr QLatin1String kCreateIndexAgent("Create Index If Not Exists CallLogAgent On "
                                                 "CallLogTable (AgentName,ID,StartDate,StartTime)");
inline constexpr QLatin1String
    kCreateIndexNote("Create Index If Not Exists CallLogNote On CallLogTable "
                     "(ID,CNote,StartDate,StartTime) Where CNote <> ''");
inline constexpr QLatin1String kTextIndexInsertTrigger(
    "Create Trigger CallLogTextInsert After Insert On CallLogTable Begin "
    "Insert Into CallLogText(rowid,CallerID,DTMF,CNote,AgentName,SeqID) "
    "Values(new.ID,new.CallerID,new.DTMF,new.CNote,new.AgentName,new.SeqID); "
    "Insert Or Ignore Into CallLogAgentNames Select new.AgentName Where new.AgentName <> ''; "
    "End");
inline constexpr QLatin1String kTextIndexDeleteTrigger(
    "Create Trigger CallLogTextDelete After Delete On CallLogTable Begin "
    "Insert Into CallLogText(CallLogText,rowid,CallerID,DTMF,CNote,AgentName,SeqID) "
    "Values('delete',old.ID,old.CallerID,old.DTMF,old.CNote,old.AgentName,old.SeqID); "
    "End");
inline constexpr QLatin1String kTextIndexUpdateTrigger(
    "Create Trigger CallLogTextUpdate After Update Of ID,CallerID,DTMF,CNote,AgentName,SeqID "
    "On CallLogTable Begin "
    "Insert Into CallLogText(CallLogText,rowid,CallerID,DTMF,CNote,AgentName,SeqID) "
    "Values('delete',old.ID,old.CallerID,old.DTMF,old.CNote,old.AgentName,old.SeqID); "
    "Insert Into CallLogText(rowid,CallerID,DTMF,CNote,AgentName,SeqID) "
    "Values(new.ID,new.CallerID,new.DTMF,new.CNote,new.AgentName,new.SeqID); "
    "Insert Or Ignore Into CallLogAgentNames Select new.AgentName Where new.AgentName <> ''; "
    "End");
// The exported copy: CallLogTable with its rows, its own indexes and its
// AUTOINCREMENT counter, read in one transaction from the call log attached as
// "source". It leaves the text index out: a reader that knows only CallLogTable
// can write to it, and it is smaller.
inline constexpr QLatin1String kAttachSource("Attach Database ? As source");
inline constexpr QLatin1String kDetachSource("Detach Database source");
inline constexpr QLatin1String kSourceSchema(
    "Select sql from source.sqlite_master where tbl_name = 'CallLogTable' and sql is not null "
    "and type in ('table','index') and name not in ('CallLogAgent','CallLogNote') "
    "order by type = 'index', rowid");
inline constexpr QLatin1String
    kCopyRows("Insert Into main.CallLogTable Select * From source.CallLogTable Order By rowid");
inline constexpr QLatin1String kCopySequence(
    "Update main.sqlite_sequence Set seq = max(seq, coalesce((Select seq From "
    "source.sqlite_sequence Where name = 'CallLogTable'), 0)) Where name = 'CallLogTable'");
inline constexpr QLatin1String
    kTableExists("Select count(*) from sqlite_master where type = 'table' and name = ?");

// The 22 columns in table order; record reads select exactly these.
inline constexpr QLatin1String
    kColumns("ID,LineID,Chan,AgentID,AgentName,StartDate,StartTime,DuringTime,CallerID,DTMF,"
             "WaveFilePath,CNote,CallType,Rings,VIFlag,BackUpFlag,SeqID,VerID,RingSecs,TestScore,"
             "MaxScore,TestGrade");

inline constexpr QLatin1String kInsert(
    "Insert into CallLogTable (LineID,Chan,AgentID,AgentName,StartDate,StartTime,DuringTime,"
    "CallerID,DTMF,WaveFilePath,CNote,CallType,Rings,VIFlag,BackUpFlag,SeqID,VerID,RingSecs,"
    "TestScore,MaxScore,TestGrade) Values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");

inline constexpr QLatin1String
    kExistsByFile("Select ID from CallLogTable where WaveFilePath = ? limit 1");

// The fourteen columns a copy refreshes; Rings, VerID, RingSecs and the grading
// columns keep their values.
inline constexpr QLatin1String kUpdateByFile(
    "Update CallLogTable Set LineID=?,Chan=?,AgentID=?,AgentName=?,StartDate=?,StartTime=?,"
    "DuringTime=?,CallerID=?,DTMF=?,CNote=?,CallType=?,VIFlag=?,BackUpFlag=?,SeqID=? "
    "Where WaveFilePath=?");

// Pending records go in only once: a crash between their insert and the pending
// file's removal must not duplicate them.
inline constexpr QLatin1String kExistsSame(
    "Select ID from CallLogTable where WaveFilePath = ? and SeqID = ? and StartDate = ? "
    "and StartTime = ? and Chan = ? limit 1");

inline constexpr QLatin1String kCountAll("Select Count(StartDate) as bb from CallLogTable");
inline constexpr QLatin1String
    kCountWithoutMissed("Select Count(StartDate) as bb from CallLogTable where CallType <> ?");
inline constexpr QLatin1String
    kCountNotBackedUp("Select Count(StartDate) as bb from CallLogTable where BackUpFlag <> ?");
inline constexpr QLatin1String kCountNewRecordings(
    "Select Count(StartDate) as bb from CallLogTable where CallType <> ? and BackUpFlag <> ?");

inline constexpr QLatin1String kLockAll("Update CallLogTable Set VIFlag=?");
inline constexpr QLatin1String kBackupFlagAll("Update CallLogTable Set BackUpFlag=?");
inline constexpr QLatin1String kLockOne("Update CallLogTable Set VIFlag=? Where ID=?");
inline constexpr QLatin1String kBackupFlagOne("Update CallLogTable Set BackUpFlag=? Where ID=?");
inline constexpr QLatin1String kNote("Update CallLogTable Set CNote=? Where ID=?");
inline constexpr QLatin1String kDelete("Delete from CallLogTable Where ID=?");

// Oldest unlocked records; ID breaks ties so a skipped row keeps its place.
inline constexpr QLatin1String
    kOldestUnlocked("Select ID,WaveFilePath,CallType from CallLogTable where VIFlag <> ? "
                    "order by StartDate asc,StartTime asc,ID asc limit ? offset ?");

inline constexpr QLatin1String kSelectNotBackedUp(
    "Select %1 from CallLogTable where BackUpFlag = ? and ID > ? and ID <= ? order by ID asc "
    "limit ?");
inline constexpr QLatin1String kMaxId("Select max(ID) from CallLogTable");
// A file from outside may hold any IDs (text, NULL, duplicates): its rows are
// read in the order of the table's own row numbers.
inline constexpr QLatin1String kSelectByRowAfter(
    "Select %1,rowid from CallLogTable where rowid > ? order by rowid asc limit ?");
inline constexpr QLatin1String kSelectForTextExport(
    "Select %1 from CallLogTable order by StartDate asc,StartTime asc,LineID asc");
inline constexpr QLatin1String kSelectRecordingPaths(
    "Select ID,WaveFilePath from CallLogTable where CallType <> ? and ID > ? order by ID asc "
    "limit ?");

inline constexpr QLatin1String
    kDistinctChannels("select Chan from CallLogTable group by Chan order by Chan asc");
inline constexpr QLatin1String kDistinctLineNames(
    "select LineID from CallLogTable where LineID <> '' group by LineID order by LineID asc");

// The search: the ID range of the dates in question (the rows of one period lie
// close together in ID order, so the table is read in its own order and a page
// stops early), the start moment's range (the date alone first; for the
// fixed-width texts the second test decides alone), the options in their order,
// then ID paging.
inline constexpr QLatin1String
    kFirstDateFrom("Select StartDate from CallLogTable where StartDate >= ? and StartDate <= ? "
                   "order by StartDate asc limit 1");
inline constexpr QLatin1String
    kNextDateAfter("Select StartDate from CallLogTable where StartDate > ? and StartDate <= ? "
                   "order by StartDate asc limit 1");
inline constexpr QLatin1String kAllIds("Select min(ID), max(ID) from CallLogTable");
inline constexpr QLatin1String
    kFirstIdOfDate("Select min(ID) from CallLogTable where StartDate = ?");
inline constexpr QLatin1String
    kLastIdOfDate("Select max(ID) from CallLogTable where StartDate = ?");
inline constexpr QLatin1String kSearchHead(
    "Select %1 from CallLogTable where ID between ? and ? and StartDate between ? and ? "
    "and (StartDate || StartTime) between ? and ?");
inline constexpr QLatin1String kSearchCountHead(
    "Select Count(*) from CallLogTable where ID between ? and ? and StartDate between ? and ? "
    "and (StartDate || StartTime) between ? and ?");
inline constexpr QLatin1String kLikeEscape(" escape '\\'");
inline constexpr QLatin1String kSearchPageTail(" and ID > ? order by ID asc limit ?");
// With text options the index can narrow: its candidates, in ID order, lead
// the rows (the MATCH text is the first placeholder); the rest of the statement
// is the plain one's.
inline constexpr QLatin1String kSearchTextHead(
    "Select %1 from (Select rowid as TextHit from CallLogText where CallLogText match ?) "
    "Cross Join CallLogTable on ID = TextHit where TextHit between ? and ? "
    "and StartDate between ? and ? and (StartDate || StartTime) between ? and ?");
inline constexpr QLatin1String kSearchTextCountHead(
    "Select Count(*) from (Select rowid as TextHit from CallLogText where CallLogText match ?) "
    "Cross Join CallLogTable on ID = TextHit where TextHit between ? and ? "
    "and StartDate between ? and ? and (StartDate || StartTime) between ? and ?");
inline constexpr QLatin1String kSearchTextPageTail(" and TextHit > ? order by TextHit asc limit ?");
// Agent names matching a text; more than kMaxAgentNames of them read the rows.
inline constexpr int kMaxAgentNames = 64;
inline constexpr QLatin1String
    kAgentNamesLike("Select AgentName from CallLogAgentNames where AgentName like ? escape '\\' "
                    "limit ?");
// A short note text reads the notes' partial index in ID order instead of the
// rows; the LIKE already excludes empty notes.
inline constexpr QLatin1String kOnlyWithNote(" and CNote <> ''");

} // namespace ls::sql
