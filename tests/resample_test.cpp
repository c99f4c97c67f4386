// Rate conversion: the output's length, a tone's frequency, level and phase kept through
// the conversion, what lies above the new rate's band removed, and no shift in time.
#include "converter/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<float> sine(size_t count, double hertz, int rate, double amplitude) {
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = float(amplitude * std::sin(2 * M_PI * hertz * double(i) / rate));
    return out;
}

std::vector<float> converted(const std::vector<float>& in, int from, int to) {
    std::vector<float> out;
    std::string error;
    EXPECT_TRUE(resample_rates(in, from, to, &out, &error))
        << from << " to " << to << ": " << error;
    return out;
}

// Root-mean-square of a - b (b alone when a is empty) over [first, end).
double rms(const std::vector<float>& a, const std::vector<float>& b, size_t first, size_t end) {
    double sum = 0;
    for (size_t i = first; i < end; ++i) {
        const double difference = (a.empty() ? 0.0 : a[i]) - b[i];
        sum += difference * difference;
    }
    return std::sqrt(sum / double(end - first));
}

size_t loudest(const std::vector<float>& samples) {
    size_t at = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > std::fabs(samples[at])) at = i;
    return at;
}

}  // namespace

// count * to / from rounded, halves up, for every pair the converter meets: halves that
// the library itself rounds down (220.5), sounds of one sample, extreme ratios.
TEST(Resample, LengthIsTheRoundedProduct) {
    struct Row {
        int from;
        int to;
        size_t count;
        size_t length;
        // clang-format off
    } rows[] = {
        {44100, 22050, 4410, 2205},   {44100, 22050, 4411, 2206},  // 2205.5
        {48000, 22050, 4800, 2205},   {48000, 22050, 4801, 2205},  // 2205.46
        {8000, 11025, 800, 1103},     {8000, 11025, 799, 1101},    // 1102.5, 1101.12
        {96000, 22050, 960, 221},     {65535, 22050, 6000, 2019},  // 220.5, 2018.77
        {22051, 22050, 1000, 1000},   {11024, 11025, 1, 1},
        {44100, 22050, 1, 1},         {96000, 22050, 1, 0},        // 0.5, 0.23
        {10, 11025, 3, 3308},         {22050 * 300, 22050, 22050 * 3, 221},
        {7999, 11025, 333333, 459432},
    };
    // clang-format on
    for (const Row& row : rows) {
        const std::string what = std::to_string(row.from) + " to " + std::to_string(row.to) + ", " +
                                 std::to_string(row.count) + " samples";
        EXPECT_EQ(resample_length(row.count, row.from, row.to), row.length) << what;
        EXPECT_EQ(converted(std::vector<float>(row.count, 0.25f), row.from, row.to).size(),
                  row.length)
            << what;
    }
}

// A tone inside both bands comes out as the same tone at the new rate: same frequency,
// level and phase, so the difference from the ideal tone is tiny; one above the new
// rate's band is taken out instead of folding back into it.
TEST(Resample, ToneKeptOrRemovedByTheNewBand) {
    struct Row {
        int from;
        int to;
        double hertz;
        bool kept;
        // clang-format off
    } rows[] = {
        {44100, 22050, 441, true},   {44100, 22050, 5000, true},   {44100, 22050, 9000, true},
        {8000, 11025, 441, true},    {8000, 11025, 3000, true},    {48000, 22050, 1000, true},
        {96000, 22050, 7000, true},  {4000, 11025, 1500, true},
        {44100, 22050, 15000, false}, {48000, 22050, 20000, false}, {96000, 22050, 12000, false},
    };
    // clang-format on
    constexpr double AMPLITUDE = 0.5;
    // Next to the 8-bit steps (1/128 of full scale) both figures are below one step. The
    // pass band may droop by up to 0.35 dB at its very top; the highest tones kept here
    // lie at three quarters of it, where the droop is still under 1%.
    constexpr double KEPT_ERROR = 1e-2, REMOVED_LEVEL = 1e-3;
    for (const Row& row : rows) {
        const std::string what = std::to_string(row.from) + " to " + std::to_string(row.to) + ", " +
                                 std::to_string(int(row.hertz)) + " Hz";
        const size_t count = size_t(row.from) / 2;  // half a second
        const std::vector<float> out =
            converted(sine(count, row.hertz, row.from, AMPLITUDE), row.from, row.to);
        ASSERT_GT(out.size(), 400u) << what;
        // Away from the ends, where the tone starts and stops abruptly.
        const size_t first = 200, end = out.size() - 200;
        if (row.kept) {
            const std::vector<float> ideal = sine(out.size(), row.hertz, row.to, AMPLITUDE);
            EXPECT_LT(rms(out, ideal, first, end), KEPT_ERROR * AMPLITUDE) << what;
        } else {
            EXPECT_LT(rms({}, out, first, end), REMOVED_LEVEL * AMPLITUDE) << what;
        }
    }
}

