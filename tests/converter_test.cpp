// DMAUD.EXE as the switcher runs it: a child process in the DOOM directory of a
// scratch drive C:, judged by its exit code, its stderr line and DOOM.WAD's bytes.
#include "converter/sound_lump.h"
#include "converter/wad.h"
#include "converter/wav_file.h"
#include "converter/wav_lump.h"
#include "tools/support/sound_file.h"
#include "tests/support/held_writer.h"
#include "tests/support/temp_tree.h"
#include "tests/support/wad_builder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const CONVERTER = WWS_BUILD_DIR "/DMAUD.EXE";

struct RunResult {
    int exit_code = -1;  // -1 when it did not exit normally
    bool hung = false;   // killed after HANG_LIMIT
    long max_resident_kb = 0;
    std::string out;
    std::string err;
};

// How a converter run is started; see ConverterTest::start.
struct Launch {
    std::vector<std::string> args;
    std::string dir = "DOOM";
    std::vector<int> closed = {};
    bool deep = false;
    rlim_t address_space = 0;
};

constexpr auto HANG_LIMIT = std::chrono::seconds(30);

std::vector<uint8_t> lump_bytes(uint16_t format, uint16_t rate, const std::vector<uint8_t>& samples,
                                uint32_t count) {
    std::vector<uint8_t> out(SOUND_HEADER_SIZE);
    const uint32_t fields[] = {
        format,     uint32_t(format) >> 8, rate,       uint32_t(rate) >> 8, count,
        count >> 8, count >> 16,           count >> 24};
    for (size_t i = 0; i < SOUND_HEADER_SIZE; ++i) out[i] = uint8_t(fields[i]);
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

std::vector<uint8_t> tone(size_t count, uint32_t seed) {
    std::vector<uint8_t> samples = test_bytes(count, seed);
    // Distinct ends, so an unpadded tone never looks padded.
    samples.front() = 1;
    samples[1] = 2;
    samples.back() = 3;
    samples[count - 2] = 4;
    return samples;
}

// Files in formats libsndfile never reads. An AIFF-C file (one channel, 100 frames of 16
// bits at 22050 Hz) whose samples are in QDM2, a QuickTime codec: libsndfile knows the
// container and not the codec.
std::vector<uint8_t> aifc_qdm2_file() {
    std::vector<uint8_t> out;
    auto text = [&](const char* four) { out.insert(out.end(), four, four + 4); };
    auto be32 = [&](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
    };
    // clang-format off
    const uint8_t comm[] = {
        0, 1, 0, 0, 0, 100, 0, 16,                        // channels, frames, bits
        0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0,         // 22050 as an 80-bit float
        'Q', 'D', 'M', '2', 4, 'Q', 'D', 'M', '2', 0,     // compression and its name
    };
    // clang-format on
    const std::vector<uint8_t> sound = test_bytes(200, 50);
    text("FORM");
    be32(uint32_t(4 + 12 + 8 + sizeof comm + 16 + sound.size()));
    text("AIFC");
    text("FVER");
    be32(4);
    be32(0xA2805140);  // the AIFF-C version
    text("COMM");
    be32(sizeof comm);
    out.insert(out.end(), comm, comm + sizeof comm);
    text("SSND");
    be32(uint32_t(8 + sound.size()));
    be32(0);
    be32(0);
    out.insert(out.end(), sound.begin(), sound.end());
    return out;
}

// The start of an MPEG-4 audio file (.M4A, AAC): its 'ftyp' box, then coded data.
std::vector<uint8_t> m4a_file() {
    const char box[] =
        "\0\0\0\x18"
        "ftypM4A \0\0\0\0"
        "M4A mp42";
    std::vector<uint8_t> out(box, box + sizeof box - 1);
    const std::vector<uint8_t> data = test_bytes(2000, 51);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A mono WAV file's samples in 16 bits, as libsndfile reads them; empty when it cannot.
std::vector<int16_t> shorts_of(const std::string& path) {
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels != 1) {
        if (file != nullptr) sf_close(file);
        return {};
    }
    std::vector<int16_t> samples(size_t(info.frames));
    samples.resize(size_t(sf_read_short(file, samples.data(), sf_count_t(samples.size()))));
    sf_close(file);
    return samples;
}

// A stored lump's sound, DMX or WAV, on the -1..1 scale at its rate.
struct StoredSound {
    int rate = 0;
    std::vector<double> levels;
};

StoredSound stored_sound(const std::vector<uint8_t>& lump, std::string* error) {
    StoredSound sound;
    if (wav_lump_is(lump)) {
        WavLumpSound wav;
        if (!wav_lump_decode(lump, &wav, error)) return sound;
        sound.rate = wav.rate;
        for (int16_t sample : wav.samples) sound.levels.push_back(sample / 32768.0);
        return sound;
    }
    DecodedSound dmx;
    if (!lump_decode(lump, &dmx, error)) return sound;
    sound.rate = dmx.rate;
    for (uint8_t sample : dmx.samples) sound.levels.push_back(lump_level(sample));
    return sound;
}

// Signal-to-noise ratio in dB of a sound against a reference, over the shorter.
double snr_db(const std::vector<double>& levels, const std::vector<double>& reference) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < levels.size() && i < reference.size(); ++i) {
        const double error = levels[i] - reference[i];
        signal += reference[i] * reference[i];
        noise += error * error;
    }
    return noise > 0 ? 10 * std::log10(signal / noise) : INFINITY;
}

