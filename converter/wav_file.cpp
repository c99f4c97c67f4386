// WAV files through libsndfile, whose reads and writes go through the host-file record
// by its virtual I/O: a file is read at offsets, and a WAV file is made in memory and
// then written into place.
#include "converter/wav_file.h"

#include "converter/sound_lump.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

constexpr sf_count_t READ_CHUNK_FRAMES = 4096;
// A sound file's bytes read at a time for libsndfile's small reads.
constexpr size_t READ_AHEAD_BYTES = 4096;
// What libsndfile's sf_error gives for a format it knows but was built without (MP3,
// with or without a WAV around it): its own error number, which its public header does
// not name beside the four general ones (the converter tests hold it).
constexpr int SF_ERR_UNIMPLEMENTED_FORMAT = 18;
// A file in a format libsndfile does not read, or not with the codecs it was built with:
// what it reads (by the content, whatever the file's name) and a way out.
constexpr char UNREAD_FORMAT[] =
    "not a sound file this converter reads (it reads WAV, FLAC, Ogg Vorbis and Opus); "
    "convert it to one first, for example: ffmpeg -i in.mp3 out.wav";

// "open: No such file or directory": the step that failed and the system's reason.
std::string system_reason(const char* step, int error_number = errno) {
    return std::string(step) + ": " + std::strerror(error_number);
}

// libsndfile's sentence ("File contains data in an unknown format.") as one of ours:
// "read: file contains data in an unknown format".
std::string library_reason(const char* text) {
    std::string reason = text != nullptr ? text : "unknown error";
    while (!reason.empty() &&
           (reason.back() == '.' || reason.back() == ' ' || reason.back() == '\n'))
        reason.pop_back();
    // A leading capital is lowered unless the word is a name ("WAV", "AIFF").
    if (reason.size() > 1 && std::isupper(static_cast<unsigned char>(reason[0])) &&
        std::islower(static_cast<unsigned char>(reason[1])))
        reason[0] = char(std::tolower(static_cast<unsigned char>(reason[0])));
    return "read: " + reason;
}

// A file open through the host-file record, as libsndfile's virtual I/O sees it. Its
// reads of a header come a few bytes at a time: they are served from a block read
// ahead, one call to the system for many of them.
struct SourceFile {
    HostFiles* files;
    int handle;
    sf_count_t size;
    sf_count_t position;
    int read_error;  // the errno of a failed read, which libsndfile would take for the end
    std::vector<uint8_t> ahead;  // the file's bytes from ahead_at
    sf_count_t ahead_at;
};

sf_count_t source_length(void* user) { return static_cast<SourceFile*>(user)->size; }

// A seek of libsndfile's: from the start, *position or the end, never before the start
// (-1, *position kept). The new position, which may lie past the end.
sf_count_t seek_to(sf_count_t* position, sf_count_t size, sf_count_t offset, int whence) {
    const sf_count_t base = whence == SEEK_CUR ? *position : whence == SEEK_END ? size : 0;
    if (base + offset < 0) return -1;
    *position = base + offset;
    return *position;
}

sf_count_t source_seek(sf_count_t offset, int whence, void* user) {
    SourceFile* file = static_cast<SourceFile*>(user);
    return seek_to(&file->position, file->size, offset, whence);
}

// Reads at the position into `into`, straight from the file; 0 with the errno kept on
// failure.
sf_count_t read_from_file(SourceFile* file, void* into, size_t count) {
    const long got =
        host_read_fully(*file->files, file->handle, into, count, uint64_t(file->position));
    if (got < 0) {
        file->read_error = errno;
        return 0;
    }
    return got;
}

