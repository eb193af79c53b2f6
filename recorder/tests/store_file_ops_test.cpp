/*
 * Checks the store's file helpers: which stored paths are accepted as relative paths under the
 * recording root, how file names are made safe, and the copy, rename and path-comparison
 * primitives. Every case is checked against real files in a fresh temporary folder. A copy must
 * either complete or leave the target as it was, and must refuse a source and target that are one
 * file. A staged copy is left for the caller to rename and remove.
 */
#include "store/file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ls;

namespace {

// A failed ASSERT_TRUE here returns only from this helper, not from the calling test, so the test
// goes on and fails at its next read.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // Returns empty bytes when the file cannot be opened, so a missing file compares as empty
    // instead of stopping the test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(StoreFileOps, StoredPathValidation)
{
    struct Case {
        QString stored;
        QString relative; // empty: refused
    };
    // Backslashes become slashes, and "...wav" is one ordinary name rather than a parent step.
    // Refused: empty, rooted, UNC and drive-letter paths, any ".." or "." part, a doubled or
    // trailing separator (an empty part), and an embedded NUL.
    const Case cases[] = {
        {QStringLiteral("20240101\\1_20240101_101010.wav"),
         QStringLiteral("20240101/1_20240101_101010.wav")},
        {QStringLiteral("20240101/a.wav"), QStringLiteral("20240101/a.wav")},
        {QStringLiteral("3_20240101_101010"), QStringLiteral("3_20240101_101010")},
        {QStringLiteral("...wav"), QStringLiteral("...wav")},
        {QString(), QString()},
        {QStringLiteral("/etc/passwd"), QString()},
        {QStringLiteral("\\server\\share\\a.wav"), QString()},
        {QStringLiteral("C:\\rec\\a.wav"), QString()},
        {QStringLiteral("c:a.wav"), QString()},
        {QStringLiteral("..\\..\\system\\CallLog.dat"), QString()},
        {QStringLiteral("20240101\\..\\..\\x.wav"), QString()},
        {QStringLiteral("20240101\\\\a.wav"), QString()},
        {QStringLiteral("20240101\\.\\a.wav"), QString()},
        {QStringLiteral("20240101\\"), QString()},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b.wav"), QString()},
    };
    for (const Case &c : cases) {
        const auto relative = safeRelativePath(c.stored);
        // value_or maps a refusal to an empty string, so a single comparison checks both accepted
        // and refused cases; the stored text is printed when it fails.
        EXPECT_EQ(relative.value_or(QString()), c.relative) << c.stored.toStdString();
        // joinStoredPath must refuse exactly the inputs safeRelativePath refuses, signalled by an
        // empty result.
        EXPECT_EQ(joinStoredPath(QStringLiteral("/rec/"), c.stored).isEmpty(),
                  c.relative.isEmpty());
    }
    // The root without a trailing slash still gets exactly one separator, and the backslash in the
    // stored part is converted.
    EXPECT_EQ(joinStoredPath(QStringLiteral("/rec"), QStringLiteral("d\\f.wav")),
              QStringLiteral("/rec/d/f.wav"));
    EXPECT_EQ(storedFolderPart(QStringLiteral("a\\b/c.wav")), QStringLiteral("a/b"));
    EXPECT_EQ(storedFileNamePart(QStringLiteral("a\\b/c.wav")), QStringLiteral("c.wav"));
}

TEST(StoreFileOps, SanitizeFileName)
{
    // Each reserved character and each control character becomes one underscore; names made only
    // of dots, and the empty name, become "_".
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("前台 1"), QStringLiteral("前台 1")},
        {QStringLiteral("a/b\\c:d*e?f\"g<h>i|j"), QStringLiteral("a_b_c_d_e_f_g_h_i_j")},
        {QStringLiteral("x\ny\tz"), QStringLiteral("x_y_z")},
        {QStringLiteral(".."), QStringLiteral("_")},
        {QStringLiteral("."), QStringLiteral("_")},
        {QString(), QStringLiteral("_")},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(sanitizeFileName(in), out) << in.toStdString();
    // The limit is measured in bytes after QFile::encodeName, so 300 repeated characters of
    // several bytes each must be cut down to at most 255 bytes.
    EXPECT_LE(QFile::encodeName(sanitizeFileName(QString(300, QChar(0x4e2d)))).size(), 255);
}

