// The command lines of both programs: the switcher's read as a table, then both built
// programs run with each line, their exit code and what they print, and the switcher
// never taking the terminal for an answer.
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

extern char** environ;

namespace {

TEST(SwitcherCommandLine, EachArgumentListHasItsAnswer) {
    struct Row {
        std::vector<const char*> args;  // after the program's name
        bool start;
        int exit_code;
        const char* out;  // the start of standard output's text
        const char* err;  // the whole of standard error's
        // clang-format off
    } rows[] = {
        {{}, true, 0, "", ""},
        {{"--help"}, false, 0, "Usage: wavewadswitcher ", ""},
        {{"--version"}, false, 0, "wavewadswitcher " WWS_VERSION "\nWavewadswitcher v1.00 (Apr 18 1994)\n", ""},
        {{"--bogus"}, false, 2, "", "wavewadswitcher: unknown option --bogus (try wavewadswitcher --help)\n"},
        {{"-h"}, false, 2, "", "wavewadswitcher: unknown option -h (try wavewadswitcher --help)\n"},
        {{"--HELP"}, false, 2, "", "wavewadswitcher: unknown option --HELP (try wavewadswitcher --help)\n"},
        {{"--help=1"}, false, 2, "", "wavewadswitcher: unknown option --help=1 (try wavewadswitcher --help)\n"},
        {{"--"}, false, 2, "", "wavewadswitcher: unknown option -- (try wavewadswitcher --help)\n"},
        {{"DOOM.WAD"}, false, 2, "", "wavewadswitcher: unexpected argument DOOM.WAD (try wavewadswitcher --help)\n"},
        {{"-"}, false, 2, "", "wavewadswitcher: unexpected argument - (try wavewadswitcher --help)\n"},
        {{""}, false, 2, "", "wavewadswitcher: unexpected empty argument (try wavewadswitcher --help)\n"},
        {{"--help", "extra"}, false, 2, "", "wavewadswitcher: unexpected argument extra (try wavewadswitcher --help)\n"},
        {{"--version", "--help"}, false, 2, "", "wavewadswitcher: unexpected argument --help (try wavewadswitcher --help)\n"},
        {{"--help", ""}, false, 2, "", "wavewadswitcher: unexpected empty argument (try wavewadswitcher --help)\n"},
        {{"x", "--help"}, false, 2, "", "wavewadswitcher: unexpected argument x (try wavewadswitcher --help)\n"},
    };
    // clang-format on
    for (const Row& row : rows) {
        std::vector<const char*> argv = {"wavewadswitcher"};
        std::string name = "wavewadswitcher";
        for (const char* arg : row.args) {
            argv.push_back(arg);
            name += std::string(" '") + arg + "'";
        }
        argv.push_back(nullptr);
        const CommandLine line = read_command_line(static_cast<int>(argv.size() - 1), argv.data());
        EXPECT_EQ(line.start, row.start) << name;
        EXPECT_EQ(line.exit_code, row.exit_code) << name;
        EXPECT_EQ(line.out.rfind(row.out, 0), 0u) << name << ": " << line.out;
        EXPECT_EQ(line.out.empty(), *row.out == '\0') << name << ": " << line.out;
        EXPECT_EQ(line.err, row.err) << name;
    }
}

struct ProgramRun {
    int exit_code = -1;  // -1: did not exit normally
    std::string out, err;
};

// Runs a built program with stdin from /dev/null and stdout and stderr into files, with
// TERM naming a real terminal, so a program that took the screen would write its
// control sequences into the output.
// Standard output goes to `out_device` instead when one is given.
ProgramRun run_program(const std::string& program, const std::vector<const char*>& args,
                       const TempTree& tree, const char* out_device = nullptr) {
    ProgramRun run;
    const std::string out = out_device ? out_device : tree.path("out"), err = tree.path("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const char* arg : args) argv.push_back(const_cast<char*>(arg));
    argv.push_back(nullptr);
    ScopedEnv env;
    env.set("TERM", "xterm-256color");
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (out_device == nullptr) run.out = tree.read_file("out");
    run.err = tree.read_file("err");
    return run;
}

TEST(ProgramCommandLines, BothProgramsAnswerWithoutTakingTheScreen) {
    const std::string switcher = WWS_BUILD_DIR "/wavewadswitcher";
    const std::string converter = WWS_BUILD_DIR "/DMAUD.EXE";
    struct Row {
        const std::string& program;
        std::vector<const char*> args;
        int exit_code;
        const char* out;  // part of standard output; "" when it must be empty
        const char* err;  // part of standard error; "" when it must be empty
        // clang-format off
    } rows[] = {
        {switcher, {"--help"}, 0, "wavewadswitcher --version", ""},
        {switcher, {"--version"}, 0, "wavewadswitcher " WWS_VERSION "\n", ""},
        {switcher, {"--bogus"}, 2, "", "wavewadswitcher: unknown option --bogus"},
        {switcher, {"--help", "--bogus"}, 2, "", "unexpected argument --bogus"},
        {converter, {"--help"}, 0, "DMAUD.EXE --version", ""},
        {converter, {"--version"}, 0, "DMAUD.EXE " WWS_VERSION " (wavewadswitcher)\n", ""},
        {converter, {"--version", "-q"}, 0, "DMAUD.EXE " WWS_VERSION, ""},
        {converter, {"--bogus"}, 2, "", "DMAUD.EXE: unknown option --bogus"},
        {converter, {"--bogus", "-q"}, 2, "", ""},
        {converter, {"--version", "1"}, 2, "", "DMAUD.EXE: unexpected argument 1"},
    };
    // clang-format on
    TempTree tree;
    for (const Row& row : rows) {
        std::string name = row.program.substr(row.program.rfind('/') + 1);
        for (const char* arg : row.args) name += std::string(" ") + arg;
        const ProgramRun run = run_program(row.program, row.args, tree);
        EXPECT_EQ(run.exit_code, row.exit_code) << name << ": " << run.err;
        EXPECT_NE(run.out.find(row.out), std::string::npos) << name << ": " << run.out;
        EXPECT_EQ(run.out.empty(), *row.out == '\0') << name << ": " << run.out;
        EXPECT_NE(run.err.find(row.err), std::string::npos) << name << ": " << run.err;
        EXPECT_EQ(run.err.empty(), *row.err == '\0') << name << ": " << run.err;
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << name << ": a control sequence";
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << name << ": a control sequence";
    }
}

// What they were given is named with its control characters shown, not obeyed: C0 and
// DEL always, C1 as the locale's character set writes it (in UTF-8, or as the single
// bytes an ISO-8859 or C terminal obeys), and letters of either set as they are.
TEST(ProgramCommandLines, MessagesShowTheControlCharactersTheyWereGiven) {
    const std::string switcher = WWS_BUILD_DIR "/wavewadswitcher";
    const std::string converter = WWS_BUILD_DIR "/DMAUD.EXE";
    struct Row {
        const std::string& program;
        const char* locale;  // LC_ALL
        std::vector<const char*> args;
        const char* err;  // part of standard error
        // clang-format off
    } rows[] = {
        {switcher, "C.UTF-8", {"--x\x1b[2J"}, "wavewadswitcher: unknown option --x?[2J (try"},
        {switcher, "C.UTF-8", {"a\xc2\x9b" "2J\r"}, "unexpected argument a?2J? (try"},
        {switcher, "C.UTF-8", {"--\xc3\xa9t\xc3\x9b"}, "unknown option --\xc3\xa9t\xc3\x9b (try"},
        {switcher, "en_US.ISO-8859-1", {"a\x9b" "2J\xe9"}, "unexpected argument a?2J\xe9 (try"},
        {switcher, "C", {"a\xc3\x9b" "2J"}, "unexpected argument a\xc3?2J (try"},
        {converter, "C.UTF-8", {"--x\x1b[2J\x7f"}, "DMAUD.EXE: unknown option --x?[2J? (try"},
        {converter, "C.UTF-8", {"\x1b]0;owned\x07", "-s", "a.wav"}, "DMAUD.EXE: no slot ?]0;owned?, slots"},
        {converter, "C.UTF-8", {"1", "-s", "./\x1b[1mloud\n.wav"}, "DMAUD.EXE: ./?[1mloud?.wav"},
        {converter, "en_US.ISO-8859-1", {"1", "-s", "./a\x9b" "2J.wav"}, "DMAUD.EXE: ./a?2J.wav"},
        {converter, "POSIX", {"1", "-s", "./a\x9b" "2J.wav"}, "DMAUD.EXE: ./a?2J.wav"},
    };
    // clang-format on
    TempTree tree;
    for (const Row& row : rows) {
        ScopedEnv env;
        env.set("LC_ALL", row.locale);
        std::string name =
            std::string(row.locale) + " " + row.program.substr(row.program.rfind('/') + 1);
        for (const char* arg : row.args) name += std::string(" ") + arg;
        const ProgramRun run = run_program(row.program, row.args, tree);
        EXPECT_NE(run.err.find(row.err), std::string::npos) << name << ": " << run.err;
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << name << ": a control sequence";
    }
}

// An answer that never arrived (here: a full disk) is a failure that says so, never a
// success.
TEST(ProgramCommandLines, AnAnswerStandardOutputCannotTakeIsAFailure) {
    const std::string switcher = WWS_BUILD_DIR "/wavewadswitcher";
    const std::string converter = WWS_BUILD_DIR "/DMAUD.EXE";
    struct Row {
        const std::string& program;
        const char* option;
        const char* err;
    } rows[] = {
        {switcher, "--help", "wavewadswitcher: standard output: No space left on device"},
        {switcher, "--version", "wavewadswitcher: standard output: No space left on device"},
        {converter, "--help", "DMAUD.EXE: standard output: No space left on device"},
        {converter, "--version", "DMAUD.EXE: standard output: No space left on device"},
        {converter, "--slots", "DMAUD.EXE: standard output: No space left on device"},
    };
    TempTree tree;
    for (const Row& row : rows) {
        const std::string name = row.program.substr(row.program.rfind('/') + 1) + " " + row.option;
        const ProgramRun run = run_program(row.program, {row.option}, tree, "/dev/full");
        EXPECT_EQ(run.exit_code, 1) << name << ": " << run.err;
        EXPECT_NE(run.err.find(row.err), std::string::npos) << name << ": " << run.err;
    }
}

}  // namespace
