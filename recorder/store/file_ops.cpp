/*
 * Implements the store's file operations with POSIX calls, so that copies, renames and syncs
 * report each failure and leave no partial file behind. copyToTemporary writes a mkstemp file in
 * the target's folder, which keeps the later rename on one file system. copyFileSafely renames
 * that file into place, with or without replacing, while stageCopy hands the unsynced temporary
 * back to its caller. The stored-path helpers turn call log paths written with either slash into
 * relative paths under a folder, refusing any that could leave it. The sync functions flush one
 * file, a folder's entries or a whole file system.
 */
#include "store/file_ops.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ls {

namespace {

QByteArray nativePath(const QString &path)
{
    // QFile::encodeName gives the bytes the OS expects for the path, in the file name encoding of
    // the locale.
    return QFile::encodeName(path);
}

bool writeAll(int fd, const char *data, ssize_t size)
{
    // write may take fewer bytes than asked or be interrupted; the loop resumes at the unwritten
    // part, so 65536 bytes written as 40000 and then 25536 end the loop.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Copies the bytes of `sourceFd` into a fresh temporary file in `folder` and
// returns its path, or an empty text on failure (nothing is left behind).
QString copyToTemporary(int sourceFd, const QString &folder, mode_t mode, bool sync)
{
    // mkstemp replaces the six X characters with a unique suffix and creates the file exclusively
    // with mode 0600; the leading dot hides it from plain listings.
    QByteArray pattern = nativePath(folder + QStringLiteral("/.ls-copy-XXXXXX"));
    const int out = ::mkstemp(pattern.data());
    if (out < 0)
        return {};
    bool ok = true;
    // Reading starts at the descriptor's current offset, and both callers pass a descriptor they
    // have just opened, so the whole file is copied.
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(sourceFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(out, buffer, n)) {
            ok = false;
            break;
        }
    }
    // The source's permission bits are applied only after the content is written; masking with
    // 0777 drops the setuid, setgid and sticky bits.
    ok = ok && ::fchmod(out, mode & 0777) == 0;
    ok = ok && (!sync || ::fsync(out) == 0);
    // close runs even after a failure, so the descriptor is never leaked, and a close error also
    // fails the copy.
    ok = ::close(out) == 0 && ok;
    if (!ok) {
        ::unlink(pattern.constData());
        return {};
    }
    return QFile::decodeName(pattern);
}

// The nearest existing ancestor of a path (the path itself when it exists).
QString existingAncestor(const QString &path)
{
    // For a/b/c where only a exists, the loop strips c and then b and returns a; at the root the
    // parent equals the path, so the loop stops even when the root does not exist.
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(current)) {
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    return current;
}

} // namespace

bool renameNoReplace(const QString &from, const QString &to)
{
    // RENAME_NOREPLACE makes the rename fail with EEXIST, as one atomic step, instead of replacing
    // an existing target.
    return ::renameat2(AT_FDCWD, nativePath(from).constData(), AT_FDCWD, nativePath(to).constData(),
                       RENAME_NOREPLACE) == 0;
}

CopyResult copyFileSafely(const QString &source, const QString &target, bool overwrite,
                          bool syncTargetFolder)
{
    // The file is opened once and every later check uses this descriptor, so the file that is
    // checked is the file that is copied.
    const int in = ::open(nativePath(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return CopyResult::SourceMissing;
    struct stat sourceStat {};
    // A folder or a device counts as missing; only regular files are copied.
    if (::fstat(in, &sourceStat) != 0 || !S_ISREG(sourceStat.st_mode)) {
        ::close(in);
        return CopyResult::SourceMissing;
    }
    struct stat targetStat {};
    if (::stat(nativePath(target).constData(), &targetStat) == 0) {
        // The same device and inode mean that both paths name one file, for example through a
        // link; it is reported as SameFile and nothing is written.
        if (targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino) {
            ::close(in);
            return CopyResult::SameFile;
        }
        // Without overwrite an existing target is refused here, and the no-replace rename below
        // still refuses a target that appears in the meantime.
        if (!overwrite) {
            ::close(in);
            return CopyResult::TargetExists;
        }
    }
    const QString folder = QFileInfo(target).absolutePath();
    const QString temporary = copyToTemporary(in, folder, sourceStat.st_mode, true);
    ::close(in);
    if (temporary.isEmpty())
        return CopyResult::Failed;
    // The temporary sits in the target's folder, so the rename is atomic: readers see either the
    // old file or the complete new one.
    const bool placed =
        overwrite ? ::rename(nativePath(temporary).constData(), nativePath(target).constData()) == 0
                  : renameNoReplace(temporary, target);
    if (!placed) {
        // errno is read right after the failed rename, before unlink can change it; only the
        // no-replace rename can give EEXIST here.
        const bool existed = errno == EEXIST;
        ::unlink(nativePath(temporary).constData());
        return existed ? CopyResult::TargetExists : CopyResult::Failed;
    }
    // The content was already synced in copyToTemporary; syncing the folder also makes the new
    // directory entry durable.
    if (syncTargetFolder)
        syncFolder(folder);
    return CopyResult::Copied;
}

std::optional<QString> safeRelativePath(const QString &stored)
{
    // A zero character would cut the path short when it is passed to the OS, so it is refused.
    if (stored.isEmpty() || stored.contains(QChar(0)))
        return std::nullopt;
    QString path = stored;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // A drive prefix ("C:") from the original platform is absolute there.
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter())
        return std::nullopt;
    // Empty, . and .. parts are refused, so a/../b, a//b and a trailing slash all fail, and the
    // result cannot climb out of the folder it is joined to.
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return std::nullopt;
    }
    return path;
}

