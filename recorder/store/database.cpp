#include "store/database.h"

#include "store/call_log_sql.h"
#include "store/file_ops.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <mutex>
#include <set>

namespace ls {

namespace {

// Each connection needs a name that differs across threads; the atomic counter gives concurrent
// constructors different numbers, so the first two connections get ls_store_1 and ls_store_2.
QString uniqueConnectionName()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("ls_store_%1").arg(++counter);
}

// Runs one statement with no bound values and reports only success; the query and its error are
// discarded.
bool exec(QSqlDatabase &db, QLatin1String statement)
{
    QSqlQuery query(db);
    return query.exec(QString(statement));
}

// sqlite_sequence exists only once a table with AUTOINCREMENT has been made, so copyDatabaseTo
// runs sql::kCopySequence only when this is true.
bool hasSequenceTable(QSqlDatabase &db)
{
    QSqlQuery query(db);
    query.prepare(QString(sql::kTableExists));
    query.addBindValue(QStringLiteral("sqlite_sequence"));
    return query.exec() && query.next() && query.value(0).toInt() > 0;
}

} // namespace

// Indexes are made once per process for each file.
void DbConnection::ensureIndexes()
{
    // A closed connection or a file without CallLogTable is not marked as done, so a later call on
    // that file still tries.
    if (!open_ || !hasCallLogTable())
        return;
    QSqlDatabase db = database();
    // The mutex is held only for the lookup and the insert, not while the statements run, so two
    // threads can both run them for the same file.
    static std::mutex mutex;
    static std::set<QString> done;
    // The absolute path is the key, so two relative spellings of one path share an entry.
    const QString key = QFileInfo(path_).absoluteFilePath();
    {
        std::lock_guard lock(mutex);
        if (done.count(key) != 0)
            return;
    }
    // The file is marked only when both statements succeed; a failure, such as a locked file,
    // leaves it to be tried again at the next call.
    if (exec(db, sql::kCreateIndexDate) && exec(db, sql::kCreateIndexFile)) {
        std::lock_guard lock(mutex);
        done.insert(key);
    }
}

DbConnection::DbConnection(const QString &path, DbMode mode, bool create, int busyTimeoutMs)
    : name_(uniqueConnectionName()), path_(path)
{
    // Checked before opening because the SQLite driver creates a missing file on open unless it is
    // read-only; a missing file that may not be created fails here with nothing opened.
    const bool existed = QFileInfo(path).isFile();
    if (!existed && (!create || mode == DbMode::ReadOnly)) {
        error_ = QStringLiteral("file not found: ") + path;
        return;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(path);
    // The busy timeout makes a statement wait up to busyTimeoutMs for another connection's lock,
    // 10000 ms by default, before failing as busy.
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs);
    if (mode == DbMode::ReadOnly)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    db.setConnectOptions(options);
    if (!db.open()) {
        error_ = db.lastError().text();
        return;
    }
    // A file that is not a database shows itself at the first read.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("pragma schema_version"))) {
        error_ = probe.lastError().text();
        db.close();
        return;
    }
    probe.finish();
    if (mode == DbMode::Live) {
        exec(db, QLatin1String("pragma journal_mode=WAL"));
        exec(db, QLatin1String("pragma synchronous=FULL"));
    } else if (mode == DbMode::Exchange) {
        exec(db, QLatin1String("pragma synchronous=FULL"));
    }
    // Set before the table check, because hasCallLogTable answers false on a connection that is
    // not open.
    open_ = true;
    if (create && mode != DbMode::ReadOnly && !hasCallLogTable()) {
        // If the create fails but the table exists afterwards, another connection made it in
        // between, and that counts as success.
        if (!exec(db, sql::kCreateTable) && !hasCallLogTable()) {
            error_ = db.lastError().text();
            open_ = false;
            db.close();
            return;
        }
        // Made with the empty table it costs nothing; a search works without it.
        if (mode == DbMode::Live)
            ensureTextIndex(db);
        // Only a file this call created has its folder synced, so that its new directory entry
        // survives a power cut.
        if (!existed)
            syncFolder(QFileInfo(path).absolutePath());
    }
}

