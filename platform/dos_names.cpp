// DOS names on the host: the drive map from the environment, the current drive, one
// current directory per drive, and the case-blind lookup of each part of a name.
#include "platform/dos_names.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr char DRIVE_ENV_PREFIX[] = "WAVEWAD_DRIVE_";
constexpr char CURRENT_DRIVE_ENV[] = "WAVEWAD_CURRENT_DRIVE";
constexpr char DIRECTORY_ENV_PREFIX[] = "WAVEWAD_DIRECTORY_";
constexpr char LOGICAL_DIRECTORY_ENV[] = "PWD";
constexpr int DRIVE_C = 2;
constexpr int DRIVE_D = 3;
constexpr int DRIVE_Y = 24;
constexpr int DRIVE_Z = 25;
constexpr char HOST_ROOT[] = "/";

struct DosState {
    bool initialized = false;
    int current_drive = DRIVE_C;
    // Host directory of each drive's root; "" when the drive is unmapped.
    std::string roots[DOS_DRIVE_COUNT];
    // Each drive's current directory below its root: host names as found on disk,
    // separated by '/', "" for the root itself.
    std::string directories[DOS_DRIVE_COUNT];
    // Started in place off every drive: names without a drive letter are taken in the
    // process's own working directory.
    bool in_place = false;
    // Where DOOMWADDIR puts the DOOM directory, as a DOS name; "" without one.
    std::string doom_directory;
    // Drives whose root a child must be handed, since its own environment would not give
    // it that root: the drive made for DOOMWADDIR, and drives set relative to the
    // directory this process started in, which a child started elsewhere would take
    // from its own.
    bool handed_root[DOS_DRIVE_COUNT] = {};
};

// The drive resolve() gives for a name taken in the working directory of a process that
// started in place; its host base is the working directory itself.
constexpr int IN_PLACE_DRIVE = -1;
constexpr char IN_PLACE_BASE[] = ".";
constexpr char PARENT_PART[] = "..";

DosState dos_state;

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The kernel's own name for the directory the process is in: absolute, every symlink
// already resolved, as realpath would give it.
std::string working_directory() {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr) return "";
    return buffer;
}

// PWD, when it is a plain absolute name (no ".", ".." or empty parts) of the very
// directory the process is in; "" otherwise. It keeps the symlinks the kernel's own
// name for the directory has resolved away.
std::string logical_working_directory() {
    const char* pwd = getenv(LOGICAL_DIRECTORY_ENV);
    if (pwd == nullptr || pwd[0] != '/') return "";
    std::string name = pwd;
    for (size_t start = 1; start < name.size();) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return "";
        start = end + 1;
    }
    if (name.size() > 1 && name.back() == '/') return "";
    struct stat named, current;
    if (stat(name.c_str(), &named) != 0 || stat(".", &current) != 0) return "";
    if (named.st_dev != current.st_dev || named.st_ino != current.st_ino) return "";
    return name;
}

