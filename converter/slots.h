// The converter's slot table: which sound lump of DOOM.WAD each slot number stands for;
// and the sound a command line names, by slot or by lump name.
#pragma once

#include <string>

constexpr int SLOT_FIRST = 1;
constexpr int SLOT_COUNT = 61;            // slots 1 to 61
constexpr int SLOT_COUNT_SHAREWARE = 49;  // slots 1 to 49 exist in every game data file

// The lump name of a slot (upper case, at most 8 characters), or nullptr outside 1-61.
const char* slot_lump_name(int slot);

// Reads a slot argument: decimal digits only, value 1 to 61. Returns the slot, or 0
// when the text is anything else.
int slot_parse(const char* text);

// Sound lump names a command line may give: "DS" and one to six letters or digits.
constexpr char SOUND_LUMP_PREFIX[] = "DS";
constexpr int SOUND_LUMP_SUFFIX_MAX = 6;

// Reads a sound argument: a slot as slot_parse reads it, or a sound lump name (any
// case). Returns the lump name in capitals, or "" when the text is neither.
std::string sound_parse(const char* text);
// The slot whose lump a name is (compared without regard to case), or 0 for none.
int lump_slot(const char* lump_name);
