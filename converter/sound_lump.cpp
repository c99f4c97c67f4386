// Sound lump codec: header checks, the padding, 8-bit quantisation and resampling into
// the range of rates the game plays.
#include "converter/sound_lump.h"

#include "converter/le_bytes.h"
#include "converter/resample.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr uint8_t SOUND_MAX_LEVEL = 255;
constexpr double SOUND_HALF_SCALE = 128.0;
// Samples passed along at a time where no resampling is needed.
constexpr size_t PIECE_SAMPLES = 1024;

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

namespace {

// Room at the front of a lump for its header and leading padding, which lump_finish fills.
constexpr size_t LUMP_FRONT = SOUND_HEADER_SIZE + SOUND_PADDING;

// Completes a lump whose played samples follow LUMP_FRONT bytes of room: lengthened with
// silence to SOUND_MIN_PLAYED, the padding on both ends, then the header.
void lump_finish(uint16_t rate, std::vector<uint8_t>* lump) {
    if (lump->size() < LUMP_FRONT + SOUND_MIN_PLAYED)
        lump->resize(LUMP_FRONT + SOUND_MIN_PLAYED, SOUND_SILENCE);
    const uint8_t first = (*lump)[LUMP_FRONT], last = lump->back();
    std::fill(lump->begin() + SOUND_HEADER_SIZE, lump->begin() + LUMP_FRONT, first);
    lump->insert(lump->end(), SOUND_PADDING, last);
    le_put_u16(lump->data(), SOUND_FORMAT_DIGITAL);
    le_put_u16(lump->data() + 2, rate);
    le_put_u32(lump->data() + 4, uint32_t(lump->size() - SOUND_HEADER_SIZE));
}

}  // namespace

std::vector<uint8_t> lump_encode(uint16_t rate, const std::vector<uint8_t>& samples) {
    std::vector<uint8_t> lump;
    lump.reserve(LUMP_FRONT + std::max(samples.size(), SOUND_MIN_PLAYED) + SOUND_PADDING);
    lump.resize(LUMP_FRONT);
    lump.insert(lump.end(), samples.begin(), samples.end());
    lump_finish(rate, &lump);
    return lump;
}

float lump_level(uint8_t sample) {
    return float((double(sample) - SOUND_HALF_SCALE) / SOUND_HALF_SCALE);
}

void lump_quantise_samples(const float* from, size_t count, uint8_t* to) {
    // In float, with no branch, so that the compiler does several samples at a time (this
    // file is built to let it): scaled by 128, which is exact, the sample's floor and the
    // fraction above it are exact too, and rounding half up is whole + (fraction >= 0.5).
    // Clamped first to just past full scale, where every value stays exact and converts.
    constexpr float BEYOND_SCALE = 129.0f;
    for (size_t i = 0; i < count; ++i) {
        float scaled = from[i] * float(SOUND_HALF_SCALE);
        const bool number = scaled == scaled;
        scaled = scaled > -BEYOND_SCALE ? scaled : -BEYOND_SCALE;
        scaled = scaled < BEYOND_SCALE ? scaled : BEYOND_SCALE;
        int whole = int(scaled);
        whole -= float(whole) > scaled ? 1 : 0;
        const float fraction = scaled - float(whole);
        int level = whole + int(SOUND_HALF_SCALE) + (fraction >= 0.5f ? 1 : 0);
        level = level > 0 ? level : 0;
        level = level < SOUND_MAX_LEVEL ? level : SOUND_MAX_LEVEL;
        to[i] = number ? uint8_t(level) : SOUND_SILENCE;
    }
}

uint8_t lump_quantise(float value) {
    uint8_t sample = 0;
    lump_quantise_samples(&value, 1, &sample);
    return sample;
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

namespace {

// The resampler spreads every sample over its filter's length, hundreds of samples or
// more: a NaN or an infinity there turns that whole stretch into NaN (stored as silence),
// and a value far beyond full scale rings across it at full scale. So each sample is
// first taken within full scale, NaN as silence, as it is stored where no resampling
// happens.
void limit_to_full_scale(float* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const float value = samples[i];
        samples[i] = value == value ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
    }
}

}  // namespace

bool lump_stream_at_target_rate(const SoundSource& source, LumpFormat format, int* target,
                                const SampleWriter& write, size_t* length, std::string* error) {
    const int rate = source.rate;
    if (rate <= 0) {
        *error = "sample rate " + std::to_string(rate) + " Hz";
        return false;
    }
    *target = lump_target_rate(rate, format);
    // Past this many samples the sound is certainly too long to store: none more is read.
    const size_t most = lump_max_source_samples(rate, format);
    size_t count = 0;
    const bool resampling = *target != rate;
    const SampleReader bounded = [&](float* into, size_t want, size_t* got, std::string* why) {
        if (!source.read(into, want, got, why)) return false;
        if (resampling) limit_to_full_scale(into, *got);
        count += *got;
        return count <= most || lump_length_fits(count, rate, why, format);
    };
    if (resampling) {
        size_t resampled_from = 0;
        if (!resample_stream(bounded, rate, *target, write, &resampled_from, error)) return false;
        *length = resample_length(resampled_from, rate, *target);
    } else {
        std::vector<float> piece(PIECE_SAMPLES);
        for (;;) {
            size_t got = 0;
            if (!bounded(piece.data(), piece.size(), &got, error)) return false;
            if (got == 0) break;
            write(piece.data(), got);
        }
        *length = count;
    }
    if (count == 0) {
        *error = "no samples";
        return false;
    }
    return true;
}

size_t lump_stored_capacity(size_t frames, int rate, LumpFormat format) {
    if (rate <= 0) return 0;
    const size_t bounded =
        std::min({frames, SOUND_RESERVE_MAX_FRAMES, lump_max_source_samples(rate, format)});
    return resample_length(bounded, rate, lump_target_rate(rate, format));
}

bool lump_from_source(const SoundSource& source, size_t frames, std::vector<uint8_t>* lump,
                      std::string* error) {
    std::vector<uint8_t> made;
    made.reserve(LUMP_FRONT + lump_stored_capacity(frames, source.rate, LUMP_FORMAT_DMX) +
                 SOUND_MIN_PLAYED + SOUND_PADDING);
    made.resize(LUMP_FRONT);
    int target = 0;
    size_t length = 0;
    if (!lump_stream_at_target_rate(source, LUMP_FORMAT_DMX, &target,
                                    sample_appender<uint8_t, lump_quantise_samples>(&made), &length,
                                    error))
        return false;
    // A sound that resampled down to nothing still becomes a (silent) playable lump.
    made.resize(LUMP_FRONT + length);
    lump_finish(uint16_t(target), &made);
    *lump = std::move(made);
    return true;
}

bool lump_from_pcm(const std::vector<float>& mono, int rate, std::vector<uint8_t>* lump,
                   std::string* error) {
    if (mono.empty()) {
        *error = "no samples";
        return false;
    }
    return lump_from_source({rate, sample_reader_of(mono)}, mono.size(), lump, error);
}
