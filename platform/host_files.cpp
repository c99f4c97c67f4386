// What is built on the host-file record and holds for any of them: full reads and
// writes, the self-closing handle, the lock's wait, and the new file put into place.
#include "platform/host_files.h"

#include <limits.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <thread>
#include <utility>

namespace {

// How often a lock held by another process is tried again while it is waited for.
constexpr auto LOCK_RETRY_INTERVAL = std::chrono::milliseconds(10);
constexpr char NEW_FILE_SUFFIX[] = ".";
// Fresh names tried for a file before giving up, each taken already.
constexpr int FRESH_NAME_ATTEMPTS = 100;
// The signals a new file holds back while it exists: those that end a program from
// outside; SIGKILL cannot be held, and a fault ends the program where it happens.
constexpr int ENDING_SIGNALS_HELD[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};
// Bytes copied at a time where the system copies nothing itself.
constexpr size_t COPY_BUFFER_SIZE = size_t(1) << 20;

// The name a new file is made under beside `destination`: the destination's own, cut
// where it is near the longest a name may be, and the separator; the random characters
// follow.
std::string fresh_name_prefix(const std::string& destination) {
    std::string prefix = destination;
    const size_t name_at = prefix.rfind('/') + 1;  // 0 without a slash
    const size_t name_room = NAME_MAX - (sizeof NEW_FILE_SUFFIX - 1) - HOST_UNIQUE_CHARACTERS;
    if (prefix.size() - name_at > name_room) prefix.resize(name_at + name_room);
    return prefix + NEW_FILE_SUFFIX;
}

}  // namespace

int HostFiles::create_unnamed(const std::string&) {
    errno = EOPNOTSUPP;
    return -1;
}

int HostFiles::name_unnamed(int, const std::string&) {
    errno = EOPNOTSUPP;
    return -1;
}

int HostFiles::set_permissions(int, unsigned) { return 0; }

int HostFiles::set_owner(int, uint32_t, uint32_t) { return 0; }

std::string host_directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool host_not_regular_file_error(int error_number) {
    return error_number == EISDIR || error_number == ENODEV;
}

long host_read_fully(HostFiles& files, int handle, void* buffer, size_t count, uint64_t offset) {
    char* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const long moved = files.read_at(handle, bytes + done, count - done, offset + done);
        if (moved < 0 && errno == EINTR) continue;
        if (moved < 0) return -1;
        if (moved == 0) break;
        done += size_t(moved);
    }
    return long(done);
}

int host_write_fully(HostFiles& files, int handle, const void* bytes, size_t count,
                     uint64_t offset) {
    const char* from = static_cast<const char*>(bytes);
    size_t done = 0;
    while (done < count) {
        const long moved = files.write_at(handle, from + done, count - done, offset + done);
        if (moved < 0 && errno == EINTR) continue;
        if (moved < 0) return errno;
        if (moved == 0) return ENOSPC;
        done += size_t(moved);
    }
    return 0;
}

int host_copy_fully(HostFiles& files, int handle, uint64_t from, uint64_t to, size_t count) {
    size_t done = 0;
    while (done < count) {
        const long moved = files.copy_range(handle, from + done, to + done, count - done);
        if (moved < 0 && errno == EINTR) continue;
        if (moved < 0 && errno != EXDEV && errno != EOPNOTSUPP && errno != EINVAL &&
            errno != ENOSYS)
            return errno;
        if (moved < 0) break;  // the rest through a buffer
        if (moved == 0) return ENOSPC;
        done += size_t(moved);
    }
    std::vector<uint8_t> buffer(std::min(count - done, COPY_BUFFER_SIZE));
    while (done < count) {
        const size_t chunk = std::min(count - done, buffer.size());
        const long got = host_read_fully(files, handle, buffer.data(), chunk, from + done);
        if (got < 0) return errno;
        if (size_t(got) < chunk) return EIO;  // the source lies inside the file
        const int failure = host_write_fully(files, handle, buffer.data(), chunk, to + done);
        if (failure != 0) return failure;
        done += chunk;
    }
    return 0;
}

int host_lock(HostFiles& files, int handle, HostLock kind, std::string* holder) {
    holder->clear();
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(files.lock_wait_ms());
    for (;;) {
        if (files.try_lock(handle, kind) == 0) return 0;
        // NFS without its lock daemon, some FUSE file systems: no locks at all. The PC
        // had none either; the file is used without one.
        if (errno == ENOLCK) return 0;
        if (errno != EWOULDBLOCK && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= give_up) break;
        std::this_thread::sleep_for(LOCK_RETRY_INTERVAL);
    }
    pid_t pid = 0;
    std::string program;
    if (files.lock_holder(handle, &pid, &program))
        *holder = (program.empty() ? "a process" : program) + ", process " + std::to_string(pid);
    errno = EWOULDBLOCK;
    return -1;
}

