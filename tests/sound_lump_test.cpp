// The sound lump codec: header checks, padding, quantisation, resampling.
#include "converter/sound_lump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Builds sound lumps byte by byte and holds the codec to them in both directions. A lump is an
// eight-byte header followed by samples, usually with the first and last played sample repeated as
// padding. The tests go from reading the header, through finding and dropping the padding, to
// encoding, then to turning float samples into bytes and choosing a rate. The last ones run the
// whole path, from float samples or a piecewise reader to a finished lump, and compare it with
// lump_encode's output or with a decoded result.
std::vector<uint8_t> lump_bytes(uint16_t format, uint16_t rate, uint32_t count,
                                const std::vector<uint8_t>& samples) {
    // Fields are stored low byte first, so a rate of 44100 (0xAC44) becomes 0x44, 0xAC. The count
    // is the caller's and is not taken from samples, which lets a row claim more or fewer samples
    // than follow.
    std::vector<uint8_t> out = {uint8_t(format),      uint8_t(format >> 8), uint8_t(rate),
                                uint8_t(rate >> 8),   uint8_t(count),       uint8_t(count >> 8),
                                uint8_t(count >> 16), uint8_t(count >> 24)};
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

// Samples that are distinct at both ends, so they never look padded by accident.
std::vector<uint8_t> ramp(size_t count, uint8_t start = 10) {
    std::vector<uint8_t> samples(count);
    // The sum wraps at 256. As 7 is odd, a level comes back only after 256 samples, so neighbours
    // always differ.
    for (size_t i = 0; i < count; ++i) samples[i] = uint8_t(start + i * 7);
    return samples;
}

// Expects at least one played sample, since front() and back() are undefined on an empty vector.
// Twenty played samples become 16 + 20 + 16 = 52.
std::vector<uint8_t> padded(const std::vector<uint8_t>& played) {
    std::vector<uint8_t> out(SOUND_PADDING, played.front());
    out.insert(out.end(), played.begin(), played.end());
    out.insert(out.end(), SOUND_PADDING, played.back());
    return out;
}

}  // namespace

// The count is held against the bytes left after the header, and spare bytes are allowed. With
// 0xFFFFFFFF, adding the eight header bytes in 32 bits would wrap to 7 and seem to fit in the 12
// bytes given. Format 0x103 has a low byte of 3, so it is refused only if both bytes are read.
// Rate 0 passes here and is refused by lump_decode.
TEST(SoundLumpHeader, ChecksFormatAndCount) {
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        const char* reason;  // part of the reason when not ok
        // clang-format off
    } rows[] = {
        {"4-byte dummy", {3, 0, 0x11, 0x2B}, false, "only 4 bytes"},
        {"empty", {}, false, "only 0 bytes"},
        {"format 0", lump_bytes(0, 11025, 4, ramp(4)), false, "format 0"},
        {"format 2", lump_bytes(2, 11025, 4, ramp(4)), false, "format 2"},
        {"format 0x103", lump_bytes(0x103, 11025, 4, ramp(4)), false, "format 259"},
        {"count one past the data", lump_bytes(3, 11025, 5, ramp(4)), false, "5 samples, room for 4"},
        {"count 0xFFFFFFFF", lump_bytes(3, 11025, 0xFFFFFFFFu, ramp(4)), false, "room for 4"},
        {"count fills the data", lump_bytes(3, 11025, 4, ramp(4)), true, ""},
        {"bytes after the samples", lump_bytes(3, 11025, 2, ramp(4)), true, ""},
        {"header only", lump_bytes(3, 22050, 0, {}), true, ""},
        {"rate 0 passes the header", lump_bytes(3, 0, 4, ramp(4)), true, ""},
    };
    // clang-format on
    for (const Row& row : rows) {
        SoundLumpHeader header;
        std::string error;
        EXPECT_EQ(lump_read_header(row.bytes.data(), row.bytes.size(), &header, &error), row.ok)
            << row.what;
        if (!row.ok) {
            EXPECT_NE(error.find("not a digital sound lump"), std::string::npos) << row.what;
            EXPECT_NE(error.find(row.reason), std::string::npos) << row.what << ": " << error;
        }
    }
}