class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_.map_drives({{'C', tree_.root()}});
        ASSERT_TRUE(tree_.make_dir("DOOM"));
        ASSERT_TRUE(tree_.make_dir("SOUND"));
        ASSERT_TRUE(tree_.make_dir("OUT"));
        // clang-format off
        lumps_ = {
            {"PLAYPAL", test_bytes(768, 1)},
            {"DSPISTOL", lump_encode(11025, tone(300, 2))},
            {"E1M1", {}},
            {"DSSHOTGN", lump_encode(22050, tone(500, 3))},
            {"DSSGCOCK", lump_bytes(3, 16000, tone(200, 4), 200)},
            {"DSSAWUP", {0, 0, 0, 0}},
            {"DSSAWIDL", lump_bytes(0, 11025, tone(60, 5), 60)},
            {"DSSAWFUL", lump_bytes(3, 0, tone(60, 6), 60)},
            {"COLORMAP", test_bytes(300, 7)},
        };
        // clang-format on
        write_wad(lumps_);
    }

    void write_wad(const std::vector<TestLump>& lumps, const char* name = "DOOM/DOOM.WAD") {
        ASSERT_TRUE(write_host_file(tree_.path(name), build_wad_image(lumps)));
    }
    std::vector<uint8_t> wad_bytes(const char* name = "DOOM/DOOM.WAD") {
        return read_host_file(tree_.path(name));
    }
    std::vector<TestLump> wad_lumps(const char* name = "DOOM/DOOM.WAD") {
        std::vector<TestLump> lumps;
        EXPECT_TRUE(parse_wad_image(wad_bytes(name), &lumps)) << "DOOM.WAD no longer parses";
        return lumps;
    }
    std::vector<uint8_t> lump(const std::string& name) {
        for (const TestLump& entry : wad_lumps()) {
            if (entry.name == name) return entry.data;
        }
        ADD_FAILURE() << name << " missing";
        return {};
    }

    // Starts the converter in `dir` (inside the tree, or an absolute host path) with its
    // output captured, the listed standard descriptors closed, below `dir` in a directory
    // deeper than PATH_MAX when asked, and under an address-space limit when one is given.
    pid_t start(const Launch& launch) {
        const std::string out_path = capture_.path("out"), err_path = capture_.path("err");
        const std::string cwd = launch.dir[0] == '/' ? launch.dir : tree_.path(launch.dir);
        const pid_t pid = fork();
        if (pid == 0) {
            const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(126);
            if (launch.deep && !enter_deep_below_here()) _exit(126);
            dup2(out, 1);
            dup2(err, 2);
            close(out);
            close(err);
            for (int handle : launch.closed) close(handle);
            if (launch.address_space != 0) {
                const rlimit limit = {launch.address_space, launch.address_space};
                if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
            }
            std::vector<char*> argv = {const_cast<char*>("DMAUD.EXE")};
            for (const std::string& arg : launch.args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(CONVERTER, argv.data());
            _exit(127);
        }
        return pid;
    }

    // Waits for a started converter; one that has not ended after a while (a FIFO that
    // blocks it) is killed and reported as hung.
    RunResult finish(pid_t pid) {
        RunResult result;
        const auto give_up = std::chrono::steady_clock::now() + HANG_LIMIT;
        int status = 0;
        rusage usage = {};
        pid_t ended = 0;
        while (pid > 0 && (ended = wait4(pid, &status, WNOHANG, &usage)) == 0) {
            if (std::chrono::steady_clock::now() > give_up) {
                kill(pid, SIGKILL);
                ended = wait4(pid, &status, 0, &usage);
                result.hung = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (ended != pid) return result;
        if (WIFEXITED(status) && !result.hung) result.exit_code = WEXITSTATUS(status);
        result.max_resident_kb = usage.ru_maxrss;
        result.out = capture_.read_file("out");
        result.err = capture_.read_file("err");
        return result;
    }

    RunResult run(const std::vector<std::string>& args, const std::string& dir = "DOOM") {
        return finish(start({args, dir}));
    }

    // A DOS name as the converter's messages name it: with the host path, relative to
    // the tree, that it stands for.
    std::string named(const std::string& dos_name, const std::string& relative) const {
        return dos_name + " (" + tree_.path(relative) + ")";
    }

    std::string describe(const std::vector<std::string>& args) {
        std::string text;
        for (const std::string& arg : args) text += " " + arg;
        return text;
    }

    TempTree tree_;
    TempTree capture_;
    ScopedEnv env_;
    std::vector<TestLump> lumps_;
};

// One line, naming the program, holding the reason.
void expect_reason_line(const RunResult& result, const std::string& reason,
                        const std::string& row) {
    EXPECT_EQ(result.err.rfind("DMAUD.EXE: ", 0), 0u) << row << ": " << result.err;
    EXPECT_NE(result.err.find(reason), std::string::npos) << row << ": " << result.err;
    ASSERT_FALSE(result.err.empty()) << row;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << row << ": " << result.err;
}

}  // namespace

// Every way a run can fail: a usage error exits 2, a failed conversion 1, each with its
// reason on one line (with -q nothing at all) and the directory's DOOM.WAD exactly as it
// was, or still absent.
TEST_F(ConverterTest, FailedRunsExitWithTheirCodeSayWhyAndChangeNothing) {
    constexpr int USAGE = 2, FAILED = 1;
    std::string error;
    ASSERT_TRUE(tree_.write_file("SOUND/01.WAV", ""));
    ASSERT_TRUE(wav_write_int(tree_.path("SOUND/EMPTY.WAV"), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                              11025, 1, {}, &error));
    ASSERT_TRUE(tree_.write_file("SOUND/GARBAGE.WAV", std::string(200, 'g')));
    ASSERT_TRUE(write_host_file(tree_.path("SOUND/NOISE.WAV"), test_bytes(3000, 52)));
    ASSERT_TRUE(write_host_file(tree_.path("SOUND/QDM2.AIF"), aifc_qdm2_file()));
    ASSERT_TRUE(write_host_file(tree_.path("SOUND/SONG.WAV"), m4a_file()));
    ASSERT_TRUE(
        write_host_file(tree_.path("SOUND/BAD.SND"), lump_bytes(0, 11025, tone(60, 8), 60)));
    ASSERT_TRUE(
        write_host_file(tree_.path("SOUND/SHORT.SND"), lump_bytes(3, 11025, tone(60, 9), 61)));
    ASSERT_TRUE(tree_.write_file("SOUND/TINY.SND", "abc"));
    ASSERT_TRUE(
        write_host_file(tree_.path("SOUND/01.SND"), lump_bytes(3, 11025, tone(60, 10), 60)));
    ASSERT_TRUE(write_host_file(tree_.path("SOUND/ZERO.SND"), lump_bytes(3, 0, tone(60, 11), 60)));
    ASSERT_TRUE(write_host_file(tree_.path("SOUND/NONE.SND"), lump_bytes(3, 11025, {}, 0)));
    for (const char* fifo : {"SOUND/FIFO.WAV", "SOUND/FIFO.SND", "OUT/FIFO.WAV"})
        ASSERT_EQ(mkfifo(tree_.path(fifo).c_str(), 0666), 0) << fifo;
    // A directory without DOOM.WAD, and one whose DOOM.WAD is broken.
    ASSERT_TRUE(tree_.make_dir("EMPTY"));
    const std::string broken("PWAD\x05\0\0\0garbage", 15);
    ASSERT_TRUE(tree_.write_file("BROKEN/DOOM.WAD", broken));
    struct Row {
        std::vector<std::string> args;
        int exit_code;
        std::string reason;
        std::string dir = "DOOM";  // where it runs
        // clang-format off
    } rows[] = {
        {{}, USAGE, "missing arguments"},
        {{"1"}, USAGE, "missing arguments"},
        {{"1", "-s"}, USAGE, "missing arguments"},
        {{"0", "-s", "C:\\SOUND\\01.WAV"}, USAGE, "no slot 0"},
        {{"62", "-s", "C:\\SOUND\\01.WAV"}, USAGE, "no slot 62"},
        {{"-1", "-e", "C:\\SOUND\\01.WAV"}, USAGE, "no slot -1"},
        {{"x", "-e", "C:\\SOUND\\01.WAV"}, USAGE, "no slot x"},
        {{"1", "-x", "C:\\SOUND\\01.WAV"}, USAGE, "unknown switch -x"},
        {{"1", "-S", "C:\\SOUND\\01.WAV"}, USAGE, "unknown switch -S"},
        {{"1", "-s", ""}, USAGE, "empty file name"},
        {{"1", "-s", "C:\\SOUND\\01.WAV", "extra"}, USAGE, "unexpected argument extra"},
        {{"--bogus"}, USAGE, "unknown option --bogus"},
        {{"--bogus", "1", "-s", "C:\\SOUND\\01.WAV"}, USAGE, "unknown option --bogus"},
        {{"-h"}, USAGE, "unknown option -h"},
        {{"-s", "1", "C:\\SOUND\\01.WAV"}, USAGE, "unknown option -s"},
        {{"--"}, USAGE, "unknown option --"},
        {{"--help", "extra"}, USAGE, "unexpected argument extra"},
        {{"--version", "1"}, USAGE, "unexpected argument 1"},
        {{"--slots", "--help"}, USAGE, "unexpected argument --help"},
        {{"--lumps", "x"}, USAGE, "unexpected argument x"},
        {{"--new-pwad", "C:\\NEW.WAD", "x"}, USAGE, "unexpected argument x"},
        {{"4", "-e", "C:\\OUT\\04.WAV"}, FAILED, "DSSAWUP: not a digital sound lump (only 4 bytes)"},
        {{"5", "-e", "C:\\OUT\\05.WAV"}, FAILED, "DSSAWIDL: not a digital sound lump (format 0)"},
        {{"6", "-e", "C:\\OUT\\06.WAV"}, FAILED, "DSSAWFUL: not a digital sound lump (rate 0)"},
        {{"50", "-e", "C:\\OUT\\50.WAV"}, FAILED, "DSPLASMA: no such lump in " + named("DOOM.WAD", "DOOM/DOOM.WAD")},
        {{"1", "-e", "C:\\NODIR\\01.WAV"}, FAILED, named("C:\\NODIR\\01.WAV", "NODIR/01.WAV") + ": create temporary file: No such file"},
        {{"1", "-e", "Q:\\01.WAV"}, FAILED, "Q:\\01.WAV"},
        {{"1", "-e", "doom.wad"}, FAILED, named("doom.wad", "DOOM/DOOM.WAD") + ": is DOOM.WAD itself"},
        {{"1", "-e", "C:\\DOOM\\..\\DOOM\\DOOM.WAD"}, FAILED, "is DOOM.WAD itself"},
        {{"1", "-s", "C:\\SOUND\\GARBAGE.WAV"}, FAILED, named("C:\\SOUND\\GARBAGE.WAV", "SOUND/GARBAGE.WAV") + ": not a sound file this converter reads (it reads WAV, FLAC, Ogg Vorbis and Opus); convert it to one first, for example: ffmpeg -i in.mp3 out.wav"},
        {{"1", "-s", "C:\\SOUND\\NOISE.WAV"}, FAILED, named("C:\\SOUND\\NOISE.WAV", "SOUND/NOISE.WAV") + ": not a sound file this converter reads (it reads WAV"},
        {{"1", "-s", "C:\\SOUND\\QDM2.AIF"}, FAILED, named("C:\\SOUND\\QDM2.AIF", "SOUND/QDM2.AIF") + ": not a sound file this converter reads (it reads WAV"},
        {{"1", "-s", "C:\\SOUND\\SONG.WAV"}, FAILED, named("C:\\SOUND\\SONG.WAV", "SOUND/SONG.WAV") + ": not a sound file this converter reads (it reads WAV"},
        {{"1", "-s", "C:\\SOUND\\EMPTY.WAV"}, FAILED, named("C:\\SOUND\\EMPTY.WAV", "SOUND/EMPTY.WAV") + ": no samples"},
        {{"1", "-s", "C:\\SOUND\\MISSING.WAV"}, FAILED, named("C:\\SOUND\\MISSING.WAV", "SOUND/MISSING.WAV") + ": stat: No such file or directory"},
        {{"1", "-s", "C:\\SOUND\\BAD.SND"}, FAILED, named("C:\\SOUND\\BAD.SND", "SOUND/BAD.SND") + ": not a digital sound lump (format 0)"},
        {{"1", "-s", "C:\\SOUND\\SHORT.SND"}, FAILED, "room for 60"},
        {{"1", "-s", "C:\\SOUND\\TINY.SND"}, FAILED, "only 3 bytes"},
        {{"1", "-s", "C:\\SOUND\\MISSING.SND"}, FAILED, named("C:\\SOUND\\MISSING.SND", "SOUND/MISSING.SND") + ": stat: No such file or directory"},
        {{"1", "-s", "C:\\SOUND\\ZERO.SND"}, FAILED, named("C:\\SOUND\\ZERO.SND", "SOUND/ZERO.SND") + ": not a digital sound lump (rate 0)"},
        {{"1", "-s", "C:\\SOUND\\NONE.SND"}, FAILED, named("C:\\SOUND\\NONE.SND", "SOUND/NONE.SND") + ": no samples"},
        {{"1", "-s", "C:\\SOUND\\FIFO.WAV"}, FAILED, named("C:\\SOUND\\FIFO.WAV", "SOUND/FIFO.WAV") + ": not a regular file"},
        {{"1", "-s", "C:\\SOUND\\FIFO.SND"}, FAILED, named("C:\\SOUND\\FIFO.SND", "SOUND/FIFO.SND") + ": not a regular file"},
        {{"1", "-e", "C:\\OUT\\FIFO.WAV"}, FAILED, named("C:\\OUT\\FIFO.WAV", "OUT/FIFO.WAV") + ": not a regular file"},
        {{"1", "-s", "C:\\SOUND"}, FAILED, "C:\\SOUND"},
        {{"1", "-s", "C:\\SOUND\\01.SND"}, FAILED, named("DOOM.WAD", "EMPTY/DOOM.WAD") + ": open: No such file", "EMPTY"},
        {{"1", "-e", "C:\\OUT\\01.WAV"}, FAILED, named("DOOM.WAD", "EMPTY/DOOM.WAD") + ": open: No such file", "EMPTY"},
        {{"1", "-s", "C:\\SOUND\\01.SND"}, FAILED, named("DOOM.WAD", "BROKEN/DOOM.WAD") + ": lump count", "BROKEN"},
        {{"1", "-e", "C:\\OUT\\01.WAV"}, FAILED, named("DOOM.WAD", "BROKEN/DOOM.WAD") + ": lump count", "BROKEN"},
        // Host paths are named as they were given.
        {{"1", "-s", "../SOUND/GARBAGE.WAV"}, FAILED, "DMAUD.EXE: ../SOUND/GARBAGE.WAV: not a sound file this converter reads"},
        {{"1", "-s", tree_.path("SOUND/MISSING.WAV")}, FAILED, "DMAUD.EXE: " + tree_.path("SOUND/MISSING.WAV") + ": stat: No such file"},
        {{"1", "-e", "../NODIR/01.WAV"}, FAILED, "DMAUD.EXE: ../NODIR/01.WAV: create temporary file: No such file"},
        {{"1", "-e", "./DOOM.WAD"}, FAILED, "DMAUD.EXE: ./DOOM.WAD: is DOOM.WAD itself"},
    };
    // clang-format on
    for (const Row& row : rows) {
        const std::string name = row.dir + ":" + describe(row.args);
        const std::string wad = row.dir + "/DOOM.WAD";
        const bool wad_existed = tree_.exists(wad);
        const std::string before = tree_.read_file(wad);
        const RunResult loud = run(row.args, row.dir);
        EXPECT_FALSE(loud.hung) << name;
        EXPECT_EQ(loud.exit_code, row.exit_code) << name;
        expect_reason_line(loud, row.reason, name);
        // With fewer than two arguments a -q would be read as the slot or the switch.
        if (row.args.size() >= 2) {
            std::vector<std::string> quiet_args = row.args;
            quiet_args.push_back("-q");
            const RunResult quiet = run(quiet_args, row.dir);
            EXPECT_EQ(quiet.exit_code, row.exit_code) << name << " -q";
            EXPECT_EQ(quiet.err, "") << name << " -q";
            EXPECT_EQ(quiet.out, "") << name << " -q";
        }
        EXPECT_EQ(tree_.exists(wad), wad_existed) << name;
        EXPECT_EQ(tree_.read_file(wad), before) << name;
    }
    // Failed extractions leave no file, temporary or final.
    EXPECT_EQ(tree_.read_file("OUT/04.WAV"), "");
    EXPECT_FALSE(tree_.exists("OUT/04.WAV"));
    EXPECT_FALSE(tree_.exists("OUT/01.WAV"));
    EXPECT_EQ(tree_.read_file("BROKEN/DOOM.WAD"), broken);
    EXPECT_FALSE(tree_.exists("EMPTY/DOOM.WAD"));
}

// A store or an extraction prints nothing on standard output, the switcher's screen,
// whatever a library reading the file prints about it: libsndfile's MIDI sample dump
// reader prints a line for each packet that lacks its start bytes.
TEST_F(ConverterTest, AStorePrintsNothingOnStandardOutputWhateverTheFile) {
    constexpr size_t SDS_FIRST_PACKET = 21;
    constexpr size_t SDS_PACKET_SIZE = 127;
    std::vector<float> tone;
    for (int i = 0; i < 8000; ++i) tone.push_back(float(0.5 * std::sin(0.05 * i)));
    ASSERT_TRUE(sound_file_write_float(tree_.path("SOUND/BAD.SDS"),
                                       SF_FORMAT_SDS | SF_FORMAT_PCM_16, 11025, 1, tone));
    std::vector<uint8_t> damaged = read_host_file(tree_.path("SOUND/BAD.SDS"));
    for (size_t at = SDS_FIRST_PACKET; at + 1 < damaged.size(); at += SDS_PACKET_SIZE) {
        damaged[at] = 0x11;
        damaged[at + 1] = 0x22;
    }
    ASSERT_TRUE(write_host_file(tree_.path("SOUND/BAD.SDS"), damaged));
    write_wad(lumps_);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"1", "-s", "C:\\SOUND\\BAD.SDS"},
          std::vector<std::string>{"1", "-s", "C:\\SOUND\\BAD.SDS", "-q"},
          std::vector<std::string>{"1", "-e", "C:\\SOUND\\OUT.WAV"}}) {
        const RunResult result = run(args);
        EXPECT_EQ(result.out, "") << describe(args);
        EXPECT_NE(result.exit_code, -1) << describe(args);
    }
}

