// The converter's stores against the floor: wad_io_floor (bench/floor), a static C
// program doing only the file work a crash-safe store must do (one write of the lump's
// size plus the directory's at the end, a flush, the header's 8 bytes, a flush). Both
// run side by side on the build tree's file system, in interleaved rounds on fresh,
// synced copies; every figure is a median of those rounds, each ratio judged the median
// of the rounds' own ratios.
// - 61 slots into freedoom1.wad, for the demo's sounds and for real sound files:
//   DMAUD.EXE's 61 stores, the floor's 61 runs with the sizes of the lumps ours stored,
//   and DeuTex's 61 builds and merges of the same sounds. The real sounds twice: as WAV
//   files with their own channels and rates, the set the real-sound goal was set on
//   before the converter read Ogg Vorbis, and as they are packaged, decoding included;
//   each is judged against the goal.
// - The starts alone: DMAUD.EXE --help against the floor without arguments, to tell
//   what of ours over the floor is the start and what the work.
// - Resampling: the real sounds stored at their own rates against the same sounds made
//   here at their stored rates, whole DMAUD.EXE runs, set against one floor run; the
//   same as 16-bit mono WAV files at their own rates splits that into resampling, which
//   the goal is set for, and decoding the files' own formats.
// - The file's length: how many of ours' stores grew the file (each of the floor's runs
//   appends, which the file system must allocate and journal) and how many cut a freed
//   tail, which the floor never makes, with what one cut costs on this file system and
//   its mount options.
// - Scaling: one store of a small sound into synthetic WADs of 100 to 1,000,000 lumps,
//   the second store (the WAD then carries the converter's free-space record, and the
//   store is switched in place: it reads the directory and writes none), against the
//   floor writing a directory of the same size: the whole store, and what each lump
//   adds to it past the 100-lump WAD's store, which is the fixed cost (the start, the
//   sound); and the converter's peak memory against its directory.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"
#include "bench/support/deutex_install.h"
#include "bench/support/real_sounds.h"
#include "converter/slots.h"
#include "converter/sound_lump.h"
#include "converter/wad.h"
#include "converter/wav_file.h"
#include "tools/support/wad_image.h"

namespace fs = std::filesystem;

namespace {

constexpr int ROUNDS = 11;        // of the 61-slot sets
constexpr int SCALE_ROUNDS = 15;  // of the synthetic WADs
constexpr double GOAL_DEMO_RATIO = 1.3;
constexpr double GOAL_REAL_RATIO = 2.5;
// What resampling adds to a store, against one whole floor run.
constexpr double GOAL_RESAMPLE_RATIO = 1.0;
constexpr double GOAL_SCALE_RATIO = 1.2;
// The converter's peak memory: at most twice its directory plus this.
constexpr long PEAK_ALLOWANCE_KB = 2 * 1024;
// The real sounds stored: those recorded at the rates sound files mostly have.
constexpr int REAL_RATES[] = {44100, 48000};
// The first, the smallest, is what the others' cost per lump is measured from: its
// store is the fixed cost of any store, the start and the sound.
constexpr int SCALE_LUMP_COUNTS[] = {100, 3000, 30000, 300000, 1000000};
constexpr size_t SCALE_LUMP_SAMPLES = SOUND_MIN_PLAYED;
constexpr size_t SCALE_SOUND_SAMPLES = 100;
constexpr char SCALE_LUMP[] = "DS000000";  // the one stored into, the first
// The two programs as timed: copies of the build's, made afresh when the run begins
// (take_fresh_programs). Here a program whose file the page cache let go and its own
// starts then read back starts about 0.3 ms slower than a freshly written copy of it;
// copied alike, both start alike however long ago the build wrote them.
std::string timed_converter = WWS_BUILD_DIR "/DMAUD.EXE";
std::string timed_floor = WWS_BUILD_DIR "/wad_io_floor";
// The cut probe: a file of this many bytes, its end written, flushed and cut this often.
constexpr size_t CUT_PROBE_BODY = size_t(1) << 20;
constexpr int CUT_ROUNDS = 21;

std::string slot_file(int slot) {
    char name[32];
    std::snprintf(name, sizeof name, "C:\\SOUND\\%02d.WAV", slot);
    return name;
}

fs::path slot_host_file(const fs::path& drive, int slot) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.WAV", slot);
    return drive / "SOUND" / name;
}

