// Sound files for the demo and the tests, written with libsndfile straight to their path.
#include "tools/support/sound_file.h"

#include <sndfile.h>

bool wav_write_int(const std::string& path, int sf_format, int rate, int channels,
                   const std::vector<int32_t>& frames, std::string* error) {
    // The channel test comes first so the remainder is never taken by zero; an empty vector
    // passes.
    if (channels <= 0 || frames.size() % size_t(channels) != 0) {
        *error = "samples do not fill whole frames";
        return false;
    }
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = sf_format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // With no handle to ask, the null argument fetches the reason the open itself failed.
    if (file == nullptr) {
        *error = sf_strerror(nullptr);
        return false;
    }
    // Counts single samples, not frames: six values in stereo are three frames.
    const sf_count_t count = sf_count_t(frames.size());
    bool ok = sf_write_int(file, frames.data(), count) == count;
    // The reason must be read before the close, which frees the handle.
    if (!ok) *error = sf_strerror(file);
    // Closing comes first in the test so it also happens after a failed write, whose error is then
    // kept.
    if (sf_close(file) != 0 && ok) {
        *error = "cannot finish " + path;
        ok = false;
    }
    return ok;
}

bool sound_file_write_float(const std::string& path, int sf_format, int rate, int channels,
                            const std::vector<float>& frames) {
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = sf_format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    // 0.0 is the least compression on libsndfile's 0 to 1 scale; it must be set before any audio
    // is written.
    double best = 0.0;
    sf_command(file, SFC_SET_COMPRESSION_LEVEL, &best, sizeof best);
    // Counts whole frames here, as sf_writef_float expects: six floats in stereo give 3.
    const sf_count_t count = sf_count_t(frames.size() / size_t(channels));
    const bool ok = sf_writef_float(file, frames.data(), count) == count;
    return sf_close(file) == 0 && ok;
}
