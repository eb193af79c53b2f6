// Files put in place whole. A transfer writes each new file under a temporary
// name in the destination folder, flushes its data to disk, and only then
// renames it over its final name: that name holds either the earlier file or
// the complete new one, after a failure, a cancel, a crash or a power cut alike.
// Until it is placed, the temporary file is removed by cancel() or on
// destruction.
#pragma once

#include <QFile>
#include <QString>

#include <memory>

namespace ls {

class StagedFile {
public:
    explicit StagedFile(QString target);
    ~StagedFile();
    StagedFile(StagedFile &&other) noexcept;
    StagedFile &operator=(StagedFile &&other) noexcept;
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    const QString &target() const { return target_; }
    // Empty until something is staged.
    const QString &temporary() const { return temporary_; }

    // Copies `source` into a new temporary file, not yet synced. False when the
    // source is no readable regular file, is the target itself, or the copy
    // fails; nothing is left behind then.
    bool copyFrom(const QString &source);
    // A temporary name that does not exist yet, for a writer that creates the
    // file itself (a database).
    const QString &reserve();
    // Creates a new temporary file for write(); false when it cannot.
    bool open();
    // Appends to the file open() created. A short or failed write (a full disk)
    // makes place() fail.
    void write(const QByteArray &bytes);

    struct PlaceOptions {
        // The caller synced the whole file system (syncFileSystem) after staging.
        bool dataSynced = false;
        // False when the caller syncs the folder once after placing many files.
        bool syncFolder = true;
    };
    // Syncs the data, renames the temporary file over the target and syncs the
    // folder entry. False, with the temporary file removed, when a step fails
    // (an earlier write included).
    bool place(PlaceOptions options);
    bool place() { return place(PlaceOptions{}); }
    // Removes the temporary file (and a database journal beside it).
    void cancel();

private:
    QString target_;
    QString temporary_;
    std::unique_ptr<QFile> file_;
    bool writeFailed_ = false;
};

} // namespace ls
