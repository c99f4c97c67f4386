// File operations on DOS names against a scratch tree: names found without regard to
// case, bytes moved unchanged, failures reported as -1 and short counts.
#include "platform/dos_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "tests/support/temp_tree.h"

namespace {

// Bytes a text-mode layer would have changed.
const std::string BINARY_BYTES("MZ\r\n\n\r\x1a\0\xff\x80 end", 14);

class DosFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree.make_dir("c/doom"));
        ASSERT_TRUE(tree.make_dir("c/sound"));
        ASSERT_TRUE(tree.write_file("c/doom/doom.wad", "IWAD data"));
        ASSERT_TRUE(tree.write_file("c/empty.bin", ""));
        env.map_drives({{'C', tree.path("c")}, {'Z', "/"}});
        cwd = std::make_unique<ScopedWorkingDirectory>(tree.path("c/doom"));
        ASSERT_TRUE(cwd->ok());
        dos_reset();
    }
    void TearDown() override { dos_reset(); }

    std::string read_all(const char* name) {
        int handle = dos_open_read(name);
        if (handle < 0) return "<cannot open>";
        std::string bytes;
        char block[4];
        long moved;
        while ((moved = dos_read(handle, block, sizeof block)) > 0) bytes.append(block, moved);
        dos_close(handle);
        return moved < 0 ? "<read error>" : bytes;
    }

    TempTree tree;
    ScopedEnv env;
    std::unique_ptr<ScopedWorkingDirectory> cwd;
};

TEST_F(DosFilesTest, ExistsAndSize) {
    struct Case {
        const char* name;
        bool exists;
        int64_t size;
    };
    // clang-format off
  const Case cases[] = {
      {"C:\\DOOM\\DOOM.WAD", true, 9},
      {"DOOM.WAD", true, 9},
      {"c:/Doom/Doom.Wad", true, 9},
      {"C:\\EMPTY.BIN", true, 0},
      {"C:\\SOUND", true, -1},
      {"C:\\SOUND\\", true, -1},
      {"C:\\", true, -1},
      {"C:\\DOOM\\DOOMWAD.BAK", false, -1},
      {"C:\\NOWHERE\\DOOM.WAD", false, -1},
      {"Q:\\DOOM.WAD", false, -1},
      {"", false, -1},
  };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(dos_exists(c.name), c.exists) << c.name;
        EXPECT_EQ(dos_file_size(c.name), c.size) << c.name;
    }
}

TEST_F(DosFilesTest, ExistsWithoutReadPermission) {
    ASSERT_TRUE(tree.write_file("c/doom/locked.wad", "x"));
    ASSERT_EQ(chmod(tree.path("c/doom/locked.wad").c_str(), 0), 0);
    EXPECT_TRUE(dos_exists("LOCKED.WAD"));
    EXPECT_EQ(dos_file_size("LOCKED.WAD"), 1);
}

TEST_F(DosFilesTest, WrittenBytesReadBackUnchanged) {
    int handle = dos_create("C:\\SOUND\\01.WAV");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(dos_write(handle, BINARY_BYTES.data(), BINARY_BYTES.size()),
              static_cast<long>(BINARY_BYTES.size()));
    EXPECT_EQ(dos_write(handle, "", 0), 0);
    EXPECT_EQ(dos_commit(handle), 0);
    EXPECT_EQ(dos_close(handle), 0);
    EXPECT_EQ(tree.read_file("c/sound/01.WAV"), BINARY_BYTES);
    EXPECT_EQ(read_all("c:\\sound\\01.wav"), BINARY_BYTES);
    EXPECT_EQ(dos_file_size("C:\\SOUND\\01.WAV"), static_cast<int64_t>(BINARY_BYTES.size()));
}

