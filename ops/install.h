// Putting the player's sound files into DOOM.WAD, one converter run per slot.
#pragma once

#include <cstdint>

// Returns 0 when DOOM.WAD or slot 1's sound file is missing (the player was told and
// nothing changed), -1 when the installation ran, whether it succeeded or not.
int16_t install_sounds();
