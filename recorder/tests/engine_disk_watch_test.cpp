// The disk watch: the folder a recording goes to, the recordable space, the
// clean-up and its pause, and the free space and mount state of real folders.
#include "engine_fixture.h"

#include "engine/library_ports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ls;
using namespace ls::testing;

TEST_F(EngineTest, RecordingFolderChoiceAndRecordableSpace)
{
    // Two configured folders. Free space and mount state for each come from the disk maps, which
    // are keyed by the same path strings.
    const QString a = home.filePath(QStringLiteral("a"));
    const QString b = home.filePath(QStringLiteral("b"));
    ASSERT_TRUE(QDir().mkpath(a) && QDir().mkpath(b));
    const QString data = home.path() + QStringLiteral("/data");
    // The data folder needs more than the minimum, a configured folder as much.
    disk.freeByFolder[data] = 50;
    // Here only the data folder is tried. 50 MB is not above the 50 MB minimum, so no folder is
    // chosen and the result is empty.
    EXPECT_TRUE(engine->ChooseRecordFolder().isEmpty());
    disk.freeByFolder[data] = 51;
    EXPECT_EQ(engine->ChooseRecordFolder(), data);
    settings.RecordFolders.set({a, b});
    // The data folder still has 51 MB but is passed over for the configured ones. a, at 49 MB, is
    // short of the 50 MB minimum, and b, at exactly 50, meets it, so b is chosen.
    disk.freeByFolder[a] = 49;
    disk.freeByFolder[b] = 50;
    EXPECT_EQ(engine->ChooseRecordFolder(), b);
    disk.freeByFolder[a] = -1; // cannot be asked
    // A folder whose free space cannot be read is skipped, and the choice still falls on b.
    EXPECT_EQ(engine->ChooseRecordFolder(), b);
    disk.freeByFolder[a] = 80;
    // At 80 MB, a qualifies again and is chosen ahead of b.
    EXPECT_EQ(engine->ChooseRecordFolder(), a);
    // A folder on an unmounted disk is passed over whatever its free space, and it adds nothing to
    // the recordable space. With a dropped, b's 50 MB minus the 50 MB minimum gives 0.
    disk.stateByFolder[a] = FolderState::DiskNotMounted;
    EXPECT_EQ(engine->ChooseRecordFolder(), b);
    EXPECT_EQ(engine->FreeRecordSpace(), 0);
    EXPECT_TRUE(log.contains(a + QStringLiteral(" is not mounted"), 4));
    // Erasing the entry returns a to its default state, so the sums below include it again.
    disk.stateByFolder.erase(a);

    disk.freeByFolder[a] = 1000;
    disk.freeByFolder[b] = 1000;
    // Recordable space sums free space minus the 50 MB minimum over each usable folder: (1000 −
    // 50) + (1000 − 50) = 1900.
    EXPECT_EQ(engine->FreeRecordSpace(), 1900);
    disk.freeByFolder[b] = 40;
    // A folder below the minimum adds nothing rather than a negative amount. b at 40 drops out,
    // leaving a's 950.
    EXPECT_EQ(engine->FreeRecordSpace(), 950);

    disk.freeByFolder[a] = 10;
    disk.freeByFolder[b] = 10;
    // With both folders at 10 MB, the step driven by event(50, 0) logs that the recording space is
    // full.
    event(50, 0);
    EXPECT_TRUE(log.contains(q("录音空间已满"), 4));
}

TEST_F(EngineTest, CleanupRunsEveryTenSecondsAndPausesWhenNothingCanBeDeleted)
{
    settings.RecordFolders.set({home.path()});
    disk.defaultFree = 80; // 30 MB recordable
    // Before any check has run, the remembered recordable space still reads 10000. So the
    // low-space check that follows does not beep, even with 30 MB.
    EXPECT_EQ(engine->lastRecordableSpace(), 10000);
    engine->RunLowSpaceCheck();
    EXPECT_EQ(alerts.beeps, 0);
    // The call log now reports 20 files deleted on its next clean-up pass.
    callLog.filesToDelete = 20;
    // A pass runs only on every second tick here. The first tick leaves deleteRuns at 0, and the
    // second runs one pass.
    engine->RunSecondsTick();
    EXPECT_EQ(callLog.deleteRuns, 0);
    engine->RunSecondsTick();
    EXPECT_EQ(callLog.deleteRuns, 1);
    EXPECT_TRUE(log.contains(q("清理结束! 共删除了 20 条录音记录 \\ 20 个录音文件"), 2));
    // After the clean-up pass, the same 30 MB makes the low-space check beep once.
    engine->RunLowSpaceCheck();
    EXPECT_EQ(alerts.beeps, 1);

    // A pass that deletes nothing pauses the clean-up and logs that it could free no space.
    callLog.filesToDelete = 0;
    engine->RunSecondsTick();
    engine->RunSecondsTick();
    EXPECT_EQ(callLog.deleteRuns, 2);
    EXPECT_TRUE(engine->cleanupPaused());
    EXPECT_TRUE(log.contains(QStringLiteral("could free no space"), 4));
    // While the clean-up is paused, further ticks run no pass, and deleteRuns stays at 2.
    for (int i = 0; i < 4; ++i)
        engine->RunSecondsTick();
    EXPECT_EQ(callLog.deleteRuns, 2);
    // A change in free space, here from 80 to 79 MB, lifts the pause, and a pass runs again on the
    // second tick.
    disk.defaultFree = 79;
    engine->RunSecondsTick();
    engine->RunSecondsTick();
    EXPECT_EQ(callLog.deleteRuns, 3);

    // With FileNumToDel at 0, no clean-up pass runs at all.
    settings.values.FileNumToDel = 0;
    engine->RunSecondsTick();
    engine->RunSecondsTick();
    EXPECT_EQ(callLog.deleteRuns, 3);
}

