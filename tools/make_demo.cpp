// make_demo DIR: generates the demo drive: DIR/DOOM/DOOM.WAD, a small IWAD holding all
// 61 sound lumps as padded tones plus a few other lumps, and DIR/SOUND/01.WAV..61.WAV,
// tones at varied rates. The output is the same on every run.
#include "converter/slots.h"
#include "converter/sound_lump.h"
#include "converter/wav_file.h"
#include "tools/support/sound_file.h"
#include "tools/support/wad_image.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Marks a directory this program made, so that it alone is ever replaced.
constexpr const char* DEMO_MARKER = ".wavewad-demo";
constexpr int WAD_TONE_RATE = 11025;
constexpr double TONE_SECONDS = 0.4;
constexpr int PALETTE_COLOURS = 256;
constexpr int WAV_RATES[] = {11025, 22050, 44100, 16000, 8000, 48000};
constexpr int STEREO_EVERY = 10;  // every tenth WAV file has two channels
constexpr const char* DEMO_TEXT =
    "Wavewadswitcher demo data file: generated tones in every sound slot.\n";

// A decaying tone, one pitch per slot, on the -1..1 scale.
double tone_value(int slot, int rate, size_t frame) {
    const double frequency = 220.0 + 30.0 * slot;
    const double t = double(frame) / rate;
    return 0.7 * std::exp(-3.0 * t) * std::sin(2.0 * M_PI * frequency * t);
}

std::vector<uint8_t> sound_lump(int slot) {
    const size_t frames = size_t(WAD_TONE_RATE * TONE_SECONDS);
    std::vector<uint8_t> samples(frames);
    for (size_t i = 0; i < frames; ++i)
        samples[i] = lump_quantise(float(tone_value(slot, WAD_TONE_RATE, i)));
    return lump_encode(WAD_TONE_RATE, samples);
}

bool write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    return bool(out);
}

bool write_wad(const fs::path& path) {
    std::vector<WadImageLump> lumps;
    std::vector<uint8_t> palette(PALETTE_COLOURS * 3);
    for (int i = 0; i < PALETTE_COLOURS * 3; ++i) palette[size_t(i)] = uint8_t(i / 3);
    lumps.push_back({"PLAYPAL", palette});
    const std::string text = DEMO_TEXT;
    lumps.push_back({"WWSDEMO", std::vector<uint8_t>(text.begin(), text.end())});
    lumps.push_back({"E1M1", {}});
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot) {
        lumps.push_back({slot_lump_name(slot), sound_lump(slot)});
    }
    return write_file(path, build_wad_image(lumps));
}

bool write_wavs(const fs::path& dir, std::string* error) {
    constexpr int rate_count = int(sizeof WAV_RATES / sizeof WAV_RATES[0]);
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot) {
        const int rate = WAV_RATES[(slot - SLOT_FIRST) % rate_count];
        const int channels = slot % STEREO_EVERY == 0 ? 2 : 1;
        const size_t frames = size_t(rate * TONE_SECONDS);
        std::vector<int32_t> samples;
        for (size_t i = 0; i < frames; ++i) {
            // A tone a fifth above the data file's, so an installed slot sounds different.
            const double value = tone_value(slot * 3 / 2 + 4, rate, i);
            const int32_t sample = int32_t(std::lround(value * 32767.0)) * 65536;
            for (int c = 0; c < channels; ++c) samples.push_back(c == 0 ? sample : sample / 2);
        }
        char name[16];
        std::snprintf(name, sizeof name, "%02d.WAV", slot);
        if (!wav_write_int((dir / name).string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels,
                           samples, error)) {
            *error = (dir / name).string() + ": " + *error;
            return false;
        }
    }
    return true;
}

// Empties the way for a new demo drive: only a directory this program made, or an
// empty one, is ever removed.
bool clear_target(const fs::path& dir, std::string* error) {
    std::error_code code;
    if (!fs::exists(dir, code)) return true;
    if (fs::is_directory(dir, code) && fs::is_empty(dir, code)) return true;
    if (!fs::exists(dir / DEMO_MARKER, code)) {
        *error =
            dir.string() + " exists and is not a demo drive made by make_demo; not touching it";
        return false;
    }
    fs::remove_all(dir, code);
    if (code) {
        *error = "remove " + dir.string() + ": " + code.message();
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: make_demo DIR  (writes DIR/DOOM/DOOM.WAD and DIR/SOUND)\n");
        return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    const fs::path dir = argv[1];
    std::string error;
    std::error_code code;
    if (!clear_target(dir, &error)) {
        std::fprintf(stderr, "make_demo: %s\n", error.c_str());
        return 1;
    }
    fs::create_directories(dir / "DOOM", code);
    if (!code) fs::create_directories(dir / "SOUND", code);
    if (code) {
        std::fprintf(stderr, "make_demo: create %s: %s\n", dir.string().c_str(),
                     code.message().c_str());
        return 1;
    }
    if (!write_file(dir / DEMO_MARKER, {}) || !write_wad(dir / "DOOM" / "DOOM.WAD")) {
        std::fprintf(stderr, "make_demo: cannot write into %s\n", dir.string().c_str());
        return 1;
    }
    if (!write_wavs(dir / "SOUND", &error)) {
        std::fprintf(stderr, "make_demo: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
