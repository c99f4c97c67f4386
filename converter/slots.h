// The converter's slot table: which sound lump of DOOM.WAD each slot number stands for.
#pragma once

constexpr int SLOT_FIRST = 1;
constexpr int SLOT_COUNT = 61;            // slots 1 to 61
constexpr int SLOT_COUNT_SHAREWARE = 49;  // slots 1 to 49 exist in every game data file

// The lump name of a slot (upper case, at most 8 characters), or nullptr outside 1-61.
const char* slot_lump_name(int slot);

// Reads a slot argument: decimal digits only, value 1 to 61. Returns the slot, or 0
// when the text is anything else.
int slot_parse(const char* text);
