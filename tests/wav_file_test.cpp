// Sound files: every kind of WAV libsndfile writes read back with known samples, the
// channel mix, clipping, unreadable files, and the 8-bit writer's replace-in-place.
#include "converter/wav_file.h"
#include "tools/support/sound_file.h"

#include "converter/convert.h"
#include "converter/sound_lump.h"
#include "tests/support/temp_tree.h"
#include "tests/support/watched_files.h"
#include "tests/support/wad_builder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// An 8-bit level as libsndfile's full-scale int, exact in every PCM width.
int32_t level_to_int(uint8_t u) { return int32_t(uint32_t(int(u) - 128) << 24); }

// Levels covering both ends of the scale and silence.
std::vector<uint8_t> test_levels() {
    std::vector<uint8_t> levels = {0, 1, 127, 128, 129, 254, 255};
    // 53 shares no factor with 256, so the 200 generated levels are all different: 11, 64, 117,
    // 170, 223, then 276 which wraps to 20. With the seven fixed levels the list holds 207
    // entries, an odd count that EightBitMonoAtTheLumpsRate also writes out.
    for (int i = 0; i < 200; ++i) levels.push_back(uint8_t((i * 53 + 11) % 256));
    return levels;
}

// Tests compare sounds as 8-bit levels rather than floats, so an expected result can be written as
// a list of bytes and tiny float differences don't matter.
std::vector<uint8_t> quantised(const std::vector<float>& mono) {
    std::vector<uint8_t> out;
    for (float value : mono) out.push_back(lump_quantise(value));
    return out;
}

// Reads a file again through an open descriptor's /proc/self/fd name, as the fuzzer
// hands the converter its input.
bool read_through_descriptor(const std::string& path, WavSound* sound, std::string* error) {
    const int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The "cannot open" text marks a failure of this helper itself. UnreadableFilesGiveTheReason
    // looks for it to tell such a failure from a refusal by wav_read.
    if (handle < 0) {
        *error = "cannot open " + path;
        return false;
    }
    // The /proc/self/fd name exists only while the descriptor is open, so the close has to wait
    // until wav_read has returned.
    const bool ok = wav_read("/proc/self/fd/" + std::to_string(handle), sound, error);
    close(handle);
    return ok;
}

// Checks that both routes give the same rate and samples, then returns the sound read by path. It
// uses EXPECT because gtest's ASSERT macros need a function returning void; after a failure the
// caller carries on with whatever was read.
WavSound read_both_ways(const std::string& path, const char* what) {
    WavSound from_file, from_descriptor;
    std::string error;
    EXPECT_TRUE(wav_read(path, &from_file, &error)) << what << ": " << error;
    EXPECT_TRUE(read_through_descriptor(path, &from_descriptor, &error))
        << what << " through its descriptor: " << error;
    EXPECT_EQ(from_file.rate, from_descriptor.rate) << what;
    EXPECT_EQ(from_file.mono, from_descriptor.mono) << what;
    return from_file;
}

}  // namespace

