/*
 * Adapts the engine's device, client-server, call log and disk ports to the vbx_ and chanpub_ C
 * libraries, the call log store and statvfs. Most methods hand back the library's return code
 * unchanged, with zero as success, and fill their out-parameters only on success; on failure they
 * either leave them untouched or clear them. Fixed text buffers are zero-filled before each call
 * and turned into QStrings through textOf. StatvfsDiskSpace rereads both mount files on every
 * folderState call but keeps the mount points it has seen mounted across calls.
 */
#include "engine/library_ports.h"

#include "chanpub.h"
#include "store/call_log_sql.h"
#include "store/call_log_store.h"
#include "store/database.h"
#include "text_codec.h"
#include "vbx_net.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <sys/statvfs.h>

#include <cstring>

namespace ls {

namespace {

// Texts of the libraries' fixed buffers: read up to the zero or the buffer's
// end, decoded as UTF-8 with the GB18030 fall-back.
QString textOf(const char *buffer, size_t size)
{
    return QString::fromStdString(decodeText(fieldText(buffer, size)));
}

constexpr size_t kTextBuffer = 128;

// The mount point's field in /etc/fstab and in /proc/self/mountinfo.
constexpr int kMountTablePointField = 1;
// Zero-based after splitting on blanks: fstab's second field and mountinfo's fifth, after mount
// ID, parent ID, major:minor and root.
constexpr int kMountListPointField = 4;

// Both files write a blank in a path as "\040" (and so on, in octal).
QString unescapeMountPath(const QByteArray &field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        const auto octal = [&](qsizetype k) { return field[k] >= '0' && field[k] <= '7'; };
        // The bound check keeps i+1..i+3 inside the field, so a trailing lone backslash is copied
        // as it stands.
        if (field[i] == '\\' && i + 4 <= field.size() && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            // Example: "\040" gives 0*64 + 4*8 + 0 = 32, a blank.
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            // With the loop's ++i this skips all four characters of the escape.
            i += 3;
        } else {
            out += field[i];
        }
    }
    // The unescaped bytes are converted from the local 8-bit file name encoding.
    return QFile::decodeName(out);
}

// The absolute paths in one whitespace-separated field of a mount table's lines.
QSet<QString> mountPointsIn(const QString &file, int field)
{
    QFile f(file);
    // A missing or unreadable file yields an empty set, which folderState reads as having no mount
    // list.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> points;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // simplified() folds tabs and runs of blanks into single blanks, so split(' ') below gives
        // one entry per field.
        const QByteArray text = line.simplified();
        if (text.isEmpty() || text.startsWith('#'))
            continue;
        const QList<QByteArray> fields = text.split(' ');
        if (fields.size() <= field)
            continue;
        const QString point = unescapeMountPath(fields[field]);
        // Entries such as "none" or "swap" are not paths and are dropped; cleanPath strips
        // trailing slashes so the set matches canonical paths.
        if (point.startsWith(QLatin1Char('/')))
            points.insert(QDir::cleanPath(point));
    }
    return points;
}

} // namespace

int VbxDevicePort::setConfigFile(const QString &path)
{
    return vbx_set_cfgfile(QFile::encodeName(path).constData());
}

int VbxDevicePort::init()
{
    return vbx_init(0, VBX_INIT_MODE_RECORDER);
}

int VbxDevicePort::release()
{
    return vbx_release();
}

int VbxDevicePort::channelCount()
{
    return vbx_get_ch_num();
}

int VbxDevicePort::boardCount()
{
    return vbx_get_bd_num();
}

int VbxDevicePort::open(int channel)
{
    return vbx_open(channel);
}

int VbxDevicePort::channelType(int handle, int *type)
{
    return vbx_get_ch_type(handle, type);
}

int VbxDevicePort::takeEvent(DeviceEvent *event)
{
    VBX_EVENT ev{};
    const int r = vbx_get_event_async(&ev);
    // On failure *event keeps whatever it held before.
    if (r == 0)
        *event = DeviceEvent{ev.code, ev.channel, ev.param1, ev.param2};
    return r;
}

int VbxDevicePort::recordFile(int handle, const QString &path, int formatWord)
{
    return vbx_record_file_async(handle, QFile::encodeName(path).constData(), formatWord);
}

int VbxDevicePort::recordTerminate(int handle)
{
    return vbx_record_terminate_sync(handle);
}

