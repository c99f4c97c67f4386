// Rate conversion of a mono sound through libsamplerate's fastest sinc converter.
#pragma once

#include <string>
#include <vector>

// libsamplerate takes conversion ratios from 1/256 to 256 in one pass.
constexpr double RESAMPLE_MAX_RATIO = 256.0;

// One pass at out/in rate `ratio` (within the library's range) into *out. False with
// the library's reason.
bool resample_pass(const std::vector<float>& in, double ratio, std::vector<float>* out,
                   std::string* error);

// From `from` Hz to `to` Hz (positive, to/from within the library's range) into *out.
// Each output sample has the value resample_pass gives it. As lanes (a long sound at
// rates of a short common period), the converter may stop one sample later than the
// single pass: that sample is what the filter makes there.
bool resample_rates(const std::vector<float>& in, int from, int to, std::vector<float>* out,
                    std::string* error);

// True when resample_rates converts `count` samples from `from` to `to` Hz as lanes.
bool resample_uses_lanes(size_t count, int from, int to);
