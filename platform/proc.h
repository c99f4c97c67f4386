// Running another program: found in the current directory, then along PATH, started
// without a shell, waited for.
#pragma once

#include <string>

// Looks a program up by name: the current directory first, then each PATH entry in
// order; in each directory the exact name, else a case-insensitive match; it must be
// a regular file with execute permission. Returns false when none is found.
bool proc_find_program(const char* name, std::string* path);

// Runs the program with argv (argv[0] its name, NULL-terminated), inheriting the
// environment (plus WAVEWAD_CURRENT_DRIVE, and PWD for the current directory's name on
// its drive), terminal and working directory, and waits.
// The break key ends the child; the caller's process ignores it meanwhile.
// Returns 0 only when the child started, exited normally and returned 0; -1 otherwise.
int proc_run(const char* name, const char* const* argv);
