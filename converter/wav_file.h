// Sound files on the host: WAV (and whatever else libsndfile reads) in, mixed to mono;
// 8-bit WAV out, appearing whole or not at all; raw .SND bytes in. Every byte goes
// through the host-file record, libsndfile's included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_files.h"

// A sound as read from a file: mono, on libsndfile's -1..1 float scale.
struct WavSound {
    int rate = 0;
    int channels = 0;         // of the file, before mixing
    std::vector<float> mono;  // channels averaged
};

// Reads a sound file through libsndfile, averaging the channels; only a regular file,
// refused without blocking otherwise. Returns false with the reason ("no samples",
// "not a regular file", "open: No such file or directory", for a format libsndfile does
// not read "not a sound file this converter reads ...", the sound library's reason
// worded as ours, or the length limit of lump_length_fits) in *error.
bool wav_read(const std::string& host_path, WavSound* sound, std::string* error,
              HostFiles& files = host_system_files());

// Writes 8-bit unsigned mono PCM samples as a WAV file at `rate`: into a new file of
// its own beside host_path, flushed, then renamed onto it and its directory flushed.
// Only a regular file that is not read-only (or nothing) may stand at host_path. On
// false nothing is left behind and *error names the failed step ("finish: Permission
// denied", "not a regular file", "read-only ...").
bool wav_write_u8(const std::string& host_path, int rate, const std::vector<uint8_t>& samples,
                  std::string* error, HostFiles& files = host_system_files());

// Reads a whole regular file of at most max_size bytes. Returns false with the reason.
bool wav_read_raw(const std::string& host_path, size_t max_size, std::vector<uint8_t>* data,
                  std::string* error, HostFiles& files = host_system_files());
