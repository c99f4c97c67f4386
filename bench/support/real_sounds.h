// Real sound files for the benchmarks, from Debian packages (the bench group of
// scripts/install-deps.sh): alsa-utils' 48 kHz WAV files and sound-theme-freedesktop's
// Ogg Vorbis files. Also a sound written again as the converter would store it, at its
// stored rate, so that a run of it differs from the original's only by the resampling.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct RealSound {
    std::filesystem::path file;
    int rate = 0;
    std::vector<float> mono;  // as the converter reads it: the channels averaged
};

// The real sound files the converter resamples (rates outside 11025-22050 Hz), each
// read once as the converter reads it (links passed over), in name order. A file that
// does not read is named on stderr and left out.
std::vector<RealSound> bench_real_sounds();

// Writes the sound of `source` to `path` as a WAV file with its own channels and rate:
// a WAV file is copied as it is, any other decoded to 16-bit samples. False, with a line
// on stderr, on a failure.
bool bench_write_as_wav(const std::filesystem::path& source, const std::filesystem::path& path);
// Writes a mono sound on the -1..1 scale as a 16-bit WAV file at `rate`. False, with a
// line on stderr, on a failure.
bool bench_write_pcm16(const std::filesystem::path& path, int rate, const std::vector<float>& mono);

// Writes `sound` resampled to the rate the converter stores it at (lump_target_rate),
// by the converter's own resample_rates, as a 16-bit WAV file: the converter then only
// rounds it to 8 bits. False, with a line on stderr, on a failure.
bool bench_write_at_stored_rate(const std::filesystem::path& path, const RealSound& sound);
