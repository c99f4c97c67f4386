// Rate conversion through libsoxr: its high-quality recipe, float samples in and out,
// one channel, one thread; the sound fed in pieces so that the library's own buffers
// stay small, then enough silence for the last output sample the length asks for.
#include "converter/resample.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>

#include "converter/sample_stream.h"

namespace {

// HQ works to 20-bit precision (what it lets through of the band it cuts lies about 120
// dB down), far finer than the 8-bit samples a lump keeps: VHQ's 28 bits would change
// nothing there and take longer. resample_bench sets the recipes side by side.
constexpr unsigned long RECIPE = SOXR_HQ;
// Its pass band may droop by up to 0.35 dB at the top instead of 0.01 dB: a shorter
// filter, quicker to design and to run in a fresh process for every sound, for a loss
// that 8-bit samples all but hide (resample_bench gives both against the ceiling).
constexpr unsigned long ROLLOFF = SOXR_ROLLOFF_MEDIUM;
// Raising a rate (8000 Hz to 11025) takes a filter of hundreds of phases, which libsoxr
// designs whole up to its table's default size, 400 kB; held to this, it interpolates
// between fewer phases, designed in a fraction of the time and of the pages, to the
// same 8-bit sound (resample_bench). Lowering a rate gains nothing from it.
constexpr unsigned RAISING_TABLE_KBYTES = 50;
// Samples handed to the library at a time, and the most taken from it at a time: few
// enough that its buffers and ours stay within a few pages of memory, each page a fault
// to take when first touched, and warm in the cache; enough that the calls do not show.
constexpr size_t FEED_SAMPLES = 1024;
constexpr size_t OUT_SAMPLES = 2048;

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

bool resample_stream(const SampleReader& read, int from, int to, const SampleWriter& write,
                     size_t* count, std::string* error) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(RECIPE, ROLLOFF);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    if (from < to) runtime.coef_size_kbytes = RAISING_TABLE_KBYTES;
    soxr_error_t reason = nullptr;
    const Resampler resampler(soxr_create(from, to, 1, &reason, &io, &quality, &runtime));
    if (failed(reason, error)) return false;

    std::vector<float> in(FEED_SAMPLES);
    std::vector<float> out(OUT_SAMPLES);
    size_t produced = 0;
    // Hands `given` samples to the library (none: the end) and at most `room` samples of
    // its output to `write`; the library takes no more input than its output has room
    // for, so this goes on until it has taken all or the room is used up.
    auto feed = [&](const float* samples, size_t given, size_t room) {
        do {
            size_t taken = 0, done = 0;
            const soxr_error_t status = soxr_process(resampler.get(), samples, given, &taken,
                                                     out.data(), std::min(room, out.size()), &done);
            if (failed(status, error)) return false;
            write(out.data(), done);
            produced += done;
            room -= done;
            if (samples == nullptr) return true;
            if (taken == 0 && done == 0 && room > 0) {
                *error = "cannot resample: the resampler took no input";
                return false;
            }
            samples += taken;
            given -= taken;
        } while (given > 0 && room > 0);
        return true;
    };
    *count = 0;
    for (;;) {
        size_t got = 0;
        if (!read(in.data(), in.size(), &got, error)) return false;
        if (got == 0) break;
        *count += got;
        if (!feed(in.data(), got, SIZE_MAX)) return false;
    }
    const size_t wanted = resample_length(*count, from, to);
    // The library ends its output at its own rounding of the length, which can fall a
    // sample short of ours; silence after the sound, as the filter assumes there anyway,
    // carries it past: one input sample per output sample and one more.
    const size_t tail = size_t(std::ceil(double(from) / to)) + 1;
    std::fill(in.begin(), in.end(), 0.0f);
    for (size_t left = tail; left > 0 && produced < wanted; left -= std::min(left, in.size())) {
        if (!feed(in.data(), std::min(left, in.size()), wanted - produced)) return false;
    }
    while (produced < wanted) {
        const size_t before = produced;
        if (!feed(nullptr, 0, wanted - produced)) return false;
        if (produced == before) {
            *error = "cannot resample: the resampler stopped " + std::to_string(wanted - produced) +
                     " samples short";
            return false;
        }
    }
    return true;
}

bool resample_rates(const std::vector<float>& in, int from, int to, std::vector<float>* out,
                    std::string* error) {
    out->clear();
    out->reserve(resample_length(in.size(), from, to));
    size_t count = 0;
    if (!resample_stream(
            sample_reader_of(in), from, to,
            [out](const float* samples, size_t n) {
                out->insert(out->end(), samples, samples + n);
            },
            &count, error))
        return false;
    out->resize(resample_length(count, from, to));
    return true;
}
