// A fresh WAD image made from named lumps and laid out as a new data file is: the
// header, the lumps' data in order, then the directory. The demo's DOOM.WAD and the
// tests' WAD files are made by it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WadImageLump {
    std::string name;  // up to 8 characters, stored as written
    std::vector<uint8_t> data;
};

// The image's bytes, with "IWAD" or "PWAD" as its magic.
std::vector<uint8_t> build_wad_image(const std::vector<WadImageLump>& lumps,
                                     const char* magic = "IWAD");
