// Host paths and DOS names on the converter's command line, told apart by their
// separators, resolved, and named in messages.
#include "converter/file_names.h"

#include <cstring>

#include "platform/dos_names.h"

namespace {

// A name is first classed by its separators, and that class decides the rest: host paths pass
// through nearly as given, while DOS names go to the dos_ functions to be resolved. The functions
// hold no state. A null name is refused only where file_name_host_path sees it first; the others
// read it at once.
bool has_drive_letter(const char* name) {
    const char c = name[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && name[1] == ':';
}

}  // namespace

bool file_name_is_host_path(const char* name) {
    return std::strchr(name, '/') != nullptr && std::strchr(name, '\\') == nullptr &&
           !has_drive_letter(name);
}

bool file_name_host_path(const char* name, std::string* host_path) {
    if (name == nullptr || name[0] == '\0') return false;
    if (!file_name_is_host_path(name)) return dos_host_path(name, host_path);
    *host_path = name;
    return true;
}

bool file_name_host_path_matched(const char* name, std::string* host_path) {
    if (!file_name_host_path(name, host_path)) return false;
    if (!file_name_is_host_path(name)) return true;
    const size_t slash = host_path->rfind('/');
    // For /race.wad the slash is at 0 and substr would leave an empty directory, so the root is
    // named outright. A host path holds a slash, so rfind finds one.
    const std::string directory = slash == 0 ? "/" : host_path->substr(0, slash);
    const std::string base = host_path->substr(slash + 1);
    if (!base.empty())
        *host_path = host_path->substr(0, slash + 1) + dos_find_entry(directory, base);
    return true;
}

std::string file_name_shown(const char* name) {
    if (file_name_is_host_path(name)) return name;
    const std::string host = dos_shown_host_path(name);
    if (host.empty() || host == name) return name;
    return std::string(name) + " (" + host + ")";
}

const char* file_name_base(const char* name) {
    const bool host = file_name_is_host_path(name);
    const char* base = name;
    for (const char* p = name; *p != '\0'; ++p) {
        // A colon separates only in DOS names: C:A.WAV gives A.WAV, but dir/a:b.wav gives a:b.wav.
        if (*p == '/' || (!host && (*p == '\\' || *p == ':'))) base = p + 1;
    }
    return base;
}
