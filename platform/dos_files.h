// File-system operations on DOS names: existence, size, blocks in and out, directories,
// locks; and the start of a process that opens files. Every name goes through
// dos_host_path, so the switcher and the converter agree.
#pragma once

#include <cstdint>
#include <string>

// Makes the process safe to open files in; both programs call it first in main. Any of
// descriptors 0, 1 and 2 that is closed is opened onto /dev/null, so that no file opened
// later becomes a standard stream (where an error or abort message would be written into
// it); and SIGXFSZ is ignored, so that a file size limit is a write error (EFBIG) that the
// normal failure paths handle. Returns false when /dev/null cannot be opened: the program
// should stop at once.
bool dos_prepare_process();

// True when a file or directory of that name exists (no permission test).
bool dos_exists(const char* name);
// The file's size in bytes, or -1 when it cannot be read.
int64_t dos_file_size(const char* name);
// The size in bytes of an open file, or -1.
int64_t dos_handle_size(int handle);

// File handles are small ints; -1 means failure. No byte translation anywhere, and no
// open ever blocks (a FIFO or device is opened with O_NONBLOCK). Opening for reading
// takes only a regular file: a directory, FIFO or device is refused (errno EISDIR or
// ENODEV) before it is opened.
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

// Opens an existing regular file by its host path as open(2) does with `flags`
// (O_RDONLY or O_RDWR), refusing anything else as the DOS-name opens do, without
// blocking. Returns the handle, or -1 with errno.
int dos_open_host(const char* host_path, int flags);
// True when errno after a failed open says the name is not a regular file.
bool dos_not_regular_file_error(int error_number);

enum DosLock { DOS_LOCK_SHARED, DOS_LOCK_EXCLUSIVE };
// Takes an advisory lock on the whole open file, waiting while another process holds
// one that conflicts (readers share, a writer excludes everyone); it lasts until the
// handle is closed. Returns 0, or -1 with errno.
int dos_lock(int handle, DosLock kind);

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

// A new file that replaces a destination in one step once it is complete. It is written
// beside the destination under a fresh name of its own (the destination's name, a '.'
// and six random characters, made with O_EXCL), so it never is, and never removes, any
// other file; until the commit the destination's name holds what it held. An unfinished
// file is removed when the object goes.
class DosReplacementFile {
public:
    DosReplacementFile() = default;
    ~DosReplacementFile();
    DosReplacementFile(const DosReplacementFile&) = delete;
    DosReplacementFile& operator=(const DosReplacementFile&) = delete;

    // Creates the file beside the destination, a DOS name; returns false when it cannot.
    bool create(const char* destination);
    // The same for a destination given by its host path.
    bool create_at_host(const std::string& destination_host_path);
    // The handle to write to, or -1 before a create.
    int get() const { return file_.get(); }
    // Flushes the file to disk, closes it and renames it onto the destination. Returns 0,
    // or -1 (errno set) with the file removed and the destination as it was.
    int commit();

private:
    void discard();
    DosFile file_;
    std::string host_path_;         // of the new file, "" when there is none
    std::string destination_host_;  // what it replaces
};

// True when an existing regular file may be replaced: it has its owner's write bit (the
// read-only attribute is clear, honoured whoever runs the program, as DOS honours it),
// and the user may write it. Opens nothing.
bool dos_writable(const char* name);
