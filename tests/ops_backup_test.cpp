// The DOOM.WAD backup: bytes copied exactly, the marks each size leaves, and a previous
// backup that survives a copy which cannot be completed.
#include "ops/backup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "tests/support/script_console.h"
#include "tests/support/temp_tree.h"

namespace {

constexpr int BAR_ROW = 19;

// Bytes that differ from block to block, so a block copied twice or skipped shows.
std::string pattern_bytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 997 + seed) % 256);
    return bytes;
}

std::vector<int> marked_columns() {
    std::vector<int> columns;
    for (int x = 26; x <= 54; ++x) {
        if (cell_char(x, BAR_ROW) == 0xB2) columns.push_back(x);
    }
    return columns;
}

// Sets or clears the immutable flag; false when the file system or our rights refuse.
bool set_immutable(const std::string& path, bool on) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}

// C: is a scratch tree and C:\DOOM the current directory, as during an installation.
class BackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree.make_dir("c/DOOM"));
        env.map_drives({{'C', tree.path("c")}});
        working_directory = std::make_unique<ScopedWorkingDirectory>(tree.path("c/DOOM"));
        ASSERT_TRUE(working_directory->ok());
        dos_reset();
        script_console_open();
    }
    void TearDown() override {
        script_console_close();
        dos_reset();
    }

    std::string wad() const { return tree.read_file("c/DOOM/DOOM.WAD"); }
    std::string bak() const { return tree.read_file("c/DOOM/DOOMWAD.BAK"); }
    bool partial_copy_left() const { return tree.exists("c/DOOM/DOOMWAD.$$$"); }

    TempTree tree;
    ScopedEnv env;
    std::unique_ptr<ScopedWorkingDirectory> working_directory;
};