bool open_host_wad(const fs::path& path, Wad* wad) {
    std::string error;
    if (wad_open(("Z:" + path.string()).c_str(), false, wad, &error)) return true;
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    return false;
}

// The name of the file system `path` lies on, as far as known here.
std::string file_system_name(const fs::path& path) {
    struct statfs info;
    if (statfs(path.c_str(), &info) != 0) return "unknown";
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53: return "ext2/3/4";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x01021994: return "tmpfs";
    case 0x794C7630: return "overlayfs";
    case 0x2FC12FC1: return "zfs";
    default: break;
    }
    char hex[32];
    std::snprintf(hex, sizeof hex, "type 0x%lx", static_cast<unsigned long>(info.f_type));
    return hex;
}

// The mount options of the file system `path` lies on ("rw,relatime,discard"), from the
// longest mount point that holds it.
std::string mount_options(const fs::path& path) {
    FILE* mounts = std::fopen("/proc/self/mounts", "r");
    if (mounts == nullptr) return "unknown";
    const std::string where = fs::weakly_canonical(path).string();
    std::string best_point, best_options = "unknown";
    char device[4096], point[4096], type[256], options[4096];
    while (std::fscanf(mounts, "%4095s %4095s %255s %4095s %*d %*d", device, point, type,
                       options) == 4) {
        const std::string at = point;
        const bool holds = where == at || at == "/" ||
                           (where.compare(0, at.size(), at) == 0 && where[at.size()] == '/');
        if (holds && at.size() >= best_point.size()) {
            best_point = at;
            best_options = options;
        }
    }
    std::fclose(mounts);
    return best_options;
}

// The time one cut of a freed tail of `tail` bytes takes on the file system at `dir`: a
// file's end written and flushed as a store leaves it, then cut back (medians of rounds).
double cut_seconds(const fs::path& dir, size_t tail) {
    const fs::path path = dir / "cut-probe";
    const int file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return -1;
    const std::vector<uint8_t> body(CUT_PROBE_BODY, 1), end(tail, 2);
    std::vector<double> cuts;
    bool ok = pwrite(file, body.data(), body.size(), 0) == ssize_t(body.size());
    for (int round = 0; ok && round < CUT_ROUNDS; ++round) {
        ok = pwrite(file, end.data(), end.size(), off_t(body.size())) == ssize_t(end.size()) &&
             fdatasync(file) == 0;
        const double start = bench_now();
        ok = ok && ftruncate(file, off_t(body.size())) == 0;
        cuts.push_back(bench_now() - start);
        ok = ok && fdatasync(file) == 0;
    }
    close(file);
    unlink(path.c_str());
    return ok ? bench_median(cuts) : -1;
}

// --- the 61-slot sets ---

struct SlotSet {
    std::string title;
    std::string name;  // in the summary lines: "demo sounds"
    fs::path top;      // its drive at top/drive, the floor's copy in top/floor
    bool deutex = false;
    std::vector<uint32_t> lump_sizes;  // of the lumps ours stored, slot 1 first
    size_t entries = 0;                // in the WAD ours installed
    std::vector<double> ours, floor;
    std::vector<DeutexTimes> deutex_times;
    std::string compared;  // what the check of ours against DeuTex's WAD found
    int cuts = 0;          // of ours' 61 stores, those that cut a freed tail off the file
    int grew = 0;          // and those that left the file longer

    fs::path drive() const { return top / "drive"; }
    fs::path wad() const { return top / "drive" / "DOOM" / "DOOM.WAD"; }
    fs::path floor_wad() const { return top / "floor" / "DOOM.WAD"; }
    fs::path deutex_work() const { return top / "deutex"; }
    fs::path deutex_inputs() const { return top / "deutex-inputs"; }
};

// Ours: the 61 stores, each a DMAUD.EXE run, on a fresh copy of freedoom1.wad; the
// seconds they took, or a negative figure when one failed.
// With `cuts` and `grew` (untimed then), the stores that left the file shorter and
// longer are counted there.
double ours_61(const SlotSet& set, int* cuts = nullptr, int* grew = nullptr) {
    if (!bench_fresh_copy(BENCH_FREEDOOM_WAD, set.wad())) return -1;
    setenv("WAVEWAD_DRIVE_C", set.drive().c_str(), 1);
    const fs::path doom = set.drive() / "DOOM";
    bool ok = true;
    std::error_code error;
    uintmax_t size = fs::file_size(set.wad(), error);
    const double start = bench_now();
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot) {
        ok =
            bench_run({timed_converter, std::to_string(slot), "-s", slot_file(slot), "-q"}, doom) &&
            ok;
        if (cuts == nullptr) continue;
        const uintmax_t now = fs::file_size(set.wad(), error);
        *cuts += now < size ? 1 : 0;
        *grew += now > size ? 1 : 0;
        size = now;
    }
    const double seconds = bench_now() - start;
    return ok ? seconds : -1;
}

