// The resampler's quality and time: the sounds the converter must resample (rates
// outside 11025-22050 Hz) resampled with libsamplerate's three sinc converters in one
// pass, and with the fastest one in lanes as the converter does it (resample.h), each
// cut or lengthened to the rounded stored length and quantised to 8 bits, each set
// against SRC_SINC_BEST_QUALITY: the
// share of identical 8-bit samples, the largest difference, and the signal-to-noise
// ratio of the float and of the 8-bit output against the best converter's float output.
// Two sets of sounds: the demo's WAV files, and freedoom1.wad's 61 slot sounds (real
// game sounds, most at 22050 Hz) brought to 44100 and 8000 Hz with the best converter;
// there the converters differ most at the top of the band each lets through. Also
// which converter's output the converter's own lumps equal: the lanes' always, the
// single fastest pass's but where it stops a sample short of the lanes and the
// lengthening repeats its last sample instead.

#include <samplerate.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"
#include "converter/resample.h"
#include "converter/slots.h"
#include "converter/sound_lump.h"
#include "converter/wad.h"
#include "converter/wav_file.h"

namespace fs = std::filesystem;

namespace {

constexpr int TIMED_ROUNDS = 3;  // each time is the best of these
// Samples at each end left out of "inside the sound", where the filters start and stop
// (the best converter's reaches about 150 samples at the stored rate).
constexpr size_t EDGE_SAMPLES = 160;
// The rates freedoom's 11025 Hz sounds are brought to: one above and one below the range.
constexpr int FREEDOOM_TEST_RATES[] = {44100, 8000};

struct Converter {
    int type;
    const char* name;
    bool lanes;  // as the converter runs it: resample_rates, in lanes where it can
};
const Converter CONVERTERS[] = {
    {SRC_SINC_FASTEST, "FASTEST in lanes (ours)", true},
    {SRC_SINC_FASTEST, "SRC_SINC_FASTEST", false},
    {SRC_SINC_MEDIUM_QUALITY, "SRC_SINC_MEDIUM_QUALITY", false},
    {SRC_SINC_BEST_QUALITY, "SRC_SINC_BEST_QUALITY", false},
};
constexpr int CONVERTER_COUNT = sizeof CONVERTERS / sizeof CONVERTERS[0];
constexpr int REFERENCE = CONVERTER_COUNT - 1;

struct Sound {
    std::vector<float> mono;
    int rate;
};

// One pass to `target` (or the converter's lanes), then the rounded stored length.
std::vector<float> resample(const Sound& sound, int target, const Converter& converter) {
    const double ratio = double(target) / sound.rate;
    std::vector<float> out;
    std::string error;
    if (converter.lanes) {
        if (!resample_rates(sound.mono, sound.rate, target, &out, &error)) return {};
    } else {
        out.resize(size_t(std::ceil(double(sound.mono.size()) * ratio)) + 64);
        SRC_DATA data = {};
        data.data_in = sound.mono.data();
        data.input_frames = long(sound.mono.size());
        data.data_out = out.data();
        data.output_frames = long(out.size());
        data.src_ratio = ratio;
        data.end_of_input = 1;
        if (src_simple(&data, converter.type, 1) != 0) return {};
        out.resize(size_t(data.output_frames_gen));
    }
    const float tail = out.empty() ? 0.0f : out.back();
    out.resize(size_t(std::round(double(sound.mono.size()) * ratio)), tail);
    return out;
}

std::vector<uint8_t> quantised(const std::vector<float>& samples) {
    std::vector<uint8_t> out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(), lump_quantise);
    return out;
}

struct Tally {
    size_t samples = 0, identical = 0;
    int max_difference = 0, max_inside = 0;
    double signal = 0, float_noise = 0;  // over the whole sound
    double inside_signal = 0, inside_float_noise = 0, inside_quantised_noise = 0;
    double seconds = 0;
    int equals_converter = 0;  // sounds whose 8-bit output is the converter's lump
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
        const double error = out[i] - level, stored = lump_level(mine[i]) - level;
        t->signal += level * level;
        t->float_noise += error * error;
        if (i >= EDGE_SAMPLES && i + EDGE_SAMPLES < out.size()) {
            t->max_inside = std::max(t->max_inside, difference);
            t->inside_signal += level * level;
            t->inside_float_noise += error * error;
            t->inside_quantised_noise += stored * stored;
        }
    }
}

