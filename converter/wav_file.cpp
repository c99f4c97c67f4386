// WAV files through libsndfile, and the converter's own host file access for them.
#include "converter/wav_file.h"

#include "converter/sound_lump.h"
#include "platform/dos_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr sf_count_t READ_CHUNK_FRAMES = 4096;
// What libsndfile's sf_error gives for a format it knows but was built without (MP3,
// with or without a WAV around it): its own error number, which its public header does
// not name beside the four general ones (the converter tests hold it).
constexpr int SF_ERR_UNIMPLEMENTED_FORMAT = 18;
// A file in a format libsndfile does not read, or not with the codecs it was built with:
// what it reads (by the content, whatever the file's name) and a way out.
constexpr char UNREAD_FORMAT[] =
    "not a sound file this converter reads (it reads WAV, FLAC, Ogg Vorbis and Opus); "
    "convert it to one first, for example: ffmpeg -i in.mp3 out.wav";
// The most frames room is made for up front, as the header gives their count: growing
// the sound as it is read would touch each new page of memory several times over, and
// a header claiming more still costs no more than this much unused room (24 s at
// 44100 Hz).
constexpr size_t RESERVE_MAX_FRAMES = size_t(1) << 20;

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
    if (info.frames > 0)
        sound->mono.reserve(std::min(
            {size_t(info.frames), RESERVE_MAX_FRAMES, lump_max_source_samples(info.samplerate)}));
    // Integer files come normalised; float files keep their values, clamped later. A
    // mono file is read straight into the sound, in the room made for it; others a chunk
    // at a time, mixed down.
    const size_t channels = size_t(info.channels);
    std::vector<float> chunk(channels == 1 ? 0 : size_t(READ_CHUNK_FRAMES) * channels);
    for (;;) {
        const size_t have = sound->mono.size();
        // libsndfile gives no frame past the count it found: asking for more would only
        // make room for nothing.
        if (info.frames > 0 && have >= size_t(info.frames)) break;
        size_t want = size_t(READ_CHUNK_FRAMES);
        if (channels == 1) {
            if (sound->mono.capacity() > have) want = std::min(want, sound->mono.capacity() - have);
            sound->mono.resize(have + want);
        }
        float* into = channels == 1 ? sound->mono.data() + have : chunk.data();
        const sf_count_t got = sf_readf_float(file, into, sf_count_t(want));
        if (channels == 1) sound->mono.resize(have + size_t(std::max<sf_count_t>(got, 0)));
        if (got <= 0) break;
        // Past this the sound is certainly too long to store: read no more of it.
        if (have + size_t(got) > lump_max_source_samples(info.samplerate))
            return lump_length_fits(SOUND_MAX_READ_SAMPLES + 1, info.samplerate, error);
        if (channels == 1) continue;
        for (sf_count_t frame = 0; frame < got; ++frame) {
            const float* first = chunk.data() + size_t(frame) * channels;
            double sum = 0.0;
            for (size_t channel = 0; channel < channels; ++channel) sum += first[channel];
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

namespace {

// Opens a sound file for reading: only a regular file, never blocking on a FIFO or a
// device. Returns the handle, or -1 with the reason.
int open_sound_file(const std::string& host_path, std::string* error) {
    const int handle = dos_open_host(host_path.c_str(), O_RDONLY);
    if (handle < 0)
        *error = dos_not_regular_file_error(errno) ? "not a regular file" : system_reason("open");
    return handle;
}

}  // namespace

bool wav_read(const std::string& host_path, WavSound* sound, std::string* error) {
    DosFile handle(open_sound_file(host_path, error));
    if (!handle.is_open()) return false;
    SF_INFO info = {};
    SNDFILE* file = sf_open_fd(handle.get(), SFM_READ, &info, SF_FALSE);
    if (file == nullptr) {
        const int reason = sf_error(nullptr);
        const bool unread = reason == SF_ERR_UNRECOGNISED_FORMAT ||
                            reason == SF_ERR_UNSUPPORTED_ENCODING ||
                            reason == SF_ERR_UNIMPLEMENTED_FORMAT;
        *error = unread ? UNREAD_FORMAT : sf_strerror(nullptr);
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

// Writes through `fill` into a fresh file beside host_path, flushes it and renames it
// into place; the file is removed on every failure. Only a regular file (or nothing)
// may stand at host_path: the rename would replace a FIFO or device there.
template <typename Fill>
bool write_replacing(const std::string& host_path, SF_INFO info, Fill fill, std::string* error) {
    struct stat standing;
    if (stat(host_path.c_str(), &standing) == 0 && !S_ISREG(standing.st_mode)) {
        *error = "not a regular file";
        return false;
    }
    const EndingSignalsHeld held;
    DosReplacementFile file;
    if (!file.create_at_host(host_path)) {
        *error = system_reason("create temporary file");
        return false;
    }
    SNDFILE* sound = sf_open_fd(file.get(), SFM_WRITE, &info, SF_FALSE);
    if (sound == nullptr) {
        *error = sf_strerror(nullptr);
        return false;
    }
    bool ok = fill(sound);
    if (!ok) *error = sf_strerror(sound);
    if (sf_close(sound) != 0 && ok) {
        *error = "cannot finish the WAV file";
        ok = false;
    }
    if (ok && file.commit() != 0) {
        *error = system_reason("finish");
        ok = false;
    }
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
    DosFile file(open_sound_file(host_path, error));
    if (!file.is_open()) return false;
    const int64_t size = dos_handle_size(file.get());
    if (size < 0) {
        *error = system_reason("stat");
        return false;
    }
    if (uint64_t(size) > max_size) {
        *error = "larger than " + std::to_string(max_size) + " bytes";
        return false;
    }
    data->assign(size_t(size), 0);
    const long got = dos_read_at(file.get(), data->data(), long(data->size()), 0);
    if (got < 0) {
        *error = system_reason("read");
        return false;
    }
    data->resize(size_t(got));  // shorter when the file shrank while being read
    return true;
}
