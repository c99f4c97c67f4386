// The file names DMAUD.EXE is given: a host path or a DOS name, the host path each one
// stands for, and the form in which its messages name them.
#pragma once

#include <string>

// True when a name is a host path: it holds a '/' and neither a '\' nor a drive letter
// in front ("C:"), as every DOS name the switcher passes does. Others are DOS names.
bool file_name_is_host_path(const char* name);
// The host path a name stands for: a host path as given (a relative one is taken from
// the working directory), a DOS name resolved through the drives. Returns false for an
// empty name or a DOS name on no drive.
bool file_name_host_path(const char* name, std::string* host_path);
// As file_name_host_path, but a host path's last part is also matched without regard to
// case in its directory (dos_find_entry), as every part of a DOS name is: a file about
// to be made is then found under the name it already has in another case.
bool file_name_host_path_matched(const char* name, std::string* host_path);
// The name as a message names it: a DOS name with the host path it stands for after it
// in parentheses, "C:\DOOM\SOUNDS.WAD (/home/player/doom/SOUNDS.WAD)", when the two
// differ; a host path, or a name on no drive, as given.
std::string file_name_shown(const char* name);
// The name's own last part: after its last '/' for a host path, after its last '\', '/'
// or ':' for a DOS name.
const char* file_name_base(const char* name);
