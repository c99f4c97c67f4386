// WAV files through libsndfile, and the converter's own host file access for them.
#include "converter/wav_file.h"

#include "converter/sound_lump.h"
#include "platform/dos_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr sf_count_t READ_CHUNK_FRAMES = 4096;
constexpr const char* TEMP_SUFFIX = ".tmpXXXXXX";

// "rename: No such file or directory": the step that failed and the system's reason.
std::string system_reason(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

// Reads every frame from an open libsndfile handle into sound->mono. Reads in chunks
// until the library reports the end, so a header claiming a huge length costs nothing.
bool read_frames(SNDFILE* file, const SF_INFO& info, WavSound* sound, std::string* error) {
    if (info.channels <= 0 || info.samplerate <= 0) {
        *error = "no channels or no sample rate";
        return false;
    }
    sound->rate = info.samplerate;
    sound->channels = info.channels;
    sound->mono.clear();
    // Integer files come normalised; float files keep their values, clamped later.
    std::vector<float> chunk(size_t(READ_CHUNK_FRAMES) * size_t(info.channels));
    for (;;) {
        const sf_count_t got = sf_readf_float(file, chunk.data(), READ_CHUNK_FRAMES);
        if (got <= 0) break;
        if (sound->mono.size() + size_t(got) > SOUND_MAX_SAMPLES) {
            *error = "sound too long (more than " + std::to_string(SOUND_MAX_SAMPLES) + " samples)";
            return false;
        }
        for (sf_count_t frame = 0; frame < got; ++frame) {
            const float* first = chunk.data() + size_t(frame) * size_t(info.channels);
            double sum = 0.0;
            for (int channel = 0; channel < info.channels; ++channel) sum += first[channel];
            sound->mono.push_back(float(sum / info.channels));
        }
    }
    if (sf_error(file) != SF_ERR_NO_ERROR) {
        *error = sf_strerror(file);
        return false;
    }
    if (sound->mono.empty()) {
        *error = "no samples";
        return false;
    }
    return true;
}

}  // namespace

bool wav_read(const std::string& host_path, WavSound* sound, std::string* error) {
    SF_INFO info = {};
    SNDFILE* file = sf_open(host_path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        *error = sf_strerror(nullptr);
        return false;
    }
    const bool ok = read_frames(file, info, sound, error);
    sf_close(file);
    return ok;
}

namespace {

// Holds back the signals that end the program from outside (Ctrl-C, a hang-up, a kill
// request, the file size limit) while a temporary file exists, so that it is always
// renamed or removed first; a held signal arrives when this goes out of scope.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ})
            sigaddset(&held, signal_number);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// Writes through `fill` into a fresh temporary file beside host_path, flushes it and
// renames it into place; removes the temporary file on every failure.
template <typename Fill>
bool write_replacing(const std::string& host_path, SF_INFO info, Fill fill, std::string* error) {
    const EndingSignalsHeld held;
    std::string temp_path = host_path + TEMP_SUFFIX;
    const int fd = mkstemp(&temp_path[0]);
    if (fd < 0) {
        *error = system_reason("create temporary file");
        return false;
    }
    // mkstemp makes the file private; the finished file gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    if (!ok) *error = system_reason("chmod");

    if (ok) {
        SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
        if (file == nullptr) {
            *error = sf_strerror(nullptr);
            ok = false;
        } else {
            ok = fill(file);
            if (!ok) *error = sf_strerror(file);
            if (sf_close(file) != 0 && ok) {
                *error = "cannot finish the WAV file";
                ok = false;
            }
        }
    }
    if (ok && fsync(fd) != 0) {
        *error = system_reason("fsync");
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        *error = system_reason("close");
        ok = false;
    }
    if (ok && rename(temp_path.c_str(), host_path.c_str()) != 0) {
        *error = system_reason("rename");
        ok = false;
    }
    if (!ok) unlink(temp_path.c_str());
    return ok;
}

}  // namespace

bool wav_write_u8(const std::string& host_path, int rate, const std::vector<uint8_t>& samples,
                  std::string* error) {
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    // Raw bytes of an 8-bit unsigned WAV are the samples themselves: no conversion.
    return write_replacing(
        host_path, info,
        [&](SNDFILE* file) {
            const sf_count_t count = sf_count_t(samples.size());
            return sf_write_raw(file, samples.data(), count) == count;
        },
        error);
}

bool wav_write_int(const std::string& host_path, int sf_format, int rate, int channels,
                   const std::vector<int32_t>& frames, std::string* error) {
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = sf_format;
    if (channels <= 0 || frames.size() % size_t(channels) != 0) {
        *error = "samples do not fill whole frames";
        return false;
    }
    return write_replacing(
        host_path, info,
        [&](SNDFILE* file) {
            const sf_count_t count = sf_count_t(frames.size());
            return sf_write_int(file, frames.data(), count) == count;
        },
        error);
}

bool wav_read_raw(const std::string& host_path, size_t max_size, std::vector<uint8_t>* data,
                  std::string* error) {
    const int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = system_reason("open");
        return false;
    }
    struct stat status;
    bool ok = fstat(fd, &status) == 0;
    if (!ok) {
        *error = system_reason("stat");
    } else if (!S_ISREG(status.st_mode)) {
        *error = "not a regular file";
        ok = false;
    } else if (uint64_t(status.st_size) > max_size) {
        *error = "larger than " + std::to_string(max_size) + " bytes";
        ok = false;
    }
    if (ok) {
        data->assign(size_t(status.st_size), 0);
        const long got = dos_read_at(fd, data->data(), long(data->size()), 0);
        if (got < 0) {
            *error = system_reason("read");
            ok = false;
        } else {
            data->resize(size_t(got));  // shorter when the file shrank while being read
        }
    }
    close(fd);
    return ok;
}
