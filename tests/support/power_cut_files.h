// An in-memory disk that knows, besides what a reader sees, what a power cut could
// leave: every write and size change to a file since its last flush may or may not have
// landed, each write torn at 512-byte sectors, and a flush that failed makes nothing
// durable (its writes may land or not, for good); names made, moved or removed since
// their directory's last flush survive in the order they were made, any number of them.
// After a run it builds the images a cut after any of its calls could leave.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/host_files.h"

// What a cut left: each name with its bytes, and how the image was chosen.
struct CutImage {
    std::map<std::string, std::vector<uint8_t>> files;
    std::string how;
};

class PowerCutFiles : public HostFiles {
public:
    // A directory that exists, and a file in it, durable before anything runs.
    void put_directory(const std::string& path);
    void put(const std::string& path, const std::vector<uint8_t>& bytes);
    // A disk holding exactly an image's files, all durable.
    void put_image(const CutImage& image);
    // The file's bytes as a reader sees them now; false when no such name.
    bool get(const std::string& path, std::vector<uint8_t>* bytes) const;
    // Makes the chosen flush of a file (counting every file's flushes from 1) fail with
    // that errno.
    void fail_flush(int which, int error_number);

    // Makes files with no name (create_unnamed), as ext4 does; off, as on a file system
    // that makes none.
    bool makes_unnamed = false;

    // The calls that may change the disk, made so far: a cut may come after any number
    // of them.
    size_t change_count() const { return events_.size(); }
    // The images a cut after the first `changes` of them could leave: every one when
    // there are few choices, else, besides all landed, none landed and every prefix in
    // order, `samples` drawn with `seed`.
    std::vector<CutImage> images_after(size_t changes, size_t samples, uint32_t seed) const;

    int status(const std::string& path, HostFileStatus* status) override;
    int status_of(int handle, HostFileStatus* status) override;
    int open(const std::string& path, HostAccess access) override;
    int create_unique(const std::string& prefix, std::string* path,
                      unsigned permissions = 0) override;
    int close(int handle) override;
    int try_lock(int handle, HostLock kind) override;
    bool lock_holder(int handle, pid_t* pid, std::string* program) override;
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
    int remove(const std::string& path) override;
    int make_directory(const std::string& path) override;
    int flush_directory(const std::string& path) override;

    // One change, as recorded.
    enum EventKind {
        EVENT_WRITE,      // bytes at an offset
        EVENT_RESIZE,     // the file's size set, as by a truncate or a write past its end
        EVENT_FLUSH,      // of one file; `failed` when it reported an error
        EVENT_NAME,       // `name` now names `node` (a new file, or a link)
        EVENT_MOVE,       // `other` moved onto `name`, replacing it
        EVENT_UNNAME,     // `name` removed
        EVENT_FLUSH_DIR,  // directory `name` flushed
    };
    struct Event {
        EventKind kind;
        int node = -1;
        uint64_t offset = 0;
        std::vector<uint8_t> bytes;
        std::string name;
        std::string other;
        bool failed = false;
    };

private:
    struct Handle {
        int node;
        bool writable;
    };
    int node_of(const std::string& path) const;
    // The open handle, or nullptr with errno EBADF; `writing` asks for one open to write.
    Handle* handle_of(int handle, bool writing = false);
    CutImage build(size_t changes, const std::vector<bool>& chosen, size_t names_kept,
                   const std::string& how) const;

    std::vector<std::vector<uint8_t>> nodes_;    // each file's bytes as a reader sees them
    std::map<std::string, int> names_;           // as a reader sees them
    std::vector<std::vector<uint8_t>> initial_;  // each file's durable bytes before the run
    std::map<std::string, int> initial_names_;
    std::set<std::string> directories_;
    std::map<int, Handle> handles_;
    std::vector<Event> events_;
    int next_handle_ = 3;
    int next_unique_ = 0;
    int flushes_ = 0;
    int failing_flush_ = 0;
    int failing_errno_ = 0;
};
