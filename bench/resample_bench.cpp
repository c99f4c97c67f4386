// The resampler's quality and time. The sounds the converter resamples (rates outside
// 11025-22050 Hz) are converted with libsoxr's recipes, from its quick cubic one up to
// VHQ, and with HQ as the converter runs it, its pass band's roll-off medium
// (resample_rates), each at the stored length. Every
// output is rounded to 8 bits as a lump keeps it and set against VHQ's float output, the
// reference: the signal-to-noise ratio, the ceiling (VHQ's own output rounded to 8 bits,
// which no 8-bit sound can pass), the largest difference from VHQ's 8-bit samples, and
// the time per sound in this process, warm (the best of a few rounds). Three sets: the
// demo's WAV files; real sound files, read as the converter reads them (Debian's
// alsa-utils' 48 kHz WAV files and sound-theme-freedesktop's Ogg Vorbis files at 8 to 96
// kHz); freedoom1.wad's slot sounds brought to 44100 and 8000 Hz with VHQ. Then what
// resampling costs a whole converter run, cold: DMAUD.EXE storing each real sound at its
// own rate, in turns with storing the same sound already at its stored rate.

#include <soxr.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"
#include "bench/support/real_sounds.h"
#include "converter/resample.h"
#include "converter/slots.h"
#include "converter/sound_lump.h"
#include "converter/wad.h"
#include "converter/wav_file.h"
#include "tools/support/sound_file.h"

namespace fs = std::filesystem;

namespace {

constexpr int TIMED_ROUNDS = 5;    // each in-process time is the best of these
constexpr int PROCESS_ROUNDS = 7;  // each whole-run time is the median of these
// Stored sounds within this of the ceiling are as good as 8 bits allow.
constexpr double TARGET_BELOW_CEILING_DB = 0.5;
// The rates freedoom's 11025 Hz sounds are brought to: one above and one below the range.
constexpr int FREEDOOM_TEST_RATES[] = {44100, 8000};

struct Method {
    const char* name;
    unsigned long recipe;
    unsigned long flags;
    bool converter;  // resample_rates itself, as the converter runs it
};
const Method METHODS[] = {
    {"libsoxr QQ (cubic)", SOXR_QQ, 0, false},
    {"libsoxr LQ", SOXR_LQ, 0, false},
    {"libsoxr MQ", SOXR_MQ, 0, false},
    {"libsoxr HQ", SOXR_HQ, 0, false},
    {"HQ, medium roll-off: ours", SOXR_HQ, SOXR_ROLLOFF_MEDIUM, true},
    {"libsoxr VHQ, the reference", SOXR_VHQ, 0, false},
};
constexpr int METHOD_COUNT = sizeof METHODS / sizeof METHODS[0];
constexpr int REFERENCE = METHOD_COUNT - 1;
constexpr int CONVERTER_METHOD = 4;

struct Sound {
    std::vector<float> mono;
    int rate;
};

// One recipe's conversion at the stored length, the sound followed by silence as the
// converter does it, so that every method's last samples are the filter's.
std::vector<float> convert(const std::vector<float>& in, int from, int to, const Method& method) {
    std::vector<float> out;
    std::string error;
    if (method.converter) {
        if (!resample_rates(in, from, to, &out, &error))
            std::fprintf(stderr, "resample_rates: %s\n", error.c_str());
        return out;
    }
    std::vector<float> padded = in;
    padded.resize(in.size() + size_t(std::ceil(double(from) / to)) + 1, 0.0f);
    out.resize(resample_length(padded.size(), from, to) + 1);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(method.recipe, method.flags);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    size_t done = 0;
    const soxr_error_t failed =
        soxr_oneshot(from, to, 1, padded.data(), padded.size(), nullptr, out.data(), out.size(),
                     &done, &io, &quality, &runtime);
    if (failed != nullptr) std::fprintf(stderr, "%s: %s\n", method.name, failed);
    out.resize(std::min(done, resample_length(in.size(), from, to)));
    return out;
}

std::vector<uint8_t> quantised(const std::vector<float>& samples) {
    std::vector<uint8_t> out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(), lump_quantise);
    return out;
}

struct Tally {
    size_t samples = 0, identical = 0;
    int max_difference = 0;
    double signal = 0, noise = 0, ceiling_noise = 0;
    double seconds = 0;
};

double decibels(double signal, double noise) {
    return noise > 0 ? 10.0 * std::log10(signal / noise) : INFINITY;
}