TEST(StoreFileOps, CopyNeverDestroysTheTargetBeforeTheCopyIsComplete)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.wav"));
    const QString target = dir.filePath(QStringLiteral("target.wav"));
    writeFile(target, "old copy");

    // A missing source leaves the old copy alone.
    EXPECT_EQ(copyFileSafely(source, target, true), CopyResult::SourceMissing);
    EXPECT_EQ(readFile(target), "old copy");

    writeFile(source, "new recording");
    // With overwrite off, an existing target is reported as TargetExists and its content stays
    // untouched.
    EXPECT_EQ(copyFileSafely(source, target, false), CopyResult::TargetExists);
    EXPECT_EQ(readFile(target), "old copy");
    EXPECT_EQ(copyFileSafely(source, target, true), CopyResult::Copied);
    EXPECT_EQ(readFile(target), "new recording");

    // A file is never copied onto itself, also not through another name.
    EXPECT_EQ(copyFileSafely(source, source, true), CopyResult::SameFile);
    const QString link = dir.filePath(QStringLiteral("link.wav"));
    // Stops the test if the file system cannot make a link, since the same-file check through a
    // second name depends on it.
    ASSERT_TRUE(QFile::link(source, link));
    EXPECT_EQ(copyFileSafely(link, source, true), CopyResult::SameFile);
    EXPECT_EQ(readFile(source), "new recording");

    // A target folder that does not exist fails cleanly.
    EXPECT_EQ(copyFileSafely(source, dir.filePath(QStringLiteral("no/such/t.wav")), true),
              CopyResult::Failed);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);

    // A staged copy lies beside its target until the caller renames it.
    EXPECT_TRUE(stageCopy(source, link).isEmpty());
    // A missing source gives an empty path rather than a staged file.
    EXPECT_TRUE(stageCopy(dir.filePath(QStringLiteral("none")), target).isEmpty());
    // The staged file sits in the target's own folder, next to the target.
    const QString staged = stageCopy(source, target);
    EXPECT_EQ(QFileInfo(staged).path(), dir.path());
    EXPECT_EQ(readFile(staged), "new recording");
    EXPECT_TRUE(syncFileSystem(dir.path()));
    // The test removes the staged file itself, because stageCopy leaves it in place for the
    // caller.
    EXPECT_TRUE(QFile::remove(staged));
}

TEST(StoreFileOps, RenameNoReplaceAndPathIdentity)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a"));
    const QString b = dir.filePath(QStringLiteral("b"));
    writeFile(a, "a");
    writeFile(b, "b");
    // Fails when the destination exists and leaves b's content as it was.
    EXPECT_FALSE(renameNoReplace(a, b));
    EXPECT_EQ(readFile(b), "b");
    const QString c = dir.filePath(QStringLiteral("c"));
    EXPECT_TRUE(renameNoReplace(a, c));
    EXPECT_EQ(readFile(c), "a");

    // "sub" does not exist, yet "sub/../" and the trailing slash still resolve to the same folder.
    EXPECT_TRUE(samePath(dir.path(), dir.path() + QStringLiteral("/sub/../")));
    EXPECT_TRUE(samePath(c, dir.filePath(QStringLiteral("./c"))));
    EXPECT_FALSE(samePath(b, c));
    // Paths that do not exist are still compared after their ".." steps are resolved.
    EXPECT_TRUE(samePath(dir.filePath(QStringLiteral("x/../missing")),
                         dir.filePath(QStringLiteral("missing"))));

    // A path whose folders are not yet made still counts as on the same drive as its existing
    // parent; /proc is expected to be a different file system.
    EXPECT_TRUE(sameDrive(dir.path(), dir.filePath(QStringLiteral("not/yet/made"))));
    EXPECT_FALSE(sameDrive(dir.path(), QStringLiteral("/proc")));
}
