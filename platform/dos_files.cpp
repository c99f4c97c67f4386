// File operations on DOS names: each name is turned into its host path, then one
// system call does the work. Handles are host file descriptors.
#include "platform/dos_files.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "platform/dos_names.h"

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;
constexpr mode_t NEW_DIRECTORY_MODE = 0777;
// Handles never reach a child program such as the converter, and no device opened by
// mistake becomes the controlling terminal.
constexpr int OPEN_FLAGS = O_CLOEXEC | O_NOCTTY;
constexpr char NULL_DEVICE[] = "/dev/null";
constexpr int STANDARD_DESCRIPTORS = 3;  // standard input, output and error
constexpr char UNIQUE_SUFFIX[] = ".XXXXXX";

// Refuses, with errno, what is not a regular file: EISDIR for a directory, ENODEV for a
// FIFO, device or socket.
bool refuse_unless_regular(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return true;
    errno = S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
    return false;
}

// Closes a handle that is not wanted after all, keeping the errno that explains why.
int give_up(int handle) {
    const int saved = errno;
    close(handle);
    errno = saved;
    return -1;
}

// open(2) with O_NONBLOCK, so that neither a FIFO nor a device blocks the open; it is
// cleared once the file is open.
int open_without_blocking(const std::string& host, int flags, mode_t mode) {
    int handle;
    do {
        handle = open(host.c_str(), flags | OPEN_FLAGS | O_NONBLOCK, mode);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) return -1;
    const int status = fcntl(handle, F_GETFL);
    if (status < 0 || fcntl(handle, F_SETFL, status & ~O_NONBLOCK) != 0) return give_up(handle);
    return handle;
}

// Opens an existing regular file by its host path; anything else is refused before it
// is opened, and checked again once open (it may have been put there meanwhile).
int open_regular(const std::string& host, int flags) {
    struct stat info;
    if (stat(host.c_str(), &info) == 0 && !refuse_unless_regular(info)) return -1;
    const int handle = open_without_blocking(host, flags, 0);
    if (handle < 0) return -1;
    if (fstat(handle, &info) != 0 || !refuse_unless_regular(info)) return give_up(handle);
    return handle;
}

// Reads from `offset`, or from the handle's position when offset is negative.
long read_fully(int handle, void* buffer, long count, int64_t offset) {
    if (count < 0) return -1;
    char* bytes = static_cast<char*>(buffer);
    long done = 0;
    while (done < count) {
        size_t wanted = static_cast<size_t>(count - done);
        ssize_t moved = offset < 0 ? read(handle, bytes + done, wanted)
                                   : pread(handle, bytes + done, wanted, offset + done);
        if (moved < 0 && errno == EINTR) continue;
        if (moved < 0) return -1;
        if (moved == 0) break;
        done += moved;
    }
    return done;
}

}  // namespace

