// The host-file record as the system's calls: open, fstat, pread, pwrite, fdatasync,
// ftruncate, flock, rename, link, unlink, mkdir and the directory's fsync.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/host_files.h"

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;
// Who may read, write and run a file; a file replaced hands on these, never set-id bits.
constexpr mode_t PERMISSION_BITS = 0777;
constexpr mode_t NEW_DIRECTORY_MODE = 0777;
// Handles never reach a child program such as the converter, and no device opened by
// mistake becomes the controlling terminal.
constexpr int OPEN_FLAGS = O_CLOEXEC | O_NOCTTY;
constexpr char LOCKS_TABLE[] = "/proc/locks";
constexpr char PROC_DIRECTORY[] = "/proc";
constexpr char OWN_DESCRIPTORS[] = "/proc/self/fd";
constexpr char BLOCKED_MARK[] = "->";

void fill_status(const struct stat& info, HostFileStatus* status) {
    status->regular = S_ISREG(info.st_mode);
    status->directory = S_ISDIR(info.st_mode);
    status->owner_writable = (info.st_mode & S_IWUSR) != 0;
    status->size = uint64_t(info.st_size);
    status->device = uint64_t(info.st_dev);
    status->inode = uint64_t(info.st_ino);
    status->permissions = unsigned(info.st_mode & PERMISSION_BITS);
    status->owners_known = true;
    status->owner = uint32_t(info.st_uid);
    status->group = uint32_t(info.st_gid);
}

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
    ::close(handle);
    errno = saved;
    return -1;
}

// The program name of a process, as the system shows it; "" when it does not.
std::string program_of(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/comm";
    FILE* comm = std::fopen(path.c_str(), "re");
    if (comm == nullptr) return "";
    char name[256] = "";
    if (std::fgets(name, sizeof name, comm) == nullptr) name[0] = '\0';
    std::fclose(comm);
    name[std::strcspn(name, "\n")] = '\0';
    return name;
}

// Every process but this one with a descriptor on the file (device, inode), from
// /proc/PID/fd; the processes whose descriptors may not be read are passed over.
std::vector<HostOpener> processes_holding(dev_t device, ino_t inode) {
    std::vector<HostOpener> openers;
    DIR* processes = opendir(PROC_DIRECTORY);
    if (processes == nullptr) return openers;
    const pid_t self = getpid();
    struct stat own_program = {};
    const bool own_known = ::stat("/proc/self/exe", &own_program) == 0;
    while (struct dirent* process = readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == long(self)) continue;
        const std::string descriptors = std::string(PROC_DIRECTORY) + "/" + process->d_name + "/fd";
        DIR* listing = opendir(descriptors.c_str());
        if (listing == nullptr) continue;
        bool holds = false;
        while (struct dirent* descriptor = readdir(listing)) {
            if (descriptor->d_name[0] == '.') continue;
            struct stat info;
            const std::string entry = descriptors + "/" + descriptor->d_name;
            if (::stat(entry.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode)
                holds = true;
        }
        closedir(listing);
        if (!holds) continue;
        struct stat program;
        const std::string exe = std::string(PROC_DIRECTORY) + "/" + process->d_name + "/exe";
        const bool same = own_known && ::stat(exe.c_str(), &program) == 0 &&
                          program.st_dev == own_program.st_dev &&
                          program.st_ino == own_program.st_ino;
        openers.push_back({pid_t(pid), program_of(pid_t(pid)), same});
    }
    closedir(processes);
    return openers;
}