// Swapped bytes would show at once: 0xAC44 read the other way round is 0x44AC, or 17580.
TEST(SoundLumpHeader, ReadsLittleEndianFields) {
    const std::vector<uint8_t> bytes = lump_bytes(3, 0xAC44 /* 44100 */, 3, {1, 2, 3});
    SoundLumpHeader header;
    std::string error;
    ASSERT_TRUE(lump_read_header(bytes.data(), bytes.size(), &header, &error)) << error;
    EXPECT_EQ(header.format, 3);
    EXPECT_EQ(header.rate, 44100);
    EXPECT_EQ(header.sample_count, 3u);
}

// Padding takes 16 samples at each end and leaves at least one to play, so 33 is the smallest
// padded length. Equal samples cannot be told from padding: 33 of them count as one padded sample,
// while 32 leave nothing to play.
TEST(SoundLumpPadding, DetectedOnlyWhenBothEndsRepeat) {
    std::vector<uint8_t> first_differs = padded(ramp(20));
    first_differs[0] ^= 1;
    std::vector<uint8_t> last_differs = padded(ramp(20));
    last_differs.back() ^= 1;
    std::vector<uint8_t> inner_edge_differs = padded(ramp(20));
    // This is the last padding sample before the sound, at index 15. Changing it catches a check
    // that looks only at the outermost samples.
    inner_edge_differs[SOUND_PADDING - 1] ^= 1;
    struct Row {
        const char* what;
        std::vector<uint8_t> samples;
        bool padded;
        // clang-format off
    } rows[] = {
        {"padded", padded(ramp(20)), true},
        {"one played sample", padded(ramp(1)), true},
        {"32 equal samples are too few", std::vector<uint8_t>(32, 128), false},
        {"33 equal samples", std::vector<uint8_t>(33, 128), true},
        {"unpadded", ramp(60), false},
        {"first sample differs", first_differs, false},
        {"last sample differs", last_differs, false},
        {"sample 16 differs", inner_edge_differs, false},
        {"empty", {}, false},
    };
    // clang-format on
    for (const Row& row : rows) {
        EXPECT_EQ(lump_has_padding(row.samples.data(), row.samples.size()), row.padded) << row.what;
    }
}

// Padding is dropped only when both ends have it, so 52 stored samples give 20 while the unpadded
// rows come back whole. The header's count decides where the sound ends: with a count of 5 and
// nine bytes present, the last four are ignored and are not searched for padding.
TEST(SoundLumpDecode, DropsPaddingWhereTheLumpHasIt) {
    struct Row {
        const char* what;
        std::vector<uint8_t> lump;
        uint16_t rate;
        bool padded;
        std::vector<uint8_t> samples;
        // clang-format off
    } rows[] = {
        {"padded 11025", lump_bytes(3, 11025, 52, padded(ramp(20))), 11025, true, ramp(20)},
        {"unpadded 16000", lump_bytes(3, 16000, 40, ramp(40)), 16000, false, ramp(40)},
        {"unpadded 44100", lump_bytes(3, 44100, 3, ramp(3)), 44100, false, ramp(3)},
        {"trailing bytes ignored", lump_bytes(3, 22050, 5, ramp(9)), 22050, false, ramp(5)},
        {"no samples", lump_bytes(3, 11025, 0, {}), 11025, false, {}},
    };
    // clang-format on
    for (const Row& row : rows) {
        DecodedSound sound;
        std::string error;
        ASSERT_TRUE(lump_decode(row.lump, &sound, &error)) << row.what << ": " << error;
        EXPECT_EQ(sound.rate, row.rate) << row.what;
        EXPECT_EQ(sound.padded, row.padded) << row.what;
        EXPECT_EQ(sound.samples, row.samples) << row.what;
    }
}

