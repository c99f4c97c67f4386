// File operations on DOS names against a scratch tree: names found without regard to
// case, failures reported as -1, nothing but regular files opened, never blocking.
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
        dos_init();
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

TEST_F(DosFilesTest, OpenFailures) {
    struct Case {
        const char* row;
        int (*open)(const char*, HostFiles&);
        const char* name;
    };
    // clang-format off
  const Case cases[] = {
      {"read a missing file", dos_open_read, "C:\\DOOM\\MISSING.WAD"},
      {"read a directory", dos_open_read, "C:\\SOUND"},
      {"read on an unmapped drive", dos_open_read, "Q:\\DOOM.WAD"},
  };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(c.open(c.name, host_system_files()), -1) << c.row;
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
    // A read-only file stays, as DOS's delete leaves it, whoever runs the program.
    ASSERT_TRUE(tree.write_file("c/sound/02.wav", "mine"));
    ASSERT_EQ(chmod(tree.path("c/sound/02.wav").c_str(), 0444), 0);
    EXPECT_EQ(dos_delete("C:\\SOUND\\02.WAV"), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(tree.read_file("c/sound/02.wav"), "mine");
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

// Nothing opens a FIFO or device as if it were a file, and no open waits on one: each
// call runs in a child that a hang would end.
TEST_F(DosFilesTest, OpensNeverBlockAndReadOnlyRegularFiles) {
    ASSERT_EQ(mkfifo(tree.path("c/doom/fifo.wad").c_str(), 0666), 0);
    struct Case {
        const char* row;
        const char* name;
        int error_number;  // 0: opens
        // clang-format off
  } cases[] = {
      {"read a FIFO", "FIFO.WAD", ENODEV},
      {"read a device", "Z:\\DEV\\ZERO", ENODEV},
      {"read a directory", "C:\\SOUND", EISDIR},
      {"read a file", "DOOM.WAD", 0},
  };
    // clang-format on
    for (const Case& c : cases) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20);
            const int handle = dos_open_read(c.name);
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
    HostFiles& files = host_system_files();
    const int handle = files.open(dos_host_path_of("DOOM.WAD"), HOST_READ_WRITE);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(files.close(handle), 0);
    EXPECT_EQ(files.open(dos_host_path_of("FIFO.WAD"), HOST_READ_WRITE), -1);
    EXPECT_TRUE(host_not_regular_file_error(errno));
}

}  // namespace
