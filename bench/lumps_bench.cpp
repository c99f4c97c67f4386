// Benchmark of `DMAUD.EXE --lumps` on a WAD of a million sound entries, the most a WAD
// may have here: each a short sound the game plays, the names repeating so that only the
// last of each is listed. The goal is a listing within a second; its peak memory is
// printed beside the directory's size.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"
#include "converter/sound_lump.h"
#include "converter/wad.h"
#include "tools/support/wad_image.h"

namespace fs = std::filesystem;

namespace {

constexpr int ENTRIES = WAD_MAX_LUMPS;
constexpr int DISTINCT_NAMES = 900000;  // the rest repeat earlier names
constexpr int ROUNDS = 5;
constexpr double TARGET_SECONDS = 1.0;
constexpr char CONVERTER[] = WWS_BUILD_DIR "/DMAUD.EXE";

}  // namespace

int main() {
    const fs::path top = fs::temp_directory_path() / "wws-lumps-bench";
    std::error_code code;
    fs::remove_all(top, code);
    fs::create_directories(top, code);
    std::vector<WadImageLump> lumps(ENTRIES);
    const std::vector<uint8_t> sound = lump_encode(11025, std::vector<uint8_t>(20, 140));
    for (int i = 0; i < ENTRIES; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "DS%06d", i % DISTINCT_NAMES);
        lumps[size_t(i)] = {name, sound};
    }
    const std::vector<uint8_t> image = build_wad_image(lumps, "PWAD");
    FILE* out = std::fopen((top / "DOOM.WAD").c_str(), "wb");
    if (out == nullptr || std::fwrite(image.data(), 1, image.size(), out) != image.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "lumps_bench: cannot write %s\n", (top / "DOOM.WAD").c_str());
        return 1;
    }
    setenv("WAVEWAD_DRIVE_C", top.c_str(), 1);
    std::vector<double> seconds;
    bool ok = bench_run({CONVERTER, "--lumps"}, top, true);  // the file in the page cache
    for (int round = 0; round < ROUNDS && ok; ++round) {
        const double start = bench_now();
        ok = bench_run({CONVERTER, "--lumps"}, top, true);
        seconds.push_back(bench_now() - start);
    }
    const long peak_kb = ok ? bench_run_peak_kb({CONVERTER, "--lumps"}, top) : -1;
    fs::remove_all(top, code);
    if (!ok || peak_kb < 0) {
        std::fprintf(stderr, "lumps_bench: DMAUD.EXE --lumps failed\n");
        return 1;
    }
    const double median = bench_median(seconds);
    std::printf("DMAUD.EXE --lumps on %d sound entries (%d names), median of %d: %.3f s\n", ENTRIES,
                DISTINCT_NAMES, ROUNDS, median);
    std::printf("goal: at most %.1f s: %s\n", TARGET_SECONDS,
                bench_verdict(median <= TARGET_SECONDS));
    std::printf("peak RSS: %ld kB, the directory %ld kB (ru_maxrss from wait4)\n", peak_kb,
                long(ENTRIES) * WAD_ENTRY_SIZE / 1024);
    return 0;
}
