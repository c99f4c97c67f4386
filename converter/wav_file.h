// Sound files on the host: WAV (and whatever else libsndfile reads) in, mixed to mono;
// 8-bit and 16-bit WAV out, appearing whole or not at all; raw .SND bytes in; and WAV
// files held in memory, made and read. Every byte goes through the host-file record,
// libsndfile's included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "converter/sample_stream.h"

#include "platform/host_files.h"
#include "platform/lump_format_setting.h"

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
// worded as ours, or the length limit of lump_length_fits for `format`) in *error.
bool wav_read(const std::string& host_path, WavSound* sound, std::string* error,
              HostFiles& files = host_system_files(), LumpFormat format = LUMP_FORMAT_DMX);

// A sound file open for reading as wav_read reads one, but a piece at a time, so that
// no more of it is held than the piece asked for.
class WavReader {
public:
    WavReader();
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // Opens the file as wav_read does: only a regular file, in a format libsndfile
    // reads, with channels and a rate. False with wav_read's reason.
    bool open(const std::string& host_path, std::string* error,
              HostFiles& files = host_system_files());
    int rate() const;
    int channels() const;  // of the file, before averaging
    // The frames the file's header claims (0 when it does not say): room may be made
    // for them, nothing more.
    size_t frames() const;
    // Reads up to `most` frames, channels averaged, into `into`; *got is 0 at the end.
    // False with wav_read's reason.
    bool read(float* into, size_t most, size_t* got, std::string* error);
    // Its rate and its samples, read through read(); valid while it is open.
    SoundSource source();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Writes 8-bit unsigned mono PCM samples as a WAV file at `rate`: into a new file of
// its own beside host_path, flushed, then renamed onto it and its directory flushed.
// Only a regular file that is not read-only (or nothing) may stand at host_path. On
// false nothing is left behind and *error names the failed step ("finish: Permission
// denied", "not a regular file", "read-only ...").
bool wav_write_u8(const std::string& host_path, int rate, const std::vector<uint8_t>& samples,
                  std::string* error, HostFiles& files = host_system_files());
// Writes 16-bit signed mono PCM samples as a WAV file at `rate` (wav_make_s16's bytes),
// placed as wav_write_u8 places its file; on false nothing is left behind.
bool wav_write_s16(const std::string& host_path, int rate, const std::vector<int16_t>& samples,
                   std::string* error, HostFiles& files = host_system_files());

// A 16-bit signed mono PCM WAV file of the samples at `rate`, made in memory: the RIFF
// header, a plain PCM format chunk and the data chunk, nothing else (no PEAK or LIST
// chunk), the same bytes for the same sound every time. Returns false with
// libsndfile's reason.
bool wav_make_s16(int rate, const std::vector<int16_t>& samples, std::vector<uint8_t>* bytes,
                  std::string* error);

// What a sound file held in memory says of itself, read through libsndfile.
struct WavHeader {
    int rate = 0;
    int channels = 0;
    size_t frames = 0;
};
// Reads the header of a sound file in memory. Returns false with libsndfile's reason,
// worded as ours ("read: ...").
bool wav_memory_header(const std::vector<uint8_t>& bytes, WavHeader* header, std::string* error);
// Reads a sound file in memory as wav_read reads one from a file, channels averaged;
// its length is bounded by its bytes alone. Returns false with the reason.
bool wav_memory_read(const std::vector<uint8_t>& bytes, WavSound* sound, std::string* error);

// Reads a whole regular file of at most max_size bytes. Returns false with the reason.
bool wav_read_raw(const std::string& host_path, size_t max_size, std::vector<uint8_t>* data,
                  std::string* error, HostFiles& files = host_system_files());