TEST_F(DosFilesTest, ReadStopsAtEndOfFile) {
    int handle = dos_open_read("DOOM.WAD");
    ASSERT_GE(handle, 0);
    char buffer[32];
    EXPECT_EQ(dos_read(handle, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "IWAD");
    EXPECT_EQ(dos_read(handle, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), " data");
    EXPECT_EQ(dos_read(handle, buffer, sizeof buffer), 0);
    EXPECT_EQ(dos_close(handle), 0);
}

TEST_F(DosFilesTest, ReadAtAnOffsetLeavesThePosition) {
    int handle = dos_open_read("DOOM.WAD");  // "IWAD data"
    ASSERT_GE(handle, 0);
    char buffer[32];
    struct Case {
        int64_t offset;
        long count;
        long got;
        const char* bytes;
        // clang-format off
  } cases[] = {
      {5, 4, 4, "data"}, {2, 32, 7, "AD data"}, {0, 0, 0, ""}, {9, 4, 0, ""}, {50, 4, 0, ""},
      {-1, 4, -1, ""},
  };
    // clang-format on
    for (const Case& c : cases) {
        long got = dos_read_at(handle, buffer, c.count, c.offset);
        EXPECT_EQ(got, c.got) << "at " << c.offset;
        if (got > 0) {
            EXPECT_EQ(std::string(buffer, got), c.bytes) << "at " << c.offset;
        }
    }
    EXPECT_EQ(dos_read(handle, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "IWAD");
    EXPECT_EQ(dos_close(handle), 0);
}

// Creating a name that exists in another case empties that file: no second entry.
TEST_F(DosFilesTest, CreateReusesTheEntryFoundIgnoringCase) {
    int handle = dos_create("C:\\DOOM\\DOOM.WAD");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(dos_write(handle, "new", 3), 3);
    EXPECT_EQ(dos_close(handle), 0);
    EXPECT_EQ(tree.read_file("c/doom/doom.wad"), "new");
    EXPECT_FALSE(tree.exists("c/doom/DOOM.WAD"));
}

TEST_F(DosFilesTest, CreateNewRefusesAnExistingFile) {
    EXPECT_EQ(dos_create_new("doom.WAD"), -1);
    EXPECT_EQ(tree.read_file("c/doom/doom.wad"), "IWAD data");
    int handle = dos_create_new("DOOMWAD.BAK");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(dos_close(handle), 0);
    struct stat info;
    ASSERT_EQ(stat(tree.path("c/doom/DOOMWAD.BAK").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0600, 0600u) << "readable and writable by the user";
}

TEST_F(DosFilesTest, OpenFailures) {
    struct Case {
        const char* row;
        int (*open)(const char*);
        const char* name;
    };
    // clang-format off
  const Case cases[] = {
      {"read a missing file", dos_open_read, "C:\\DOOM\\MISSING.WAD"},
      {"read a directory", dos_open_read, "C:\\SOUND"},
      {"read on an unmapped drive", dos_open_read, "Q:\\DOOM.WAD"},
      {"create in a missing directory", dos_create, "C:\\NOWHERE\\01.WAV"},
      {"create over a directory", dos_create, "C:\\SOUND"},
      {"create on an unmapped drive", dos_create, "Q:\\01.WAV"},
      {"create new on an unmapped drive", dos_create_new, "Q:\\01.WAV"},
      {"create new over a directory", dos_create_new, "C:\\SOUND"},
  };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(c.open(c.name), -1) << c.row;
}

// A handle closes at the end of its scope, moves to its new owner, and only an explicit
// close tells of a failure.
TEST_F(DosFilesTest, FileHandleClosesOnceAndTellsOfAFailedClose) {
    int scoped_handle;
    {
        DosFile scoped(dos_open_read("DOOM.WAD"));
        ASSERT_TRUE(scoped.is_open());
        scoped_handle = scoped.get();
    }
    EXPECT_EQ(fcntl(scoped_handle, F_GETFD), -1) << "closed at the end of its scope";

    DosFile first(dos_open_read("DOOM.WAD"));
    const int handle = first.get();
    DosFile second(std::move(first));
    EXPECT_FALSE(first.is_open());
    EXPECT_EQ(second.get(), handle);
    DosFile third;
    third = std::move(second);
    EXPECT_EQ(third.get(), handle);
    EXPECT_EQ(third.close(), 0);
    EXPECT_FALSE(third.is_open());
    EXPECT_EQ(third.close(), 0) << "nothing open";

    DosFile stale(handle);  // already closed above
    EXPECT_EQ(stale.close(), -1);
    EXPECT_FALSE(stale.is_open());
}

TEST_F(DosFilesTest, BadHandles) {
    char byte = 0;
    EXPECT_EQ(dos_read(-1, &byte, 1), -1);
    EXPECT_EQ(dos_write(-1, &byte, 1), -1);
    EXPECT_EQ(dos_commit(-1), -1);
    EXPECT_EQ(dos_close(-1), -1);
    int handle = dos_open_read("DOOM.WAD");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(dos_write(handle, &byte, 1), -1) << "read-only handle";
    EXPECT_EQ(dos_close(handle), 0);
    EXPECT_EQ(dos_close(handle), -1) << "closed twice";
}

TEST_F(DosFilesTest, FullDeviceFailsTheWrite) {
    int handle = dos_create("Z:\\DEV\\FULL");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(dos_write(handle, "abc", 3), -1);
    EXPECT_EQ(dos_close(handle), 0);
}

// A write that runs into the size limit part-way returns what got written.
TEST_F(DosFilesTest, WriteReportsAShortCount) {
    constexpr rlim_t LIMIT = 1000;
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    if (old_limit.rlim_cur != RLIM_INFINITY && old_limit.rlim_cur < LIMIT) GTEST_SKIP();
    struct sigaction ignore = {}, old_action;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old_action);
    struct rlimit limit = old_limit;
    limit.rlim_cur = LIMIT;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    std::vector<char> block(3 * LIMIT, 'x');
    int handle = dos_create("C:\\SOUND\\BIG.BIN");
    long first = handle >= 0 ? dos_write(handle, block.data(), block.size()) : -2;
    long second = handle >= 0 ? dos_write(handle, block.data(), block.size()) : -2;
    if (handle >= 0) dos_close(handle);

    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &old_action, nullptr);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(first, static_cast<long>(LIMIT));
    EXPECT_EQ(second, -1);
    EXPECT_EQ(tree.read_file("c/sound/BIG.BIN").size(), LIMIT);
}

TEST_F(DosFilesTest, MakeDirectory) {
    struct Case {
        const char* name;
        int expected;
        const char* created;  // relative to the tree, or nullptr
    };
    // clang-format off
  const Case cases[] = {
      {"C:\\NEWSOUND", 0, "c/NEWSOUND"},
      {"..\\OTHER\\", 0, "c/OTHER"},
      {"C:\\sound", -1, nullptr},
      {"C:\\MISSING\\SOUND", -1, nullptr},
      {"Q:\\SOUND", -1, nullptr},
  };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(dos_make_directory(c.name), c.expected) << c.name;
        if (c.created) {
            struct stat info;
            EXPECT_TRUE(stat(tree.path(c.created).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                << c.name;
        }
    }
    EXPECT_FALSE(tree.exists("c/MISSING"));
}

TEST_F(DosFilesTest, Delete) {
    ASSERT_TRUE(tree.write_file("c/sound/01.wav", "old"));
    EXPECT_EQ(dos_delete("C:\\SOUND\\01.WAV"), 0);
    EXPECT_FALSE(tree.exists("c/sound/01.wav"));
    EXPECT_EQ(dos_delete("C:\\SOUND\\01.WAV"), -1) << "already gone";
    EXPECT_EQ(dos_delete("C:\\SOUND"), -1) << "a directory";
    EXPECT_TRUE(tree.exists("c/sound"));
    EXPECT_EQ(dos_delete("Q:\\01.WAV"), -1);
}

// The owner's write bit is the read-only attribute, for every user, root included; the
// check opens nothing, so a FIFO does not block it and every file keeps its bytes.
TEST_F(DosFilesTest, Writable) {
    ASSERT_TRUE(tree.write_file("c/doom/readonly.bak", "kept"));
    ASSERT_EQ(chmod(tree.path("c/doom/readonly.bak").c_str(), 0444), 0);
    ASSERT_TRUE(tree.write_file("c/doom/others.bak", "kept"));
    ASSERT_EQ(chmod(tree.path("c/doom/others.bak").c_str(), 0466), 0);
    ASSERT_EQ(mkfifo(tree.path("c/doom/fifo.bak").c_str(), 0666), 0);
    struct Case {
        const char* name;
        bool expected;
    };
    // clang-format off
  const Case cases[] = {
      {"doom.wad", true},
      {"C:\\DOOM\\MISSING.WAD", false},
      {"C:\\SOUND", false},
      {"Q:\\DOOM.WAD", false},
      {"READONLY.BAK", false},
      {"OTHERS.BAK", false},
      {"FIFO.BAK", false},
  };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(dos_writable(c.name), c.expected) << c.name;
    EXPECT_EQ(tree.read_file("c/doom/doom.wad"), "IWAD data");
    EXPECT_EQ(tree.read_file("c/doom/readonly.bak"), "kept");
}

// Started with standard descriptors closed, the process gets /dev/null on each before
// it opens a file of its own, and ignores SIGXFSZ.
TEST(DosPrepareProcess, FillsClosedStandardDescriptorsAndIgnoresTheFileSizeSignal) {
    struct Row {
        const char* what;
        std::vector<int> closed;
        // clang-format off
    } rows[] = {
        {"stderr closed", {2}},
        {"stdin and stderr closed", {0, 2}},
        {"all three closed", {0, 1, 2}},
        {"none closed", {}},
    };
    // clang-format on
    for (const Row& row : rows) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int handle : row.closed) close(handle);
            if (!dos_prepare_process()) _exit(1);
            for (int handle : row.closed) {
                char target[64] = {};
                const std::string link = "/proc/self/fd/" + std::to_string(handle);
                if (readlink(link.c_str(), target, sizeof target - 1) < 0 ||
                    std::string(target) != "/dev/null")
                    _exit(2);
            }
            const int opened = open("/proc/self/stat", O_RDONLY);
            if (opened <= 2) _exit(3);
            struct sigaction action;
            if (sigaction(SIGXFSZ, nullptr, &action) != 0 || action.sa_handler != SIG_IGN) _exit(4);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child) << row.what;
        EXPECT_TRUE(WIFEXITED(status)) << row.what;
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << row.what << " (1 failed, 2 not /dev/null, 3 a file became a standard one, "
            << "4 SIGXFSZ not ignored)";
    }
}