sf_count_t source_read(void* into, sf_count_t count, void* user) {
    SourceFile* file = static_cast<SourceFile*>(user);
    if (count <= 0) return 0;
    const bool held = file->position >= file->ahead_at &&
                      file->position + count <= file->ahead_at + sf_count_t(file->ahead.size());
    if (!held) {
        // A large read goes straight to the file; a small one takes the next block.
        if (count >= sf_count_t(READ_AHEAD_BYTES)) {
            const sf_count_t got = read_from_file(file, into, size_t(count));
            file->position += got;
            return got;
        }
        file->ahead.resize(READ_AHEAD_BYTES);
        file->ahead.resize(size_t(read_from_file(file, file->ahead.data(), READ_AHEAD_BYTES)));
        file->ahead_at = file->position;
    }
    // Less than asked for only where the file ends.
    const size_t from = size_t(file->position - file->ahead_at);
    const size_t moved = std::min(size_t(count), file->ahead.size() - from);
    std::memcpy(into, file->ahead.data() + from, moved);
    file->position += sf_count_t(moved);
    return sf_count_t(moved);
}

sf_count_t source_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t source_tell(void* user) { return static_cast<SourceFile*>(user)->position; }

// A WAV file being made in memory.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    sf_count_t position = 0;
};

sf_count_t memory_length(void* user) {
    return sf_count_t(static_cast<MemoryFile*>(user)->bytes.size());
}

sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
    MemoryFile* file = static_cast<MemoryFile*>(user);
    return seek_to(&file->position, sf_count_t(file->bytes.size()), offset, whence);
}

sf_count_t memory_read(void* into, sf_count_t count, void* user) {
    MemoryFile* file = static_cast<MemoryFile*>(user);
    const sf_count_t have =
        std::max<sf_count_t>(0, sf_count_t(file->bytes.size()) - file->position);
    const sf_count_t moved = std::min(count, have);
    if (moved > 0) std::memcpy(into, file->bytes.data() + file->position, size_t(moved));
    file->position += std::max<sf_count_t>(moved, 0);
    return std::max<sf_count_t>(moved, 0);
}

sf_count_t memory_write(const void* from, sf_count_t count, void* user) {
    MemoryFile* file = static_cast<MemoryFile*>(user);
    const size_t end = size_t(file->position + count);
    if (end > file->bytes.size()) file->bytes.resize(end);
    std::memcpy(file->bytes.data() + file->position, from, size_t(count));
    file->position += count;
    return count;
}

sf_count_t memory_tell(void* user) { return static_cast<MemoryFile*>(user)->position; }

SF_VIRTUAL_IO SOURCE_IO = {source_length, source_seek, source_read, source_write, source_tell};
SF_VIRTUAL_IO MEMORY_IO = {memory_length, memory_seek, memory_read, memory_write, memory_tell};

// The most frames of a sound that are read: what `stored_as` can store, or, with none,
// no more than the bytes hold.
size_t frame_bound(const LumpFormat* stored_as, int rate) {
    return stored_as != nullptr ? lump_max_source_samples(rate, *stored_as) : SIZE_MAX;
}

// Reads up to `most` frames of an open libsndfile handle into `into`, its channels
// averaged (through *chunk, a piece at a time, when there are several), setting *got; 0
// at the end. Integer files come normalised; float files keep their values, clamped
// later. False with libsndfile's reason.
bool read_mono(SNDFILE* file, const SF_INFO& info, std::vector<float>* chunk, float* into,
               size_t most, size_t* got, std::string* error) {
    const size_t channels = size_t(info.channels);
    sf_count_t frames = 0;
    if (channels == 1) {
        frames = sf_readf_float(file, into, sf_count_t(most));
    } else {
        chunk->resize(size_t(READ_CHUNK_FRAMES) * channels);
        frames = sf_readf_float(file, chunk->data(), std::min(sf_count_t(most), READ_CHUNK_FRAMES));
        for (sf_count_t frame = 0; frame < frames; ++frame) {
            const float* first = chunk->data() + size_t(frame) * channels;
            double sum = 0.0;
            for (size_t channel = 0; channel < channels; ++channel) sum += first[channel];
            into[frame] = float(sum / info.channels);
        }
    }
    *got = size_t(std::max<sf_count_t>(frames, 0));
    // A decoder that fails part of the way through (a FLAC frame that is damaged) gives
    // the frames it had before with its error; the next read gives none and no error.
    if (sf_error(file) != SF_ERR_NO_ERROR) {
        *error = library_reason(sf_strerror(file));
        return false;
    }
    return true;
}