// The floor: 61 runs on a fresh copy of freedoom1.wad, each with the size of the lump
// ours stored in that slot.
double floor_61(const SlotSet& set) {
    if (!bench_fresh_copy(BENCH_FREEDOOM_WAD, set.floor_wad())) return -1;
    const std::string wad = set.floor_wad().string();
    bool ok = true;
    const double start = bench_now();
    for (uint32_t size : set.lump_sizes)
        ok = bench_run({timed_floor, wad, std::to_string(size)}) && ok;
    const double seconds = bench_now() - start;
    return ok ? seconds : -1;
}

// A first, untimed installation of ours: the sizes of the lumps it stored, and DeuTex's
// inputs made from them.
bool learn_set(SlotSet* set) {
    if (ours_61(*set, &set->cuts, &set->grew) < 0) {
        std::fprintf(stderr, "%s: a DMAUD.EXE store failed\n", set->title.c_str());
        return false;
    }
    Wad wad;
    if (!open_host_wad(set->wad(), &wad)) return false;
    set->entries = wad.entries.size();
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot) {
        const int index = wad_find_last(wad, slot_lump_name(slot));
        if (index < 0) {
            std::fprintf(stderr, "%s: %s missing after the store\n", set->title.c_str(),
                         slot_lump_name(slot));
            return false;
        }
        set->lump_sizes.push_back(wad.entries[size_t(index)].size);
    }
    wad.file.close();
    std::string error;
    if (set->deutex && !deutex_prepare_inputs(set->wad(), set->deutex_inputs(), &error)) {
        set->compared = "DeuTex: " + error;
        set->deutex = false;
    }
    return true;
}

// One round of a set: ours, then the floor, then DeuTex. False when ours or the floor
// fails; a DeuTex failure only leaves DeuTex out.
bool run_round(SlotSet* set, bool first) {
    const double ours = ours_61(*set);
    const double floor = ours >= 0 ? floor_61(*set) : -1;
    if (ours < 0 || floor < 0) {
        std::fprintf(stderr, "%s: %s failed\n", set->title.c_str(),
                     ours < 0 ? "DMAUD.EXE" : "the floor");
        return false;
    }
    set->ours.push_back(ours);
    set->floor.push_back(floor);
    if (!set->deutex) return true;
    DeutexTimes times;
    std::string error;
    if (!deutex_install(set->deutex_work(), BENCH_FREEDOOM_WAD, set->deutex_inputs(), &times,
                        &error)) {
        set->compared = "DeuTex: " + error;
        set->deutex = false;
        return true;
    }
    set->deutex_times.push_back(times);
    if (first) {
        const bool same =
            deutex_same_sounds(set->wad(), deutex_installed_wad(set->deutex_work()), &error);
        set->compared = (same ? "installed WADs: " : "installed WADs differ: ") + error;
    }
    return true;
}

void print_row(const char* what, double seconds) {
    std::printf("  %-34s %9.3f s %10.3f ms\n", what, seconds, seconds * 1e3 / SLOT_COUNT);
}

