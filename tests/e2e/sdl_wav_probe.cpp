// A library the end-to-end tests preload into a game engine (LD_PRELOAD): every call
// of SDL's WAV loader, through which Woof! and dsda-doom read a sound lump that is a
// RIFF WAVE file, is passed on to SDL and told in one line appended to the file that
// WWS_SDL_WAV_LOG names: the CRC-32 and length of the bytes handed over, and what SDL
// made of them. The engines say nothing of a sound they could not decode, so this is
// how a test sees each WAV lump decoded, and as what.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// SDL2's record of a sound's format, which its WAV loader fills, as SDL2's stable ABI
// lays it out; SDL's headers are not needed.
struct SdlAudioFormat {
    int freq;
    uint16_t format;
    uint8_t channels;
    uint8_t silence;
    uint16_t samples;
    uint16_t padding;
    uint32_t size;
    void* callback;
    void* userdata;
};

constexpr int SEEK_FROM_START = 0;  // RW_SEEK_SET
constexpr int SEEK_FROM_HERE = 1;   // RW_SEEK_CUR

// The CRC-32 of zlib and of Python's zlib.crc32.
uint32_t crc32(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace

// SDL's own functions, found in the engine's SDL library when this is loaded into it.
extern "C" {
int64_t SDL_RWsize(void* context);
int64_t SDL_RWseek(void* context, int64_t offset, int whence);
size_t SDL_RWread(void* context, void* into, size_t size, size_t count);
const char* SDL_GetError(void);

SdlAudioFormat* SDL_LoadWAV_RW(void* source, int free_source, SdlAudioFormat* format,
                               uint8_t** buffer, uint32_t* length) {
    using Loader = SdlAudioFormat* (*)(void*, int, SdlAudioFormat*, uint8_t**, uint32_t*);
    const Loader load = reinterpret_cast<Loader>(dlsym(RTLD_NEXT, "SDL_LoadWAV_RW"));
    // The bytes from where the loader would start, read and then given back.
    std::vector<uint8_t> bytes;
    const int64_t start = source != nullptr ? SDL_RWseek(source, 0, SEEK_FROM_HERE) : -1;
    const int64_t size = source != nullptr ? SDL_RWsize(source) : -1;
    if (start >= 0 && size > start) {
        bytes.resize(size_t(size - start));
        bytes.resize(SDL_RWread(source, bytes.data(), 1, bytes.size()));
        SDL_RWseek(source, start, SEEK_FROM_START);
    }
    SdlAudioFormat* loaded = load(source, free_source, format, buffer, length);
    const char* log_path = std::getenv("WWS_SDL_WAV_LOG");
    FILE* log = log_path != nullptr ? std::fopen(log_path, "a") : nullptr;
    if (log != nullptr) {
        if (loaded != nullptr)
            std::fprintf(log, "%08x %zu decoded %d %u %u %u\n", crc32(bytes), bytes.size(),
                         loaded->freq, unsigned(loaded->format), unsigned(loaded->channels),
                         unsigned(*length));
        else
            std::fprintf(log, "%08x %zu failed %s\n", crc32(bytes), bytes.size(), SDL_GetError());
        std::fclose(log);
    }
    return loaded;
}
}