bool dos_prepare_process() {
    for (int standard = 0; standard < STANDARD_DESCRIPTORS; ++standard) {
        if (fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one, since those below it are open by now.
        // It stays open across exec: a child gets it as its own standard descriptor.
        const int opened = open(NULL_DEVICE, O_RDWR | O_NOCTTY);
        if (opened < 0) return false;
        if (opened != standard) {
            const bool moved = dup2(opened, standard) == standard;
            close(opened);
            if (!moved) return false;
        }
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGXFSZ, &ignore, nullptr) == 0;
}

bool dos_exists(const char* name) {
    std::string host;
    struct stat info;
    return dos_host_path(name, &host) && stat(host.c_str(), &info) == 0;
}

int64_t dos_file_size(const char* name) {
    std::string host;
    struct stat info;
    if (!dos_host_path(name, &host) || stat(host.c_str(), &info) != 0) return -1;
    if (S_ISDIR(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_size);
}

int64_t dos_handle_size(int handle) {
    struct stat info;
    if (fstat(handle, &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
}

int dos_open_read(const char* name) {
    std::string host;
    if (!dos_host_path(name, &host)) return -1;
    return open_regular(host, O_RDONLY);
}

int dos_create(const char* name) {
    std::string host;
    if (!dos_host_path(name, &host)) return -1;
    return open_without_blocking(host, O_WRONLY | O_CREAT | O_TRUNC, NEW_FILE_MODE);
}

int dos_create_new(const char* name) {
    std::string host;
    if (!dos_host_path(name, &host)) return -1;
    return open_without_blocking(host, O_WRONLY | O_CREAT | O_EXCL, NEW_FILE_MODE);
}

long dos_read(int handle, void* buffer, long count) {
    return read_fully(handle, buffer, count, -1);
}

long dos_read_at(int handle, void* buffer, long count, int64_t offset) {
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    return read_fully(handle, buffer, count, offset);
}

long dos_write(int handle, const void* buffer, long count) {
    if (count < 0) return -1;
    const char* bytes = static_cast<const char*>(buffer);
    long done = 0;
    while (done < count) {
        ssize_t moved = write(handle, bytes + done, static_cast<size_t>(count - done));
        if (moved < 0 && errno == EINTR) continue;
        // A full disk shows as a short count: the bytes that did get written.
        if (moved < 0) return done > 0 ? done : -1;
        if (moved == 0) break;
        done += moved;
    }
    return done;
}

int dos_commit(int handle) { return fsync(handle) == 0 ? 0 : -1; }

int dos_close(int handle) { return close(handle) == 0 ? 0 : -1; }

DosFile& DosFile::operator=(DosFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

int DosFile::close() {
    if (handle_ < 0) return 0;
    int handle = handle_;
    handle_ = -1;
    return dos_close(handle);
}

int dos_make_directory(const char* name) {
    std::string host;
    if (!dos_host_path(name, &host)) return -1;
    return mkdir(host.c_str(), NEW_DIRECTORY_MODE) == 0 ? 0 : -1;
}

int dos_delete(const char* name) {
    std::string host;
    if (!dos_host_path(name, &host)) return -1;
    return unlink(host.c_str()) == 0 ? 0 : -1;
}

int dos_rename(const char* from, const char* to) {
    std::string host_from, host_to;
    if (!dos_host_path(from, &host_from) || !dos_host_path(to, &host_to)) return -1;
    return rename(host_from.c_str(), host_to.c_str()) == 0 ? 0 : -1;
}

DosReplacementFile::~DosReplacementFile() { discard(); }

bool DosReplacementFile::create(const char* destination) {
    std::string host;
    return dos_host_path(destination, &host) && create_at_host(host);
}

bool DosReplacementFile::create_at_host(const std::string& destination_host_path) {
    discard();
    std::string unique = destination_host_path + UNIQUE_SUFFIX;
    DosFile created(mkostemp(&unique[0], O_CLOEXEC));
    if (!created.is_open()) return false;
    host_path_ = unique;
    destination_host_ = destination_host_path;
    file_ = std::move(created);
    // mkostemp makes the file private; the finished file gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(file_.get(), NEW_FILE_MODE & ~mask) != 0) {
        discard();
        return false;
    }
    return true;
}

int DosReplacementFile::commit() {
    bool done = file_.is_open() && fsync(file_.get()) == 0;
    if (file_.close() != 0) done = false;
    if (done) done = rename(host_path_.c_str(), destination_host_.c_str()) == 0;
    if (!done) {
        const int saved = errno;
        discard();
        errno = saved;
        return -1;
    }
    host_path_.clear();
    return 0;
}

void DosReplacementFile::discard() {
    file_.close();
    if (!host_path_.empty()) unlink(host_path_.c_str());
    host_path_.clear();
}

int dos_open_host(const char* host_path, int flags) { return open_regular(host_path, flags); }

bool dos_not_regular_file_error(int error_number) {
    return error_number == EISDIR || error_number == ENODEV;
}

int dos_lock(int handle, DosLock kind) {
    const int operation = kind == DOS_LOCK_EXCLUSIVE ? LOCK_EX : LOCK_SH;
    int locked;
    do {
        locked = flock(handle, operation);
    } while (locked != 0 && errno == EINTR);
    return locked == 0 ? 0 : -1;
}

bool dos_writable(const char* name) {
    std::string host;
    struct stat info;
    if (!dos_host_path(name, &host) || stat(host.c_str(), &info) != 0) return false;
    return S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) != 0 &&
           access(host.c_str(), W_OK) == 0;
}