QString joinStoredPath(const QString &folder, const QString &stored)
{
    const std::optional<QString> relative = safeRelativePath(stored);
    // An empty folder would leave the path relative to the working directory, so it gives an empty
    // result, like an unsafe path. The folder data and the stored path rec\a.wav give
    // data/rec/a.wav.
    if (!relative || folder.isEmpty())
        return {};
    QString base = folder;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + *relative;
}

QString storedFolderPart(const QString &stored)
{
    QString path = stored;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // For rec\x\a.wav the folder part is rec/x; a bare name has none.
    return slash < 0 ? QString() : path.left(slash);
}

QString storedFileNamePart(const QString &stored)
{
    QString path = stored;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Without a slash, lastIndexOf gives -1 and mid(0) returns the whole text.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString sanitizeFileName(const QString &text)
{
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    QString name;
    name.reserve(text.size());
    for (const QChar c : text) {
        // Control characters, DEL and each character in the refused set are each replaced by one
        // underscore.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || refused.contains(c))
            name += QLatin1Char('_');
        else
            name += c;
    }
    // A name of 255 bytes is the limit of most Linux file systems.
    while (nativePath(name).size() > 200)
        name.chop(1);
    // An empty name, or one that would name the folder itself or its parent, becomes a single
    // underscore.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("_");
    return name;
}

bool sameDrive(const QString &a, const QString &b)
{
    struct stat sa {};
    struct stat sb {};
    // Each path is walked up to an existing ancestor, so a target not yet created is judged by the
    // folder it would go into; a failed stat answers false.
    if (::stat(nativePath(existingAncestor(a)).constData(), &sa) != 0 ||
        ::stat(nativePath(existingAncestor(b)).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev;
}

bool samePath(const QString &a, const QString &b)
{
    struct stat sa {};
    struct stat sb {};
    // When both paths exist they are compared by device and inode, which sees through links and
    // different spellings.
    if (::stat(nativePath(a).constData(), &sa) == 0 && ::stat(nativePath(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // When either path is missing, canonical paths are compared, falling back to the cleaned
    // absolute path, which resolves no links.
    const auto clean = [](const QString &p) {
        const QFileInfo info(p);
        const QString canonical = info.canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    };
    return clean(a) == clean(b);
}

QString stageCopy(const QString &source, const QString &target)
{
    const int in = ::open(nativePath(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return {};
    struct stat sourceStat {};
    struct stat targetStat {};
    const bool regular = ::fstat(in, &sourceStat) == 0 && S_ISREG(sourceStat.st_mode);
    const bool sameFile = ::stat(nativePath(target).constData(), &targetStat) == 0 &&
                          targetStat.st_dev == sourceStat.st_dev &&
                          targetStat.st_ino == sourceStat.st_ino;
    // A source that is not a regular file, or a target that is the source itself, gives an empty
    // result. The temporary is not synced, and the caller must place it or remove it.
    const QString temporary =
        regular && !sameFile
            ? copyToTemporary(in, QFileInfo(target).absolutePath(), sourceStat.st_mode, false)
            : QString();
    ::close(in);
    return temporary;
}

bool syncFileSystem(const QString &path)
{
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // syncfs flushes the whole file system that holds the path, not only this file.
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

bool syncFile(const QString &path)
{
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool syncFolder(const QString &folder)
{
    // O_DIRECTORY makes the open fail on anything but a folder; fsync on the folder's descriptor
    // flushes its entries, such as a name added by a create or a rename.
    const int fd = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace ls
