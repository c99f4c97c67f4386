// Fuzz target for the WAD file layer: any bytes given as DOOM.WAD are either refused
// or read lump by lump, and a WAD that opens for changing takes a replacement that
// leaves every other lump as it was and every byte that is no lump's, nor the
// converter's own free space, where it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "converter/wad.h"
#include "platform/dos_names.h"

namespace {

std::string scratch_dir;
std::string wad_host_path;

void remove_scratch() {
    unlink(wad_host_path.c_str());
    rmdir(scratch_dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/wad_fuzz.XXXXXX";
    if (!mkdtemp(pattern)) abort();
    scratch_dir = pattern;
    wad_host_path = scratch_dir + "/DOOM.WAD";
    setenv("WAVEWAD_DRIVE_C", scratch_dir.c_str(), 1);
    unsetenv("WAVEWAD_CURRENT_DRIVE");
    dos_init();
    atexit(remove_scratch);
    return 0;
}

namespace {

void write_input(const uint8_t* data, size_t size) {
    int handle = open(wad_host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (handle < 0) abort();
    size_t done = 0;
    while (done < size) {
        ssize_t put = write(handle, data + done, size - done);
        if (put <= 0) abort();
        done += size_t(put);
    }
    close(handle);
}

bool read_all(const Wad& wad, std::vector<std::vector<uint8_t>>* lumps) {
    lumps->clear();
    std::string error;
    for (size_t i = 0; i < wad.entries.size(); ++i) {
        std::vector<uint8_t> lump;
        if (!wad_read_lump(wad, int(i), &lump, &error)) return false;
        lumps->push_back(lump);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    write_input(data, size);
    Wad wad;
    std::string error;
    if (!wad_open("C:\\DOOM.WAD", true, &wad, &error)) {
        if (error.empty()) abort();  // every refusal has a reason
        return 0;
    }
    std::vector<std::vector<uint8_t>> before;
    // A file that opened has every lump inside it, so every read succeeds.
    if (!read_all(wad, &before)) abort();
    // The bytes that are the converter's to change: the header, the directory, the free
    // space its record lists or claims and the record itself, and every lump; no other
    // byte of the file may change or go.
    std::vector<bool> its_own(size, false);
    auto own = [&](uint64_t begin, uint64_t end) {
        for (uint64_t at = begin; at < end && at < size; ++at) its_own[size_t(at)] = true;
    };
    const uint64_t directory_end = wad.directory_offset + wad.entries.size() * 16;
    own(0, 12);
    own(wad.directory_offset, directory_end + wad.free_record_size);
    for (const WadRange& range : wad.record.free) own(range.begin, range.end);
    own(wad.record.claim.begin, wad.record.claim.end);
    for (const WadEntry& entry : wad.entries)
        own(entry.offset, uint64_t(entry.offset) + entry.size);

    std::string name = wad.entries.empty() ? "" : wad_entry_name(wad.entries[0]);
    if (name.empty()) name = "DSPISTOL";
    std::vector<uint8_t> sound(size % 200, 0x80);
    bool replaced = wad_replace_lump(&wad, name.c_str(), sound, &error);
    wad.file.close();
    if (!replaced) return 0;  // e.g. past the format's size limit

    FILE* changed = fopen(wad_host_path.c_str(), "rb");
    if (changed == nullptr) abort();
    std::vector<uint8_t> now(size + 1);
    const size_t now_size = fread(now.data(), 1, now.size(), changed);
    fclose(changed);
    for (size_t at = 0; at < size; ++at)
        if (!its_own[at] && (at >= now_size || now[at] != data[at])) abort();

    if (!wad_open("C:\\DOOM.WAD", false, &wad, &error)) abort();
    std::vector<std::vector<uint8_t>> after;
    if (!read_all(wad, &after)) abort();
    if (after.size() < before.size()) abort();
    int index = wad_find_last(wad, name.c_str());
    if (index < 0 || after[size_t(index)] != sound) abort();
    for (size_t i = 0; i < before.size(); ++i) {
        bool repointed = dos_same_name(wad_entry_name(wad.entries[i]).c_str(), name.c_str());
        if (repointed ? after[i] != sound : after[i] != before[i]) abort();
    }
    return 0;
}
