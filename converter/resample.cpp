// Rate conversion through libsoxr: its high-quality recipe, float samples in and out,
// one channel, one thread; the sound fed in pieces so that the library's own buffers
// stay small, then enough silence for the last output sample the length asks for.
#include "converter/resample.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>

namespace {

// HQ works to 20-bit precision (what it lets through of the band it cuts lies about 120
// dB down), far finer than the 8-bit samples a lump keeps: VHQ's 28 bits would change
// nothing there and take longer. resample_bench sets the recipes side by side.
constexpr unsigned long RECIPE = SOXR_HQ;
// Input samples handed to the library at a time: few enough that its buffers stay small
// and warm in the cache, enough that the calls themselves do not show.
constexpr size_t FEED_SAMPLES = size_t(1) << 14;

struct SoxrDeleter {
    void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};
using Resampler = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

bool failed(soxr_error_t reason, std::string* error) {
    if (reason == nullptr) return false;
    *error = std::string("cannot resample: ") + reason;
    return true;
}

}  // namespace

size_t resample_length(size_t count, int from, int to) {
    return size_t(std::floor(double(count) * to / from + 0.5));
}

bool resample_rates(const std::vector<float>& in, int from, int to, std::vector<float>* out,
                    std::string* error) {
    const size_t wanted = resample_length(in.size(), from, to);
    out->assign(wanted, 0.0f);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(RECIPE, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t reason = nullptr;
    const Resampler resampler(soxr_create(from, to, 1, &reason, &io, &quality, &runtime));
    if (failed(reason, error)) return false;

    // The library ends its output at its own rounding of the length, which can fall a
    // sample short of ours; silence after the sound, as the filter assumes there anyway,
    // carries it past: one input sample per output sample and one more.
    const size_t tail = size_t(std::ceil(double(from) / to)) + 1;
    const std::vector<float> silence(std::min(tail, FEED_SAMPLES), 0.0f);
    size_t produced = 0;
    // Hands `count` samples to the library (none: the end) and takes what it gives.
    auto feed = [&](const float* samples, size_t count) {
        size_t done = 0;
        const soxr_error_t status = soxr_process(resampler.get(), samples, count, nullptr,
                                                 out->data() + produced, wanted - produced, &done);
        produced += done;
        return !failed(status, error);
    };
    for (size_t at = 0; at < in.size() && produced < wanted; at += FEED_SAMPLES) {
        if (!feed(in.data() + at, std::min(FEED_SAMPLES, in.size() - at))) return false;
    }
    for (size_t left = tail; left > 0 && produced < wanted; left -= std::min(left, FEED_SAMPLES)) {
        if (!feed(silence.data(), std::min(left, FEED_SAMPLES))) return false;
    }
    while (produced < wanted) {
        const size_t before = produced;
        if (!feed(nullptr, 0)) return false;
        if (produced == before) {
            *error = "cannot resample: the resampler stopped " + std::to_string(wanted - produced) +
                     " samples short";
            return false;
        }
    }
    return true;
}