TEST(WavRead, ExactFormatsGiveBackEveryLevel) {
    struct Row {
        const char* what;
        int format;
        int rate;
        // clang-format off
    } rows[] = {
        {"8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 11025},
        {"16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050},
        {"24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100},
        {"32-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 8000},
        {"extensible 16-bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 22050},
        {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 16000},
        {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 48000},
        {"extensible float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 96000},
    };
    // clang-format on
    const std::vector<uint8_t> levels = test_levels();
    // The same samples serve every integer row. Level 200 becomes 72 << 24, which a 16-bit file
    // keeps as 72 * 256 = 18432, so narrowing to the file's width drops only zero bits.
    std::vector<int32_t> frames;
    for (uint8_t u : levels) frames.push_back(level_to_int(u));
    TempTree tree;
    for (const Row& row : rows) {
        const std::string path = tree.path(std::string(row.what) + ".wav");
        std::string error;
        // Masking with SF_FORMAT_SUBMASK removes the container bits, so the plain and the
        // extensible float rows both take this branch.
        if ((row.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ||
            (row.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE) {
            std::vector<float> values;
            // Dividing by 128, a power of two, is exact in a float: level 0 gives -1.0, 128 gives
            // 0.0 and 255 gives 0.9921875. Each value should therefore quantise back to the level
            // it came from.
            for (uint8_t u : levels) values.push_back(float(int(u) - 128) / 128.0f);
            ASSERT_TRUE(sound_file_write_float(path, row.format, row.rate, 1, values)) << row.what;
        } else {
            ASSERT_TRUE(wav_write_int(path, row.format, row.rate, 1, frames, &error))
                << row.what << ": " << error;
        }
        const WavSound sound = read_both_ways(path, row.what);
        EXPECT_EQ(sound.rate, row.rate) << row.what;
        EXPECT_EQ(sound.channels, 1) << row.what;
        EXPECT_EQ(quantised(sound.mono), levels) << row.what;
    }
}

TEST(WavRead, LossyFormatsComeThroughClose) {
    struct Row {
        const char* what;
        int format;
        int tolerance;  // in 8-bit levels
        // clang-format off
    } rows[] = {
        {"mu-law", SF_FORMAT_WAV | SF_FORMAT_ULAW, 2},
        {"a-law", SF_FORMAT_WAV | SF_FORMAT_ALAW, 2},
        {"IMA ADPCM", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 4},
        {"MS ADPCM", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 4},
    };
    // clang-format on
    // A slow tone that the adaptive coders follow closely once started.
    const size_t count = 4000;
    // Ten cycles of 400 samples each. The input and the expected levels are built from the same
    // value, so the comparison measures only what the codec loses.
    std::vector<int32_t> frames;
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < count; ++i) {
        const double value = 0.6 * std::sin(2 * M_PI * double(i) / 400.0);
        // The peak of 0.6 keeps the scaled value well inside int32_t, at about 1288490188.
        frames.push_back(int32_t(std::lround(value * 2147483647.0)));
        expected.push_back(lump_quantise(float(value)));
    }
    TempTree tree;
    for (const Row& row : rows) {
        const std::string path = tree.path(std::string(row.what) + ".wav");
        std::string error;
        ASSERT_TRUE(wav_write_int(path, row.format, 11025, 1, frames, &error))
            << row.what << ": " << error;
        const WavSound sound = read_both_ways(path, row.what);
        // Block codecs may round the length up to whole blocks.
        ASSERT_GE(sound.mono.size(), count) << row.what;
        const std::vector<uint8_t> got = quantised(sound.mono);
        // The first 100 samples are skipped while the adaptive coders settle. Stopping at count
        // leaves out any padding after the tone, and the size check above keeps got[i] in range.
        for (size_t i = 100; i < count; ++i) {
            ASSERT_NEAR(got[i], expected[i], row.tolerance) << row.what << " sample " << i;
        }
    }
}

TEST(WavRead, MixesChannelsByAveraging) {
    struct Row {
        const char* what;
        int channels;
        // Must hold exactly as many levels as channels says, or the samples written would not
        // split into the intended frames.
        std::vector<uint8_t> frame;  // one frame's levels
        // The average is taken around silence and then rounded. For {100, 141} the offsets from
        // 128 are -28 and 13, their mean is -7.5, and 120.5 rounds up to 121. The six-channel row
        // has a mean of -0.5, so 127.5 becomes 128.
        uint8_t mixed;
        // clang-format off
    } rows[] = {
        {"stereo equal", 2, {200, 200}, 200},
        {"stereo opposite", 2, {255, 1}, 128},
        {"stereo even sum", 2, {100, 140}, 120},
        {"stereo odd sum rounds up", 2, {100, 141}, 121},
        {"stereo full scale", 2, {255, 255}, 255},
        {"stereo one side silent", 2, {0, 128}, 64},
        {"three channels", 3, {10, 20, 30}, 20},
        {"six channels", 6, {0, 0, 0, 255, 255, 255}, 128},
    };
    // clang-format on
    TempTree tree;
    for (const Row& row : rows) {
        std::vector<int32_t> frames;
        // Three identical frames make the expected result three equal levels. A reader that
        // stepped by samples instead of frames would return the wrong count or mix neighbouring
        // frames.
        for (int repeat = 0; repeat < 3; ++repeat) {
            for (uint8_t u : row.frame) frames.push_back(level_to_int(u));
        }
        const std::string path = tree.path(std::string(row.what) + ".wav");
        std::string error;
        ASSERT_TRUE(wav_write_int(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, row.channels,
                                  frames, &error))
            << row.what << ": " << error;
        const WavSound sound = read_both_ways(path, row.what);
        EXPECT_EQ(sound.channels, row.channels) << row.what;
        EXPECT_EQ(quantised(sound.mono), std::vector<uint8_t>(3, row.mixed)) << row.what;
    }
}

TEST(WavRead, FullScaleClipsWithoutWrapping) {
    TempTree tree;
    const std::string float_path = tree.path("float.wav");
    // A sample of 1.0 maps to 1.0 * 128 + 128 = 256, which would wrap to 0 in a byte, so 255 is
    // expected. Even 0.999 lands at about 255.87 and would round to 256, while -0.999 gives about
    // 0.13 and rounds to 0.
    ASSERT_TRUE(sound_file_write_float(float_path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 11025, 1,
                                       {1.0f, 1.5f, 100.0f, -1.0f, -1.5f, 0.999f, -0.999f}));
    EXPECT_EQ(quantised(read_both_ways(float_path, "float").mono),
              (std::vector<uint8_t>{255, 255, 255, 0, 0, 255, 0}));

    const std::string pcm_path = tree.path("pcm16.wav");
    std::string error;
    // Three stereo frames: both channels at the highest 16-bit value, both at the lowest, then one
    // of each. The first two would overflow if the channels were summed in the sample's own width.
    // In the last the extremes nearly cancel, leaving a mean just below silence that rounds to
    // 128.
    ASSERT_TRUE(wav_write_int(pcm_path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 11025, 2,
                              {int32_t(32767u << 16), int32_t(32767u << 16), INT32_MIN, INT32_MIN,
                               int32_t(32767u << 16), INT32_MIN},
                              &error))
        << error;
    EXPECT_EQ(quantised(read_both_ways(pcm_path, "16-bit").mono),
              (std::vector<uint8_t>{255, 0, 128}));
}

TEST(WavRead, UnreadableFilesGiveTheReason) {
    TempTree tree;
    std::string error;
    // A valid WAV with a header and no frames. It is a case of its own and also the source of
    // truncated.wav, so it has to be written first.
    ASSERT_TRUE(wav_write_int(tree.path("empty.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 11025, 1,
                              {}, &error));
    ASSERT_TRUE(tree.write_file("garbage.wav", std::string(300, 'x')));
    ASSERT_TRUE(tree.write_file("zero.wav", ""));
    std::vector<uint8_t> truncated = read_host_file(tree.path("empty.wav"));
    // Twenty bytes is less than the 44 that a plain PCM WAV header takes, so the file ends inside
    // its header.
    truncated.resize(20);
    ASSERT_TRUE(write_host_file(tree.path("truncated.wav"), truncated));
    // A FLAC file damaged in its middle: the frames before the damage decode, the
    // damaged one does not, and the sound is not stored cut short there.
    std::vector<float> tone;
    for (int i = 0; i < 11025; ++i) tone.push_back(float(0.5 * std::sin(0.25 * i)));
    ASSERT_TRUE(sound_file_write_float(tree.path("damaged.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                                       11025, 1, tone));
    std::vector<uint8_t> damaged = read_host_file(tree.path("damaged.flac"));
    // XOR with a nonzero mask changes every one of the 200 bytes. The loop relies on the file
    // being at least 400 bytes long, which a second of tone comfortably exceeds.
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 200; ++i) damaged[i] ^= 0x5a;
    ASSERT_TRUE(write_host_file(tree.path("damaged.flac"), damaged));
    // An Ogg Vorbis file cut short of its last page, where its length is found.
    ASSERT_TRUE(sound_file_write_float(tree.path("cut.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                                       11025, 1, tone));
    std::vector<uint8_t> cut = read_host_file(tree.path("cut.ogg"));
    cut.pop_back();
    ASSERT_TRUE(write_host_file(tree.path("cut.ogg"), cut));
    struct Row {
        const char* file;
        const char* reason;
        // clang-format off
    } rows[] = {
        {"empty.wav", "no samples"},
        {"garbage.wav", "not a sound file this converter reads"},
        {"zero.wav", ""},
        {"truncated.wav", ""},
        {"damaged.flac", "read: error : flac decoder lost sync"},
        {"cut.ogg", "read: no length found in it, and no samples (is the file cut short?)"},
        {"missing.wav", "No such file"},
    };
    // clang-format on
    for (const Row& row : rows) {
        WavSound sound;
        // Cleared for each row, so that the check for a non-empty error can't pass on text left by
        // the row before.
        error.clear();
        EXPECT_FALSE(wav_read(tree.path(row.file), &sound, &error)) << row.file;
        EXPECT_FALSE(error.empty()) << row.file;
        EXPECT_NE(error.find(row.reason), std::string::npos) << row.file << ": " << error;
        // The missing file is left out here because there is nothing to get a descriptor for.
        if (tree.exists(row.file)) {
            EXPECT_FALSE(read_through_descriptor(tree.path(row.file), &sound, &error)) << row.file;
            // Without the helper's own text in the error, the descriptor was opened and the
            // refusal came from wav_read.
            EXPECT_EQ(error.find("cannot open"), std::string::npos) << row.file << ": " << error;
        }
    }
}

// A read that fails partway through a sound's samples is the store's failure, whatever
// the format, never taken for the sound's end: no lump is made of what came before it.
// The reads that fail are those after the opening's own (which for Ogg reach the file's
// end) and the first of the samples.
TEST(WavRead, AReadFailingPartwayIsAFailureNotTheEnd) {
    TempTree tree;
    // One second of stereo at this rate is 192000 bytes as 16-bit PCM, enough that reads of
    // samples are still to come when the failures begin.
    constexpr int RATE = 48000, CHANNELS = 2;
    std::vector<float> frames;
    // Samples are interleaved, left then right, with the channel number shifting the phase so that
    // the two channels differ.
    for (int i = 0; i < RATE; ++i)
        for (int channel = 0; channel < CHANNELS; ++channel)
            frames.push_back(float(0.4 * std::sin(0.02 * i + channel)));
    // All three names end in .WAV whatever the container, so the name gives the reader no hint of
    // the FLAC or Ogg data inside.
    struct Row {
        const char* file;
        int format;
        // clang-format off
    } rows[] = {
        {"PCM.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"FLAC.WAV", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"VORBIS.WAV", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    // clang-format on
    for (const Row& row : rows) {
        ASSERT_TRUE(sound_file_write_float(tree.path(row.file), row.format, RATE, CHANNELS, frames))
            << row.file;
        // A trial opening that reads no samples. Its recorded calls give the number of reads that
        // opening this particular file takes, which differs between formats and so is measured
        // rather than fixed.
        WatchedFiles opening;
        WavReader opened;
        std::string error;
        ASSERT_TRUE(opened.open(tree.path(row.file), &error, opening)) << row.file << ": " << error;
        const auto reads_to_open =
            std::count_if(opening.seen.begin(), opening.seen.end(),
                          [](const FileCallSeen& seen) { return seen.call == FILE_READ; });
        for (const LumpFormat format : {LUMP_FORMAT_DMX, LUMP_FORMAT_WAV}) {
            WatchedFiles files;
            long reads = 0;
            // The hook runs before each file call. Returning 0 lets the call go ahead, and a
            // nonzero value is the errno it fails with, here EIO, whose text the test looks for
            // below. It holds reads by reference, and both files and reads are new for each lump
            // format, so counting starts again at zero.
            files.before = [&](const FileCallSeen& seen) {
                if (seen.call != FILE_READ) return 0;
                // If opening took 5 reads, reads 1 to 6 succeed and the 7th and all later ones
                // fail, so retrying doesn't help.
                return ++reads > reads_to_open + 1 ? EIO : 0;
            };
            std::vector<uint8_t> lump;
            error.clear();
            EXPECT_FALSE(
                convert_load_sound(row.file, tree.path(row.file), &lump, &error, files, format))
                << row.file;
            EXPECT_NE(error.find("read: Input/output error"), std::string::npos)
                << row.file << ": " << error;
            EXPECT_TRUE(lump.empty()) << row.file;
        }
    }
}

TEST(WavWrite, EightBitMonoAtTheLumpsRate) {
    TempTree tree;
    const std::vector<uint8_t> levels = test_levels();
    // Every rate writes to the same path, so each pass after the first replaces a file that
    // already exists.
    for (int rate : {11025, 22050, 44100, 8000}) {
        const std::string path = tree.path("out.wav");
        std::string error;
        ASSERT_TRUE(wav_write_u8(path, rate, levels, &error)) << rate << ": " << error;
        // libsndfile expects the format field to be zero when a file is opened for reading, unless
        // the data is raw.
        SF_INFO info = {};
        // Read back with libsndfile directly instead of wav_read, so a mistake shared by the
        // project's writer and reader can't hide itself.
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << rate;
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8) << rate;
        EXPECT_EQ(info.channels, 1) << rate;
        EXPECT_EQ(info.samplerate, rate);
        // One byte more than expected, so surplus data would show in the returned count. The 207
        // samples are an odd number of bytes, after which RIFF calls for a pad byte, and that must
        // not be counted as a sample.
        std::vector<uint8_t> raw(levels.size() + 1);
        EXPECT_EQ(sf_read_raw(file, raw.data(), sf_count_t(raw.size())), sf_count_t(levels.size()))
            << rate;
        raw.resize(levels.size());
        EXPECT_EQ(raw, levels) << rate;
        sf_close(file);
        // Replaced in place: the one file, no temporary left beside it.
        EXPECT_EQ(tree.list(""), std::vector<std::string>{"out.wav"}) << rate;
    }
}

TEST(WavWrite, FinishedFileHasTheUsualPermissions) {
    TempTree tree;
    // The expected mode depends on the umask, so it is fixed here: 0666 without 022 is 0644. The
    // mask belongs to the whole process and is put back before the first ASSERT, which could
    // otherwise leave the test with it still changed.
    const mode_t old_mask = umask(022);
    std::string error;
    const bool ok = wav_write_u8(tree.path("out.wav"), 11025, {1, 2, 3}, &error);
    umask(old_mask);
    ASSERT_TRUE(ok) << error;
    struct stat status;
    ASSERT_EQ(stat(tree.path("out.wav").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST(WavWrite, FailureLeavesNothingBehind) {
    TempTree tree;
    ASSERT_TRUE(tree.make_dir("taken.wav"));
    ASSERT_TRUE(tree.write_file("taken.wav/inside", "x"));
    // A FIFO where the file should go stays a FIFO: a rename would replace it.
    ASSERT_EQ(mkfifo(tree.path("fifo.wav").c_str(), 0600), 0);
    struct Row {
        const char* file;
        const char* reason;
        // clang-format off
    } rows[] = {
        {"missing-dir/out.wav", "create temporary file: No such file or directory"},
        {"taken.wav", "not a regular file"},
        {"fifo.wav", "not a regular file"},
    };
    // clang-format on
    for (const Row& row : rows) {
        std::string error;
        // Opening a FIFO for writing normally blocks until a reader appears, so the fifo.wav row
        // also requires the writer to turn it down without waiting.
        EXPECT_FALSE(wav_write_u8(tree.path(row.file), 11025, {1, 2, 3}, &error)) << row.file;
        EXPECT_NE(error.find(row.reason), std::string::npos) << row.file << ": " << error;
        // Checked after every row, so a leftover temporary file is reported against the row that
        // made it.
        EXPECT_EQ(tree.list(""), (std::vector<std::string>{"fifo.wav", "taken.wav"})) << row.file;
    }
    struct stat fifo;
    // lstat looks at the entry itself, so a symbolic link put in the FIFO's place would not pass
    // for it.
    ASSERT_EQ(lstat(tree.path("fifo.wav").c_str(), &fifo), 0);
    EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
}

// Killed part way through (here by the file size limit, as Ctrl-C or a hang-up would):
// the temporary file goes with it, and the process still dies of the signal.
TEST(WavWrite, AKillWhileWritingLeavesNoTemporaryFile) {
    TempTree tree;
    // The write happens in a child because the signal ends the process that receives it, and the
    // size limit would otherwise stay on the test runner.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The 5000 samples can't fit in 200 bytes. Writing past RLIMIT_FSIZE raises SIGXFSZ, whose
        // default action ends the process.
        const rlimit limit = {200, 200};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        wav_write_u8(tree.path("out.wav"), 11025, std::vector<uint8_t>(5000, 7), &error);
        // Reached only if the signal did not end the child, and the exit status of 0 then fails
        // the WIFSIGNALED check. _exit skips destructors and exit handlers, so the child can't
        // clean up the tree that the parent is about to inspect.
        _exit(0);
    }
    int status = 0;
    // Waiting first makes sure the child is finished before the directory is listed.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    // An empty listing rules out a partly written out.wav as well as a temporary file.
    EXPECT_EQ(tree.list(""), std::vector<std::string>{});
}

TEST(WavReadRaw, ReadsWholeFilesUpToTheLimit) {
    TempTree tree;
    ASSERT_TRUE(tree.write_file("a.snd", "12345678"));
    ASSERT_TRUE(tree.make_dir("dir.snd"));
    struct Row {
        const char* file;
        // The limit is inclusive: the 8-byte file is accepted at 8 and refused at 7, with no
        // shortened read in between.
        size_t max_size;
        bool ok;
        const char* reason;
        // clang-format off
    } rows[] = {
        {"a.snd", 8, true, ""},
        {"a.snd", 7, false, "larger than 7 bytes"},
        {"dir.snd", 100, false, "not a regular file"},
        {"missing.snd", 100, false, "open: No such file or directory"},
    };
    // clang-format on
    for (const Row& row : rows) {
        std::vector<uint8_t> data;
        std::string error;
        EXPECT_EQ(wav_read_raw(tree.path(row.file), row.max_size, &data, &error), row.ok)
            << row.file;
        if (row.ok) {
            EXPECT_EQ(data, (std::vector<uint8_t>{'1', '2', '3', '4', '5', '6', '7', '8'}));
        } else {
            EXPECT_NE(error.find(row.reason), std::string::npos) << row.file << ": " << error;
        }
    }
}