void print_set(const SlotSet& set, double goal) {
    std::printf("\n== %s ==\n", set.title.c_str());
    const auto smallest = std::min_element(set.lump_sizes.begin(), set.lump_sizes.end());
    const auto largest = std::max_element(set.lump_sizes.begin(), set.lump_sizes.end());
    unsigned long long all = 0;
    for (uint32_t size : set.lump_sizes) all += size;
    std::printf("lumps stored: %u to %u bytes, %llu in all; directory of %zu entries\n", *smallest,
                *largest, all, set.entries);
    std::printf("  %-34s %11s %13s\n", "", "61 slots", "per slot");
    const double ours = bench_median(set.ours), floor = bench_median(set.floor);
    print_row("ours (DMAUD.EXE SLOT -s FILE -q)", ours);
    print_row("the floor (wad_io_floor)", floor);
    std::vector<double> deutex;
    for (const DeutexTimes& times : set.deutex_times) deutex.push_back(times.total);
    const bool with_deutex = set.deutex && !deutex.empty();
    if (with_deutex) print_row("DeuTex (one build, one merge)", bench_median(deutex));
    // Ours and the floor run one right after the other in each round: the median of the
    // rounds' own ratios is the figure judged, the ratio of the two medians shown beside it.
    const double ratio = bench_median_ratio(set.ours, set.floor);
    std::printf("  ours / floor   %6.3f, of the medians %.3f (goal at most %.1f): %s\n", ratio,
                ours / floor, goal, bench_verdict(ratio <= goal));
    if (with_deutex) {
        std::printf("  ours / DeuTex  %6.3f\n", ours / bench_median(deutex));
        std::printf("  floor / DeuTex %6.3f\n", floor / bench_median(deutex));
    }
    if (!set.compared.empty()) std::printf("  %s\n", set.compared.c_str());
}

// The real sounds at REAL_RATES, cycled over the slots in name order: copied as the
// slot files of the drive at `real`; as WAV files with their own channels and rates,
// those of `real_wav`; as 16-bit mono WAV files at their own rates, those of
// `own_rate`; and made at their stored rates, those of `stored`. False when there are
// none.
bool real_slot_files(const fs::path& real, const fs::path& real_wav, const fs::path& own_rate,
                     const fs::path& stored, size_t* count) {
    std::vector<RealSound> sounds = bench_real_sounds();
    sounds.erase(std::remove_if(sounds.begin(), sounds.end(),
                                [](const RealSound& sound) {
                                    return std::find(std::begin(REAL_RATES), std::end(REAL_RATES),
                                                     sound.rate) == std::end(REAL_RATES);
                                }),
                 sounds.end());
    *count = sounds.size();
    if (sounds.empty()) return false;
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot) {
        const size_t which = size_t(slot - SLOT_FIRST) % sounds.size();
        const RealSound& sound = sounds[which];
        const fs::copy_options replace = fs::copy_options::overwrite_existing;
        std::error_code error;
        fs::copy_file(sound.file, slot_host_file(real, slot), replace, error);
        if (which + SLOT_FIRST == size_t(slot)) {
            if (!bench_write_as_wav(sound.file, slot_host_file(real_wav, slot)) ||
                !bench_write_pcm16(slot_host_file(own_rate, slot), sound.rate, sound.mono) ||
                !bench_write_at_stored_rate(slot_host_file(stored, slot), sound))
                return false;
        } else {
            // Made once, then copied.
            const int first = int(which) + SLOT_FIRST;
            for (const fs::path& drive : {real_wav, own_rate, stored})
                fs::copy_file(slot_host_file(drive, first), slot_host_file(drive, slot), replace,
                              error);
        }
        if (error) {
            std::fprintf(stderr, "slot %d: %s\n", slot, error.message().c_str());
            return false;
        }
    }
    ::sync();
    return true;
}

// What a start alone costs, no file work: 61 runs of `DMAUD.EXE --help` and 61 of the
// floor without arguments (it only says how it is used), each in seconds.
void starts_61(std::vector<double>* ours, std::vector<double>* floor) {
    double start = bench_now();
    for (int run = 0; run < SLOT_COUNT; ++run) bench_run({timed_converter, "--help"}, {}, true);
    ours->push_back(bench_now() - start);
    start = bench_now();
    for (int run = 0; run < SLOT_COUNT; ++run) bench_run({timed_floor}, {}, true);
    floor->push_back(bench_now() - start);
}

