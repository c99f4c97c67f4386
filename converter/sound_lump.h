// The game's digital sound lump (a little-endian header: u16 format 3, u16 sample rate,
// u32 sample count, then 8-bit unsigned samples) and the padding the game skips; also
// turning any mono PCM sound into a lump the game plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t SOUND_FORMAT_DIGITAL = 3;
constexpr size_t SOUND_HEADER_SIZE = 8;
// Samples at each end of a lump that the game and the source ports always skip.
constexpr size_t SOUND_PADDING = 16;
// A lump of 48 samples or fewer, padding counted, is not played: 17 must remain.
constexpr size_t SOUND_MIN_PLAYED = 17;
constexpr uint8_t SOUND_SILENCE = 128;
// Rates every game version that plays more than one rate takes; others are resampled.
constexpr int SOUND_RATE_LOW = 11025;
constexpr int SOUND_RATE_HIGH = 22050;
// Upper bound on the samples of one sound (about 25 minutes at 22050 Hz), so that the
// lump's 32-bit count always holds it and memory stays bounded.
constexpr size_t SOUND_MAX_SAMPLES = size_t(1) << 25;

struct SoundLumpHeader {
    uint16_t format;
    uint16_t rate;
    uint32_t sample_count;
};

// A sound as it comes out of a lump: the samples the game plays.
struct DecodedSound {
    uint16_t rate = 0;
    bool padded = false;           // the lump carried the padding, dropped here
    std::vector<uint8_t> samples;  // without the padding when padded
};

// Reads the header and checks format 3 and a sample count the bytes can hold. Returns
// false with a reason ("not a digital sound lump (format 0)") otherwise.
bool lump_read_header(const uint8_t* data, size_t size, SoundLumpHeader* header,
                      std::string* error);

// True when the samples carry the padding: at least 33 of them, the first 16 all equal
// to the 17th and the last 16 all equal to the one before them.
bool lump_has_padding(const uint8_t* samples, size_t count);

// Decodes a lump: header checked as above, rate not 0, padding dropped where present.
// Returns false with a reason otherwise.
bool lump_decode(const std::vector<uint8_t>& lump, DecodedSound* sound, std::string* error);

// Builds a lump at `rate` from 8-bit samples (at most SOUND_MAX_SAMPLES): lengthened
// with silence to SOUND_MIN_PLAYED, then 16 copies of the first sample before and of
// the last after, the count including them.
std::vector<uint8_t> lump_encode(uint16_t rate, const std::vector<uint8_t>& samples);

// One sample from the -1..1 float scale to 8-bit unsigned, rounded, clamped at full
// scale (never wrapping); NaN becomes silence.
uint8_t lump_quantise(float value);

// The rate a sound is stored at: its own within 11025-22050 Hz, else the nearer bound.
int lump_target_rate(int rate);

// Turns a mono float sound at any positive rate into a lump: resampled to
// lump_target_rate when needed, quantised, padded. Returns false with a reason when the
// sound is empty, too long, or cannot be resampled.
bool lump_from_pcm(const std::vector<float>& mono, int rate, std::vector<uint8_t>* lump,
                   std::string* error);
