// Running a program against fake DMAUD.EXE scripts: which copy is found, what it
// receives, and which outcomes count as success.
#include "platform/proc.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "tests/support/temp_tree.h"

namespace {

constexpr char CONVERTER[] = "DMAUD.EXE";
constexpr int DRIVE_C = 2;
constexpr int DRIVE_D = 3;
const char* const SLOT_7_ARGS[] = {CONVERTER, "7", "-s", "C:\\SOUND\\07.WAV", "-q", nullptr};

// Runs the converter as an operation does: looked up, then started from the file found;
// -1 when none is found.
int find_and_run(const char* const* argv) {
    std::string path;
    if (!proc_find_program(CONVERTER, &path)) return -1;
    return proc_run(path, argv);
}

// A scratch tree with C: and D: on it, the DOOM directory C:\DOOM current and PATH =
// bin1, then bin2, then the system's directories (the scripts need /bin/sh's tools).
struct Scene {
    Scene() {
        for (const char* dir : {"c/doom", "bin1", "bin2", "d/games"}) tree.make_dir(dir);
        env.map_drives({{'C', tree.path("c")}, {'D', tree.path("d")}});
        env.set("PATH", tree.path("bin1") + ":" + tree.path("bin2") + ":/usr/bin:/bin");
        cwd = std::make_unique<ScopedWorkingDirectory>(tree.path("c/doom"));
        dos_init();
    }

    std::string log() const { return tree.path("run.log"); }
    // A script that writes its own label to the log, so a test sees which copy ran.
    bool place(const std::string& relative, const std::string& label, bool executable) {
        if (!tree.write_script(relative, "echo " + label + " >> '" + log() + "'\n")) return false;
        return executable || chmod(tree.path(relative).c_str(), 0644) == 0;
    }

    TempTree tree;
    ScopedEnv env;
    std::unique_ptr<ScopedWorkingDirectory> cwd;
};

TEST(ProcTest, WhichCopyRuns) {
    struct Script {
        const char* where;  // relative to the tree
        const char* label;
        bool executable;
    };
    struct Case {
        const char* row;
        std::vector<Script> scripts;
        const char* expected;  // label of the copy that runs, nullptr when none is found
    };
    // clang-format off
  const Case cases[] = {
      {"current directory before PATH",
       {{"c/doom/DMAUD.EXE", "doom", true}, {"bin1/DMAUD.EXE", "bin1", true}}, "doom"},
      {"PATH in order", {{"bin2/DMAUD.EXE", "bin2", true}, {"bin1/DMAUD.EXE", "bin1", true}},
       "bin1"},
      {"lower-case name", {{"bin2/dmaud.exe", "lower", true}}, "lower"},
      {"exact name before a case variant",
       {{"bin1/dmaud.exe", "lower", true}, {"bin1/DMAUD.EXE", "exact", true}}, "exact"},
      {"case variants in byte order",
       {{"bin1/dmaud.exe", "lower", true}, {"bin1/Dmaud.exe", "capital", true}}, "capital"},
      {"case variant in the current directory before PATH",
       {{"c/doom/Dmaud.Exe", "doom", true}, {"bin1/DMAUD.EXE", "bin1", true}}, "doom"},
      {"not executable: skipped",
       {{"c/doom/DMAUD.EXE", "doom", false}, {"bin2/DMAUD.EXE", "bin2", true}}, "bin2"},
      {"not executable exact, executable variant",
       {{"bin1/DMAUD.EXE", "exact", false}, {"bin1/dmaud.exe", "lower", true}}, "lower"},
      {"a directory of that name: skipped",
       {{"bin1/DMAUD.EXE/x", "inside", true}, {"bin2/DMAUD.EXE", "bin2", true}}, "bin2"},
      {"only non-executable copies", {{"bin1/DMAUD.EXE", "bin1", false}}, nullptr},
      {"similar names only", {{"bin1/DMAUD.EXE.BAK", "bak", true}, {"bin1/DMAUD", "x", true}},
       nullptr},
      {"nowhere", {}, nullptr},
  };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        Scene scene;
        for (const Script& script : c.scripts)
            ASSERT_TRUE(scene.place(script.where, script.label, script.executable));
        std::string found;
        EXPECT_EQ(proc_find_program(CONVERTER, &found), c.expected != nullptr);
        EXPECT_EQ(find_and_run(SLOT_7_ARGS), c.expected ? 0 : -1);
        std::vector<std::string> expected_log;
        if (c.expected) expected_log.push_back(c.expected);
        EXPECT_EQ(read_log(scene.log()), expected_log);
    }
}

