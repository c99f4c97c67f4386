// libFuzzer target: the sound lump parser and the WAV reader on arbitrary bytes, and
// the way from a decoded sound to a new lump.
#include "converter/sound_lump.h"
#include "converter/wav_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Keeps one input's resampling small enough for the fuzzer's time limit.
constexpr double MAX_FUZZ_OUTPUT_SAMPLES = 1 << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const std::vector<uint8_t> bytes(data, data + size);

    DecodedSound decoded;
    if (lump_decode(bytes, &decoded, &error)) {
        const std::vector<uint8_t> lump = lump_encode(decoded.rate, decoded.samples);
        DecodedSound again;
        if (!lump_decode(lump, &again, &error) || again.rate != decoded.rate) __builtin_trap();
        if (decoded.samples.size() >= SOUND_MIN_PLAYED && again.samples != decoded.samples) __builtin_trap();
    }

    WavSound sound;
    if (wav_read_memory(data, size, &sound, &error)) {
        const double output = double(sound.mono.size()) * lump_target_rate(sound.rate) / sound.rate;
        if (output <= MAX_FUZZ_OUTPUT_SAMPLES) {
            std::vector<uint8_t> lump;
            if (lump_from_pcm(sound.mono, sound.rate, &lump, &error)) {
                if (!lump_decode(lump, &decoded, &error)) __builtin_trap();
            }
        }
    }
    return 0;
}
