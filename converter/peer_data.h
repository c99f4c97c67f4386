// What other WAD tools keep inside a WAD for themselves, which a change here must leave
// alone. DeuTex's -merge keeps the game file's original directory and length so that
// -restore can give the file back as it was; every byte that restore gives back stays
// live for this converter: never reused, never cut.
#pragma once

#include <string>

#include "converter/wad.h"
#include "converter/wad_space.h"

// The name of the lump that holds DeuTex's restore information.
constexpr char PEER_DEUTEX_LUMP[] = "_DEUTEX_";

// The ranges of the open WAD that another tool's saved information refers to: for a
// WAD DeuTex merged into, the original file (from its start to its original length) and
// the copy of the merged PWAD it keeps. Empty when there is none; false with a reason
// only on a read error.
bool peer_kept_ranges(const Wad& wad, WadRanges* kept, std::string* error);