// PATH entries: an empty one stands for the current directory; without PATH only the
// current directory is searched.
TEST(ProcTest, PathEntries) {
    struct Case {
        const char* row;
        const char* path;  // "BIN2" stands for the tree's bin2; nullptr unsets PATH
        const char* script;
        bool found;
    };
    // clang-format off
  const Case cases[] = {
      {"unset PATH, program in the current directory", nullptr, "c/doom/DMAUD.EXE", true},
      {"unset PATH, program elsewhere", nullptr, "bin2/DMAUD.EXE", false},
      {"empty PATH", "", "bin2/DMAUD.EXE", false},
      {"empty entries around a directory", "::BIN2:", "bin2/DMAUD.EXE", true},
      {"trailing slash on an entry", "BIN2/", "bin2/DMAUD.EXE", true},
  };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        Scene scene;
        ASSERT_TRUE(scene.place(c.script, "ran", true));
        if (c.path) {
            std::string path = c.path;
            size_t at = path.find("BIN2");
            if (at != std::string::npos) path.replace(at, 4, scene.tree.path("bin2"));
            scene.env.set("PATH", path);
        } else {
            scene.env.unset("PATH");
        }
        std::string found;
        EXPECT_EQ(proc_find_program(CONVERTER, &found), c.found);
        if (c.found) {
            EXPECT_EQ(found.substr(found.size() - 9), CONVERTER);
        }
    }
}

