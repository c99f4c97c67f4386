// DeuTex's side of the installation benchmark: its inputs, its 61 builds and merges,
// and the comparison of what it installed with what the converter did.
#include "bench/support/deutex_install.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <vector>

#include "bench/support/bench_run.h"
#include "converter/le_bytes.h"
#include "converter/slots.h"
#include "converter/sound_lump.h"
#include "converter/wad.h"
#include "converter/wav_file.h"

namespace fs = std::filesystem;

namespace {

// Prepares DeuTex's input files, times its installation of the slot sounds one at a time, and
// compares the result with the converter's WAD. deutex_prepare_inputs turns the sounds of an
// already converted WAD into WAV files, deutex_install copies them beside a fresh IWAD and then
// builds and merges a one-sound PWAD for each slot, and deutex_same_sounds sets the two finished
// WADs against each other. They are meant to run in that order, since the install reads the
// prepared files and the comparison needs the merged WAD, whose path deutex_installed_wad gives.
constexpr char DEUTEX_IWAD_NAME[] = "doom.wad";  // what -doom DIR looks for in DIR
constexpr char DEUTEX_SOUND_DIRECTORY[] = "sounds";
constexpr char DEUTEX_WADINFO[] = "wadinfo.txt";
constexpr char DEUTEX_PWAD[] = "one.wad";
// DeuTex's own lump, appended at its first merge, which -restore reads.
constexpr char DEUTEX_RESTORE_LUMP[] = "_DEUTEX_";

// The cast matters: std::tolower is undefined for a negative char value other than EOF.
std::string lower(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) out += char(std::tolower(static_cast<unsigned char>(*p)));
    return out;
}

// Opens a WAD by its host path for reading (through drive Z:, the whole file system).
bool open_host_wad(const fs::path& path, Wad* wad, std::string* error) {
    return wad_open(("Z:" + path.string()).c_str(), false, wad, error);
}

// Takes the last entry of the slot's name, so that preparing the inputs and comparing the results
// pick the same lump when a name occurs twice.
bool read_slot_lump(const Wad& wad, int slot, std::vector<uint8_t>* lump, std::string* error) {
    const int index = wad_find_last(wad, slot_lump_name(slot));
    if (index < 0) {
        *error = std::string(slot_lump_name(slot)) + ": missing";
        return false;
    }
    return wad_read_lump(wad, index, lump, error);
}

}  // namespace

// The samples are written at the lump's own rate just as they were decoded, so DeuTex is given
// what the converter stored and deutex_same_sounds can ask for equality sample by sample. The
// first slot that cannot be read, decoded or written ends the work with false.
bool deutex_prepare_inputs(const fs::path& installed_wad, const fs::path& inputs,
                           std::string* error) {
    Wad wad;
    if (!open_host_wad(installed_wad, &wad, error)) return false;
    std::error_code code;
    fs::create_directories(inputs / DEUTEX_SOUND_DIRECTORY, code);
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot) {
        std::vector<uint8_t> lump;
        DecodedSound sound;
        if (!read_slot_lump(wad, slot, &lump, error) || !lump_decode(lump, &sound, error))
            return false;
        // The WAV file bears the lump's name in lower case. That name is the only link between the
        // two, because the wadinfo written for a build lists just the lump name and no file.
        const fs::path file =
            inputs / DEUTEX_SOUND_DIRECTORY / (lower(slot_lump_name(slot)) + ".wav");
        if (!wav_write_u8(file.string(), sound.rate, sound.samples, error)) return false;
    }
    return true;
}

fs::path deutex_installed_wad(const fs::path& work) { return work / DEUTEX_IWAD_NAME; }

// Everything happens in `work`, which is emptied first: the merges change the copied IWAD there,
// never the caller's file. Copying and syncing come before the clock starts, so they count in none
// of the times.
bool deutex_install(const fs::path& work, const std::string& iwad, const fs::path& inputs,
                    DeutexTimes* times, std::string* error) {
    std::error_code code;
    fs::remove_all(work, code);
    fs::create_directories(work, code);
    fs::copy_file(iwad, work / DEUTEX_IWAD_NAME, code);
    // Runs only if the IWAD was copied, as a second call would overwrite the first one's error in
    // code.
    if (!code)
        fs::copy(inputs / DEUTEX_SOUND_DIRECTORY, work / DEUTEX_SOUND_DIRECTORY,
                 fs::copy_options::recursive, code);
    if (code) {
        *error = "cannot set up " + work.string() + ": " + code.message();
        return false;
    }
    ::sync();
    *times = DeutexTimes();
    // The total spans the whole loop, including writing the wadinfo and removing the old PWAD, so
    // it comes out somewhat above builds plus merges.
    const double start = bench_now();
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot) {
        {
            // The inner block closes the stream, which puts the text in the file before DeuTex
            // opens it.
            std::ofstream wadinfo(work / DEUTEX_WADINFO, std::ios::trunc);
            wadinfo << "[SOUNDS]\n" << slot_lump_name(slot) << "\n";
        }
        // Clears the previous slot's PWAD, so a merge cannot pick up an old one; in the first
        // round there is none, which is no error.
        fs::remove(work / DEUTEX_PWAD, code);
        const double before_build = bench_now();
        // -rate accept: our sounds are at 11025-22050 Hz, taken as they are.
        const bool built = bench_run({DEUTEX_PROGRAM, "-rate", "accept", "-doom", ".", "-build",
                                      DEUTEX_WADINFO, DEUTEX_PWAD},
                                     work, true);
        const double before_merge = bench_now();
        // A failed build skips the merge, and `built` then tells the error message which of the
        // two steps failed.
        const bool merged =
            built && bench_run({DEUTEX_PROGRAM, "-doom", ".", "-merge", DEUTEX_PWAD}, work, true);
        const double after = bench_now();
        times->builds += before_merge - before_build;
        times->merges += after - before_merge;
        if (!merged) {
            *error = std::string("deutex -") + (built ? "merge" : "build") + " failed for " +
                     slot_lump_name(slot);
            return false;
        }
    }
    // Reached only when all slots are merged; after a failure builds and merges hold the time
    // spent so far.
    times->total = bench_now() - start;
    return true;
}

