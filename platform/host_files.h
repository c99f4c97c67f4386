// Every file operation both programs make, as one stateful record: the system's calls
// (host_system_files), or in tests one that records, fails or cuts the power under
// them. Names here are host paths; the DOS names of platform/dos_files.h resolve to them.
// On top of the record: reads and writes that go on through short counts, a handle that
// closes itself, the lock with its wait, and new files that appear whole or not at all.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum HostAccess { HOST_READ, HOST_READ_WRITE };
enum HostLock { HOST_LOCK_SHARED, HOST_LOCK_EXCLUSIVE };

// What the system tells of a file.
struct HostFileStatus {
    bool regular = false;
    bool directory = false;
    bool owner_writable = false;  // the owner's write bit: DOS's read-only attribute, cleared
    bool user_may_write = false;  // this process may write it (from status() only)
    uint64_t size = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    unsigned permissions = 0;   // who may read, write and run it (the 0777 bits); 0: not told
    bool owners_known = false;  // owner and group are told
    uint32_t owner = 0;
    uint32_t group = 0;
};

// A process that holds a file open.
struct HostOpener {
    pid_t pid = 0;
    std::string program;        // its name as the system shows it; "" when it does not
    bool same_program = false;  // it runs this very program file
};

// The random characters at the end of a fresh name create_unique makes.
constexpr size_t HOST_UNIQUE_CHARACTERS = 6;

// How long a lock held by another process is waited for.
constexpr int HOST_LOCK_WAIT_MS = 10000;

// The operations, each one system call's worth, reporting failure as -1 with errno set
// (the fakes set it too). Handles are small non-negative ints.
class HostFiles {
public:
    virtual ~HostFiles() = default;

    // The named file's status, links followed: 0, or -1 (ENOENT when nothing is there).
    virtual int status(const std::string& path, HostFileStatus* status) = 0;
    // An open file's status.
    virtual int status_of(int handle, HostFileStatus* status) = 0;
    // Opens an existing regular file without ever blocking; a directory is refused with
    // EISDIR, a FIFO, device or socket with ENODEV, before and after the open.
    virtual int open(const std::string& path, HostAccess access) = 0;
    // Creates a new file, read and write, that did not exist: `prefix` and six random
    // characters; *path gets the name. The file has `permissions` (the 0777 bits) from
    // the moment it has its name, or with 0 the usual permissions of a new file.
    virtual int create_unique(const std::string& prefix, std::string* path,
                              unsigned permissions = 0) = 0;
    virtual int close(int handle) = 0;
    // One attempt at an advisory lock of the whole file, never waiting: -1 with
    // EWOULDBLOCK while another process holds one that conflicts, ENOLCK where the file
    // system keeps no locks. It lasts until the handle is closed.
    virtual int try_lock(int handle, HostLock kind) = 0;
    // The process holding a lock on the file, when the system tells: its id and program
    // name. Returns false when it does not tell.
    virtual bool lock_holder(int handle, pid_t* pid, std::string* program) = 0;
    // How long host_lock waits for a lock another process holds.
    virtual int lock_wait_ms() { return HOST_LOCK_WAIT_MS; }
    // The other processes that hold the open file (open for writing here) open, as far
    // as the system shows them: all of the user's, and everyone's for root. Empty when
    // there are none, or when the system cannot tell.
    virtual std::vector<HostOpener> other_openers(int handle) = 0;
    // Takes an exclusive advisory lock on a directory, waiting for it, so that what is
    // made in it is made by one process at a time. Returns a handle to close, or -1.
    virtual int lock_directory(const std::string& path) = 0;
    // One read or write at a byte offset; the bytes moved, which may be fewer.
    virtual long read_at(int handle, void* buffer, size_t count, uint64_t offset) = 0;
    virtual long write_at(int handle, const void* bytes, size_t count, uint64_t offset) = 0;
    // Copies `count` bytes of the file from one offset to another that does not overlap
    // it, inside the system where it can: the bytes copied, which may be fewer, or -1
    // (EXDEV, EOPNOTSUPP, EINVAL or ENOSYS where the file system copies nothing itself).
    virtual long copy_range(int handle, uint64_t from, uint64_t to, size_t count) = 0;
    // Makes what was written to the file durable, with what a reader needs to find it
    // (its size and where its blocks lie).
    virtual int flush(int handle) = 0;
    virtual int truncate(int handle, uint64_t size) = 0;
    // Puts `from` in the place of `to`, replacing what stands there, in one step.
    virtual int rename(const std::string& from, const std::string& to) = 0;
    // Gives the file `from` the second name `to`; fails with EEXIST when `to` exists.
    virtual int link(const std::string& from, const std::string& to) = 0;
    // Creates a new file, read and write, with no name yet in `directory`: until
    // name_unnamed gives it one, a kill or a power cut leaves nothing of it. -1 with
    // errno where the system or the file system makes no such file; create_unique then
    // makes a named one. The file has the usual permissions of a new file.
    virtual int create_unnamed(const std::string& directory);
    // Gives a file create_unnamed made the name `path`; fails with EEXIST when it exists.
    virtual int name_unnamed(int handle, const std::string& path);
    // Gives the open file these permissions (the 0777 bits). Where permissions are not
    // kept, nothing happens.
    virtual int set_permissions(int handle, unsigned permissions);
    // Gives the open file this owner and group. A process may give only what the system
    // lets it (any owner for root, a group it is in for others): -1 with EPERM otherwise.
    // Where owners are not kept, nothing happens.
    virtual int set_owner(int handle, uint32_t owner, uint32_t group);
    virtual int remove(const std::string& path) = 0;
    virtual int make_directory(const std::string& path) = 0;
    // Makes the directory's entries durable: names created, renamed or removed in it.
    virtual int flush_directory(const std::string& path) = 0;
};

