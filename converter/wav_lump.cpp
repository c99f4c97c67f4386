// WAV lumps: the quantisation to 16 bits, the rate and length kept within what the
// engines take, and libsndfile's in-memory WAV files both ways.
#include "converter/wav_lump.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "converter/sound_lump.h"
#include "converter/wav_file.h"

namespace {

constexpr size_t RIFF_HEADER_SIZE = 12;
constexpr double WAV_HALF_SCALE = 32768.0;
constexpr int16_t WAV_MAX_LEVEL = 32767;
constexpr int16_t WAV_MIN_LEVEL = -32768;

bool failure(const std::string& reason, std::string* error) {
    *error = "not a WAV sound lump (" + reason + ")";
    return false;
}

}  // namespace

bool wav_lump_is(const std::vector<uint8_t>& lump) {
    return lump.size() >= RIFF_HEADER_SIZE && std::memcmp(lump.data(), "RIFF", 4) == 0 &&
           std::memcmp(lump.data() + 8, "WAVE", 4) == 0;
}

int16_t wav_lump_quantise(float value) {
    if (std::isnan(value)) return 0;
    const double level = double(value) * WAV_HALF_SCALE;
    if (level >= WAV_MAX_LEVEL) return WAV_MAX_LEVEL;
    if (level <= WAV_MIN_LEVEL) return WAV_MIN_LEVEL;
    // Rounds half up without a library call per sample: moved above zero, the whole
    // part is the floor, and the fraction is exact in a double of this size.
    const double above = level - WAV_MIN_LEVEL + 0.5;
    return int16_t(int(above) + WAV_MIN_LEVEL);
}

namespace {

void wav_lump_quantise_samples(const float* from, size_t count, int16_t* to) {
    std::transform(from, from + count, to, wav_lump_quantise);
}

}  // namespace

bool wav_lump_from_source(const SoundSource& source, size_t frames, std::vector<uint8_t>* lump,
                          std::string* error) {
    std::vector<int16_t> samples;
    samples.reserve(lump_stored_capacity(frames, source.rate, LUMP_FORMAT_WAV));
    int target = 0;
    size_t length = 0;
    if (!lump_stream_at_target_rate(source, LUMP_FORMAT_WAV, &target,
                                    sample_appender<int16_t, wav_lump_quantise_samples>(&samples),
                                    &length, error))
        return false;
    samples.resize(length);
    // A sound that resampled down to nothing still becomes a (silent) lump with a sound.
    if (samples.empty()) samples.push_back(0);
    return wav_make_s16(target, samples, lump, error);
}

bool wav_lump_from_pcm(const std::vector<float>& mono, int rate, std::vector<uint8_t>* lump,
                       std::string* error) {
    if (mono.empty()) {
        *error = "no samples";
        return false;
    }
    return wav_lump_from_source({rate, sample_reader_of(mono)}, mono.size(), lump, error);
}

bool wav_lump_decode(const std::vector<uint8_t>& lump, WavLumpSound* sound, std::string* error) {
    WavSound read;
    std::string reason;
    if (!wav_memory_read(lump, &read, &reason)) return failure(reason, error);
    sound->rate = read.rate;
    sound->samples.resize(read.mono.size());
    std::transform(read.mono.begin(), read.mono.end(), sound->samples.begin(), wav_lump_quantise);
    return true;
}

bool wav_lump_header(const std::vector<uint8_t>& lump, int* rate, size_t* samples,
                     std::string* error) {
    WavHeader header;
    std::string reason;
    if (!wav_memory_header(lump, &header, &reason)) return failure(reason, error);
    *rate = header.rate;
    *samples = header.frames;
    return true;
}
