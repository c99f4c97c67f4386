// Writing the game's current sounds out of DOOM.WAD as WAV files, one converter run
// per slot.
#pragma once

#include <cstdint>

// Returns 0 when DOOM.WAD is missing (the player was told and nothing changed), -1
// when the extraction ran, whether it succeeded or not.
int16_t extract_sounds();
