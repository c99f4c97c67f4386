// What the benchmark programs share: the clock, running a program and waiting for it,
// medians, a fresh demo drive with a chosen WAD as its DOOM.WAD, the verdict words.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The real game data file the benchmarks install into, from Debian's freedoom package.
constexpr char BENCH_FREEDOOM_WAD[] = "/usr/share/games/doom/freedoom1.wad";

// Seconds on a steady clock.
double bench_now();

// Runs args[0] (a host path) with the rest as its arguments, in `directory` when given,
// with stdout and stderr on /dev/null when quiet, and waits. True only for exit 0.
// The program is found by that path alone: a directory change applies to the child.
bool bench_run(const std::vector<std::string>& args, const std::filesystem::path& directory = {},
               bool quiet = false);

// The middle value (the upper one of an even count); 0 for none.
double bench_median(std::vector<double> values);
// "met" or "MISSED".
const char* bench_verdict(bool met);

// A fresh demo drive at top/drive: the demo's SOUND directory, and DOOM\DOOM.WAD a copy
// of `wad` (the demo's own when empty). Everything is on disk before it returns, so no
// timed run pays for flushing the copy. False, with a line on stderr, on a failure.
bool bench_make_drive(const std::filesystem::path& top, const std::string& wad);