// After PATH comes the directory of the running program's own file (here this test's):
// a program beside it is found there, by its exact name or in another case, and only
// when no earlier place has one.
TEST(ProcTest, TheRunningProgramsOwnDirectoryComesLast) {
    char own_file[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", own_file, sizeof own_file - 1);
    ASSERT_GT(length, 0);
    own_file[length] = '\0';
    const std::string own = own_file;
    const std::string own_name = own.substr(own.rfind('/') + 1);
    std::string upper_name = own_name;
    for (char& c : upper_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* row;
        const char* elsewhere;  // a copy placed there first, relative to the tree
        bool upper_case;        // looked up by the name in capitals
        bool path_set;
        const char* expected;  // relative to the tree; nullptr: the test's own file
    };
    // clang-format off
    const Case cases[] = {
        {"nowhere else", nullptr, false, true, nullptr},
        {"nowhere else, another case", nullptr, true, true, nullptr},
        {"nowhere else, PATH unset", nullptr, false, false, nullptr},
        {"on PATH", "bin2", false, true, "bin2"},
        {"in the current directory", "c/doom", false, false, "c/doom"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        Scene scene;
        if (!c.path_set) scene.env.unset("PATH");
        if (c.elsewhere != nullptr) {
            ASSERT_TRUE(scene.place(std::string(c.elsewhere) + "/" + own_name, "copy", true));
        }
        std::string found;
        ASSERT_TRUE(proc_find_program((c.upper_case ? upper_name : own_name).c_str(), &found));
        const std::string expected =
            c.expected != nullptr ? scene.tree.path(std::string(c.expected) + "/" + own_name) : own;
        EXPECT_EQ(found, expected);
    }
}

TEST(ProcTest, FindRefusesNamesThatAreNoEntry) {
    Scene scene;
    ASSERT_TRUE(scene.place("c/doom/DMAUD.EXE", "ran", true));
    std::string found;
    EXPECT_FALSE(proc_find_program("", &found));
    EXPECT_FALSE(proc_find_program(nullptr, &found));
    EXPECT_FALSE(proc_find_program("../doom/DMAUD.EXE", &found));
    EXPECT_TRUE(proc_find_program("dmaud.exe", &found));
}

// Every argument arrives as given, one by one, with no shell in between.
TEST(ProcTest, ArgumentsArriveExactly) {
    Scene scene;
    ASSERT_TRUE(scene.tree.write_script(
        "bin1/DMAUD.EXE", "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + scene.log() +
                              "'; done\nprintf '#%s\\n' \"$#\" >> '" + scene.log() + "'\n"));
    const char* const args[] = {CONVERTER, "61",        "-e",    "C:\\SOUND\\61.WAV",
                                "-q",      "two words", "$HOME", "*",
                                "'",       "",          nullptr};
    EXPECT_EQ(find_and_run(args), 0);
    std::vector<std::string> expected = {
        "[61]", "[-e]", "[C:\\SOUND\\61.WAV]", "[-q]", "[two words]", "[$HOME]", "[*]", "[']",
        "[]",   "#9"};
    EXPECT_EQ(read_log(scene.log()), expected);
}

// The child runs in the current drive's current directory and learns the drive's
// letter, replacing any value the switcher itself inherited (the environment as
// the child received it, before a shell tidies it, holds exactly one).
TEST(ProcTest, WorkingDirectoryAndDrive) {
    Scene scene;
    scene.env.set("WAVEWAD_CURRENT_DRIVE", "Q");
    ASSERT_TRUE(scene.tree.write_script(
        "bin1/DMAUD.EXE",
        "printf '%s|' \"$(pwd -P)\" >> '" + scene.log() +
            "'\n"
            "tr '\\0' '\\n' < /proc/$$/environ | grep ^WAVEWAD_CURRENT_DRIVE= | tr '\\n' ' ' >> '" +
            scene.log() +
            "'\n"
            "echo >> '" +
            scene.log() + "'\n"));
    EXPECT_EQ(find_and_run(SLOT_7_ARGS), 0);
    ASSERT_EQ(dos_set_drive(DRIVE_D), 0);
    ASSERT_EQ(dos_change_directory("GAMES"), 0);
    EXPECT_EQ(find_and_run(SLOT_7_ARGS), 0);
    std::vector<std::string> expected = {scene.tree.path("c/doom") + "|WAVEWAD_CURRENT_DRIVE=C ",
                                         scene.tree.path("d/games") + "|WAVEWAD_CURRENT_DRIVE=D "};
    EXPECT_EQ(read_log(scene.log()), expected);
}

// Inside a directory reached through a symlink the kernel names only the link's target;
// the child also gets the directory's name on the drive as PWD, so it finds its place
// on the same drive.
TEST(ProcTest, ChildLearnsTheLogicalWorkingDirectory) {
    Scene scene;
    scene.env.set("PWD", "/somewhere/stale");
    ASSERT_TRUE(scene.tree.make_dir("outside/doom"));
    ASSERT_EQ(symlink(scene.tree.path("outside/doom").c_str(), scene.tree.path("c/linked").c_str()),
              0);
    ASSERT_EQ(dos_change_directory("\\LINKED"), 0);
    ASSERT_TRUE(scene.tree.write_script(
        "bin1/DMAUD.EXE", "printf '%s|' \"$(pwd -P)\" >> '" + scene.log() +
                              "'\n"
                              "tr '\\0' '\\n' < /proc/$$/environ | grep ^PWD= | tr '\\n' ' ' >> '" +
                              scene.log() +
                              "'\n"
                              "echo >> '" +
                              scene.log() + "'\n"));
    EXPECT_EQ(find_and_run(SLOT_7_ARGS), 0);
    std::vector<std::string> expected = {scene.tree.path("outside/doom") +
                                         "|PWD=" + scene.tree.path("c/linked") + " "};
    EXPECT_EQ(read_log(scene.log()), expected);
}

// How a run of the converter ends, and what that counts as: only a normal exit with
// code 0 is a success.
struct ExitOutcome {
    const char* row;
    FakeConverterBehaviour behaviour;
    int expected;
};
// clang-format off
const ExitOutcome EXIT_OUTCOMES[] = {
    {"exit 0", {0, 0, 0}, 0},
    {"exit 1", {1, 0, 0}, -1},
    {"exit 2", {2, 0, 0}, -1},
    {"exit 255", {255, 0, 0}, -1},
    {"killed by the break key", {0, SIGINT, 0}, -1},
    {"killed by SIGQUIT", {0, SIGQUIT, 0}, -1},
    {"killed by SIGTERM", {0, SIGTERM, 0}, -1},
    {"killed by SIGKILL", {0, SIGKILL, 0}, -1},
    {"killed by SIGSEGV", {0, SIGSEGV, 0}, -1},
};
// clang-format on

// Runs a fake converter ending each way in turn, with the caller's SIGCHLD action set
// to `child_action` meanwhile: every result is the outcome's, the arguments arrived
// once, and the caller's own action is back afterwards.
void expect_exit_outcomes(void (*child_action)(int)) {
    for (const ExitOutcome& outcome : EXIT_OUTCOMES) {
        SCOPED_TRACE(outcome.row);
        Scene scene;
        ASSERT_TRUE(write_fake_converter(scene.tree.path("bin1/DMAUD.EXE"), scene.log(),
                                         outcome.behaviour));
        struct sigaction action = {}, old_action, after;
        action.sa_handler = child_action;
        sigemptyset(&action.sa_mask);
        sigaction(SIGCHLD, &action, &old_action);
        const int result = find_and_run(SLOT_7_ARGS);
        sigaction(SIGCHLD, &old_action, &after);
        EXPECT_EQ(result, outcome.expected);
        EXPECT_EQ(after.sa_handler, child_action) << "the caller's own setting is put back";
        std::vector<std::string> expected = {scene.tree.path("c/doom") +
                                             "|7 -s C:\\SOUND\\07.WAV -q"};
        EXPECT_EQ(read_log(scene.log()), expected);
    }
}

TEST(ProcTest, OnlyANormalZeroExitSucceeds) { expect_exit_outcomes(SIG_DFL); }

TEST(ProcTest, FakeConverterFailingOneSlot) {
    Scene scene;
    FakeConverterBehaviour behaviour;
    behaviour.exit_code = 1;
    behaviour.fail_slot = 2;
    ASSERT_TRUE(write_fake_converter(scene.tree.path("c/doom/DMAUD.EXE"), scene.log(), behaviour));
    std::vector<int> results;
    for (const char* slot : {"1", "2", "3"}) {
        const char* const args[] = {CONVERTER, slot, "-e", "X.WAV", "-q", nullptr};
        results.push_back(find_and_run(args));
    }
    EXPECT_EQ(results, (std::vector<int>{0, -1, 0}));
    EXPECT_EQ(read_log(scene.log()).size(), 3u);
}

TEST(ProcTest, ProgramThatCannotStart) {
    Scene scene;
    ASSERT_TRUE(scene.tree.write_file("bin1/DMAUD.EXE", "#!/nonexistent/interpreter\n"));
    ASSERT_EQ(chmod(scene.tree.path("bin1/DMAUD.EXE").c_str(), 0755), 0);
    EXPECT_EQ(find_and_run(SLOT_7_ARGS), -1);
}

volatile sig_atomic_t signals_received = 0;
void count_signal(int) { signals_received = signals_received + 1; }

// The break and quit keys reach the whole foreground group: while the child runs the
// switcher ignores them, and afterwards its own handlers are back.
TEST(ProcTest, BreakWhileRunningSparesTheCaller) {
    Scene scene;
    struct sigaction handler = {}, old_interrupt, old_quit;
    handler.sa_handler = count_signal;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGINT, &handler, &old_interrupt);
    sigaction(SIGQUIT, &handler, &old_quit);
    signals_received = 0;

    ASSERT_TRUE(scene.tree.write_script(
        "bin1/DMAUD.EXE", "kill -INT $PPID\nkill -QUIT $PPID\nkill -INT $$\nexit 0\n"));
    int result = find_and_run(SLOT_7_ARGS);

    struct sigaction after_interrupt, after_quit;
    sigaction(SIGINT, &old_interrupt, &after_interrupt);
    sigaction(SIGQUIT, &old_quit, &after_quit);
    EXPECT_EQ(result, -1) << "the child died of the break";
    EXPECT_EQ(signals_received, 0);
    EXPECT_EQ(after_interrupt.sa_handler, count_signal);
    EXPECT_EQ(after_quit.sa_handler, count_signal);
}

// Whatever the switcher set for these signals (ignored, blocked), the child starts
// with the default action: a script that sends itself one dies of it instead of
// going on to exit 0.
TEST(ProcTest, ChildGetsDefaultSignalActions) {
    for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(signal_number);
        Scene scene;
        struct sigaction ignore = {}, old_action;
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(signal_number, &ignore, &old_action);
        sigset_t blocked, old_mask;
        sigemptyset(&blocked);
        sigaddset(&blocked, signal_number);
        sigprocmask(SIG_BLOCK, &blocked, &old_mask);

        ASSERT_TRUE(scene.tree.write_script(
            "bin1/DMAUD.EXE", "kill -" + std::to_string(signal_number) + " $$\nexit 0\n"));
        int result = find_and_run(SLOT_7_ARGS);

        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        sigaction(signal_number, &old_action, nullptr);
        EXPECT_EQ(result, -1);
    }
}

