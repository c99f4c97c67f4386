// File operations on DOS names: each name is turned into its host path, then one
// system call does the work. Handles are host file descriptors.
#include "platform/dos_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/dos_names.h"

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;
constexpr mode_t NEW_DIRECTORY_MODE = 0777;
// Handles never reach a child program such as the converter.
constexpr int OPEN_FLAGS = O_CLOEXEC;

int open_host(const char* name, int flags, mode_t mode) {
    std::string host;
    if (!dos_host_path(name, &host)) return -1;
    int handle;
    do {
        handle = open(host.c_str(), flags | OPEN_FLAGS, mode);
    } while (handle < 0 && errno == EINTR);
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

int dos_open_read(const char* name) {
    int handle = open_host(name, O_RDONLY, 0);
    if (handle < 0) return -1;
    // The host opens a directory for reading; DOS never did, and a read would fail later.
    struct stat info;
    if (fstat(handle, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(handle);
        errno = EISDIR;
        return -1;
    }
    return handle;
}

int dos_create(const char* name) {
    return open_host(name, O_WRONLY | O_CREAT | O_TRUNC, NEW_FILE_MODE);
}

int dos_create_new(const char* name) {
    return open_host(name, O_WRONLY | O_CREAT | O_EXCL, NEW_FILE_MODE);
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

bool dos_writable(const char* name) {
    int handle = open_host(name, O_WRONLY, 0);
    if (handle < 0) return false;
    close(handle);
    return true;
}
