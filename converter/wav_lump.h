// The sound lump as a RIFF WAVE file (WAVEWAD_LUMP_FORMAT=wav), which the engines that
// hand sound lumps to SDL's WAV loader (Woof!, dsda-doom) play at its own rate and
// depth: made from a mono sound as 16-bit PCM at 11025-48000 Hz without the game's
// padding, and known and read back by its content, whatever made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/sample_stream.h"

// True when the bytes begin as a RIFF WAVE file does: "RIFF", a size, "WAVE".
bool wav_lump_is(const std::vector<uint8_t>& lump);

// One sample from the -1..1 float scale to 16-bit signed, rounded (halves up), clamped
// at full scale (never wrapping); NaN becomes silence. libsndfile reads 16-bit sample s
// as s / 32768, which this gives back exactly.
int16_t wav_lump_quantise(float value);

// Turns a mono float sound at any positive rate into a WAV lump: resampled to
// lump_target_rate(rate, LUMP_FORMAT_WAV) when needed, quantised, one silent sample
// when nothing is left. Returns false with a reason when the sound is empty, too long
// (lump_length_fits), or cannot be resampled.
bool wav_lump_from_pcm(const std::vector<float>& mono, int rate, std::vector<uint8_t>* lump,
                       std::string* error);

// The same for the sound `source` gives (`frames` long, as far as its header says),
// holding no more than a piece of it before its 16-bit samples.
bool wav_lump_from_source(const SoundSource& source, size_t frames, std::vector<uint8_t>* lump,
                          std::string* error);

// A WAV lump's sound: its rate and its samples in 16 bits, channels averaged.
struct WavLumpSound {
    int rate = 0;
    std::vector<int16_t> samples;
};
// Decodes a WAV lump in any form libsndfile reads. Returns false with a reason ("not a
// WAV sound lump (read: ...)") otherwise.
bool wav_lump_decode(const std::vector<uint8_t>& lump, WavLumpSound* sound, std::string* error);
// The rate and length in samples a WAV lump's header gives, without decoding it.
// Returns false with a reason as wav_lump_decode gives it.
bool wav_lump_header(const std::vector<uint8_t>& lump, int* rate, size_t* samples,
                     std::string* error);