bool slot_sets(const fs::path& work) {
    SlotSet demo, real, real_wav, own_rate, stored;
    demo.title = "demo sounds: the demo drive's SOUND\\01.WAV..61.WAV into freedoom1.wad";
    demo.name = "demo sounds";
    demo.top = work / "demo";
    demo.deutex = true;
    real.name = "real sounds as packaged";
    real.top = work / "real";
    real.deutex = true;
    real_wav.name = "real sounds as WAV files";
    real_wav.top = work / "real-wav";
    own_rate.title = "the real sounds as 16-bit mono WAV files at their own rates";
    own_rate.top = work / "own-rate";
    stored.title = "the real sounds made at their stored rates";
    stored.top = work / "stored";
    SlotSet* sets[] = {&demo, &real_wav, &real, &own_rate, &stored};
    for (SlotSet* set : sets) {
        if (!bench_make_drive(set->top, BENCH_FREEDOOM_WAD)) return false;
        fs::create_directories(set->top / "floor");
    }
    size_t real_count = 0;
    if (!real_slot_files(real.drive(), real_wav.drive(), own_rate.drive(), stored.drive(),
                         &real_count)) {
        std::fprintf(stderr, "no real sound files at 44.1 or 48 kHz (make bench installs them)\n");
        return false;
    }
    const std::string real_sounds = std::to_string(real_count) +
                                    " files of alsa-utils and sound-theme-freedesktop at 44.1 "
                                    "and 48 kHz, cycled over the 61 slots, into freedoom1.wad";
    real_wav.title = "real sounds as WAV files: " + real_sounds +
                     "; the Ogg Vorbis ones decoded here to 16-bit WAV, channels and rate kept";
    real.title = "real sounds as they are packaged (WAV, Ogg Vorbis): " + real_sounds;
    if (!fs::exists(DEUTEX_PROGRAM)) {
        demo.deutex = real.deutex = false;
        demo.compared = real.compared =
            std::string("DeuTex: ") + DEUTEX_PROGRAM + " is not installed (make bench installs it)";
    }
    for (SlotSet* set : sets) {
        if (!learn_set(set)) return false;
    }
    std::vector<double> ours_starts, floor_starts;
    for (int round = 0; round < ROUNDS; ++round) {
        for (SlotSet* set : sets) {
            if (!run_round(set, round == 0)) return false;
        }
        starts_61(&ours_starts, &floor_starts);
    }
    std::printf(
        "\n61 stores per set and round, %d rounds; in each, every set in turn: ours, the floor, "
        "DeuTex\n",
        ROUNDS);
    print_set(demo, GOAL_DEMO_RATIO);
    print_set(real_wav, GOAL_REAL_RATIO);
    print_set(real, GOAL_REAL_RATIO);

    const double start_ours = bench_median(ours_starts) / SLOT_COUNT;
    const double start_floor = bench_median(floor_starts) / SLOT_COUNT;
    std::printf("\n== the starts alone, no file work: 61 runs of each per round ==\n");
    std::printf("  %-58s %7.3f ms\n", "DMAUD.EXE --help", start_ours * 1e3);
    std::printf("  %-58s %7.3f ms\n", "wad_io_floor without arguments", start_floor * 1e3);
    std::printf("  %-58s %7.3f ms\n", "ours' start over the floor's",
                (start_ours - start_floor) * 1e3);
    for (const SlotSet* set : {&demo, &real_wav, &real}) {
        const double over = (bench_median(set->ours) - bench_median(set->floor)) / SLOT_COUNT;
        std::printf("  ours over the floor per slot, %s: %.3f ms, %.3f ms of it past the start\n",
                    set->name.c_str(), over * 1e3, (over - (start_ours - start_floor)) * 1e3);
    }

    // Every floor run appends; ours grows the file only when no freed space takes the
    // lump or the directory. The floor never frees space; ours cuts what a store freed
    // at the file's end but room for the next directory, and on a file system mounted
    // with `discard` each cut waits for the device to discard the freed blocks.
    const double cut = cut_seconds(work, demo.entries * WAD_ENTRY_SIZE);
    std::printf("\n== the file's length: stores that grew it, and the cuts of a freed tail ==\n");
    std::printf("== (each floor run grows the file; the floor never frees space) ==\n");
    std::printf("  one cut of a %zu-byte tail here: %.3f ms (mount options %s)\n",
                demo.entries * WAD_ENTRY_SIZE, cut * 1e3, mount_options(work).c_str());
    for (const SlotSet* set : {&demo, &real_wav, &real})
        std::printf("  %s: of the 61 stores %d grew the file, %d cut it, %.3f ms per slot\n",
                    set->name.c_str(), set->grew, set->cuts, cut * set->cuts / SLOT_COUNT * 1e3);

    const double real_files = bench_median(real.ours) / SLOT_COUNT;
    const double own_wav = bench_median(own_rate.ours) / SLOT_COUNT;
    const double stored_rate = bench_median(stored.ours) / SLOT_COUNT;
    const double floor_run = bench_median(real.floor) / SLOT_COUNT;
    const double added = real_files - stored_rate;
    std::printf("\n== resampling: whole DMAUD.EXE runs, the real sounds against the same ==\n");
    std::printf("== sounds made here at their stored rates (resample_rates, 16-bit mono WAV) ==\n");
    std::printf("  %-58s %10s\n", "", "per store");
    std::printf("  %-58s %7.3f ms\n", "the real files (WAV, Ogg Vorbis) at their own rates",
                real_files * 1e3);
    std::printf("  %-58s %7.3f ms\n", "the same as 16-bit mono WAV files at their own rates",
                own_wav * 1e3);
    std::printf("  %-58s %7.3f ms\n", "the same at their stored rates (no resampling)",
                stored_rate * 1e3);
    std::printf("  %-58s %7.3f ms\n", "the real files over the stored rates", added * 1e3);
    std::printf("  %-58s %7.3f ms\n", "  of that, resampling (and the longer input)",
                (own_wav - stored_rate) * 1e3);
    std::printf("  %-58s %7.3f ms\n", "  and decoding the files' own formats, mixing to mono",
                (real_files - own_wav) * 1e3);
    const double real_wavs = bench_median(real_wav.ours) / SLOT_COUNT;
    std::printf("  %-58s %7.3f ms\n", "    of that, Ogg Vorbis decoding (packaged over WAV)",
                (real_files - real_wavs) * 1e3);
    std::printf("  %-58s %7.3f ms\n", "one floor run (the real sounds' lump sizes)",
                floor_run * 1e3);
    // The goal is the resampling's: the same sound in the same format at both rates.
    // Decoding the files' own formats is the codecs' cost, whatever the rate.
    const double resampling = own_wav - stored_rate;
    std::printf("  resampling / one floor run: %.3f (goal at most %.1f): %s\n",
                resampling / floor_run, GOAL_RESAMPLE_RATIO,
                bench_verdict(resampling / floor_run <= GOAL_RESAMPLE_RATIO));
    std::printf("  the real files over the stored rates / one floor run, decoding too: %.3f\n",
                added / floor_run);
    return true;
}

