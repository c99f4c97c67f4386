// The converter DMAUD.EXE run for the sound slots: the slot counts, the slot file
// names, one run for one slot, and the run over every slot under the progress bar.
#pragma once

#include <cstdint>
#include <string>

#include "ops/doom_directory.h"

constexpr int16_t SOUNDS_REGISTERED = 61;  // slots of the registered game
constexpr int16_t SOUNDS_SHAREWARE = 49;   // slots of the shareware game

// Slot file names: sound directory, slot number and extension; extraction always
// uses WAV, installation WAV or SND as slot 1 decides.
constexpr char SLOT_FILE_FORMAT[] = "%s\\%02d.%s";
constexpr char WAV_EXTENSION[] = "WAV";

constexpr char CONVERTER_NAME[] = "DMAUD.EXE";
constexpr char INSTALL_MODE[] = "-s";
constexpr char EXTRACT_MODE[] = "-e";
constexpr char CONVERTER_FAILED_MESSAGE[] = "Error executing DMAUD.EXE program - must be in PATH";

// The number of slots of the game the player has chosen.
int16_t slot_count();

// DMAUD.EXE as one operation runs it: looked up once, from the DOOM directory the
// operation has entered, and the same program file for every slot.
struct ConverterProgram {
    bool found;
    std::string path;  // the program file, when found
};

// Looks DMAUD.EXE up from the current directory (platform/proc.h says where).
ConverterProgram find_converter();
// Runs the converter found for one slot with a mode switch and a slot file name and
// waits for it; returns 0 only when it was found, ran and exited with 0, -1 otherwise.
int16_t run_found_converter(const ConverterProgram& converter, int16_t slot, const char* mode,
                            const char* slot_file);
// Looks DMAUD.EXE up and runs it for one slot, as run_found_converter does.
int16_t run_converter(int16_t slot, const char* mode, const char* slot_file);
// Runs the converter with a mode switch for slots 1 to count under the open progress
// bar, each on its slot file with the given extension; it is looked up once, as the
// loop starts. A failed run, or none found, stops it: the converter message, then after
// the key the saved directory again. When every slot ran, the saved directory first,
// then the success message.
void convert_slots(const SavedDirectory* saved, int16_t count, const char* mode,
                   const char* extension, const char* success_message);
