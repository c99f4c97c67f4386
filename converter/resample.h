// Rate conversion of a mono sound through libsoxr's high-quality recipe.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "converter/sample_stream.h"

// The length of `count` samples at `from` Hz once converted to `to` Hz (both positive):
// count * to / from rounded to the nearest whole sample, halves up.
size_t resample_length(size_t count, int from, int to);

// Converts `in` from `from` Hz to `to` Hz (both positive) into *out: exactly
// resample_length(in.size(), from, to) samples, sample i at the time of input sample
// i * from / to (the filter's delay taken out), the sound taken as silent past its ends.
// False with libsoxr's reason.
bool resample_rates(const std::vector<float>& in, int from, int to, std::vector<float>* out,
                    std::string* error);

// Converts the sound `read` gives as resample_rates converts one, handing the output to
// `write` a piece at a time and holding no more of either than a piece. *count is set to
// the samples read; the first resample_length(*count, from, to) samples written are the
// sound, which callers keep (the filter's delay holds back any more until the end, so
// no more are written). False with libsoxr's reason or the reader's.
bool resample_stream(const SampleReader& read, int from, int to, const SampleWriter& write,
                     size_t* count, std::string* error);
