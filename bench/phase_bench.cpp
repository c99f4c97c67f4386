// Where the time of one converter run goes, measured from outside the converter. The
// cost of a process: 61 runs of /bin/true, 61 of `DMAUD.EXE --help` (start, loading,
// exit) and 61 whole runs storing the demo's sounds into a copy of freedoom1.wad. What
// the codecs (FLAC, Ogg Vorbis, Opus) add to that: the same runs, in turns, of DMAUD.EXE
// and of the same converter linked against a libsndfile without them, built for this
// benchmark only. The work inside a run: the same 61 stores made in this process through
// the converter's own functions, phase by phase; the WAD writer's steps are timed
// through the host-file record, whose calls the tests watch too, around the system's
// own calls.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"
#include "converter/convert.h"
#include "converter/slots.h"
#include "converter/sound_lump.h"
#include "converter/wad.h"
#include "converter/wav_file.h"
#include "platform/dos_game_file.h"
#include "platform/dos_names.h"
#include "tests/support/watched_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int RUNS = 61;
constexpr int PROCESS_ROUNDS = 5;  // each process figure is the median of these
constexpr int LIBRARY_ROUNDS = 3;  // and each phase's
constexpr int START_ROUNDS = 11;   // of 61 runs each, in the codecs' comparison
// The codecs may add at most this share to a run's time.
constexpr double TARGET_CODEC_SHARE = 0.05;
constexpr char WAV_ONLY_CONVERTER[] = WWS_BUILD_DIR "/dmaud_wav_only";

// --- the WAD writer's calls, timed ---

// The writer's steps as its file calls show them: writes until the first flush, that
// flush, the header switch, the flush after it, the cut.
enum WriterStep {
    STEP_WRITES,
    STEP_FIRST_FLUSH,
    STEP_SWITCH,
    STEP_SECOND_FLUSH,
    STEP_TRIM,
    STEP_COUNT
};

struct WriterClock {
    double first_call = 0;  // when the replacement made its first changing call
    double spent[STEP_COUNT] = {};
    int flushes = 0;
    double call_start = 0;
};

// Times every changing call of `files` into *clock.
void time_writer_calls(WatchedFiles* files, WriterClock* clock) {
    files->before = [clock](const FileCallSeen& call) {
        if (!file_call_changes(call.call)) return 0;
        clock->call_start = bench_now();
        if (clock->first_call == 0) clock->first_call = clock->call_start;
        return 0;
    };
    files->after = [clock](const FileCallSeen& call) {
        if (!file_call_changes(call.call)) return;
        WriterStep step = STEP_WRITES;
        if (call.call == FILE_FLUSH)
            step = clock->flushes++ == 0 ? STEP_FIRST_FLUSH : STEP_SECOND_FLUSH;
        if (is_switch_write(call, clock->flushes)) step = STEP_SWITCH;
        if (call.call == FILE_TRUNCATE) step = STEP_TRIM;
        clock->spent[step] += bench_now() - clock->call_start;
    };
}

// --- the phases of one store ---

enum Phase {
    PHASE_RESOLVE,
    PHASE_DECODE,
    PHASE_TO_LUMP,
    PHASE_RESAMPLED,  // the part of PHASE_TO_LUMP spent on sounds that needed resampling
    PHASE_OPEN,
    PHASE_PLAN,
    PHASE_WRITE,
    PHASE_FIRST_SYNC,
    PHASE_SWITCH,
    PHASE_SECOND_SYNC,
    PHASE_TRIM,
    PHASE_CLOSE,
    PHASE_COUNT
};

// clang-format off
const char* const PHASE_NAMES[PHASE_COUNT] = {
    "resolve the DOS name, stat it",
    "read and decode the WAV (libsndfile), mix to mono",
    "make the lump: resample, quantise, pad",
    "  of that, the sounds that needed resampling",
    "open DOOM.WAD: lock, header, directory, record",
    "plan (same-bytes check, ranges, directory or record)",
    "write the data, and the directory or the record",
    "first sync (data, directory or record)",
    "write the switch (header, or the entry in place)",
    "second sync (the switch)",
    "trim the free tail",
    "close DOOM.WAD",
};
// clang-format on

