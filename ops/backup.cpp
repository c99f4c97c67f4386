// The block copy behind the DOOM.WAD backup.
#include "ops/backup.h"

#include <cstdint>
#include <memory>
#include <string>

#include "ops/frame.h"
#include "platform/dos_files.h"

namespace {

constexpr char BACKUP_TITLE[] = "Backing Up DOOM.WAD...";
constexpr char PARTIAL_COPY_EXTENSION[] = "$$$";

// The name the copy is written under until it is complete: the destination with its
// extension replaced, in the same directory, so the last step is a rename.
std::string partial_copy_name(const char* destination) {
    std::string name = destination;
    std::string::size_type part_start = name.find_last_of("\\/:");
    part_start = part_start == std::string::npos ? 0 : part_start + 1;
    std::string::size_type dot = name.find('.', part_start);
    if (dot != std::string::npos) name.erase(dot);
    return name + "." + PARTIAL_COPY_EXTENSION;
}

// The share of the source copied so far; 64 bits keep it exact for any size. An empty
// source counts as not begun, so it gets the first mark only.
int16_t copied_percent(uint64_t copied, uint64_t size) {
    if (size == 0) return 0;
    return static_cast<int16_t>(copied * 100 / size);
}

bool copy_blocks(int source_handle, int partial_handle, uint64_t size) {
    std::unique_ptr<unsigned char[]> block(new unsigned char[COPY_BLOCK_SIZE]);
    uint64_t copied = 0;
    long count = 0;
    do {
        show_progress(copied_percent(copied, size));
        count = dos_read(source_handle, block.get(), COPY_BLOCK_SIZE);
        if (count < 0) return false;
        copied += static_cast<uint64_t>(count);
        if (count > 0 && dos_write(partial_handle, block.get(), count) != count) return false;
    } while (count == COPY_BLOCK_SIZE);
    return true;
}

}  // namespace

int16_t backup_file(const char* source, const char* destination) {
    int64_t size = dos_file_size(source);
    if (size < 0) return -1;
    open_progress(BACKUP_TITLE);

    DosFile source_file(dos_open_read(source));
    if (!source_file.is_open()) return -1;
    // A destination that stands there but may not be written (a protected backup)
    // stays as it is, even though the rename below could replace it.
    if (dos_exists(destination) && !dos_writable(destination)) return -1;

    std::string partial_name = partial_copy_name(destination);
    dos_delete(partial_name.c_str());
    DosFile partial_file(dos_create_new(partial_name.c_str()));
    if (!partial_file.is_open()) return -1;

    bool complete = copy_blocks(source_file.get(), partial_file.get(), static_cast<uint64_t>(size));
    if (complete) complete = dos_commit(partial_file.get()) == 0;
    if (partial_file.close() != 0) complete = false;
    if (complete) complete = dos_rename(partial_name.c_str(), destination) == 0;
    if (!complete) {
        dos_delete(partial_name.c_str());
        return -1;
    }
    return 0;
}
