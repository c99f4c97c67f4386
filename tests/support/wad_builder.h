// Test helpers for WAD files: small WAD images built from named lumps (by the builder
// the demo uses too), an independent reader that lists an image's lumps, and
// whole-file reads and writes on host paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/support/wad_image.h"

using TestLump = WadImageLump;

// Lists the lumps of an image in directory order, names as stored up to the first NUL.
// Returns false when the header, the directory or a lump lies outside the image; an
// empty lump may point anywhere.
bool parse_wad_image(const std::vector<uint8_t>& image, std::vector<TestLump>* lumps);

// Whether two lump names are equal with case ignored.
bool same_lump_name(const std::string& a, const std::string& b);

// Deterministic filler bytes that differ from seed to seed.
std::vector<uint8_t> test_bytes(size_t size, uint32_t seed);

// Whole-file access on host paths; read gives an empty vector when it fails.
bool write_host_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_host_file(const std::string& path);
