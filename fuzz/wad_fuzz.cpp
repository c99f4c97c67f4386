// Fuzz target for the WAD file layer: any bytes given as DOOM.WAD are either refused
// or read lump by lump, and a WAD that opens for changing takes a replacement that
// leaves every other lump as it was and every byte that is no lump's, nor the
// converter's own free space, where it was; then further replacements, each checked the
// same way, on the file as the one before left it, which reuse the free space its
// record lists and switch a lump in place, with a trailer appended or the file cut
// short between them as another program might. Every WAD that opens is listed as --lumps
// lists it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "converter/lump_listing.h"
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

// The listing of --lumps, into nothing: a WAD that opened has every lump inside it, so it
// is always made. It closes the file.
void list_sounds(Wad* wad) {
    static FILE* nowhere = fopen("/dev/null", "w");
    if (nowhere == nullptr) abort();
    std::string error;
    if (!lump_listing(wad, nowhere, &error)) abort();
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

namespace {

// One replacement on the file as `data` holds it, checked: the file stays a WAD that
// opens both ways, the replaced name holds the new sound, every other lump holds what it
// held, and no byte that is not the converter's own changes or goes. Returns false when
// the file is refused or the change is (past the format's size limit, say); otherwise
// *changed is the file as the change left it.
// `changed_before` says that an earlier change wrote the file and nothing cut it since.
bool check_change(const std::vector<uint8_t>& data, size_t step, bool changed_before,
                  std::vector<uint8_t>* changed) {
    const size_t size = data.size();
    write_input(data.data(), size);
    Wad wad;
    std::string error;
    if (step == 0 && wad_open("C:\\DOOM.WAD", false, &wad, &error)) list_sounds(&wad);
    if (!wad_open("C:\\DOOM.WAD", true, &wad, &error)) {
        if (error.empty()) abort();   // every refusal has a reason
        if (changed_before) abort();  // a file the converter changed opens for changing again
        return false;
    }
    // A change of the converter's leaves its record of free space after the directory.
    if (changed_before && wad.free_record_size == 0) abort();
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

    // The first change replaces the first entry's name, the later ones the last's, each
    // with a sound of a length of its own.
    const WadEntry* target = wad.entries.empty() ? nullptr
                             : step == 0         ? &wad.entries.front()
                                                 : &wad.entries.back();
    std::string name = target == nullptr ? "" : wad_entry_name(*target);
    if (name.empty()) name = "DSPISTOL";
    std::vector<uint8_t> sound((size + 37 * step) % 200, uint8_t(0x80 + step));
    bool replaced = wad_replace_lump(&wad, name.c_str(), sound, &error);
    wad.file.close();
    if (!replaced) return false;  // e.g. past the format's size limit

    FILE* file = fopen(wad_host_path.c_str(), "rb");
    if (file == nullptr) abort();
    std::vector<uint8_t> now;
    uint8_t buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, file)) > 0;)
        now.insert(now.end(), buffer, buffer + got);
    fclose(file);
    for (size_t at = 0; at < size; ++at)
        if (!its_own[at] && (at >= now.size() || now[at] != data[at])) abort();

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
    list_sounds(&wad);
    *changed = std::move(now);
    return true;
}

// Changes made one after another: the later ones start from the record the first wrote.
constexpr size_t CHANGES = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size), changed;
    bool changed_before = false;
    for (size_t step = 0; step < CHANGES && check_change(file, step, changed_before, &changed);
         ++step) {
        changed_before = changed_before || changed != file;
        file.swap(changed);
        // Between changes another program may append a trailer, which every later change
        // keeps, or cut the file short, after which it may be refused.
        switch ((size + step) % 4) {
        case 1: file.insert(file.end(), 8 + size % 16, uint8_t(0xEE - step)); break;
        case 2:
            file.resize(file.size() - std::min(file.size(), 1 + size % 64));
            changed_before = false;
            break;
        default: break;
        }
    }
    return 0;
}
