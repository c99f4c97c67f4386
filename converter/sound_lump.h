// The game's digital sound lump (a little-endian header: u16 format 3, u16 sample rate,
// u32 sample count, then 8-bit unsigned samples) and the padding the game skips; also
// turning any mono PCM sound into a lump the game plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/sample_stream.h"
#include "platform/lump_format_setting.h"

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
// The longest sound stored: 4194304 samples at its stored rate, padding not counted
// (3 min 10 s at 22050 Hz, 6 min 20 s at 11025 Hz). Debian's engine, dsda-doom 0.25.6,
// reads every sound lump of the game into memory at start-up, played or not, and stops
// with "Z_Malloc: Failure trying to allocate N bytes" when that memory is not there.
// It has no limit of its own: a single lump of 2,000,000,000 samples loaded, and so did
// all 61 slots holding 9-minute sounds, which took 1.4 GB (on a machine with 24 GB); the
// same WAD failed at start-up under a 1.2 GB address-space limit, as it would on a
// smaller machine. So the limit is memory, and how much a machine has is not known
// here: 61 slots at this limit take a quarter of a gigabyte, a sixth of the 9-minute
// case. How sure: the caching of every sound and the failure are observed and agree
// with the engine's source; the failing length depends on the machine.
constexpr size_t SOUND_MAX_SAMPLES = size_t(1) << 22;
// The highest rate a WAV lump keeps: 48000 Hz, the rate of most recordings made today,
// which the engines' SDL mixing takes like any other; higher ones are resampled to it.
constexpr int WAV_LUMP_RATE_HIGH = 48000;
// The longest WAV lump: as many bytes of samples as the longest DMX lump, so half the
// samples, since each takes two bytes. The limit is the engines' memory, and dsda-doom
// holds every sound lump's bytes from its start, whatever their format: bytes are what
// count there. Seen with dsda-doom 0.25.6: freedoom1.wad with every sound lump a WAV of
// SOUND_MAX_SAMPLES samples failed at start-up with "Z_Malloc: Failure" under the
// address-space limit that the longest DMX lumps start under, and played demo1 with
// WAVs of this length. Woof! turns every sound into its mixer's format at start, which
// grows with the sound's seconds, and this length is shorter in seconds than the DMX
// limit at every rate. How sure: the failure is observed and agrees with the engine's
// caching of every lump; where it falls depends on the machine.
constexpr size_t WAV_LUMP_MAX_SAMPLES = SOUND_MAX_SAMPLES / 2;
// The most frames room is made for up front, as a sound file's header gives their count:
// growing the sound as it is read would touch each new page of memory several times
// over, and a header claiming more still costs no more than this much room, untouched.
constexpr size_t SOUND_RESERVE_MAX_FRAMES = size_t(1) << 20;

// The most samples a raw sound lump may carry, its padding included: what the highest
// rate its 16-bit field holds gives, once stored, within SOUND_MAX_SAMPLES.
size_t lump_max_raw_samples();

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

// True when `count` samples at `rate` stay within the format's most samples
// (SOUND_MAX_SAMPLES, or WAV_LUMP_MAX_SAMPLES) once stored at lump_target_rate; false
// with a reason naming the limit ("sound too long: ...").
bool lump_length_fits(size_t count, int rate, std::string* error,
                      LumpFormat format = LUMP_FORMAT_DMX);
// How many samples at `rate` may be read from a file before the sound is certainly too
// long to store in the format: exactly the longest length lump_length_fits takes. What
// is read is bounded by this and by what the file holds; its header's counts decide
// nothing.
size_t lump_max_source_samples(int rate, LumpFormat format = LUMP_FORMAT_DMX);

// Builds a lump at `rate` from 8-bit samples (at most SOUND_MAX_SAMPLES): lengthened
// with silence to SOUND_MIN_PLAYED, then 16 copies of the first sample before and of
// the last after, the count including them.
std::vector<uint8_t> lump_encode(uint16_t rate, const std::vector<uint8_t>& samples);

// One sample from the -1..1 float scale to 8-bit unsigned, rounded, clamped at full
// scale (never wrapping); NaN becomes silence.
uint8_t lump_quantise(float value);
// lump_quantise of `count` samples, into `to`.
void lump_quantise_samples(const float* from, size_t count, uint8_t* to);
// An 8-bit unsigned sample on the float scale, as libsndfile reads one; lump_quantise
// gives it back exactly.
float lump_level(uint8_t sample);

// The rate a sound is stored at: its own within 11025-22050 Hz (11025-48000 Hz for a
// WAV lump), else the nearer bound.
int lump_target_rate(int rate, LumpFormat format = LUMP_FORMAT_DMX);

// Reads the sound `source` gives and hands it to `write` a piece at a time, brought to
// lump_target_rate for the format (*target): refused with a reason when it has no
// positive rate, no samples, or is too long (lump_length_fits; reading stops there), or
// cannot be resampled. A sound that is resampled has each sample taken within full scale
// first, NaN as silence, so that one bad sample stays one click. The first *length
// samples written are the sound to store.
bool lump_stream_at_target_rate(const SoundSource& source, LumpFormat format, int* target,
                                const SampleWriter& write, size_t* length, std::string* error);

// The samples to make room for when a file's header says it holds `frames` at `rate`:
// their stored length, within the format's limit and a bound of its own, so that a
// header's claim costs little.
size_t lump_stored_capacity(size_t frames, int rate, LumpFormat format);

// Turns the sound `source` gives (`frames` long, as far as its header says) into a lump
// the game engines play, as lump_from_pcm does, holding no more than a piece of it
// before its 8-bit samples. Returns false with lump_stream_at_target_rate's reason.
bool lump_from_source(const SoundSource& source, size_t frames, std::vector<uint8_t>* lump,
                      std::string* error);

// Turns a mono float sound at any positive rate into a lump the game engines play:
// resampled to lump_target_rate when needed, quantised, lengthened when too short,
// padded. Returns false with a reason when the sound is empty, too long
// (lump_length_fits), or cannot be resampled.
bool lump_from_pcm(const std::vector<float>& mono, int rate, std::vector<uint8_t>* lump,
                   std::string* error);
