// The four settings of a run and the game file they apply to. The main loop is their
// only writer; the operations read them. The two directories are the texts of the
// settings panel's items, which the directory entry writes.
#pragma once

#include <string>

#include "platform/dos_game_file.h"

// The two on/off settings, shown in the panel's PANEL_BACKUP and PANEL_REGISTERED texts
// (which start as NO and YES, as these do).
extern int backup_wad;          // 1: copy DOOM.WAD to DOOMWAD.BAK before installing
extern int registered_version;  // 1: registered game (61 sounds), 0: shareware (49)

// The two directory settings, as the configuration panel holds them.
const char* sound_directory();
const char* doom_directory();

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