// A switcher started by a parent that ignores SIGCHLD inherits that setting, and with
// it the kernel would reap the child before the wait could learn its exit code: every
// run, successful or not, must still be judged by how the child ended.
TEST(ProcTest, InheritedIgnoredChildSignalKeepsTheResult) { expect_exit_outcomes(SIG_IGN); }

TEST(ProcTest, ChildLearnsTheOtherDrivesDirectories) {
    Scene scene;
    scene.env.set("WAVEWAD_DIRECTORY_E", "\\stale");
    ASSERT_EQ(dos_set_drive(DRIVE_D), 0);
    ASSERT_EQ(dos_change_directory("\\GAMES"), 0);
    ASSERT_EQ(dos_set_drive(DRIVE_C), 0);
    ASSERT_TRUE(scene.tree.write_script(
        "bin1/DMAUD.EXE",
        "tr '\\0' '\\n' < /proc/$$/environ | grep ^WAVEWAD_DIRECTORY_ | sort >> '" + scene.log() +
            "'\n"));
    EXPECT_EQ(find_and_run(SLOT_7_ARGS), 0);
    // C: is current, so only D: is passed; the stale setting is not passed on.
    std::vector<std::string> expected = {"WAVEWAD_DIRECTORY_D=\\games"};
    EXPECT_EQ(read_log(scene.log()), expected);
}

}  // namespace
