// The system's file calls behind a test's eye: each recorded, then passed on or failed.
#include "tests/support/watched_files.h"

#include <cerrno>

namespace {

// Puts a test between the code and the system's file calls. Most methods hand go_on a record of
// the call and a lambda that makes it on the real files; go_on keeps the record in `seen`, lets
// the `before` hook refuse the call with an errno value, and otherwise makes it and runs the
// `after` hook. Questions about who holds a lock or has a file open bypass that path and can be
// answered from values the test sets. Afterwards changes() filters the records, and
// switch_write_index finds one particular write among them.
HostFiles& real() { return host_system_files(); }

constexpr size_t SWITCH_SIZE = 8;

}  // namespace

const char* file_call_name(FileCall call) {
    switch (call) {
    case FILE_STATUS: return "status";
    case FILE_OPEN: return "open";
    case FILE_CREATE: return "create";
    case FILE_CLOSE: return "close";
    case FILE_LOCK: return "lock";
    case FILE_LOCK_DIRECTORY: return "lock directory";
    case FILE_READ: return "read";
    case FILE_WRITE: return "write";
    case FILE_COPY: return "copy";
    case FILE_FLUSH: return "flush";
    case FILE_TRUNCATE: return "truncate";
    case FILE_RENAME: return "rename";
    case FILE_LINK: return "link";
    case FILE_SET_PERMISSIONS: return "set permissions";
    case FILE_SET_OWNER: return "set owner";
    case FILE_REMOVE: return "remove";
    case FILE_MAKE_DIRECTORY: return "make directory";
    case FILE_FLUSH_DIRECTORY: return "flush directory";
    }
    return "unknown call";
}

// Flushes count as changes although they alter no contents, because switch_write_index needs their
// place among the writes. Opens, closes, locks, reads and status calls do not count.
bool file_call_changes(FileCall call) {
    switch (call) {
    case FILE_CREATE:
    case FILE_WRITE:
    case FILE_COPY:
    case FILE_FLUSH:
    case FILE_TRUNCATE:
    case FILE_RENAME:
    case FILE_LINK:
    case FILE_SET_PERMISSIONS:
    case FILE_SET_OWNER:
    case FILE_REMOVE:
    case FILE_MAKE_DIRECTORY:
    case FILE_FLUSH_DIRECTORY: return true;
    default: return false;
    }
}

// Size alone is not enough: an 8-byte write matches only after exactly one flush, neither before
// it nor after a second.
bool is_switch_write(const FileCallSeen& seen, int flushes_before) {
    return seen.call == FILE_WRITE && flushes_before == 1 && seen.count == SWITCH_SIZE;
}

// Gives a position in `changes`, not in `seen`. For create, 100-byte write, flush, 8-byte write,
// flush it gives 3; with no such write it gives the list's size. FILE_FLUSH_DIRECTORY is not
// counted as a flush.
size_t switch_write_index(const std::vector<FileCallSeen>& changes) {
    int flushes = 0;
    for (size_t i = 0; i < changes.size(); ++i) {
        if (is_switch_write(changes[i], flushes)) return i;
        if (changes[i].call == FILE_FLUSH) ++flushes;
    }
    return changes.size();
}

std::vector<FileCallSeen> WatchedFiles::changes() const {
    std::vector<FileCallSeen> changing;
    for (const FileCallSeen& call : seen)
        if (file_call_changes(call.call)) changing.push_back(call);
    return changing;
}

template <typename Result, typename Make>
Result WatchedFiles::go_on(FileCallSeen seen_call, Make make) {
    // Recorded before anything else, so refused and failing calls are listed too, and the hook
    // already finds this call in `seen`.
    seen.push_back(seen_call);
    const int failure = before ? before(seen_call) : 0;
    if (failure != 0) {
        // A refused call looks like a failed system call, with errno set and -1 returned; the real
        // call and `after` are skipped.
        errno = failure;
        return Result(-1);
    }
    const Result result = make();
    if (after) {
        // The caller may read errno after a failed call, so whatever the hook does to it is
        // undone.
        const int saved = errno;
        after(seen_call);
        errno = saved;
    }
    return result;
}