void tally(const std::vector<float>& out, const std::vector<float>& reference, Tally* t) {
    const std::vector<uint8_t> mine = quantised(out), best = quantised(reference);
    for (size_t i = 0; i < out.size() && i < reference.size(); ++i) {
        const int difference = std::abs(int(mine[i]) - int(best[i]));
        t->samples += 1;
        t->identical += difference == 0;
        t->max_difference = std::max(t->max_difference, difference);
        const double level = reference[i];
        const double error = lump_level(mine[i]) - level, ceiling = lump_level(best[i]) - level;
        t->signal += level * level;
        t->noise += error * error;
        t->ceiling_noise += ceiling * ceiling;
    }
}

// Converts every sound with each method and prints the set's table.
void compare(const char* title, const std::vector<Sound>& sounds) {
    if (sounds.empty()) {
        std::printf("\n%s: none found\n", title);
        return;
    }
    Tally tallies[METHOD_COUNT];
    for (const Sound& sound : sounds) {
        const int target = lump_target_rate(sound.rate);
        std::vector<float> outputs[METHOD_COUNT];
        for (int m = 0; m < METHOD_COUNT; ++m) {
            double best = INFINITY;
            for (int round = 0; round < TIMED_ROUNDS; ++round) {
                const double start = bench_now();
                outputs[m] = convert(sound.mono, sound.rate, target, METHODS[m]);
                best = std::min(best, bench_now() - start);
            }
            tallies[m].seconds += best;
        }
        for (int m = 0; m < METHOD_COUNT; ++m) tally(outputs[m], outputs[REFERENCE], &tallies[m]);
    }
    std::printf("\n%s: %zu sounds\n", title, sounds.size());
    std::printf("%-28s %9s %4s %9s %9s %9s\n", "after 8-bit rounding", "identical", "max", "SNR",
                "ceiling", "ms/sound");
    for (int m = 0; m < METHOD_COUNT; ++m) {
        const Tally& t = tallies[m];
        std::printf("%-28s %8.2f%% %4d %6.2f dB %6.2f dB %9.3f\n", METHODS[m].name,
                    100.0 * double(t.identical) / double(std::max<size_t>(t.samples, 1)),
                    t.max_difference, decibels(t.signal, t.noise),
                    decibels(t.signal, t.ceiling_noise), t.seconds * 1e3 / double(sounds.size()));
    }
    const Tally& ours = tallies[CONVERTER_METHOD];
    const double below =
        decibels(ours.signal, ours.ceiling_noise) - decibels(ours.signal, ours.noise);
    std::printf("the converter's sounds %.2f dB below the ceiling (target: at most %.1f dB): %s\n",
                below, TARGET_BELOW_CEILING_DB, bench_verdict(below <= TARGET_BELOW_CEILING_DB));
}

// The demo's WAV files that the converter resamples.
bool demo_sounds(const fs::path& work, std::vector<Sound>* sounds) {
    if (!bench_make_drive(work, "")) return false;
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.WAV", slot);
        WavSound sound;
        std::string error;
        if (!wav_read((work / "drive" / "SOUND" / name).string(), &sound, &error)) {
            std::fprintf(stderr, "%s: %s\n", name, error.c_str());
            return false;
        }
        if (lump_target_rate(sound.rate) != sound.rate)
            sounds->push_back({std::move(sound.mono), sound.rate});
    }
    return true;
}

// freedoom1.wad's slot sounds brought to `rate` with the reference.
bool freedoom_sounds(int rate, std::vector<Sound>* sounds) {
    Wad wad;
    std::string error;
    if (!wad_open((std::string("Z:") + BENCH_FREEDOOM_WAD).c_str(), false, &wad, &error))
        return false;
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot) {
        std::vector<uint8_t> lump;
        DecodedSound decoded;
        const int index = wad_find_last(wad, slot_lump_name(slot));
        if (index < 0 || !wad_read_lump(wad, index, &lump, &error) ||
            !lump_decode(lump, &decoded, &error))
            continue;
        std::vector<float> original(decoded.samples.size());
        std::transform(decoded.samples.begin(), decoded.samples.end(), original.begin(),
                       lump_level);
        sounds->push_back({convert(original, decoded.rate, rate, METHODS[REFERENCE]), rate});
    }
    return true;
}

