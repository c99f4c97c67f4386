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

// The writer's file calls as the tests give them: each step is first put to
// step_fault, and fails as on a full disk when it says so; else the system's call runs.
bool (*step_fault)(WadStep step) = nullptr;

// True, with errno at ENOSPC, when step_fault says the step fails.
bool refused(WadStep step) {
    if (!step_fault(step)) return false;
    errno = ENOSPC;
    return true;
}
long write_at_unless_faulted(int handle, const void* bytes, size_t count, uint64_t offset,
                             WadStep step) {
    return refused(step) ? -1 : WAD_SYSTEM_WRITE_OPS.write_at(handle, bytes, count, offset, step);
}
int sync_unless_faulted(int handle, WadStep step) {
    return refused(step) ? -1 : WAD_SYSTEM_WRITE_OPS.sync(handle, step);
}
int truncate_unless_faulted(int handle, uint64_t size, WadStep step) {
    return refused(step) ? -1 : WAD_SYSTEM_WRITE_OPS.truncate(handle, size, step);
}
const WadWriteOps FAULTABLE_WRITE_OPS = {write_at_unless_faulted, sync_unless_faulted,
                                         truncate_unless_faulted};

class WadCrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_.map_drives({{'C', tree_.root()}});
        dos_reset();
    }
    void TearDown() override { dos_reset(); }
    std::string wad_path() const { return tree_.path(WAD_HOST_NAME); }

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

    // The scenario's replacement, each file call of it first put to `fault` when given.
    bool replace(const Scenario& scenario, std::string* error, bool (*fault)(WadStep) = nullptr) {
        Wad wad;
        if (!wad_open(WAD_DOS_NAME, true, &wad, error)) return false;
        if (fault != nullptr) {
            step_fault = fault;
            wad.write_ops = &FAULTABLE_WRITE_OPS;
        }
        return wad_replace_lump(&wad, scenario.name, new_data(scenario), error);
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

// The steps a successful replacement takes, in order.
std::vector<WadStep> recorded_steps;
bool record_step(WadStep step) {
    recorded_steps.push_back(step);
    return false;
}

WadStep failing_step;
// How the clean-up after the failure fares: every call of it works, every one fails,
// or only its first (putting the old header back, when the header was written).
enum RollbackFailure { ROLLBACK_WORKS, ROLLBACK_FAILS, ROLLBACK_FIRST_CALL_FAILS };
RollbackFailure rollback_failure;
int rollback_calls;
bool fail_one_step(WadStep step) {
    if (step == failing_step) return true;
    if (step != WAD_STEP_ROLLBACK) return false;
    ++rollback_calls;
    return rollback_failure == ROLLBACK_FAILS ||
           (rollback_failure == ROLLBACK_FIRST_CALL_FAILS && rollback_calls == 1);
}

TEST_F(WadCrashTest, AFullDiskAtAnyStepLeavesTheOldOrTheNewWad) {
    for (const Scenario& scenario : SCENARIOS) {
        for (int step = 0; step < WAD_STEP_COUNT; ++step) {
            for (RollbackFailure rollback :
                 {ROLLBACK_WORKS, ROLLBACK_FAILS, ROLLBACK_FIRST_CALL_FAILS}) {
                const bool rollback_fails = rollback != ROLLBACK_WORKS;
                std::string row = std::string(scenario.what) + ", " + wad_step_name(WadStep(step)) +
                                  " fails" +
                                  (rollback == ROLLBACK_FAILS ? ", and so does the rollback"
                                   : rollback == ROLLBACK_FIRST_CALL_FAILS
                                       ? ", and so does the rollback's first call"
                                       : "");
                std::vector<uint8_t> old_image;
                start(scenario, &old_image);
                recorded_steps.clear();
                std::string error;
                ASSERT_TRUE(replace(scenario, &error, record_step)) << row << ": " << error;
                bool step_taken = false;
                for (WadStep taken : recorded_steps) step_taken = step_taken || taken == step;
                ASSERT_TRUE(write_host_file(wad_path(), old_image));

                failing_step = WadStep(step);
                rollback_failure = rollback;
                rollback_calls = 0;
                bool done = replace(scenario, &error, fail_one_step);

                // Once the header is flushed the change stands: a failed clean-up
                // afterwards only leaves unused space behind.
                bool before_commit = step <= WAD_STEP_SECOND_FLUSH;
                if (!step_taken || !before_commit) {
                    EXPECT_TRUE(done) << row << ": " << error;
                    expect_valid(scenario, old_image, HOLDS_NEW, row);
                    continue;
                }
                EXPECT_FALSE(done) << row;
                EXPECT_NE(std::string::npos, error.find("C:\\DOOM.WAD: No space left on device"))
                    << row << ": " << error;
                // Only a failed flush after the header write, with the old header not
                // put back, may leave the new WAD behind.
                bool may_be_new = rollback_fails && step == WAD_STEP_SECOND_FLUSH;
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
            _exit(done ? 3 : error == "write C:\\DOOM.WAD: File too large" ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(0, WEXITSTATUS(status)) << c.what << " (3: reported success, 4: other reason)";
        EXPECT_EQ(old_image, read_host_file(wad_path())) << c.what;
    }
}

int kill_at_call;
int calls_so_far;
bool kill_at_one_call(WadStep) {
    if (++calls_so_far == kill_at_call) raise(SIGKILL);
    return false;
}

TEST_F(WadCrashTest, AKillAtAnyStepLeavesTheOldOrTheNewWad) {
    for (const Scenario& scenario : SCENARIOS) {
        std::vector<uint8_t> old_image;
        start(scenario, &old_image);
        recorded_steps.clear();
        std::string error;
        ASSERT_TRUE(replace(scenario, &error, record_step)) << scenario.what << ": " << error;
        std::vector<WadStep> steps = recorded_steps;

        bool header_written = false;
        // One more than the steps taken: killed after the last one.
        for (size_t call = 1; call <= steps.size() + 1; ++call) {
            std::string row = std::string(scenario.what) + ", killed at call " +
                              std::to_string(call) + " (" +
                              (call <= steps.size() ? wad_step_name(steps[call - 1]) : "end") + ")";
            ASSERT_TRUE(write_host_file(wad_path(), old_image));
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                kill_at_call = int(call);
                calls_so_far = 0;
                std::string child_error;
                replace(scenario, &child_error, kill_at_one_call);
                raise(SIGKILL);  // killed after the last step
                _exit(1);
            }
            int status = 0;
            ASSERT_EQ(child, waitpid(child, &status, 0));
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << row;
            // Killed before the header write is the old WAD; after it, the new one.
            expect_valid(scenario, old_image, header_written ? HOLDS_NEW : HOLDS_OLD, row);
            if (call <= steps.size() && steps[call - 1] == WAD_STEP_HEADER_WRITE)
                header_written = true;
        }
        EXPECT_TRUE(header_written) << scenario.what;
    }
}

}  // namespace
