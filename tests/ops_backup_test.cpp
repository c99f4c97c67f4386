// The DOOM.WAD backup: bytes copied exactly, the marks each size leaves, and a previous
// backup that survives a copy which cannot be completed.
#include "ops/backup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "tests/support/held_writer.h"
#include "tests/support/script_console.h"
#include "tests/support/temp_tree.h"
#include "tests/support/watched_files.h"
#include "tests/support/wad_builder.h"

namespace {

constexpr int BAR_ROW = 19;

// Bytes that differ from block to block, so a block copied twice or skipped shows.
std::string pattern_bytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 997 + seed) % 256);
    return bytes;
}

// Runs `copy` in a child (a hang there ends it after a while) and gives its result:
// 0 or -1 as backup_file returns them, or 1000 when it did not end by itself.
constexpr int HUNG = 1000;
constexpr unsigned HANG_SECONDS = 20;
template <typename Copy>
int result_in_child(Copy copy) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(HANG_SECONDS);
        _exit(copy() == 0 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return HUNG;
    return WEXITSTATUS(status) == 0 ? 0 : -1;
}

// C: is a scratch tree and C:\DOOM the current directory, as during an installation.
class BackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree.make_dir("c/DOOM"));
        env.map_drives({{'C', tree.path("c")}});
        working_directory = std::make_unique<ScopedWorkingDirectory>(tree.path("c/DOOM"));
        ASSERT_TRUE(working_directory->ok());
        dos_init();
        script_console_open();
    }
    void TearDown() override { script_console_close(); }

    std::string wad() const { return tree.read_file("c/DOOM/DOOM.WAD"); }
    std::string bak() const { return tree.read_file("c/DOOM/DOOMWAD.BAK"); }
    // Whatever the DOOM directory holds besides these, such as a copy left unfinished.
    std::vector<std::string> others_than(const std::vector<std::string>& expected) const {
        std::vector<std::string> others;
        for (const std::string& name : tree.list("c/DOOM")) {
            bool is_expected = false;
            for (const std::string& wanted : expected) is_expected = is_expected || name == wanted;
            if (!is_expected) others.push_back(name);
        }
        return others;
    }
    bool partial_copy_left() const { return !others_than({"DOOM.WAD", "DOOMWAD.BAK"}).empty(); }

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
        EXPECT_EQ(progress_marks(), row.marks);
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
    EXPECT_TRUE(progress_marks().empty());
    EXPECT_EQ(row_text(16, 31, 52), "Backing Up DOOM.WAD...");
    EXPECT_EQ(tree.read_file("c/DOOM/DOOMWAD.BAK/keep"), "inside");
    EXPECT_FALSE(partial_copy_left());
}