// What resampling adds to a whole converter run: every real sound stored by DMAUD.EXE as
// a 16-bit WAV file at its own rate and, in turns with it, the same sound already at
// its stored rate, into the demo's DOOM.WAD.
void whole_runs(const fs::path& work, const std::vector<RealSound>& sounds) {
    if (sounds.empty() || !bench_make_drive(work, "")) return;
    const fs::path doom = work / "drive" / "DOOM", sound_dir = work / "drive" / "SOUND";
    setenv("WAVEWAD_DRIVE_C", (work / "drive").c_str(), 1);
    std::vector<std::string> own_rate, stored_rate;
    for (size_t i = 0; i < sounds.size(); ++i) {
        const std::string own = "R" + std::to_string(i) + ".WAV";
        const std::string stored = "S" + std::to_string(i) + ".WAV";
        if (!bench_write_pcm16(sound_dir / own, sounds[i].rate, sounds[i].mono) ||
            !bench_write_at_stored_rate(sound_dir / stored, sounds[i]))
            return;
        own_rate.push_back("C:\\SOUND\\" + own);
        stored_rate.push_back("C:\\SOUND\\" + stored);
    }
    const std::string converter = std::string(WWS_BUILD_DIR) + "/DMAUD.EXE";
    auto store_all = [&](const std::vector<std::string>& files, bool* ok) {
        const double start = bench_now();
        for (const std::string& file : files)
            *ok = bench_run({converter, "1", "-s", file, "-q"}, doom) && *ok;
        return bench_now() - start;
    };
    std::vector<double> resampled, not_resampled;
    bool ok = true;
    for (int round = 0; round < PROCESS_ROUNDS; ++round) {
        // Each first in every other round.
        if (round % 2 == 0) resampled.push_back(store_all(own_rate, &ok));
        not_resampled.push_back(store_all(stored_rate, &ok));
        if (round % 2 != 0) resampled.push_back(store_all(own_rate, &ok));
    }
    const double count = double(sounds.size());
    const double with = bench_median(resampled) * 1e3 / count;
    const double without = bench_median(not_resampled) * 1e3 / count;
    std::printf("\nwhole runs, cold: DMAUD.EXE 1 -s FILE -q for each of the %zu real sounds as a\n",
                sounds.size());
    std::printf("16-bit WAV file, into the demo's DOOM.WAD (medians of %d rounds)   ms per sound\n",
                PROCESS_ROUNDS);
    std::printf("  %-62s %8.3f\n", "at the sound's own rate (read, resampled, stored)", with);
    std::printf("  %-62s %8.3f\n", "already at its stored rate, 22050 or 11025 Hz (read, stored)",
                without);
    std::printf("  %-62s %8.3f\n", "the difference: resampling, and reading the longer file",
                with - without);
    if (!ok) std::printf("a run failed: the figures are incomplete\n");
}

}  // namespace

int main() {
    char work_template[] = "/tmp/wws-resample-bench-XXXXXX";
    if (mkdtemp(work_template) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = work_template;
    std::printf("Resampler benchmark: libsoxr's recipes, each output rounded to 8 bits as the\n");
    std::printf("lump stores it, against VHQ's float output. identical, max: 8-bit samples\n");
    std::printf("equal to and furthest from VHQ's 8-bit output; SNR: the 8-bit sound against\n");
    std::printf("VHQ's float output; ceiling: VHQ's own output rounded to 8 bits, the best an\n");
    std::printf("8-bit sound can do; ms/sound: warm, in this process, best of %d rounds\n",
                TIMED_ROUNDS);
    std::vector<Sound> sounds;
    const bool ok = demo_sounds(work / "demo", &sounds);
    if (ok) compare("the demo's WAV files at rates outside 11025-22050 Hz", sounds);
    const std::vector<RealSound> real_files = bench_real_sounds();
    std::vector<Sound> real;
    for (const RealSound& sound : real_files) real.push_back({sound.mono, sound.rate});
    compare("real sound files (alsa-utils, sound-theme-freedesktop) outside 11025-22050 Hz", real);
    for (int rate : FREEDOOM_TEST_RATES) {
        std::vector<Sound> game_sounds;
        if (!fs::exists(BENCH_FREEDOOM_WAD) || !freedoom_sounds(rate, &game_sounds)) continue;
        const std::string title =
            "freedoom1.wad's slot sounds, brought to " + std::to_string(rate) + " Hz";
        compare(title.c_str(), game_sounds);
    }
    whole_runs(work / "runs", real_files);
    std::error_code error;
    fs::remove_all(work, error);
    return ok ? 0 : 1;
}
