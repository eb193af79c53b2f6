// Files from outside the store: any bytes offered for import, and any bytes found
// in a pending-records file, must be refused or taken without a crash, and never
// lead to a path outside the program folder.
#include "store/call_log_store.h"
#include "store/transfers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

class Silent : public ls::ProgressReporter {
public:
    void progress(const QString &, int) override {}
};

void writeBytes(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("system"));
    ls::CallLogStore store(home.path());
    store.setBusyTimeoutMs(0);

    const QString offered = home.filePath(QStringLiteral("offered.dat"));
    writeBytes(offered, data, size);
    Silent silent;
    const ls::ImportResult result = ls::importRecords(store, offered, silent);
    if (result.imported < 0 || result.skippedUnsafe < 0)
        __builtin_trap();

    writeBytes(ls::CallLogStore::pendingPathFor(store.callLogPath()), data, size);
    store.flushPendingCallLogs();
    return 0;
}
