// DMAUD.EXE as the switcher runs it: a child process in the DOOM directory of a
// scratch drive C:, judged by its exit code, its stderr line and DOOM.WAD's bytes.
#include "converter/sound_lump.h"
#include "converter/wav_file.h"
#include "tests/support/temp_tree.h"
#include "tests/support/wad_builder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const CONVERTER = WWS_BUILD_DIR "/DMAUD.EXE";

struct RunResult {
    int exit_code = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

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

    RunResult run(const std::vector<std::string>& args, const std::string& dir = "DOOM") {
        const std::string out_path = capture_.path("out"), err_path = capture_.path("err");
        const std::string cwd = tree_.path(dir);
        const pid_t pid = fork();
        if (pid == 0) {
            const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(126);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv = {const_cast<char*>("DMAUD.EXE")};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(CONVERTER, argv.data());
            _exit(127);
        }
        RunResult result;
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
        if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
        result.out = capture_.read_file("out");
        result.err = capture_.read_file("err");
        return result;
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
    ASSERT_TRUE(
        write_host_file(tree_.path("SOUND/BAD.SND"), lump_bytes(0, 11025, tone(60, 8), 60)));
    ASSERT_TRUE(
        write_host_file(tree_.path("SOUND/SHORT.SND"), lump_bytes(3, 11025, tone(60, 9), 61)));
    ASSERT_TRUE(tree_.write_file("SOUND/TINY.SND", "abc"));
    ASSERT_TRUE(
        write_host_file(tree_.path("SOUND/01.SND"), lump_bytes(3, 11025, tone(60, 10), 60)));
    // A directory without DOOM.WAD, and one whose DOOM.WAD is broken.
    ASSERT_TRUE(tree_.make_dir("EMPTY"));
    const std::string broken("PWAD\x05\0\0\0garbage", 15);
    ASSERT_TRUE(tree_.write_file("BROKEN/DOOM.WAD", broken));
    struct Row {
        std::vector<std::string> args;
        int exit_code;
        const char* reason;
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
        {{"--bogus"}, USAGE, "missing arguments"},
        {{"4", "-e", "C:\\OUT\\04.WAV"}, FAILED, "DSSAWUP: not a digital sound lump (only 4 bytes)"},
        {{"5", "-e", "C:\\OUT\\05.WAV"}, FAILED, "DSSAWIDL: not a digital sound lump (format 0)"},
        {{"6", "-e", "C:\\OUT\\06.WAV"}, FAILED, "DSSAWFUL: not a digital sound lump (rate 0)"},
        {{"50", "-e", "C:\\OUT\\50.WAV"}, FAILED, "DSPLASMA: no such lump in DOOM.WAD"},
        {{"1", "-e", "C:\\NODIR\\01.WAV"}, FAILED, "C:\\NODIR\\01.WAV: create temporary file: No such file"},
        {{"1", "-e", "Q:\\01.WAV"}, FAILED, "Q:\\01.WAV"},
        {{"1", "-e", "doom.wad"}, FAILED, "doom.wad: is DOOM.WAD itself"},
        {{"1", "-e", "C:\\DOOM\\..\\DOOM\\DOOM.WAD"}, FAILED, "is DOOM.WAD itself"},
        {{"1", "-s", "C:\\SOUND\\GARBAGE.WAV"}, FAILED, "C:\\SOUND\\GARBAGE.WAV: Format not recognised"},
        {{"1", "-s", "C:\\SOUND\\EMPTY.WAV"}, FAILED, "C:\\SOUND\\EMPTY.WAV: no samples"},
        {{"1", "-s", "C:\\SOUND\\MISSING.WAV"}, FAILED, "C:\\SOUND\\MISSING.WAV: no such file"},
        {{"1", "-s", "C:\\SOUND\\BAD.SND"}, FAILED, "C:\\SOUND\\BAD.SND: not a digital sound lump (format 0)"},
        {{"1", "-s", "C:\\SOUND\\SHORT.SND"}, FAILED, "room for 60"},
        {{"1", "-s", "C:\\SOUND\\TINY.SND"}, FAILED, "only 3 bytes"},
        {{"1", "-s", "C:\\SOUND\\MISSING.SND"}, FAILED, "C:\\SOUND\\MISSING.SND: no such file"},
        {{"1", "-s", "C:\\SOUND"}, FAILED, "C:\\SOUND"},
        {{"1", "-s", "C:\\SOUND\\01.SND"}, FAILED, "DOOM.WAD", "EMPTY"},
        {{"1", "-e", "C:\\OUT\\01.WAV"}, FAILED, "DOOM.WAD", "EMPTY"},
        {{"1", "-s", "C:\\SOUND\\01.SND"}, FAILED, "DOOM.WAD", "BROKEN"},
        {{"1", "-e", "C:\\OUT\\01.WAV"}, FAILED, "DOOM.WAD", "BROKEN"},
    };
    // clang-format on
    for (const Row& row : rows) {
        const std::string name = row.dir + ":" + describe(row.args);
        const std::string wad = row.dir + "/DOOM.WAD";
        const bool wad_existed = tree_.exists(wad);
        const std::string before = tree_.read_file(wad);
        const RunResult loud = run(row.args, row.dir);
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

TEST_F(ConverterTest, RawSoundFilesAreStoredAsTheyAre) {
    const std::vector<uint8_t> raw = lump_bytes(3, 8000, tone(100, 11), 100);
    for (const char* name : {"SOUND/07.SND", "SOUND/08.snd"}) {
        ASSERT_TRUE(write_host_file(tree_.path(name), raw));
        ASSERT_EQ(run({"1", "-s", std::string("C:\\") + name}).exit_code, 0) << name;
        EXPECT_EQ(lump("DSPISTOL"), raw) << name;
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

TEST_F(ConverterTest, HelpAndSlotList) {
    const RunResult help = run({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("SLOT -s FILE"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");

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
