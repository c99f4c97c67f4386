// DMAUD.EXE: moves one sound between the game file in the current directory (DOOM.WAD,
// or the one WAVEWAD_WAD names) and a WAV or SND file; lists the game file's sound
// lumps; makes an empty PWAD. Exit 0 when done, 1 when the work failed, 2 for a usage
// error.
#include "converter/convert.h"
#include "converter/slots.h"
#include "platform/process_setup.h"
#include "platform/dos_game_file.h"
#include "platform/dos_names.h"
#include "platform/lump_format_setting.h"
#include "platform/message_text.h"

#include <malloc.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr const char* PROGRAM_NAME = "DMAUD.EXE";
constexpr char QUIET_SWITCH[] = "-q";

const char USAGE_TEXT[] =
    "Usage: DMAUD.EXE SLOT -s FILE [-q]   put FILE's sound into SLOT's lump\n"
    "       DMAUD.EXE SLOT -e FILE [-q]   write SLOT's sound to FILE\n"
    "       DMAUD.EXE --lumps             list the WAD's sound lumps\n"
    "       DMAUD.EXE --new-pwad FILE     create FILE as an empty PWAD\n"
    "       DMAUD.EXE --slots             list the slots and their lumps\n"
    "       DMAUD.EXE --help              show this text\n"
    "       DMAUD.EXE --version           show the version\n"
    "\n"
    "SLOT is a slot, 1 to 61 (1-49 are in every game data file, 50-61 only in the\n"
    "registered game), or a sound lump's name: DS and up to six letters or digits,\n"
    "such as DSDSHTGN, in any case; -s adds a lump the WAD lacks. The WAD is\n"
    "DOOM.WAD in the current directory, or the file WAVEWAD_WAD names there (a file\n"
    "name only, such as FREEDOOM2.WAD). With -s, a FILE ending in .SND is a raw sound\n"
    "lump, any other FILE a sound file known by its content, whatever its name: WAV\n"
    "(PCM, float, ADPCM, mu-law), FLAC, Ogg Vorbis or Opus, any channels and rate;\n"
    "others, MP3 among them, are to be converted first (ffmpeg -i in.mp3 out.wav).\n"
    "Either is stored as 8-bit mono at 11025 to 22050 Hz, padded as the game's sounds\n"
    "are, and may be at most 4194304 samples long (3 min 10 s at 22050 Hz). With -e,\n"
    "FILE becomes an 8-bit mono WAV file at the lump's rate; from a PWAD that lacks\n"
    "the lump nothing is written. --new-pwad never replaces a file; fill the new PWAD\n"
    "with WAVEWAD_WAD naming it, and load it with the engine's -file. -q prints\n"
    "nothing on failure.\n"
    "FILE is a DOS name (C:\\SOUND\\01.WAV, ..\\SOUND\\01.WAV) or, when it holds a /\n"
    "and neither a \\ nor a drive letter, a path of this system from the working\n"
    "directory (~/sound/01.wav, ./out.wav).\n"
    "WAVEWAD_LUMP_FORMAT=wav (default dmx) stores instead a 16-bit mono WAV lump at\n"
    "11025 to 48000 Hz, at most 2097152 samples long, which Woof! and dsda-doom play\n"
    "and other engines leave silent; -e writes such a lump's sound in 16 bits.\n"
    "Exit code: 0 done, 1 failed, 2 usage error or a bad WAVEWAD_WAD or\n"
    "WAVEWAD_LUMP_FORMAT.\n";

const char VERSION_TEXT[] =
    "DMAUD.EXE " WWS_VERSION
    " (wavewadswitcher)\n"
    "License GPL-2.0-or-later: the GNU General Public License, version 2 or later.\n";

bool quiet = false;  // -q: the caller's screen is the terminal, so say nothing

// Every message names what it was given as given, so its control characters are shown,
// never obeyed by the terminal.
void say(const std::string& text) {
    if (!quiet) std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, message_text_shown(text).c_str());
}

int fail(int code, const std::string& reason) {
    say(reason);
    return code;
}

int usage_error(const std::string& reason) {
    return fail(EXIT_USAGE, reason + " (try DMAUD.EXE --help)");
}

// What a job that writes to standard output ends with: a listing or a help that never
// arrived (a full disk, a closed pipe) is no success.
int output_finished(int code) {
    if (std::ferror(stdout) || std::fflush(stdout) != 0)
        return fail(EXIT_FAILED, std::string("standard output: ") + std::strerror(errno));
    return code;
}

bool is(const char* argument, const char* option) { return std::strcmp(argument, option) == 0; }

// An option, where a slot stands: a dash and no digit, since "-1" is a slot not had.
bool is_option(const char* argument) {
    return argument[0] == '-' && argument[1] != '\0' && (argument[1] < '0' || argument[1] > '9');
}

// The first argument from argv[first] on that is not -q, or nullptr.
const char* extra_argument(int argc, char** argv, int first) {
    for (int i = first; i < argc; ++i) {
        if (!is(argv[i], QUIET_SWITCH)) return argv[i];
    }
    return nullptr;
}

int unexpected(const char* argument) {
    return usage_error(std::string("unexpected argument ") + argument);
}

