// Rate conversion: a sound converted as lanes gives the single pass's samples, to the bit.
#include "converter/resample.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Noise over the whole band, so that every filter tap shows in every output sample.
std::vector<float> noise(size_t count) {
    std::vector<float> samples(count);
    uint32_t state = 12345;
    for (float& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = float(int32_t(state >> 8) - (1 << 23)) / float(1 << 23);
    }
    return samples;
}

}  // namespace

// Cut points fall where the rates' common period puts an output on an input sample, and
// each lane carries enough of the sound on either side for the filter: one sample wrong
// in the cut or the overlap shows as a differing sample. Where the lanes are used the
// converter may stop one sample past where the single pass did, never short of it.
TEST(Resample, LanesGiveTheSinglePassSamples) {
    struct Row {
        int from;
        int to;
        size_t count;
        bool lanes;
        // clang-format off
    } rows[] = {
        {44100, 22050, 17640, true},   {44100, 22050, 17641, true},    // period 2 inputs
        {48000, 22050, 19200, true},   {48000, 22050, 5000, true},     // period 320 inputs
        {8000, 11025, 3200, true},     {8000, 11025, 1600, false},     // too short for lanes
        {96000, 22050, 40000, true},   {4000, 11025, 5000, true},
        {32000, 22050, 333333, true},  {44101, 22050, 100000, false},  // a period too long
        {7999, 11025, 333333, true},   {44100, 22050, 10, false},
    };
    // clang-format on
    for (const Row& row : rows) {
        const std::vector<float> in = noise(row.count);
        const double ratio = double(row.to) / row.from;
        std::vector<float> single, converted;
        std::string error;
        ASSERT_TRUE(resample_pass(in, ratio, &single, &error)) << row.from << ": " << error;
        ASSERT_TRUE(resample_rates(in, row.from, row.to, &converted, &error))
            << row.from << ": " << error;
        EXPECT_EQ(resample_uses_lanes(row.count, row.from, row.to), row.lanes)
            << row.from << " " << row.count;
        ASSERT_GE(converted.size(), single.size()) << row.from << " " << row.count;
        ASSERT_LE(converted.size(), single.size() + (row.lanes ? 1 : 0))
            << row.from << " " << row.count;
        size_t differing = 0;
        for (size_t i = 0; i < single.size(); ++i) differing += converted[i] != single[i];
        EXPECT_EQ(differing, 0u) << row.from << " to " << row.to << ", " << row.count << " samples";
    }
}
