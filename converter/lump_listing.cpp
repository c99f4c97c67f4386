// The sound lump listing: which entries the game plays, found from the end; the lumps
// read through one window that moves along the file; the lines in directory order.
#include "converter/lump_listing.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "converter/slots.h"
#include "converter/sound_lump.h"
#include "converter/wav_lump.h"
#include "platform/dos_names.h"

namespace {

constexpr char LISTING_HEADER[] = "lump     slot   rate  samples  seconds  format\n";
// Bytes of the file read at a time; lumps usually lie end to end, so one read serves
// hundreds of them.
constexpr size_t WINDOW_SIZE = size_t(1) << 20;
// The columns' widths, as the header sets them out.
constexpr size_t NAME_WIDTH = 8;
constexpr size_t SLOT_WIDTH = 4;
constexpr size_t RATE_WIDTH = 5;
constexpr size_t SAMPLES_WIDTH = 7;
constexpr size_t SECONDS_WIDTH = 7;
constexpr int SECONDS_DECIMALS = 2;
constexpr char COLUMN_GAP[] = "  ";
// Room for any number a column shows.
constexpr size_t NUMBER_ROOM = 32;

// Appends `text` to *out, filled with spaces to `width`: after it when `left`, else before.
void append_field(std::string* out, std::string_view text, size_t width, bool left = false) {
    const size_t fill = text.size() < width ? width - text.size() : 0;
    if (!left) out->append(fill, ' ');
    out->append(text);
    if (left) out->append(fill, ' ');
}

// A number as the listing shows it, right-aligned in `width`; a fraction with
// SECONDS_DECIMALS places, rounded as printf's "%.2f" rounds it.
template <typename Number>
void append_number(std::string* out, Number value, size_t width) {
    char text[NUMBER_ROOM];
    std::to_chars_result end;
    if constexpr (std::is_floating_point_v<Number>)
        end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                            SECONDS_DECIMALS);
    else
        end = std::to_chars(text, text + sizeof text, value);
    append_field(out, std::string_view(text, size_t(end.ptr - text)), width);
}

bool is_sound_lump_name(const char* name) {
    const size_t prefix = std::strlen(SOUND_LUMP_PREFIX);
    for (size_t i = 0; i < prefix; ++i)
        if (dos_ascii_upper(name[i]) != SOUND_LUMP_PREFIX[i]) return false;
    return true;
}

// The file's bytes read a window at a time as the lumps are taken in offset order.
class LumpWindow {
public:
    explicit LumpWindow(const Wad& wad) : wad_(wad) {}
    // The lump's bytes into *bytes; false with a reason on a read error.
    bool read(const WadEntry& entry, std::vector<uint8_t>* bytes, std::string* error) {
        const uint64_t begin = entry.offset, end = begin + entry.size;
        if (entry.size == 0) {  // it may point anywhere, past the end too
            bytes->clear();
            return true;
        }
        if (entry.size > WINDOW_SIZE) {
            bytes->resize(entry.size);
            return read_at(begin, bytes->data(), entry.size, error);
        }
        if (begin < start_ || end > start_ + window_.size()) {
            const uint64_t length = std::min<uint64_t>(WINDOW_SIZE, wad_.file_size - begin);
            window_.resize(size_t(length));
            if (!read_at(begin, window_.data(), window_.size(), error)) return false;
            start_ = begin;
        }
        bytes->assign(window_.begin() + long(begin - start_), window_.begin() + long(end - start_));
        return true;
    }

private:
    bool read_at(uint64_t offset, uint8_t* into, size_t count, std::string* error) {
        const long got = host_read_fully(wad_.file.files(), wad_.file.get(), into, count, offset);
        if (got == long(count)) return true;
        *error = wad_shown_name(wad_) + ": read: " +
                 (got < 0 ? std::string(std::strerror(errno)) : "unexpected end of file");
        return false;
    }

    const Wad& wad_;
    std::vector<uint8_t> window_;
    uint64_t start_ = 0;
};