// The drive's root as an absolute host path without trailing '/': its real path when it
// exists, so that it compares with the working directory.
std::string absolute_root(const std::string& value, const std::string& start_dir) {
    char resolved[PATH_MAX];
    if (realpath(value.c_str(), resolved)) return resolved;
    std::string path = value[0] == '/' ? value : start_dir + "/" + value;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string drive_variable(int drive) {
    return std::string(DRIVE_ENV_PREFIX) + static_cast<char>('A' + drive);
}

// The drive's root as its setting (or HOME for C:, / for Z:) gives it; *relative tells
// whether that setting was taken from the start directory.
std::string configured_root(int drive, const std::string& start_dir, bool* relative) {
    const char* value = getenv(drive_variable(drive).c_str());
    if (value == nullptr) {
        if (drive == DRIVE_C) value = getenv("HOME");
        if (drive == DRIVE_Z) value = HOST_ROOT;
    }
    *relative = false;
    // An empty setting unmaps the drive, so C: and Z: can be switched off as well.
    if (value == nullptr || value[0] == '\0') return "";
    *relative = value[0] != '/';
    return absolute_root(value, start_dir);
}

bool root_holds(const std::string& root, const std::string& dir) {
    if (dir.compare(0, root.size(), root) != 0) return false;
    return dir.size() == root.size() || root == HOST_ROOT || dir[root.size()] == '/';
}

std::string join_host(const std::string& base, const std::string& relative) {
    if (relative.empty()) return base;
    if (base == HOST_ROOT) return base + relative;
    return base + "/" + relative;
}

std::string join_parts(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return joined;
}

std::vector<std::string> split_directory(const std::string& directory) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < directory.size()) {
        size_t end = directory.find('/', start);
        if (end == std::string::npos) end = directory.size();
        parts.push_back(directory.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::string dos_find_entry(const std::string& host_dir, const std::string& part) {
    struct stat info;
    if (lstat(join_host(host_dir, part).c_str(), &info) == 0) return part;
    DIR* dir = opendir(host_dir.c_str());
    if (dir == nullptr) return part;
    std::string best;
    bool found = false;
    while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        if (!dos_same_name(part.c_str(), entry->d_name)) continue;
        if (!found || strcmp(entry->d_name, best.c_str()) < 0) best = entry->d_name;
        found = true;
    }
    closedir(dir);
    return found ? best : part;
}

namespace {

void ensure_init() {
    if (!dos_state.initialized) dos_init();
}

bool is_mapped(int drive) {
    return drive >= 0 && drive < DOS_DRIVE_COUNT && !dos_state.roots[drive].empty();
}

// The host directory the parts of a resolved name lie below.
const std::string& host_base(int drive) {
    static const std::string in_place_base = IN_PLACE_BASE;
    return drive == IN_PLACE_DRIVE ? in_place_base : dos_state.roots[drive];
}

// Splits a DOS name into its drive and the host parts below that drive's root (below
// the working directory for IN_PLACE_DRIVE). Fails for an empty name or one on an
// unmapped drive.
bool resolve(const char* name, int* drive, std::vector<std::string>* parts) {
    ensure_init();
    if (name == nullptr || name[0] == '\0') return false;
    *drive = dos_state.current_drive;
    const char* rest = name;
    if (is_ascii_letter(name[0]) && name[1] == ':') {
        *drive = dos_ascii_upper(name[0]) - 'A';
        rest = name + 2;
    } else if (dos_state.in_place) {
        if (is_separator(rest[0])) return false;
        *drive = IN_PLACE_DRIVE;
    }
    if (*drive != IN_PLACE_DRIVE && !is_mapped(*drive)) return false;

    const std::string& root = host_base(*drive);
    if (is_separator(rest[0]) || *drive == IN_PLACE_DRIVE)
        parts->clear();
    else
        *parts = split_directory(dos_state.directories[*drive]);

    // The host directory the next part lies in, grown and cut back part by part (with
    // its length before each part, for ".."), so that a long name costs its length and
    // not its length for every part.
    std::string directory = root;
    std::vector<size_t> lengths_before;
    const auto append = [&](const std::string& part) {
        lengths_before.push_back(directory.size());
        if (directory != HOST_ROOT) directory += '/';
        directory += part;
        parts->push_back(part);
    };
    std::vector<std::string> start_parts;
    start_parts.swap(*parts);
    for (const std::string& part : start_parts) append(part);

    const char* p = rest;
    while (*p != '\0') {
        while (is_separator(*p)) ++p;
        const char* end = p;
        while (*end != '\0' && !is_separator(*end)) ++end;
        std::string part(p, end);
        p = end;
        if (part.empty() || part == ".") continue;
        if (part == PARENT_PART) {
            // The root is its own parent, as on DOS; the working directory of a process
            // on no drive has the host's parent.
            if (*drive == IN_PLACE_DRIVE && (parts->empty() || parts->back() == PARENT_PART)) {
                append(part);
            } else if (!parts->empty()) {
                parts->pop_back();
                directory.resize(lengths_before.back());
                lengths_before.pop_back();
            }
            continue;
        }
        // A path the system refuses as too long has no entry to look for.
        const bool nameable = directory.size() + 1 + part.size() < size_t(PATH_MAX);
        append(nameable ? dos_find_entry(directory, part) : part);
    }
    return true;
}

// Makes the drive current at its recorded directory, falling back to its root when
// that directory has gone away meanwhile.
int enter_drive(int drive) {
    const std::string& root = dos_state.roots[drive];
    if (chdir(join_host(root, dos_state.directories[drive]).c_str()) != 0) {
        if (chdir(root.c_str()) != 0) return -1;
        dos_state.directories[drive].clear();
    }
    dos_state.current_drive = drive;
    return 0;
}

// A parent switcher passes the current directory of each of its other drives; each
// is taken only when it names an existing directory on that drive.
void inherit_other_directories() {
    for (int drive = 0; drive < DOS_DRIVE_COUNT; ++drive) {
        if (drive == dos_state.current_drive || !is_mapped(drive)) continue;
        std::string variable = std::string(DIRECTORY_ENV_PREFIX) + static_cast<char>('A' + drive);
        const char* value = getenv(variable.c_str());
        if (!value || !is_separator(value[0])) continue;
        std::string name = std::string(1, static_cast<char>('A' + drive)) + ":" + value;
        int resolved_drive;
        std::vector<std::string> parts;
        if (!resolve(name.c_str(), &resolved_drive, &parts)) continue;
        std::string directory = join_parts(parts);
        struct stat info;
        if (stat(join_host(dos_state.roots[drive], directory).c_str(), &info) == 0 &&
            S_ISDIR(info.st_mode))
            dos_state.directories[drive] = directory;
    }
}

// Punctuation a directory typed into the panel may hold: DOS's, less the characters
// that the panel's capitals turn into others (` { } ~ become @ [ ] ^).
constexpr char TYPED_PART_PUNCTUATION[] = "!#$%&'()-@^_";

bool is_typed_part(const std::string& part) {
    if (part.empty() || part[0] == '.') return false;
    for (char c : part) {
        if (is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '.') continue;
        if (c == '\0' || strchr(TYPED_PART_PUNCTUATION, c) == nullptr) return false;
    }
    return true;
}

// The name a player can type for the host directory `dir` (a real path): on the drive
// whose root holds it most closely, in capitals, within the panel's field. "" when
// there is none.
std::string typed_name_of(const std::string& dir) {
    int best = -1;
    for (int drive = 0; drive < DOS_DRIVE_COUNT; ++drive) {
        if (!is_mapped(drive) || !root_holds(dos_state.roots[drive], dir)) continue;
        if (best < 0 || dos_state.roots[drive].size() > dos_state.roots[best].size()) best = drive;
    }
    if (best < 0) return "";
    std::string below = dir.substr(dos_state.roots[best].size());
    while (!below.empty() && below[0] == '/') below.erase(0, 1);
    std::string name = std::string(1, static_cast<char>('A' + best)) + ":\\";
    const std::vector<std::string> parts = split_directory(below);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!is_typed_part(parts[i])) return "";
        if (i > 0) name += '\\';
        for (char c : parts[i]) name += dos_ascii_upper(c);
    }
    if (name.size() > DOS_DIRECTORY_TEXT_MAX) return "";
    // Each part of the capitals is matched without regard to case: they must find this
    // directory, not another whose name differs from it only in case.
    std::string host;
    if (!dos_host_path(name.c_str(), &host) || host != dir) return "";
    return name;
}