// The system's calls.
HostFiles& host_system_files();

// The directory a host path lies in ("." for a plain name).
std::string host_directory_of(const std::string& path);
// True when errno after a failed open says the name is not a regular file.
bool host_not_regular_file_error(int error_number);

// Reads until `count` bytes or the end of the file, through short reads and
// interruptions. Returns the bytes read (fewer only at the end), or -1 with errno.
long host_read_fully(HostFiles& files, int handle, void* buffer, size_t count, uint64_t offset);
// Writes all `count` bytes, through short writes and interruptions. Returns 0, or the
// errno of the failure (ENOSPC when the file takes no more bytes).
int host_write_fully(HostFiles& files, int handle, const void* bytes, size_t count,
                     uint64_t offset);
// Copies all `count` bytes of the file from one offset to another that does not overlap
// it, inside the system where it can, else through a buffer. Returns 0, or the errno of
// the failure (ENOSPC when the file takes no more bytes).
int host_copy_fully(HostFiles& files, int handle, uint64_t from, uint64_t to, size_t count);

// Takes the lock, waiting at most files.lock_wait_ms() while another process holds one
// that conflicts. Where the file system keeps no locks, goes on without one, as DOS did.
// Returns 0, or -1 with errno (EWOULDBLOCK when the wait ran out) and, when the holder is
// known, *holder naming it ("DMAUD.EXE, process 4242").
int host_lock(HostFiles& files, int handle, HostLock kind, std::string* holder);

// An open handle that closes when it goes out of scope; it moves, never copies. Only
// close() can tell of a close's own failure (a late write error); the destructor drops it.
class HostFile {
public:
    HostFile() = default;
    HostFile(HostFiles& files, int handle) : files_(&files), handle_(handle) {}
    ~HostFile() { close(); }
    HostFile(HostFile&& other) noexcept;
    HostFile& operator=(HostFile&& other) noexcept;
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    // The handle, or -1 when none is open.
    int get() const { return handle_; }
    bool is_open() const { return handle_ >= 0; }
    HostFiles& files() const { return *files_; }
    // Closes the handle; returns 0, or -1 when the close failed. The handle is gone
    // either way; with none open it returns 0.
    int close();

private:
    HostFiles* files_ = nullptr;
    int handle_ = -1;
};

// A new file that appears whole or not at all. It is written beside its destination
// with no name, where the file system makes such files, else under a fresh name of its
// own (the destination's, a '.' and six random characters), so it never is, and never
// removes, any other file. The commit flushes it, puts it in place (an unnamed one
// named first: the destination's name where nothing stands there, else a fresh one to
// rename from) and flushes the directory; until then the destination's name holds what
// it held. A file it replaces hands on its permissions from the start, and its owner
// and group where this process may give them, as a file written over would. An
// unfinished file is removed when the object goes, and an unnamed one leaves nothing
// behind even when the program is killed or the power goes. While the file exists the
// signals that end a program from outside (Ctrl-C, a hang-up, a kill or quit request,
// the file size limit) are held back, so that no such signal leaves it behind; one that
// came meanwhile arrives once the file is in place or gone.
class HostNewFile {
public:
    HostNewFile() = default;
    ~HostNewFile();
    HostNewFile(const HostNewFile&) = delete;
    HostNewFile& operator=(const HostNewFile&) = delete;

    // Creates the file beside the destination (a host path); false with errno.
    bool create(HostFiles& files, const std::string& destination);
    // The handle to write to, or -1 before a create.
    int get() const { return file_.get(); }
    HostFiles& files() const { return file_.files(); }
    enum Placing { REPLACING, NEVER_REPLACING };
    // Flushes and closes the file, puts it in place (replacing what stands there, or
    // failing with EEXIST where anything does) and flushes the directory. Returns 0, or
    // -1 with errno: the new file is then gone and the destination as it was, except
    // when only the directory's flush failed (the file is in place, maybe not durable).
    int commit(Placing placing);

private:
    void discard();
    void hold_ending_signals();
    void release_ending_signals();
    int name_fresh();
    void take_owners(const HostFileStatus& replaced);
    HostFile file_;
    bool unnamed_ = false;     // made by create_unnamed
    std::string path_;         // the new file's name, "" while it has none
    std::string destination_;  // where it goes
    bool holding_ = false;     // the ending signals are held back
    sigset_t mask_before_;     // the signal mask to give back
};
