// Store, extract, the lump listing and the new PWAD: the slot table, the WAD layer, the
// sound codec and the sound files put together, with every failure turned into one
// reason naming the file or lump.
#include "converter/convert.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "converter/file_names.h"
#include "converter/lump_listing.h"
#include "converter/slots.h"
#include "converter/sound_lump.h"
#include "converter/wad.h"
#include "converter/wav_file.h"
#include "converter/wav_lump.h"
#include "platform/dos_game_file.h"
#include "platform/dos_names.h"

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

// As failure, for a file name: named with the host path it stands for.
bool file_failure(const char* file_name, const std::string& reason, std::string* error) {
    return failure(file_name_shown(file_name).c_str(), reason, error);
}

bool resolve(const char* file_name, std::string* host_path, std::string* error) {
    return file_name_host_path(file_name, host_path) ||
           failure(file_name, "no such drive or name", error);
}

}  // namespace

namespace {

// A raw sound lump's played samples on the float scale, checked as the game's decoder
// checks a lump (rate 0 refused) and for the length the engines load in `format`.
bool read_raw_sound(HostFiles& files, const std::string& host_path, LumpFormat format,
                    WavSound* sound, std::string* error) {
    std::vector<uint8_t> raw;
    DecodedSound decoded;
    if (!wav_read_raw(host_path, SOUND_HEADER_SIZE + lump_max_raw_samples(), &raw, error, files) ||
        !lump_decode(raw, &decoded, error) ||
        !lump_length_fits(decoded.samples.size(), decoded.rate, error, format))
        return false;
    sound->rate = decoded.rate;
    sound->channels = 1;
    sound->mono.resize(decoded.samples.size());
    std::transform(decoded.samples.begin(), decoded.samples.end(), sound->mono.begin(), lump_level);
    return true;
}

}  // namespace

bool convert_load_sound(const char* file_name, const std::string& host_path,
                        std::vector<uint8_t>* lump, std::string* error, HostFiles& files,
                        LumpFormat format) {
    // A .SND is a sound like any other: whatever its header says, the lump written is
    // one the engines play, at a rate they take, padded when it is a DMX lump. Any other
    // file is read a piece at a time into the lump.
    std::string reason;
    bool made = false;
    if (has_raw_sound_extension(file_name)) {
        WavSound sound;
        made = read_raw_sound(files, host_path, format, &sound, &reason) &&
               (format == LUMP_FORMAT_WAV ? wav_lump_from_pcm(sound.mono, sound.rate, lump, &reason)
                                          : lump_from_pcm(sound.mono, sound.rate, lump, &reason));
    } else {
        WavReader reader;
        made = reader.open(host_path, &reason, files) &&
               (format == LUMP_FORMAT_WAV
                    ? wav_lump_from_source(reader.source(), reader.frames(), lump, &reason)
                    : lump_from_source(reader.source(), reader.frames(), lump, &reason));
    }
    return made || file_failure(file_name, reason, error);
}

bool convert_store(const char* wad_name, const char* lump_name, const char* file_name,
                   std::string* error, HostFiles& files, LumpFormat format) {
    std::string host_path;
    std::vector<uint8_t> lump;
    // The name is looked up once: in a directory of thousands of files each lookup that
    // has to match case reads the whole directory.
    if (!resolve(file_name, &host_path, error)) return false;
    HostFileStatus status;
    if (files.status(host_path, &status) != 0)
        return file_failure(file_name, std::string("stat: ") + std::strerror(errno), error);
    if (!convert_load_sound(file_name, host_path, &lump, error, files, format)) return false;
    // The sound is ready before the game file is opened, so a bad file never touches it.
    Wad wad;
    if (!wad_open(wad_name, true, &wad, error, files)) return false;
    return wad_replace_lump(&wad, lump_name, lump, error);
}