// Puts the DOOM directory where DOOMWADDIR says, and maps a drive of its own to it when
// no name a player can type reaches it. `start_dir` is the working directory at start.
void place_game_directory(const std::string& start_dir) {
    const char* value = getenv(DOS_GAME_DIRECTORY_ENV);
    if (value == nullptr || value[0] == '\0' || (value[0] != '/' && start_dir.empty())) return;
    const std::string named = value[0] == '/' ? value : start_dir + "/" + value;
    char resolved[PATH_MAX];
    struct stat info;
    if (realpath(named.c_str(), resolved) == nullptr || stat(resolved, &info) != 0 ||
        !S_ISDIR(info.st_mode))
        return;
    const std::string dir = resolved;
    dos_state.doom_directory = typed_name_of(dir);
    if (!dos_state.doom_directory.empty()) return;
    // A letter the player has set, even to nothing, stays the player's.
    for (int drive = DRIVE_D; drive <= DRIVE_Y; ++drive) {
        if (getenv(drive_variable(drive).c_str()) != nullptr) continue;
        dos_state.roots[drive] = dir;
        dos_state.handed_root[drive] = true;
        dos_state.doom_directory = std::string(1, static_cast<char>('A' + drive)) + ":\\";
        return;
    }
}

}  // namespace

void dos_init(DosStart start) {
    dos_state = DosState{};
    dos_state.initialized = true;
    std::string cwd = working_directory();
    for (int drive = 0; drive < DOS_DRIVE_COUNT; ++drive)
        dos_state.roots[drive] = configured_root(drive, cwd, &dos_state.handed_root[drive]);
    // A converter the switcher started is handed the switcher's drives, the one made for
    // DOOMWADDIR among them, and makes none of its own: its working directory is not the
    // one a relative DOOMWADDIR was meant from.
    const char* inherited = getenv(CURRENT_DRIVE_ENV);
    const bool from_switcher = inherited && is_ascii_letter(inherited[0]) && inherited[1] == '\0';
    if (!from_switcher) place_game_directory(cwd);

    // The drive whose root holds the working directory most closely; on equal roots the
    // lower letter.
    int best = -1;
    for (int drive = 0; drive < DOS_DRIVE_COUNT; ++drive) {
        if (!is_mapped(drive) || cwd.empty() || !root_holds(dos_state.roots[drive], cwd)) continue;
        if (best < 0 || dos_state.roots[drive].size() > dos_state.roots[best].size()) best = drive;
    }
    // A parent switcher names its current drive, so that a child resolves names on the
    // same drive even where two roots hold the directory. Where the parent went through
    // a symlink, only the logical name it passes as PWD lies below that drive's root.
    if (from_switcher) {
        int drive = dos_ascii_upper(inherited[0]) - 'A';
        if (is_mapped(drive) && root_holds(dos_state.roots[drive], cwd)) {
            best = drive;
        } else if (is_mapped(drive)) {
            std::string logical = logical_working_directory();
            if (!logical.empty() && root_holds(dos_state.roots[drive], logical)) {
                best = drive;
                cwd = logical;
            }
        }
    }

    if (best >= 0) {
        const std::string& root = dos_state.roots[best];
        std::string below = cwd.substr(root.size());
        while (!below.empty() && below[0] == '/') below.erase(0, 1);
        dos_state.directories[best] = below;
        dos_state.current_drive = best;
        inherit_other_directories();
        return;
    }
    if (start == DOS_START_IN_PLACE) {
        dos_state.in_place = true;
        return;
    }
    // The working directory lies on no drive: start at the root of C:, or of the first
    // mapped drive, so that the working directory still matches the current one.
    int fallback = is_mapped(DRIVE_C) ? DRIVE_C : -1;
    for (int drive = 0; fallback < 0 && drive < DOS_DRIVE_COUNT; ++drive)
        if (is_mapped(drive)) fallback = drive;
    if (fallback >= 0) enter_drive(fallback);
}

