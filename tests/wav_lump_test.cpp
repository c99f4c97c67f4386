// WAV lumps: the bytes of the header the engines' WAV loader reads, 16-bit rounding, the
// rates kept and changed, the length the engines load, and WAV lumps of every form read
// back.
#include "converter/wav_lump.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "converter/sound_lump.h"
#include "tests/support/temp_tree.h"
#include "tests/support/wad_builder.h"
#include "tools/support/sound_file.h"

namespace {

void put_text(std::vector<uint8_t>* out, const char* four) {
    out->insert(out->end(), four, four + 4);
}

void put_le(std::vector<uint8_t>* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

// A 16-bit mono PCM WAV file as the engines' loader reads it, written out field by
// field: RIFF header, a 16-byte format chunk of PCM, the data chunk, nothing else.
std::vector<uint8_t> pcm16_wav(uint32_t rate, const std::vector<int16_t>& samples) {
    const uint32_t data_size = uint32_t(samples.size() * 2);
    std::vector<uint8_t> out;
    put_text(&out, "RIFF");
    put_le(&out, 4 + 8 + 16 + 8 + data_size, 4);
    put_text(&out, "WAVE");
    put_text(&out, "fmt ");
    put_le(&out, 16, 4);        // format chunk size
    put_le(&out, 1, 2);         // PCM
    put_le(&out, 1, 2);         // channels
    put_le(&out, rate, 4);      // sample rate
    put_le(&out, rate * 2, 4);  // bytes a second
    put_le(&out, 2, 2);         // bytes a frame
    put_le(&out, 16, 2);        // bits a sample
    put_text(&out, "data");
    put_le(&out, data_size, 4);
    for (int16_t sample : samples) put_le(&out, uint16_t(sample), 2);
    return out;
}

// Samples over the whole 16-bit range, both ends and silence among them.
std::vector<int16_t> test_samples(size_t count) {
    std::vector<int16_t> samples;
    const int16_t ends[] = {0, -32768, 32767, -1, 1};
    for (size_t i = 0; i < count; ++i)
        samples.push_back(i < 5 ? ends[i] : int16_t(int((i * 7919) % 65536) - 32768));
    return samples;
}

std::vector<float> levels_of(const std::vector<int16_t>& samples) {
    std::vector<float> levels;
    for (int16_t sample : samples) levels.push_back(float(sample) / 32768.0f);
    return levels;
}

std::vector<float> sine(size_t count, double cycles_per_sample, float amplitude) {
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = amplitude * float(std::sin(2 * M_PI * cycles_per_sample * double(i)));
    return out;
}

WavLumpSound decoded(const std::vector<uint8_t>& lump, const std::string& what) {
    WavLumpSound sound;
    std::string error;
    EXPECT_TRUE(wav_lump_decode(lump, &sound, &error)) << what << ": " << error;
    return sound;
}

}  // namespace

TEST(WavLumpHeader, IsTheMinimalPcmOneTheLoaderReads) {
    struct Row {
        int rate;
        size_t samples;
    } rows[] = {{11025, 1}, {16000, 17}, {22050, 1000}, {44100, 3}, {48000, 4097}};
    for (const Row& row : rows) {
        const std::vector<int16_t> samples = test_samples(row.samples);
        std::vector<uint8_t> lump;
        std::string error;
        ASSERT_TRUE(wav_lump_from_pcm(levels_of(samples), row.rate, &lump, &error))
            << row.rate << ": " << error;
        EXPECT_EQ(lump, pcm16_wav(uint32_t(row.rate), samples)) << row.rate << " Hz";
        EXPECT_TRUE(wav_lump_is(lump)) << row.rate << " Hz";
    }
}

TEST(WavLumpHeader, KnownByItsFirstTwelveBytes) {
    std::vector<uint8_t> riff_avi = pcm16_wav(11025, {1, 2});
    std::copy_n("AVI ", 4, riff_avi.begin() + 8);
    std::vector<uint8_t> rifx = pcm16_wav(11025, {1, 2});
    rifx[3] = 'X';
    std::vector<uint8_t> lower = pcm16_wav(11025, {1, 2});
    lower[0] = 'r';
    const std::vector<uint8_t> whole = pcm16_wav(11025, {1, 2});
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        bool wav;
        // clang-format off
    } rows[] = {
        {"a WAV file", whole, true},
        {"its first twelve bytes", {whole.begin(), whole.begin() + 12}, true},
        {"eleven bytes", {whole.begin(), whole.begin() + 11}, false},
        {"a RIFF AVI file", riff_avi, false},
        {"big-endian RIFX", rifx, false},
        {"lower-case riff", lower, false},
        {"a DMX lump", lump_encode(11025, std::vector<uint8_t>(40, 100)), false},
        {"empty", {}, false},
    };
    // clang-format on
    for (const Row& row : rows) EXPECT_EQ(wav_lump_is(row.bytes), row.wav) << row.what;
}