// Header failures reach the caller with their reason, and rate 0, which lump_read_header lets
// through, is refused at this stage.
TEST(SoundLumpDecode, RefusesWhatIsNoDigitalSound) {
    struct Row {
        const char* what;
        std::vector<uint8_t> lump;
        const char* reason;
        // clang-format off
    } rows[] = {
        {"dummy", {0, 0, 0, 0}, "only 4 bytes"},
        {"rate 0", lump_bytes(3, 0, 4, ramp(4)), "rate 0"},
        {"music-like format", lump_bytes(0x554D, 140, 4, ramp(4)), "format"},
        {"count too large", lump_bytes(3, 11025, 100, ramp(99)), "room for 99"},
    };
    // clang-format on
    for (const Row& row : rows) {
        DecodedSound sound;
        std::string error;
        EXPECT_FALSE(lump_decode(row.lump, &sound, &error)) << row.what;
        EXPECT_NE(error.find(row.reason), std::string::npos) << row.what << ": " << error;
    }
}

TEST(SoundLumpEncode, WritesHeaderAndPadding) {
    const std::vector<uint8_t> played = ramp(20);
    const std::vector<uint8_t> lump = lump_encode(22050, played);
    EXPECT_EQ(lump, lump_bytes(3, 22050, 52, padded(played)));
}

// A sound needs 17 played samples, so the stored count is 16 + 17 + 16 = 49 for each of these
// lengths. Silence is added before the padding, so the closing padding repeats silence in a
// lengthened sound, while the opening one repeats the first real sample, 200. With 17 samples the
// resize changes nothing.
TEST(SoundLumpEncode, LengthensShortSoundsWithSilenceSoThatTheGamePlaysThem) {
    for (size_t count : {size_t(1), size_t(5), size_t(16), size_t(17)}) {
        std::vector<uint8_t> played = ramp(count, 200);
        std::vector<uint8_t> expected = played;
        expected.resize(SOUND_MIN_PLAYED, SOUND_SILENCE);
        const std::vector<uint8_t> lump = lump_encode(11025, played);
        EXPECT_EQ(lump, lump_bytes(3, 11025, 49, padded(expected))) << count << " samples";
    }
}

TEST(SoundLumpEncode, DecodeGivesBackTheSamplesAndEncodeTheLump) {
    // Sounds whose own ends repeat look padded after encoding too: still exact.
    std::vector<uint8_t> flat_ends(40, 128);
    // The encoded sound now starts with 16 + 20 = 36 equal samples. The decoder has to remove
    // exactly 16 at each end; stripping the whole run would eat into the sound.
    flat_ends[20] = 7;
    // The lengths are all at least 17. A shorter sound would come back with the silence that
    // lump_encode adds, and so would not equal what was played.
    for (const std::vector<uint8_t>& played : {ramp(17), ramp(300), flat_ends}) {
        const std::vector<uint8_t> lump = lump_encode(11025, played);
        DecodedSound sound;
        std::string error;
        ASSERT_TRUE(lump_decode(lump, &sound, &error)) << error;
        EXPECT_TRUE(sound.padded);
        EXPECT_EQ(sound.samples, played);
        EXPECT_EQ(lump_encode(sound.rate, sound.samples), lump);
    }
}

// A float sample and the byte it must become. One unit is 128 levels around silence at 128, and
// halves round up: 0.5 / 128 lies at 128.5 and gives 129, while -0.5 / 128 lies at 127.5 and gives
// 128. Results beyond 0 to 255 are clamped, and NaN counts as silence.
struct QuantiseRow {
    float value;
    uint8_t sample;
};

// Full scale, halves, NaN and infinities, and values a float short of a half (of the
// level 254.5 too), where a rounding that adds 0.5 in float would carry them up: there
// 0.5 - 2^-25 + 0.5 is 1.0.
std::vector<QuantiseRow> quantise_rows() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float below_half = std::nextafter(0.5f, 0.0f);
    // Adding 128 to this in float gives exactly 127.5, which would then round up to 128 instead of
    // 127.
    const float below_minus_half = std::nextafter(-0.5f, -1.0f);
    // Floats are twice as coarse above 128 as just below it, so adding 128 to this value in float
    // lands on 254.5 and would round up to 255. The right level is 254.
    const float below_254_and_a_half = std::nextafter(126.5f, 0.0f);
    // clang-format off
    return {
        {0.0f, 128},     {1.0f, 255},          {-1.0f, 0},          {1.5f, 255},
        {-1.5f, 0},      {127.0f / 128, 255},  {126.4f / 128, 254}, {0.5f / 128, 129},
        {-0.5f / 128, 128}, {-0.51f / 128, 127}, {0.49f / 128, 128}, {nan, 128},         {inf, 255},
        {-inf, 0},       {32767.0f / 32768, 255}, {-32768.0f / 32768, 0},
        {below_half / 128, 128}, {below_minus_half / 128, 127}, {below_254_and_a_half / 128, 254},
        {-1e-30f, 128},  {-1e-45f, 128},       {3e38f, 255},        {-3e38f, 0},
    };
    // clang-format on
}

