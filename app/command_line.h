// The switcher's command line: --help and --version answer on standard output without
// taking the screen, any other argument is a usage error, and none starts the switcher.
#pragma once

#include <string>

constexpr int COMMAND_LINE_USAGE = 2;  // the exit code of a usage error

// What the program does with its command line.
struct CommandLine {
    bool start;       // no arguments: take the screen and run the switcher
    int exit_code;    // otherwise the program prints out and err and exits with this
    std::string out;  // for standard output: the help or the version
    std::string err;  // for standard error: one line naming the argument not understood
};

// Reads argv[1] to argv[argc - 1]; argv[0] is not looked at.
CommandLine read_command_line(int argc, const char* const* argv);
