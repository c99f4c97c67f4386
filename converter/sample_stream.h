// A mono sound passed along a piece at a time, so that no stage between a sound file
// and its lump holds more of it than a piece: where the samples come from, where they go.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Fills `into` with up to `most` samples on the -1..1 float scale and sets *got to how
// many, 0 at the end of the sound. False with the reason.
using SampleReader = std::function<bool(float* into, size_t most, size_t* got, std::string* error)>;

// Takes the next `count` samples.
using SampleWriter = std::function<void(const float* samples, size_t count)>;

// A sound being read: its rate and its samples.
struct SoundSource {
    int rate = 0;
    SampleReader read;
};

// The samples of a sound held whole in memory, from the first; `sound` must outlive it.
SampleReader sample_reader_of(const std::vector<float>& sound);

// A writer appending to *samples, the samples of each piece turned into T by `convert`.
template <typename T, void (*convert)(const float* from, size_t count, T* to)>
SampleWriter sample_appender(std::vector<T>* samples) {
    return [samples](const float* from, size_t count) {
        const size_t at = samples->size();
        samples->resize(at + count);
        convert(from, count, samples->data() + at);
    };
}