TEST(SoundLumpQuantise, RoundsAndClampsAtFullScale) {
    for (const QuantiseRow& row : quantise_rows())
        EXPECT_EQ(lump_quantise(row.value), row.sample) << row.value;
}

// A sound's samples are quantised a piece at a time, several at once: each row's value,
// at every position of a long piece, gives what it gives alone.
TEST(SoundLumpQuantise, APieceIsQuantisedAsItsSamplesOneByOne) {
    const std::vector<QuantiseRow> rows = quantise_rows();
    std::vector<float> piece;
    std::vector<uint8_t> expected;
    // Each pass starts the table one row later. With 23 rows, a value moves 22 places on from one
    // pass to the next, or 45 where it wraps, so it falls at different offsets within a group of
    // samples handled together.
    for (size_t shift = 0; shift < 40; ++shift) {
        for (size_t i = 0; i < rows.size(); ++i) {
            piece.push_back(rows[(i + shift) % rows.size()].value);
            expected.push_back(rows[(i + shift) % rows.size()].sample);
        }
    }
    std::vector<uint8_t> quantised(piece.size());
    lump_quantise_samples(piece.data(), piece.size(), quantised.data());
    EXPECT_EQ(quantised, expected);
}

// Dividing by 128, a power of two, is exact in float, so no rounding can excuse a difference. The
// range runs from -1.0 for 0 to 127/128 for 255.
TEST(SoundLumpQuantise, EveryEightBitLevelComesBackExactly) {
    for (int u = 0; u <= 255; ++u) {
        EXPECT_EQ(lump_quantise(float(u - 128) / 128.0f), u) << u;
    }
}

// Rates from 11025 to 22050 stay as they are, both ends included; others go to the nearer end,
// even 22051, which is only 1 Hz over.
TEST(SoundLumpRate, OnlyRatesOutsideTheGamesRangeChange) {
    struct Row {
        int rate;
        int target;
    } rows[] = {{1, 11025},     {8000, 11025},  {11024, 11025}, {11025, 11025}, {16000, 16000},
                {22050, 22050}, {22051, 22050}, {44100, 22050}, {96000, 22050}};
    for (const Row& row : rows) EXPECT_EQ(lump_target_rate(row.rate), row.target) << row.rate;
}

namespace {

// Frequency is given per sample, that is hertz divided by rate: 441 Hz at 44100 is 0.01, or 100
// samples to a cycle.
std::vector<float> sine(size_t count, double cycles_per_sample, float amplitude) {
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = amplitude * float(std::sin(2 * M_PI * cycles_per_sample * double(i)));
    return out;
}

DecodedSound decoded(const std::vector<uint8_t>& lump) {
    DecodedSound sound;
    std::string error;
    // ASSERT_TRUE would not compile here, since it returns without a value. After a failed decode
    // the test therefore goes on with whatever sound holds.
    EXPECT_TRUE(lump_decode(lump, &sound, &error)) << error;
    return sound;
}

}  // namespace

TEST(SoundLumpFromPcm, KeepsRatesInRangeSampleExact) {
    std::vector<float> mono;
    std::vector<uint8_t> expected;
    for (int i = 0; i < 500; ++i) {
        // As 37 is odd, the first 256 samples take each of the 256 levels once, so the comparison
        // covers the full range.
        const uint8_t u = uint8_t((i * 37) % 256);
        mono.push_back(float(u - 128) / 128.0f);
        expected.push_back(u);
    }
    // Both ends of the accepted range and a rate inside it. Equal bytes show that none of them
    // went through the resampler, which would alter the samples.
    for (int rate : {11025, 16000, 22050}) {
        std::vector<uint8_t> lump;
        std::string error;
        ASSERT_TRUE(lump_from_pcm(mono, rate, &lump, &error)) << rate << ": " << error;
        EXPECT_EQ(lump, lump_encode(uint16_t(rate), expected)) << rate;
    }
}

