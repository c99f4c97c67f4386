// Sound files on the host: WAV (and whatever else libsndfile reads) in, mixed to mono;
// 8-bit WAV out, written beside the target and renamed into place; raw .SND bytes in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A sound as read from a file: mono, on libsndfile's -1..1 float scale.
struct WavSound {
    int rate = 0;
    int channels = 0;         // of the file, before mixing
    std::vector<float> mono;  // channels averaged
};

// Reads a sound file through libsndfile, averaging the channels; only a regular file,
// refused without blocking otherwise. Returns false with libsndfile's reason (or "no
// samples", "not a regular file", the length limit of lump_length_fits, or for a format
// libsndfile does not read "not a sound file this converter reads ...") in *error.
bool wav_read(const std::string& host_path, WavSound* sound, std::string* error);

// Writes 8-bit unsigned mono PCM samples as a WAV file at `rate`: into a new file of
// its own beside host_path, flushed, then renamed onto it. Only a regular file (or
// nothing) may stand at host_path. On false nothing is left behind and *error names
// the failed step ("finish: Permission denied", "not a regular file").
bool wav_write_u8(const std::string& host_path, int rate, const std::vector<uint8_t>& samples,
                  std::string* error);

// Writes interleaved frames given as libsndfile's full-scale 32-bit ints (a 16-bit
// sample s is s << 16) in a libsndfile integer, ADPCM or companded format
// (SF_FORMAT_WAV | SF_FORMAT_PCM_16 ...; float files would get the ints unscaled), the
// same way as wav_write_u8. Used to make demo and test sounds.
bool wav_write_int(const std::string& host_path, int sf_format, int rate, int channels,
                   const std::vector<int32_t>& frames, std::string* error);

// Reads a whole regular file of at most max_size bytes. Returns false with the reason.
bool wav_read_raw(const std::string& host_path, size_t max_size, std::vector<uint8_t>* data,
                  std::string* error);
