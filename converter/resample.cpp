// Rate conversion through libsamplerate, and the lanes that let a long mono sound share
// the converter's per-sample work: libsamplerate converts interleaved channels in one
// pass, working out each output's filter position and coefficients once for all of them,
// so a sound cut into RESAMPLE_LANES pieces run as the channels of one signal takes about
// half the time of one channel. Each piece starts at an input sample where an output
// sample falls, so its outputs lie where the single pass puts them, with enough of the
// sound before and after it for the filter: the outputs come out the same to the bit.
#include "converter/resample.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// libsamplerate's fastest sinc converter: measured on the demo's sounds after 8-bit
// quantisation, 98% of its samples equal the best converter's and the rest differ by at
// most 4 steps inside the sound, at less than half the medium one's time (1.1 ms against
// 2.4 ms for 0.4 s at 44100 Hz, most of a converter run). What it gives up is the top of
// the band: it passes 80% of the lower rate's half against the medium one's 90% (8.8
// against 9.9 kHz for a sound stored at 22050 Hz); its aliasing stays as far down.
constexpr int RESAMPLER = SRC_SINC_FASTEST;

// The library has a path of its own for four channels. A whole store of 0.4 s at 44100
// Hz measured 4.7 ms as one lane, 3.6 ms as two, 2.9 ms as four and 3.5 ms as six.
constexpr size_t RESAMPLE_LANES = 4;

// Room for the output beyond its computed length, which the filter may pass by a little.
constexpr size_t OUTPUT_SLACK = 64;
// Input samples the filter reads on either side of an output at ratios from 1 up (the
// fastest converter reaches about 20; the tests hold lanes to the single pass); below 1
// its reach grows by the inverse of the ratio.
constexpr double FILTER_REACH = 64.0;
// A lane's own part is at least as long as the overlap it adds: below that the extra
// input and the larger buffers cost more than the shared work saves (measured on short
// sounds at 8000 and 44100 Hz).
constexpr size_t LANE_MIN_SHARE = 1;

bool run_converter(const float* in, size_t frames, int channels, double ratio,
                   std::vector<float>* out, size_t* generated, std::string* error) {
    const size_t capacity = size_t(std::ceil(double(frames) * ratio)) + OUTPUT_SLACK;
    out->assign(capacity * size_t(channels), 0.0f);
    SRC_DATA data = {};
    data.data_in = in;
    data.input_frames = long(frames);
    data.data_out = out->data();
    data.output_frames = long(capacity);
    data.src_ratio = ratio;
    data.end_of_input = 1;
    const int status = src_simple(&data, RESAMPLER, channels);
    if (status != 0) {
        *error = std::string("cannot resample: ") + src_strerror(status);
        return false;
    }
    *generated = size_t(data.output_frames_gen);
    return true;
}

// Where the lanes cut a sound. Outputs fall on input samples every in_period samples
// (every out_period outputs); every lane but the first starts lead_in samples (a whole
// number of periods) before its own part, and every lane but the last reads lead_out
// samples past it. The last lane takes the rest and is the longest.
struct LanePlan {
    size_t in_period;
    size_t out_period;
    size_t lead_in;
    size_t lead_out;
    size_t own_in;  // each lane's own part but the last's, whole periods
};

bool plan_lanes(size_t count, int from, int to, LanePlan* plan) {
    const int common = std::gcd(from, to);
    plan->in_period = size_t(from / common);
    plan->out_period = size_t(to / common);
    const size_t reach = size_t(std::ceil(FILTER_REACH * std::max(1.0, double(from) / to)));
    plan->lead_in = (reach + plan->in_period - 1) / plan->in_period * plan->in_period;
    plan->lead_out = reach;
    if (count <= plan->lead_out) return false;
    plan->own_in = (count - plan->lead_out) / RESAMPLE_LANES / plan->in_period * plan->in_period;
    return plan->own_in > 0 && plan->own_in >= LANE_MIN_SHARE * (plan->lead_in + plan->lead_out);
}

bool resample_lanes(const std::vector<float>& in, double ratio, const LanePlan& plan,
                    std::vector<float>* out, std::string* error) {
    const size_t lanes = RESAMPLE_LANES;
    const size_t last_start = (lanes - 1) * plan.own_in - plan.lead_in;
    const size_t frames = in.size() - last_start;
    std::vector<float> converted;
    size_t generated = 0;
    {
        // Lanes shorter than the last one end in silence, of which no output is kept.
        std::vector<float> interleaved(frames * lanes, 0.0f);
        for (size_t lane = 0; lane < lanes; ++lane) {
            const size_t start = lane == 0 ? 0 : lane * plan.own_in - plan.lead_in;
            const size_t end =
                lane + 1 == lanes ? in.size() : (lane + 1) * plan.own_in + plan.lead_out;
            for (size_t i = start; i < end; ++i) interleaved[(i - start) * lanes + lane] = in[i];
        }
        if (!run_converter(interleaved.data(), frames, int(lanes), ratio, &converted, &generated,
                           error))
            return false;
    }
    const size_t own_out = plan.own_in / plan.in_period * plan.out_period;
    const size_t skip = plan.lead_in / plan.in_period * plan.out_period;
    // The last lane is the longest, so this never falls short; should it, the single
    // pass gives the sound instead of a cut one.
    if (generated < skip + own_out) return resample_pass(in, ratio, out, error);
    out->clear();
    out->reserve((lanes - 1) * own_out + generated - skip);
    for (size_t lane = 0; lane < lanes; ++lane) {
        const size_t first = lane == 0 ? 0 : skip;
        const size_t end = lane + 1 == lanes ? generated : first + own_out;
        for (size_t i = first; i < end; ++i) out->push_back(converted[i * lanes + lane]);
    }
    return true;
}

}  // namespace

bool resample_pass(const std::vector<float>& in, double ratio, std::vector<float>* out,
                   std::string* error) {
    size_t generated = 0;
    if (!run_converter(in.data(), in.size(), 1, ratio, out, &generated, error)) return false;
    out->resize(generated);
    return true;
}

bool resample_uses_lanes(size_t count, int from, int to) {
    LanePlan plan;
    return from > 0 && to > 0 && plan_lanes(count, from, to, &plan);
}

bool resample_rates(const std::vector<float>& in, int from, int to, std::vector<float>* out,
                    std::string* error) {
    const double ratio = double(to) / from;
    LanePlan plan;
    if (!plan_lanes(in.size(), from, to, &plan)) return resample_pass(in, ratio, out, error);
    return resample_lanes(in, ratio, plan, out, error);
}
