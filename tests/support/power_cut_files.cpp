// The in-memory disk of the power-cut tests: a reader's view kept live, every change
// recorded, and the images a cut could leave built from the record.
#include "tests/support/power_cut_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace {

// A write is torn at these boundaries by the file's own offsets, not by the write's start, so two
// writes into one sector still make separate pieces that land or not on their own.
constexpr uint64_t SECTOR_SIZE = 512;
// A cut makes the file system zero the rest of the block it cuts into, and that may
// reach the disk even where the cut itself does not.
constexpr uint64_t BLOCK_SIZE = 4096;
// Up to this many undecided pieces every combination is built; past it, a sample.
constexpr size_t EXHAUSTIVE_PIECES = 10;
// The 26 here must match the 26 that create_unique divides by.
constexpr char UNIQUE_LETTERS[] = "abcdefghijklmnopqrstuvwxyz";

// One piece of a change to a file's bytes or size that lands whole or not at all.
enum PieceState { DURABLE, PENDING, LIMBO };
// `event` is an index into the event list, which holds the bytes. For a size change `offset` holds
// the new size and `length` is 0. A piece starts PENDING; a flush of its node moves it to DURABLE,
// or to LIMBO when that flush failed, and nothing moves it on from either.
struct Piece {
    size_t event;
    int node;
    uint64_t offset;  // of a write's piece
    uint64_t length;
    PieceState state;
};

// Fields not passed keep their defaults, so callers fill in bytes, names or `failed` before
// recording the event.
PowerCutFiles::Event event_of(PowerCutFiles::EventKind kind, int node = -1, uint64_t offset = 0) {
    PowerCutFiles::Event event;
    event.kind = kind;
    event.node = node;
    event.offset = offset;
    return event;
}

}  // namespace

void PowerCutFiles::put_directory(const std::string& path) { directories_.insert(path); }

// No event is recorded, so setup does not add to change_count. The bytes go both into the live
// view and into the starting state that build replays from. A path put twice gets a fresh node,
// and the name moves to it.
void PowerCutFiles::put(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int node = int(nodes_.size());
    nodes_.push_back(bytes);
    initial_.push_back(bytes);
    names_[path] = node;
    initial_names_[path] = node;
}

// An image carries files only: directories have to be put again, and the names already on this
// disk stay unless the image has them too.
void PowerCutFiles::put_image(const CutImage& image) {
    for (const auto& [name, bytes] : image.files) put(name, bytes);
}

bool PowerCutFiles::get(const std::string& path, std::vector<uint8_t>* bytes) const {
    const int node = node_of(path);
    if (node < 0) return false;
    *bytes = nodes_[size_t(node)];
    return true;
}

// Flushes are counted over the whole life of the object, those made before this call included.
// With `which` at 0 none fails, as the count is raised before it is compared.
void PowerCutFiles::fail_flush(int which, int error_number) {
    failing_flush_ = which;
    failing_errno_ = error_number;
}

// A node is an index into both nodes_ and initial_. Neither ever shrinks, so a node number stays
// valid after its name is moved or removed.
int PowerCutFiles::node_of(const std::string& path) const {
    const auto found = names_.find(path);
    return found == names_.end() ? -1 : found->second;
}

// Reads and flushes pass through any handle on a file; only calls that ask for `writing` need one
// opened for it. The pointer is good until that handle is closed.
PowerCutFiles::Handle* PowerCutFiles::handle_of(int handle, bool writing) {
    const auto found = handles_.find(handle);
    if (found == handles_.end() || (writing && !found->second.writable)) {
        errno = EBADF;
        return nullptr;
    }
    return &found->second;
}

int PowerCutFiles::status(const std::string& path, HostFileStatus* status) {
    *status = HostFileStatus();
    if (directories_.count(path) != 0) {
        status->directory = true;
        return 0;
    }
    const int node = node_of(path);
    if (node < 0) {
        errno = ENOENT;
        return -1;
    }
    status->regular = status->owner_writable = status->user_may_write = true;
    status->size = nodes_[size_t(node)].size();
    // One past the node, so that no file has inode 0. Two names linked to one node show the same
    // inode.
    status->inode = uint64_t(node) + 1;
    return 0;
}

int PowerCutFiles::status_of(int handle, HostFileStatus* status) {
    const Handle* open = handle_of(handle);
    if (open == nullptr) return -1;
    *status = HostFileStatus();
    status->regular = status->owner_writable = status->user_may_write = true;
    status->size = nodes_[size_t(open->node)].size();
    status->inode = uint64_t(open->node) + 1;
    return 0;
}

