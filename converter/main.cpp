// DMAUD.EXE: moves one slot's sound between DOOM.WAD in the current directory and a
// WAV or SND file. Exit 0 when done, 1 when the conversion failed, 2 for a usage error.
#include "converter/convert.h"
#include "converter/slots.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr const char* PROGRAM_NAME = "DMAUD.EXE";

const char USAGE_TEXT[] =
    "Usage: DMAUD.EXE SLOT -s FILE [-q]   put FILE's sound into SLOT's lump of DOOM.WAD\n"
    "       DMAUD.EXE SLOT -e FILE [-q]   write SLOT's sound from DOOM.WAD to FILE\n"
    "       DMAUD.EXE --slots             list the slots and their lumps\n"
    "       DMAUD.EXE --help              show this text\n"
    "\n"
    "SLOT is 1 to 61 (1-49 are in every game data file, 50-61 only in the registered\n"
    "game). DOOM.WAD is the one in the current directory. With -s, a FILE ending in .SND\n"
    "is a raw sound lump, any other FILE a sound file (WAV: PCM, float, ADPCM, mu-law,\n"
    "any channels and rate); either is stored as 8-bit mono at 11025 to 22050 Hz, padded\n"
    "as the game's sounds are, and may be at most 4194304 samples long (3 min 10 s at\n"
    "22050 Hz). With -e, FILE becomes an 8-bit mono WAV file at the lump's rate.\n"
    "-q prints nothing on failure. Exit code: 0 done, 1 conversion failed, 2 usage.\n";

bool quiet = false;  // -q: the caller's screen is the terminal, so say nothing

int fail(int code, const std::string& reason) {
    if (!quiet) std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, reason.c_str());
    return code;
}

int usage_error(const std::string& reason) {
    return fail(EXIT_USAGE, reason + " (try DMAUD.EXE --help)");
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a closed stderr must not become DOOM.WAD's descriptor.
    if (!dos_prepare_process()) return EXIT_FAILED;
    // -q counts wherever it stands after the slot, so that even a usage error is silent;
    // in the file's place it is taken as the switch with the file left out.
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "-q") == 0) quiet = true;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE_TEXT, stdout);
        return EXIT_DONE;
    }
    if (argc == 2 && std::strcmp(argv[1], "--slots") == 0) {
        for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot) {
            std::printf("%d %s\n", slot, slot_lump_name(slot));
        }
        return EXIT_DONE;
    }
    if (argc < 4 || std::strcmp(argv[3], "-q") == 0) return usage_error("missing arguments");
    const int slot = slot_parse(argv[1]);
    if (slot == 0) return usage_error(std::string("no slot ") + argv[1] + ", slots are 1 to 61");
    const bool store = std::strcmp(argv[2], "-s") == 0;
    if (!store && std::strcmp(argv[2], "-e") != 0) {
        return usage_error(std::string("unknown switch ") + argv[2] + ", want -s or -e");
    }
    const char* file_name = argv[3];
    if (*file_name == '\0') return usage_error("empty file name");
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "-q") != 0) {
            return usage_error(std::string("unexpected argument ") + argv[i]);
        }
    }

    // Names resolve as in the switcher that started us (it passes its current drive);
    // started on no drive, DOOM.WAD is still the one in the working directory.
    dos_init(DOS_START_IN_PLACE);
    std::string reason;
    bool ok = false;
    try {
        ok = store ? convert_store(slot, file_name, &reason)
                   : convert_extract(slot, file_name, &reason);
    } catch (const std::bad_alloc&) {
        // Every allocation a file decides is bounded, but the machine may still have too
        // little memory: a failure like any other, with DOOM.WAD closed and unchanged.
        reason = "out of memory";
    }
    return ok ? EXIT_DONE : fail(EXIT_FAILED, reason);
}