namespace {

// Reads the lump at index for decoding as a sound. Its size is the file's to say: it is
// bounded before anything is allocated for it.
bool read_sound_lump(const Wad& wad, int index, std::vector<uint8_t>* lump, std::string* error) {
    const WadEntry& entry = wad.entries[size_t(index)];
    const size_t largest = SOUND_HEADER_SIZE + lump_max_raw_samples();
    if (entry.size > largest) {
        *error = "not a sound lump (" + std::to_string(entry.size) + " bytes, more than the " +
                 std::to_string(largest) + " a sound may have)";
        return false;
    }
    return wad_read_lump(wad, index, lump, error);
}

// The lump the game plays for lump_name (the game takes the last entry of a name), read
// from the game file, which is closed again on return. A host_path that is the game
// file itself is refused first. A PWAD without the lump gives true with *absent set.
bool read_played_lump(HostFiles& files, const char* wad_name, const char* lump_name,
                      const char* file_name, const std::string& host_path,
                      std::vector<uint8_t>* lump, bool* absent, std::string* error) {
    *absent = false;
    Wad wad;
    if (!wad_open(wad_name, false, &wad, error, files)) return false;
    // Writing the sound over the data file it comes from would destroy the game's data.
    if (wad_is_same_file(wad, host_path))
        return file_failure(file_name, std::string("is ") + wad_name + " itself, not a sound file",
                            error);
    const int index = wad_find_last(wad, lump_name);
    if (index < 0 && wad_is_pwad(wad)) {
        *absent = true;
        return true;
    }
    if (index < 0) return failure(lump_name, "no such lump in " + wad_shown_name(wad), error);
    std::string reason;
    return read_sound_lump(wad, index, lump, &reason) || failure(lump_name, reason, error);
}

}  // namespace

bool convert_extract(const char* wad_name, const char* lump_name, const char* file_name,
                     std::string* notice, std::string* error, HostFiles& files) {
    notice->clear();
    std::string host_path;
    if (!resolve(file_name, &host_path, error)) return false;
    std::vector<uint8_t> lump;
    bool absent = false;
    if (!read_played_lump(files, wad_name, lump_name, file_name, host_path, &lump, &absent, error))
        return false;
    if (absent) {
        // The engine plays its own sound for a lump the PWAD leaves out: there is no sound
        // of the PWAD's to write, and that is no failure.
        *notice = std::string(lump_name) + ": not in " + file_name_shown(wad_name) + ", a PWAD; " +
                  file_name_shown(file_name) + " not written";
        return true;
    }
    std::string reason;
    // A WAV lump is known by its content and written as it is stored, in 16 bits.
    if (wav_lump_is(lump)) {
        WavLumpSound sound;
        if (!wav_lump_decode(lump, &sound, &reason)) return failure(lump_name, reason, error);
        return wav_write_s16(host_path, sound.rate, sound.samples, &reason, files) ||
               file_failure(file_name, reason, error);
    }
    DecodedSound sound;
    if (!lump_decode(lump, &sound, &reason)) return failure(lump_name, reason, error);
    return wav_write_u8(host_path, sound.rate, sound.samples, &reason, files) ||
           file_failure(file_name, reason, error);
}

bool convert_list_lumps(const char* wad_name, std::FILE* out, std::string* error,
                        HostFiles& files) {
    Wad wad;
    return wad_open(wad_name, false, &wad, error, files) && lump_listing(&wad, out, error);
}

bool convert_new_pwad(const char* file_name, std::string* error, HostFiles& files) {
    std::string host_path, reason;
    if (!resolve(file_name, &host_path, error)) return false;
    // Made by one converter at a time in its directory, and the name looked up again
    // under that lock: two made at once as RACE.WAD and race.wad are one file, as on DOS.
    // A host path's own name is matched so too, since WAVEWAD_WAD could not tell two
    // files apart whose names differ only in case.
    const int directory_lock = files.lock_directory(host_directory_of(host_path));
    if (directory_lock < 0)
        return file_failure(file_name, std::string("create: ") + std::strerror(errno), error);
    const HostFile held(files, directory_lock);
    if (!file_name_host_path_matched(file_name, &host_path))
        return failure(file_name, "no such drive or name", error);
    return wad_create_empty_pwad(host_path, &reason, files) ||
           file_failure(file_name, reason, error);
}

bool convert_check_new_pwad_name(const char* file_name, std::string* error) {
    std::string checked, reason;
    if (dos_game_file_check(file_name_base(file_name), &checked, &reason)) return true;
    return file_failure(file_name, reason + "; want a file name such as SOUNDS.WAD", error);
}