// --- scaling ---

std::vector<std::string> scale_second_store() {
    return {timed_converter, SCALE_LUMP, "-s", "C:\\SOUND\\B.WAV", "-q"};
}

struct ScaleRow {
    int lumps = 0;
    fs::path primed;  // the WAD with the first store made in it
    std::vector<double> ours, floor;
    long peak_kb = -1;
};

bool write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    const bool ok =
        out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out != nullptr && std::fclose(out) != 0) return false;
    return ok;
}

// One WAD of `row->lumps` small sound lumps DS000000..., with the first store already
// made in it: row->primed.
bool prime_one(const fs::path& top, ScaleRow* row) {
    std::vector<WadImageLump> lumps(size_t(row->lumps));
    const std::vector<uint8_t> sound =
        lump_encode(SOUND_RATE_LOW, std::vector<uint8_t>(SCALE_LUMP_SAMPLES, 140));
    for (size_t i = 0; i < lumps.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DS%06d", int(i));
        lumps[i] = {name, sound};
    }
    const fs::path wad = top / "DOOM" / "DOOM.WAD";
    if (!write_file(wad, build_wad_image(lumps, "PWAD"))) {
        std::fprintf(stderr, "cannot write %s\n", wad.c_str());
        return false;
    }
    if (!bench_run({timed_converter, SCALE_LUMP, "-s", "C:\\SOUND\\A.WAV", "-q"}, top / "DOOM")) {
        std::fprintf(stderr, "the first store into %d lumps failed\n", row->lumps);
        return false;
    }
    row->primed = top / ("primed-" + std::to_string(row->lumps) + ".wad");
    std::error_code error;
    fs::rename(wad, row->primed, error);
    return !error;
}

// One round for one WAD: ours storing another small sound into the same lump of a fresh
// copy, then the floor on another copy with the lump ours stored.
bool time_one(const fs::path& top, uint32_t lump_size, ScaleRow* row) {
    const fs::path doom = top / "DOOM", wad = doom / "DOOM.WAD", floor_wad = top / "floor.wad";
    if (!bench_fresh_copy(row->primed, wad)) return false;
    double start = bench_now();
    const bool stored = bench_run(scale_second_store(), doom);
    row->ours.push_back(bench_now() - start);
    if (!stored) {
        std::fprintf(stderr, "the second store into %d lumps failed\n", row->lumps);
        return false;
    }
    if (!bench_fresh_copy(row->primed, floor_wad)) return false;
    start = bench_now();
    const bool floored = bench_run({timed_floor, floor_wad.string(), std::to_string(lump_size)});
    row->floor.push_back(bench_now() - start);
    if (!floored) std::fprintf(stderr, "the floor on %d lumps failed\n", row->lumps);
    return floored;
}

