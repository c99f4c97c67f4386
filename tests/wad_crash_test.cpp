// The WAD writer under failure: a full disk at each step, a real short write, and the
// converter killed at each step. Afterwards the file is always a valid WAD holding,
// lump by lump, either the old content or the new.
#include "converter/wad.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>

#include "platform/dos_names.h"
#include "tests/support/temp_tree.h"
#include "tests/support/watched_files.h"
#include "tests/support/wad_builder.h"

namespace {

constexpr char WAD_DOS_NAME[] = "C:\\DOOM.WAD";
constexpr char WAD_HOST_NAME[] = "DOOM.WAD";

bool same_lumps(const std::vector<TestLump>& a, const std::vector<TestLump>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].data != b[i].data) return false;
    return true;
}

// What a replacement should leave: every entry of the name repointed, or one appended.
std::vector<TestLump> expected_after(std::vector<TestLump> lumps, const std::string& name,
                                     const std::vector<uint8_t>& data) {
    bool found = false;
    for (TestLump& lump : lumps) {
        if (!same_lump_name(lump.name, name)) continue;
        lump.data = data;
        found = true;
    }
    if (!found) {
        std::string upper = name;
        for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
        lumps.push_back({upper, data});
    }
    return lumps;
}

struct Scenario {
    const char* what;
    const char* name;
    size_t size;
    bool prepare_gaps;     // replace a lump by a large one first, leaving freed space
    bool trailer = false;  // the file ends in bytes no lump uses
};

// clang-format off
const Scenario SCENARIOS[] = {
    {"same size, at the end", "DSSHOTGN", 25, false},
    {"into freed space, cutting the tail", "DSSHOTGN", 20, true},
    {"larger, with freed space about", "DSPLASMA", 4000, true},
    {"held twice", "DSPISTOL", 300, false},
    {"missing, appended", "dsnewone", 100, false},
    {"larger, past a trailer", "DSSHOTGN", 3000, false, true},
    {"into freed space, before a trailer", "DSSHOTGN", 20, true, true},
};
// clang-format on

// Bytes after the lumps that belong to no lump, for the scenarios that have them.
const std::vector<uint8_t> TRAILER = test_bytes(100, 77);

// Whose WAD the file holds after a failure.
enum Holds { HOLDS_OLD, HOLDS_NEW, HOLDS_EITHER };

class WadCrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_.map_drives({{'C', tree_.root()}});
        dos_init();
    }
    std::string wad_path() const { return tree_.path(WAD_HOST_NAME); }
    // C:\DOOM.WAD as messages name it, with the host path it stands for.
    std::string wad_named() const { return std::string(WAD_DOS_NAME) + " (" + wad_path() + ")"; }

    // Writes the scenario's starting WAD; *old_image gets its bytes.
    void start(const Scenario& scenario, std::vector<uint8_t>* old_image) {
        // clang-format off
        std::vector<TestLump> lumps = {
            {"DSPISTOL", test_bytes(40, 1)}, {"DSSHOTGN", test_bytes(25, 2)},
            {"DSPLASMA", test_bytes(33, 3)}, {"DSPISTOL", test_bytes(41, 4)},
            {"F_START", {}},                 {"FOOBAR12", test_bytes(7, 5)},
        };
        // clang-format on
        std::vector<uint8_t> image = build_wad_image(lumps);
        trailer_at_ = image.size();
        if (scenario.trailer) image.insert(image.end(), TRAILER.begin(), TRAILER.end());
        ASSERT_TRUE(write_host_file(wad_path(), image));
        if (scenario.prepare_gaps) {
            Wad wad;
            std::string error;
            ASSERT_TRUE(wad_open(WAD_DOS_NAME, true, &wad, &error)) << error;
            ASSERT_TRUE(wad_replace_lump(&wad, "DSSHOTGN", test_bytes(3000, 6), &error));
        }
        *old_image = read_host_file(wad_path());
    }

    std::vector<uint8_t> new_data(const Scenario& scenario) {
        return test_bytes(scenario.size, 42);
    }

    // The scenario's replacement, each changing file call of it first put to `fault`
    // (its index among them, from 0), which fails the call with the errno it returns.
    bool replace(const Scenario& scenario, std::string* error,
                 std::function<int(size_t)> fault = nullptr,
                 std::vector<FileCallSeen>* changes = nullptr) {
        WatchedFiles watched;
        size_t changing = 0;
        watched.before = [&](const FileCallSeen& call) {
            if (!file_call_changes(call.call)) return 0;
            return fault ? fault(changing++) : 0;
        };
        Wad wad;
        if (!wad_open(WAD_DOS_NAME, true, &wad, error, watched)) return false;
        const bool done = wad_replace_lump(&wad, scenario.name, new_data(scenario), error);
        if (changes != nullptr) *changes = watched.changes();
        return done;
    }

    // The file opens, both readers agree on it, and it holds what `holds` says.
    void expect_valid(const Scenario& scenario, const std::vector<uint8_t>& old_image, Holds holds,
                      const std::string& row) {
        std::vector<TestLump> old_lumps, now;
        ASSERT_TRUE(parse_wad_image(old_image, &old_lumps)) << row;
        std::vector<TestLump> new_lumps =
            expected_after(old_lumps, scenario.name, new_data(scenario));
        const std::vector<uint8_t> file = read_host_file(wad_path());
        ASSERT_TRUE(parse_wad_image(file, &now)) << row;
        if (scenario.trailer) {
            ASSERT_GE(file.size(), trailer_at_ + TRAILER.size()) << row;
            EXPECT_TRUE(
                std::equal(TRAILER.begin(), TRAILER.end(), file.begin() + long(trailer_at_)))
                << row << ": the trailer changed";
        }
        bool is_old = same_lumps(now, old_lumps), is_new = same_lumps(now, new_lumps);
        if (holds == HOLDS_OLD) {
            EXPECT_TRUE(is_old) << row << ": not the old WAD";
        } else if (holds == HOLDS_NEW) {
            EXPECT_TRUE(is_new) << row << ": not the new WAD";
        } else {
            EXPECT_TRUE(is_old || is_new) << row << ": a mix";
        }

        Wad wad;
        std::string error;
        ASSERT_TRUE(wad_open(WAD_DOS_NAME, false, &wad, &error)) << row << ": " << error;
        ASSERT_EQ(now.size(), wad.entries.size()) << row;
        for (size_t i = 0; i < now.size(); ++i) {
            std::vector<uint8_t> data;
            ASSERT_TRUE(wad_read_lump(wad, int(i), &data, &error)) << row << ": " << error;
            EXPECT_EQ(now[i].data, data) << row << ", entry " << i;
        }
    }

    TempTree tree_;
    ScopedEnv env_;
    size_t trailer_at_ = 0;  // where the scenario's trailer starts
};

// How the clean-up after the failure fares: every call of it works, every one fails,
// or only its first (putting the old switch back, when the switch was written).
enum RollbackFailure { ROLLBACK_WORKS, ROLLBACK_FAILS, ROLLBACK_FIRST_CALL_FAILS };

// The calls of a replacement, described for a failure's row.
std::string describe(const std::vector<FileCallSeen>& changes, size_t index) {
    if (index >= changes.size()) return "end";
    const FileCallSeen& call = changes[index];
    return std::string(index == switch_write_index(changes) ? "switch write"
                                                            : file_call_name(call.call)) +
           " (call " + std::to_string(index + 1) + ")";
}