class SystemFiles : public HostFiles {
public:
    int status(const std::string& path, HostFileStatus* status) override {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0) return -1;
        fill_status(info, status);
        status->user_may_write = access(path.c_str(), W_OK) == 0;
        return 0;
    }

    int status_of(int handle, HostFileStatus* status) override {
        struct stat info;
        if (::fstat(handle, &info) != 0) return -1;
        fill_status(info, status);
        return 0;
    }

    // O_NONBLOCK, so that neither a FIFO nor a device blocks the open; it is cleared
    // once the file is open. Anything but a regular file is refused before it is
    // opened, and checked again once open (it may have been put there meanwhile).
    int open(const std::string& path, HostAccess access) override {
        struct stat info;
        if (::stat(path.c_str(), &info) == 0 && !refuse_unless_regular(info)) return -1;
        const int flags = (access == HOST_READ_WRITE ? O_RDWR : O_RDONLY) | OPEN_FLAGS;
        int handle;
        do {
            handle = ::open(path.c_str(), flags | O_NONBLOCK);
        } while (handle < 0 && errno == EINTR);
        if (handle < 0) return -1;
        const int status = fcntl(handle, F_GETFL);
        if (status < 0 || fcntl(handle, F_SETFL, status & ~O_NONBLOCK) != 0) return give_up(handle);
        if (::fstat(handle, &info) != 0 || !refuse_unless_regular(info)) return give_up(handle);
        return handle;
    }

    int create_unique(const std::string& prefix, std::string* path, unsigned permissions) override {
        // mkostemp puts its random characters in place of the X's.
        std::string name = prefix + std::string(HOST_UNIQUE_CHARACTERS, 'X');
        const int handle = mkostemp(&name[0], O_CLOEXEC);
        if (handle < 0) return -1;
        // mkostemp makes the file private; it gets the permissions asked for, or the
        // usual ones.
        const mode_t mask = umask(0);
        umask(mask);
        const mode_t mode =
            permissions != 0 ? mode_t(permissions) & PERMISSION_BITS : NEW_FILE_MODE & ~mask;
        if (fchmod(handle, mode) != 0) {
            give_up(handle);
            const int saved = errno;
            ::unlink(name.c_str());
            errno = saved;
            return -1;
        }
        *path = name;
        return handle;
    }

    int close(int handle) override { return ::close(handle) == 0 ? 0 : -1; }

    int try_lock(int handle, HostLock kind) override {
        const int operation = (kind == HOST_LOCK_EXCLUSIVE ? LOCK_EX : LOCK_SH) | LOCK_NB;
        return flock(handle, operation) == 0 ? 0 : -1;
    }

    // /proc/locks lists every lock with its holder's process id and the file's device
    // (major:minor, in hex) and inode; requests still waiting are marked "->".
    bool lock_holder(int handle, pid_t* pid, std::string* program) override {
        struct stat info;
        if (::fstat(handle, &info) != 0) return false;
        char file_id[64];
        std::snprintf(file_id, sizeof file_id, "%02x:%02x:%llu", major(info.st_dev),
                      minor(info.st_dev), static_cast<unsigned long long>(info.st_ino));
        FILE* table = std::fopen(LOCKS_TABLE, "re");
        if (table == nullptr) return false;
        char* line = nullptr;
        size_t room = 0;
        long holder = 0;
        while (getline(&line, &room, table) > 0) {
            char number[32], kind[32], mode[32], access[32], owner[32], id[64];
            const int words = std::sscanf(line, "%31s %31s %31s %31s %31s %63s", number, kind, mode,
                                          access, owner, id);
            if (words < 2 || std::strcmp(kind, BLOCKED_MARK) == 0) continue;
            if (words < 6 || std::strcmp(id, file_id) != 0) continue;
            holder = std::atol(owner);
            if (holder > 0 && holder != long(getpid())) break;
            holder = 0;
        }
        free(line);
        std::fclose(table);
        if (holder == 0) return false;
        *pid = pid_t(holder);
        *program = program_of(*pid);
        return true;
    }

    // A write lease is granted only while no other open file description of the file
    // exists, anywhere: one call that tells "nobody else" for the usual case. Where it
    // is not granted (another opening, or a file system or owner that gives no leases)
    // the processes' open files are looked through.
    std::vector<HostOpener> other_openers(int handle) override {
        if (fcntl(handle, F_SETLEASE, F_WRLCK) == 0) {
            fcntl(handle, F_SETLEASE, F_UNLCK);
            return {};
        }
        struct stat info;
        if (::fstat(handle, &info) != 0) return {};
        return processes_holding(info.st_dev, info.st_ino);
    }

    int lock_directory(const std::string& path) override {
        const int handle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | OPEN_FLAGS);
        if (handle < 0) return -1;
        int locked;
        do {
            locked = flock(handle, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        // Where the file system keeps no locks the directory is used without one.
        if (locked != 0 && errno != ENOLCK) return give_up(handle);
        return handle;
    }

    long read_at(int handle, void* buffer, size_t count, uint64_t offset) override {
        return long(pread(handle, buffer, count, off_t(offset)));
    }

    long write_at(int handle, const void* bytes, size_t count, uint64_t offset) override {
        return long(pwrite(handle, bytes, count, off_t(offset)));
    }

    long copy_range(int handle, uint64_t from, uint64_t to, size_t count) override {
        loff_t source = loff_t(from), target = loff_t(to);
        return long(copy_file_range(handle, &source, handle, &target, count, 0));
    }

    // fdatasync flushes the data with all the file's state needed to read it back (its
    // size and where its blocks lie); what it leaves out, the times, no reader needs.
    int flush(int handle) override { return fdatasync(handle) == 0 ? 0 : -1; }

    int truncate(int handle, uint64_t size) override {
        int result;
        do {
            result = ftruncate(handle, off_t(size));
        } while (result != 0 && errno == EINTR);
        return result == 0 ? 0 : -1;
    }

    int rename(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
    }

    int link(const std::string& from, const std::string& to) override {
        return ::link(from.c_str(), to.c_str()) == 0 ? 0 : -1;
    }

    int set_permissions(int handle, unsigned permissions) override {
        return fchmod(handle, mode_t(permissions) & PERMISSION_BITS) == 0 ? 0 : -1;
    }

    int set_owner(int handle, uint32_t owner, uint32_t group) override {
        struct stat info;
        if (fstat(handle, &info) != 0) return -1;
        if (info.st_uid == uid_t(owner) && info.st_gid == gid_t(group)) return 0;
        return fchown(handle, uid_t(owner), gid_t(group)) == 0 ? 0 : -1;
    }

    // O_TMPFILE: ext4, XFS, Btrfs and tmpfs make such files; a file system that does not
    // refuses (EOPNOTSUPP, or EISDIR from a kernel that does not know the flag). The name
    // is given through /proc/self/fd, which any user may link from, so a system without
    // /proc makes none.
    int create_unnamed(const std::string& directory) override {
        if (::access(OWN_DESCRIPTORS, X_OK) != 0) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return ::open(directory.c_str(), O_TMPFILE | O_RDWR | OPEN_FLAGS, NEW_FILE_MODE);
    }

    int name_unnamed(int handle, const std::string& path) override {
        const std::string descriptor = std::string(OWN_DESCRIPTORS) + "/" + std::to_string(handle);
        return ::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) ==
                       0
                   ? 0
                   : -1;
    }

    int remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : -1; }

    int make_directory(const std::string& path) override {
        return ::mkdir(path.c_str(), NEW_DIRECTORY_MODE) == 0 ? 0 : -1;
    }

    int flush_directory(const std::string& path) override {
        const int handle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | OPEN_FLAGS);
        if (handle < 0) return -1;
        // A file system that cannot sync a directory (EINVAL) has nothing more to offer.
        const bool flushed = fsync(handle) == 0 || errno == EINVAL;
        if (!flushed) return give_up(handle);
        return ::close(handle) == 0 ? 0 : -1;
    }
};

}  // namespace

HostFiles& host_system_files() {
    static SystemFiles system_files;
    return system_files;
}
