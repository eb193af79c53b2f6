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

QString uniqueConnectionName()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("ls_store_%1").arg(++counter);
}

bool exec(QSqlDatabase &db, QLatin1String statement)
{
    QSqlQuery query(db);
    return query.exec(QString(statement));
}

} // namespace

// Indexes are made once per process for each file.
void DbConnection::ensureIndexes()
{
    if (!open_ || !hasCallLogTable())
        return;
    QSqlDatabase db = database();
    static std::mutex mutex;
    static std::set<QString> done;
    const QString key = QFileInfo(path_).absoluteFilePath();
    {
        std::lock_guard lock(mutex);
        if (done.count(key) != 0)
            return;
    }
    if (exec(db, sql::kCreateIndexDate) && exec(db, sql::kCreateIndexFile)) {
        std::lock_guard lock(mutex);
        done.insert(key);
    }
}

DbConnection::DbConnection(const QString &path, DbMode mode, bool create, int busyTimeoutMs)
    : name_(uniqueConnectionName()), path_(path)
{
    const bool existed = QFileInfo(path).isFile();
    if (!existed && (!create || mode == DbMode::ReadOnly)) {
        error_ = QStringLiteral("file not found: ") + path;
        return;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(path);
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
    open_ = true;
    if (create && mode != DbMode::ReadOnly && !hasCallLogTable()) {
        if (!exec(db, sql::kCreateTable) && !hasCallLogTable()) {
            error_ = db.lastError().text();
            open_ = false;
            db.close();
            return;
        }
        // Made with the empty table it costs nothing; a search works without it.
        if (mode == DbMode::Live)
            ensureTextIndex(db);
        if (!existed)
            syncFolder(QFileInfo(path).absolutePath());
    }
}

DbConnection::~DbConnection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

QSqlDatabase DbConnection::database() const
{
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
    DbConnection connection(path, DbMode::Exchange, true);
    return connection.isOpen() && connection.hasCallLogTable();
}

bool compactCallLog(const QString &path)
{
    DbConnection connection(path, DbMode::Live, false);
    if (!connection.isOpen())
        return false;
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
    if (lastDate == today)
        return false;
    if (storeLastDate)
        storeLastDate(today);
    if (!QFileInfo(callLogPath).isFile())
        return false;
    return compactCallLog(callLogPath);
}

DatabaseFileKind databaseFileKind(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return DatabaseFileKind::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return DatabaseFileKind::Other;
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
    DbConnection connection(source, DbMode::Live, false);
    if (!connection.isOpen()) {
        if (error)
            *error = connection.error();
        return false;
    }
    {
        QSqlQuery query(connection.database());
        query.prepare(QStringLiteral("vacuum into ?"));
        query.addBindValue(target);
        if (!query.exec()) {
            if (error)
                *error = query.lastError().text();
            QFile::remove(target);
            return false;
        }
    }
    const auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        QFile::remove(target);
        return false;
    };
    QString why;
    {
        DbConnection copy(target, DbMode::Exchange, false);
        QSqlDatabase db = copy.database();
        // Each statement runs to its end: a table is dropped only with no
        // statement open.
        const auto run = [&](const char *statement) {
            QSqlQuery query(db);
            const bool ok = query.exec(QLatin1String(statement));
            if (!ok && why.isEmpty())
                why = query.lastError().text();
            return ok;
        };
        // The copy inherits the live file's WAL mode; an exchange file is one file.
        if (!copy.isOpen()) {
            why = copy.error();
        } else if (run("pragma journal_mode=DELETE") && hasTextIndex(db)) {
            // Without the text index the copy is smaller and any SQLite can write
            // it. Nobody else sees the copy yet and a failure discards it, so the
            // drop and the compaction need no journal; the file is synced below.
            if (run("pragma journal_mode=OFF") && run("pragma synchronous=OFF") &&
                !dropTextIndex(db) && why.isEmpty())
                why = db.lastError().text() + QStringLiteral(" (text index)");
            if (why.isEmpty() && run("vacuum"))
                run("pragma journal_mode=DELETE");
        }
    }
    if (!why.isEmpty())
        return fail(why);
    if (!syncFile(target))
        return fail(QStringLiteral("cannot sync ") + target);
    return true;
}

std::optional<std::vector<AgentEntry>> readAgents(const QString &agentsPath)
{
    DbConnection connection(agentsPath, DbMode::ReadOnly, false);
    if (!connection.isOpen())
        return std::nullopt;
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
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
    if (hasTextIndex(db))
        return true;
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
    if (db.commit())
        return true;
    db.rollback();
    return false;
}

bool dropTextIndex(QSqlDatabase &db)
{
    if (!hasTextIndex(db))
        return false;
    if (!db.transaction())
        return false;
    for (const QLatin1String statement : sql::kDropTextIndex) {
        if (!exec(db, statement)) {
            db.rollback();
            return false;
        }
    }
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
    if (text.size() <= maxLength)
        return text;
    QString cut = text.left(maxLength);
    // Never leave half of a surrogate pair behind.
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

} // namespace ls