// The size of the lump the second store leaves.
bool stored_lump_size(const fs::path& top, const ScaleRow& row, uint32_t* size) {
    const fs::path wad = top / "DOOM" / "DOOM.WAD";
    if (!bench_fresh_copy(row.primed, wad) || !bench_run(scale_second_store(), top / "DOOM"))
        return false;
    Wad installed;
    if (!open_host_wad(wad, &installed)) return false;
    const int index = wad_find_last(installed, SCALE_LUMP);
    if (index < 0) return false;
    *size = installed.entries[size_t(index)].size;
    return true;
}

// What each lump past the smallest WAD's adds to a store: of each round, the row's time
// less the smallest WAD's in the same round, over the lumps between them; the median.
double per_lump(const std::vector<double>& times, const std::vector<double>& base_times, int lumps,
                int base_lumps) {
    std::vector<double> added;
    for (size_t round = 0; round < times.size() && round < base_times.size(); ++round)
        added.push_back((times[round] - base_times[round]) / double(lumps - base_lumps));
    return bench_median(added);
}

bool scaling(const fs::path& work) {
    const fs::path top = work / "scale";
    std::error_code error;
    fs::create_directories(top / "DOOM", error);
    fs::create_directories(top / "SOUND", error);
    std::vector<uint8_t> a(SCALE_SOUND_SAMPLES, 150), b(SCALE_SOUND_SAMPLES);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(64 + i);
    std::string reason;
    if (!wav_write_u8((top / "SOUND" / "A.WAV").string(), SOUND_RATE_LOW, a, &reason) ||
        !wav_write_u8((top / "SOUND" / "B.WAV").string(), SOUND_RATE_LOW, b, &reason)) {
        std::fprintf(stderr, "cannot write the small sounds: %s\n", reason.c_str());
        return false;
    }
    setenv("WAVEWAD_DRIVE_C", top.c_str(), 1);
    std::vector<ScaleRow> rows;
    for (int lumps : SCALE_LUMP_COUNTS) {
        ScaleRow row;
        row.lumps = lumps;
        if (!prime_one(top, &row)) return false;
        rows.push_back(row);
    }
    uint32_t lump_size = 0;
    if (!stored_lump_size(top, rows.front(), &lump_size)) return false;
    // The sizes in turn within each round, so that a drift of the machine's speed falls
    // on all of them alike, and on the smallest that the others are measured from.
    for (int round = 0; round < SCALE_ROUNDS; ++round) {
        for (ScaleRow& row : rows) {
            if (!time_one(top, lump_size, &row)) return false;
        }
    }
    for (ScaleRow& row : rows) {
        if (!bench_fresh_copy(row.primed, top / "DOOM" / "DOOM.WAD")) return false;
        row.peak_kb = bench_run_peak_kb(scale_second_store(), top / "DOOM");
        fs::remove(row.primed, error);
    }
    fs::remove(top / "floor.wad", error);
    fs::remove(top / "DOOM" / "DOOM.WAD", error);

    std::printf(
        "\n== scaling: one store of a small sound (%zu samples at %d Hz) into synthetic ==\n",
        SCALE_SOUND_SAMPLES, SOUND_RATE_LOW);
    std::printf("== WADs of small sound lumps DS000000..., the second store into %s, ==\n",
                SCALE_LUMP);
    std::printf("== against the floor with the same lump size; %d rounds, the sizes in ==\n",
                SCALE_ROUNDS);
    std::printf("== turn in each; medians. Per lump: what each lump past the %d-lump ==\n",
                rows.front().lumps);
    std::printf("== WAD's adds, the two measured in the same round ==\n");
    std::printf("%8s %9s %9s %7s %9s %9s %7s %15s %9s %9s\n", "", "whole", "store", "ours /",
                "per lump", "", "ours /", "", "peak RSS", "limit");
    std::printf("%8s %9s %9s %7s %9s %9s %7s %15s %9s %9s\n", "lumps", "ours ms", "floor ms",
                "floor", "ours ns", "floor ns", "floor", "(goal <= 1.2)", "kB", "kB");
    const ScaleRow& base = rows.front();
    bool floor_flat = false, ours_flat = false;
    for (const ScaleRow& row : rows) {
        const double ours = bench_median(row.ours), floor = bench_median(row.floor);
        const long directory = long(row.lumps) * WAD_ENTRY_SIZE;
        const long limit_kb = (2 * directory) / 1024 + PEAK_ALLOWANCE_KB;
        std::printf("%8d %9.3f %9.3f %7.3f ", row.lumps, ours * 1e3, floor * 1e3, ours / floor);
        if (&row == &base) {
            std::printf("%9s %9s %7s %15s ", "-", "-", "-", "");
        } else {
            const double ours_lump = per_lump(row.ours, base.ours, row.lumps, base.lumps);
            const double floor_lump = per_lump(row.floor, base.floor, row.lumps, base.lumps);
            // A floor that did not grow with the lumps here leaves nothing to divide by:
            // the row's noise is larger than what the lumps add, and it is no verdict.
            if (floor_lump > 0) {
                const double ratio = ours_lump / floor_lump;
                ours_flat = ours_flat || ours_lump <= 0;
                std::printf("%9.1f %9.1f %7.3f %15s ", ours_lump * 1e9, floor_lump * 1e9, ratio,
                            bench_verdict(ratio <= GOAL_SCALE_RATIO));
            } else {
                std::printf("%9.1f %9.1f %7s %15s ", ours_lump * 1e9, floor_lump * 1e9, "-",
                            "floor flat");
                floor_flat = true;
            }
        }
        std::printf("%9ld %9ld %s\n", row.peak_kb, limit_kb,
                    bench_verdict(row.peak_kb > 0 && row.peak_kb <= limit_kb));
    }
    std::printf(
        "lump stored: %u bytes; limit: 2 x directory (16 bytes a lump) + %ld kB; peak RSS:\n",
        lump_size, PEAK_ALLOWANCE_KB);
    std::printf("ru_maxrss from wait4, through peak_rss_run\n");
    if (ours_flat)
        std::printf(
            "a ratio under 0: ours' store took no longer there than into %d lumps,\n"
            "within this run's noise, while the floor's did\n",
            base.lumps);
    if (floor_flat)
        std::printf(
            "floor flat: the floor's store took no longer there than into %d lumps,\n"
            "within this run's noise; no ratio, no verdict\n",
            base.lumps);
    return true;
}