// What the listing says of one lump.
struct ListedSound {
    size_t entry;
    bool playable = false;
    LumpFormat format = LUMP_FORMAT_DMX;
    int rate = 0;
    size_t samples = 0;
    std::string reason;  // why it is no sound, when not playable
};

// What the listing says of a lump's bytes: a WAV lump is known by its content, any
// other is read as the game's digital sound lump.
void describe(const std::vector<uint8_t>& lump, DecodedSound* decoded, ListedSound* sound) {
    if (wav_lump_is(lump)) {
        sound->format = LUMP_FORMAT_WAV;
        sound->playable = wav_lump_header(lump, &sound->rate, &sound->samples, &sound->reason);
        return;
    }
    sound->playable = lump_decode(lump, decoded, &sound->reason);
    sound->rate = decoded->rate;
    sound->samples = decoded->samples.size();
}

}  // namespace

bool lump_listing(const Wad& wad, std::string* listing, std::string* error) {
    // The entry the game plays for each name is the last of it.
    std::vector<ListedSound> sounds;
    std::unordered_set<uint64_t> seen;
    seen.reserve(wad.entries.size());
    for (size_t i = wad.entries.size(); i-- > 0;) {
        const char* name = wad.entries[i].name;
        if (is_sound_lump_name(name) && seen.insert(wad_name_key(name)).second)
            sounds.push_back(ListedSound{i, false, LUMP_FORMAT_DMX, 0, 0, {}});
    }
    std::reverse(sounds.begin(), sounds.end());

    // Read in the order the lumps lie in the file.
    std::vector<size_t> by_offset(sounds.size());
    for (size_t i = 0; i < sounds.size(); ++i) by_offset[i] = i;
    const auto earlier = [&](size_t a, size_t b) {
        return wad.entries[sounds[a].entry].offset < wad.entries[sounds[b].entry].offset;
    };
    if (!std::is_sorted(by_offset.begin(), by_offset.end(), earlier))
        std::sort(by_offset.begin(), by_offset.end(), earlier);
    LumpWindow window(wad);
    std::vector<uint8_t> lump;
    DecodedSound decoded;
    const size_t largest = SOUND_HEADER_SIZE + lump_max_raw_samples();
    for (size_t index : by_offset) {
        ListedSound& sound = sounds[index];
        const WadEntry& entry = wad.entries[sound.entry];
        if (entry.size > largest) {
            sound.reason = "not a sound lump (" + std::to_string(entry.size) +
                           " bytes, more than the " + std::to_string(largest) +
                           " a sound may have)";
            continue;
        }
        if (!window.read(entry, &lump, error)) return false;
        describe(lump, &decoded, &sound);
    }

    std::unordered_map<uint64_t, int> slots;
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot)
        slots[wad_name_key(slot_lump_name(slot))] = slot;
    *listing = LISTING_HEADER;
    listing->reserve(listing->size() + sounds.size() * 40);
    for (const ListedSound& sound : sounds) {
        const WadEntry& entry = wad.entries[sound.entry];
        append_field(listing, dos_printable(wad_entry_name(entry).c_str()), NAME_WIDTH, true);
        *listing += ' ';
        const auto slot = slots.find(wad_name_key(entry.name));
        if (slot != slots.end())
            append_number(listing, slot->second, SLOT_WIDTH);
        else
            append_field(listing, "-", SLOT_WIDTH);
        *listing += COLUMN_GAP;
        if (sound.playable) {
            append_number(listing, sound.rate, RATE_WIDTH);
            *listing += COLUMN_GAP;
            append_number(listing, sound.samples, SAMPLES_WIDTH);
            *listing += COLUMN_GAP;
            append_number(listing, double(sound.samples) / sound.rate, SECONDS_WIDTH);
            *listing += COLUMN_GAP;
            *listing += lump_format_name(sound.format);
        } else {
            *listing += sound.reason;
        }
        *listing += '\n';
    }
    return true;
}
