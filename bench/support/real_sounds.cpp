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

// Sounds are collected from two directories, narrowed to those the converter would resample, and
// written out as WAV files. A RealSound from bench_real_sounds carries its path, which
// bench_write_as_wav can reopen to keep the original channels, and its mono samples, which
// bench_write_at_stored_rate resamples and hands to bench_write_pcm16. Decoded samples go through
// pcm16_frames before wav_write_int. The functions share no state.
constexpr const char* REAL_SOUND_DIRS[] = {"/usr/share/sounds/alsa",
                                           "/usr/share/sounds/freedesktop/stereo"};
constexpr double PCM16_SCALE = 32767.0;

// Samples on the -1..1 scale as 16-bit ones in libsndfile's full-scale 32-bit ints.
std::vector<int32_t> pcm16_frames(const std::vector<float>& samples) {
    std::vector<int32_t> frames(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        // Decoded lossy audio can overshoot full scale. Unclamped, 1.5 would round to 49151, and
        // the shift below would set the sign bit, turning a loud peak into a negative sample.
        const double value = std::clamp(double(samples[i]), -1.0, 1.0);
        // 0.5 gives 16383.5, rounded to 16384 and shifted to 1073741824; -1.0 gives -32767, so
        // -32768 is never produced. The shift is done unsigned because shifting a negative int
        // left is undefined before C++20.
        frames[i] = int32_t(uint32_t(int32_t(std::lround(value * PCM16_SCALE))) << 16);
    }
    return frames;
}

}  // namespace

std::vector<RealSound> bench_real_sounds() {
    std::vector<fs::path> files;
    for (const char* dir : REAL_SOUND_DIRS) {
        // With an error code, a directory that cannot be opened yields an empty range instead of
        // an exception, so a missing package only shortens the list.
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
            // is_regular_file follows links, so the second test is what keeps a linked sound from
            // being counted twice.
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

bool bench_write_as_wav(const fs::path& source, const fs::path& path) {
    SF_INFO info = {};
    SNDFILE* file = sf_open(source.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "%s: %s\n", source.c_str(), sf_strerror(nullptr));
        return false;
    }
    // The type mask drops the sample encoding, so a WAV of any bit depth is copied byte for byte.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) {
        sf_close(file);
        std::error_code error;
        fs::copy_file(source, path, fs::copy_options::overwrite_existing, error);
        if (!error) return true;
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.message().c_str());
        return false;
    }
    // Interleaved: 1000 stereo frames need 2000 floats, while the read below counts frames.
    std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
    const sf_count_t read = sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    if (read != info.frames) {
        // A copy shorter than its original would be timed as if it were the same sound.
        std::fprintf(stderr, "%s: read %lld of %lld frames\n", source.c_str(),
                     static_cast<long long>(read), static_cast<long long>(info.frames));
        return false;
    }
    const std::vector<int32_t> frames = pcm16_frames(samples);
    std::string error;
    if (wav_write_int(path.string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, info.samplerate,
                      info.channels, frames, &error))
        return true;
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    return false;
}

bool bench_write_pcm16(const fs::path& path, int rate, const std::vector<float>& mono) {
    const std::vector<int32_t> frames = pcm16_frames(mono);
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
        // Names the source, since nothing has been written to path yet.
        std::fprintf(stderr, "%s: %s\n", sound.file.c_str(), error.c_str());
        return false;
    }
    return bench_write_pcm16(path, stored, resampled);
}