DbConnection::~DbConnection()
{
    {
        // The handle is taken in its own scope so that this copy is destroyed before
        // removeDatabase, which cannot remove a connection cleanly while a QSqlDatabase copy of it
        // is alive.
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

QSqlDatabase DbConnection::database() const
{
    // Passing false for open keeps the lookup from reopening a connection that failed or was
    // closed.
    return QSqlDatabase::database(name_, false);
}

bool DbConnection::hasCallLogTable() const
{
    if (!open_)
        return false;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("select count(*) from sqlite_master where type = 'table' and "
                                 "name = ? collate nocase"));
    query.addBindValue(QString(sql::kTable));
    return query.exec() && query.next() && query.value(0).toInt() > 0;
}

bool CreateCallLogDatabase(const QString &path)
{
    // Exchange mode with create: a missing file is made with a rollback journal, and an existing
    // file that lacks the table gets it.
    DbConnection connection(path, DbMode::Exchange, true);
    return connection.isOpen() && connection.hasCallLogTable();
}

bool compactCallLog(const QString &path)
{
    DbConnection connection(path, DbMode::Live, false);
    if (!connection.isOpen())
        return false;
    // Indexes and the text index are added before VACUUM, so the compacted file holds them;
    // sql::kTidyAgentNames runs only when the text index exists or was just made.
    connection.ensureIndexes();
    QSqlDatabase db = connection.database();
    if (connection.hasCallLogTable() && ensureTextIndex(db))
        exec(db, sql::kTidyAgentNames);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("vacuum")))
        return false;
    // Fresh statistics keep the planner's index choices right as the log grows.
    query.exec(QStringLiteral("pragma optimize"));
    return true;
}

bool CompactCallLogDaily(const QString &callLogPath, const QString &lastDate, const QString &today,
                         const std::function<void(const QString &)> &storeLastDate)
{
    // Equal dates mean today's run has already happened, including a failed one, because the date
    // is stored before compacting.
    if (lastDate == today)
        return false;
    if (storeLastDate)
        storeLastDate(today);
    // The date is stored even when the file is missing, so a day without a call log counts as
    // done.
    if (!QFileInfo(callLogPath).isFile())
        return false;
    return compactCallLog(callLogPath);
}

DatabaseFileKind databaseFileKind(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return DatabaseFileKind::Missing;
    // A file that exists but cannot be opened is Other, not Missing.
    if (!file.open(QIODevice::ReadOnly))
        return DatabaseFileKind::Other;
    // 32 bytes cover both signatures: 16 for the SQLite header text and 4 plus 15 for the Jet and
    // ACE texts. A shorter file matches neither and is Other.
    const QByteArray head = file.read(32);
    if (head.startsWith(QByteArrayView("SQLite format 3\0", 16)))
        return DatabaseFileKind::SQLite;
    // Jet 3 and 4 files (and their ACE successors) carry this text after 4 bytes.
    if (head.mid(4).startsWith("Standard Jet DB") || head.mid(4).startsWith("Standard ACE DB"))
        return DatabaseFileKind::Jet;
    return DatabaseFileKind::Other;
}

bool copyDatabaseTo(const QString &source, const QString &target, QString *error)
{
    // Every failure after the target has been made removes it, so no partial copy is left. The
    // existing-target case below returns without calling it and leaves alone a file this call did
    // not make.
    const auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        QFile::remove(target);
        return false;
    };
    if (!QFileInfo(source).isFile())
        return fail(QStringLiteral("file not found: ") + source);
    {
        // An empty file is an empty database.
        QFile file(target);
        // An existing target is refused rather than overwritten; creating the empty file first
        // lets the connection below open it without create.
        if (file.exists()) {
            if (error)
                *error = target + QStringLiteral(" exists");
            return false;
        }
        if (!file.open(QIODevice::WriteOnly))
            return fail(file.errorString());
    }
    QString why;
    {
        // The connection lives only in this block, so it is closed and removed before the file is
        // synced or deleted by fail.
        DbConnection copy(target, DbMode::Exchange, false);
        QSqlDatabase db = copy.database();
        const auto run = [&](const QString &statement) {
            QSqlQuery query(db);
            const bool ok = query.exec(statement);
            // Only the first error is kept.
            if (!ok && why.isEmpty())
                why = query.lastError().text();
            return ok;
        };
        // Nobody sees the copy before it is complete and a failure discards it,
        // so it is written without a journal and synced once at the end.
        if (!copy.isOpen()) {
            why = copy.error();
        } else if (run(QStringLiteral("pragma journal_mode=OFF")) &&
                   run(QStringLiteral("pragma synchronous=OFF"))) {
            QSqlQuery attach(db);
            // The source is attached to this connection with its path bound, so every read of it
            // and every write to the copy below runs on one connection and in one transaction.
            attach.prepare(QString(sql::kAttachSource));
            attach.addBindValue(source);
            if (!attach.exec()) {
                why = attach.lastError().text();
            } else if (db.transaction()) {
                // The schema and the rows come from one snapshot of the source.
                QStringList schema;
                {
                    QSqlQuery query(db);
                    // A failed schema query leaves schema empty and why set, so ok starts false
                    // below.
                    if (!query.exec(QString(sql::kSourceSchema)))
                        why = query.lastError().text();
                    while (query.next())
                        schema << query.value(0).toString();
                }
                // The table, its rows in order, then its indexes (faster than
                // keeping them while the rows go in).
                bool ok = why.isEmpty() && (schema.isEmpty() || run(schema.first()));
                if (ok && !schema.isEmpty())
                    ok = run(QString(sql::kCopyRows));
                // The AUTOINCREMENT counter, when the table has one.
                if (ok && !schema.isEmpty() && hasSequenceTable(db))
                    ok = run(QString(sql::kCopySequence));
                for (qsizetype i = 1; ok && i < schema.size(); ++i)
                    ok = run(schema.at(i));
                if (ok && !db.commit() && why.isEmpty())
                    why = db.lastError().text();
                // The rollback runs on any recorded error, including a failed commit, so none of
                // the rows written stay in the copy.
                if (!why.isEmpty())
                    db.rollback();
            } else {
                why = db.lastError().text();
            }
            // Detaching and switching back to the DELETE journal happen only when no error has
            // been recorded; a failure in either sets why and discards the copy.
            if (why.isEmpty() && run(QString(sql::kDetachSource)))
                run(QStringLiteral("pragma journal_mode=DELETE"));
        }
    }
    if (!why.isEmpty())
        return fail(why);
    // With synchronous=OFF nothing was flushed during the copy, so one fsync of the finished file
    // makes it durable; if the sync fails, the file is removed.
    if (!syncFile(target))
        return fail(QStringLiteral("cannot sync ") + target);
    return true;
}