bool has_channels_and_rate(const SF_INFO& info, std::string* error) {
    if (info.channels > 0 && info.samplerate > 0) return true;
    *error = "no channels or no sample rate";
    return false;
}

// Reads every frame of a sound through `read` into sound->mono, refusing one longer than
// `stored_as` stores (none: any length). `frames` is what its header claims (0: it does
// not say). Reads in chunks until the end, so a header claiming a huge length costs
// nothing.
bool read_frames(int rate, int channels, size_t frames, const SampleReader& read,
                 const LumpFormat* stored_as, WavSound* sound, std::string* error) {
    sound->rate = rate;
    sound->channels = channels;
    sound->mono.clear();
    const size_t most = frame_bound(stored_as, rate);
    if (frames > 0) sound->mono.reserve(std::min({frames, SOUND_RESERVE_MAX_FRAMES, most}));
    for (;;) {
        const size_t have = sound->mono.size();
        // libsndfile gives no frame past the count it found: asking for more would only
        // make room for nothing.
        if (frames > 0 && have >= frames) break;
        size_t want = size_t(READ_CHUNK_FRAMES);
        if (sound->mono.capacity() > have) want = std::min(want, sound->mono.capacity() - have);
        sound->mono.resize(have + want);
        size_t got = 0;
        const bool ok = read(sound->mono.data() + have, want, &got, error);
        sound->mono.resize(have + got);
        if (!ok) return false;
        if (got == 0) break;
        // Past this the sound is certainly too long to store: read no more of it.
        if (have + got > most) return lump_length_fits(most + 1, rate, error, *stored_as);
    }
    if (sound->mono.empty()) {
        *error = "no samples";
        return false;
    }
    return true;
}

// Opens a sound file for reading: only a regular file, never blocking on a FIFO or a
// device. Returns false with the reason.
bool open_sound_file(HostFiles& files, const std::string& host_path, HostFile* file,
                     std::string* error) {
    const int handle = files.open(host_path, HOST_READ);
    if (handle < 0) {
        *error = host_not_regular_file_error(errno) ? "not a regular file" : system_reason("open");
        return false;
    }
    *file = HostFile(files, handle);
    return true;
}

// Why libsndfile could not open a file: the one line for a format it does not read,
// else its own reason worded as ours.
std::string open_failure() {
    const int reason = sf_error(nullptr);
    const bool unread = reason == SF_ERR_UNRECOGNISED_FORMAT ||
                        reason == SF_ERR_UNSUPPORTED_ENCODING ||
                        reason == SF_ERR_UNIMPLEMENTED_FORMAT;
    return unread ? UNREAD_FORMAT : library_reason(sf_strerror(nullptr));
}

}  // namespace

// The open file, its libsndfile handle and what the handle reads through, kept in one
// place: libsndfile holds the address of `source` for as long as the handle is open.
struct WavReader::State {
    HostFile handle;
    SourceFile source = {};
    SF_INFO info = {};
    SNDFILE* file = nullptr;
    std::vector<float> chunk;
    bool any_read = false;
};

WavReader::WavReader() : state_(new State) {}

WavReader::~WavReader() {
    if (state_->file != nullptr) sf_close(state_->file);
}