TEST_F(BackupTest, CopiesEverySizeWithItsMarks) {
    struct Row {
        size_t size;
        std::vector<int> marks;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {0, {26}},
        {1, {26}},
        {20000, {26}},
        {31999, {26}},
        {32000, {26, 54}},
        {32001, {26, 53}},
        {96000, {26, 35, 44, 54}},
        {100000, {26, 34, 43, 52}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE("size " + std::to_string(row.size));
        script_console_close();
        script_console_open();
        ASSERT_TRUE(tree.write_file("c/DOOM/DOOM.WAD", pattern_bytes(row.size, 1)));
        EXPECT_EQ(backup_file("DOOM.WAD", "DOOMWAD.BAK"), 0);
        EXPECT_EQ(bak(), wad());
        EXPECT_EQ(marked_columns(), row.marks);
        EXPECT_EQ(row_text(16, 31, 52), "Backing Up DOOM.WAD...");
        EXPECT_FALSE(partial_copy_left());
    }
}

TEST_F(BackupTest, LargerOldBackupEndsAsExactCopy) {
    ASSERT_TRUE(tree.write_file("c/DOOM/DOOM.WAD", pattern_bytes(40000, 2)));
    ASSERT_TRUE(tree.write_file("c/DOOM/DOOMWAD.BAK", pattern_bytes(150000, 3)));
    EXPECT_EQ(backup_file("DOOM.WAD", "DOOMWAD.BAK"), 0);
    EXPECT_EQ(bak().size(), 40000u);
    EXPECT_EQ(bak(), wad());
}

TEST_F(BackupTest, NamesAreMatchedWithoutRegardToCase) {
    ASSERT_TRUE(tree.write_file("c/DOOM/doom.wad", pattern_bytes(5000, 4)));
    ASSERT_TRUE(tree.write_file("c/DOOM/doomwad.bak", "old"));
    EXPECT_EQ(backup_file("DOOM.WAD", "DOOMWAD.BAK"), 0);
    EXPECT_EQ(tree.read_file("c/DOOM/doomwad.bak"), tree.read_file("c/DOOM/doom.wad"));
}

TEST_F(BackupTest, MissingSourceFailsBeforeAnythingIsDrawn) {
    std::string before = screen_dump();
    EXPECT_EQ(backup_file("DOOM.WAD", "DOOMWAD.BAK"), -1);
    EXPECT_EQ(screen_dump(), before);
    EXPECT_FALSE(tree.exists("c/DOOM/DOOMWAD.BAK"));
    EXPECT_FALSE(partial_copy_left());
}

TEST_F(BackupTest, DestinationThatIsADirectoryFailsWithAnEmptyBar) {
    ASSERT_TRUE(tree.write_file("c/DOOM/DOOM.WAD", pattern_bytes(1000, 5)));
    ASSERT_TRUE(tree.write_file("c/DOOM/DOOMWAD.BAK/keep", "inside"));
    EXPECT_EQ(backup_file("DOOM.WAD", "DOOMWAD.BAK"), -1);
    EXPECT_TRUE(marked_columns().empty());
    EXPECT_EQ(row_text(16, 31, 52), "Backing Up DOOM.WAD...");
    EXPECT_EQ(tree.read_file("c/DOOM/DOOMWAD.BAK/keep"), "inside");
    EXPECT_FALSE(partial_copy_left());
}

TEST_F(BackupTest, ProtectedOldBackupStaysUnchanged) {
    ASSERT_TRUE(tree.write_file("c/DOOM/DOOM.WAD", pattern_bytes(1000, 6)));
    ASSERT_TRUE(tree.write_file("c/DOOM/DOOMWAD.BAK", "previous backup"));
    const std::string bak_path = tree.path("c/DOOM/DOOMWAD.BAK");
    bool immutable = false;
    if (geteuid() == 0) {
        // Permission bits do not stop root; the immutable flag does, where supported.
        immutable = set_immutable(bak_path, true);
        if (!immutable) GTEST_SKIP() << "running as root and the file system has no immutable flag";
    } else {
        ASSERT_EQ(chmod(bak_path.c_str(), 0444), 0);
    }
    int result = backup_file("DOOM.WAD", "DOOMWAD.BAK");
    if (immutable) set_immutable(bak_path, false);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(bak(), "previous backup");
    EXPECT_TRUE(marked_columns().empty());
    EXPECT_FALSE(partial_copy_left());
}

// A disk that fills up part-way: the copy runs in a child whose file size limit stands
// in for the full disk, and reports its result through the exit code.
TEST_F(BackupTest, FullDiskLeavesThePreviousBackupIntact) {
    struct Row {
        rlim_t limit;  // bytes a file may grow to
        const char* what;
    };
    // clang-format off
    const Row rows[] = {
        {50000, "second block written short"},
        {64000, "third block refused outright"},
        {0, "not even the first block"},
    };
    // clang-format on
    const std::string previous = pattern_bytes(70000, 7);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(tree.write_file("c/DOOM/DOOM.WAD", pattern_bytes(100000, 8)));
        ASSERT_TRUE(tree.write_file("c/DOOM/DOOMWAD.BAK", previous));
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {row.limit, row.limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
            int16_t result = backup_file("DOOM.WAD", "DOOMWAD.BAK");
            _exit(result == -1 ? 1 : result == 0 ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << "1 is a result of -1";
        EXPECT_EQ(bak(), previous);
        EXPECT_FALSE(partial_copy_left());
    }
}

TEST_F(BackupTest, StalePartialCopyIsReplaced) {
    ASSERT_TRUE(tree.write_file("c/DOOM/DOOM.WAD", pattern_bytes(33000, 9)));
    ASSERT_TRUE(tree.write_file("c/DOOM/DOOMWAD.$$$", "left over from a crash"));
    EXPECT_EQ(backup_file("DOOM.WAD", "DOOMWAD.BAK"), 0);
    EXPECT_EQ(bak(), wad());
    EXPECT_FALSE(partial_copy_left());
}

}  // namespace