std::optional<std::vector<AgentEntry>> readAgents(const QString &agentsPath)
{
    // Read-only, so a missing agent file fails in the constructor and the file is never written.
    DbConnection connection(agentsPath, DbMode::ReadOnly, false);
    if (!connection.isOpen())
        return std::nullopt;
    QSqlQuery query(connection.database());
    // Forward-only lets the driver step through the rows without caching them.
    query.setForwardOnly(true);
    // A missing AgentTable makes the select fail, and that is reported as nothing rather than as
    // an empty list.
    if (!query.exec(
            QStringLiteral("select AgentID,AgentName from AgentTable order by AgentID asc")))
        return std::nullopt;
    std::vector<AgentEntry> agents;
    while (query.next())
        agents.push_back({query.value(0).toString(), query.value(1).toString()});
    return agents;
}

bool hasIndex(const QSqlDatabase &db, QLatin1String name)
{
    QSqlQuery query(db);
    query.prepare(QString(sql::kIndexExists));
    query.addBindValue(QString(name));
    return query.exec() && query.next() && query.value(0).toInt() > 0;
}

bool hasTextIndex(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    query.prepare(QString(sql::kTableExists));
    query.addBindValue(QString(sql::kTextIndexName));
    return query.exec() && query.next() && query.value(0).toInt() > 0;
}

bool ensureTextIndex(QSqlDatabase &db)
{
    // When the text index table exists, nothing else is checked and no statement runs.
    if (hasTextIndex(db))
        return true;
    // The nine statements run in one transaction: if any of them fails, everything is rolled back,
    // so a file never keeps a partly built text index.
    if (!db.transaction())
        return false;
    for (const QLatin1String statement :
         {sql::kCreateTextIndex, sql::kRebuildTextIndex, sql::kCreateAgentNames,
          sql::kFillAgentNames, sql::kCreateIndexAgent, sql::kCreateIndexNote,
          sql::kTextIndexInsertTrigger, sql::kTextIndexDeleteTrigger,
          sql::kTextIndexUpdateTrigger}) {
        if (!exec(db, statement)) {
            db.rollback();
            return false;
        }
    }
    // A failed commit is rolled back so the connection is not left inside the transaction.
    if (db.commit())
        return true;
    db.rollback();
    return false;
}

QString fitColumn(const QString &text, int maxLength)
{
    // Texts are never NULL in the table: an empty text must still match LIKE '%%'.
    if (text.isNull())
        return QStringLiteral("");
    // maxLength counts UTF-16 units: a 300-unit text with a limit of 255 is cut to 255 units, or
    // to 254 when unit 255 is a high surrogate whose low half would be lost.
    if (text.size() <= maxLength)
        return text;
    QString cut = text.left(maxLength);
    // Never leave half of a surrogate pair behind.
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

} // namespace ls
