// File operations on DOS names: each name is turned into its host path (dos_names.h),
// then the host-file record does the work, the system's unless another is given.
#pragma once

#include <cstdint>

#include "platform/host_files.h"

// True when a file or directory of that name exists (no permission test).
bool dos_exists(const char* name, HostFiles& files = host_system_files());
// The file's size in bytes, or -1 when it cannot be read or names a directory.
int64_t dos_file_size(const char* name, HostFiles& files = host_system_files());
// Opens an existing regular file for reading, never blocking: a directory, FIFO or
// device is refused (errno EISDIR or ENODEV). Returns a handle of `files`, or -1.
int dos_open_read(const char* name, HostFiles& files = host_system_files());
// One directory level; returns 0 or -1.
int dos_make_directory(const char* name, HostFiles& files = host_system_files());
// Removes a file; returns 0 or -1. A read-only file (its owner's write bit clear) is
// left, whoever runs the program (errno EACCES).
int dos_delete(const char* name, HostFiles& files = host_system_files());
// True when an existing regular file may be replaced: it has its owner's write bit (the
// read-only attribute is clear, honoured whoever runs the program, as DOS honours it),
// and the user may write it. Opens nothing.
bool dos_writable(const char* name, HostFiles& files = host_system_files());
// The host path of a DOS name, or "" when it lies on no drive.
std::string dos_host_path_of(const char* name);
