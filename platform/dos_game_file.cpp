// The game file's name from WAVEWAD_WAD, held to a plain DOS file name so that the
// setting can only ever name a file in the DOOM directory, and its backup's name.
#include "platform/dos_game_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos_names.h"

namespace {

// Punctuation a DOS file name may hold besides letters and digits.
constexpr char DOS_NAME_PUNCTUATION[] = "!#$%&'()-@^_`{}~";
// Names DOS keeps for its devices, whatever the extension.
const char* const DOS_DEVICE_NAMES[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "CLOCK$", "COM1", "COM2", "COM3",
    "COM4", "COM5", "COM6", "COM7", "COM8",   "COM9", "LPT1", "LPT2",
    "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",   "LPT8", "LPT9",
};
// Extensions of the files the switcher itself writes or deletes beside and in the sound
// directory: a game file of such a name could be replaced by its own backup, or deleted
// by an extraction into the DOOM directory.
const char* const OWN_FILE_EXTENSIONS[] = {GAME_FILE_BACKUP_EXTENSION, "WAV", "SND"};
// How much of a refused setting is quoted back.
constexpr size_t QUOTED_MAX = 40;
constexpr char SETTING_HINT[] = "; want a file name in the DOOM directory, such as FREEDOOM2.WAD";

bool is_dos_name_character(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return c != '\0' && std::strchr(DOS_NAME_PUNCTUATION, c) != nullptr;
}

// A byte as a message shows it: itself when printable, else as \xNN.
std::string shown(char c) {
    if (dos_is_printable(c)) return std::string("'") + c + "'";
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned char>(c));
    return text;
}

// The setting as a message quotes it: printable bytes only, cut short when long.
std::string quoted(const char* text) {
    const std::string shown_text = dos_printable(text);
    if (shown_text.size() > QUOTED_MAX) return "\"" + shown_text.substr(0, QUOTED_MAX) + "...\"";
    return "\"" + shown_text + "\"";
}

bool refuse(const std::string& reason, std::string* error) {
    *error = reason;
    return false;
}

}  // namespace

bool dos_game_file_check(const char* text, std::string* name, std::string* error) {
    if (text == nullptr || *text == '\0') return refuse("is empty", error);
    if (std::strchr(text, ':') != nullptr) return refuse("names a drive", error);
    if (std::strchr(text, '\\') != nullptr || std::strchr(text, '/') != nullptr ||
        std::strcmp(text, ".") == 0 || std::strcmp(text, "..") == 0)
        return refuse("names a directory", error);
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '.' && !is_dos_name_character(*p))
            return refuse("holds " + shown(*p) + ", which a DOS file name may not", error);
    }
    const char* dot = std::strchr(text, '.');
    if (dot != nullptr && std::strchr(dot + 1, '.') != nullptr)
        return refuse("has more than one dot", error);
    const size_t base_length = dot != nullptr ? size_t(dot - text) : std::strlen(text);
    if (base_length == 0) return refuse("has nothing before the dot", error);
    if (dot != nullptr && dot[1] == '\0') return refuse("has nothing after the dot", error);
    if (base_length > size_t(GAME_FILE_BASE_MAX))
        return refuse("has more than " + std::to_string(GAME_FILE_BASE_MAX) +
                          " characters before the extension",
                      error);
    if (dot != nullptr && std::strlen(dot + 1) > size_t(GAME_FILE_EXTENSION_MAX))
        return refuse("has an extension of more than " + std::to_string(GAME_FILE_EXTENSION_MAX) +
                          " characters",
                      error);

    std::string upper;
    for (const char* p = text; *p != '\0'; ++p) upper += dos_ascii_upper(*p);
    const std::string base = upper.substr(0, base_length);
    for (const char* device : DOS_DEVICE_NAMES) {
        if (base == device) return refuse("is the DOS device " + base + ", not a file", error);
    }
    if (dot != nullptr) {
        const std::string extension = upper.substr(base_length + 1);
        for (const char* own : OWN_FILE_EXTENSIONS) {
            if (extension == own)
                return refuse(
                    "ends in ." + extension + ", as the switcher's own " +
                        (extension == GAME_FILE_BACKUP_EXTENSION ? "backups do" : "sound files do"),
                    error);
        }
    }
    *name = upper;
    return true;
}

bool dos_game_file_from_env(std::string* name, std::string* error) {
    const char* value = std::getenv(GAME_FILE_ENV);
    if (value == nullptr || *value == '\0') {
        *name = GAME_FILE_DEFAULT;
        return true;
    }
    std::string reason;
    if (dos_game_file_check(value, name, &reason)) return true;
    *error = std::string(GAME_FILE_ENV) + "=" + quoted(value) + ": " + reason + SETTING_HINT;
    return false;
}

std::string dos_game_file_backup(const std::string& name) {
    if (name == GAME_FILE_DEFAULT) return GAME_FILE_DEFAULT_BACKUP;
    return name.substr(0, name.find('.')) + "." + GAME_FILE_BACKUP_EXTENSION;
}
