// The block copy behind the game file's backup.
#include "ops/backup.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "ops/messages.h"
#include "ops/progress.h"
#include "ui/settings.h"
#include "platform/dos_files.h"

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
bool copy_blocks(int source_handle, int partial_handle, uint64_t size, BackupRead read) {
    std::unique_ptr<unsigned char[]> block(new unsigned char[COPY_BLOCK_SIZE]);
    uint64_t copied = 0;
    long count = 0;
    do {
        show_progress(copied_percent(copied, size));
        count = read(source_handle, block.get(), COPY_BLOCK_SIZE);
        if (count < 0) return false;
        copied += static_cast<uint64_t>(count);
        if (copied > size) return false;
        if (count > 0 && dos_write(partial_handle, block.get(), count) != count) return false;
    } while (count == COPY_BLOCK_SIZE);
    return copied == size;
}

}  // namespace

int16_t backup_file(const char* source, const char* destination) {
    return backup_file_reading(source, destination, dos_read);
}

int16_t backup_file_reading(const char* source, const char* destination, BackupRead read) {
    if (dos_file_size(source) < 0) return -1;
    char title[OPERATION_TEXT_SIZE];
    std::snprintf(title, sizeof title, BACKUP_TITLE_FORMAT, game_file.name);
    open_progress(title);

    DosFile source_file(dos_open_read(source));
    if (!source_file.is_open()) return -1;
    // A converter changing the source holds it exclusively: wait for it to finish, and
    // keep it from starting meanwhile, so the copy is of one whole file. The size that
    // counts is the one under the lock.
    if (dos_lock(source_file.get(), DOS_LOCK_SHARED) != 0) return -1;
    const int64_t size = dos_handle_size(source_file.get());
    if (size < 0) return -1;
    // A destination that stands there but may not be replaced (a read-only backup, or a
    // directory or FIFO of that name) stays as it is, although a rename could replace it.
    if (dos_exists(destination) && !dos_writable(destination)) return -1;

    DosReplacementFile partial_file;
    if (!partial_file.create(destination)) return -1;
    if (!copy_blocks(source_file.get(), partial_file.get(), static_cast<uint64_t>(size), read))
        return -1;
    // The size must still hold once everything is read: nobody may have written meanwhile.
    if (dos_handle_size(source_file.get()) != size) return -1;
    return partial_file.commit() == 0 ? 0 : -1;
}
