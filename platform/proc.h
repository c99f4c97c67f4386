// Running another program: found in the current directory, along PATH, then beside the
// running program itself; started without a shell, waited for.
#pragma once

#include <string>

// Looks a program up by name: the current directory first, then each PATH entry in
// order, then the directory the running program's own file is in; in each directory
// the exact name (one stat), else a case-insensitive match; it must be a regular file
// with execute permission. Returns false when none is found.
bool proc_find_program(const char* name, std::string* path);

// Runs the program file at `path`, as proc_find_program found it, with argv (argv[0]
// its name, NULL-terminated), inheriting the environment (plus WAVEWAD_CURRENT_DRIVE,
// and PWD for the current directory's name on its drive), terminal and working
// directory, and waits.
// The break key ends the child; the caller's process ignores it meanwhile.
// Returns 0 only when the child started, exited normally and returned 0; -1 otherwise.
int proc_run(const std::string& path, const char* const* argv);
