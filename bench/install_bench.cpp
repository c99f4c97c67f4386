// Benchmark of a whole 61-slot installation through the switcher's own converter
// loop, on a console that shows nothing, into a copy of the demo WAD and of
// freedoom1.wad. Reports wall time in total and per slot, and for every converter run
// the bytes it wrote and its peak resident memory. Into freedoom1.wad the same 61
// sounds are also installed with DeuTex, one build and one merge per slot, in turns
// with our runs; both installed WADs are compared, and the times set side by side.
//
// The time is taken on runs of the real DMAUD.EXE. The bytes and the memory come from
// a second installation in which PATH leads to this program itself, acting as a thin
// wrapper: it starts the real converter under ptrace and stops it at its exit, while
// the process still exists, to read the kernel's wchar (bytes passed to write calls)
// from /proc/PID/io and VmHWM (peak resident set of the converter's own image, not of
// the forked parent) from /proc/PID/status.

#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"
#include "bench/support/deutex_install.h"
#include "converter/convert.h"
#include "converter/slots.h"
#include "converter/wad.h"
#include "ops/converter_runs.h"
#include "ops/doom_directory.h"
#include "ops/game_file_check.h"
#include "ops/messages.h"
#include "ops/progress.h"
#include "ui/settings.h"
#include "platform/dos_game_file.h"
#include "platform/dos_names.h"
#include "platform/term_backend.h"
#include "ui/console.h"
#include "ui/menu.h"

namespace fs = std::filesystem;

namespace {

constexpr int TIMED_RUNS = 5;
constexpr double TARGET_TOTAL_SECONDS = 1.0;
// Our 61 runs against DeuTex's 61 builds and merges, medians of the timed runs.
constexpr double TARGET_DEUTEX_RATIO = 0.15;
constexpr long TARGET_PEAK_KB = 8 * 1024;
// How the wrapper learns its job; only this program reads these.
constexpr char WRAP_REAL_ENV[] = "WWS_BENCH_REAL_CONVERTER";
constexpr char WRAP_REPORT_ENV[] = "WWS_BENCH_REPORT";

// --- the wrapper, when this program is started as DMAUD.EXE ---

long proc_field(pid_t pid, const char* file, const char* field) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), file);
    FILE* in = std::fopen(path, "r");
    if (in == nullptr) return -1;
    long value = -1;
    char line[256];
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, in) != nullptr) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            value = std::strtol(line + length + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(in);
    return value;
}

