// What the benchmark programs share: the clock, running a program and waiting for it
// (and a program's peak memory), medians, a fresh demo drive with a chosen WAD as its
// DOOM.WAD, fresh copies of a file, the verdict words.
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

// Runs args as bench_run does, quietly, through peak_rss_run (a static program of the
// build tree, started in between so that the peak is the program's own, not this
// process's) and returns its peak resident set in kB, ru_maxrss from wait4; -1 when the
// program fails or cannot be measured.
long bench_run_peak_kb(const std::vector<std::string>& args,
                       const std::filesystem::path& directory = {});

// The middle value (the upper one of an even count); 0 for none.
double bench_median(std::vector<double> values);
// The median of ours[i] / theirs[i], two figures measured one right after the other in
// the same round: each pair holds the machine's speed alike on both sides, which drifts
// from round to round here. 0 for none.
double bench_median_ratio(const std::vector<double>& ours, const std::vector<double>& theirs);
// "met" or "MISSED".
const char* bench_verdict(bool met);

// A fresh demo drive at top/drive: the demo's SOUND directory, and DOOM\DOOM.WAD a copy
// of `wad` (the demo's own when empty). Everything is on disk before it returns, so no
// timed run pays for flushing the copy. False, with a line on stderr, on a failure.
bool bench_make_drive(const std::filesystem::path& top, const std::string& wad);

// Copies `from` onto `to`, replacing it, and syncs, so that no timed run pays for
// flushing the copy. False, with a line on stderr, on a failure.
bool bench_fresh_copy(const std::filesystem::path& from, const std::filesystem::path& to);