int VbxDevicePort::recordStop(int handle)
{
    return vbx_record_terminate(handle);
}

int VbxDevicePort::boardText(int board, int id, QString *out)
{
    // Zero-filled, so text shorter than the buffer stays zero-terminated for textOf.
    char buffer[kTextBuffer] = {};
    const int r = vbx_get_bd_param(board, id, buffer);
    *out = r == 0 ? textOf(buffer, sizeof buffer) : QString();
    return r;
}

int VbxDevicePort::boardInt(int board, int id, int *out)
{
    int value = 0;
    const int r = vbx_get_bd_param(board, id, &value);
    *out = r == 0 ? value : 0;
    return r;
}

int VbxDevicePort::boardSerial(int board, QString *out)
{
    char buffer[kTextBuffer] = {};
    const int r = vbx_get_bd_sernum(board, buffer);
    *out = r == 0 ? textOf(buffer, sizeof buffer) : QString();
    return r;
}

int VbxDevicePort::setBoardParam(int board, int id, int value)
{
    return vbx_set_bd_param(board, id, &value);
}

int VbxDevicePort::verifyInfo(int channel, int kind, QString *out)
{
    char buffer[kTextBuffer] = {};
    const int r = vbx_get_ch_verifyinfo(channel, kind, buffer);
    *out = r == 0 ? textOf(buffer, sizeof buffer) : QString();
    return r;
}

int VbxDevicePort::callerId(int handle, QString *out)
{
    char buffer[kTextBuffer] = {};
    const int r = vbx_get_callerid(handle, buffer);
    *out = r == 0 ? textOf(buffer, sizeof buffer) : QString();
    return r;
}

int VbxDevicePort::connectionRequest(QString *serial, QString *address, int *port)
{
    // The record holds the serial in bytes 0-31, the address in bytes 32-63 and a 32-bit port at
    // byte 64.
    char record[VBX_CONNREQ_RECORD_SIZE] = {};
    const int r = vbx_get_connreqinfo(record);
    if (r != 0)
        return r;
    *serial = textOf(record, 32);
    *address = textOf(record + 32, 32);
    int32_t value = 0;
    // memcpy reads the port without assuming the buffer is aligned for an int32_t.
    std::memcpy(&value, record + 64, sizeof value);
    *port = value;
    return 0;
}

int VbxDevicePort::sendClientMessage(int channel, int code, const QByteArray &data)
{
    return vbx_send_ch_client_msg(channel, code, data.constData(), static_cast<int>(data.size()));
}

int ChanpubClientPort::init()
{
    return chanpub_init(0);
}

int ChanpubClientPort::release()
{
    return chanpub_release();
}

int ChanpubClientPort::setChannelCount(int count)
{
    return chanpub_set_chancount(count, 1);
}

int ChanpubClientPort::setAuthCode(int channel, const QString &code)
{
    const std::string encoded = encodeText(code.toStdString(), TextEncoding::Gb18030);
    return chanpub_set_authcode(channel, encoded.c_str());
}

int ChanpubClientPort::start(const QString &address, int port)
{
    const QByteArray a = address.toLatin1();
    // An empty address is passed as a null pointer, not as an empty string.
    return chanpub_startudpserver(a.isEmpty() ? nullptr : a.constData(), port);
}

int ChanpubClientPort::stop(bool wait)
{
    return chanpub_stopudpserver(wait ? 1 : 0);
}

int ChanpubClientPort::takeEvent(ClientEvent *event)
{
    chanpub_event ev{};
    const int r = chanpub_get_event_async(&ev);
    if (r == 0)
        *event = ClientEvent{ev.type, ev.channel, ev.param};
    return r;
}

int ChanpubClientPort::takeMessage(ClientMessage *message)
{
    chanpub_msg msg{};
    const int r = chanpub_get_msg_data(&msg);
    if (r != 0)
        return r;
    message->channel = msg.channel;
    // The payload copies the whole fixed data array; only its first `length` bytes come from
    // msg.len, so callers must use length, not payload.size().
    message->payload = QByteArray(reinterpret_cast<const char *>(msg.data), sizeof msg.data);
    message->length = msg.len;
    return 0;
}

int ChanpubClientPort::clientInfo(int channel, QString *address, int *port)
{
    char buffer[64] = {};
    int32_t p = 0;
    const int r = chanpub_get_ch_cltinfo(channel, buffer, &p, 0, 0);
    if (r == 0) {
        *address = textOf(buffer, sizeof buffer);
        *port = p;
    }
    return r;
}