using Phases = std::vector<double>;  // seconds, summed over the 61 stores, by Phase

std::string slot_file(int slot) {
    char name[32];
    std::snprintf(name, sizeof name, "C:\\SOUND\\%02d.WAV", slot);
    return name;
}

// The 61 stores of convert_store, one phase at a time, on the drive at `drive` (current
// directory its DOOM directory). False with a line on stderr when one fails.
bool store_all(const fs::path& drive, Phases* phases, int* resampled) {
    phases->assign(PHASE_COUNT, 0.0);
    *resampled = 0;
    setenv("WAVEWAD_DRIVE_C", drive.c_str(), 1);
    if (chdir((drive / "DOOM").c_str()) != 0) return false;
    dos_init();
    dos_init(DOS_START_IN_PLACE);
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + RUNS; ++slot) {
        const std::string name = slot_file(slot);
        std::string error;
        double mark = bench_now();
        auto phase_done = [&](Phase phase) {
            const double now = bench_now();
            (*phases)[phase] += now - mark;
            mark = now;
        };
        std::string host_path;
        struct stat info;
        if (!dos_host_path(name.c_str(), &host_path) || stat(host_path.c_str(), &info) != 0) {
            std::fprintf(stderr, "%s: not found\n", name.c_str());
            return false;
        }
        phase_done(PHASE_RESOLVE);
        WavSound sound;
        if (!wav_read(host_path, &sound, &error)) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
            return false;
        }
        phase_done(PHASE_DECODE);
        std::vector<uint8_t> lump;
        if (!lump_from_pcm(sound.mono, sound.rate, &lump, &error)) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
            return false;
        }
        if (lump_target_rate(sound.rate) != sound.rate) {
            (*phases)[PHASE_RESAMPLED] += bench_now() - mark;
            ++*resampled;
        }
        phase_done(PHASE_TO_LUMP);
        WatchedFiles timed;
        WriterClock writer_clock;
        time_writer_calls(&timed, &writer_clock);
        Wad wad;
        if (!wad_open(GAME_FILE_DEFAULT, true, &wad, &error, timed)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        phase_done(PHASE_OPEN);
        const double replace_start = mark;
        if (!wad_replace_lump(&wad, slot_lump_name(slot), lump, &error)) {
            std::fprintf(stderr, "slot %d: %s\n", slot, error.c_str());
            return false;
        }
        const double replace_end = bench_now();
        double in_calls = 0;
        for (double spent : writer_clock.spent) in_calls += spent;
        const WriterClock& calls = writer_clock;
        const double plan =
            calls.first_call > 0 ? calls.first_call - replace_start : replace_end - replace_start;
        (*phases)[PHASE_PLAN] += plan;
        // The writer's own work between and after its calls counts with the writes.
        (*phases)[PHASE_WRITE] +=
            replace_end - replace_start - plan - in_calls + calls.spent[STEP_WRITES];
        (*phases)[PHASE_FIRST_SYNC] += calls.spent[STEP_FIRST_FLUSH];
        (*phases)[PHASE_SWITCH] += calls.spent[STEP_SWITCH];
        (*phases)[PHASE_SECOND_SYNC] += calls.spent[STEP_SECOND_FLUSH];
        (*phases)[PHASE_TRIM] += calls.spent[STEP_TRIM];
        mark = bench_now();
        wad.file.close();
        phase_done(PHASE_CLOSE);
    }
    return true;
}

// The time 61 runs of args take, one after another.
double runs_seconds(const std::vector<std::string>& args, bool* ok) {
    const double start = bench_now();
    for (int run = 0; run < RUNS; ++run) *ok = bench_run(args, {}, true) && *ok;
    return bench_now() - start;
}

// The median over rounds of runs_seconds.
double process_seconds(const std::vector<std::string>& args, bool* ok) {
    std::vector<double> totals;
    for (int round = 0; round < PROCESS_ROUNDS; ++round) totals.push_back(runs_seconds(args, ok));
    return bench_median(totals);
}