TEST(DiskSpace, FreeSpaceOfAnExistingFolderOnly)
{
    QTemporaryDir dir;
    StatvfsDiskSpace disk;
    // Only a folder that exists gives a value. A path not yet made, a drive-letter path and a
    // relative path all give none.
    EXPECT_TRUE(disk.freeMegabytes(dir.path()).has_value());
    EXPECT_FALSE(disk.freeMegabytes(dir.filePath(QStringLiteral("not/yet/made"))).has_value());
    EXPECT_FALSE(disk.freeMegabytes(QStringLiteral("D:\\rec")).has_value());
    EXPECT_FALSE(disk.freeMegabytes(QStringLiteral("rec")).has_value());
}

// The mount table (fstab) and the mount list (mountinfo) are files the test
// writes: a folder whose disk is meant to be mounted, or was seen mounted, and
// is not, is no place for recordings.
TEST(DiskSpace, FolderOfADiskThatIsNotMounted)
{
    QTemporaryDir dir;
    // The canonical path is used because the temporary folder may sit under a symbolic link. The
    // mount entries written below must match the paths as the folders are checked.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString disk1 = root + QStringLiteral("/disk1");
    const QString spaced = root + QStringLiteral("/my disk");
    const QString disk2 = root + QStringLiteral("/disk2");
    // disk1 gets a subfolder, so a folder below a mount point is checked too.
    for (const QString &f : QStringList{disk1 + QStringLiteral("/rec"), spaced, disk2})
        ASSERT_TRUE(QDir().mkpath(f));
    // Each write replaces the whole file, so rewriting mountinfo below replaces the mount list.
    // ASSERT_TRUE inside the lambda only returns from it.
    const auto write = [](const QString &path, const QString &text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    };
    const QString fstab = dir.filePath(QStringLiteral("fstab"));
    const QString mountinfo = dir.filePath(QStringLiteral("mountinfo"));
    // The fstab holds a comment, the root, disk1 with defaults, the spaced folder written with the
    // \040 escape and marked noauto, and a swap entry with no mount point.
    write(fstab, QStringLiteral("# comment\nUUID=1 / ext4 defaults 0 1\n/dev/sdb1 %1 ext4 "
                                "defaults 0 2\n/dev/sdc1 %2 ext4 noauto 0 2\n"
                                "/swapfile none swap sw 0 0\n")
                     .arg(disk1, root + QStringLiteral("/my\\040disk")));
    // The mount point is the fifth field of a mountinfo line. The root line mounts /, and the next
    // line mounts disk2 as tmpfs.
    const QString rootLine = QStringLiteral("22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n");
    write(mountinfo, rootLine + QStringLiteral("40 22 0:50 / %1 rw - tmpfs tmpfs rw\n").arg(disk2));

    StatvfsDiskSpace disk(fstab, mountinfo);
    // disk1 is named in fstab but absent from mountinfo, so it and its rec subfolder count as
    // unmounted. The noauto folder does too.
    EXPECT_EQ(disk.folderState(disk1), FolderState::DiskNotMounted);
    EXPECT_EQ(disk.folderState(disk1 + QStringLiteral("/rec")), FolderState::DiskNotMounted);
    EXPECT_EQ(disk.folderState(spaced), FolderState::DiskNotMounted);
    // disk2 is mounted though fstab does not name it, and root lies on the mounted /.
    EXPECT_EQ(disk.folderState(disk2), FolderState::Ready);
    EXPECT_EQ(disk.folderState(root), FolderState::Ready);
    // A folder that does not exist, or a drive-letter path, is Missing rather than unmounted.
    EXPECT_EQ(disk.folderState(root + QStringLiteral("/gone")), FolderState::Missing);
    EXPECT_EQ(disk.folderState(QStringLiteral("D:\\rec")), FolderState::Missing);

    // disk2 was seen mounted; the system's table does not name it.
    write(mountinfo, rootLine);
    // The mount list is read again on this call. disk2 was seen mounted earlier, so it now counts
    // as unmounted.
    EXPECT_EQ(disk.folderState(disk2), FolderState::DiskNotMounted);
    write(mountinfo, rootLine + QStringLiteral("41 22 0:51 / %1 rw - tmpfs tmpfs rw\n").arg(disk1));
    // Once disk1 appears in mountinfo, its subfolder is Ready again.
    EXPECT_EQ(disk.folderState(disk1 + QStringLiteral("/rec")), FolderState::Ready);
}
