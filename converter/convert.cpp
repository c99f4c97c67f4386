// Store and extract: the slot table, the WAD layer, the sound codec and the sound files
// put together, with every failure turned into one reason naming the file or lump.
#include "converter/convert.h"

#include "converter/slots.h"
#include "converter/sound_lump.h"
#include "converter/wad.h"
#include "converter/wav_file.h"
#include "platform/dos_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

constexpr const char* RAW_SOUND_EXTENSION = ".SND";

namespace {

bool has_raw_sound_extension(const char* name) {
    const size_t length = std::strlen(name);
    const size_t suffix = std::strlen(RAW_SOUND_EXTENSION);
    if (length < suffix) return false;
    return dos_same_name(name + length - suffix, RAW_SOUND_EXTENSION);
}

// Fills *error with "WHAT: reason" and returns false.
bool failure(const char* what, const std::string& reason, std::string* error) {
    *error = std::string(what) + ": " + reason;
    return false;
}

// The lump name of a slot; nullptr, with the reason, for a slot the game does not have.
const char* slot_lump(int slot, std::string* error) {
    const char* lump_name = slot_lump_name(slot);
    if (lump_name == nullptr) *error = "no slot " + std::to_string(slot);
    return lump_name;
}

bool resolve(const char* file_name, std::string* host_path, std::string* error) {
    return dos_host_path(file_name, host_path) ||
           failure(file_name, "no such drive or name", error);
}

}  // namespace

namespace {

// A raw sound lump's played samples on the float scale, checked as the game's decoder
// checks a lump (rate 0 refused) and for the length the engines load.
bool read_raw_sound(const std::string& host_path, WavSound* sound, std::string* error) {
    std::vector<uint8_t> raw;
    DecodedSound decoded;
    if (!wav_read_raw(host_path, SOUND_HEADER_SIZE + SOUND_MAX_READ_SAMPLES, &raw, error) ||
        !lump_decode(raw, &decoded, error) ||
        !lump_length_fits(decoded.samples.size(), decoded.rate, error))
        return false;
    sound->rate = decoded.rate;
    sound->channels = 1;
    sound->mono.resize(decoded.samples.size());
    std::transform(decoded.samples.begin(), decoded.samples.end(), sound->mono.begin(), lump_level);
    return true;
}

}  // namespace

bool convert_load_sound(const char* file_name, const std::string& host_path,
                        std::vector<uint8_t>* lump, std::string* error) {
    // A .SND is a sound like any other: whatever its header says, the lump written is
    // one the engines play, at a rate they take, with the padding.
    std::string reason;
    WavSound sound;
    const bool read = has_raw_sound_extension(file_name)
                          ? read_raw_sound(host_path, &sound, &reason)
                          : wav_read(host_path, &sound, &reason);
    if (!read || !lump_from_pcm(sound.mono, sound.rate, lump, &reason))
        return failure(file_name, reason, error);
    return true;
}

bool convert_store(int slot, const char* file_name, std::string* error) {
    const char* lump_name = slot_lump(slot, error);
    if (lump_name == nullptr) return false;
    std::string host_path;
    std::vector<uint8_t> lump;
    if (!resolve(file_name, &host_path, error)) return false;
    // The name is looked up once: in a directory of thousands of files each lookup that
    // has to match case reads the whole directory.
    struct stat info;
    if (stat(host_path.c_str(), &info) != 0) return failure(file_name, "no such file", error);
    if (!convert_load_sound(file_name, host_path, &lump, error)) return false;
    // The sound is ready before DOOM.WAD is opened, so a bad file never touches it.
    Wad wad;
    if (!wad_open(CONVERT_WAD_NAME, true, &wad, error)) return false;
    std::string reason;
    return wad_replace_lump(&wad, lump_name, lump, &reason) || failure(lump_name, reason, error);
}

namespace {

// The lump the game plays for lump_name (the game takes the last entry of a name), read
// from DOOM.WAD, which is closed again on return. A host_path that is DOOM.WAD itself
// is refused first.
bool read_played_lump(const char* lump_name, const char* file_name, const std::string& host_path,
                      std::vector<uint8_t>* lump, std::string* error) {
    Wad wad;
    if (!wad_open(CONVERT_WAD_NAME, false, &wad, error)) return false;
    // Writing the sound over the data file it comes from would destroy the game's data.
    if (wad_is_same_file(wad, host_path))
        return failure(file_name,
                       std::string("is ") + CONVERT_WAD_NAME + " itself, not a sound file", error);
    const int index = wad_find_last(wad, lump_name);
    if (index < 0)
        return failure(lump_name, std::string("no such lump in ") + CONVERT_WAD_NAME, error);
    // Its size is the file's to say: bounded before anything is allocated for it.
    const size_t largest = SOUND_HEADER_SIZE + SOUND_MAX_READ_SAMPLES;
    if (wad.entries[size_t(index)].size > largest)
        return failure(lump_name,
                       "not a sound lump (" + std::to_string(wad.entries[size_t(index)].size) +
                           " bytes, more than the " + std::to_string(largest) +
                           " a sound may have)",
                       error);
    std::string reason;
    return wad_read_lump(wad, index, lump, &reason) || failure(lump_name, reason, error);
}

}  // namespace

bool convert_extract(int slot, const char* file_name, std::string* error) {
    const char* lump_name = slot_lump(slot, error);
    if (lump_name == nullptr) return false;
    std::string host_path;
    if (!resolve(file_name, &host_path, error)) return false;
    std::vector<uint8_t> lump;
    if (!read_played_lump(lump_name, file_name, host_path, &lump, error)) return false;
    DecodedSound sound;
    std::string reason;
    if (!lump_decode(lump, &sound, &reason)) return failure(lump_name, reason, error);
    return wav_write_u8(host_path, sound.rate, sound.samples, &reason) ||
           failure(file_name, reason, error);
}