// Copies DMAUD.EXE and wad_io_floor into the work directory and times those.
bool take_fresh_programs(const fs::path& work) {
    const fs::path programs = work / "programs";
    std::error_code error;
    fs::create_directories(programs, error);
    for (std::string* program : {&timed_converter, &timed_floor}) {
        const fs::path copy = programs / fs::path(*program).filename();
        if (!bench_fresh_copy(*program, copy)) return false;
        *program = copy.string();
    }
    return true;
}

}  // namespace

int main() {
    std::string work_template = std::string(WWS_BUILD_DIR) + "/floor-bench-XXXXXX";
    if (mkdtemp(work_template.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = work_template;
    if (!take_fresh_programs(work)) return 1;
    std::printf("Floor benchmark: DMAUD.EXE's stores against wad_io_floor, the file work alone\n");
    std::printf("(a write of lump + directory at the end, fdatasync, the header's 8 bytes,\n");
    std::printf("fdatasync), side by side on the build tree's file system (%s, %s);\n",
                work.c_str(), file_system_name(work).c_str());
    std::printf("fresh synced copies (the two programs too), interleaved rounds, medians\n");
    bool ok = true;
    if (fs::exists(BENCH_FREEDOOM_WAD)) {
        ok = slot_sets(work);
        if (!ok) std::printf("\nthe 61-slot sets failed: their figures are not shown\n");
    } else {
        std::printf("\n%s is not installed: the 61-slot sets are skipped\n", BENCH_FREEDOOM_WAD);
    }
    if (!scaling(work)) {
        std::printf("\nthe scaling runs failed: their figures are not shown\n");
        ok = false;
    }
    std::error_code error;
    fs::remove_all(work, error);
    return ok ? 0 : 1;
}