int ChanpubClientPort::setChannelState(int channel, int state1, int state2)
{
    return chanpub_set_chanst(channel, state1, state2);
}

StoreCallLogPort::StoreCallLogPort(CallLogStore &store)
    : store_(store),
      keepOpen_(std::make_unique<DbConnection>(store.callLogPath(), DbMode::Live, true))
{}

StoreCallLogPort::~StoreCallLogPort() = default;

bool StoreCallLogPort::insert(const ACallLogInfo &record)
{
    // InsertCallLog returns zero for success.
    return store_.InsertCallLog(record) == 0;
}

void StoreCallLogPort::retryPending()
{
    // Checking the pending count first means a flush runs only when something is waiting.
    if (CallLogStore::pendingCallLogCount(store_.callLogPath()) > 0)
        store_.flushPendingCallLogs();
}

int StoreCallLogPort::deleteOldest(int count, int *records)
{
    int deleted = 0;
    // Returns the number of files removed; the number of call records removed goes out through
    // *records.
    const int files = store_.CleanUpOldestRecords(count, deleted);
    *records = deleted;
    return files;
}

bool StoreCallLogPort::contains(const ACallLogInfo &record)
{
    // A short-lived read-only connection opened per lookup; if it cannot open, the record counts
    // as absent.
    DbConnection db(store_.callLogPath(), DbMode::ReadOnly, false);
    if (!db.isOpen())
        return false;
    QSqlQuery q(db.database());
    q.prepare(QString(sql::kExistsSame));
    // The bind order must match the placeholders of sql::kExistsSame: file path, sequence ID,
    // start date, start time, channel.
    q.addBindValue(record.WaveFilePath);
    q.addBindValue(record.SeqID);
    q.addBindValue(record.StartDate);
    q.addBindValue(record.StartTime);
    q.addBindValue(record.Chan);
    return q.exec() && q.next();
}

StatvfsDiskSpace::StatvfsDiskSpace(QString mountTable, QString mountList)
    : mountTable_(std::move(mountTable)), mountList_(std::move(mountList))
{}

std::optional<int64_t> StatvfsDiskSpace::freeMegabytes(const QString &folder)
{
    // A relative path or a Windows drive path ("D:\\rec", kept from a migrated
    // settings file) names no file system here.
    if (!QDir::isAbsolutePath(folder))
        return std::nullopt;
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(QDir::cleanPath(folder)).constData(), &st) != 0)
        return std::nullopt;
    // The product is taken in unsigned 64-bit so it cannot overflow before the division, which
    // truncates. Example: 262144 available blocks of 4096 bytes is 1073741824 bytes, giving 1024.
    return static_cast<int64_t>(static_cast<unsigned long long>(st.f_bavail) * st.f_frsize /
                                (1024ULL * 1024ULL));
}

FolderState StatvfsDiskSpace::folderState(const QString &folder)
{
    if (!QDir::isAbsolutePath(folder))
        return FolderState::Missing;
    const QFileInfo info(QDir::cleanPath(folder));
    if (!info.isDir())
        return FolderState::Missing;
    const QSet<QString> mounted = mountPointsIn(mountList_, kMountListPointField);
    // Without the mount list no mount point can be told from a plain folder.
    if (mounted.isEmpty())
        return FolderState::Ready;
    const QSet<QString> configured = mountPointsIn(mountTable_, kMountTablePointField);
    // canonicalFilePath resolves symbolic links, so the walk compares the same form of path that
    // mountinfo lists.
    QString path = info.canonicalFilePath();
    for (;;) {
        // The first mounted path found is the file system the folder is on now, so the walk stops
        // there and is Ready. Mounted is tested before configured, so a mount table entry that is
        // mounted counts as Ready.
        if (mounted.contains(path)) {
            // The root is never remembered; a walk that reaches "/" while it is missing from the
            // mount list therefore ends as Ready below, not as DiskNotMounted.
            if (path != QLatin1String("/"))
                seenMountPoints_.insert(path);
            return FolderState::Ready;
        }
        if (configured.contains(path) || seenMountPoints_.contains(path))
            return FolderState::DiskNotMounted;
        const QString parent = QFileInfo(path).path();
        // QFileInfo("/").path() is "/" again, so the loop ends at the root.
        if (parent == path)
            return FolderState::Ready;
        path = parent;
    }
}

} // namespace ls