TEST_F(WadCrashTest, AFullDiskAtAnyCallLeavesTheOldOrTheNewWad) {
    for (const Scenario& scenario : SCENARIOS) {
        std::vector<uint8_t> old_image;
        start(scenario, &old_image);
        std::vector<FileCallSeen> changes;
        std::string error;
        ASSERT_TRUE(replace(scenario, &error, nullptr, &changes)) << scenario.what << ": " << error;
        const size_t switch_write = switch_write_index(changes);
        ASSERT_LT(switch_write + 1, changes.size()) << scenario.what << ": no switch";
        const size_t second_flush = switch_write + 1;
        for (size_t failing = 0; failing < changes.size(); ++failing) {
            for (RollbackFailure rollback :
                 {ROLLBACK_WORKS, ROLLBACK_FAILS, ROLLBACK_FIRST_CALL_FAILS}) {
                const bool rollback_fails = rollback != ROLLBACK_WORKS;
                const std::string row =
                    std::string(scenario.what) + ", " + describe(changes, failing) + " fails" +
                    (rollback == ROLLBACK_FAILS              ? ", and so does every call after it"
                     : rollback == ROLLBACK_FIRST_CALL_FAILS ? ", and so does the next call"
                                                             : "");
                ASSERT_TRUE(write_host_file(wad_path(), old_image));
                const bool done = replace(scenario, &error, [&](size_t index) {
                    if (index == failing) return ENOSPC;
                    if (index < failing) return 0;
                    if (rollback == ROLLBACK_FAILS) return ENOSPC;
                    return rollback == ROLLBACK_FIRST_CALL_FAILS && index == failing + 1 ? ENOSPC
                                                                                         : 0;
                });
                // Once the switch is flushed the change stands: a failed clean-up
                // afterwards only leaves unused space behind.
                if (failing > second_flush) {
                    EXPECT_TRUE(done) << row << ": " << error;
                    expect_valid(scenario, old_image, HOLDS_NEW, row);
                    continue;
                }
                EXPECT_FALSE(done) << row;
                EXPECT_NE(std::string::npos, error.find(wad_named() + ": "))
                    << row << ": " << error;
                EXPECT_NE(std::string::npos, error.find(": No space left on device"))
                    << row << ": " << error;
                // Only a failure at the switch or after it, with the old switch not
                // put back, may leave the new WAD behind.
                const bool may_be_new = rollback_fails && failing >= switch_write;
                expect_valid(scenario, old_image, may_be_new ? HOLDS_EITHER : HOLDS_OLD, row);
                if (!rollback_fails) {
                    EXPECT_EQ(old_image.size(), read_host_file(wad_path()).size()) << row;
                }
            }
        }
    }
}

// A real short write: the file size limit stops the write part way, as a full disk does.
TEST_F(WadCrashTest, AShortWriteLeavesTheFileAsItWas) {
    const Scenario scenario = {"larger, at the end", "DSSHOTGN", 5000, false};
    std::vector<uint8_t> old_image;
    start(scenario, &old_image);
    struct Case {
        const char* what;
        size_t room;  // bytes the file may grow by
        // clang-format off
    } cases[] = {
        {"no room at all", 0},
        {"data cut short", 1000},
        {"directory cut short", 5000 + 20},
    };
    // clang-format on
    for (const Case& c : cases) {
        ASSERT_TRUE(write_host_file(wad_path(), old_image));
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit = {rlim_t(old_image.size() + c.room), rlim_t(old_image.size() + c.room)};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::string error;
            bool done = replace(scenario, &error);
            _exit(done ? 3 : error == wad_named() + ": write: File too large" ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(0, WEXITSTATUS(status)) << c.what << " (3: reported success, 4: other reason)";
        EXPECT_EQ(old_image, read_host_file(wad_path())) << c.what;
    }
}

TEST_F(WadCrashTest, AKillAtAnyCallLeavesTheOldOrTheNewWad) {
    for (const Scenario& scenario : SCENARIOS) {
        std::vector<uint8_t> old_image;
        start(scenario, &old_image);
        std::vector<FileCallSeen> changes;
        std::string error;
        ASSERT_TRUE(replace(scenario, &error, nullptr, &changes)) << scenario.what << ": " << error;

        bool switched = false;
        // One more than the calls made: killed after the last one.
        for (size_t call = 0; call <= changes.size(); ++call) {
            const std::string row =
                std::string(scenario.what) + ", killed at " + describe(changes, call);
            ASSERT_TRUE(write_host_file(wad_path(), old_image));
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                std::string child_error;
                replace(scenario, &child_error, [&](size_t index) {
                    if (index == call) raise(SIGKILL);
                    return 0;
                });
                raise(SIGKILL);  // killed after the last call
                _exit(1);
            }
            int status = 0;
            ASSERT_EQ(child, waitpid(child, &status, 0));
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << row;
            // Killed before the switch is the old WAD; after it, the new one.
            expect_valid(scenario, old_image, switched ? HOLDS_NEW : HOLDS_OLD, row);
            if (call == switch_write_index(changes)) switched = true;
        }
        EXPECT_TRUE(switched) << scenario.what;
    }
}

