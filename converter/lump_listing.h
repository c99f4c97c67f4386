// The listing of a WAD's sound lumps (--lumps): one line for each sound the game plays,
// read in one pass over the directory and the lumps in the order they lie in the file,
// so that a directory of a million sounds lists in about the time it takes to read.
#pragma once

#include <cstdio>
#include <string>

#include "converter/wad.h"

// A table of the open WAD's sound lumps (every lump named DS..., the last of each name,
// in directory order), a line each: name, slot or "-", and rate, played samples,
// seconds and format (dmx, or wav for a RIFF WAVE lump), or why it is no sound the game
// plays, written to `out`. The file is closed once its lumps are read, before the table is
// written; a failure to write is left to the caller, to find on `out`. False with a reason
// on a read error, and nothing written.
bool lump_listing(Wad* wad, std::FILE* out, std::string* error);