TEST(SoundLumpFromPcm, ResamplesIntoRangeWithTheRoundedLength) {
    struct Row {
        int rate;
        size_t frames;
        int target;
        size_t played;
        // clang-format off
    } rows[] = {
        {44100, 4410, 22050, 2205}, {44100, 4411, 22050, 2206},  // 2205.5 rounds up
        {48000, 4800, 22050, 2205}, {8000, 800, 11025, 1103},    // 1102.5 rounds up
        {96000, 960, 22050, 221},   {22051, 1000, 22050, 1000},
    };
    // clang-format on
    for (const Row& row : rows) {
        // A 441 Hz tone at half scale, which every one of these rates carries.
        const std::vector<float> tone = sine(row.frames, 441.0 / row.rate, 0.5f);
        std::vector<uint8_t> lump;
        std::string error;
        ASSERT_TRUE(lump_from_pcm(tone, row.rate, &lump, &error)) << row.rate << ": " << error;
        const DecodedSound sound = decoded(lump);
        EXPECT_EQ(sound.rate, row.target) << row.rate;
        EXPECT_EQ(sound.samples.size(), row.played) << row.rate;
        // The tone survives: its peaks stay near half scale (64 levels from silence).
        int peak = 0;
        // The ends are skipped because the tone starts and stops abruptly there. Writing i + 20 <
        // size rather than i < size - 20 keeps the unsigned subtraction from wrapping on a sound
        // of fewer than 20 samples.
        for (size_t i = 20; i + 20 < sound.samples.size(); ++i)
            peak = std::max(peak, int(sound.samples[i]));
        EXPECT_NEAR(peak, 128 + 64, 3) << row.rate;
    }
}

// Both lengths hang on a half rounding up: 3 samples at 10 Hz become 3 * 1102.5 = 3307.5, so 3308,
// and 66150 samples at 300 times the target rate become 220.5, so 221.
TEST(SoundLumpFromPcm, TakesExtremeRates) {
    struct Row {
        int rate;
        size_t frames;
        int target;
        size_t played;
    } rows[] = {{10, 3, 11025, 3308}, {22050 * 300, 22050 * 3, 22050, 221}};
    for (const Row& row : rows) {
        std::vector<uint8_t> lump;
        std::string error;
        ASSERT_TRUE(lump_from_pcm(std::vector<float>(row.frames, 0.25f), row.rate, &lump, &error))
            << row.rate << ": " << error;
        const DecodedSound sound = decoded(lump);
        EXPECT_EQ(sound.rate, row.target) << row.rate;
        EXPECT_EQ(sound.samples.size(), row.played) << row.rate;
    }
}

// A sample that is NaN, infinite or far beyond full scale in a sound that is resampled
// is taken as silence or full scale first, as it is stored without resampling: the
// resampler would spread it over its filter's length as a stretch of silence or of
// full-scale noise.
TEST(SoundLumpFromPcm, ResamplesABadSampleAsItsFullScaleStandIn) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        float bad;
        float stand_in;
    } rows[] = {{nan, 0.0f}, {inf, 1.0f}, {-inf, -1.0f}, {1e30f, 1.0f}, {-3e38f, -1.0f}};
    // One rate that is converted down and one that is converted up, so both directions of the
    // resampler are covered.
    for (int rate : {44100, 8000}) {
        std::vector<float> sound = sine(size_t(rate) / 10, 441.0 / rate, 0.5f);
        for (const Row& row : rows) {
            sound[sound.size() / 2] = row.bad;
            std::vector<uint8_t> lump, expected;
            std::string error;
            ASSERT_TRUE(lump_from_pcm(sound, rate, &lump, &error)) << rate << ": " << error;
            // The same sound is used again with only its middle sample replaced, so a difference
            // between the two lumps can come only from how the bad value was treated.
            sound[sound.size() / 2] = row.stand_in;
            ASSERT_TRUE(lump_from_pcm(sound, rate, &expected, &error)) << rate << ": " << error;
            EXPECT_EQ(lump, expected) << rate << " Hz, " << row.bad;
        }
    }
}