int PowerCutFiles::open(const std::string& path, HostAccess access) {
    if (directories_.count(path) != 0) {
        errno = EISDIR;
        return -1;
    }
    const int node = node_of(path);
    if (node < 0) {
        errno = ENOENT;
        return -1;
    }
    handles_[next_handle_] = {node, access == HOST_READ_WRITE};
    return next_handle_++;
}

// The counter, written in base 26 with its lowest digit first, makes the suffix: 0 gives all a's,
// 27 starts with "bb". It runs on between calls and skips names in use, so the names are the same
// in each run. The permissions are ignored.
int PowerCutFiles::create_unique(const std::string& prefix, std::string* path, unsigned) {
    std::string name;
    do {
        name = prefix;
        for (int n = next_unique_++, i = 0; i < int(HOST_UNIQUE_CHARACTERS); ++i, n /= 26)
            name += UNIQUE_LETTERS[n % 26];
    } while (names_.count(name) != 0);
    const int node = int(nodes_.size());
    nodes_.emplace_back();
    // The empty starting state keeps the two lists in step. It is also what an image shows when
    // the new name survived but none of the writes did.
    initial_.emplace_back();
    names_[name] = node;
    Event made = event_of(EVENT_NAME, node);
    made.name = name;
    events_.push_back(made);
    handles_[next_handle_] = {node, true};
    *path = name;
    return next_handle_++;
}

// Records nothing: closing makes no write durable, and pending pieces stay pending.
int PowerCutFiles::close(int handle) {
    if (handles_.erase(handle) == 0) {
        errno = EBADF;
        return -1;
    }
    return 0;
}

// With one process there is nobody to contend with, so an open handle gets its lock at once, of
// either kind.
int PowerCutFiles::try_lock(int handle, HostLock) {
    if (handles_.count(handle) == 0) {
        errno = EBADF;
        return -1;
    }
    return 0;
}

bool PowerCutFiles::lock_holder(int, pid_t*, std::string*) { return false; }

std::vector<HostOpener> PowerCutFiles::other_openers(int) { return {}; }

// One process runs here: a directory's lock is a handle that holds nothing.
int PowerCutFiles::lock_directory(const std::string& path) {
    if (directories_.count(path) == 0) {
        errno = ENOENT;
        return -1;
    }
    handles_[next_handle_] = {-1, false};
    return next_handle_++;
}

long PowerCutFiles::read_at(int handle, void* buffer, size_t count, uint64_t offset) {
    const Handle* open = handle_of(handle);
    if (open == nullptr) return -1;
    const std::vector<uint8_t>& bytes = nodes_[size_t(open->node)];
    if (offset >= bytes.size()) return 0;
    // A read across the end is cut short: 100 bytes asked for at offset 950 of a 1000-byte file
    // gives 50.
    const size_t moved = std::min(count, size_t(bytes.size() - offset));
    std::memcpy(buffer, bytes.data() + offset, moved);
    return long(moved);
}

long PowerCutFiles::write_at(int handle, const void* bytes, size_t count, uint64_t offset) {
    const Handle* open = handle_of(handle, true);
    if (open == nullptr) return -1;
    const int node = open->node;
    std::vector<uint8_t>& live = nodes_[size_t(node)];
    const uint64_t old_size = live.size();
    // A gap between the old end and the offset reads as zeros: 10 bytes written at 100 in a
    // 50-byte file leave 110 bytes, with zeros from 50 to 99.
    if (offset + count > live.size()) live.resize(offset + count, 0);
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    std::copy(from, from + count, live.begin() + long(offset));
    Event written = event_of(EVENT_WRITE, node, offset);
    written.bytes.assign(from, from + count);
    events_.push_back(written);
    // Growth is a change of its own, apart from the bytes. A cut may keep the new size without the
    // data, which then reads as zeros, or the data without the size, which then does not show.
    if (offset + count > old_size) events_.push_back(event_of(EVENT_RESIZE, node, offset + count));
    return long(count);
}

// A copy lands as a write of the bytes it copies would.
long PowerCutFiles::copy_range(int handle, uint64_t from, uint64_t to, size_t count) {
    const Handle* open = handle_of(handle);
    if (open == nullptr) return -1;
    const std::vector<uint8_t>& live = nodes_[size_t(open->node)];
    if (from >= live.size()) return 0;
    // The bytes are taken out first because write_at may resize the same vector, which would
    // invalidate iterators into it, and because the two ranges may overlap. write_at also makes
    // the check that the handle may write.
    const std::vector<uint8_t> copied(
        live.begin() + long(from),
        live.begin() + long(std::min<uint64_t>(live.size(), from + count)));
    return write_at(handle, copied.data(), copied.size(), to);
}