// The time of 61 whole converter runs storing the demo's sounds, on a fresh drive.
double store_round_seconds(const fs::path& top, const std::string& converter, bool* ok) {
    if (!bench_make_drive(top, BENCH_FREEDOOM_WAD)) {
        *ok = false;
        return 0;
    }
    setenv("WAVEWAD_DRIVE_C", (top / "drive").c_str(), 1);
    const fs::path doom = top / "drive" / "DOOM";
    const double start = bench_now();
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + RUNS; ++slot)
        *ok =
            bench_run({converter, std::to_string(slot), "-s", slot_file(slot), "-q"}, doom) && *ok;
    return bench_now() - start;
}

// The median over rounds of 61 whole converter runs storing the demo's sounds.
double store_runs_seconds(const fs::path& top, const std::string& converter, bool* ok) {
    std::vector<double> totals;
    for (int round = 0; round < PROCESS_ROUNDS && *ok; ++round)
        totals.push_back(store_round_seconds(top, converter, ok));
    return bench_median(totals);
}

void print_row(const char* what, double total_seconds) {
    std::printf("  %-52s %8.3f ms %8.1f ms\n", what, total_seconds * 1e3 / RUNS,
                total_seconds * 1e3);
}

// DMAUD.EXE against the converter without the codecs: --help, and whole stores into
// a drive of each, run by run in turns (each first in every other pair), so that both
// meet the machine alike. Both run as fresh copies in the work directory: how a program
// file came to be written, by the linker or copied, was seen to change its start here
// by more than the codecs do.
void codec_starts(const fs::path& work, const std::string& converter, bool* ok) {
    if (!fs::exists(WAV_ONLY_CONVERTER)) {
        std::printf(
            "\n%s is not built (a static build only): the codecs' share of a start is"
            " not shown\n",
            WAV_ONLY_CONVERTER);
        return;
    }
    const fs::path programs = work / "programs";
    const std::string copies[2] = {(programs / "DMAUD.EXE").string(),
                                   (programs / "DMAUD-WAV-ONLY.EXE").string()};
    std::error_code error;
    fs::create_directories(programs, error);
    fs::copy_file(converter, copies[0], error);
    if (!error) fs::copy_file(WAV_ONLY_CONVERTER, copies[1], error);
    if (error) {
        std::fprintf(stderr, "cannot copy the converters: %s\n", error.message().c_str());
        *ok = false;
        return;
    }
    ::sync();
    // 61 runs of each, in turns, each run's time kept: a single slow sync among them
    // moves a median of runs, unlike a sum, no further than one place.
    auto round_of = [&](auto run_one, std::vector<double> times[2]) {
        for (int run = 0; run < RUNS; ++run) {
            for (int turn = 0; turn < 2; ++turn) {
                const int program = (run + turn) % 2;
                const double start = bench_now();
                *ok = run_one(program, run) && *ok;
                times[program].push_back(bench_now() - start);
            }
        }
    };
    std::vector<double> help[2], store[2];
    for (int round = 0; round < START_ROUNDS && *ok; ++round) {
        round_of(
            [&](int program, int) {
                return bench_run({copies[program], "--help"}, {}, true);
            },
            help);
    }
    for (int round = 0; round < START_ROUNDS && *ok; ++round) {
        fs::path doom[2];
        for (int program = 0; program < 2 && *ok; ++program) {
            const fs::path top = work / ("codecs" + std::to_string(program));
            *ok = bench_make_drive(top, BENCH_FREEDOOM_WAD);
            doom[program] = top / "drive" / "DOOM";
        }
        if (!*ok) break;
        round_of(
            [&](int program, int run) {
                const int slot = SLOT_FIRST + run;
                setenv("WAVEWAD_DRIVE_C", doom[program].parent_path().c_str(), 1);
                return bench_run(
                    {copies[program], std::to_string(slot), "-s", slot_file(slot), "-q"},
                    doom[program]);
            },
            store);
    }
    if (!*ok) return;
    // As 61 runs of the median run, to stand beside the rows above.
    const double help_with = RUNS * bench_median(help[0]);
    const double help_without = RUNS * bench_median(help[1]);
    const double store_with = RUNS * bench_median(store[0]);
    const double store_without = RUNS * bench_median(store[1]);
    std::printf(
        "\nthe codecs at start (medians of %d runs each, run by run in turns, fresh"
        " copies)\n",
        START_ROUNDS * RUNS);
    std::printf("                                                         per run   61 runs\n");
    print_row("DMAUD.EXE --help (FLAC, Ogg Vorbis, Opus linked in)", help_with);
    print_row("the converter without the codecs, --help", help_without);
    print_row("DMAUD.EXE SLOT -s C:\\SOUND\\NN.WAV -q: a whole store", store_with);
    print_row("the converter without the codecs, a whole store", store_without);
    const double help_share = help_with / help_without - 1;
    const double store_share = store_with / store_without - 1;
    std::printf(
        "the codecs add %+.1f%% to a start, %+.1f%% to a whole WAV store (target: at most"
        " %+.0f%%): %s\n",
        100 * help_share, 100 * store_share, 100 * TARGET_CODEC_SHARE,
        bench_verdict(help_share <= TARGET_CODEC_SHARE && store_share <= TARGET_CODEC_SHARE));
}

}  // namespace

