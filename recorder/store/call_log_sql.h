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

} // namespace ls::sql