int wrap_converter(char** argv, const char* real, const char* report) {
    const pid_t child = fork();
    if (child < 0) return 126;
    if (child == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execv(real, argv);
        _exit(127);
    }
    long written = -1;
    long peak_kb = -1;
    int status = 0;
    bool options_set = false;
    for (;;) {
        if (waitpid(child, &status, 0) < 0) return 126;
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        int pass_signal = 0;
        if (!options_set) {
            // The stop after exec: from here on, stop again at the exit.
            ptrace(PTRACE_SETOPTIONS, child, nullptr,
                   reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
            options_set = true;
        } else if ((status >> 16) == PTRACE_EVENT_EXIT) {
            written = proc_field(child, "io", "wchar");
            peak_kb = proc_field(child, "status", "VmHWM");
        } else if (WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP) {
            pass_signal = WSTOPSIG(status);
        }
        ptrace(PTRACE_CONT, child, nullptr,
               reinterpret_cast<void*>(static_cast<long>(pass_signal)));
    }
    FILE* out = std::fopen(report, "a");
    if (out != nullptr) {
        std::fprintf(out, "%s %ld %ld\n", argv[1] != nullptr ? argv[1] : "?", written, peak_kb);
        std::fclose(out);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}

// --- the benchmark ---

const TermBackend* null_backend() {
    static const TermBackend backend = {
        [] { return true; },
        [](const TermScreen&) {},
        [](const TermScreen&) { return 27; },
        [] {},
        [](const TermScreen&) {},
        [](const TermScreen&, int, int) {},
        [] {},
        []() -> long long { return 0; },
    };
    return &backend;
}

struct Slot {
    double seconds = 0;
    long written = -1;
    long peak_kb = -1;
    uint32_t lump_size = 0;
    uint64_t record_size = 0;  // of the free-space record the run wrote after its directory
};

struct Pass {
    bool ok = true;
    double total = 0;
    std::vector<Slot> slots;
    size_t entries = 0;
    uint64_t wad_size_before = 0;
    uint64_t wad_size_after = 0;
};

// One installation of all 61 slots, as install_sounds runs them, with PATH led to `bin`.
// With record_sizes, each run's free-space record is read after it (outside the clock).
Pass install_all(const fs::path& top, const fs::path& bin, bool record_sizes) {
    static const std::string inherited_path = std::getenv("PATH");
    Pass pass;
    const fs::path drive = top / "drive";
    const std::string path = bin.string() + ":" + inherited_path;
    setenv("PATH", path.c_str(), 1);
    setenv("WAVEWAD_DRIVE_C", drive.c_str(), 1);
    if (chdir(drive.c_str()) != 0) {
        pass.ok = false;
        return pass;
    }
    dos_init();
    dos_init();
    pass.wad_size_before = fs::file_size(drive / "DOOM" / "DOOM.WAD");

    SavedDirectory saved;
    enter_doom_directory(&saved);
    const double start = bench_now();
    const ConverterProgram converter = find_converter();
    for (int16_t slot = 1; slot <= SOUNDS_REGISTERED; ++slot) {
        char slot_file[OPERATION_TEXT_SIZE];
        std::snprintf(slot_file, sizeof slot_file, SLOT_FILE_FORMAT, sound_directory(), slot,
                      "WAV");
        const double before = bench_now();
        if (run_found_converter(converter, slot, INSTALL_MODE, slot_file) != 0) {
            std::fprintf(stderr, "slot %d failed\n", slot);
            pass.ok = false;
            break;
        }
        Slot done;
        done.seconds = bench_now() - before;
        Wad wad;
        std::string error;
        if (record_sizes && wad_open(GAME_FILE_DEFAULT, true, &wad, &error))
            done.record_size = wad.free_record_size;
        pass.slots.push_back(done);
    }
    pass.total = bench_now() - start;
    restore_directory(&saved);

    Wad wad;
    std::string error;
    char wad_name[OPERATION_TEXT_SIZE];
    std::snprintf(wad_name, sizeof wad_name, "%s\\%s", doom_directory(), game_file.name);
    if (wad_open(wad_name, false, &wad, &error)) {
        pass.entries = wad.entries.size();
        pass.wad_size_after = wad.file_size;
        for (size_t i = 0; i < pass.slots.size(); ++i) {
            const int index = wad_find_last(wad, slot_lump_name(static_cast<int>(i) + 1));
            if (index >= 0) pass.slots[i].lump_size = wad.entries[index].size;
        }
        wad.file.close();
    } else {
        std::fprintf(stderr, "the installed WAD does not open: %s\n", error.c_str());
        pass.ok = false;
    }
    return pass;
}

// The times of both tools, one run each in turn, and whether DeuTex took part.
struct Timings {
    std::vector<double> ours;
    std::vector<double> per_slot;
    std::vector<DeutexTimes> deutex;
    std::string compared;  // what the check of both installed WADs found
    bool deutex_ok = true;
    Pass last;
};

// TIMED_RUNS installations of ours, each on a fresh drive; with `against_deutex`, after
// each one DeuTex installs the same sounds into a fresh copy of the same WAD and both
// installed WADs are compared. False when one of ours fails.
bool time_installs(const std::string& wad, const fs::path& work, const fs::path& real_bin,
                   bool against_deutex, Timings* timings) {
    const fs::path inputs = work / "deutex-inputs";
    timings->deutex_ok = against_deutex && fs::exists(DEUTEX_PROGRAM);
    if (against_deutex && !timings->deutex_ok)
        timings->compared =
            std::string("DeuTex: ") + DEUTEX_PROGRAM + " is not installed (make bench installs it)";
    for (int run = 0; run < TIMED_RUNS; ++run) {
        if (!bench_make_drive(work / "timed", wad)) return false;
        timings->last = install_all(work / "timed", real_bin, false);
        if (!timings->last.ok) return false;
        timings->ours.push_back(timings->last.total);
        for (const Slot& slot : timings->last.slots) timings->per_slot.push_back(slot.seconds);
        if (!timings->deutex_ok) continue;
        const fs::path installed = work / "timed" / "drive" / "DOOM" / "DOOM.WAD";
        std::string error;
        DeutexTimes times;
        if ((run > 0 || deutex_prepare_inputs(installed, inputs, &error)) &&
            deutex_install(work / "deutex", wad, inputs, &times, &error)) {
            timings->deutex.push_back(times);
            if (!deutex_same_sounds(installed, deutex_installed_wad(work / "deutex"), &error)) {
                timings->compared = "installed WADs differ: " + error;
                timings->deutex_ok = false;
            } else {
                timings->compared = "installed WADs: " + error;
            }
        } else {
            timings->compared = "DeuTex: " + error;
            timings->deutex_ok = false;
        }
    }
    return true;
}

void print_timings(const Timings& timings) {
    std::vector<double> per_slot = timings.per_slot;
    std::sort(per_slot.begin(), per_slot.end());
    std::printf("WAD: %llu bytes, %zu lumps\n",
                static_cast<unsigned long long>(timings.last.wad_size_before),
                timings.last.entries);
    const double ours = bench_median(timings.ours);
    std::printf("61-slot install, %d runs: total", TIMED_RUNS);
    for (double total : timings.ours) std::printf(" %.3f s", total);
    std::printf("  (median %.3f s; target under %.1f s: %s)\n", ours, TARGET_TOTAL_SECONDS,
                bench_verdict(ours < TARGET_TOTAL_SECONDS));
    std::printf("per slot: min %.2f ms, median %.2f ms, max %.2f ms\n", per_slot.front() * 1e3,
                bench_median(per_slot) * 1e3, per_slot.back() * 1e3);
    if (timings.deutex.empty() && timings.compared.empty()) return;
    std::vector<double> totals, builds, merges;
    for (const DeutexTimes& times : timings.deutex) {
        totals.push_back(times.total);
        builds.push_back(times.builds);
        merges.push_back(times.merges);
    }
    if (!totals.empty()) {
        std::printf("DeuTex, the same 61 sounds, one build and one merge per slot, %zu runs: total",
                    totals.size());
        for (double total : totals) std::printf(" %.3f s", total);
        std::printf("\n  (median %.3f s: builds %.3f s, merges %.3f s; %.2f ms per slot)\n",
                    bench_median(totals), bench_median(builds), bench_median(merges),
                    bench_median(totals) * 1e3 / SOUNDS_REGISTERED);
    }
    std::printf("%s\n", timings.compared.c_str());
    if (!timings.deutex_ok || totals.empty()) {
        std::printf("ours against DeuTex: not compared\n");
        return;
    }
    const double ratio = ours / bench_median(totals);
    std::printf("ours against DeuTex: %.3f s / %.3f s = %.3f (goal at most %.2f: %s)\n", ours,
                bench_median(totals), ratio, TARGET_DEUTEX_RATIO,
                bench_verdict(ratio <= TARGET_DEUTEX_RATIO));
}

// Returns the converter's peak resident set in kB, or -1 when the pass failed.
long bench_wad(const char* label, const std::string& wad, bool against_deutex, const fs::path& work,
               const fs::path& real_bin, const fs::path& wrap_bin, const fs::path& report) {
    std::printf("\n== %s ==\n", label);
    Timings timings;
    if (!time_installs(wad, work, real_bin, against_deutex, &timings)) {
        std::printf("installation failed\n");
        return -1;
    }
    print_timings(timings);

    std::error_code error;
    fs::remove(report, error);
    if (!bench_make_drive(work / "measured", wad)) return -1;
    Pass measured = install_all(work / "measured", wrap_bin, true);
    if (!measured.ok) {
        std::printf("measured installation failed\n");
        return -1;
    }
    FILE* in = std::fopen(report.c_str(), "r");
    int slot_number = 0;
    long written = 0;
    long peak_kb = 0;
    while (in != nullptr && std::fscanf(in, "%d %ld %ld", &slot_number, &written, &peak_kb) == 3) {
        if (slot_number >= 1 && slot_number <= static_cast<int>(measured.slots.size())) {
            measured.slots[slot_number - 1].written = written;
            measured.slots[slot_number - 1].peak_kb = peak_kb;
        }
    }
    if (in != nullptr) std::fclose(in);

    const long directory_bytes = static_cast<long>(measured.entries) * WAD_ENTRY_SIZE;
    long worst_excess = 0;
    int worst_slot = 0;
    long max_written = 0;
    long total_written = 0;
    long max_peak = 0;
    bool all_measured = true;
    std::printf("slot  lump bytes  written  limit (lump+dir+record+12)  peak RSS kB\n");
    for (size_t i = 0; i < measured.slots.size(); ++i) {
        const Slot& slot = measured.slots[i];
        const long limit = static_cast<long>(slot.lump_size) + directory_bytes +
                           static_cast<long>(slot.record_size) + WAD_HEADER_SIZE;
        if (slot.written < 0 || slot.peak_kb < 0 || slot.record_size == 0) all_measured = false;
        if (slot.written - limit > worst_excess || worst_slot == 0) {
            worst_excess = slot.written - limit;
            worst_slot = static_cast<int>(i) + 1;
        }
        max_written = std::max(max_written, slot.written);
        total_written += std::max(0L, slot.written);
        max_peak = std::max(max_peak, slot.peak_kb);
        if (i < 3 || i + 3 >= measured.slots.size()) {
            std::printf("%4zu  %10u  %7ld  %26ld  %11ld\n", i + 1, slot.lump_size, slot.written,
                        limit, slot.peak_kb);
        } else if (i == 3) {
            std::printf("  ...\n");
        }
    }
    if (!all_measured)
        std::printf("some runs could not be measured (ptrace, /proc or the record missing)\n");
    std::printf(
        "bytes written: %ld in all, at most %ld in one run; worst slot %d at %+ld bytes "
        "against lump+directory+record+12: %s\n",
        total_written, max_written, worst_slot, worst_excess, bench_verdict(worst_excess <= 0));
    std::printf(
        "  over that limit by design: the claim a store that grows the file first writes into\n"
        "  the live record (%zu bytes), and each repointed entry's offset and size written\n"
        "  over the directory just copied (8 bytes an entry, the same page before the flush)\n",
        WAD_FREE_RECORD_CLAIM_SIZE);
    std::printf("peak RSS of the converter: %ld kB (target under %ld kB: %s)\n", max_peak,
                TARGET_PEAK_KB, bench_verdict(max_peak > 0 && max_peak < TARGET_PEAK_KB));
    std::printf("WAD size: %llu before, %llu after\n",
                static_cast<unsigned long long>(measured.wad_size_before),
                static_cast<unsigned long long>(measured.wad_size_after));
    return max_peak;
}

}  // namespace

int main(int argc, char** argv) {
    const char* real = std::getenv(WRAP_REAL_ENV);
    const char* report = std::getenv(WRAP_REPORT_ENV);
    if (real != nullptr && report != nullptr) return wrap_converter(argv, real, report);
    (void)argc;

    char work_template[] = "/tmp/wws-install-bench-XXXXXX";
    if (mkdtemp(work_template) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = work_template;
    const fs::path real_bin = work / "real-bin";
    const fs::path wrap_bin = work / "wrap-bin";
    const fs::path report_path = work / "report.txt";
    const std::string converter = std::string(WWS_BUILD_DIR) + "/DMAUD.EXE";
    fs::create_directories(real_bin);
    fs::create_directories(wrap_bin);
    fs::create_symlink(converter, real_bin / "DMAUD.EXE");
    fs::create_symlink(fs::read_symlink("/proc/self/exe"), wrap_bin / "DMAUD.EXE");
    setenv(WRAP_REAL_ENV, converter.c_str(), 1);
    setenv(WRAP_REPORT_ENV, report_path.c_str(), 1);

    init_menus();
    if (!console_open(null_backend())) {
        std::fprintf(stderr, "cannot open the console\n");
        return 1;
    }
    std::printf(
        "Installation benchmark: 61 slots through the converter loop, console shown nowhere\n");
    std::printf("time: real DMAUD.EXE; bytes and memory: the same runs under a ptrace wrapper\n");
    const long demo_peak =
        bench_wad("demo DOOM.WAD", "", false, work, real_bin, wrap_bin, report_path);
    if (fs::exists(BENCH_FREEDOOM_WAD)) {
        const long freedoom_peak = bench_wad("freedoom1.wad", BENCH_FREEDOOM_WAD, true, work,
                                             real_bin, wrap_bin, report_path);
        if (demo_peak > 0 && freedoom_peak > 0) {
            // The converter reads only the header, the directory and the lumps it
            // changes, so a WAD a hundred times larger may cost only its directory.
            std::printf(
                "\npeak RSS, demo WAD %ld kB, freedoom1.wad %ld kB: %+ld kB for the larger WAD\n",
                demo_peak, freedoom_peak, freedoom_peak - demo_peak);
        }
    } else {
        std::printf("\n%s is not installed: skipped\n", BENCH_FREEDOOM_WAD);
    }
    console_close();
    std::error_code error;
    fs::remove_all(work, error);
    return 0;
}
