// The pieces every sound operation is built from: the progress window and its bar,
// the switch into the DOOM directory and back, one run of DMAUD.EXE for one slot and
// the run over every slot, the slot counts, the slot file names and the texts the
// operations share.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos_game_file.h"

constexpr int16_t SOUNDS_REGISTERED = 61;  // slots of the registered game
constexpr int16_t SOUNDS_SHAREWARE = 49;   // slots of the shareware game
constexpr int16_t PROGRESS_CELLS = 28;     // cells of the progress bar

// Room for one formatted file name or message: 79 characters and the terminator.
constexpr int OPERATION_TEXT_SIZE = 80;

// Slot file names: sound directory, slot number and extension; extraction always
// uses WAV, installation WAV or SND as slot 1 decides.
constexpr char SLOT_FILE_FORMAT[] = "%s\\%02d.%s";
constexpr char WAV_EXTENSION[] = "WAV";

// The game file's full name in the DOOM directory (DOOM directory, game file), and the
// texts both operations show.
constexpr char GAME_FILE_FORMAT[] = "%s\\%s";
constexpr char CONVERTER_FAILED_MESSAGE[] = "Error executing DMAUD.EXE program - must be in PATH";
constexpr char CANT_CONTINUE_TITLE[] = "Can't Continue";
constexpr char FATAL_ERROR_TITLE[] = "FATAL ERROR";
constexpr char SUCCESS_TITLE[] = "Success";

constexpr char CONVERTER_NAME[] = "DMAUD.EXE";
constexpr char INSTALL_MODE[] = "-s";
constexpr char EXTRACT_MODE[] = "-e";

// Where an operation returns to: the drive that was current and its directory.
struct SavedDirectory {
    int16_t drive;  // 0 = A:
    char path[80];  // full form, "C:\GAMES"; empty when it could not be recorded
};

// The game file the operations work on and its backup beside it, both names in the DOOM
// directory: DOOM.WAD and DOOMWAD.BAK unless the player's setting names another file.
struct GameFile {
    char name[GAME_FILE_NAME_MAX + 1];
    char backup[GAME_FILE_NAME_MAX + 1];
};
extern GameFile game_file;
// Takes the game file from the player's setting (WAVEWAD_WAD), once at start. Returns
// false with a one-line reason, game_file as it was, when the setting names anything but
// a plain file name.
bool choose_game_file(std::string* error);

// The two directory settings, as the configuration panel holds them.
const char* sound_directory();
const char* doom_directory();
// True when the game file stands in the DOOM directory; otherwise the player is told in
// a "Can't Continue" box (after the key, false).
bool game_file_found();
// The number of slots of the game the player has chosen.
int16_t slot_count();

// Draws the progress window with an empty bar; leaves light cyan on red current.
void open_progress(const char* title);
// Marks the bar cell for a percentage from 0 to 100 (100 marks the blank before "100%").
void show_progress(int16_t percent);

// Records the current drive and directory, then makes the DOOM directory current.
// Failures are passed over: the operation goes on wherever it then is.
void enter_doom_directory(SavedDirectory* saved);
// Makes the recorded drive and directory current again; failures are passed over.
void restore_directory(const SavedDirectory* saved);

// Runs DMAUD.EXE for one slot with a mode switch and a slot file name and waits for
// it; returns 0 only when it ran and exited with 0, -1 otherwise.
int16_t run_converter(int16_t slot, const char* mode, const char* slot_file);
// Runs the converter with a mode switch for slots 1 to count under the open progress
// bar, each on its slot file with the given extension. A failed run stops it: the
// converter message, then after the key the saved directory again. When every slot
// ran, the saved directory first, then the success message.
void convert_slots(const SavedDirectory* saved, int16_t count, const char* mode,
                   const char* extension, const char* success_message);