TEST_F(ConverterTest, ExtractThenStoreGivesBackTheIdenticalLump) {
    struct Row {
        int slot;
        const char* lump;
    } rows[] = {{1, "DSPISTOL"}, {2, "DSSHOTGN"}};
    for (const Row& row : rows) {
        const std::string file = "C:\\OUT\\" + std::to_string(row.slot) + ".WAV";
        const std::vector<uint8_t> original = lump(row.lump);
        const RunResult extracted = run({std::to_string(row.slot), "-e", file, "-q"});
        ASSERT_EQ(extracted.exit_code, 0) << row.lump;
        EXPECT_EQ(extracted.err, "") << row.lump;
        const RunResult stored = run({std::to_string(row.slot), "-s", file, "-q"});
        ASSERT_EQ(stored.exit_code, 0) << row.lump;
        EXPECT_EQ(lump(row.lump), original) << row.lump;
    }
    // Every lump still in its place, with its bytes.
    const std::vector<TestLump> after = wad_lumps();
    ASSERT_EQ(after.size(), lumps_.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].name, lumps_[i].name) << i;
        EXPECT_EQ(after[i].data, lumps_[i].data) << lumps_[i].name;
    }
}

TEST_F(ConverterTest, ExtractWritesTheLumpsRateAndPlayedSamples) {
    struct Row {
        int slot;
        int rate;
        std::vector<uint8_t> samples;
    } rows[] = {{1, 11025, tone(300, 2)}, {2, 22050, tone(500, 3)}, {3, 16000, tone(200, 4)}};
    for (const Row& row : rows) {
        const std::string name = "OUT/" + std::to_string(row.slot) + ".WAV";
        ASSERT_EQ(run({std::to_string(row.slot), "-e", "C:\\" + name}).exit_code, 0) << row.slot;
        WavSound sound;
        std::string error;
        ASSERT_TRUE(wav_read(tree_.path(name), &sound, &error)) << error;
        EXPECT_EQ(sound.rate, row.rate) << row.slot;
        std::vector<uint8_t> levels;
        for (float value : sound.mono) levels.push_back(lump_quantise(value));
        EXPECT_EQ(levels, row.samples) << row.slot;
    }
    // An unpadded lump comes back padded, with the same played samples.
    ASSERT_EQ(run({"3", "-s", "C:\\OUT\\3.WAV"}).exit_code, 0);
    EXPECT_EQ(lump("DSSGCOCK"), lump_encode(16000, tone(200, 4)));
}

