// File-system operations on DOS names: existence, size, blocks in and out, directories.
// Every name goes through dos_host_path, so the switcher and the converter agree.
#pragma once

#include <cstdint>
#include <string>

// True when a file or directory of that name exists (no permission test).
bool dos_exists(const char* name);
// The file's size in bytes, or -1 when it cannot be read.
int64_t dos_file_size(const char* name);

// File handles are small ints; -1 means failure. No byte translation anywhere.
int dos_open_read(const char* name);
// Creates the file, or empties it when it exists.
int dos_create(const char* name);
// Creates a new file that must not exist yet, readable and writable by the user.
int dos_create_new(const char* name);
// Reads until `count` bytes or the end of the file, through short reads and
// interruptions. Returns the bytes read (fewer only at the end, 0 there), or -1 on an
// error, with errno set, even when part was read.
long dos_read(int handle, void* buffer, long count);
// The same from a byte offset, leaving the handle's position as it is.
long dos_read_at(int handle, void* buffer, long count, int64_t offset);
// Returns bytes moved, fewer when the disk is full, or -1 on error.
long dos_write(int handle, const void* buffer, long count);
// Forces written data to the disk; returns 0 or -1.
int dos_commit(int handle);
// Returns 0 or -1 (a close can report a late write error).
int dos_close(int handle);

// One directory level; returns 0 or -1.
int dos_make_directory(const char* name);
// Returns 0 or -1.
int dos_delete(const char* name);
// Replaces `to` by `from` in one step; returns 0 or -1.
int dos_rename(const char* from, const char* to);

// An open handle that closes when it goes out of scope; it moves, never copies. Only
// close() can tell of a close's own failure (a late write error); the destructor drops it.
class DosFile {
public:
    DosFile() = default;
    explicit DosFile(int handle) : handle_(handle) {}
    ~DosFile() { close(); }
    DosFile(DosFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    DosFile& operator=(DosFile&& other) noexcept;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;

    // The handle, or -1 when none is open.
    int get() const { return handle_; }
    bool is_open() const { return handle_ >= 0; }
    // Closes the handle; returns 0, or -1 when the close failed. The handle is gone
    // either way; with none open it returns 0.
    int close();

private:
    int handle_ = -1;
};

// True when an existing file may be opened for writing; opens it without emptying or
// changing it and closes it again.
bool dos_writable(const char* name);