int WatchedFiles::status(const std::string& path, HostFileStatus* status) {
    return go_on<int>({FILE_STATUS}, [&] { return real().status(path, status); });
}
int WatchedFiles::status_of(int handle, HostFileStatus* status) {
    return go_on<int>({FILE_STATUS}, [&] { return real().status_of(handle, status); });
}
int WatchedFiles::open(const std::string& path, HostAccess access) {
    return go_on<int>({FILE_OPEN}, [&] { return real().open(path, access); });
}
int WatchedFiles::create_unique(const std::string& prefix, std::string* path,
                                unsigned permissions) {
    return go_on<int>({FILE_CREATE},
                      [&] { return real().create_unique(prefix, path, permissions); });
}
int WatchedFiles::create_unnamed(const std::string& directory) {
    return go_on<int>({FILE_CREATE}, [&] { return real().create_unnamed(directory); });
}
// Recorded as FILE_LINK, the same as link(), so the record does not tell the two apart.
int WatchedFiles::name_unnamed(int handle, const std::string& path) {
    return go_on<int>({FILE_LINK}, [&] { return real().name_unnamed(handle, path); });
}
int WatchedFiles::set_permissions(int handle, unsigned permissions) {
    return go_on<int>({FILE_SET_PERMISSIONS},
                      [&] { return real().set_permissions(handle, permissions); });
}
int WatchedFiles::set_owner(int handle, uint32_t owner, uint32_t group) {
    return go_on<int>({FILE_SET_OWNER}, [&] { return real().set_owner(handle, owner, group); });
}
int WatchedFiles::close(int handle) {
    return go_on<int>({FILE_CLOSE}, [&] { return real().close(handle); });
}
int WatchedFiles::try_lock(int handle, HostLock kind) {
    return go_on<int>({FILE_LOCK}, [&] { return real().try_lock(handle, kind); });
}
bool WatchedFiles::lock_holder(int handle, pid_t* pid, std::string* program) {
    // A lock_holder_pid of 0 means the test gave no holder, and the real files are asked.
    if (lock_holder_pid == 0) return real().lock_holder(handle, pid, program);
    *pid = lock_holder_pid;
    *program = lock_holder_program;
    return true;
}
std::vector<HostOpener> WatchedFiles::other_openers(int handle) {
    // The flag decides, not the list's length, so a test can also say that there are no openers.
    return openers_given ? openers : real().other_openers(handle);
}
int WatchedFiles::lock_directory(const std::string& path) {
    return go_on<int>({FILE_LOCK_DIRECTORY}, [&] { return real().lock_directory(path); });
}
long WatchedFiles::read_at(int handle, void* buffer, size_t count, uint64_t offset) {
    return go_on<long>({FILE_READ, offset, count},
                       [&] { return real().read_at(handle, buffer, count, offset); });
}
long WatchedFiles::write_at(int handle, const void* bytes, size_t count, uint64_t offset) {
    // The record holds the count asked for; a short write shows only in the result.
    return go_on<long>({FILE_WRITE, offset, count},
                       [&] { return real().write_at(handle, bytes, count, offset); });
}
long WatchedFiles::copy_range(int handle, uint64_t from, uint64_t to, size_t count) {
    // Records the destination offset; the source offset `from` is left out.
    return go_on<long>({FILE_COPY, to, count},
                       [&] { return real().copy_range(handle, from, to, count); });
}
int WatchedFiles::flush(int handle) {
    return go_on<int>({FILE_FLUSH}, [&] { return real().flush(handle); });
}
int WatchedFiles::truncate(int handle, uint64_t size) {
    // The new size goes where the records of reads and writes hold their offset.
    return go_on<int>({FILE_TRUNCATE, size}, [&] { return real().truncate(handle, size); });
}
int WatchedFiles::rename(const std::string& from, const std::string& to) {
    return go_on<int>({FILE_RENAME}, [&] { return real().rename(from, to); });
}
int WatchedFiles::link(const std::string& from, const std::string& to) {
    return go_on<int>({FILE_LINK}, [&] { return real().link(from, to); });
}
int WatchedFiles::remove(const std::string& path) {
    return go_on<int>({FILE_REMOVE}, [&] { return real().remove(path); });
}
int WatchedFiles::make_directory(const std::string& path) {
    return go_on<int>({FILE_MAKE_DIRECTORY}, [&] { return real().make_directory(path); });
}
int WatchedFiles::flush_directory(const std::string& path) {
    return go_on<int>({FILE_FLUSH_DIRECTORY}, [&] { return real().flush_directory(path); });
}