bool dos_is_printable(char c) { return c >= 0x20 && c < 0x7f; }

std::string dos_printable(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) out += dos_is_printable(*p) ? *p : '?';
    return out;
}

bool dos_same_name(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (dos_ascii_upper(*a) != dos_ascii_upper(*b)) return false;
    return *a == *b;
}

std::string dos_drive_root(int drive) {
    ensure_init();
    return is_mapped(drive) ? dos_state.roots[drive] : "";
}

bool dos_host_path(const char* name, std::string* host_path) {
    int drive;
    std::vector<std::string> parts;
    if (!resolve(name, &drive, &parts)) return false;
    *host_path = join_host(host_base(drive), join_parts(parts));
    return true;
}

std::string dos_shown_host_path(const char* name) {
    int drive;
    std::vector<std::string> parts;
    if (!resolve(name, &drive, &parts)) return "";
    if (drive != IN_PLACE_DRIVE) return join_host(dos_state.roots[drive], join_parts(parts));
    const std::string here = working_directory();
    return join_host(here.empty() ? IN_PLACE_BASE : here, join_parts(parts));
}

std::string dos_doom_directory() {
    ensure_init();
    return dos_state.doom_directory;
}

int dos_get_drive() {
    ensure_init();
    return dos_state.current_drive;
}