// Nothing opens a FIFO or device as if it were a file, and no open waits on one: each
// call runs in a child that a hang would end.
TEST_F(DosFilesTest, OpensNeverBlockAndReadOnlyRegularFiles) {
    ASSERT_EQ(mkfifo(tree.path("c/doom/fifo.wad").c_str(), 0666), 0);
    struct Case {
        const char* row;
        int (*open)(const char*);
        const char* name;
        int error_number;  // 0: opens
        // clang-format off
  } cases[] = {
      {"read a FIFO", dos_open_read, "FIFO.WAD", ENODEV},
      {"read a device", dos_open_read, "Z:\\DEV\\ZERO", ENODEV},
      {"read a directory", dos_open_read, "C:\\SOUND", EISDIR},
      {"create over a FIFO nobody reads", dos_create, "FIFO.WAD", ENXIO},
      {"read a file", dos_open_read, "DOOM.WAD", 0},
  };
    // clang-format on
    for (const Case& c : cases) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20);
            const int handle = c.open(c.name);
            if (handle >= 0) {
                const int flags = fcntl(handle, F_GETFL);
                _exit(flags >= 0 && (flags & O_NONBLOCK) == 0 ? 0 : 100);
            }
            _exit(errno);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child) << c.row;
        ASSERT_TRUE(WIFEXITED(status)) << c.row << ": hung";
        EXPECT_EQ(WEXITSTATUS(status), c.error_number) << c.row << " (100: left non-blocking)";
    }
    std::string host;
    ASSERT_TRUE(dos_host_path("DOOM.WAD", &host));
    const int handle = dos_open_host(host.c_str(), O_RDWR);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(dos_close(handle), 0);
    ASSERT_TRUE(dos_host_path("FIFO.WAD", &host));
    EXPECT_EQ(dos_open_host(host.c_str(), O_RDWR), -1);
    EXPECT_TRUE(dos_not_regular_file_error(errno));
}