// A read-only backup is honoured as DOS honours the attribute, whoever runs the copy:
// as root too, which permission bits alone do not stop.
TEST_F(BackupTest, ProtectedOldBackupStaysUnchanged) {
    ASSERT_TRUE(tree.write_file("c/DOOM/DOOM.WAD", pattern_bytes(1000, 6)));
    ASSERT_TRUE(tree.write_file("c/DOOM/DOOMWAD.BAK", "previous backup"));
    ASSERT_EQ(chmod(tree.path("c/DOOM/DOOMWAD.BAK").c_str(), 0444), 0);
    EXPECT_EQ(backup_file("DOOM.WAD", "DOOMWAD.BAK"), -1);
    EXPECT_EQ(bak(), "previous backup");
    struct stat info;
    ASSERT_EQ(stat(tree.path("c/DOOM/DOOMWAD.BAK").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
    EXPECT_TRUE(progress_marks().empty());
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

// Files of the player's that look like a copy in progress are the player's: the copy
// goes under a name of its own and never touches them.
TEST_F(BackupTest, ThePlayersOwnFilesBesideTheBackupSurvive) {
    const std::vector<std::string> own = {"DOOMWAD.$$$", "DOOMWAD.BAK.tmp", "DOOMWAD"};
    ASSERT_TRUE(tree.write_file("c/DOOM/DOOM.WAD", pattern_bytes(33000, 9)));
    for (const std::string& name : own) ASSERT_TRUE(tree.write_file("c/DOOM/" + name, name));
    EXPECT_EQ(backup_file("DOOM.WAD", "DOOMWAD.BAK"), 0);
    EXPECT_EQ(bak(), wad());
    for (const std::string& name : own) EXPECT_EQ(tree.read_file("c/DOOM/" + name), name);
    std::vector<std::string> expected = own;
    expected.insert(expected.end(), {"DOOM.WAD", "DOOMWAD.BAK"});
    EXPECT_TRUE(others_than(expected).empty());
}

// Reads that fail or come out other than the size says: never a success, the previous
// backup as it was, nothing left behind.
enum ReadFault { READ_ERROR, READ_ENDS_EARLY, SOURCE_GROWS };

TEST_F(BackupTest, AReadThatFailsOrDisagreesWithTheSizeFailsTheCopy) {
    struct Row {
        const char* what;
        long block;  // the read, counted from 1, that goes wrong
        ReadFault fault;
        size_t size;
        // clang-format off
    } rows[] = {
        {"first read fails", 1, READ_ERROR, 100000},
        {"read error in the middle", 2, READ_ERROR, 100000},
        {"last read, after a whole block, fails", 4, READ_ERROR, 96000},
        {"source ends before its size", 2, READ_ENDS_EARLY, 100000},
        {"source grows while copied", 2, SOURCE_GROWS, 100000},
        {"source grows by the last read", 4, SOURCE_GROWS, 96000},
    };
    // clang-format on
    const std::string previous = pattern_bytes(70000, 7);
    const std::string source_path = tree.path("c/DOOM/DOOM.WAD");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(tree.write_file("c/DOOM/DOOM.WAD", pattern_bytes(row.size, 8)));
        ASSERT_TRUE(tree.write_file("c/DOOM/DOOMWAD.BAK", previous));
        // Reads of the source come in blocks at their offsets; the copy's writes do not.
        WatchedFiles faulty;
        long reads = 0;
        faulty.before = [&](const FileCallSeen& call) {
            if (call.call != FILE_READ || call.offset % COPY_BLOCK_SIZE != 0) return 0;
            if (++reads != row.block) return 0;
            if (row.fault == READ_ERROR) return EIO;
            if (row.fault == SOURCE_GROWS) {
                const int appended = open(source_path.c_str(), O_WRONLY | O_APPEND);
                if (appended < 0 || write(appended, "more", 4) != 4) return EIO;
                close(appended);
            }
            if (row.fault == READ_ENDS_EARLY)
                truncate(source_path.c_str(), off_t(call.offset + 10));
            return 0;
        };
        EXPECT_EQ(backup_file("DOOM.WAD", "DOOMWAD.BAK", faulty), -1);
        EXPECT_EQ(bak(), previous);
        EXPECT_FALSE(partial_copy_left());
    }
}

// A converter part way through changing DOOM.WAD holds it exclusively: the backup waits
// for it, and then copies the whole of the new file.
TEST_F(BackupTest, WaitsForAConverterChangingTheSourceAndCopiesTheWholeNewFile) {
    const std::vector<TestLump> lumps = {{"PLAYPAL", test_bytes(40000, 1)},
                                         {"DSPISTOL", test_bytes(30000, 2)}};
    for (HoldPoint point : {HOLD_AT_FIRST_WRITE, HOLD_AT_SWITCH_WRITE, HOLD_AT_SECOND_FLUSH}) {
        SCOPED_TRACE(hold_point_name(point));
        ASSERT_TRUE(write_host_file(tree.path("c/DOOM/DOOM.WAD"), build_wad_image(lumps)));
        HeldReplacement converter;
        ASSERT_TRUE(converter.start("C:\\DOOM\\DOOM.WAD", "DSPISTOL", test_bytes(2000, 3), point));
        const pid_t copier = fork();
        ASSERT_GE(copier, 0);
        if (copier == 0) {
            alarm(HANG_SECONDS);
            _exit(backup_file("DOOM.WAD", "DOOMWAD.BAK") == 0 ? 0 : 1);
        }
        EXPECT_TRUE(wait_until_waiting_for_lock(copier, tree.path("c/DOOM/DOOM.WAD")))
            << "the copy did not wait";
        EXPECT_TRUE(converter.release());
        int status = 0;
        ASSERT_EQ(waitpid(copier, &status, 0), copier);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(bak(), wad());
        std::vector<TestLump> copied;
        EXPECT_TRUE(parse_wad_image(read_host_file(tree.path("c/DOOM/DOOMWAD.BAK")), &copied));
    }
}

// A FIFO or device where a file should be is refused at once, never waited on.
TEST_F(BackupTest, AFifoOrDeviceIsRefusedWithoutBlocking) {
    struct Row {
        const char* what;
        const char* source;
        const char* destination;
        // clang-format off
    } rows[] = {
        {"DOOM.WAD a FIFO", "FIFO.WAD", "DOOMWAD.BAK"},
        {"DOOMWAD.BAK a FIFO", "DOOM.WAD", "FIFO.WAD"},
        {"DOOM.WAD a device", "Z:\\DEV\\ZERO", "DOOMWAD.BAK"},
    };
    // clang-format on
    env.map_drives({{'C', tree.path("c")}, {'Z', "/"}});
    dos_init();
    ASSERT_TRUE(tree.write_file("c/DOOM/DOOM.WAD", pattern_bytes(1000, 10)));
    ASSERT_EQ(mkfifo(tree.path("c/DOOM/FIFO.WAD").c_str(), 0600), 0);
    for (const Row& row : rows) {
        EXPECT_EQ(result_in_child([&] { return backup_file(row.source, row.destination); }), -1)
            << row.what;
        struct stat info;
        ASSERT_EQ(lstat(tree.path("c/DOOM/FIFO.WAD").c_str(), &info), 0) << row.what;
        EXPECT_TRUE(S_ISFIFO(info.st_mode)) << row.what;
        EXPECT_FALSE(tree.exists("c/DOOM/DOOMWAD.BAK")) << row.what;
        EXPECT_TRUE(others_than({"DOOM.WAD", "FIFO.WAD"}).empty()) << row.what;
    }
}

}  // namespace
