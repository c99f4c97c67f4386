// The system's file calls, each seen by the test first: recorded in order, and failed,
// held or followed by a kill where the test says. The writer's steps are told apart by
// the calls they make: the header switch is the 8-byte write at offset 4, the flushes
// are counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host_files.h"

enum FileCall {
    FILE_STATUS,
    FILE_OPEN,
    FILE_CREATE,
    FILE_CLOSE,
    FILE_LOCK,
    FILE_LOCK_DIRECTORY,
    FILE_READ,
    FILE_WRITE,
    FILE_COPY,
    FILE_FLUSH,
    FILE_TRUNCATE,
    FILE_RENAME,
    FILE_LINK,
    FILE_SET_PERMISSIONS,
    FILE_SET_OWNER,
    FILE_REMOVE,
    FILE_MAKE_DIRECTORY,
    FILE_FLUSH_DIRECTORY,
};
// A short text naming the call ("flush").
const char* file_call_name(FileCall call);
// True for the calls that change what is on the disk.
bool file_call_changes(FileCall call);

struct FileCallSeen {
    FileCall call;
    uint64_t offset = 0;  // of a read, write or copy's target; the size of a truncate
    size_t count = 0;     // bytes of a read, write or copy
};
// The switch: the first write of 8 bytes after a change's first flush, with
// `flushes_before` flushes seen before it: the header's lump count and directory offset,
// or the offset and size of the one entry a change switches in place.
bool is_switch_write(const FileCallSeen& seen, int flushes_before);
// The index in `changes` of a change's switch, or changes.size() when it has none.
size_t switch_write_index(const std::vector<FileCallSeen>& changes);

class WatchedFiles : public HostFiles {
public:
    // Called before each call; a non-zero result fails the call with that errno.
    std::function<int(const FileCallSeen&)> before;
    // Called after each call that went on to the system.
    std::function<void(const FileCallSeen&)> after;
    // How long a lock is waited for, and, when set, who is said to hold one and who else
    // to hold the file open, in place of what the system tells.
    int lock_wait = HOST_LOCK_WAIT_MS;
    std::string lock_holder_program;
    pid_t lock_holder_pid = 0;
    std::vector<HostOpener> openers;
    bool openers_given = false;
    std::vector<FileCallSeen> seen;  // every call so far
    // The changing calls so far, in order.
    std::vector<FileCallSeen> changes() const;

    int status(const std::string& path, HostFileStatus* status) override;
    int status_of(int handle, HostFileStatus* status) override;
    int open(const std::string& path, HostAccess access) override;
    int create_unique(const std::string& prefix, std::string* path,
                      unsigned permissions = 0) override;
    int close(int handle) override;
    int try_lock(int handle, HostLock kind) override;
    bool lock_holder(int handle, pid_t* pid, std::string* program) override;
    int lock_wait_ms() override { return lock_wait; }
    std::vector<HostOpener> other_openers(int handle) override;
    int lock_directory(const std::string& path) override;
    long read_at(int handle, void* buffer, size_t count, uint64_t offset) override;
    long write_at(int handle, const void* bytes, size_t count, uint64_t offset) override;
    long copy_range(int handle, uint64_t from, uint64_t to, size_t count) override;
    int flush(int handle) override;
    int truncate(int handle, uint64_t size) override;
    int rename(const std::string& from, const std::string& to) override;
    int link(const std::string& from, const std::string& to) override;
    int create_unnamed(const std::string& directory) override;
    int name_unnamed(int handle, const std::string& path) override;
    int set_permissions(int handle, unsigned permissions) override;
    int set_owner(int handle, uint32_t owner, uint32_t group) override;
    int remove(const std::string& path) override;
    int make_directory(const std::string& path) override;
    int flush_directory(const std::string& path) override;

private:
    // Records the call, asks `before`, and runs `make` unless it is to fail (-1 with
    // errno then); `after` sees it done.
    template <typename Result, typename Make>
    Result go_on(FileCallSeen seen_call, Make make);
};