TEST(WavLumpQuantise, RoundsHalvesUpAndClampsAtFullScale) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        float value;
        int16_t sample;
        // clang-format off
    } rows[] = {
        {0.0f, 0},                {1.0f, 32767},           {-1.0f, -32768},
        {1.5f, 32767},            {-1.5f, -32768},         {32767.0f / 32768, 32767},
        {32766.6f / 32768, 32767}, {32766.4f / 32768, 32766}, {0.5f / 32768, 1},
        {0.49f / 32768, 0},       {-0.5f / 32768, 0},      {-0.51f / 32768, -1},
        {-32767.5f / 32768, -32767}, {-32767.6f / 32768, -32768}, {nan, 0},
        {inf, 32767},             {-inf, -32768},          {100.0f, 32767},
    };
    // clang-format on
    for (const Row& row : rows) EXPECT_EQ(wav_lump_quantise(row.value), row.sample) << row.value;
}

TEST(WavLumpQuantise, EverySixteenBitLevelComesBackExactly) {
    for (int s = -32768; s <= 32767; ++s) {
        ASSERT_EQ(wav_lump_quantise(float(s) / 32768.0f), s) << s;
    }
}

// Rates of 11025-48000 Hz are kept sample for sample; others go to the nearer end with
// the rounded length, the sound still there.
TEST(WavLumpRate, KeptWithinTheRangeOthersResampledToTheNearerEnd) {
    struct Row {
        int rate;
        size_t frames;
        int stored_rate;
        size_t stored;
        // clang-format off
    } rows[] = {
        {11025, 1000, 11025, 1000}, {22050, 1000, 22050, 1000}, {32000, 1000, 32000, 1000},
        {44100, 4410, 44100, 4410}, {48000, 4800, 48000, 4800}, {8000, 800, 11025, 1103},
        {48001, 4800, 48000, 4800}, {96000, 9600, 48000, 4800}, {192000, 1921, 48000, 480},
        {10, 3, 11025, 3308},
    };
    // clang-format on
    for (const Row& row : rows) {
        // A 441 Hz tone at half scale, which every one of these rates carries.
        const std::vector<float> tone = sine(row.frames, 441.0 / row.rate, 0.5f);
        std::vector<uint8_t> lump;
        std::string error;
        ASSERT_TRUE(wav_lump_from_pcm(tone, row.rate, &lump, &error)) << row.rate << ": " << error;
        const WavLumpSound sound = decoded(lump, std::to_string(row.rate));
        EXPECT_EQ(sound.rate, row.stored_rate) << row.rate;
        ASSERT_EQ(sound.samples.size(), row.stored) << row.rate;
        EXPECT_EQ(lump_target_rate(row.rate, LUMP_FORMAT_WAV), row.stored_rate) << row.rate;
        if (row.rate == row.stored_rate) {
            for (size_t i = 0; i < tone.size(); ++i)
                ASSERT_EQ(sound.samples[i], wav_lump_quantise(tone[i])) << row.rate << " @" << i;
        } else if (row.frames > 100) {
            int peak = 0;
            for (size_t i = 20; i + 20 < sound.samples.size(); ++i)
                peak = std::max(peak, int(sound.samples[i]));
            EXPECT_NEAR(peak, 16384, 400) << row.rate;
        }
    }
}

// As in a DMX lump, a NaN or infinite sample of a sound that is resampled is stored as
// silence or full scale would be, not spread by the filter over a stretch of the sound.
TEST(WavLumpRate, ResamplesABadSampleAsItsFullScaleStandIn) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int rate : {96000, 8000}) {
        std::vector<float> sound = sine(size_t(rate) / 10, 441.0 / rate, 0.5f);
        for (float bad : {nan, inf, -inf}) {
            sound[sound.size() / 2] = bad;
            std::vector<uint8_t> lump, expected;
            std::string error;
            ASSERT_TRUE(wav_lump_from_pcm(sound, rate, &lump, &error)) << rate << ": " << error;
            sound[sound.size() / 2] = std::isnan(bad) ? 0.0f : std::copysign(1.0f, bad);
            ASSERT_TRUE(wav_lump_from_pcm(sound, rate, &expected, &error)) << rate << ": " << error;
            EXPECT_EQ(lump, expected) << rate << " Hz, " << bad;
        }
    }
}

