// The same 61-slot installation done with DeuTex (Debian's deutex), the WAD tool the
// converter's time is set against: for each sound one `deutex -build` of a one-sound
// PWAD from a WADINFO text and the sound as a WAV file, then one `deutex -merge` of it
// into a copy of the IWAD. Also the check that DeuTex's WAD and the converter's hold
// the same lumps and, in every slot, the same sound.
#pragma once

#include <filesystem>
#include <string>

constexpr char DEUTEX_PROGRAM[] = "/usr/games/deutex";

// DeuTex's inputs from a WAD the converter installed the 61 slots into: each slot's
// played samples (padding dropped) as an 8-bit mono WAV at the stored rate, the input
// DeuTex reads as it is (it takes 8-bit mono WAV only), named sounds/LUMPNAME.wav as
// DeuTex looks for it, in `inputs`. False with the reason.
bool deutex_prepare_inputs(const std::filesystem::path& installed_wad,
                           const std::filesystem::path& inputs, std::string* error);

struct DeutexTimes {
    double total = 0;   // the 61 slots, seconds
    double builds = 0;  // of that, in deutex -build
    double merges = 0;  // and in deutex -merge
};

// A fresh work directory `work` with a copy of `iwad` as doom.wad and the inputs, then
// the 61 slots one after another, each a WADINFO text written, the last one-sound PWAD
// removed (DeuTex refuses to overwrite it), one build and one merge; the clock runs for
// those steps only. False with the reason when a DeuTex run fails.
bool deutex_install(const std::filesystem::path& work, const std::string& iwad,
                    const std::filesystem::path& inputs, DeutexTimes* times, std::string* error);
// The WAD deutex_install changed.
std::filesystem::path deutex_installed_wad(const std::filesystem::path& work);

// Compares the converter's installed WAD with DeuTex's: the same lump names in the same
// order (DeuTex adds its _DEUTEX_ restore lump, left out here), every other lump of the
// same size, and in each of the 61 slots the same rate and played samples (ours padded,
// DeuTex's as given). Fills *report with one line of what was compared; false, with
// the first difference in *report, when they differ.
bool deutex_same_sounds(const std::filesystem::path& ours, const std::filesystem::path& theirs,
                        std::string* report);