int main() {
    if (!fs::exists(BENCH_FREEDOOM_WAD)) {
        std::printf("Phase benchmark: %s is not installed: skipped\n", BENCH_FREEDOOM_WAD);
        return 0;
    }
    char work_template[] = "/tmp/wws-phase-bench-XXXXXX";
    if (mkdtemp(work_template) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = work_template;
    const std::string converter = std::string(WWS_BUILD_DIR) + "/DMAUD.EXE";

    std::printf("Phase benchmark: one converter run storing a demo sound into freedoom1.wad\n");
    std::printf("(per run: the mean over the 61 slots; medians of %d rounds of 61)\n\n",
                PROCESS_ROUNDS);
    bool ok = true;
    const double true_runs = process_seconds({"/bin/true"}, &ok);
    const double help_runs = process_seconds({converter, "--help"}, &ok);
    const double store_runs = store_runs_seconds(work / "runs", converter, &ok);
    std::printf("as processes (fork, exec, wait)                          per run   61 runs\n");
    print_row("/bin/true", true_runs);
    print_row("DMAUD.EXE --help: start, loading, exit", help_runs);
    print_row("DMAUD.EXE SLOT -s C:\\SOUND\\NN.WAV -q: a whole store", store_runs);
    print_row("  of that, the work after start-up (store - help)", store_runs - help_runs);
    codec_starts(work, converter, &ok);

    std::vector<Phases> rounds;
    int resampled = 0;
    for (int round = 0; round < LIBRARY_ROUNDS && ok; ++round) {
        Phases phases;
        ok = bench_make_drive(work / "library", BENCH_FREEDOOM_WAD) &&
             store_all(work / "library" / "drive", &phases, &resampled);
        rounds.push_back(phases);
    }
    if (ok) {
        std::printf("\nin this process, the converter's functions (medians of %d rounds)\n",
                    LIBRARY_ROUNDS);
        double sum = 0;
        for (int phase = 0; phase < PHASE_COUNT; ++phase) {
            std::vector<double> values;
            for (const Phases& phases : rounds) values.push_back(phases[size_t(phase)]);
            const double median = bench_median(values);
            if (phase != PHASE_RESAMPLED) sum += median;
            print_row(PHASE_NAMES[phase], median);
        }
        print_row("all phases", sum);
        print_row("DMAUD.EXE --help + all phases", help_runs + sum);
        std::printf("%d of the %d sounds needed resampling (rates outside %d-%d Hz)\n", resampled,
                    RUNS, SOUND_RATE_LOW, SOUND_RATE_HIGH);
    }
    std::error_code error;
    fs::remove_all(work, error);
    if (!ok) std::printf("a run failed: the figures are incomplete\n");
    return ok ? 0 : 1;
}