int PowerCutFiles::flush(int handle) {
    const Handle* open = handle_of(handle);
    if (open == nullptr) return -1;
    Event flushed = event_of(EVENT_FLUSH, open->node);
    // Only a flush on a good handle is counted. The failed one is recorded too, since it decides
    // what later flushes can still do for the writes before it.
    flushed.failed = ++flushes_ == failing_flush_;
    events_.push_back(flushed);
    if (!flushed.failed) return 0;
    errno = failing_errno_;
    return -1;
}

int PowerCutFiles::truncate(int handle, uint64_t size) {
    const Handle* open = handle_of(handle, true);
    if (open == nullptr) return -1;
    const int node = open->node;
    std::vector<uint8_t>& live = nodes_[size_t(node)];
    if (size < live.size()) {
        // Rounded up to a block but not past the old end. Cutting 10000 bytes to 5000 zeros 5000
        // up to 8192; cutting 6000 to 5000 zeros only up to 6000. A size on a block boundary needs
        // no zeros.
        const uint64_t block_end =
            std::min<uint64_t>((size + BLOCK_SIZE - 1) / BLOCK_SIZE * BLOCK_SIZE, live.size());
        if (block_end > size) {
            // Recorded apart from the new size, and before it, so an image can hold the old size
            // with zeros already in the tail of the block.
            Event zeroed = event_of(EVENT_WRITE, node, size);
            zeroed.bytes.assign(block_end - size, 0);
            events_.push_back(zeroed);
        }
    }
    live.resize(size, 0);
    events_.push_back(event_of(EVENT_RESIZE, node, size));
    return 0;
}

int PowerCutFiles::rename(const std::string& from, const std::string& to) {
    const int node = node_of(from);
    if (node < 0) {
        errno = ENOENT;
        return -1;
    }
    if (directories_.count(to) != 0) {
        errno = EISDIR;
        return -1;
    }
    // Only names change: a node that loses its name here keeps its bytes, and handles open on it
    // still work. The move is one event, so no image holds half of it.
    names_.erase(from);
    names_[to] = node;
    Event moved = event_of(EVENT_MOVE, node);
    moved.name = to;
    moved.other = from;
    events_.push_back(moved);
    return 0;
}

int PowerCutFiles::link(const std::string& from, const std::string& to) {
    const int node = node_of(from);
    if (node < 0) {
        errno = ENOENT;
        return -1;
    }
    // Unlike rename, a link never replaces: a name already in use is an error and records nothing.
    if (names_.count(to) != 0 || directories_.count(to) != 0) {
        errno = EEXIST;
        return -1;
    }
    names_[to] = node;
    Event named = event_of(EVENT_NAME, node);
    named.name = to;
    events_.push_back(named);
    return 0;
}

// A node no name reaches: no image a cut leaves holds it until it is named.
int PowerCutFiles::create_unnamed(const std::string& directory) {
    if (!makes_unnamed) return HostFiles::create_unnamed(directory);
    if (directories_.count(directory) == 0) {
        errno = ENOENT;
        return -1;
    }
    // No event is recorded for the making, so change_count stays as it was. Writes through the
    // handle are recorded as for other files, and a flush can make them durable before the file
    // has a name.
    const int node = int(nodes_.size());
    nodes_.emplace_back();
    initial_.emplace_back();
    handles_[next_handle_] = {node, true};
    return next_handle_++;
}

int PowerCutFiles::name_unnamed(int handle, const std::string& path) {
    const Handle* open = handle_of(handle);
    if (open == nullptr) return -1;
    if (names_.count(path) != 0 || directories_.count(path) != 0) {
        errno = EEXIST;
        return -1;
    }
    // The handle stays open and usable. The name is pending until its directory is flushed,
    // however durable the bytes are.
    names_[path] = open->node;
    Event named = event_of(EVENT_NAME, open->node);
    named.name = path;
    events_.push_back(named);
    return 0;
}

int PowerCutFiles::remove(const std::string& path) {
    // The node and its bytes stay, so handles open on it go on reading and writing, and an image
    // in which the removal did not land still shows the file.
    if (names_.erase(path) == 0) {
        errno = ENOENT;
        return -1;
    }
    Event removed = event_of(EVENT_UNNAME);
    removed.name = path;
    events_.push_back(removed);
    return 0;
}

int PowerCutFiles::make_directory(const std::string& path) {
    if (!directories_.insert(path).second || names_.count(path) != 0) {
        errno = EEXIST;
        return -1;
    }
    return 0;
}

