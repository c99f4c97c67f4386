// The host-file record as the system's calls, and what is built on it: bytes moved
// unchanged through short counts, the self-closing handle, locks that share or exclude
// and a wait that gives up naming the holder, and new files that appear whole or not at
// all without touching any other file.
#include "platform/host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_tree.h"
#include "tests/support/watched_files.h"

namespace {

// Bytes a text-mode layer would have changed.
const std::string BINARY_BYTES("MZ\r\n\n\r\x1a\0\xff\x80 end", 14);

HostFiles& files = host_system_files();

class HostFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree.make_dir("doom"));
        ASSERT_TRUE(tree.write_file("doom/doom.wad", "IWAD data"));
    }
    std::string path(const std::string& relative) const { return tree.path(relative); }
    int open_wad(HostAccess access = HOST_READ) {
        return files.open(path("doom/doom.wad"), access);
    }

    TempTree tree;
};

TEST_F(HostFilesTest, WrittenBytesReadBackUnchangedAtTheirOffsets) {
    HostNewFile made;
    ASSERT_TRUE(made.create(files, path("doom/01.wav")));
    EXPECT_EQ(host_write_fully(files, made.get(), BINARY_BYTES.data(), BINARY_BYTES.size(), 0), 0);
    EXPECT_EQ(host_write_fully(files, made.get(), "", 0, 3), 0);
    ASSERT_EQ(made.commit(HostNewFile::REPLACING), 0);
    EXPECT_EQ(tree.read_file("doom/01.wav"), BINARY_BYTES);

    HostFile wad(files, open_wad());  // "IWAD data"
    ASSERT_TRUE(wad.is_open());
    char buffer[32];
    struct Case {
        uint64_t offset;
        size_t count;
        long got;
        const char* bytes;
        // clang-format off
    } cases[] = {
        {5, 4, 4, "data"}, {2, 32, 7, "AD data"}, {0, 0, 0, ""}, {9, 4, 0, ""}, {50, 4, 0, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        const long got = host_read_fully(files, wad.get(), buffer, c.count, c.offset);
        EXPECT_EQ(got, c.got) << "at " << c.offset;
        if (got > 0) {
            EXPECT_EQ(std::string(buffer, size_t(got)), c.bytes) << "at " << c.offset;
        }
    }
    HostFileStatus status;
    ASSERT_EQ(files.status_of(wad.get(), &status), 0);
    EXPECT_TRUE(status.regular);
    EXPECT_EQ(status.size, 9u);
}

// A full device, a read-only handle and the file size limit part-way: each a failure
// with its errno, never a short write taken for a whole one.
TEST_F(HostFilesTest, WritesThatCannotFinishFailWithTheirReason) {
    HostFile wad(files, open_wad(HOST_READ));
    EXPECT_EQ(host_write_fully(files, wad.get(), "x", 1, 0), EBADF) << "read-only handle";
    HostFile full(files, ::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.is_open());
    EXPECT_EQ(host_write_fully(files, full.get(), "abc", 3, 0), ENOSPC);

    constexpr rlim_t LIMIT = 1000;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {LIMIT, LIMIT};
        setrlimit(RLIMIT_FSIZE, &limit);
        int result = 1;
        {
            HostNewFile big;
            const std::vector<char> block(3 * LIMIT, 'x');
            if (big.create(files, path("doom/big.bin")))
                result = host_write_fully(files, big.get(), block.data(), block.size(), 0) == EFBIG
                             ? 0
                             : 2;
        }
        _exit(result);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(tree.list("doom"), std::vector<std::string>{"doom.wad"}) << "no copy left behind";
}

// A handle closes at the end of its scope, moves to its new owner, and only an explicit
// close tells of a failure.
TEST_F(HostFilesTest, FileHandleClosesOnceAndTellsOfAFailedClose) {
    int scoped_handle;
    {
        HostFile scoped(files, open_wad());
        ASSERT_TRUE(scoped.is_open());
        scoped_handle = scoped.get();
    }
    EXPECT_EQ(fcntl(scoped_handle, F_GETFD), -1) << "closed at the end of its scope";

    HostFile first(files, open_wad());
    const int handle = first.get();
    HostFile second(std::move(first));
    EXPECT_FALSE(first.is_open());
    EXPECT_EQ(second.get(), handle);
    HostFile third;
    third = std::move(second);
    EXPECT_EQ(third.get(), handle);
    EXPECT_EQ(third.close(), 0);
    EXPECT_FALSE(third.is_open());
    EXPECT_EQ(third.close(), 0) << "nothing open";

    HostFile stale(files, handle);  // already closed above
    EXPECT_EQ(stale.close(), -1);
    EXPECT_FALSE(stale.is_open());
}

// Readers share a lock, a writer's excludes everyone; closing the handle drops it.
TEST_F(HostFilesTest, LocksShareOrExclude) {
    struct Case {
        HostLock held;
        HostLock other;
        bool other_gets_it;
        // clang-format off
    } cases[] = {
        {HOST_LOCK_SHARED, HOST_LOCK_SHARED, true},
        {HOST_LOCK_SHARED, HOST_LOCK_EXCLUSIVE, false},
        {HOST_LOCK_EXCLUSIVE, HOST_LOCK_SHARED, false},
        {HOST_LOCK_EXCLUSIVE, HOST_LOCK_EXCLUSIVE, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::string row = std::to_string(c.held) + " against " + std::to_string(c.other);
        HostFile holder(files, open_wad());
        ASSERT_EQ(files.try_lock(holder.get(), c.held), 0) << row;
        HostFile other(files, open_wad());
        const bool got = files.try_lock(other.get(), c.other) == 0;
        EXPECT_EQ(got, c.other_gets_it) << row;
        if (!got) {
            EXPECT_EQ(errno, EWOULDBLOCK) << row;
        }
        holder.close();
        EXPECT_EQ(files.try_lock(other.get(), HOST_LOCK_EXCLUSIVE), 0) << "dropped on close";
    }
}

// A lock another process holds is waited for: taken once it is let go, or, held on,
// given up after the wait with the holder named. A file system without locks is used
// without one; any other failure of the lock stays one.
TEST_F(HostFilesTest, TheLockWaitTakesAFreedLockGivesUpNamingTheHolderOrGoesOnWithout) {
    int line[2];
    ASSERT_EQ(pipe(line), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(line[0]);
        const int handle = open_wad();
        if (handle < 0 || flock(handle, LOCK_EX) != 0) _exit(1);
        if (write(line[1], "x", 1) != 1) _exit(1);
        sleep(2);
        _exit(0);
    }
    close(line[1]);
    char byte;
    ASSERT_EQ(read(line[0], &byte, 1), 1);
    close(line[0]);
    std::string named;
    {
        WatchedFiles short_wait;
        short_wait.lock_wait = 200;
        HostFile waiting(short_wait, short_wait.open(path("doom/doom.wad"), HOST_READ));
        EXPECT_EQ(host_lock(short_wait, waiting.get(), HOST_LOCK_SHARED, &named), -1);
        EXPECT_EQ(errno, EWOULDBLOCK);
        EXPECT_NE(named.find("process " + std::to_string(holder)), std::string::npos) << named;
    }
    {
        HostFile waiting(files, open_wad());
        EXPECT_EQ(host_lock(files, waiting.get(), HOST_LOCK_EXCLUSIVE, &named), 0)
            << "taken once the holder ended";
    }
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);

    for (const int failure : {ENOLCK, EIO}) {
        WatchedFiles lockless;
        lockless.before = [failure](const FileCallSeen& call) {
            return call.call == FILE_LOCK ? failure : 0;
        };
        HostFile handle(lockless, lockless.open(path("doom/doom.wad"), HOST_READ));
        lockless.lock_wait = 100;
        const int result = host_lock(lockless, handle.get(), HOST_LOCK_EXCLUSIVE, &named);
        EXPECT_EQ(result, failure == ENOLCK ? 0 : -1) << strerror(failure);
    }
}

// The system's calls, except that they never make a file with no name: new files are
// made as on a file system that makes none.
class NamedFilesOnly : public WatchedFiles {
public:
    int create_unnamed(const std::string&) override {
        errno = EOPNOTSUPP;
        return -1;
    }
};

// True when the system makes files with no name in the directory.
bool makes_unnamed_files(const std::string& directory) {
    const int handle = host_system_files().create_unnamed(directory);
    if (handle < 0) return false;
    close(handle);
    return true;
}

// Calls check(disk) in a fresh doom directory that holds DOOMWAD.BAK ("old"), once for
// each way a new file is made: as the system does, and under a name of its own.
template <typename Check>
void in_each_way(const TempTree& tree, Check check) {
    WatchedFiles system_calls;
    NamedFilesOnly named_only;
    for (WatchedFiles* disk : {&system_calls, static_cast<WatchedFiles*>(&named_only)}) {
        SCOPED_TRACE(disk == &named_only ? "made under a name of its own"
                                         : "made as the system does");
        std::filesystem::remove_all(tree.path("doom"));
        ASSERT_TRUE(tree.make_dir("doom"));
        ASSERT_TRUE(tree.write_file("doom/DOOMWAD.BAK", "old"));
        check(*disk);
    }
}

// A new file that replaces a private one is never, under any name, readable by more
// users than that file: it takes the file's permissions before it is written or named,
// with no name or with a fresh one of its own.
TEST_F(HostFilesTest, ANewFileNeverShowsWiderPermissionsThanTheFileItReplaces) {
    in_each_way(tree, [&](WatchedFiles& disk) {
        ASSERT_EQ(chmod(path("doom/DOOMWAD.BAK").c_str(), 0600), 0);
        mode_t widest = 0;  // of every other name the directory showed after each call
        disk.after = [&](const FileCallSeen&) {
            for (const std::string& name : tree.list("doom")) {
                struct stat info;
                if (name != "DOOMWAD.BAK" && stat(path("doom/" + name).c_str(), &info) == 0)
                    widest |= info.st_mode & 0777;
            }
        };
        const mode_t old_mask = umask(022);
        HostNewFile copy;
        const bool created = copy.create(disk, path("doom/DOOMWAD.BAK"));
        umask(old_mask);
        ASSERT_TRUE(created);
        EXPECT_EQ(host_write_fully(disk, copy.get(), "new", 3, 0), 0);
        EXPECT_EQ(copy.commit(HostNewFile::REPLACING), 0);
        disk.after = nullptr;
        EXPECT_EQ(tree.read_file("doom/DOOMWAD.BAK"), "new");
        EXPECT_EQ(widest & ~mode_t(0600), 0u) << "a fresh name was readable by others";
        struct stat info;
        ASSERT_EQ(stat(path("doom/DOOMWAD.BAK").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    });
}

// Run as root on a player's files (through sudo), a file that replaces another is given
// back to that file's owner and group, so the player may replace it again; a file that
// replaces nothing is root's, as any file it makes. Both ways.
TEST_F(HostFilesTest, AFileThatReplacesAnotherKeepsItsOwnerWhereTheProcessMayGiveIt) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
    constexpr uid_t PLAYER = 4242;
    constexpr gid_t PLAYERS = 4343;
    in_each_way(tree, [&](WatchedFiles& disk) {
        ASSERT_EQ(chown(path("doom/DOOMWAD.BAK").c_str(), PLAYER, PLAYERS), 0);
        for (const char* name : {"DOOMWAD.BAK", "01.WAV"}) {
            HostNewFile made;
            ASSERT_TRUE(made.create(disk, path("doom/") + name)) << name;
            EXPECT_EQ(host_write_fully(disk, made.get(), "new", 3, 0), 0) << name;
            EXPECT_EQ(made.commit(HostNewFile::REPLACING), 0) << name;
        }
        struct stat info;
        ASSERT_EQ(stat(path("doom/DOOMWAD.BAK").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, PLAYER);
        EXPECT_EQ(info.st_gid, PLAYERS);
        ASSERT_EQ(stat(path("doom/01.WAV").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u);
    });
}

// A file to replace another where nothing stands yet (an extraction's WAV, after the old
// ones are gone) takes the destination's name straight: there is never a fresh name
// for a kill or a power cut to leave behind. One that replaces a file still needs one.
TEST_F(HostFilesTest, ANewFileWhereNothingStandsIsNamedOnlyOnce) {
    WatchedFiles disk;
    std::filesystem::remove_all(path("sound"));
    ASSERT_TRUE(tree.make_dir("sound"));
    if (!makes_unnamed_files(path("sound"))) GTEST_SKIP() << "no unnamed files here";
    for (const bool standing : {false, true}) {
        SCOPED_TRACE(standing ? "a file stands there" : "nothing stands there");
        if (standing) {
            ASSERT_TRUE(tree.write_file("sound/01.WAV", "old"));
        }
        std::set<std::string> names;  // every name the directory showed after each call
        disk.after = [&](const FileCallSeen&) {
            for (const std::string& name : tree.list("sound")) names.insert(name);
        };
        HostNewFile extracted;
        ASSERT_TRUE(extracted.create(disk, path("sound/01.WAV")));
        EXPECT_EQ(host_write_fully(disk, extracted.get(), "RIFF", 4, 0), 0);
        EXPECT_EQ(extracted.commit(HostNewFile::REPLACING), 0);
        disk.after = nullptr;
        EXPECT_EQ(tree.read_file("sound/01.WAV"), "RIFF");
        EXPECT_EQ(names.size(), standing ? 2u : 1u) << "01.WAV, and a fresh name to rename";
        std::filesystem::remove(path("sound/01.WAV"));
    }
}

// A new file is written with no name where the file system makes such files, else under
// a fresh name of its own beside its destination; a file of any other name, one that
// looks like a temporary file included, is never touched. Put in place it replaces the
// destination, or never replaces anything that stands there. Both ways, each pass in a
// directory of its own.
TEST_F(HostFilesTest, NewFilesAppearWholeAndTouchNothingButTheirDestination) {
    NamedFilesOnly named_only;
    for (HostFiles* each : {&host_system_files(), static_cast<HostFiles*>(&named_only)}) {
        const bool unnamed = each != &named_only && makes_unnamed_files(path("doom"));
        SCOPED_TRACE(unnamed ? "made with no name" : "made under a name of its own");
        std::filesystem::remove_all(path("doom"));
        ASSERT_TRUE(tree.make_dir("doom"));
        ASSERT_TRUE(tree.write_file("doom/doom.wad", "IWAD data"));
        HostFiles& disk = *each;
        const std::vector<std::string> others = {"DOOMWAD.$$$", "DOOMWAD.BAK.tmp", "doom.wad"};
        for (const std::string& name : others) {
            if (name != "doom.wad") {
                ASSERT_TRUE(tree.write_file("doom/" + name, name));
            }
        }
        ASSERT_TRUE(tree.write_file("doom/DOOMWAD.BAK", "old"));
        const size_t standing = tree.list("doom").size();
        {
            HostNewFile given_up;
            ASSERT_TRUE(given_up.create(disk, path("doom/DOOMWAD.BAK")));
            EXPECT_EQ(host_write_fully(disk, given_up.get(), "half", 4, 0), 0);
            EXPECT_EQ(tree.list("doom").size(), standing + (unnamed ? 0 : 1))
                << "no name, or one of its own, until it is whole";
        }
        EXPECT_EQ(tree.read_file("doom/DOOMWAD.BAK"), "old");
        EXPECT_EQ(tree.list("doom").size(), standing) << "removed when given up";

        const mode_t old_mask = umask(022);
        HostNewFile finished;
        const bool created = finished.create(disk, path("doom/DOOMWAD.BAK"));
        umask(old_mask);
        ASSERT_TRUE(created);
        EXPECT_EQ(host_write_fully(disk, finished.get(), "new", 3, 0), 0);
        EXPECT_EQ(finished.commit(HostNewFile::REPLACING), 0);
        EXPECT_EQ(tree.read_file("doom/DOOMWAD.BAK"), "new");
        struct stat info;
        ASSERT_EQ(stat(path("doom/DOOMWAD.BAK").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u);
        // A file it replaces hands on its permissions.
        ASSERT_EQ(chmod(path("doom/DOOMWAD.BAK").c_str(), 0640), 0);
        HostNewFile again;
        ASSERT_TRUE(again.create(disk, path("doom/DOOMWAD.BAK")));
        EXPECT_EQ(again.commit(HostNewFile::REPLACING), 0);
        ASSERT_EQ(stat(path("doom/DOOMWAD.BAK").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u);
        EXPECT_EQ(tree.read_file("doom/DOOMWAD.BAK"), "");
        ASSERT_TRUE(tree.write_file("doom/DOOMWAD.BAK", "new"));
        for (const std::string& name : others) {
            if (name != "doom.wad") {
                EXPECT_EQ(tree.read_file("doom/" + name), name);
            }
        }
        EXPECT_EQ(tree.list("doom").size(), standing);

        // Never replacing: a file, a directory or a dangling link of the name stays.
        ASSERT_TRUE(tree.make_dir("doom/taken"));
        ASSERT_EQ(symlink("nowhere", path("doom/dangling").c_str()), 0);
        for (const char* name : {"doom.wad", "taken", "dangling"}) {
            HostNewFile refused;
            ASSERT_TRUE(refused.create(disk, path("doom/") + name));
            EXPECT_EQ(host_write_fully(disk, refused.get(), "PWAD", 4, 0), 0);
            EXPECT_EQ(refused.commit(HostNewFile::NEVER_REPLACING), -1) << name;
            EXPECT_EQ(errno, EEXIST) << name;
        }
        EXPECT_EQ(tree.read_file("doom/doom.wad"), "IWAD data");
        HostNewFile fresh;
        ASSERT_TRUE(fresh.create(disk, path("doom/SOUNDS.WAD")));
        EXPECT_EQ(host_write_fully(disk, fresh.get(), "PWAD", 4, 0), 0);
        EXPECT_EQ(fresh.commit(HostNewFile::NEVER_REPLACING), 0);
        EXPECT_EQ(tree.read_file("doom/SOUNDS.WAD"), "PWAD");
        EXPECT_EQ(tree.list("doom").size(), standing + 3) << "taken, dangling, SOUNDS.WAD";

        // A commit that cannot rename leaves the destination and removes its own file.
        HostNewFile blocked;
        ASSERT_TRUE(blocked.create(disk, path("doom/taken")));
        EXPECT_EQ(blocked.commit(HostNewFile::REPLACING), -1);
        EXPECT_EQ(tree.list("doom").size(), standing + 3);

        // A name as long as names may be is made too: its fresh name is made shorter.
        for (const std::string& name :
             {std::string(NAME_MAX, 'b'), std::string(NAME_MAX - 6, 'c')}) {
            HostNewFile longest;
            ASSERT_TRUE(longest.create(disk, path("doom/") + name)) << name.size();
            EXPECT_EQ(host_write_fully(disk, longest.get(), "long", 4, 0), 0);
            EXPECT_EQ(longest.commit(HostNewFile::REPLACING), 0) << name.size();
            EXPECT_EQ(tree.read_file("doom/" + name), "long") << name.size();
        }
        EXPECT_EQ(tree.list("doom").size(), standing + 5);

        // Killed while it is written: a file with no name leaves nothing; one of its own
        // stays, as the only other file.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            HostNewFile killed;
            if (killed.create(disk, path("doom/DOOMWAD.BAK")))
                host_write_fully(disk, killed.get(), "half", 4, 0);
            raise(SIGKILL);
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_EQ(tree.list("doom").size(), standing + 5 + (unnamed ? 0 : 1));
        EXPECT_EQ(tree.read_file("doom/DOOMWAD.BAK"), "new");
    }
}

}  // namespace