int dos_set_drive(int drive) {
    ensure_init();
    if (!is_mapped(drive)) return -1;
    return enter_drive(drive);
}

std::string dos_full_directory() {
    ensure_init();
    std::string full;
    full += static_cast<char>('A' + dos_state.current_drive);
    full += ":\\";
    for (char c : dos_state.directories[dos_state.current_drive])
        full += c == '/' ? '\\' : dos_ascii_upper(c);
    return full;
}

std::string dos_drive_directory(int drive) {
    ensure_init();
    if (drive < 0 || drive >= DOS_DRIVE_COUNT || !is_mapped(drive)) return "";
    std::string directory = "\\";
    for (char c : dos_state.directories[drive]) directory += c == '/' ? '\\' : c;
    return directory;
}

int dos_change_directory(const char* name) {
    int drive;
    std::vector<std::string> parts;
    // A process started in place off every drive has no drive directory to change.
    if (!resolve(name, &drive, &parts) || drive == IN_PLACE_DRIVE) return -1;
    std::string directory = join_parts(parts);
    std::string host = join_host(dos_state.roots[drive], directory);
    struct stat info;
    if (stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return -1;
    if (drive == dos_state.current_drive && chdir(host.c_str()) != 0) return -1;
    dos_state.directories[drive] = directory;
    return 0;
}

std::vector<std::string> dos_handover_settings() {
    ensure_init();
    std::vector<std::string> settings;
    for (int drive = 0; drive < DOS_DRIVE_COUNT; ++drive) {
        if (drive == dos_state.current_drive) continue;
        std::string directory = dos_drive_directory(drive);
        if (directory.empty() || directory == "\\") continue;
        settings.push_back(std::string(DIRECTORY_ENV_PREFIX) + static_cast<char>('A' + drive) +
                           "=" + directory);
    }
    for (int drive = 0; drive < DOS_DRIVE_COUNT; ++drive) {
        if (dos_state.handed_root[drive] && is_mapped(drive))
            settings.push_back(drive_variable(drive) + "=" + dos_state.roots[drive]);
    }
    settings.push_back(std::string(CURRENT_DRIVE_ENV) + "=" +
                       static_cast<char>('A' + dos_state.current_drive));
    std::string logical_directory;
    if (dos_host_path(".", &logical_directory))
        settings.push_back(std::string(LOGICAL_DIRECTORY_ENV) + "=" + logical_directory);
    return settings;
}

bool dos_is_handover_setting(const char* entry) {
    auto names = [entry](const char* name) {
        const size_t length = strlen(name);
        return strncmp(entry, name, length) == 0 && entry[length] == '=';
    };
    for (int drive = 0; drive < DOS_DRIVE_COUNT; ++drive) {
        if (dos_state.handed_root[drive] && is_mapped(drive) &&
            names(drive_variable(drive).c_str()))
            return true;
    }
    return names(CURRENT_DRIVE_ENV) || names(LOGICAL_DIRECTORY_ENV) ||
           strncmp(entry, DIRECTORY_ENV_PREFIX, sizeof DIRECTORY_ENV_PREFIX - 1) == 0;
}
