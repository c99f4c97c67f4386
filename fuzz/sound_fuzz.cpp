// libFuzzer target: the sound lump parsers (DMX, and WAV as -e and --lumps read one) on
// arbitrary bytes, and the converter's own way in for a sound file (convert_load_sound)
// given the bytes as a raw .SND lump and as a WAV file; whatever it takes becomes a lump
// of either format that decodes and the engines play.
#include "converter/convert.h"
#include "converter/sound_lump.h"
#include "converter/wav_file.h"
#include "converter/wav_lump.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Keeps one input's resampling small enough for the fuzzer's time limit.
constexpr double MAX_FUZZ_OUTPUT_SAMPLES = 1 << 20;

namespace {

// The input as a file the converter opens by name: a memory file, named by its
// /proc/self/fd entry, made once and rewritten for every input.
struct InputFile {
    int handle = -1;
    std::string path;
};

const InputFile& input_file(const uint8_t* data, size_t size) {
    static InputFile file;
    if (file.handle < 0) {
        file.handle = memfd_create("sound_fuzz", MFD_CLOEXEC);
        if (file.handle < 0) abort();
        file.path = "/proc/self/fd/" + std::to_string(file.handle);
    }
    if (ftruncate(file.handle, 0) != 0) abort();
    size_t done = 0;
    while (done < size) {
        const ssize_t put = pwrite(file.handle, data + done, size - done, off_t(done));
        if (put <= 0) abort();
        done += size_t(put);
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const std::vector<uint8_t> bytes(data, data + size);

    DecodedSound decoded;
    if (lump_decode(bytes, &decoded, &error)) {
        const std::vector<uint8_t> lump = lump_encode(decoded.rate, decoded.samples);
        DecodedSound again;
        if (!lump_decode(lump, &again, &error) || again.rate != decoded.rate) __builtin_trap();
        if (decoded.samples.size() >= SOUND_MIN_PLAYED && again.samples != decoded.samples)
            __builtin_trap();
    }

    // A lump that begins as a WAV file does: what decodes has a header giving its rate.
    if (wav_lump_is(bytes)) {
        WavLumpSound wav;
        int rate = 0;
        size_t count = 0;
        if (wav_lump_decode(bytes, &wav, &error) &&
            (!wav_lump_header(bytes, &rate, &count, &error) || rate != wav.rate))
            __builtin_trap();
    }

    const InputFile& input = input_file(data, size);
    // A raw lump is taken when and only when it decodes with samples, and becomes one
    // the engines play: padded, at a rate they take.
    std::vector<uint8_t> lump;
    const bool raw_taken = convert_load_sound("FUZZ.SND", input.path, &lump, &error);
    const bool decodes = lump_decode(bytes, &decoded, &error) && !decoded.samples.empty() &&
                         lump_length_fits(decoded.samples.size(), decoded.rate, &error);
    if (raw_taken != decodes) __builtin_trap();
    if (raw_taken) {
        DecodedSound stored;
        if (!lump_decode(lump, &stored, &error) || !stored.padded ||
            lump_target_rate(stored.rate) != stored.rate)
            __builtin_trap();
    }

    // A sound file, read first on its own to learn how long its resampling would take.
    WavSound sound;
    if (wav_read(input.path, &sound, &error)) {
        const double output = double(sound.mono.size()) * lump_target_rate(sound.rate) / sound.rate;
        if (output <= MAX_FUZZ_OUTPUT_SAMPLES &&
            convert_load_sound("FUZZ.WAV", input.path, &lump, &error)) {
            if (!lump_decode(lump, &decoded, &error)) __builtin_trap();
        }
        const int wav_rate = lump_target_rate(sound.rate, LUMP_FORMAT_WAV);
        WavLumpSound wav;
        if (double(sound.mono.size()) * wav_rate / sound.rate <= MAX_FUZZ_OUTPUT_SAMPLES &&
            convert_load_sound("FUZZ.WAV", input.path, &lump, &error, host_system_files(),
                               LUMP_FORMAT_WAV) &&
            (!wav_lump_decode(lump, &wav, &error) || wav.rate != wav_rate || wav.samples.empty()))
            __builtin_trap();
    }
    return 0;
}