// Checks the directory first, entry by entry, then the slot sounds by content. `report` serves
// both outcomes: an error or the first difference with false, the summary line with true.
bool deutex_same_sounds(const fs::path& ours, const fs::path& theirs, std::string* report) {
    Wad our_wad, their_wad;
    if (!open_host_wad(ours, &our_wad, report) || !open_host_wad(theirs, &their_wad, report))
        return false;
    std::vector<WadEntry> their_entries;
    for (const WadEntry& entry : their_wad.entries) {
        // Dropping DeuTex's own lump, wherever it stands, lets entry i of one list be held against
        // entry i of the other.
        if (wad_entry_name(entry) != DEUTEX_RESTORE_LUMP) their_entries.push_back(entry);
    }
    // Equal counts also keep the index i below within both lists.
    if (their_entries.size() != our_wad.entries.size()) {
        *report = "lump counts differ: ours " + std::to_string(our_wad.entries.size()) +
                  ", DeuTex's " + std::to_string(their_entries.size()) + " without " +
                  DEUTEX_RESTORE_LUMP;
        return false;
    }
    int slot_lumps = 0;
    for (size_t i = 0; i < their_entries.size(); ++i) {
        const WadEntry& mine = our_wad.entries[i];
        const WadEntry& other = their_entries[i];
        const std::string name = wad_entry_name(mine);
        if (name != wad_entry_name(other)) {
            *report = "lump " + std::to_string(i) + ": ours " + name + ", DeuTex's " +
                      wad_entry_name(other);
            return false;
        }
        bool slot_lump = false;
        for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot)
            slot_lump = slot_lump || name == slot_lump_name(slot);
        // Counts directory entries, not slots, so a slot name that occurs twice adds two.
        slot_lumps += slot_lump;
        // Slot lumps are exempt because the converter's are padded and DeuTex's are not, so their
        // sizes differ even for the same sound; their samples are compared further down.
        if (!slot_lump && mine.size != other.size) {
            *report = name + ": ours " + std::to_string(mine.size) + " bytes, DeuTex's " +
                      std::to_string(other.size);
            return false;
        }
    }
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot) {
        std::vector<uint8_t> mine, other;
        DecodedSound sound;
        if (!read_slot_lump(our_wad, slot, &mine, report) ||
            !read_slot_lump(their_wad, slot, &other, report) || !lump_decode(mine, &sound, report))
            return false;
        // DeuTex writes the header and the samples as given, without the padding.
        const bool same = sound.padded &&
                          other.size() == SOUND_HEADER_SIZE + sound.samples.size() &&
                          le_get_u16(other.data()) == SOUND_FORMAT_DIGITAL &&
                          le_get_u16(other.data() + 2) == sound.rate &&
                          le_get_u32(other.data() + 4) == sound.samples.size() &&
                          std::equal(sound.samples.begin(), sound.samples.end(),
                                     other.begin() + SOUND_HEADER_SIZE);
        // The size is tested before the samples: for a sound of 5000 samples DeuTex's lump must be
        // exactly SOUND_HEADER_SIZE + 5000 bytes, and only then does std::equal run, so it cannot
        // read past the end of `other`.
        if (!same) {
            *report = std::string(slot_lump_name(slot)) + ": the sounds differ";
            return false;
        }
    }
    // their_entries is shorter than the full directory only if the filter above dropped something,
    // so no second search is needed.
    const bool restore_lump = their_wad.entries.size() > their_entries.size();
    char line[200];
    // The first two figures are whole directory sizes, so DeuTex's is one higher than ours when
    // its own lump is there once.
    std::snprintf(line, sizeof line,
                  "ours %zu lumps, DeuTex's %zu (the same names in the same order%s%s); "
                  "%d slot lumps, all %d sounds the same",
                  our_wad.entries.size(), their_wad.entries.size(),
                  restore_lump ? ", and its " : "", restore_lump ? DEUTEX_RESTORE_LUMP : "",
                  slot_lumps, SLOT_COUNT);
    *report = line;
    return true;
}