bool WavReader::open(const std::string& host_path, std::string* error, HostFiles& files) {
    State& state = *state_;
    if (!open_sound_file(files, host_path, &state.handle, error)) return false;
    HostFileStatus status;
    if (files.status_of(state.handle.get(), &status) != 0) {
        *error = system_reason("stat");
        return false;
    }
    state.source = {&files, state.handle.get(), sf_count_t(status.size), 0, 0, {}, 0};
    state.file = sf_open_virtual(&SOURCE_IO, SFM_READ, &state.info, &state.source);
    if (state.file == nullptr) {
        *error = state.source.read_error != 0 ? system_reason("read", state.source.read_error)
                                              : open_failure();
        return false;
    }
    return has_channels_and_rate(state.info, error);
}

int WavReader::rate() const { return state_->info.samplerate; }

int WavReader::channels() const { return state_->info.channels; }

size_t WavReader::frames() const { return size_t(std::max<sf_count_t>(state_->info.frames, 0)); }

bool WavReader::read(float* into, size_t most, size_t* got, std::string* error) {
    State& state = *state_;
    const bool read = read_mono(state.file, state.info, &state.chunk, into, most, got, error);
    if (state.source.read_error != 0) {
        *error = system_reason("read", state.source.read_error);
        return false;
    }
    // libsndfile finds an Ogg file's length on its last page; where the file ends before
    // that page it knows no length and gives no frame, which is no empty sound.
    if (read && *got == 0 && !state.any_read && state.info.frames == SF_COUNT_MAX) {
        *error = "read: no length found in it, and no samples (is the file cut short?)";
        return false;
    }
    state.any_read = state.any_read || *got > 0;
    return read;
}

SoundSource WavReader::source() {
    return {rate(), [this](float* into, size_t most, size_t* got, std::string* error) {
                return read(into, most, got, error);
            }};
}

bool wav_read(const std::string& host_path, WavSound* sound, std::string* error, HostFiles& files,
              LumpFormat format) {
    WavReader reader;
    return reader.open(host_path, error, files) &&
           read_frames(reader.rate(), reader.channels(), reader.frames(), reader.source().read,
                       &format, sound, error);
}