TEST_F(ConverterTest, StoresAWavResampledMixedAndPadded) {
    // 16-bit stereo at 44100 Hz: left and right differ, their mean is a known level.
    std::vector<int32_t> frames;
    const size_t count = 4410;
    for (size_t i = 0; i < count; ++i) {
        frames.push_back(int32_t(uint32_t(64 * 256) << 16));
        frames.push_back(0);
    }
    std::string error;
    ASSERT_TRUE(wav_write_int(tree_.path("SOUND/50.WAV"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100,
                              2, frames, &error));
    ASSERT_EQ(run({"50", "-s", "C:\\SOUND\\50.WAV"}).exit_code, 0);
    // DSPLASMA was missing: appended after everything else, which stays as it was.
    const std::vector<TestLump> after = wad_lumps();
    ASSERT_EQ(after.size(), lumps_.size() + 1);
    for (size_t i = 0; i < lumps_.size(); ++i)
        EXPECT_EQ(after[i].data, lumps_[i].data) << lumps_[i].name;
    EXPECT_EQ(after.back().name, "DSPLASMA");
    DecodedSound sound;
    ASSERT_TRUE(lump_decode(after.back().data, &sound, &error)) << error;
    EXPECT_TRUE(sound.padded);
    EXPECT_EQ(sound.rate, 22050);
    ASSERT_EQ(sound.samples.size(), count / 2);
    for (size_t i = 50; i + 50 < sound.samples.size(); ++i) ASSERT_EQ(sound.samples[i], 160) << i;
}

// FLAC, Ogg Vorbis and Opus are recognised by their content, whatever the file's name,
// and stored as the same sound in WAV would be, in either lump format: from FLAC, which
// is lossless, the very same lump; from the lossy two, a lump close to it.
TEST_F(ConverterTest, StoresFlacOggVorbisAndOpusAsTheSameSoundInWav) {
    // Half a second of a decaying chord in stereo at 48000 Hz, as a real sound file
    // might hold; left and right differ a little.
    constexpr int RATE = 48000, CHANNELS = 2;
    std::vector<float> frames;
    for (int i = 0; i < RATE / 2; ++i) {
        const double t = double(i) / RATE, decay = std::exp(-3 * t);
        for (int channel = 0; channel < CHANNELS; ++channel) {
            frames.push_back(
                float(decay * (0.3 * std::sin(2 * M_PI * 220 * (1 + 0.01 * channel) * t) +
                               0.15 * std::sin(2 * M_PI * 1375 * t) +
                               0.05 * std::sin(2 * M_PI * 4100 * t))));
        }
    }
    ASSERT_TRUE(sound_file_write_float(tree_.path("SOUND/SONG.WAV"),
                                       SF_FORMAT_WAV | SF_FORMAT_PCM_16, RATE, CHANNELS, frames));

    constexpr double LOSSY_MIN_SNR_DB = 20;
    struct Row {
        const char* file;
        int format;
        bool lossless;
        // clang-format off
    } rows[] = {
        {"SOUND/SONG.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
        {"SOUND/FLAC.WAV", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
        {"SOUND/song.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
        {"SOUND/X.OGG", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
        {"SOUND/Y.OPUS", SF_FORMAT_OGG | SF_FORMAT_OPUS, false},
        {"SOUND/OPUS.WAV", SF_FORMAT_OGG | SF_FORMAT_OPUS, false},
        {"SOUND/VORBIS", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
    };
    // clang-format on
    for (const Row& row : rows)
        ASSERT_TRUE(
            sound_file_write_float(tree_.path(row.file), row.format, RATE, CHANNELS, frames))
            << row.file;
    struct Format {
        const char* setting;
        int rate;  // the WAV's sound is stored at
        // clang-format off
    } formats[] = {
        {"dmx", 22050},
        {"wav", 48000},
    };
    // clang-format on
    for (const Format& format : formats) {
        env_.set("WAVEWAD_LUMP_FORMAT", format.setting);
        write_wad(lumps_);
        ASSERT_EQ(run({"1", "-s", "C:\\SOUND\\SONG.WAV"}).exit_code, 0) << format.setting;
        const std::vector<uint8_t> from_wav = lump("DSPISTOL");
        std::string error;
        const StoredSound wav_sound = stored_sound(from_wav, &error);
        ASSERT_EQ(wav_sound.rate, format.rate) << format.setting << ": " << error;
        EXPECT_EQ(wav_lump_is(from_wav), std::string(format.setting) == "wav") << format.setting;
        for (const Row& row : rows) {
            const std::string trace = std::string(format.setting) + ", " + row.file;
            write_wad(lumps_);
            const RunResult result = run({"1", "-s", std::string("C:\\") + row.file});
            ASSERT_EQ(result.exit_code, 0) << trace << ": " << result.err;
            EXPECT_EQ(result.err, "") << trace;
            const std::vector<uint8_t> stored = lump("DSPISTOL");
            if (row.lossless) {
                EXPECT_EQ(stored, from_wav) << trace;
                continue;
            }
            const StoredSound sound = stored_sound(stored, &error);
            EXPECT_EQ(sound.rate, wav_sound.rate) << trace << ": " << error;
            EXPECT_NEAR(double(sound.levels.size()), double(wav_sound.levels.size()), 2) << trace;
            EXPECT_GE(snr_db(sound.levels, wav_sound.levels), LOSSY_MIN_SNR_DB) << trace;
        }
    }
}

// A .SND is a sound like any other: checked as the game's decoder checks a lump, then
// stored as one the engines play, resampled into 11025-22050 Hz, lengthened when too
// short, padded; one that is all that already is stored byte for byte.
TEST_F(ConverterTest, RawSoundsBecomeLumpsTheEnginesPlay) {
    std::vector<uint8_t> with_trailer = lump_bytes(3, 11025, tone(100, 12), 100);
    with_trailer.insert(with_trailer.end(), 20, 7);
    struct Row {
        const char* what;
        std::vector<uint8_t> file;
        uint16_t rate;                 // stored
        size_t played;                 // samples stored between the paddings
        std::vector<uint8_t> exactly;  // the stored lump, when known exactly
        // clang-format off
    } rows[] = {
        {"padded at 11025 Hz", lump_encode(11025, tone(100, 11)), 11025, 100,
         lump_encode(11025, tone(100, 11))},
        {"unpadded at 11025 Hz", lump_bytes(3, 11025, tone(100, 11), 100), 11025, 100,
         lump_encode(11025, tone(100, 11))},
        {"unpadded at 22050 Hz", lump_bytes(3, 22050, tone(90, 13), 90), 22050, 90,
         lump_encode(22050, tone(90, 13))},
        {"bytes past the count", with_trailer, 11025, 100, lump_encode(11025, tone(100, 12))},
        {"too short", lump_bytes(3, 16000, {9, 8, 7, 6, 5}, 5), 16000, SOUND_MIN_PLAYED,
         lump_encode(16000, {9, 8, 7, 6, 5, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
                             128, 128})},
        {"8000 Hz", lump_bytes(3, 8000, tone(800, 14), 800), 11025, 1103, {}},
        {"rate 1", lump_bytes(3, 1, tone(3, 15), 3), 11025, 33075, {}},
        {"44100 Hz", lump_bytes(3, 44100, tone(1000, 16), 1000), 22050, 500, {}},
        {"65535 Hz", lump_bytes(3, 65535, tone(6000, 17), 6000), 22050, 2019, {}},
    };
    // clang-format on
    for (const Row& row : rows) {
        for (const char* name : {"SOUND/07.SND", "SOUND/08.snd"}) {
            const std::string trace = std::string(row.what) + ", " + name;
            ASSERT_TRUE(write_host_file(tree_.path(name), row.file));
            ASSERT_EQ(run({"1", "-s", std::string("C:\\") + name}).exit_code, 0) << trace;
            const std::vector<uint8_t> stored = lump("DSPISTOL");
            DecodedSound sound;
            std::string error;
            ASSERT_TRUE(lump_decode(stored, &sound, &error)) << trace << ": " << error;
            EXPECT_TRUE(sound.padded) << trace;
            EXPECT_EQ(sound.rate, row.rate) << trace;
            EXPECT_EQ(sound.samples.size(), row.played) << trace;
            if (!row.exactly.empty()) {
                EXPECT_EQ(stored, row.exactly) << trace;
            }
        }
    }
}

// WAVEWAD_LUMP_FORMAT chooses the lump -s stores: unset, empty or dmx in any case the
// very DMX lump as ever, wav in any case a WAV lump; any other value is a usage error
// for every job, said on one line naming the values (nothing with -q), and DOOM.WAD is
// never opened.
TEST_F(ConverterTest, TheLumpFormatSettingChoosesWhatIsStored) {
    std::vector<float> frames;
    for (int i = 0; i < 4410; ++i) frames.push_back(float(0.4 * std::sin(i * 0.05)));
    ASSERT_TRUE(sound_file_write_float(tree_.path("SOUND/TONE.WAV"),
                                       SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, frames));
    const std::vector<int16_t> source = shorts_of(tree_.path("SOUND/TONE.WAV"));
    ASSERT_EQ(source.size(), frames.size());
    env_.unset("WAVEWAD_LUMP_FORMAT");
    ASSERT_EQ(run({"1", "-s", "C:\\SOUND\\TONE.WAV"}).exit_code, 0);
    const std::vector<uint8_t> as_ever = lump("DSPISTOL");
    DecodedSound dmx;
    std::string error;
    ASSERT_TRUE(lump_decode(as_ever, &dmx, &error)) << error;
    ASSERT_EQ(dmx.rate, 22050);
    struct Row {
        const char* value;
        const char* stored;  // "dmx", "wav", or nullptr: refused
        // clang-format off
    } rows[] = {
        {"", "dmx"}, {"dmx", "dmx"}, {"DMX", "dmx"}, {"wav", "wav"}, {"WAV", "wav"},
        {"mp3", nullptr}, {"wave", nullptr}, {"8", nullptr}, {" dmx", nullptr},
    };
    // clang-format on
    for (const Row& row : rows) {
        env_.set("WAVEWAD_LUMP_FORMAT", row.value);
        const std::string name = std::string("\"") + row.value + "\"";
        write_wad(lumps_);
        if (row.stored != nullptr) {
            const RunResult result = run({"1", "-s", "C:\\SOUND\\TONE.WAV"});
            ASSERT_EQ(result.exit_code, 0) << name << ": " << result.err;
            const std::vector<uint8_t> stored = lump("DSPISTOL");
            if (std::string(row.stored) == "dmx") {
                EXPECT_EQ(stored, as_ever) << name;
                continue;
            }
            WavLumpSound sound;
            ASSERT_TRUE(wav_lump_decode(stored, &sound, &error)) << name << ": " << error;
            EXPECT_EQ(sound.rate, 44100) << name;
            EXPECT_EQ(sound.samples, source) << name;
            continue;
        }
        const std::vector<uint8_t> before = wad_bytes();
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"1", "-s", "C:\\SOUND\\TONE.WAV"},
              std::vector<std::string>{"1", "-e", "C:\\OUT\\01.WAV"},
              std::vector<std::string>{"--lumps"}}) {
            const RunResult loud = run(args);
            EXPECT_EQ(loud.exit_code, 2) << name << describe(args);
            EXPECT_EQ(loud.err, "DMAUD.EXE: WAVEWAD_LUMP_FORMAT=" + name + ": want dmx or wav\n")
                << describe(args);
            EXPECT_EQ(loud.out, "") << name << describe(args);
            if (args.size() > 1) {
                std::vector<std::string> quiet = args;
                quiet.push_back("-q");
                const RunResult silent = run(quiet);
                EXPECT_EQ(silent.exit_code, 2) << name << describe(quiet);
                EXPECT_EQ(silent.err, "") << name << describe(quiet);
            }
        }
        EXPECT_EQ(wad_bytes(), before) << name;
        EXPECT_FALSE(tree_.exists("OUT/01.WAV")) << name;
    }
}

// With WAV lumps, each sound is stored at its own rate within 11025-48000 Hz (else at
// the nearer end), mixed to mono; -e gives back a 16-bit mono WAV file holding the
// stored samples exactly, whatever the setting, and storing that file again leaves
// DOOM.WAD's bytes as they are.
TEST_F(ConverterTest, WavLumpsExtractSampleExactAndStoreBackUnchanged) {
    struct Row {
        const char* file;
        int format;
        int rate;
        int channels;
        size_t frames;
        int stored_rate;
        size_t stored;
        // clang-format off
    } rows[] = {
        {"MONO16.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 2205, 22050, 2205},
        {"STEREO.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 4410, 44100, 4410},
        {"HIGH.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1, 4800, 48000, 4800},
        {"U8.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 11025, 1, 1103, 11025, 1103},
        {"SLOW.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 800, 11025, 1103},
        {"FAST.WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, 2, 9600, 48000, 4800},
        {"TOP.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 32000, 1, 3200, 32000, 3200},
    };
    // clang-format on
    for (const Row& row : rows) {
        std::vector<float> frames;
        for (size_t i = 0; i < row.frames; ++i)
            for (int channel = 0; channel < row.channels; ++channel)
                frames.push_back(float(0.3 * std::sin(double(i) * (0.03 + 0.01 * channel))));
        const std::string source = std::string("SOUND/") + row.file;
        ASSERT_TRUE(
            sound_file_write_float(tree_.path(source), row.format, row.rate, row.channels, frames))
            << row.file;
        env_.set("WAVEWAD_LUMP_FORMAT", "wav");
        write_wad(lumps_);
        const RunResult stored = run({"1", "-s", "C:\\" + source});
        ASSERT_EQ(stored.exit_code, 0) << row.file << ": " << stored.err;
        WavLumpSound sound;
        std::string error;
        ASSERT_TRUE(wav_lump_decode(lump("DSPISTOL"), &sound, &error)) << row.file << ": " << error;
        EXPECT_EQ(sound.rate, row.stored_rate) << row.file;
        EXPECT_EQ(sound.samples.size(), row.stored) << row.file;

        for (const char* setting : {"wav", "dmx"}) {
            const std::string trace = std::string(row.file) + ", extracted with " + setting;
            env_.set("WAVEWAD_LUMP_FORMAT", setting);
            ASSERT_TRUE(tree_.write_file("OUT/01.WAV", "earlier"));
            const RunResult extracted = run({"1", "-e", "C:\\OUT\\01.WAV"});
            ASSERT_EQ(extracted.exit_code, 0) << trace << ": " << extracted.err;
            SF_INFO info = {};
            SNDFILE* file = sf_open(tree_.path("OUT/01.WAV").c_str(), SFM_READ, &info);
            ASSERT_NE(file, nullptr) << trace;
            sf_close(file);
            EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << trace;
            EXPECT_EQ(info.samplerate, row.stored_rate) << trace;
            EXPECT_EQ(shorts_of(tree_.path("OUT/01.WAV")), sound.samples) << trace;
        }
        env_.set("WAVEWAD_LUMP_FORMAT", "wav");
        const std::vector<uint8_t> before = wad_bytes();
        ASSERT_EQ(run({"1", "-s", "C:\\OUT\\01.WAV"}).exit_code, 0) << row.file;
        EXPECT_EQ(wad_bytes(), before) << row.file << ": stored again, DOOM.WAD changed";
    }
}

// A sound is refused when it is longer than the engines load, whatever its rate or file
// type, with the limit in the message, DOOM.WAD as it was; a sound of exactly the limit
// is stored. A WAV lump holds at most the bytes of the longest DMX lump.
TEST_F(ConverterTest, SoundsLongerThanTheEnginesLoadAreRefusedNamingTheLimit) {
    const std::string dmx_limit =
        "sound too long: the game engines load at most 4194304 samples (3 min 10 s at 22050 Hz)";
    const std::string wav_limit =
        "sound too long: the game engines load at most 2097152 16-bit samples (43 s at 48000 Hz)";
    struct Row {
        const char* format;
        const char* file;
        int rate;
        size_t samples;
        bool stored;
        // clang-format off
    } rows[] = {
        {"dmx", "SOUND/LIMIT.WAV", 22050, SOUND_MAX_SAMPLES, true},
        {"dmx", "SOUND/OVER.WAV", 22050, SOUND_MAX_SAMPLES + 1, false},
        {"dmx", "SOUND/SLOW.WAV", 8000, SOUND_MAX_SAMPLES * 8000 / 11025 + 8, false},
        {"dmx", "SOUND/FAST.WAV", 44100, SOUND_MAX_SAMPLES * 2 + 4, false},
        {"dmx", "SOUND/OVER.SND", 22050, SOUND_MAX_SAMPLES + 1, false},
        {"wav", "SOUND/LIMIT.WAV", 48000, WAV_LUMP_MAX_SAMPLES, true},
        {"wav", "SOUND/OVER.WAV", 48000, WAV_LUMP_MAX_SAMPLES + 1, false},
        {"wav", "SOUND/SLOW.WAV", 11025, WAV_LUMP_MAX_SAMPLES + 1, false},
        {"wav", "SOUND/FAST.WAV", 96000, WAV_LUMP_MAX_SAMPLES * 2 + 4, false},
        {"wav", "SOUND/OVER.SND", 22050, WAV_LUMP_MAX_SAMPLES + 1, false},
    };
    // clang-format on
    for (const Row& row : rows) {
        const std::string trace = std::string(row.format) + ", " + row.file;
        env_.set("WAVEWAD_LUMP_FORMAT", row.format);
        const bool wav = std::string(row.format) == "wav";
        // 8-bit unsigned samples; in a WAV file their 16-bit form, which stores back to them.
        const std::vector<uint8_t> samples = test_bytes(row.samples, 21);
        const std::string file(row.file);
        if (file.compare(file.size() - 4, 4, ".SND") == 0) {
            ASSERT_TRUE(write_host_file(
                tree_.path(row.file),
                lump_bytes(3, uint16_t(row.rate), samples, uint32_t(samples.size()))));
        } else {
            std::vector<int32_t> frames(samples.size());
            for (size_t i = 0; i < samples.size(); ++i)
                frames[i] = int32_t(uint32_t(samples[i] ^ 0x80) << 24);
            std::string error;
            ASSERT_TRUE(wav_write_int(tree_.path(row.file), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                      row.rate, 1, frames, &error))
                << error;
        }
        const std::vector<uint8_t> before = wad_bytes();
        const RunResult result = run({"1", "-s", "C:\\" + std::string(row.file)});
        if (row.stored) {
            EXPECT_EQ(result.exit_code, 0) << trace << ": " << result.err;
            std::string error;
            if (wav) {
                WavLumpSound sound;
                ASSERT_TRUE(wav_lump_decode(lump("DSPISTOL"), &sound, &error)) << error;
                ASSERT_EQ(sound.samples.size(), samples.size()) << trace;
                for (size_t i = 0; i < samples.size(); ++i)
                    ASSERT_EQ(sound.samples[i], int16_t(uint16_t((samples[i] ^ 0x80) << 8)))
                        << trace << ", sample " << i;
            } else {
                DecodedSound sound;
                ASSERT_TRUE(lump_decode(lump("DSPISTOL"), &sound, &error)) << error;
                EXPECT_EQ(sound.samples, samples) << trace;
            }
        } else {
            EXPECT_EQ(result.exit_code, 1) << trace;
            EXPECT_NE(result.err.find(wav ? wav_limit : dmx_limit), std::string::npos)
                << trace << ": " << result.err;
            EXPECT_EQ(wad_bytes(), before) << trace;
        }
        ASSERT_EQ(unlink(tree_.path(row.file).c_str()), 0);
    }
}

// Started with standard descriptors closed, the converter never gets DOOM.WAD as one of
// them, where a message (an abort's included) would be written into its header: seen
// while it waits for the lock another converter holds, then run to its end.
TEST_F(ConverterTest, ClosedStandardDescriptorsNeverBecomeDoomWad) {
    const std::vector<int> rows[] = {{2}, {0, 1, 2}, {1, 2}};
    ASSERT_TRUE(write_host_file(tree_.path("SOUND/07.SND"), lump_encode(11025, tone(200, 30))));
    for (const std::vector<int>& closed : rows) {
        std::string what = "closed:";
        for (int handle : closed) what += " " + std::to_string(handle);
        const int holder = open(tree_.path("DOOM/DOOM.WAD").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(holder, LOCK_EX), 0);
        const pid_t pid = start({{"1", "-s", "C:\\SOUND\\07.SND"}, "DOOM", closed});
        ASSERT_TRUE(wait_until_waiting_for_lock(pid, tree_.path("DOOM/DOOM.WAD"))) << what;
        for (int handle = 0; handle <= 2; ++handle) {
            char target[PATH_MAX] = {};
            const std::string link =
                "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(handle);
            ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0)
                << what << ", " << handle;
            EXPECT_EQ(std::string(target).find("DOOM.WAD"), std::string::npos)
                << what << ": descriptor " << handle << " is " << target;
        }
        close(holder);
        const RunResult result = finish(pid);
        EXPECT_EQ(result.exit_code, 0) << what;
        EXPECT_EQ(lump("DSPISTOL"), lump_encode(11025, tone(200, 30))) << what;
        write_wad(lumps_);
    }
    // A failure with stderr closed: said nowhere, and DOOM.WAD as it was.
    const std::vector<uint8_t> before = wad_bytes();
    const RunResult failed = finish(start({{"1", "-s", "C:\\SOUND\\NONE.WAV"}, "DOOM", {2}}));
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(wad_bytes(), before);
}

// An extraction reads under a shared lock: while an installation holds DOOM.WAD at any
// step of its change the extraction waits, then reads the changed WAD whole.
TEST_F(ConverterTest, ExtractionWaitsForAChangeInProgress) {
    const std::vector<uint8_t> installed = lump_encode(11025, tone(700, 31));
    for (HoldPoint point :
         {HOLD_AT_FIRST_WRITE, HOLD_AT_FIRST_FLUSH, HOLD_AT_SWITCH_WRITE, HOLD_AT_SECOND_FLUSH}) {
        write_wad(lumps_);
        HeldReplacement install;
        ASSERT_TRUE(install.start("C:\\DOOM\\DOOM.WAD", "DSPISTOL", installed, point));
        const pid_t extract = start({{"1", "-e", "C:\\OUT\\01.WAV"}});
        EXPECT_TRUE(wait_until_waiting_for_lock(extract, tree_.path("DOOM/DOOM.WAD")))
            << hold_point_name(point);
        EXPECT_TRUE(install.release()) << hold_point_name(point);
        const RunResult result = finish(extract);
        ASSERT_EQ(result.exit_code, 0) << hold_point_name(point) << ": " << result.err;
        WavSound sound;
        std::string error;
        ASSERT_TRUE(wav_read(tree_.path("OUT/01.WAV"), &sound, &error)) << error;
        std::vector<uint8_t> levels;
        for (float value : sound.mono) levels.push_back(lump_quantise(value));
        EXPECT_EQ(levels, tone(700, 31)) << hold_point_name(point);
    }
}

// Run where no drive holds the working directory, or where the directory is deeper than
// the longest name the system gives back, the converter works on the DOOM.WAD there and
// writes relative names there; the DOOM.WAD at the root of C: is never touched.
TEST_F(ConverterTest, StartedOffEveryDriveItWorksWhereItWasStarted) {
    TempTree elsewhere;
    write_wad(lumps_, "DOOM.WAD");  // at the root of C:, where a fallback would go
    const std::vector<uint8_t> at_root = wad_bytes("DOOM.WAD");
    ASSERT_TRUE(write_host_file(tree_.path("SOUND/07.SND"), lump_encode(11025, tone(200, 32))));
    struct Row {
        const char* what;
        bool deep;
        // clang-format off
    } rows[] = {
        {"on no drive", false},
        {"deeper than PATH_MAX", true},
    };
    // clang-format on
    for (const Row& row : rows) {
        const std::string here = row.deep ? elsewhere.path("deep") : elsewhere.path("doom");
        ASSERT_TRUE(elsewhere.make_dir(row.deep ? "deep" : "doom"));
        // The WAD where it runs, written from inside when that is too deep to name.
        const std::vector<uint8_t> image = build_wad_image(lumps_);
        const pid_t writer = fork();
        if (writer == 0) {
            if (chdir(here.c_str()) != 0 || (row.deep && !enter_deep_below_here())) _exit(1);
            _exit(write_host_file("doom.wad", image) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << row.what;

        const RunResult stored =
            finish(start({{"1", "-s", "C:\\SOUND\\07.SND"}, here, {}, row.deep}));
        EXPECT_EQ(stored.exit_code, 0) << row.what << ": " << stored.err;
        const RunResult extracted = finish(start({{"1", "-e", "OUT.WAV"}, here, {}, row.deep}));
        EXPECT_EQ(extracted.exit_code, 0) << row.what << ": " << extracted.err;
        EXPECT_EQ(wad_bytes("DOOM.WAD"), at_root) << row.what;
        EXPECT_FALSE(tree_.exists("OUT.WAV")) << row.what;
        if (!row.deep) {
            std::vector<TestLump> lumps;
            ASSERT_TRUE(parse_wad_image(read_host_file(elsewhere.path("doom/doom.wad")), &lumps));
            EXPECT_EQ(lumps[1].data, lump_encode(11025, tone(200, 32))) << row.what;
            EXPECT_TRUE(elsewhere.exists("doom/OUT.WAV")) << row.what;
        }
        // A name from the root of the current drive has no drive to be on.
        const RunResult rooted = finish(start({{"1", "-e", "\\OUT.WAV"}, here, {}, row.deep}));
        EXPECT_EQ(rooted.exit_code, 1) << row.what;
    }
    ScopedWorkingDirectory deep(elsewhere.path("deep"));
    ASSERT_TRUE(deep.ok() && enter_deep_below_here());
    std::vector<TestLump> deep_lumps;
    EXPECT_TRUE(parse_wad_image(read_host_file("doom.wad"), &deep_lumps));
    EXPECT_EQ(deep_lumps.size(), lumps_.size());
    if (deep_lumps.size() > 1) {
        EXPECT_EQ(deep_lumps[1].data, lump_encode(11025, tone(200, 32)));
    }
    EXPECT_EQ(access("OUT.WAV", F_OK), 0);
}

// DOOM.WAD a FIFO: refused at once, for reading and for changing, never waited on.
TEST_F(ConverterTest, ADoomWadThatIsAFifoIsRefusedWithoutBlocking) {
    ASSERT_TRUE(tree_.make_dir("PIPE"));
    ASSERT_EQ(mkfifo(tree_.path("PIPE/DOOM.WAD").c_str(), 0666), 0);
    ASSERT_TRUE(write_host_file(tree_.path("SOUND/07.SND"), lump_encode(11025, tone(200, 33))));
    for (const char* mode : {"-s", "-e"}) {
        const std::string file = mode[1] == 's' ? "C:\\SOUND\\07.SND" : "C:\\OUT\\07.WAV";
        const RunResult result = run({"1", mode, file}, "PIPE");
        EXPECT_FALSE(result.hung) << mode;
        EXPECT_EQ(result.exit_code, 1) << mode;
        expect_reason_line(result, named("DOOM.WAD", "PIPE/DOOM.WAD") + ": not a regular file",
                           mode);
    }
    EXPECT_FALSE(tree_.exists("OUT/07.WAV"));
}

// Lump counts that no real WAD has, in sparse files that claim them: refused before
// anything is allocated for them, with the limit named, quickly and within little
// memory; the WAD untouched. A directory of the limit itself is read.
TEST_F(ConverterTest, AbsurdLumpCountsAreRefusedWithinLittleMemory) {
    constexpr uint32_t LIMIT = uint32_t(WAD_MAX_LUMPS);
    struct Row {
        const char* what;
        uint32_t count;
        const char* mode;
        const char* reason;
        // clang-format off
    } rows[] = {
        {"2^27 entries", 1u << 27, "-e", "134217728 lumps, more than the 1000000 a WAD may have here"},
        {"2^31-1 entries", 0x7fffffffu, "-s", "2147483647 lumps, more than the 1000000"},
        {"one past the limit", LIMIT + 1, "-s", "1000001 lumps, more than the 1000000"},
        {"the limit, read", LIMIT, "-e", "DSPISTOL: no such lump in DOOM.WAD"},
        {"the limit, grown by one", LIMIT, "-s", "the WAD would have more than the 1000000 lumps"},
    };
    // clang-format on
#if WWS_SANITIZE_BUILD
    // AddressSanitizer reserves far more address space than any limit would allow.
    constexpr rlim_t ADDRESS_SPACE = 0;
    constexpr long MAX_RESIDENT_KB = 400 * 1024;
#else
    constexpr rlim_t ADDRESS_SPACE = rlim_t(512) << 20;
    constexpr long MAX_RESIDENT_KB = 200 * 1024;
#endif
    ASSERT_TRUE(write_host_file(tree_.path("SOUND/07.SND"), lump_encode(11025, tone(200, 34))));
    ASSERT_TRUE(tree_.make_dir("HUGE"));
    const std::string wad = tree_.path("HUGE/DOOM.WAD");
    for (const Row& row : rows) {
        // The header, and an all-zero directory of empty, nameless lumps right after it.
        // An IWAD: from a PWAD, a lump it lacks is no failure of -e.
        const int handle = open(wad.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(handle, 0);
        uint8_t header[12] = {'I', 'W', 'A', 'D'};
        for (int i = 0; i < 4; ++i) header[4 + i] = uint8_t(row.count >> (8 * i));
        header[8] = 12;
        ASSERT_EQ(write(handle, header, sizeof header), ssize_t(sizeof header));
        ASSERT_EQ(ftruncate(handle, off_t(12 + uint64_t(row.count) * 16)), 0);
        close(handle);
        struct stat before;
        ASSERT_EQ(stat(wad.c_str(), &before), 0);

        const std::string file = row.mode[1] == 's' ? "C:\\SOUND\\07.SND" : "C:\\OUT\\HUGE.WAV";
        const RunResult result =
            finish(start({{"1", row.mode, file}, "HUGE", {}, false, ADDRESS_SPACE}));
        EXPECT_EQ(result.exit_code, 1) << row.what << ": " << result.err;
        EXPECT_NE(result.err.find(row.reason), std::string::npos) << row.what << ": " << result.err;
        EXPECT_LT(result.max_resident_kb, MAX_RESIDENT_KB) << row.what;
        struct stat after;
        ASSERT_EQ(stat(wad.c_str(), &after), 0);
        EXPECT_EQ(after.st_size, before.st_size) << row.what;
        EXPECT_EQ(after.st_blocks, before.st_blocks) << row.what << ": written to";
        uint8_t header_after[12];
        const int reader = open(wad.c_str(), O_RDONLY);
        ASSERT_EQ(read(reader, header_after, sizeof header_after), ssize_t(sizeof header_after));
        close(reader);
        EXPECT_EQ(memcmp(header, header_after, sizeof header), 0) << row.what;
        ASSERT_EQ(unlink(wad.c_str()), 0);
    }
}

TEST_F(ConverterTest, DuplicateNamesReadTheLastAndStoreAll) {
    const std::vector<uint8_t> first = lump_encode(11025, tone(100, 12));
    const std::vector<uint8_t> last = lump_encode(11025, tone(120, 13));
    write_wad({{"DSPISTOL", first}, {"PLAYPAL", test_bytes(64, 14)}, {"dspistol", last}});
    ASSERT_EQ(run({"1", "-e", "C:\\OUT\\01.WAV"}).exit_code, 0);
    ASSERT_EQ(run({"1", "-s", "C:\\OUT\\01.WAV"}).exit_code, 0);
    const std::vector<TestLump> after = wad_lumps();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].data, last);
    EXPECT_EQ(after[2].data, last);
    EXPECT_EQ(after[1].data, test_bytes(64, 14));
}

TEST_F(ConverterTest, NamesResolveLikeTheSwitchersWithoutRegardToCase) {
    // A lower-case game directory and data file, found from the upper-case names.
    ASSERT_TRUE(tree_.make_dir("games/doom/sound"));
    ASSERT_TRUE(write_host_file(tree_.path("games/doom/doom.wad"), build_wad_image(lumps_)));
    struct Row {
        const char* name;
        const char* host;  // where the file lands, inside the tree
        // clang-format off
    } rows[] = {
        {"C:\\SOUND\\07.WAV", "SOUND/07.WAV"},
        {"c:\\sound\\08.wav", "SOUND/08.wav"},
        {"\\SOUND\\09.WAV", "SOUND/09.WAV"},
        {"SOUND\\10.WAV", "games/doom/sound/10.WAV"},
        {"..\\..\\SOUND\\11.WAV", "SOUND/11.WAV"},
        {"C:/OUT/12.WAV", "OUT/12.WAV"},
        {"13.WAV", "games/doom/13.WAV"},
    };
    // clang-format on
    for (const Row& row : rows) {
        const RunResult result = run({"1", "-e", row.name}, "games/doom");
        EXPECT_EQ(result.exit_code, 0) << row.name << ": " << result.err;
        EXPECT_TRUE(tree_.exists(row.host)) << row.name;
        EXPECT_EQ(run({"1", "-s", row.name}, "games/doom").exit_code, 0) << row.name;
    }
    EXPECT_FALSE(tree_.exists("games/doom/DOOM.WAD"));
}

// A name with a '/' and neither a '\' nor a drive letter is a host path, taken as it
// stands from the working directory, as a shell gives it (~/doom/sounds.wad); every other
// name is a DOS name, found as the switcher finds it. Run from the root of C:, as from a
// home directory, and from its DOOM directory.
TEST_F(ConverterTest, HostPathsAreTakenAsTheyStand) {
    ASSERT_TRUE(tree_.make_dir("games/doom"));
    ASSERT_TRUE(tree_.make_dir("s"));
    ASSERT_TRUE(tree_.make_dir("out"));
    ASSERT_TRUE(write_host_file(tree_.path("s/pistol.snd"), lump_encode(11025, tone(90, 61))));
    ASSERT_TRUE(write_host_file(tree_.path("SOUND/07.SND"), lump_encode(11025, tone(80, 62))));
    const std::vector<uint8_t> empty_pwad = {'P', 'W', 'A', 'D', 0, 0, 0, 0, 12, 0, 0, 0};
    struct Row {
        std::string dir;
        std::vector<std::string> args;
        int exit_code;
        const char* made;             // a file the run must leave, relative to the tree
        std::vector<uint8_t> pistol;  // DSPISTOL's bytes afterwards; empty: unchanged
        // clang-format off
    } rows[] = {
        {"", {"--new-pwad", tree_.path("games/doom/sounds.wad")}, 0, "games/doom/sounds.wad", {}},
        {"", {"--new-pwad", "./games/doom/mine.wad"}, 0, "games/doom/mine.wad", {}},
        {"", {"--new-pwad", "games/doom/SOUNDS.WAD"}, 1, nullptr, {}},
        {"", {"--new-pwad", "games/doom/sounds.bak"}, 2, nullptr, {}},
        {"DOOM", {"DSPISTOL", "-s", tree_.path("s/pistol.snd"), "-q"}, 0, nullptr,
         lump_encode(11025, tone(90, 61))},
        {"DOOM", {"DSPISTOL", "-e", "../out/pistol.wav"}, 0, "out/pistol.wav", {}},
        {"DOOM", {"1", "-s", "../sound/07.SND"}, 1, nullptr, {}},
        {"DOOM", {"1", "-s", "..\\sound\\07.SND"}, 0, nullptr, lump_encode(11025, tone(80, 62))},
        {"DOOM", {"1", "-s", "C:/SOUND/07.SND"}, 0, nullptr, lump_encode(11025, tone(80, 62))},
        {"DOOM", {"1", "-s", "..\\SOUND/07.SND"}, 0, nullptr, lump_encode(11025, tone(80, 62))},
    };
    // clang-format on
    for (const Row& row : rows) {
        const std::string name = row.dir + ":" + describe(row.args);
        const std::vector<uint8_t> pistol_before = lump("DSPISTOL");
        const RunResult result = run(row.args, row.dir);
        EXPECT_EQ(result.exit_code, row.exit_code) << name << ": " << result.err;
        if (row.made) {
            EXPECT_TRUE(tree_.exists(row.made)) << name;
        }
        EXPECT_EQ(lump("DSPISTOL"), row.pistol.empty() ? pistol_before : row.pistol) << name;
    }
    EXPECT_EQ(wad_bytes("games/doom/sounds.wad"), empty_pwad);
    EXPECT_FALSE(tree_.exists("games/doom/SOUNDS.WAD"));
    EXPECT_FALSE(tree_.exists("games/doom/sounds.bak"));
    WavSound extracted;
    std::string error;
    ASSERT_TRUE(wav_read(tree_.path("out/pistol.wav"), &extracted, &error)) << error;
    EXPECT_EQ(extracted.rate, 11025);
}

TEST_F(ConverterTest, HelpAndSlotList) {
    const RunResult help = run({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("SLOT -s FILE"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    const RunResult version = run({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.rfind("DMAUD.EXE " WWS_VERSION " (wavewadswitcher)\n", 0), 0u)
        << version.out;
    EXPECT_EQ(version.err, "");

    const RunResult slots = run({"--slots"});
    EXPECT_EQ(slots.exit_code, 0);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = slots.out.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(slots.out.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 61u) << slots.out;
    EXPECT_EQ(lines[0], "1 DSPISTOL");
    EXPECT_EQ(lines[48], "49 DSBAREXP");
    EXPECT_EQ(lines[49], "50 DSPLASMA");
    EXPECT_EQ(lines[60], "61 DSMETAL");
}

// A sound lump named on the command line, in any case, wherever a slot may stand: the
// same lump as its slot when it has one, added when the WAD lacks it, and extracted
// back sample for sample.
TEST_F(ConverterTest, SoundsByLumpName) {
    ASSERT_TRUE(write_host_file(tree_.path("SOUND/SSG.SND"), lump_encode(11025, tone(400, 40))));
    struct Row {
        std::vector<std::string> args;
        const char* lump;  // the lump that must now hold SSG.SND's sound
        size_t entries;    // the directory's size afterwards
        // clang-format off
    } rows[] = {
        {{"dsdshtgn", "-s", "C:\\SOUND\\SSG.SND"}, "DSDSHTGN", 10},
        {{"DSDSHTGN", "-s", "C:\\SOUND\\SSG.SND", "-q"}, "DSDSHTGN", 10},
        {{"DsPiStOl", "-s", "C:\\SOUND\\SSG.SND"}, "DSPISTOL", 10},
        {{"dsbfg", "-s", "C:\\SOUND\\SSG.SND"}, "DSBFG", 11},
    };
    // clang-format on
    for (const Row& row : rows) {
        const RunResult result = run(row.args);
        EXPECT_EQ(result.exit_code, 0) << describe(row.args) << ": " << result.err;
        EXPECT_EQ(result.err, "") << describe(row.args);
        EXPECT_EQ(lump(row.lump), lump_encode(11025, tone(400, 40))) << describe(row.args);
        const std::vector<TestLump> after = wad_lumps();
        EXPECT_EQ(after.size(), row.entries) << describe(row.args);
        // Appended in capitals after everything that was there, which stays as it was.
        for (size_t i = 0; i < lumps_.size(); ++i) {
            if (lumps_[i].name == "DSPISTOL") continue;
            EXPECT_EQ(after[i].data, lumps_[i].data) << i;
        }
        EXPECT_EQ(after[9].name, "DSDSHTGN");
    }
    const RunResult extracted = run({"DSdshtgn", "-e", "C:\\OUT\\SSG.WAV"});
    ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
    WavSound sound;
    std::string error;
    ASSERT_TRUE(wav_read(tree_.path("OUT/SSG.WAV"), &sound, &error)) << error;
    EXPECT_EQ(sound.rate, 11025);
    std::vector<uint8_t> levels;
    for (float value : sound.mono) levels.push_back(lump_quantise(value));
    EXPECT_EQ(levels, tone(400, 40));

    const RunResult missing = run({"DSNOSUCH", "-e", "C:\\OUT\\NO.WAV"});
    EXPECT_EQ(missing.exit_code, 1);
    expect_reason_line(missing, "DSNOSUCH: no such lump in DOOM.WAD", "DSNOSUCH");
    EXPECT_FALSE(tree_.exists("OUT/NO.WAV"));
    for (const char* bad : {"DS", "DSTOOLONG1", "DS_X", "PLAYPAL"}) {
        const RunResult refused = run({bad, "-s", "C:\\SOUND\\SSG.SND"});
        EXPECT_EQ(refused.exit_code, 2) << bad;
        expect_reason_line(refused, std::string("no slot ") + bad + ", slots are 1 to 61", bad);
    }
}

// --lumps: every DS lump the game plays (the last of each name) with its slot and its
// figures, or why it is no sound; nothing else of the WAD.
TEST_F(ConverterTest, LumpListing) {
    std::vector<TestLump> lumps = lumps_;
    lumps.push_back({"dsdshtgn", lump_encode(22050, tone(2205, 41))});
    lumps.push_back({"DSPISTOL", lump_encode(11025, tone(11025, 42))});
    lumps.push_back({"DEMO1", lump_encode(11025, tone(100, 43))});
    std::vector<uint8_t> wav, broken_wav;
    std::string error;
    ASSERT_TRUE(wav_make_s16(44100, std::vector<int16_t>(4410, 7), &wav, &error)) << error;
    ASSERT_TRUE(wav_make_s16(11025, std::vector<int16_t>(100, 7), &broken_wav, &error)) << error;
    std::fill(broken_wav.begin() + 12, broken_wav.end(), uint8_t('j'));
    lumps.push_back({"DSSKLATK", wav});
    lumps.push_back({"DSWAVE", broken_wav});
    lumps.push_back({"DSEMPTY", {}});
    // The empty lump points past the end, as another program may leave it: never read.
    std::vector<uint8_t> image = build_wad_image(lumps);
    const size_t empty_field = image.size() - WAD_ENTRY_SIZE;
    for (int i = 0; i < 4; ++i) image[empty_field + i] = uint8_t((image.size() + 9000) >> (8 * i));
    ASSERT_TRUE(write_host_file(tree_.path("DOOM/DOOM.WAD"), image));
    const std::vector<uint8_t> before = wad_bytes();
    const RunResult result = run({"--lumps"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "lump     slot   rate  samples  seconds  format\n"
              "DSSHOTGN    2  22050      500     0.02  dmx\n"
              "DSSGCOCK    3  16000      200     0.01  dmx\n"
              "DSSAWUP     4  not a digital sound lump (only 4 bytes)\n"
              "DSSAWIDL    5  not a digital sound lump (format 0)\n"
              "DSSAWFUL    6  not a digital sound lump (rate 0)\n"
              "dsdshtgn    -  22050     2205     0.10  dmx\n"
              "DSPISTOL    1  11025    11025     1.00  dmx\n"
              "DSSKLATK   55  44100     4410     0.10  wav\n"
              "DSWAVE      -  not a WAV sound lump (read: error in WAV file. No 'data' chunk "
              "marker)\n"
              "DSEMPTY     -  not a digital sound lump (only 0 bytes)\n");
    EXPECT_EQ(wad_bytes(), before);
    // -e writes a WAV lump's sound in 16 bits, and refuses one it cannot read as -e
    // refuses any other lump that is no sound, writing nothing.
    const RunResult extracted = run({"55", "-e", "C:\\OUT\\55.WAV"});
    EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
    EXPECT_EQ(shorts_of(tree_.path("OUT/55.WAV")), std::vector<int16_t>(4410, 7));
    const RunResult refused = run({"DSWAVE", "-e", "C:\\OUT\\WAVE.WAV"});
    EXPECT_EQ(refused.exit_code, 1);
    expect_reason_line(refused, "DSWAVE: not a WAV sound lump (read: error in WAV file", "DSWAVE");
    EXPECT_FALSE(tree_.exists("OUT/WAVE.WAV"));
    EXPECT_EQ(wad_bytes(), before);

    ASSERT_TRUE(tree_.make_dir("EMPTY"));
    const RunResult none = run({"--lumps"}, "EMPTY");
    EXPECT_EQ(none.exit_code, 1);
    expect_reason_line(none, "DOOM.WAD", "no DOOM.WAD");
    EXPECT_EQ(run({"--lumps", "extra"}).exit_code, 2);
}

// --lumps into a reader that takes its time (a pager): once the listing fills the pipe,
// the game file is no longer open, so an install meanwhile goes ahead.
TEST_F(ConverterTest, AListingWaitingOnItsReaderHoldsNoGameFile) {
    constexpr int SOUNDS = 4000;  // some 180 kB of listing, more than a pipe holds
    std::vector<TestLump> lumps = lumps_;
    for (int i = 0; i < SOUNDS; ++i)
        lumps.push_back({"DS" + std::to_string(100000 + i), lump_encode(11025, tone(20, 44))});
    write_wad(lumps);
    std::vector<uint8_t> wav;
    std::string error;
    ASSERT_TRUE(wav_make_s16(11025, std::vector<int16_t>(500, 9), &wav, &error)) << error;
    ASSERT_TRUE(write_host_file(tree_.path("SOUND/NEW.WAV"), wav));

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t lister = fork();
    if (lister == 0) {
        if (chdir(tree_.path("DOOM").c_str()) != 0 || dup2(ends[1], 1) < 0) _exit(126);
        close(ends[0]);
        close(ends[1]);
        execl(CONVERTER, "DMAUD.EXE", "--lumps", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    const int capacity = fcntl(ends[0], F_GETPIPE_SZ);
    int waiting = 0;
    const auto give_up = std::chrono::steady_clock::now() + HANG_LIMIT;
    while (ioctl(ends[0], FIONREAD, &waiting) == 0 && waiting < capacity &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(waiting, capacity) << "the listing never filled the pipe";
    bool holds_the_game_file = false;
    const std::string descriptors = "/proc/" + std::to_string(lister) + "/fd/";
    for (int handle = 0; handle < 64; ++handle) {
        char target[PATH_MAX] = {};
        if (readlink((descriptors + std::to_string(handle)).c_str(), target, sizeof target - 1) > 0)
            holds_the_game_file = holds_the_game_file || tree_.path("DOOM/DOOM.WAD") == target;
    }
    EXPECT_FALSE(holds_the_game_file);
    if (!holds_the_game_file) {
        const RunResult stored = run({"1", "-s", "C:\\SOUND\\NEW.WAV"});
        EXPECT_EQ(stored.exit_code, 0) << stored.err;
    }

    std::string listing;
    char block[4096];
    for (ssize_t got; (got = read(ends[0], block, sizeof block)) > 0;)
        listing.append(block, size_t(got));
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(lister, &status, 0), lister);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(listing.find("\nDS103999    -  11025       20     0.00  dmx\n"), std::string::npos);
}

// --new-pwad: a PWAD of no lumps that engines and this converter open, made only where
// nothing stands; a WAVEWAD_WAD naming it takes sounds, and -e passes over the sounds it
// does not hold without writing anything.
TEST_F(ConverterTest, NewPwadHoldsTheSoundsPutIntoIt) {
    const std::vector<uint8_t> empty_pwad = {'P', 'W', 'A', 'D', 0, 0, 0, 0, 12, 0, 0, 0};
    const RunResult made = run({"--new-pwad", "C:\\DOOM\\sounds.wad"});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(wad_bytes("DOOM/sounds.wad"), empty_pwad);

    ASSERT_TRUE(tree_.write_file("DOOM/MINE.WAD", "precious"));
    ASSERT_EQ(symlink(tree_.path("OUT/TARGET.WAD").c_str(), tree_.path("DOOM/LINK.WAD").c_str()),
              0);
    struct Refusal {
        std::vector<std::string> args;
        int exit_code;
        std::string reason;
        // clang-format off
    } refusals[] = {
        {{"--new-pwad", "C:\\DOOM\\SOUNDS.WAD"}, 1, named("C:\\DOOM\\SOUNDS.WAD", "DOOM/sounds.wad") + ": already exists"},
        {{"--new-pwad", "mine.wad"}, 1, named("mine.wad", "DOOM/MINE.WAD") + ": already exists"},
        {{"--new-pwad", "LINK.WAD"}, 1, named("LINK.WAD", "DOOM/LINK.WAD") + ": already exists"},
        {{"--new-pwad", "DOOM.WAD"}, 1, named("DOOM.WAD", "DOOM/DOOM.WAD") + ": already exists"},
        {{"--new-pwad", "C:\\NODIR\\X.WAD"}, 1, named("C:\\NODIR\\X.WAD", "NODIR/X.WAD") + ": create: No such file"},
        {{"--new-pwad"}, 2, "missing file name"},
        {{"--new-pwad", ""}, 2, "empty file name"},
        {{"--new-pwad", "A.WAD", "B.WAD"}, 2, "unexpected argument B.WAD"},
    };
    // clang-format on
    for (const Refusal& row : refusals) {
        const RunResult result = run(row.args);
        EXPECT_EQ(result.exit_code, row.exit_code) << describe(row.args);
        expect_reason_line(result, row.reason, describe(row.args));
    }
    EXPECT_EQ(tree_.read_file("DOOM/MINE.WAD"), "precious");
    EXPECT_FALSE(tree_.exists("OUT/TARGET.WAD"));
    EXPECT_FALSE(tree_.exists("DOOM/A.WAD"));
    EXPECT_EQ(wad_bytes("DOOM/sounds.wad"), empty_pwad);
    EXPECT_EQ(wad_bytes(), build_wad_image(lumps_));

    env_.set("WAVEWAD_WAD", "SOUNDS.WAD");
    ASSERT_TRUE(write_host_file(tree_.path("SOUND/07.SND"), lump_encode(11025, tone(200, 44))));
    ASSERT_EQ(run({"1", "-s", "C:\\SOUND\\07.SND"}).exit_code, 0);
    std::vector<TestLump> held;
    ASSERT_TRUE(parse_wad_image(wad_bytes("DOOM/sounds.wad"), &held));
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].name, "DSPISTOL");
    EXPECT_EQ(held[0].data, lump_encode(11025, tone(200, 44)));
    EXPECT_EQ(run({"1", "-e", "C:\\OUT\\01.WAV"}).exit_code, 0);
    EXPECT_TRUE(tree_.exists("OUT/01.WAV"));
    ASSERT_TRUE(tree_.write_file("OUT/02.WAV", "earlier"));
    for (const bool quiet : {false, true}) {
        std::vector<std::string> args = {"2", "-e", "C:\\OUT\\02.WAV"};
        if (quiet) args.push_back("-q");
        const RunResult passed = run(args);
        EXPECT_EQ(passed.exit_code, 0) << describe(args);
        if (quiet) {
            EXPECT_EQ(passed.err, "");
        } else {
            expect_reason_line(passed,
                               "DSSHOTGN: not in " + named("SOUNDS.WAD", "DOOM/sounds.wad") +
                                   ", a PWAD; " + named("C:\\OUT\\02.WAV", "OUT/02.WAV") +
                                   " not written",
                               describe(args));
        }
        EXPECT_EQ(tree_.read_file("OUT/02.WAV"), "earlier") << describe(args);
    }
    EXPECT_EQ(wad_bytes(), build_wad_image(lumps_));
}

// --new-pwad takes the file names the game file setting takes, so that WAVEWAD_WAD can
// name what it made: no DOS device, no extension of the switcher's own files; and two
// made at once in two cases of one name make one file.
TEST_F(ConverterTest, NewPwadNamesFollowTheGameFileRulesAndTwoAtOnceMakeOne) {
    struct Row {
        const char* name;
        const char* reason;  // nullptr: made
        // clang-format off
    } rows[] = {
        {"C:\\DOOM\\EXTRA.WAD", nullptr},
        {"MINE", nullptr},
        {"CON", "): is the DOS device CON, not a file; want a file name such as SOUNDS.WAD"},
        {"C:\\DOOM\\NUL.WAD", "/DOOM/NUL.WAD): is the DOS device NUL"},
        {"C:\\DOOM\\aux", "is the DOS device AUX"},
        {"SOUND.WAV", "): ends in .WAV, as the switcher's own sound files do"},
        {"OLD.BAK", "ends in .BAK, as the switcher's own backups do"},
        {"C:\\DOOM\\TOO.MANY.DOTS", "has more than one dot"},
        {"C:\\DOOM\\", "is empty"},
    };
    // clang-format on
    for (const Row& row : rows) {
        const RunResult result = run({"--new-pwad", row.name});
        EXPECT_EQ(result.exit_code, row.reason == nullptr ? 0 : 2)
            << row.name << ": " << result.err;
        if (row.reason != nullptr) expect_reason_line(result, row.reason, row.name);
    }
    EXPECT_TRUE(tree_.exists("DOOM/EXTRA.WAD"));
    EXPECT_TRUE(tree_.exists("DOOM/MINE"));
    EXPECT_FALSE(tree_.exists("DOOM/CON") || tree_.exists("DOOM/NUL.WAD") ||
                 tree_.exists("DOOM/SOUND.WAV"));

    for (int round = 0; round < 30; ++round) {
        const pid_t upper = start({{"--new-pwad", "RACE.WAD"}});
        const pid_t lower = start({{"--new-pwad", "race.wad"}});
        const int first = finish(upper).exit_code, second = finish(lower).exit_code;
        std::vector<std::string> made;
        for (const std::string& name : tree_.list("DOOM"))
            if (name == "RACE.WAD" || name == "race.wad") made.push_back(name);
        ASSERT_EQ(made.size(), 1u) << "round " << round << ": two files of one name";
        EXPECT_EQ(first + second, 1) << "round " << round << ": one made, one refused";
        EXPECT_EQ(tree_.list("DOOM").size(), 4u) << "round " << round << ": a file left behind";
        ASSERT_TRUE(remove(tree_.path("DOOM/" + made[0]).c_str()) == 0);
    }
}

// The converter leaves the game file alone while another program holds it open (a game
// engine reads lumps long after it read the directory), and files whose read-only
// attribute is set (the owner's write bit clear), whoever runs it, root included.
TEST_F(ConverterTest, FilesInUseOrReadOnlyAreLeftAlone) {
    ASSERT_TRUE(write_host_file(tree_.path("SOUND/07.SND"), lump_encode(11025, tone(200, 30))));
    const std::vector<uint8_t> before = wad_bytes();
    int line[2];
    ASSERT_EQ(pipe(line), 0);
    const pid_t game = fork();
    ASSERT_GE(game, 0);
    if (game == 0) {
        close(line[0]);
        const int held = open(tree_.path("DOOM/DOOM.WAD").c_str(), O_RDONLY);
        if (held < 0 || write(line[1], "x", 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    close(line[1]);
    char byte;
    ASSERT_EQ(read(line[0], &byte, 1), 1);
    close(line[0]);
    const RunResult refused = run({"1", "-s", "C:\\SOUND\\07.SND"});
    EXPECT_EQ(refused.exit_code, 1);
    expect_reason_line(refused,
                       named("DOOM.WAD", "DOOM/DOOM.WAD") + ": in use by converter_test (process " +
                           std::to_string(game) + "); close the game first",
                       "a game holds DOOM.WAD open");
    EXPECT_EQ(wad_bytes(), before);
    EXPECT_EQ(run({"1", "-e", "C:\\OUT\\01.WAV"}).exit_code, 0) << "reading goes on";
    kill(game, SIGKILL);
    waitpid(game, nullptr, 0);
    EXPECT_EQ(run({"1", "-s", "C:\\SOUND\\07.SND"}).exit_code, 0) << "the game has ended";

    const std::vector<uint8_t> changed = wad_bytes();
    ASSERT_EQ(chmod(tree_.path("DOOM/DOOM.WAD").c_str(), 0444), 0);
    const RunResult read_only = run({"2", "-s", "C:\\SOUND\\07.SND"});
    EXPECT_EQ(read_only.exit_code, 1);
    expect_reason_line(read_only, named("DOOM.WAD", "DOOM/DOOM.WAD") + ": read-only",
                       "a read-only DOOM.WAD");
    EXPECT_EQ(wad_bytes(), changed);
    ASSERT_TRUE(tree_.write_file("OUT/KEPT.WAV", "mine"));
    ASSERT_EQ(chmod(tree_.path("OUT/KEPT.WAV").c_str(), 0444), 0);
    const RunResult kept = run({"1", "-e", "C:\\OUT\\KEPT.WAV"});
    EXPECT_EQ(kept.exit_code, 1);
    expect_reason_line(kept, named("C:\\OUT\\KEPT.WAV", "OUT/KEPT.WAV") + ": read-only",
                       "a read-only target");
    EXPECT_EQ(tree_.read_file("OUT/KEPT.WAV"), "mine");
    EXPECT_EQ(tree_.list("OUT").size(), 2u) << "01.WAV and KEPT.WAV, nothing left behind";
}

// A long sound at a high rate is taken when what it becomes fits: three minutes at
// 192 kHz store as 3969000 samples at 22050 Hz.
TEST_F(ConverterTest, ALongHighRateSoundThatFitsOnceStoredIsTaken) {
    constexpr int RATE = 192000;
    constexpr size_t FRAMES = size_t(3) * 60 * RATE;
    std::vector<int32_t> frames(FRAMES);
    for (size_t i = 0; i < FRAMES; ++i)
        frames[i] = int32_t(std::lround(std::sin(double(i) * 0.01) * 0.4 * 2147483647.0));
    std::string error;
    ASSERT_TRUE(wav_write_int(tree_.path("SOUND/LONG.WAV"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, RATE,
                              1, frames, &error))
        << error;
    const RunResult stored = run({"1", "-s", "C:\\SOUND\\LONG.WAV"});
    ASSERT_EQ(stored.exit_code, 0) << stored.err;
    DecodedSound sound;
    ASSERT_TRUE(lump_decode(lump("DSPISTOL"), &sound, &error)) << error;
    EXPECT_EQ(sound.rate, 22050);
    EXPECT_EQ(sound.samples.size(), 3969000u);
}

// WAVEWAD_WAD names the game file in the current directory, found without regard to
// case and named in every message; a setting that would reach any other file is a usage
// error, said on one line (nothing with -q), and nothing is opened.
TEST_F(ConverterTest, TheSettingNamesTheGameFile) {
    write_wad(lumps_, "DOOM/freedoom2.wad");
    ASSERT_TRUE(write_host_file(tree_.path("SOUND/07.SND"), lump_encode(11025, tone(200, 45))));
    const std::vector<uint8_t> doom_wad = wad_bytes();
    env_.set("WAVEWAD_WAD", "FreeDoom2.wad");
    ASSERT_EQ(run({"DSDSHTGN", "-s", "C:\\SOUND\\07.SND"}).exit_code, 0);
    std::vector<TestLump> after;
    ASSERT_TRUE(parse_wad_image(wad_bytes("DOOM/freedoom2.wad"), &after));
    EXPECT_EQ(after.back().name, "DSDSHTGN");
    EXPECT_EQ(wad_bytes(), doom_wad);
    EXPECT_FALSE(tree_.exists("DOOM/FREEDOOM2.WAD"));
    struct Row {
        std::vector<std::string> args;
        int exit_code;
        std::string reason;
        // clang-format off
    } rows[] = {
        {{"50", "-e", "C:\\OUT\\50.WAV"}, 1, "DSPLASMA: no such lump in " + named("FREEDOOM2.WAD", "DOOM/freedoom2.wad")},
        {{"1", "-e", "freedoom2.wad"}, 1, named("freedoom2.wad", "DOOM/freedoom2.wad") + ": is FREEDOOM2.WAD itself"},
    };
    // clang-format on
    for (const Row& row : rows) {
        const RunResult result = run(row.args);
        EXPECT_EQ(result.exit_code, row.exit_code) << describe(row.args);
        expect_reason_line(result, row.reason, describe(row.args));
    }

    const std::vector<uint8_t> named = wad_bytes("DOOM/freedoom2.wad");
    for (const char* setting : {"..\\DOOM\\DOOM.WAD", "C:\\DOOM\\DOOM.WAD", "/tmp/x.wad",
                                "DOOM.BAK", "MUCH-TOO-LONG-A-NAME.WAD"}) {
        env_.set("WAVEWAD_WAD", setting);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"1", "-s", "C:\\SOUND\\07.SND"},
              std::vector<std::string>{"1", "-e", "C:\\OUT\\01.WAV"},
              std::vector<std::string>{"--lumps"}}) {
            const RunResult loud = run(args);
            EXPECT_EQ(loud.exit_code, 2) << setting << describe(args);
            expect_reason_line(
                loud, std::string("WAVEWAD_WAD=\"") + setting + "\": ", setting + describe(args));
            EXPECT_EQ(loud.out, "") << setting << describe(args);
            if (args.size() > 1) {
                std::vector<std::string> quiet = args;
                quiet.push_back("-q");
                const RunResult silent = run(quiet);
                EXPECT_EQ(silent.exit_code, 2) << setting << describe(quiet);
                EXPECT_EQ(silent.err, "") << setting << describe(quiet);
            }
        }
    }
    EXPECT_FALSE(tree_.exists("OUT/01.WAV"));
    EXPECT_EQ(wad_bytes(), doom_wad);
    EXPECT_EQ(wad_bytes("DOOM/freedoom2.wad"), named);
}

// The demo drive that `make demo` starts on: a valid IWAD with every slot's sound, a
// WAV file per slot, the same bytes every time, and nothing else ever replaced.
TEST(MakeDemo, GeneratesAWorkingDemoDriveAndOnlyReplacesItsOwn) {
    const std::string tool = WWS_BUILD_DIR "/make_demo";
    TempTree tree;
    auto generate = [&](const std::string& dir) {
        const std::string command = "'" + tool + "' '" + tree.path(dir) + "' 2>/dev/null";
        return std::system(command.c_str());
    };
    ASSERT_EQ(generate("demo"), 0);
    const std::vector<uint8_t> wad = read_host_file(tree.path("demo/DOOM/DOOM.WAD"));
    std::vector<TestLump> lumps;
    ASSERT_TRUE(parse_wad_image(wad, &lumps));
    EXPECT_EQ(std::string(wad.begin(), wad.begin() + 4), "IWAD");
    int sounds = 0;
    for (const TestLump& entry : lumps) {
        DecodedSound sound;
        std::string error;
        if (entry.name.rfind("DS", 0) != 0) continue;
        ++sounds;
        ASSERT_TRUE(lump_decode(entry.data, &sound, &error)) << entry.name << ": " << error;
        EXPECT_TRUE(sound.padded) << entry.name;
        EXPECT_GE(sound.samples.size(), SOUND_MIN_PLAYED) << entry.name;
    }
    EXPECT_EQ(sounds, 61);
    EXPECT_GT(lumps.size(), 61u);
    for (int slot = 1; slot <= 61; ++slot) {
        char name[32];
        std::snprintf(name, sizeof name, "demo/SOUND/%02d.WAV", slot);
        WavSound sound;
        std::string error;
        EXPECT_TRUE(wav_read(tree.path(name), &sound, &error)) << name << ": " << error;
    }

    ASSERT_EQ(generate("demo"), 0);
    EXPECT_EQ(read_host_file(tree.path("demo/DOOM/DOOM.WAD")), wad);
    ASSERT_TRUE(tree.write_file("mine/keep.txt", "precious"));
    EXPECT_NE(generate("mine"), 0);
    EXPECT_EQ(tree.read_file("mine/keep.txt"), "precious");
}
