// Sound lump codec: header checks, the padding, 8-bit quantisation and resampling into
// the range of rates the game plays.
#include "converter/sound_lump.h"

#include "converter/le_bytes.h"
#include "converter/resample.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint8_t SOUND_MAX_LEVEL = 255;
constexpr double SOUND_HALF_SCALE = 128.0;

}  // namespace

bool lump_read_header(const uint8_t* data, size_t size, SoundLumpHeader* header,
                      std::string* error) {
    // Some data files hold 4-byte dummy lumps where a sound would be.
    if (size < SOUND_HEADER_SIZE) {
        *error = "not a digital sound lump (only " + std::to_string(size) + " bytes)";
        return false;
    }
    header->format = le_get_u16(data);
    header->rate = le_get_u16(data + 2);
    header->sample_count = le_get_u32(data + 4);
    if (header->format != SOUND_FORMAT_DIGITAL) {
        *error = "not a digital sound lump (format " + std::to_string(header->format) + ")";
        return false;
    }
    const size_t room = size - SOUND_HEADER_SIZE;
    if (header->sample_count > room) {
        *error = "not a digital sound lump (" + std::to_string(header->sample_count) +
                 " samples, room for " + std::to_string(room) + ")";
        return false;
    }
    return true;
}

bool lump_has_padding(const uint8_t* samples, size_t count) {
    if (count < 2 * SOUND_PADDING + 1) return false;
    const uint8_t first = samples[SOUND_PADDING];
    const uint8_t last = samples[count - SOUND_PADDING - 1];
    for (size_t i = 0; i < SOUND_PADDING; ++i) {
        if (samples[i] != first || samples[count - 1 - i] != last) return false;
    }
    return true;
}

bool lump_decode(const std::vector<uint8_t>& lump, DecodedSound* sound, std::string* error) {
    SoundLumpHeader header;
    if (!lump_read_header(lump.data(), lump.size(), &header, error)) return false;
    if (header.rate == 0) {
        *error = "not a digital sound lump (rate 0)";
        return false;
    }
    const uint8_t* samples = lump.data() + SOUND_HEADER_SIZE;
    size_t count = header.sample_count;
    sound->rate = header.rate;
    sound->padded = lump_has_padding(samples, count);
    if (sound->padded) {
        samples += SOUND_PADDING;
        count -= 2 * SOUND_PADDING;
    }
    sound->samples.assign(samples, samples + count);
    return true;
}

std::vector<uint8_t> lump_encode(uint16_t rate, const std::vector<uint8_t>& samples) {
    std::vector<uint8_t> played = samples;
    if (played.size() < SOUND_MIN_PLAYED) played.resize(SOUND_MIN_PLAYED, SOUND_SILENCE);
    const size_t count = played.size() + 2 * SOUND_PADDING;

    std::vector<uint8_t> lump(SOUND_HEADER_SIZE);
    lump.reserve(SOUND_HEADER_SIZE + count);
    le_put_u16(lump.data(), SOUND_FORMAT_DIGITAL);
    le_put_u16(lump.data() + 2, rate);
    le_put_u32(lump.data() + 4, uint32_t(count));
    lump.insert(lump.end(), SOUND_PADDING, played.front());
    lump.insert(lump.end(), played.begin(), played.end());
    lump.insert(lump.end(), SOUND_PADDING, played.back());
    return lump;
}

float lump_level(uint8_t sample) {
    return float((double(sample) - SOUND_HALF_SCALE) / SOUND_HALF_SCALE);
}

uint8_t lump_quantise(float value) {
    if (std::isnan(value)) return SOUND_SILENCE;
    // libsndfile reads 8-bit sample u as (u - 128) / 128, so this gives u back exactly.
    const double level = double(value) * SOUND_HALF_SCALE + SOUND_HALF_SCALE;
    if (level <= 0.0) return 0;
    if (level >= SOUND_MAX_LEVEL) return SOUND_MAX_LEVEL;
    // Rounds half up as lround does for a positive level, without its library call per
    // sample: the fraction left by the whole part is exact in a double of this size.
    const int whole = int(level);
    return uint8_t(whole + (level - whole >= 0.5 ? 1 : 0));
}

namespace {

int highest_rate(LumpFormat format) {
    return format == LUMP_FORMAT_WAV ? WAV_LUMP_RATE_HIGH : SOUND_RATE_HIGH;
}

size_t most_samples(LumpFormat format) {
    return format == LUMP_FORMAT_WAV ? WAV_LUMP_MAX_SAMPLES : SOUND_MAX_SAMPLES;
}

}  // namespace

int lump_target_rate(int rate, LumpFormat format) {
    if (rate < SOUND_RATE_LOW) return SOUND_RATE_LOW;
    if (rate > highest_rate(format)) return highest_rate(format);
    return rate;
}

namespace {

// The length a sound of `count` samples at `rate` (positive) has once stored.
size_t stored_length(size_t count, int rate, LumpFormat format) {
    return resample_length(count, rate, lump_target_rate(rate, format));
}

}  // namespace

bool lump_length_fits(size_t count, int rate, std::string* error, LumpFormat format) {
    const size_t limit = most_samples(format);
    if (rate > 0 && stored_length(count, rate, format) <= limit) return true;
    const int seconds = int(limit / size_t(highest_rate(format)));
    const std::string length =
        seconds >= 60 ? std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s"
                      : std::to_string(seconds) + " s";
    *error = "sound too long: the game engines load at most " + std::to_string(limit) +
             (format == LUMP_FORMAT_WAV ? " 16-bit samples (" : " samples (") + length + " at " +
             std::to_string(highest_rate(format)) + " Hz)";
    return false;
}

size_t lump_max_source_samples(int rate, LumpFormat format) {
    if (rate <= 0) return 0;
    // The stored length rounds count * target / rate: the longest count that stays
    // within the limit, found from the estimate and held to the rounding exactly.
    const size_t limit = most_samples(format);
    size_t count = size_t(double(limit) * rate / lump_target_rate(rate, format)) + 2;
    while (count > 0 && stored_length(count, rate, format) > limit) --count;
    return count;
}

size_t lump_max_raw_samples() { return lump_max_source_samples(UINT16_MAX) + 2 * SOUND_PADDING; }

bool lump_sound_at_target_rate(const std::vector<float>& mono, int rate, LumpFormat format,
                               int* target, std::vector<float>* resampled, std::string* error) {
    if (mono.empty()) {
        *error = "no samples";
        return false;
    }
    if (rate <= 0) {
        *error = "sample rate " + std::to_string(rate) + " Hz";
        return false;
    }
    if (!lump_length_fits(mono.size(), rate, error, format)) return false;
    *target = lump_target_rate(rate, format);
    return *target == rate || resample_rates(mono, rate, *target, resampled, error);
}

bool lump_from_pcm(const std::vector<float>& mono, int rate, std::vector<uint8_t>* lump,
                   std::string* error) {
    int target = 0;
    std::vector<float> resampled;
    if (!lump_sound_at_target_rate(mono, rate, LUMP_FORMAT_DMX, &target, &resampled, error))
        return false;
    const std::vector<float>& sound = target != rate ? resampled : mono;

    std::vector<uint8_t> samples(sound.size());
    std::transform(sound.begin(), sound.end(), samples.begin(), lump_quantise);
    // A sound that resampled down to nothing still becomes a (silent) playable lump.
    *lump = lump_encode(uint16_t(target), samples);
    return true;
}
