// The real sound files the benchmarks store and resample, and their copies at the
// stored rate.
#include "bench/support/real_sounds.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "converter/resample.h"
#include "converter/sound_lump.h"
#include "converter/wav_file.h"
#include "tools/support/sound_file.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* REAL_SOUND_DIRS[] = {"/usr/share/sounds/alsa",
                                           "/usr/share/sounds/freedesktop/stereo"};
constexpr double PCM16_SCALE = 32767.0;

}  // namespace

std::vector<RealSound> bench_real_sounds() {
    std::vector<fs::path> files;
    for (const char* dir : REAL_SOUND_DIRS) {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
            if (entry.is_regular_file() && !entry.is_symlink()) files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<RealSound> sounds;
    for (const fs::path& file : files) {
        WavSound sound;
        std::string error;
        if (!wav_read(file.string(), &sound, &error)) {
            std::fprintf(stderr, "%s: %s\n", file.c_str(), error.c_str());
            continue;
        }
        if (lump_target_rate(sound.rate) != sound.rate) {
            RealSound real;
            real.file = file;
            real.rate = sound.rate;
            real.mono = std::move(sound.mono);
            sounds.push_back(std::move(real));
        }
    }
    return sounds;
}

bool bench_write_pcm16(const fs::path& path, int rate, const std::vector<float>& mono) {
    std::vector<int32_t> frames(mono.size());
    for (size_t i = 0; i < mono.size(); ++i) {
        const double value = std::clamp(double(mono[i]), -1.0, 1.0);
        frames[i] = int32_t(uint32_t(int32_t(std::lround(value * PCM16_SCALE))) << 16);
    }
    std::string error;
    if (wav_write_int(path.string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, frames, &error))
        return true;
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    return false;
}

bool bench_write_at_stored_rate(const fs::path& path, const RealSound& sound) {
    const int stored = lump_target_rate(sound.rate);
    std::vector<float> resampled;
    std::string error;
    if (!resample_rates(sound.mono, sound.rate, stored, &resampled, &error)) {
        std::fprintf(stderr, "%s: %s\n", sound.file.c_str(), error.c_str());
        return false;
    }
    return bench_write_pcm16(path, stored, resampled);
}