TEST(SoundLumpFromPcm, RefusesEmptyAndOverlongSounds) {
    std::vector<uint8_t> lump;
    std::string error;
    EXPECT_FALSE(lump_from_pcm({}, 11025, &lump, &error));
    EXPECT_EQ(error, "no samples");
    // Upsampling would pass the limit even though the input is small.
    EXPECT_FALSE(
        lump_from_pcm(std::vector<float>(SOUND_MAX_SAMPLES / 1000, 0.0f), 10, &lump, &error));
    // The limit applies to the converted length. Going from 10 Hz to 11025 multiplies the count by
    // 1102.5, so a thousandth of the limit grows to about 1.1 times the limit.
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
}

TEST(SoundLumpFromPcm, ShortSoundsBecomePlayable) {
    std::vector<uint8_t> lump;
    std::string error;
    ASSERT_TRUE(lump_from_pcm({0.5f, -0.5f}, 11025, &lump, &error)) << error;
    // 0.5 and -0.5 lie 64 levels either side of 128. Fifteen samples of silence follow to reach
    // 17, and the padding brings the stored count to 49.
    std::vector<uint8_t> expected = {192, 64};
    expected.resize(SOUND_MIN_PLAYED, SOUND_SILENCE);
    EXPECT_EQ(lump, lump_encode(11025, expected));
    EXPECT_EQ(lump.size(), SOUND_HEADER_SIZE + 49);
}

// A sound read from a file that never ends, as a device or a crafted stream might, is
// refused once it is certainly too long to store, without reading on.
TEST(SoundLumpFromSource, StopsReadingOnceTheSoundCannotBeStored) {
    for (int rate : {11025, 48000, 8000}) {
        size_t read = 0;
        // The reader fills all the room it is offered and never reports an end, so only the
        // converter's own limit can stop the loop.
        const SoundSource endless = {rate,
                                     [&](float* into, size_t most, size_t* got, std::string*) {
                                         std::fill(into, into + most, 0.25f);
                                         read += most;
                                         *got = most;
                                         return true;
                                     }};
        std::vector<uint8_t> lump;
        std::string error;
        EXPECT_FALSE(lump_from_source(endless, 0, &lump, &error)) << rate;
        EXPECT_NE(error.find("sound too long"), std::string::npos) << rate << ": " << error;
        // The limit depends on the source's rate, since it is the converted length that must fit.
        // The extra 4096 samples leave room for the block during which the limit is passed.
        EXPECT_LE(read, lump_max_source_samples(rate) + 4096) << rate;
    }
}

// The lump made from a sound read in pieces is the lump made from it whole.
TEST(SoundLumpFromSource, PiecesGiveTheLumpOfTheWholeSound) {
    // The rates cover a sound stored without resampling, one converted down and one converted up.
    for (int rate : {11025, 44100, 8000}) {
        std::vector<float> sound(size_t(rate) / 2);
        for (size_t i = 0; i < sound.size(); ++i)
            sound[i] = float(0.6 * std::sin(0.01 * double(i)));
        // Captured by reference, so the position carries over from call to call. Once it reaches
        // the end, the reader returns true with *got at 0, which is how it signals the end rather
        // than a failure.
        size_t next = 0;
        const SoundSource in_threes = {rate,
                                       [&](float* into, size_t most, size_t* got, std::string*) {
                                           *got = std::min({size_t(3), most, sound.size() - next});
                                           std::copy_n(sound.begin() + long(next), *got, into);
                                           next += *got;
                                           return true;
                                       }};
        std::vector<uint8_t> streamed, whole;
        std::string error;
        ASSERT_TRUE(lump_from_source(in_threes, 0, &streamed, &error)) << rate << ": " << error;
        ASSERT_TRUE(lump_from_pcm(sound, rate, &whole, &error)) << rate << ": " << error;
        EXPECT_EQ(streamed, whole) << rate;
    }
}
