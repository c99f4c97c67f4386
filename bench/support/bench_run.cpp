// The benchmarks' shared pieces: clock, child runs, peak memory, medians, demo drives,
// fresh copies.
#include "bench/support/bench_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

// Gives the benchmarks child processes, a steady clock, medians and prepared files. bench_run is
// the base: bench_run_peak_kb puts peak_rss_run in front of its command and hands it on, and
// bench_make_drive uses it to run make_demo. Nothing is kept between calls, and the two functions
// that prepare files for timed runs call sync() as their last step before reporting success.
// Children get this process's environment through environ, so a variable set with setenv before
// the call reaches them.
extern char** environ;

namespace fs = std::filesystem;

double bench_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool bench_run(const std::vector<std::string>& args, const fs::path& directory, bool quiet) {
    std::vector<char*> argv;
    // The pointers borrow from args, which must stay unchanged until posix_spawn returns; the cast
    // only suits its signature, as it does not write to the strings.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Started as the switcher starts the converter (posix_spawn), so that every program
    // timed here pays the same for its start.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t child = -1;
    // posix_spawn returns the error number itself and leaves child unusable on failure, so the
    // result is tested before any wait.
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    // A signal handled by this process can interrupt the wait; trying again keeps the child from
    // being left unreaped.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // A child killed by a signal has no exit code, so WIFEXITED is tested first and such a run
    // counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

long bench_run_peak_kb(const std::vector<std::string>& args, const fs::path& directory) {
    char report[] = "/tmp/wws-peak-rss-XXXXXX";
    // mkstemp creates the file under a unique name; the descriptor is closed at once because the
    // child gets the path.
    const int descriptor = mkstemp(report);
    if (descriptor < 0) return -1;
    ::close(descriptor);
    std::vector<std::string> wrapped = {std::string(WWS_BUILD_DIR) + "/peak_rss_run", report};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    long peak_kb = -1;
    if (bench_run(wrapped, directory, true)) {
        FILE* in = std::fopen(report, "r");
        if (in != nullptr) {
            if (std::fscanf(in, "%ld", &peak_kb) != 1) peak_kb = -1;
            std::fclose(in);
        }
    }
    ::unlink(report);
    return peak_kb;
}

double bench_median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // For {4, 1, 3, 2} the sorted index 4 / 2 = 2 gives 3, the upper middle value.
    return values.empty() ? 0 : values[values.size() / 2];
}

double bench_median_ratio(const std::vector<double>& ours, const std::vector<double>& theirs) {
    std::vector<double> ratios;
    // Stops at the shorter list, so a figure without a partner is left out.
    for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
        ratios.push_back(ours[i] / theirs[i]);
    return bench_median(ratios);
}

const char* bench_verdict(bool met) { return met ? "met" : "MISSED"; }

bool bench_make_drive(const fs::path& top, const std::string& wad) {
    std::error_code error;
    fs::remove_all(top, error);
    if (!bench_run({std::string(WWS_BUILD_DIR) + "/make_demo", (top / "drive").string()})) {
        std::fprintf(stderr, "make_demo failed for %s\n", top.c_str());
        return false;
    }
    if (!wad.empty()) {
        fs::copy_file(wad, top / "drive" / "DOOM" / "DOOM.WAD",
                      fs::copy_options::overwrite_existing, error);
        if (error) {
            std::fprintf(stderr, "cannot copy %s: %s\n", wad.c_str(), error.message().c_str());
            return false;
        }
    }
    ::sync();
    return true;
}

bool bench_fresh_copy(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) {
        std::fprintf(stderr, "cannot copy %s: %s\n", from.c_str(), error.message().c_str());
        return false;
    }
    ::sync();
    return true;
}
