// Sound files made for the demo drive and the tests, in any format libsndfile writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes interleaved frames given as libsndfile's full-scale 32-bit ints (a 16-bit
// sample s is s << 16) to `path` in a libsndfile integer, ADPCM or companded format
// (SF_FORMAT_WAV | SF_FORMAT_PCM_16 ...; float files would get the ints unscaled).
// Returns false with the reason.
bool wav_write_int(const std::string& path, int sf_format, int rate, int channels,
                   const std::vector<int32_t>& frames, std::string* error);

// Writes interleaved float frames (-1..1) to `path` in a libsndfile format, the lossy
// ones (Ogg Vorbis, Opus) at their best quality. Returns false when libsndfile cannot.
bool sound_file_write_float(const std::string& path, int sf_format, int rate, int channels,
                            const std::vector<float>& frames);