int PowerCutFiles::flush_directory(const std::string& path) {
    // Settles names only; the bytes and sizes of the files in the directory wait for their own
    // flush. The path is later compared as text with what host_directory_of gives, so it must be
    // spelled the same way.
    Event flushed = event_of(EVENT_FLUSH_DIR);
    flushed.name = path;
    events_.push_back(flushed);
    return 0;
}

namespace {

// The pieces of the first `changes` events, each with what the flushes made of it.
std::vector<Piece> pieces_of(const std::vector<PowerCutFiles::Event>& events, size_t changes) {
    // Replays the events in order, so a flush settles only the pieces already listed, those
    // written before it. The order of the result matters: build matches its choices to the
    // undecided pieces by position.
    std::vector<Piece> pieces;
    for (size_t i = 0; i < changes; ++i) {
        const PowerCutFiles::Event& event = events[i];
        if (event.kind == PowerCutFiles::EVENT_WRITE) {
            const uint64_t end = event.offset + event.bytes.size();
            for (uint64_t at = event.offset; at < end;) {
                // The next sector boundary, or the end of the write. 600 bytes at offset 500 make
                // three pieces: 12 bytes to 512, 512 bytes to 1024, and 76 bytes to 1100.
                const uint64_t next = std::min(end, (at / SECTOR_SIZE + 1) * SECTOR_SIZE);
                pieces.push_back({i, event.node, at, next - at, PENDING});
                at = next;
            }
        } else if (event.kind == PowerCutFiles::EVENT_RESIZE) {
            pieces.push_back({i, event.node, event.offset, 0, PENDING});
        } else if (event.kind == PowerCutFiles::EVENT_FLUSH) {
            // A failed flush may have dropped what it could not write: those pieces stay
            // undecided for good, and no later flush makes them durable.
            for (Piece& piece : pieces)
                if (piece.node == event.node && piece.state == PENDING)
                    piece.state = event.failed ? LIMBO : DURABLE;
        }
    }
    return pieces;
}

bool is_name_event(const PowerCutFiles::Event& event) {
    return event.kind == PowerCutFiles::EVENT_NAME || event.kind == PowerCutFiles::EVENT_MOVE ||
           event.kind == PowerCutFiles::EVENT_UNNAME;
}

bool touches_directory(const PowerCutFiles::Event& event, const std::string& directory) {
    // A move touches two directories, the one it leaves and the one it enters, so a flush of
    // either settles it.
    return host_directory_of(event.name) == directory ||
           (!event.other.empty() && host_directory_of(event.other) == directory);
}

// The name events among the first `changes`, and how many of them are durable: names
// land in the order they were made, so a directory's flush makes every one durable up
// to the last that touched it.
std::vector<size_t> name_events(const std::vector<PowerCutFiles::Event>& events, size_t changes,
                                size_t* durable) {
    std::vector<size_t> named;
    *durable = 0;
    for (size_t i = 0; i < changes; ++i) {
        if (is_name_event(events[i])) named.push_back(i);
        if (events[i].kind != PowerCutFiles::EVENT_FLUSH_DIR) continue;
        // Searches from the newest name back to those already durable. After a name made in /b and
        // then one in /a, a flush of /a settles both; made the other way round, it settles only
        // the one in /a.
        for (size_t k = named.size(); k-- > *durable;) {
            if (touches_directory(events[named[k]], events[i].name)) {
                *durable = k + 1;
                break;
            }
        }
    }
    return named;
}

}  // namespace

