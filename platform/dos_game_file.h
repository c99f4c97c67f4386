// The game file both programs work on: a plain DOS file name in the DOOM directory,
// DOOM.WAD unless WAVEWAD_WAD names another, and the name of its backup beside it.
#pragma once

#include <string>

constexpr char GAME_FILE_ENV[] = "WAVEWAD_WAD";
constexpr char GAME_FILE_DEFAULT[] = "DOOM.WAD";
// DOOM.WAD's backup keeps the name it has always had; any other NAME.EXT's is NAME.BAK.
constexpr char GAME_FILE_DEFAULT_BACKUP[] = "DOOMWAD.BAK";
constexpr char GAME_FILE_BACKUP_EXTENSION[] = "BAK";
// A name is NAME or NAME.EXT. The extension is a DOS one; the name may be longer than
// DOS's eight, since the engines' own files are (FREEDOOM2.WAD), and these limits keep
// every text that shows the game file or its backup within its room on the screen.
constexpr int GAME_FILE_BASE_MAX = 12;
constexpr int GAME_FILE_EXTENSION_MAX = 3;
constexpr int GAME_FILE_NAME_MAX = GAME_FILE_BASE_MAX + 1 + GAME_FILE_EXTENSION_MAX;

// Checks a game file name: NAME or NAME.EXT of the characters a DOS name may hold (ASCII
// letters, digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~), no drive, no directory, no DOS
// device (CON, NUL, COM1 ...), and not a backup's or a sound file's extension (BAK, WAV,
// SND), which the switcher's own files have. Returns true with the name in capitals in
// *name, or false with the reason in *error.
bool dos_game_file_check(const char* text, std::string* name, std::string* error);
// The game file the environment names: WAVEWAD_WAD checked as above, DOOM.WAD when it is
// unset or empty. Returns false with a one-line reason that quotes the setting.
bool dos_game_file_from_env(std::string* name, std::string* error);
// The backup's name for a checked game file name: DOOMWAD.BAK for DOOM.WAD, otherwise
// the name with its extension replaced by (or given) .BAK.
std::string dos_game_file_backup(const std::string& name);
