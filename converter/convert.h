// The converter's two jobs on DOOM.WAD in the current directory: store a sound file in
// a slot's lump (-s) and write a slot's sound out as a WAV file (-e).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The game data file the converter works on, in the current directory.
constexpr const char* CONVERT_WAD_NAME = "DOOM.WAD";

// Builds the lump a sound file stands for, one the game engines play: a name ending in
// .SND (any case) is a raw sound lump, checked as the game's decoder checks one; any
// other name a WAV file. Either is resampled, lengthened and padded as lump_from_pcm
// says. `file_name` is the name as given (used in reasons), `host_path` where it lies.
// Returns false with a reason naming the file.
bool convert_load_sound(const char* file_name, const std::string& host_path,
                        std::vector<uint8_t>* lump, std::string* error);

// -s: puts the sound in `file_name` (a DOS name) into slot's lump of DOOM.WAD. Returns
// false with a one-line reason; DOOM.WAD is then unchanged.
bool convert_store(int slot, const char* file_name, std::string* error);

// -e: writes slot's sound from DOOM.WAD into `file_name` as an 8-bit mono WAV file.
// Returns false with a one-line reason; no partial file is left.
bool convert_extract(int slot, const char* file_name, std::string* error);
