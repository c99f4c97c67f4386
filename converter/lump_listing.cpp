// The sound lump listing: which entries the game plays, found from the end; the lumps
// read through one window that moves along the file; the lines in directory order.
#include "converter/lump_listing.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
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
// The table is handed on in blocks of about this many bytes; no line is longer than
// LINE_ROOM.
constexpr size_t PRINT_BLOCK_SIZE = size_t(64) << 10;
constexpr size_t LINE_ROOM = 256;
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

// What the listing says of one lump, kept small: a directory of a million sounds keeps
// one for each until the table is printed.
struct ListedSound {
    uint32_t entry;
    bool playable = false;
    LumpFormat format = LUMP_FORMAT_DMX;
    int32_t rate = 0;
    uint32_t samples = 0;
    uint32_t reason = 0;  // why it is no sound, by index into the reasons, when not playable
};

// The sounds the listing names and, apart, the reasons of those that are none.
struct ListedSounds {
    std::vector<ListedSound> sounds;
    std::vector<std::string> reasons;
};

void set_reason(ListedSounds* listed, ListedSound* sound, std::string reason) {
    sound->reason = uint32_t(listed->reasons.size());
    listed->reasons.push_back(std::move(reason));
}

// What the listing says of a lump's bytes: a WAV lump is known by its content, any
// other is read as the game's digital sound lump.
void describe(const std::vector<uint8_t>& lump, DecodedSound* decoded, ListedSound* sound,
              ListedSounds* listed) {
    std::string reason;
    int rate = 0;
    size_t samples = 0;
    if (wav_lump_is(lump)) {
        sound->format = LUMP_FORMAT_WAV;
        sound->playable = wav_lump_header(lump, &rate, &samples, &reason);
    } else {
        sound->playable = lump_decode(lump, decoded, &reason);
        rate = decoded->rate;
        samples = decoded->samples.size();
    }
    // A lump's samples are fewer than its bytes, which the directory holds in 32 bits.
    sound->rate = int32_t(rate);
    sound->samples = uint32_t(samples);
    if (!sound->playable) set_reason(listed, sound, std::move(reason));
}

// The entries the game plays, the last of each sound lump name, in directory order: the
// names sorted with their places, so that memory stays at 16 bytes a sound entry.
std::vector<ListedSound> sounds_played(const WadEntries& entries) {
    std::vector<std::pair<uint64_t, uint32_t>> named;
    for (size_t i = 0; i < entries.size(); ++i)
        if (is_sound_lump_name(entries[i].name))
            named.emplace_back(wad_name_key(entries[i].name), uint32_t(i));
    std::sort(named.begin(), named.end());
    const auto last_of_its_name = [&](size_t i) {
        return i + 1 == named.size() || named[i + 1].first != named[i].first;
    };
    size_t played = 0;
    for (size_t i = 0; i < named.size(); ++i) played += last_of_its_name(i) ? 1 : 0;
    std::vector<ListedSound> sounds;
    sounds.reserve(played);
    for (size_t i = 0; i < named.size(); ++i)
        if (last_of_its_name(i)) sounds.push_back(ListedSound{named[i].second});
    std::sort(sounds.begin(), sounds.end(),
              [](const ListedSound& a, const ListedSound& b) { return a.entry < b.entry; });
    return sounds;
}

// Reads every listed lump, in the order they lie in the file, and says what it is.
bool read_sounds(const Wad& wad, ListedSounds* listed, std::string* error) {
    std::vector<ListedSound>& sounds = listed->sounds;
    std::vector<uint32_t> by_offset(sounds.size());
    for (size_t i = 0; i < sounds.size(); ++i) by_offset[i] = uint32_t(i);
    const auto earlier = [&](uint32_t a, uint32_t b) {
        return wad.entries[sounds[a].entry].offset < wad.entries[sounds[b].entry].offset;
    };
    if (!std::is_sorted(by_offset.begin(), by_offset.end(), earlier))
        std::sort(by_offset.begin(), by_offset.end(), earlier);
    LumpWindow window(wad);
    std::vector<uint8_t> lump;
    DecodedSound decoded;
    const size_t largest = SOUND_HEADER_SIZE + lump_max_raw_samples();
    for (uint32_t index : by_offset) {
        ListedSound& sound = sounds[index];
        const WadEntry& entry = wad.entries[sound.entry];
        if (entry.size > largest) {
            set_reason(listed, &sound,
                       "not a sound lump (" + std::to_string(entry.size) +
                           " bytes, more than the " + std::to_string(largest) +
                           " a sound may have)");
            continue;
        }
        if (!window.read(entry, &lump, error)) return false;
        describe(lump, &decoded, &sound, listed);
    }
    return true;
}

// The table's lines, handed to `out` a block at a time; the first block `out` does not
// take ends it.
void print_table(const WadEntries& entries, const ListedSounds& listed, std::FILE* out) {
    std::unordered_map<uint64_t, int> slots;
    for (int slot = SLOT_FIRST; slot < SLOT_FIRST + SLOT_COUNT; ++slot)
        slots[wad_name_key(slot_lump_name(slot))] = slot;
    std::string block = LISTING_HEADER;
    block.reserve(PRINT_BLOCK_SIZE + LINE_ROOM);
    const auto hand_on = [&] {
        const bool written = std::fwrite(block.data(), 1, block.size(), out) == block.size();
        block.clear();
        return written;
    };
    for (const ListedSound& sound : listed.sounds) {
        const WadEntry& entry = entries[sound.entry];
        append_field(&block, dos_printable(wad_entry_name(entry).c_str()), NAME_WIDTH, true);
        block += ' ';
        const auto slot = slots.find(wad_name_key(entry.name));
        if (slot != slots.end())
            append_number(&block, slot->second, SLOT_WIDTH);
        else
            append_field(&block, "-", SLOT_WIDTH);
        block += COLUMN_GAP;
        if (sound.playable) {
            append_number(&block, sound.rate, RATE_WIDTH);
            block += COLUMN_GAP;
            append_number(&block, sound.samples, SAMPLES_WIDTH);
            block += COLUMN_GAP;
            append_number(&block, double(sound.samples) / sound.rate, SECONDS_WIDTH);
            block += COLUMN_GAP;
            block += lump_format_name(sound.format);
        } else {
            block += listed.reasons[sound.reason];
        }
        block += '\n';
        if (block.size() >= PRINT_BLOCK_SIZE && !hand_on()) return;
    }
    hand_on();
}

}  // namespace

bool lump_listing(Wad* wad, std::FILE* out, std::string* error) {
    ListedSounds listed;
    listed.sounds = sounds_played(wad->entries);
    if (!read_sounds(*wad, &listed, error)) return false;
    // A reader that takes its time (a pager) never holds the game file.
    wad->file.close();
    print_table(wad->entries, listed, out);
    return true;
}