// The game file WAVEWAD_WAD names, or DOOM.WAD; a setting that is no plain file name in
// the current directory is refused before anything is opened.
bool game_file(std::string* name, int* exit_code) {
    std::string reason;
    if (dos_game_file_from_env(name, &reason)) return true;
    *exit_code = fail(EXIT_USAGE, reason);
    return false;
}

// The format -s stores sounds in, from WAVEWAD_LUMP_FORMAT; a value it does not take
// is refused before anything is opened, whatever the job, as a bad WAVEWAD_WAD is.
bool lump_format(LumpFormat* format, int* exit_code) {
    std::string reason;
    if (lump_format_from_env(format, &reason)) return true;
    *exit_code = fail(EXIT_USAGE, reason);
    return false;
}

// Runs one job, turning an allocation failure into a failure like any other: every
// allocation a file decides is bounded, but the machine may still have too little
// memory, and the game file is then closed and unchanged.
template <typename Job>
int run_job(Job job) {
    // Names resolve as in the switcher that started us (it passes its current drive);
    // started on no drive, the game file is still the one in the working directory.
    dos_init(DOS_START_IN_PLACE);
    std::string reason;
    bool ok = false;
    try {
        ok = job(&reason);
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    }
    return ok ? EXIT_DONE : fail(EXIT_FAILED, reason);
}

int list_lumps() {
    std::string wad_name;
    int refused = EXIT_USAGE;
    LumpFormat format;
    if (!game_file(&wad_name, &refused) || !lump_format(&format, &refused)) return refused;
    const int result = run_job(
        [&](std::string* reason) { return convert_list_lumps(wad_name.c_str(), stdout, reason); });
    return output_finished(result);
}

int new_pwad(const char* file_name) {
    if (*file_name == '\0') return usage_error("empty file name");
    // The refusal names the host path too, as the switcher would have resolved it.
    dos_init(DOS_START_IN_PLACE);
    std::string refused;
    if (!convert_check_new_pwad_name(file_name, &refused)) return fail(EXIT_USAGE, refused);
    return run_job([&](std::string* reason) { return convert_new_pwad(file_name, reason); });
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a closed stderr must not become the WAD's descriptor.
    if (!process_prepare()) return EXIT_FAILED;
    // One job, then the process ends: memory freed on the way (the resampler's tables,
    // the sound's pieces) is kept for what comes next instead of being handed back to the
    // system, which would only fault it in again a page at a time.
    mallopt(M_TRIM_THRESHOLD, -1);
    // -q counts wherever it stands after the first argument, so that even a usage error
    // is silent; in the file's place it is taken as the switch with the file left out.
    for (int i = 2; i < argc; ++i) {
        if (is(argv[i], QUIET_SWITCH)) quiet = true;
    }
    if (argc >= 2 && is_option(argv[1])) {
        const char* option = argv[1];
        if (is(option, "--new-pwad")) {
            if (argc < 3 || is(argv[2], QUIET_SWITCH)) return usage_error("missing file name");
            if (const char* extra = extra_argument(argc, argv, 3)) return unexpected(extra);
            return new_pwad(argv[2]);
        }
        const bool known = is(option, "--help") || is(option, "--version") ||
                           is(option, "--slots") || is(option, "--lumps");
        if (!known) return usage_error(std::string("unknown option ") + option);
        if (const char* extra = extra_argument(argc, argv, 2)) return unexpected(extra);
        if (is(option, "--lumps")) return list_lumps();
        if (is(option, "--slots")) {
            for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot) {
                std::printf("%d %s\n", slot, slot_lump_name(slot));
            }
        } else {
            std::fputs(is(option, "--help") ? USAGE_TEXT : VERSION_TEXT, stdout);
        }
        return output_finished(EXIT_DONE);
    }
    if (argc < 4 || is(argv[3], QUIET_SWITCH)) return usage_error("missing arguments");
    const std::string lump_name = sound_parse(argv[1]);
    if (lump_name.empty())
        return usage_error(std::string("no slot ") + argv[1] +
                           ", slots are 1 to 61 and sound lumps DS and up to six letters or "
                           "digits");
    const bool store = is(argv[2], "-s");
    if (!store && !is(argv[2], "-e")) {
        return usage_error(std::string("unknown switch ") + argv[2] + ", want -s or -e");
    }
    const char* file_name = argv[3];
    if (*file_name == '\0') return usage_error("empty file name");
    if (const char* extra = extra_argument(argc, argv, 4)) return unexpected(extra);
    std::string wad_name;
    int refused = EXIT_USAGE;
    LumpFormat format;
    if (!game_file(&wad_name, &refused) || !lump_format(&format, &refused)) return refused;

    // A store or an extraction says nothing on standard output, which under the switcher
    // is the player's screen: libsndfile's readers of some formats print there about a
    // damaged file (its MIDI sample dump reader, a line per bad packet), so it goes nowhere.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::clearerr(stdout);

    std::string notice;
    const int result = run_job([&](std::string* reason) {
        return store ? convert_store(wad_name.c_str(), lump_name.c_str(), file_name, reason,
                                     host_system_files(), format)
                     : convert_extract(wad_name.c_str(), lump_name.c_str(), file_name, &notice,
                                       reason);
    });
    if (!notice.empty()) say(notice);
    return result;
}
