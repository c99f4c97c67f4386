// The in-memory end of a sample stream.
#include "converter/sample_stream.h"

#include <algorithm>
#include <cstring>

// Copies a vector out piece by piece, a cursor inside the returned reader marking progress.
SampleReader sample_reader_of(const std::vector<float>& sound) {
    size_t next = 0;
    return [&sound, next](float* into, size_t most, size_t* got, std::string*) mutable {
        *got = std::min(most, sound.size() - next);
        // An empty vector's data() may be null, which memcpy must not get.
        if (*got > 0) std::memcpy(into, sound.data() + next, *got * sizeof(float));
        next += *got;
        return true;
    };
}