// Resamples every sound with each converter and prints the table for the set.
void compare(const char* title, const std::vector<Sound>& sounds) {
    Tally tallies[CONVERTER_COUNT];
    for (const Sound& sound : sounds) {
        const int target = lump_target_rate(sound.rate);
        std::vector<float> outputs[CONVERTER_COUNT];
        for (int c = 0; c < CONVERTER_COUNT; ++c) {
            double best = INFINITY;
            for (int round = 0; round < TIMED_ROUNDS; ++round) {
                const double start = bench_now();
                outputs[c] = resample(sound, target, CONVERTERS[c]);
                best = std::min(best, bench_now() - start);
            }
            tallies[c].seconds += best;
        }
        std::vector<uint8_t> lump;
        std::string error;
        DecodedSound stored;
        const bool converted = lump_from_pcm(sound.mono, sound.rate, &lump, &error) &&
                               lump_decode(lump, &stored, &error);
        for (int c = 0; c < CONVERTER_COUNT; ++c) {
            tally(outputs[c], outputs[REFERENCE], &tallies[c]);
            tallies[c].equals_converter += converted && stored.samples == quantised(outputs[c]);
        }
    }
    std::printf("\n%s: %zu sounds\n", title, sounds.size());
    std::printf("%-23s %9s %4s %6s %8s %8s %8s %8s %7s\n", "against BEST", "identical", "max",
                "inside", "SNR", "inside", "8-bit in", "ms/sound", "own");
    for (int c = 0; c < CONVERTER_COUNT; ++c) {
        const Tally& t = tallies[c];
        std::printf("%-23s %8.2f%% %4d %6d %5.1f dB %5.1f dB %5.1f dB %8.3f %4d/%zu\n",
                    CONVERTERS[c].name,
                    100.0 * double(t.identical) / double(std::max<size_t>(t.samples, 1)),
                    t.max_difference, t.max_inside, decibels(t.signal, t.float_noise),
                    decibels(t.inside_signal, t.inside_float_noise),
                    decibels(t.inside_signal, t.inside_quantised_noise),
                    t.seconds * 1e3 / double(sounds.size()), t.equals_converter, sounds.size());
    }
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

// freedoom1.wad's slot sounds brought to `rate` with the best converter.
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
        Sound original = {std::vector<float>(decoded.samples.size()), decoded.rate};
        std::transform(decoded.samples.begin(), decoded.samples.end(), original.mono.begin(),
                       lump_level);
        sounds->push_back({resample(original, rate, CONVERTERS[REFERENCE]), rate});
    }
    return true;
}

}  // namespace

int main() {
    char work_template[] = "/tmp/wws-resample-bench-XXXXXX";
    if (mkdtemp(work_template) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = work_template;
    std::printf("Resampler benchmark: libsamplerate's sinc converters after 8-bit quantisation\n");
    std::printf("identical, max: 8-bit samples against BEST's 8-bit output; inside: without\n");
    std::printf("%zu samples at each end; SNR: float output against BEST's float output, and\n",
                EDGE_SAMPLES);
    std::printf("8-bit in(side): the stored 8-bit sound against it; own: sounds whose 8-bit\n");
    std::printf("output is exactly the lump the converter itself makes\n");
    std::vector<Sound> sounds;
    const bool ok = demo_sounds(work, &sounds);
    if (ok) compare("the demo's WAV files at rates outside 11025-22050 Hz", sounds);
    for (int rate : FREEDOOM_TEST_RATES) {
        std::vector<Sound> game_sounds;
        if (!fs::exists(BENCH_FREEDOOM_WAD) || !freedoom_sounds(rate, &game_sounds)) continue;
        const std::string title =
            "freedoom1.wad's slot sounds, brought to " + std::to_string(rate) + " Hz";
        compare(title.c_str(), game_sounds);
    }
    std::error_code error;
    fs::remove_all(work, error);
    return ok ? 0 : 1;
}
