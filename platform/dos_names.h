// DOS names on a Linux host: drives A: to Z: mapped to host directories, one current
// directory per drive, names looked up without regard to ASCII case.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr int DOS_DRIVE_COUNT = 26;  // A: to Z:, numbered 0 to 25

// The upper case of an ASCII letter, any other byte as it is, whatever the locale: DOS
// upcased only these, and bytes of other code pages compare as they are.
inline char dos_ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
// True when two names are equal up to their NULs, ASCII letters compared without regard
// to case (folded as dos_ascii_upper folds them).
bool dos_same_name(const char* a, const char* b);

// A name as a message shows it on a terminal: printable ASCII as it is, every other
// byte (a control code, a byte of another code page) as '?'.
std::string dos_printable(const char* text);
// True when a byte is shown as itself by dos_printable.
bool dos_is_printable(char c);

// What the start does when the process's working directory lies on no drive, or cannot
// be named at all (deeper than the longest name the system gives back).
enum DosStart {
    // The switcher: the root of C: (or of the first mapped drive) becomes current, and
    // the working directory follows it there.
    DOS_START_AT_A_ROOT,
    // The converter, which must work on the DOOM.WAD where it was started and no other:
    // it stays in its working directory, which stands in for a current directory on no
    // drive. Names relative to it are taken there; a name starting at the root of the
    // current drive (\SOUND) has no drive to be on and is refused; names with a drive
    // letter resolve as always.
    DOS_START_IN_PLACE,
};

// Sets the current drive and per-drive directories from the process's working
// directory (and WAVEWAD_CURRENT_DRIVE with PWD when a parent switcher set them).
// Called once at start, and again to start afresh; the other functions call it
// themselves (at a root) if nobody has.
void dos_init(DosStart start = DOS_START_AT_A_ROOT);

// The host directory that is the root of a drive, or "" when the drive is unmapped.
std::string dos_drive_root(int drive);

// The engines' setting for the directory of game files, where the DOOM directory starts.
constexpr char DOS_GAME_DIRECTORY_ENV[] = "DOOMWADDIR";
// The longest directory the switcher's panel holds, as a player types it there.
constexpr size_t DOS_DIRECTORY_TEXT_MAX = 25;
// The DOOM directory DOOMWADDIR names, as a DOS name in capitals: its name on the drive
// that holds it most closely ("C:\GAMES\DOOM"), or "D:\" for a drive of its own that
// dos_init mapped to it when no name a player can type reaches it within
// DOS_DIRECTORY_TEXT_MAX characters (the first of D: to Y: that no WAVEWAD_DRIVE_X
// setting names, set or empty). A name a player can type has parts of ASCII letters,
// digits, dots and ! # $ % & ' ( ) - @ ^ _, none starting with a dot, and leads back to
// that very directory. "" when DOOMWADDIR is unset or empty, names no directory, no
// drive was free for it, or the process is a converter the switcher started (it is
// handed the switcher's drives instead). A relative DOOMWADDIR is taken from the
// working directory at the start.
std::string dos_doom_directory();

// Turns a DOS name into the host path it stands for, each part matched without regard
// to case; parts not found stay as written. Returns false when the name is on an
// unmapped drive or is empty.
bool dos_host_path(const char* name, std::string* host_path);
// The host path of a DOS name as a message names it: as dos_host_path gives it, with the
// working directory put in front of a name taken in place (when the system can name
// that directory). "" when the name lies on no drive.
std::string dos_shown_host_path(const char* name);
// The entry of a host directory that one part of a name stands for: the exact name when
// it exists, else the first entry in byte order that matches it without regard to case,
// else the part as written.
std::string dos_find_entry(const std::string& host_dir, const std::string& part);

// The current drive, 0 = A:.
int dos_get_drive();
// Makes a drive current; returns 0, or -1 when it is unmapped.
int dos_set_drive(int drive);
// The current directory of the current drive in full form, "C:\GAMES" or "C:\".
std::string dos_full_directory();
// A drive's current directory below its root with the names as found on disk, as
// "\GAMES\doom", or "\" at the root; "" when the drive is unmapped.
std::string dos_drive_directory(int drive);

// The hand-over to a child program, so that it resolves names exactly as this process
// does: the settings ("NAME=value") that name the current drive, the current directory
// as that drive sees it (PWD, through any symlink on the way), every other drive's
// current directory, and as its WAVEWAD_DRIVE_X the root of the drive made for
// DOOMWADDIR and of each drive set relative to the start directory (a child in another
// directory would take such a setting from there); dos_init reads them back in the child.
std::vector<std::string> dos_handover_settings();
// True when an environment entry is one of the hand-over's settings, which a child gets
// fresh rather than as this process inherited them.
bool dos_is_handover_setting(const char* entry);
// Changes the current directory (of the name's drive, or the current one); returns 0,
// or -1 when there is no such directory. The process's working directory follows.
int dos_change_directory(const char* name);
