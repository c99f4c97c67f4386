// The converter's jobs on the game file (DOOM.WAD, or the one WAVEWAD_WAD names) in the
// current directory: store a sound file in a sound lump (-s), write a sound lump out as
// a WAV file (-e), list the sound lumps (--lumps); and make an empty PWAD (--new-pwad).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host_files.h"
#include "platform/lump_format_setting.h"

// Builds the lump a sound file stands for, one the game engines play: a name ending in
// .SND (any case) is a raw sound lump, checked as the game's decoder checks one; any
// other name a sound file known by its content. Either becomes a lump of `format`: a DMX
// lump resampled, lengthened and padded as lump_from_pcm says, or a WAV lump as
// wav_lump_from_pcm makes one. `file_name` is the name as given (used in reasons),
// `host_path` where it lies. Returns false with a reason naming the file.
bool convert_load_sound(const char* file_name, const std::string& host_path,
                        std::vector<uint8_t>* lump, std::string* error,
                        HostFiles& files = host_system_files(),
                        LumpFormat format = LUMP_FORMAT_DMX);

// -s: puts the sound in `file_name` (a DOS name), as a lump of `format`, into every lump
// named lump_name of the game file `wad_name`, adding the lump when the file has none.
// Returns false with a one-line reason; the game file is then unchanged.
bool convert_store(const char* wad_name, const char* lump_name, const char* file_name,
                   std::string* error, HostFiles& files = host_system_files(),
                   LumpFormat format = LUMP_FORMAT_DMX);

// -e: writes the sound the game plays for lump_name (the last lump of the name) into
// `file_name` as a mono WAV file at the lump's rate: 8-bit from a DMX lump, 16-bit from
// a WAV lump (converter/wav_lump.h). A PWAD holds only the sounds put into it: when
// it has no such lump, nothing is written and the call succeeds with *notice saying so
// (otherwise *notice is empty). Returns false with a one-line reason; no partial file
// is left.
bool convert_extract(const char* wad_name, const char* lump_name, const char* file_name,
                     std::string* notice, std::string* error,
                     HostFiles& files = host_system_files());

// --lumps: a table of the game file's sound lumps (every lump named DS..., the last of
// each name, in directory order), a line each: name, slot or "-", and rate, played
// samples, seconds and format (dmx or wav), or why it is no sound the game plays,
// written to `out`. Returns false with a reason, and nothing written, when the file
// cannot be read.
bool convert_list_lumps(const char* wad_name, std::FILE* out, std::string* error,
                        HostFiles& files = host_system_files());

// --new-pwad: creates `file_name` (a DOS name) as a PWAD without lumps, whole or not at
// all, never replacing anything that stands there. Returns false with a one-line reason.
bool convert_new_pwad(const char* file_name, std::string* error,
                      HostFiles& files = host_system_files());
// True when the file name --new-pwad is given ends in a name the game file setting
// takes (platform/dos_game_file.h: no DOS device, no .BAK, .WAV or .SND, DOS's
// characters), so that WAVEWAD_WAD can name the PWAD made; false with the reason.
bool convert_check_new_pwad_name(const char* file_name, std::string* error);