// Bytes another program appends after a change that failed or was killed are that
// program's: the next change writes none of them over and cuts none off. A full disk's
// change takes back its claim on what it appended before it cuts that off; a killed
// change's claim is not believed once the file goes on past it.
TEST_F(WadCrashTest, BytesAppendedAfterAFailedChangeAreKeptByTheNext) {
    const Scenario scenario = {"larger, with freed space about", "DSPLASMA", 4000, true};
    const size_t SHORT_TRAILER = 100, LONG_TRAILER = 4 * scenario.size;  // past any claim
    std::vector<uint8_t> old_image;
    start(scenario, &old_image);
    std::vector<FileCallSeen> changes;
    std::string error;
    ASSERT_TRUE(replace(scenario, &error, nullptr, &changes)) << error;
    ASSERT_GT(read_host_file(wad_path()).size(), old_image.size()) << "the change grows the file";
    const size_t switch_write = switch_write_index(changes);
    enum Ending { FULL_DISK, KILLED };
    for (Ending ending : {FULL_DISK, KILLED}) {
        for (size_t call = 0; call <= switch_write; ++call) {
            for (size_t trailer_size : {SHORT_TRAILER, LONG_TRAILER}) {
                // A killed change's claim still covers a trailer that fits inside it.
                if (ending == KILLED && trailer_size == SHORT_TRAILER) continue;
                const std::string row = std::string(ending == FULL_DISK ? "full disk" : "killed") +
                                        " at " + describe(changes, call) + ", a trailer of " +
                                        std::to_string(trailer_size) + " bytes";
                ASSERT_TRUE(write_host_file(wad_path(), old_image));
                const auto fault = [&](size_t index) {
                    if (index != call) return 0;
                    if (ending == KILLED) raise(SIGKILL);
                    return ENOSPC;
                };
                if (ending == FULL_DISK) {
                    ASSERT_FALSE(replace(scenario, &error, fault)) << row;
                } else {
                    const pid_t child = fork();
                    ASSERT_GE(child, 0);
                    if (child == 0) {
                        std::string child_error;
                        replace(scenario, &child_error, fault);
                        _exit(1);
                    }
                    int status = 0;
                    ASSERT_EQ(child, waitpid(child, &status, 0));
                    ASSERT_TRUE(WIFSIGNALED(status)) << row;
                }
                std::vector<uint8_t> file = read_host_file(wad_path());
                const size_t trailer_at = file.size();
                const std::vector<uint8_t> trailer = test_bytes(trailer_size, 78);
                file.insert(file.end(), trailer.begin(), trailer.end());
                ASSERT_TRUE(write_host_file(wad_path(), file));

                ASSERT_TRUE(replace(scenario, &error)) << row << ": " << error;
                const std::vector<uint8_t> after = read_host_file(wad_path());
                ASSERT_GE(after.size(), trailer_at + trailer.size())
                    << row << ": cut into the trailer";
                EXPECT_TRUE(
                    std::equal(trailer.begin(), trailer.end(), after.begin() + long(trailer_at)))
                    << row << ": the trailer was written over";
                std::vector<TestLump> now, old_lumps;
                ASSERT_TRUE(parse_wad_image(after, &now)) << row;
                ASSERT_TRUE(parse_wad_image(old_image, &old_lumps)) << row;
                EXPECT_TRUE(
                    same_lumps(now, expected_after(old_lumps, scenario.name, new_data(scenario))))
                    << row << ": not the new WAD";
            }
        }
    }
}