HostFile::HostFile(HostFile&& other) noexcept : files_(other.files_), handle_(other.handle_) {
    other.handle_ = -1;
}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
    if (this != &other) {
        close();
        files_ = other.files_;
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

int HostFile::close() {
    if (handle_ < 0) return 0;
    const int handle = handle_;
    handle_ = -1;
    return files_->close(handle) == 0 ? 0 : -1;
}

HostNewFile::~HostNewFile() { discard(); }

void HostNewFile::hold_ending_signals() {
    if (holding_) return;
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : ENDING_SIGNALS_HELD) sigaddset(&held, signal_number);
    holding_ = sigprocmask(SIG_BLOCK, &held, &mask_before_) == 0;
}

void HostNewFile::release_ending_signals() {
    if (!holding_) return;
    holding_ = false;
    const int saved = errno;
    sigprocmask(SIG_SETMASK, &mask_before_, nullptr);
    errno = saved;
}

bool HostNewFile::create(HostFiles& files, const std::string& destination) {
    discard();
    hold_ending_signals();
    destination_ = destination;
    // A file that stands at the destination hands on its permissions before the new file
    // is written or has a name to be opened by: a private file's replacement is never
    // readable by more users than the file it replaces, not even for a moment.
    HostFileStatus replaced;
    const bool replacing = files.status(destination, &replaced) == 0 && replaced.regular;
    const unsigned permissions = replacing ? replaced.permissions : 0;
    const int unnamed = files.create_unnamed(host_directory_of(destination));
    if (unnamed >= 0) {
        file_ = HostFile(files, unnamed);
        unnamed_ = true;
        if (replacing) take_owners(replaced);
        if (permissions == 0 || files.set_permissions(unnamed, permissions) == 0) return true;
        const int saved = errno;
        discard();
        errno = saved;
        return false;
    }
    std::string path;
    const int handle = files.create_unique(fresh_name_prefix(destination), &path, permissions);
    if (handle < 0) {
        release_ending_signals();
        return false;
    }
    file_ = HostFile(files, handle);
    unnamed_ = false;
    path_ = path;
    if (replacing) take_owners(replaced);
    return true;
}

// The replaced file's owner and group go on to the new one where this process may give
// them (root, run on a player's files through sudo, gives them back to the player, who
// can then replace the file again); where it may not, the new file is the process's own,
// as any file it makes.
void HostNewFile::take_owners(const HostFileStatus& replaced) {
    if (!replaced.owners_known) return;
    const int saved = errno;
    if (file_.files().set_owner(file_.get(), replaced.owner, replaced.group) != 0) errno = saved;
}

// Gives the unnamed file a fresh name beside the destination, to be renamed from.
int HostNewFile::name_fresh() {
    static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    const std::string prefix = fresh_name_prefix(destination_);
    for (int attempt = 0; attempt < FRESH_NAME_ATTEMPTS; ++attempt) {
        std::string name = prefix;
        for (size_t i = 0; i < HOST_UNIQUE_CHARACTERS; ++i)
            name += LETTERS[source() % (sizeof LETTERS - 1)];
        if (file_.files().name_unnamed(file_.get(), name) == 0) {
            path_ = name;
            return 0;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

int HostNewFile::commit(Placing placing) {
    if (!file_.is_open()) {
        errno = EBADF;
        return -1;
    }
    HostFiles& files = file_.files();
    bool done = files.flush(file_.get()) == 0;
    // An unnamed file is named once its bytes are durable: where nothing stands at the
    // destination, with the destination's own name, which is then the whole of putting
    // it in place and leaves no other name for a kill or a power cut to strand; a file it
    // is to replace has it named afresh, to be renamed over that file.
    bool placed = false;
    if (done && unnamed_) {
        placed = files.name_unnamed(file_.get(), destination_) == 0;
        if (placed) path_ = destination_;
        if (!placed) done = placing == REPLACING && errno == EEXIST && name_fresh() == 0;
    }
    if (file_.close() != 0) done = false;
    if (done && !placed && placing == REPLACING) done = files.rename(path_, destination_) == 0;
    if (done && !placed && placing == NEVER_REPLACING) {
        done = files.link(path_, destination_) == 0;
        // The second name is the file now; the first one goes with the same flush.
        if (done) files.remove(path_);
    }
    if (!done) {
        const int saved = errno;
        discard();
        errno = saved;
        return -1;
    }
    path_.clear();
    if (files.flush_directory(host_directory_of(destination_)) != 0) {
        const int saved = errno;
        // A file that was never to replace anything goes again, so that no name is left
        // that a power cut could empty; one that replaced a file cannot be taken back.
        if (placing == NEVER_REPLACING) files.remove(destination_);
        release_ending_signals();
        errno = saved;
        return -1;
    }
    release_ending_signals();
    return 0;
}

void HostNewFile::discard() {
    if (file_.is_open()) file_.close();
    if (!path_.empty()) file_.files().remove(path_);
    path_.clear();
    release_ending_signals();
}