// Starts from the state before the run and replays the first `changes` events: file pieces that
// are durable or chosen, then names. `chosen` needs one entry for each piece not durable, in the
// order pieces_of lists them; `names_kept` counts the pending names that survive, beyond the
// durable ones.
CutImage PowerCutFiles::build(size_t changes, const std::vector<bool>& chosen, size_t names_kept,
                              const std::string& how) const {
    const std::vector<Piece> pieces = pieces_of(events_, changes);
    std::vector<std::vector<uint8_t>> contents(initial_.size());
    // Sizes are kept apart from contents because a write and the growth it caused can land
    // separately.
    std::vector<uint64_t> sizes(initial_.size());
    for (size_t node = 0; node < initial_.size(); ++node) {
        contents[node] = initial_[node];
        sizes[node] = initial_[node].size();
    }
    size_t undecided = 0;
    for (const Piece& piece : pieces) {
        // The index moves on only for undecided pieces, as a durable one short-circuits before it.
        // Evaluating it for durable pieces too would shift every later choice.
        const bool lands = piece.state == DURABLE || chosen[undecided++];
        if (!lands) continue;
        std::vector<uint8_t>& bytes = contents[size_t(piece.node)];
        const Event& event = events_[piece.event];
        if (event.kind == EVENT_WRITE) {
            // Makes room for the bytes without touching the recorded size, which only a size
            // change that landed may alter.
            if (bytes.size() < piece.offset + piece.length)
                bytes.resize(piece.offset + piece.length, 0);
            std::copy(event.bytes.begin() + long(piece.offset - event.offset),
                      event.bytes.begin() + long(piece.offset - event.offset + piece.length),
                      bytes.begin() + long(piece.offset));
        } else {
            // A cut drops the bytes past it: grown again later, the file reads zeros there.
            if (piece.offset < sizes[size_t(piece.node)] && piece.offset < bytes.size())
                std::fill(bytes.begin() + long(piece.offset), bytes.end(), 0);
            sizes[size_t(piece.node)] = piece.offset;
        }
    }
    size_t durable_names = 0;
    const std::vector<size_t> named = name_events(events_, changes, &durable_names);
    std::map<std::string, int> names = initial_names_;
    // Names survive as a prefix of the order they were made in, never with a gap: with 2 durable
    // and `names_kept` at 1, the first three are applied.
    for (size_t k = 0; k < named.size() && k < durable_names + names_kept; ++k) {
        const Event& event = events_[named[k]];
        if (event.kind == EVENT_NAME) names[event.name] = event.node;
        if (event.kind == EVENT_MOVE) {
            names[event.name] = event.node;
            names.erase(event.other);
        }
        if (event.kind == EVENT_UNNAME) names.erase(event.name);
    }
    CutImage image;
    image.how = how;
    // Only named nodes reach the image, and a node with two names appears under both with the same
    // bytes.
    for (const auto& [name, node] : names) {
        std::vector<uint8_t> bytes = contents[size_t(node)];
        // The size that landed has the last word: bytes past it are dropped, and a size beyond the
        // bytes that landed is filled with zeros.
        bytes.resize(sizes[size_t(node)], 0);
        image.files[name] = std::move(bytes);
    }
    return image;
}

// Each choice of pieces is paired with each count of surviving names, so 3 undecided pieces and 2
// pending names give 8 times 3, or 24 images. At most 10 pieces are tried in full, 1024 choices,
// and then `samples` and `seed` play no part.
std::vector<CutImage> PowerCutFiles::images_after(size_t changes, size_t samples,
                                                  uint32_t seed) const {
    size_t undecided = 0;
    for (const Piece& piece : pieces_of(events_, changes)) undecided += piece.state != DURABLE;
    size_t durable_names = 0;
    const size_t pending_names =
        name_events(events_, changes, &durable_names).size() - durable_names;

    std::vector<CutImage> images;
    auto add = [&](const std::vector<bool>& chosen, const std::string& how) {
        // Runs from no pending name to all of them, so even with none pending it builds one image.
        for (size_t kept = 0; kept <= pending_names; ++kept)
            images.push_back(build(changes, chosen, kept,
                                   how + ", " + std::to_string(kept) + " of " +
                                       std::to_string(pending_names) + " new names"));
    };
    if (undecided <= EXHAUSTIVE_PIECES) {
        // Bit n of the mask decides undecided piece n, so the number in `how` is enough to rebuild
        // the choice: 5 means pieces 0 and 2 landed. With nothing undecided the one mask, 0, still
        // gives an image.
        for (size_t mask = 0; mask < (size_t(1) << undecided); ++mask) {
            std::vector<bool> chosen(undecided);
            for (size_t bit = 0; bit < undecided; ++bit) chosen[bit] = (mask >> bit & 1) != 0;
            add(chosen, "pieces landed " + std::to_string(mask));
        }
        return images;
    }
    // In the order written, as a disk that writes back in order would leave them.
    for (size_t landed = 0; landed <= undecided; ++landed) {
        std::vector<bool> chosen(undecided, false);
        std::fill(chosen.begin(), chosen.begin() + long(landed), true);
        add(chosen, "the first " + std::to_string(landed) + " pieces landed");
    }
    // The standard fixes this generator's output for a given seed, so a failing sample can be
    // built again from the seed and number in its `how`.
    std::mt19937 random(seed);
    for (size_t sample = 0; sample < samples; ++sample) {
        std::vector<bool> chosen(undecided);
        for (size_t bit = 0; bit < undecided; ++bit) chosen[bit] = (random() & 1) != 0;
        add(chosen, "sample " + std::to_string(sample) + " of seed " + std::to_string(seed));
    }
    return images;
}