namespace {

// Makes a mono WAV file of `subformat` in memory, its samples written by `write`
// (which returns false on a short write). Returns false with libsndfile's reason.
template <typename Write>
bool make_wav(int subformat, int rate, Write write, std::vector<uint8_t>* bytes,
              std::string* error) {
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | subformat;
    MemoryFile made;
    SNDFILE* sound = sf_open_virtual(&MEMORY_IO, SFM_WRITE, &info, &made);
    if (sound == nullptr) {
        *error = library_reason(sf_strerror(nullptr));
        return false;
    }
    // Only the format and data chunks: a PEAK chunk is libsndfile's own, and is asked
    // off before any sample is written.
    sf_command(sound, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    bool made_whole = write(sound);
    if (!made_whole) *error = library_reason(sf_strerror(sound));
    if (sf_close(sound) != 0 && made_whole) {
        *error = "cannot finish the WAV file";
        made_whole = false;
    }
    if (made_whole) *bytes = std::move(made.bytes);
    return made_whole;
}

// Puts a finished file's bytes at host_path, whole or not at all.
bool place_file(const std::string& host_path, const std::vector<uint8_t>& bytes, std::string* error,
                HostFiles& files) {
    // The rename would replace a FIFO or device standing there, or a read-only file,
    // whose owner's write bit is the read-only attribute for every user, root included.
    HostFileStatus standing;
    if (files.status(host_path, &standing) == 0 && !standing.regular) {
        *error = "not a regular file";
        return false;
    }
    if (files.status(host_path, &standing) == 0 && !standing.owner_writable) {
        *error = "read-only (its owner may not write it); nothing was written";
        return false;
    }
    HostNewFile file;
    if (!file.create(files, host_path)) {
        *error = system_reason("create temporary file");
        return false;
    }
    const int failure = host_write_fully(files, file.get(), bytes.data(), bytes.size(), 0);
    if (failure != 0) {
        *error = system_reason("write", failure);
        return false;
    }
    if (file.commit(HostNewFile::REPLACING) != 0) {
        *error = system_reason("finish");
        return false;
    }
    return true;
}

// Opens a sound file held in `memory` for reading; nullptr with the reason.
SNDFILE* open_memory(MemoryFile* memory, SF_INFO* info, std::string* error) {
    *info = {};
    SNDFILE* file = sf_open_virtual(&MEMORY_IO, SFM_READ, info, memory);
    if (file == nullptr) *error = library_reason(sf_strerror(nullptr));
    return file;
}

}  // namespace

bool wav_write_u8(const std::string& host_path, int rate, const std::vector<uint8_t>& samples,
                  std::string* error, HostFiles& files) {
    // Raw bytes of an 8-bit unsigned WAV are the samples themselves: no conversion.
    const auto write = [&](SNDFILE* sound) {
        const sf_count_t count = sf_count_t(samples.size());
        return sf_write_raw(sound, samples.data(), count) == count;
    };
    std::vector<uint8_t> bytes;
    return make_wav(SF_FORMAT_PCM_U8, rate, write, &bytes, error) &&
           place_file(host_path, bytes, error, files);
}

bool wav_make_s16(int rate, const std::vector<int16_t>& samples, std::vector<uint8_t>* bytes,
                  std::string* error) {
    // libsndfile puts each sample in the file's byte order, whatever the machine's.
    const auto write = [&](SNDFILE* sound) {
        const sf_count_t count = sf_count_t(samples.size());
        return sf_write_short(sound, samples.data(), count) == count;
    };
    return make_wav(SF_FORMAT_PCM_16, rate, write, bytes, error);
}

bool wav_write_s16(const std::string& host_path, int rate, const std::vector<int16_t>& samples,
                   std::string* error, HostFiles& files) {
    std::vector<uint8_t> bytes;
    return wav_make_s16(rate, samples, &bytes, error) && place_file(host_path, bytes, error, files);
}

bool wav_memory_header(const std::vector<uint8_t>& bytes, WavHeader* header, std::string* error) {
    MemoryFile memory;
    memory.bytes = bytes;
    SF_INFO info;
    SNDFILE* file = open_memory(&memory, &info, error);
    if (file == nullptr) return false;
    sf_close(file);
    if (info.channels <= 0 || info.samplerate <= 0) {
        *error = "no channels or no sample rate";
        return false;
    }
    header->rate = info.samplerate;
    header->channels = info.channels;
    header->frames = size_t(std::max<sf_count_t>(info.frames, 0));
    return true;
}

bool wav_memory_read(const std::vector<uint8_t>& bytes, WavSound* sound, std::string* error) {
    MemoryFile memory;
    memory.bytes = bytes;
    SF_INFO info;
    SNDFILE* file = open_memory(&memory, &info, error);
    if (file == nullptr) return false;
    std::vector<float> chunk;
    const SampleReader read = [&](float* into, size_t most, size_t* got, std::string* why) {
        return read_mono(file, info, &chunk, into, most, got, why);
    };
    const bool ok =
        has_channels_and_rate(info, error) &&
        read_frames(info.samplerate, info.channels, size_t(std::max<sf_count_t>(info.frames, 0)),
                    read, nullptr, sound, error);
    sf_close(file);
    return ok;
}

bool wav_read_raw(const std::string& host_path, size_t max_size, std::vector<uint8_t>* data,
                  std::string* error, HostFiles& files) {
    HostFile file;
    if (!open_sound_file(files, host_path, &file, error)) return false;
    HostFileStatus status;
    if (files.status_of(file.get(), &status) != 0) {
        *error = system_reason("stat");
        return false;
    }
    if (status.size > max_size) {
        *error = "larger than " + std::to_string(max_size) + " bytes";
        return false;
    }
    data->assign(size_t(status.size), 0);
    const long got = host_read_fully(files, file.get(), data->data(), data->size(), 0);
    if (got < 0) {
        *error = system_reason("read");
        return false;
    }
    data->resize(size_t(got));  // shorter when the file shrank while being read
    return true;
}
