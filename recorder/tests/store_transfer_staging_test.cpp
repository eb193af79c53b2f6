/*
 * Tests StagedFile, which builds a new version of a target under a temporary name in the target's
 * own folder and replaces the target only when place() succeeds. copyFrom, open with write, or a
 * database opened on reserve() fill the temporary; cancel or destruction removes it and what was
 * left beside it. Each test ends by listing the folder, so any temporary file left over fails it.
 */
#include "store_transfer_support.h"

#include "store/transfer_staging.h"

using namespace ls;
using namespace ls::test;

namespace {

// Each test gets its own temporary folder; write creates a file there and returns its path.
class Staging : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString path(const QString &name) const { return dir_.filePath(name); }
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QTemporaryDir dir_;
};

} // namespace

TEST_F(Staging, ACopyReplacesTheTargetOnlyWhenPlaced)
{
    const QString source = write(QStringLiteral("source.wav"), "new audio");
    const QString target = write(QStringLiteral("target.wav"), "old audio");
    StagedFile copy(target);
    // copyFrom fills only the temporary: the target keeps its old bytes, and the temporary sits in
    // the target's folder.
    ASSERT_TRUE(copy.copyFrom(source));
    EXPECT_EQ(readBytes(target), "old audio");
    EXPECT_EQ(readBytes(copy.temporary()), "new audio");
    EXPECT_EQ(QFileInfo(copy.temporary()).path(), dir_.path());
    // place swaps the staged bytes in and leaves only source and target in the folder.
    ASSERT_TRUE(copy.place());
    EXPECT_EQ(readBytes(target), "new audio");
    EXPECT_EQ(filesBelow(dir_.path()),
              (QStringList{QStringLiteral("source.wav"), QStringLiteral("target.wav")}));
    EXPECT_FALSE(copy.place()); // nothing staged any more
}

TEST_F(Staging, CancelAndDestructionRemoveEveryTemporaryFile)
{
    const QString source = write(QStringLiteral("source.wav"), "audio");
    const QString target = path(QStringLiteral("target.wav"));
    {
        StagedFile copy(target);
        ASSERT_TRUE(copy.copyFrom(source));
        // Moving hands the temporary to moved, whose destruction at the end of the block removes
        // it.
        StagedFile moved(std::move(copy));
        // The moved-from file must not remove the temporary file it handed on.
        EXPECT_TRUE(copy.temporary().isEmpty()); // NOLINT(bugprone-use-after-move)
        EXPECT_TRUE(QFileInfo::exists(moved.temporary()));
    }
    {
        StagedFile text(target);
        ASSERT_TRUE(text.open());
        text.write("half a line");
        // After cancel nothing is staged, so place must refuse.
        text.cancel();
        EXPECT_FALSE(text.place());
    }
    {
        // A database built under the reserved name leaves a journal while open.
        StagedFile database(path(QStringLiteral("part.dat")));
        // reserve gives the name the database is built under; with a transaction open and one row
        // saved, the final listing shows that neither that file nor its journal survives cancel.
        DbConnection connection(database.reserve(), DbMode::Exchange, true);
        ASSERT_TRUE(connection.isOpen());
        QSqlDatabase db = connection.database();
        ASSERT_TRUE(db.transaction());
        ASSERT_TRUE(store_detail::saveOn(db, makeRecord(QStringLiteral("d\\1.wav"))));
        database.cancel();
    }
    EXPECT_EQ(filesBelow(dir_.path()), QStringList{QStringLiteral("source.wav")});
}

TEST_F(Staging, AFailingSourceOrTargetLeavesNothing)
{
    const QString source = write(QStringLiteral("source.wav"), "audio");
    // A missing source, a source that is the target itself and a target in a folder that does not
    // exist all fail without leaving a file.
    StagedFile missing(path(QStringLiteral("a.wav")));
    EXPECT_FALSE(missing.copyFrom(path(QStringLiteral("none.wav"))));
    StagedFile itself(source);
    EXPECT_FALSE(itself.copyFrom(source));
    StagedFile folderGone(path(QStringLiteral("no/such/folder/a.wav")));
    EXPECT_FALSE(folderGone.copyFrom(source));
    EXPECT_FALSE(folderGone.open());
    EXPECT_FALSE(folderGone.place());
    EXPECT_EQ(filesBelow(dir_.path()), QStringList{QStringLiteral("source.wav")});
}

TEST_F(Staging, AWriteThatRunsOutOfSpaceIsNotPlaced)
{
    SmallDisk disk;
    LS_REQUIRE_SMALL_DISK(disk);
    const QString target = disk.filePath(QStringLiteral("all.csv"));
    {
        QFile earlier(target);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier export");
    }
    // With 64 kB free the 256 kB write cannot all land; its result is not checked, so the failure
    // must show in place, which keeps the earlier export and leaves only it and the ballast.
    disk.fillLeaving(64 * 1024);
    StagedFile text(target);
    ASSERT_TRUE(text.open());
    text.write(QByteArray(256 * 1024, 'x'));
    EXPECT_FALSE(text.place());
    EXPECT_EQ(readBytes(target), "earlier export");
    EXPECT_EQ(filesBelow(disk.path()),
              (QStringList{QStringLiteral("all.csv"), QStringLiteral("ballast")}));
}