// A click comes out where it went in, at the new rate's sample for its time, whether it
// lies near the start, in the middle, or near the end of the sound.
TEST(Resample, ClickStaysAtItsTime) {
    struct Row {
        int from;
        int to;
        // clang-format off
    } rows[] = {
        {44100, 22050}, {48000, 22050}, {96000, 22050}, {8000, 11025}, {4000, 11025},
        {65535, 22050}, {22051, 22050},
    };
    // clang-format on
    constexpr size_t COUNT = 20000;
    for (const Row& row : rows) {
        // Near an end: as near as lets the filter show it whole on both sides.
        const size_t reach = size_t(64.0 * row.from / row.to) + 1;
        for (size_t at : {reach, COUNT / 2 + 7, COUNT - reach}) {
            const std::string what = std::to_string(row.from) + " to " + std::to_string(row.to) +
                                     ", click at " + std::to_string(at);
            std::vector<float> in(COUNT, 0.0f);
            in[at] = 1.0f;
            const std::vector<float> out = converted(in, row.from, row.to);
            ASSERT_FALSE(out.empty()) << what;
            const double expected = double(at) * row.to / row.from;
            EXPECT_NEAR(double(loudest(out)), expected, 1.0) << what;
        }
    }
}

TEST(Resample, NothingGivesNothing) {
    std::vector<float> out = {1.0f};
    std::string error;
    EXPECT_TRUE(resample_rates({}, 44100, 22050, &out, &error)) << error;
    EXPECT_TRUE(out.empty());
}

// A sound handed over in pieces of any size, as files are read, converts to the very
// samples the whole sound gives: nothing dropped or repeated at a piece's edge, even
// where the library takes less of a piece than it was given.
TEST(Resample, PiecesOfAnySizeGiveTheSameSamplesAsTheWhole) {
    struct Row {
        int from, to;
        std::vector<size_t> pieces;  // sizes handed over in turn, the last repeated
        // clang-format off
    } rows[] = {
        {8000, 11025, {1}},
        {8000, 11025, {3, 5000}},
        {4000, 11025, {7, 1024}},
        {48000, 11025, {4096}},
        {44100, 22050, {1000, 1, 333}},
        {192000, 22050, {65536}},
    };
    // clang-format on
    for (const Row& row : rows) {
        const std::vector<float> sound = sine(size_t(row.from) / 3, 440.0, row.from, 0.5);
        size_t next = 0, piece = 0;
        const SampleReader in_pieces = [&](float* into, size_t most, size_t* got, std::string*) {
            const size_t size = row.pieces[std::min(piece++, row.pieces.size() - 1)];
            *got = std::min({size, most, sound.size() - next});
            std::copy(sound.begin() + long(next), sound.begin() + long(next + *got), into);
            next += *got;
            return true;
        };
        std::vector<float> streamed;
        size_t count = 0;
        std::string error;
        ASSERT_TRUE(resample_stream(
            in_pieces, row.from, row.to,
            [&](const float* samples, size_t n) {
                streamed.insert(streamed.end(), samples, samples + n);
            },
            &count, &error))
            << row.from << ": " << error;
        EXPECT_EQ(count, sound.size()) << row.from;
        EXPECT_EQ(streamed, converted(sound, row.from, row.to)) << row.from << " to " << row.to;
    }
}

TEST(Resample, AReadersFailureIsTheConversionsFailure) {
    const SampleReader failing = [](float*, size_t, size_t*, std::string* error) {
        *error = "read: Input/output error";
        return false;
    };
    size_t count = 0;
    std::string error;
    EXPECT_FALSE(resample_stream(
        failing, 48000, 11025, [](const float*, size_t) {}, &count, &error));
    EXPECT_EQ(error, "read: Input/output error");
}