// The longest WAV lump holds the bytes of the longest DMX lump: half its samples, at the
// stored rate; longer is refused naming the limit, and what may be read of a source at
// its own rate stops exactly there.
TEST(WavLumpLength, AtMostTheDmxLimitsBytesAtTheStoredRate) {
    const std::string limit_text =
        "sound too long: the game engines load at most 2097152 16-bit samples (43 s at 48000 Hz)";
    ASSERT_EQ(WAV_LUMP_MAX_SAMPLES * 2, SOUND_MAX_SAMPLES);
    struct Row {
        int rate;
        size_t longest;  // source samples at `rate` that still fit
        // clang-format off
    } rows[] = {
        {48000, WAV_LUMP_MAX_SAMPLES},
        {11025, WAV_LUMP_MAX_SAMPLES},
        {44100, WAV_LUMP_MAX_SAMPLES},
        {96000, WAV_LUMP_MAX_SAMPLES * 2},          // stored at half the count
        {8000, 1521743},  // 1521743 * 11025 / 8000 = 2097151.9 rounds to the limit
    };
    // clang-format on
    for (const Row& row : rows) {
        std::string error;
        EXPECT_TRUE(lump_length_fits(row.longest, row.rate, &error, LUMP_FORMAT_WAV))
            << row.rate << ": " << error;
        EXPECT_FALSE(lump_length_fits(row.longest + 1, row.rate, &error, LUMP_FORMAT_WAV))
            << row.rate;
        EXPECT_EQ(error, limit_text) << row.rate;
        EXPECT_EQ(lump_max_source_samples(row.rate, LUMP_FORMAT_WAV), row.longest) << row.rate;
    }
    // The DMX lump's limit and its words are as they were.
    std::string error;
    EXPECT_FALSE(lump_length_fits(SOUND_MAX_SAMPLES + 1, 22050, &error));
    EXPECT_EQ(error,
              "sound too long: the game engines load at most 4194304 samples (3 min 10 s at "
              "22050 Hz)");
    // The sound itself is refused the same way, before anything is resampled.
    std::vector<uint8_t> lump;
    EXPECT_FALSE(wav_lump_from_pcm(std::vector<float>(WAV_LUMP_MAX_SAMPLES + 1, 0.1f), 48000, &lump,
                                   &error));
    EXPECT_EQ(error, limit_text);
    EXPECT_FALSE(wav_lump_from_pcm({}, 48000, &lump, &error));
    EXPECT_EQ(error, "no samples");
}

// WAV lumps other programs made, in any form libsndfile reads, decode to 16-bit mono at
// their own rate; what is no WAV the library reads is refused with its reason.
TEST(WavLumpDecode, EveryFormGivesItsSoundIn16BitsMono) {
    TempTree tree;
    auto file_bytes = [&](int format, int rate, int channels, const std::vector<int32_t>& frames) {
        std::string error;
        EXPECT_TRUE(wav_write_int(tree.path("x.wav"), format, rate, channels, frames, &error))
            << error;
        return read_host_file(tree.path("x.wav"));
    };
    const auto s16 = [](int sample) { return int32_t(uint32_t(sample) << 16); };
    std::vector<uint8_t> truncated = pcm16_wav(22050, test_samples(100));
    truncated.resize(30);
    std::vector<uint8_t> junk = pcm16_wav(22050, {});
    std::fill(junk.begin() + 12, junk.end(), uint8_t('j'));
    struct Row {
        const char* what;
        std::vector<uint8_t> lump;
        int rate;  // 0: refused
        std::vector<int16_t> samples;
        // clang-format off
    } rows[] = {
        {"16-bit mono, ours", pcm16_wav(44100, test_samples(300)), 44100, test_samples(300)},
        {"8-bit unsigned", file_bytes(SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 11025, 1,
                                      {s16(-128 * 256), s16(0), s16(127 * 256)}),
         11025, {-32768, 0, 32512}},
        {"16-bit stereo, averaged", file_bytes(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2,
                                               {s16(1000), s16(3000), s16(-32768), s16(-32768),
                                                s16(1), s16(2)}),
         22050, {2000, -32768, 2}},
        {"24-bit at 96000 Hz", file_bytes(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, 1,
                                          {s16(5), s16(-5), int32_t(0x7fffff00)}),
         96000, {5, -5, 32767}},
        {"a truncated header", truncated, 0, {}},
        {"RIFF WAVE and then junk", junk, 0, {}},
    };
    // clang-format on
    for (const Row& row : rows) {
        ASSERT_TRUE(wav_lump_is(row.lump)) << row.what;
        WavLumpSound sound;
        std::string error;
        int rate = 0;
        size_t samples = 0;
        const bool read = wav_lump_decode(row.lump, &sound, &error);
        const bool headed = wav_lump_header(row.lump, &rate, &samples, &error);
        if (row.rate == 0) {
            EXPECT_FALSE(read) << row.what;
            EXPECT_FALSE(headed) << row.what;
            EXPECT_EQ(error.rfind("not a WAV sound lump (", 0), 0u) << row.what << ": " << error;
            continue;
        }
        ASSERT_TRUE(read && headed) << row.what << ": " << error;
        EXPECT_EQ(sound.rate, row.rate) << row.what;
        EXPECT_EQ(sound.samples, row.samples) << row.what;
        EXPECT_EQ(rate, row.rate) << row.what;
        EXPECT_EQ(samples, row.samples.size()) << row.what;
    }
}