// A change that cuts the freed tail off and is killed at the cut, or whose cut fails,
// leaves that tail; the next change reuses or cuts it, so that the file ends no longer
// than after the same two changes without the fault, however often that happens.
TEST_F(WadCrashTest, ATailLeftUncutByAKillOrAFailedCutIsReusedByTheNext) {
    const Scenario large = {"a large lump at the end", "DSPLASMA", 5000, false};
    const Scenario cutting = {"a small one in its place", "DSPLASMA", 10, false};
    const Scenario next = {"a small change after it", "DSSHOTGN", 10, false};
    std::vector<uint8_t> old_image;
    start(large, &old_image);
    std::string error;
    // The first change writes the record; the large lump then goes to the end.
    ASSERT_TRUE(replace(cutting, &error)) << error;
    ASSERT_TRUE(replace(large, &error)) << error;
    old_image = read_host_file(wad_path());
    std::vector<FileCallSeen> changes;
    ASSERT_TRUE(replace(cutting, &error, nullptr, &changes)) << error;
    ASSERT_TRUE(replace(next, &error)) << error;
    const size_t unfaulted_size = read_host_file(wad_path()).size();
    ASSERT_LT(unfaulted_size, old_image.size()) << "the change cuts the tail";
    const auto cut = std::find_if(changes.begin(), changes.end(), [](const FileCallSeen& call) {
        return call.call == FILE_TRUNCATE;
    });
    ASSERT_NE(changes.end(), cut);
    const size_t cut_call = size_t(cut - changes.begin());
    enum Ending { CUT_FAILS, KILLED_AT_CUT };
    for (Ending ending : {CUT_FAILS, KILLED_AT_CUT}) {
        const std::string row = ending == CUT_FAILS ? "the cut fails" : "killed at the cut";
        ASSERT_TRUE(write_host_file(wad_path(), old_image));
        const auto fault = [&](size_t index) {
            if (index != cut_call) return 0;
            if (ending == KILLED_AT_CUT) raise(SIGKILL);
            return EIO;
        };
        if (ending == CUT_FAILS) {
            ASSERT_TRUE(replace(cutting, &error, fault)) << row << ": " << error;
        } else {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                std::string child_error;
                replace(cutting, &child_error, fault);
                _exit(1);
            }
            int status = 0;
            ASSERT_EQ(child, waitpid(child, &status, 0));
            ASSERT_TRUE(WIFSIGNALED(status)) << row;
        }
        ASSERT_EQ(old_image.size(), read_host_file(wad_path()).size()) << row << ": cut anyway";
        ASSERT_TRUE(replace(next, &error)) << row << ": " << error;
        EXPECT_LE(read_host_file(wad_path()).size(), unfaulted_size)
            << row << ": the tail left uncut stays for good";
        std::vector<TestLump> now, old_lumps;
        ASSERT_TRUE(parse_wad_image(read_host_file(wad_path()), &now)) << row;
        ASSERT_TRUE(parse_wad_image(old_image, &old_lumps)) << row;
        const std::vector<TestLump> expected = expected_after(
            expected_after(old_lumps, cutting.name, new_data(cutting)), next.name, new_data(next));
        EXPECT_TRUE(same_lumps(now, expected)) << row << ": not the WAD of both changes";
    }
}

}  // namespace
