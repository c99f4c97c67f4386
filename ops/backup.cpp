// The block copy behind the game file's backup.
#include "ops/backup.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "ops/messages.h"
#include "ops/progress.h"
#include "platform/dos_files.h"
#include "ui/settings.h"

namespace {

// The window names the game file, whatever the two names are.
constexpr char BACKUP_TITLE_FORMAT[] = "Backing Up %s...";

// The share of the source copied so far; 64 bits keep it exact for any size. An empty
// source counts as not begun, so it gets the first mark only.
int16_t copied_percent(uint64_t copied, uint64_t size) {
    if (size == 0) return 0;
    return static_cast<int16_t>(copied * 100 / size);
}

// Copies blocks until a read comes back short, as the copy always has (so the marks are
// the same), then holds the result to the size: a read error, or a source that ended
// early or ran on past its size, is a failed copy, never a shorter or longer one.
bool copy_blocks(HostFiles& files, int source_handle, int copy_handle, uint64_t size) {
    std::unique_ptr<unsigned char[]> block(new unsigned char[COPY_BLOCK_SIZE]);
    uint64_t copied = 0;
    long count = 0;
    do {
        show_progress(copied_percent(copied, size));
        count = host_read_fully(files, source_handle, block.get(), COPY_BLOCK_SIZE, copied);
        if (count < 0) return false;
        if (count > 0 &&
            host_write_fully(files, copy_handle, block.get(), size_t(count), copied) != 0)
            return false;
        copied += static_cast<uint64_t>(count);
        if (copied > size) return false;
    } while (count == COPY_BLOCK_SIZE);
    return copied == size;
}

}  // namespace

int16_t backup_file(const char* source, const char* destination, HostFiles& files) {
    if (dos_file_size(source, files) < 0) return -1;
    char title[OPERATION_TEXT_SIZE];
    std::snprintf(title, sizeof title, BACKUP_TITLE_FORMAT, game_file.name);
    open_progress(title);

    const int source_handle = dos_open_read(source, files);
    if (source_handle < 0) return -1;
    HostFile source_file(files, source_handle);
    // A converter changing the source holds it exclusively: wait for it to finish, and
    // keep it from starting meanwhile, so the copy is of one whole file. The size that
    // counts is the one under the lock.
    std::string holder;
    if (host_lock(files, source_handle, HOST_LOCK_SHARED, &holder) != 0) return -1;
    HostFileStatus status;
    if (files.status_of(source_handle, &status) != 0) return -1;
    // A destination that stands there but may not be replaced (a read-only backup, or a
    // directory or FIFO of that name) stays as it is, although a rename could replace it.
    if (dos_exists(destination, files) && !dos_writable(destination, files)) return -1;

    const std::string destination_host = dos_host_path_of(destination);
    HostNewFile copy;
    if (destination_host.empty() || !copy.create(files, destination_host)) return -1;
    if (!copy_blocks(files, source_handle, copy.get(), status.size)) return -1;
    // The size must still hold once everything is read: nobody may have written meanwhile.
    HostFileStatus after;
    if (files.status_of(source_handle, &after) != 0 || after.size != status.size) return -1;
    return copy.commit(HostNewFile::REPLACING) == 0 ? 0 : -1;
}
