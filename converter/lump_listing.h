// The listing of a WAD's sound lumps (--lumps): one line for each sound the game plays,
// read in one pass over the directory and the lumps in the order they lie in the file,
// so that a directory of a million sounds lists in about the time it takes to read.
#pragma once

#include <string>

#include "converter/wad.h"

// A table of the open WAD's sound lumps (every lump named DS..., the last of each name,
// in directory order), a line each: name, slot or "-", and rate, played samples,
// seconds and format (dmx, or wav for a RIFF WAVE lump), or why it is no sound the game
// plays. False with a reason on a read error.
bool lump_listing(const Wad& wad, std::string* listing, std::string* error);
