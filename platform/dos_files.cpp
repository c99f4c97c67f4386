// File operations on DOS names: the name resolved, then one call of the host-file record.
#include "platform/dos_files.h"

#include <cerrno>

#include "platform/dos_names.h"

// Turns a DOS name into a host path and hands it to the HostFiles record the caller passes in. An
// empty path stands for a name that could not be resolved, and each operation tests for it before
// touching the host. Failure comes back as false or -1.
std::string dos_host_path_of(const char* name) {
    std::string host;
    return dos_host_path(name, &host) ? host : "";
}

bool dos_exists(const char* name, HostFiles& files) {
    HostFileStatus status;
    const std::string host = dos_host_path_of(name);
    // A directory counts as existing too; only the status call has to succeed.
    return !host.empty() && files.status(host, &status) == 0;
}

int64_t dos_file_size(const char* name, HostFiles& files) {
    HostFileStatus status;
    const std::string host = dos_host_path_of(name);
    if (host.empty() || files.status(host, &status) != 0 || status.directory) return -1;
    return int64_t(status.size);
}

int dos_open_read(const char* name, HostFiles& files) {
    const std::string host = dos_host_path_of(name);
    if (host.empty()) {
        // No host call was made that could set errno, so it is set here.
        errno = ENOENT;
        return -1;
    }
    return files.open(host, HOST_READ);
}

int dos_make_directory(const char* name, HostFiles& files) {
    const std::string host = dos_host_path_of(name);
    return !host.empty() && files.make_directory(host) == 0 ? 0 : -1;
}

int dos_delete(const char* name, HostFiles& files) {
    const std::string host = dos_host_path_of(name);
    if (host.empty()) {
        errno = ENOENT;
        return -1;
    }
    // A read-only file stays, as DOS's delete leaves it, whoever runs the program.
    HostFileStatus status;
    // When the status call fails, or the name is no regular file, the decision is left to remove.
    if (files.status(host, &status) == 0 && status.regular && !status.owner_writable) {
        errno = EACCES;
        return -1;
    }
    return files.remove(host) == 0 ? 0 : -1;
}

bool dos_writable(const char* name, HostFiles& files) {
    HostFileStatus status;
    const std::string host = dos_host_path_of(name);
    // The owner's write bit is required as well as user_may_write, in line with dos_delete, which
    // treats a file without that bit as read-only.
    return !host.empty() && files.status(host, &status) == 0 && status.regular &&
           status.owner_writable && status.user_may_write;
}