// Readers share a lock, a writer's excludes everyone; closing the handle drops it.
TEST_F(DosFilesTest, LocksShareOrExclude) {
    struct Case {
        DosLock held;
        int other;  // flock operation tried by another opening
        bool other_gets_it;
        // clang-format off
  } cases[] = {
      {DOS_LOCK_SHARED, LOCK_SH, true},
      {DOS_LOCK_SHARED, LOCK_EX, false},
      {DOS_LOCK_EXCLUSIVE, LOCK_SH, false},
      {DOS_LOCK_EXCLUSIVE, LOCK_EX, false},
  };
    // clang-format on
    for (const Case& c : cases) {
        DosFile holder(dos_open_read("DOOM.WAD"));
        ASSERT_EQ(dos_lock(holder.get(), c.held), 0);
        DosFile other(dos_open_read("DOOM.WAD"));
        EXPECT_EQ(flock(other.get(), c.other | LOCK_NB) == 0, c.other_gets_it)
            << c.held << " against " << c.other;
        holder.close();
        EXPECT_EQ(flock(other.get(), LOCK_EX | LOCK_NB), 0) << "lock dropped on close";
    }
}

// The replacement goes under a fresh name of its own beside the destination; a file of
// any other name, one that looks like a temporary file included, is never touched.
TEST_F(DosFilesTest, ReplacementFileTouchesNothingButItsDestination) {
    const std::vector<std::string> others = {"DOOMWAD.$$$", "DOOMWAD.BAK.tmp", "doom.wad"};
    for (const std::string& name : others) ASSERT_TRUE(tree.write_file("c/doom/" + name, name));
    ASSERT_TRUE(tree.write_file("c/doom/DOOMWAD.BAK", "old"));
    {
        DosReplacementFile given_up;
        ASSERT_TRUE(given_up.create("DOOMWAD.BAK"));
        EXPECT_EQ(dos_write(given_up.get(), "half", 4), 4);
        EXPECT_EQ(tree.list("c/doom").size(), others.size() + 2) << "one file of its own";
    }
    EXPECT_EQ(tree.read_file("c/doom/DOOMWAD.BAK"), "old");
    EXPECT_EQ(tree.list("c/doom").size(), others.size() + 1) << "removed when given up";

    const mode_t old_mask = umask(022);
    DosReplacementFile finished;
    const bool created = finished.create("doomwad.bak");
    umask(old_mask);
    ASSERT_TRUE(created);
    EXPECT_EQ(dos_write(finished.get(), "new", 3), 3);
    EXPECT_EQ(finished.commit(), 0);
    EXPECT_EQ(tree.read_file("c/doom/DOOMWAD.BAK"), "new");
    struct stat info;
    ASSERT_EQ(stat(tree.path("c/doom/DOOMWAD.BAK").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    for (const std::string& name : others) EXPECT_EQ(tree.read_file("c/doom/" + name), name);
    EXPECT_EQ(tree.list("c/doom").size(), others.size() + 1);

    // A commit that cannot rename leaves the destination and removes its own file.
    DosReplacementFile blocked;
    ASSERT_TRUE(blocked.create("C:\\SOUND"));
    EXPECT_EQ(blocked.commit(), -1);
    EXPECT_TRUE(tree.list("c/sound").empty());
    EXPECT_EQ(tree.list("c").size(), 3u) << "doom, sound, empty.bin";
}

TEST_F(DosFilesTest, RenameReplacesTheTarget) {
    ASSERT_TRUE(tree.write_file("c/doom/wad.tmp", "replacement"));
    EXPECT_EQ(dos_rename("WAD.TMP", "C:\\DOOM\\DOOM.WAD"), 0);
    EXPECT_EQ(tree.read_file("c/doom/doom.wad"), "replacement");
    EXPECT_FALSE(tree.exists("c/doom/wad.tmp"));
    EXPECT_FALSE(tree.exists("c/doom/DOOM.WAD"));

    EXPECT_EQ(dos_rename("WAD.TMP", "DOOM.WAD"), -1) << "source gone";
    EXPECT_EQ(dos_rename("DOOM.WAD", "Q:\\DOOM.WAD"), -1);
    EXPECT_EQ(dos_rename("Q:\\DOOM.WAD", "DOOM.WAD"), -1);
    EXPECT_EQ(tree.read_file("c/doom/doom.wad"), "replacement");
}

}  // namespace
