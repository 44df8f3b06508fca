// Kept towns on disk. A keep writes the new save and update number beside
// the old ones ("{}.sav.new", "{}.update.new"), commits them with the new
// record ("{}.keep.new"), then renames the three into place; whoever next
// looks at the code first finishes a committed keep or clears one that was
// not committed, so a crash at any step leaves the old town or the new one.
#include "hm/net/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "hm/core/crc32.hpp"
#include "hm/core/log.hpp"
#include "hm/core/text.hpp"

namespace hm::net {
namespace {

// Keeps one town for each room code in a folder, as a save, an update number and a record that
// describes both, and gives it back for the right password. Looking up, fetching and keeping all
// check the code first, since it becomes part of file names, then take the store's mutex and
// settle what an earlier keep left unfinished before they read the record. A keep then checks the
// password, lets old towns go where a new code needs room, and writes and renames its files with
// the record last. A fetch returns the save when size, checksum and update number agree with the
// record.
constexpr std::string_view kStoreTarget = "hollenmark_net::store";
// The password hash is repeated so that a copy of the store's files does not
// give the passwords away cheaply.
constexpr int kHashRounds = 4096;

// A view of the text's own memory: the text must outlive the use of the bytes.
Bytes text_bytes(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

std::string hex(Bytes bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Capitals are refused, because hashes are compared as text and hex() writes small letters.
bool is_lower_hex(std::string_view text, std::size_t length) {
    return text.size() == length &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// SHA-256 over the whole input in memory. Records on disk hold its results, so any change to what
// it returns would make kept passwords and owner keys stop matching.
std::array<std::uint8_t, 32> sha256(Bytes bytes) {
    static constexpr std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    ByteVec m(bytes.begin(), bytes.end());
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    // Pads to whole blocks of 64 bytes: a 0x80, zeros up to 56 and the length in bits in the last
    // 8. Three bytes of input get 52 zeros and fill one block; 56 bytes no longer leave space for
    // the length and take two.
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    // Highest byte first, as are the words read below and the result, whatever the byte order of
    // the machine.
    for (int i = 7; i >= 0; --i) m.push_back(static_cast<std::uint8_t>(bits >> (i * 8)));
    const auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (std::size_t block = 0; block < m.size(); block += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            const auto* p = &m[block + static_cast<std::size_t>(i) * 4];
            w[i] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
        }
        // Stretches the 16 words of the block to 64; each new word depends on earlier ones, so the
        // loop must run upward.
        for (int i = 16; i < 64; ++i) {
            const auto s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const auto s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            const auto t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const auto t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Added to the state from the earlier blocks rather than put in its place, which is how
        // each block bears on the result.
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
    }
    std::array<std::uint8_t, 32> out{};
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j) out[static_cast<std::size_t>(i * 4 + j)] = static_cast<std::uint8_t>(h[i] >> (24 - j * 8));
    }
    return out;
}

// The salt goes in as its hex text, not as the 16 bytes behind it. Each further round hashes the
// last digest together with salt and password, 4096 hashes in all. The number of rounds is not
// part of the record, so changing it would lock out all towns already kept.
std::string password_hash(std::string_view salt_hex, std::string_view password) {
    ByteVec input(salt_hex.begin(), salt_hex.end());
    input.insert(input.end(), password.begin(), password.end());
    auto digest = sha256(input);
    for (int round = 1; round < kHashRounds; ++round) {
        ByteVec again(digest.begin(), digest.end());
        again.insert(again.end(), input.begin(), input.end());
        digest = sha256(again);
    }
    return hex(digest);
}

// 16 random bytes, written as the 32 hex digits that parse_keep_record demands.
std::string new_salt() {
    std::random_device device;
    std::array<std::uint8_t, 16> salt{};
    for (auto& b : salt) b = static_cast<std::uint8_t>(device());
    return hex(salt);
}

// Whole-file read of a regular file that is not a link; nothing on any failure.
std::optional<ByteVec> read_file(const std::filesystem::path& path, std::uint64_t limit) {
    // O_NOFOLLOW makes the open fail on a link. The type and size are then asked of the open file
    // and not of the path, so they belong to the very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Checked before the buffer is made, so the limit also bounds the memory used.
    if (size > limit) return std::nullopt;
    ByteVec bytes(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // An end of file before the expected size means that the file shrank, and is a failure
        // like a read error.
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    // A file that grew since its size was read is not the file that was kept.
    std::uint8_t more = 0;
    if (::read(fd, &more, 1) != 0) return std::nullopt;
    return bytes;
}

// For records and update numbers, which are far shorter than the 4096 bytes allowed. Text that is
// not valid UTF-8 counts as unreadable.
std::optional<std::string> read_small_text(const std::filesystem::path& path) {
    auto bytes = read_file(path, 4096);
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    if (!core::is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Digits alone, with no sign or blanks. A number too large for 64 bits gives nothing instead of a
// wrapped value.
std::optional<std::uint64_t> parse_decimal(std::string_view digits) {
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

namespace fs = std::filesystem;

std::string part_name(std::string_view name) { return fmt::format("{}.part", name); }

// The code ABCDEF with the kind sav.new gives ABCDEF.sav.new, and part_name makes
// ABCDEF.sav.new.part of it while it is being written.
std::string file_of(std::string_view code, std::string_view kind) { return fmt::format("{}.{}", code, kind); }

// The 16 hex digits that stand for a keeping address in records.
std::string owner_key(std::string_view owner) {
    ByteVec input;
    // The fixed text in front keeps this hash apart from a plain hash of the address. It must not
    // change, or keepers would no longer be matched with their older records.
    constexpr std::string_view tag = "hollenmark keeper ";
    input.insert(input.end(), tag.begin(), tag.end());
    input.insert(input.end(), owner.begin(), owner.end());
    return hex(sha256(input)).substr(0, 16);
}

// A missing record and a damaged one both give nothing; keep() tells them apart by looking at the
// path itself.
std::optional<KeepRecord> read_record(const fs::path& path) {
    const auto text = read_small_text(path);
    if (!text) return std::nullopt;
    return parse_keep_record(*text);
}

// Removes what is at the path, a link itself rather than its target.
void remove_entry(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// Renames into place, unless a test stops the keep before it.
std::expected<bool, std::string> place(FolderTownStore& store, const fs::path& from, const fs::path& to) {
    // Three outcomes: true when renamed, false when the hook stopped it, and an error text when
    // the rename failed. The file stays under its old name in the last two.
    if (store.crash_before_rename && store.crash_before_rename(to.filename().string())) return false;
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) return std::unexpected(ec.message());
    return true;
}

// The save and update files of a record: the next ones of a committed keep
// or the ones in place, whichever matches it.
struct RecordFiles {
    fs::path save;
    fs::path update;
};

bool save_matches(const fs::path& path, const KeepRecord& record, std::uint64_t limit) {
    // Tested before the read, because the size in the record is used as the limit for reading the
    // file.
    if (record.size > limit) return false;
    const auto bytes = read_file(path, record.size);
    // Reads the whole file: a save of the right length with other contents is told apart by its
    // checksum.
    return bytes && bytes->size() == record.size && core::crc32(*bytes) == record.crc;
}

bool update_matches(const fs::path& path, const KeepRecord& record) {
    const auto text = read_small_text(path);
    if (!text) return false;
    const auto update = parse_update_text(*text);
    return update && *update == record.update;
}

// Finishes a keep of the code that was committed (its next record is in
// place and matches its files), or clears one that was not. Nothing is
// logged: this is the store mending itself.
void settle_code(FolderTownStore& store, std::string_view code) {
    const auto& folder = store.folder();
    const auto next_record = folder / file_of(code, "keep.new");
    const auto next_save = folder / file_of(code, "sav.new");
    const auto next_update = folder / file_of(code, "update.new");
    const auto record = read_record(next_record);
    if (record) {
        // The save may already have been renamed when the keep was cut short, so it is sought
        // under the new name first and then in place. If a crash came right after that rename,
        // sav.new is gone, sav matches the next record, and the keep can still be finished.
        const auto save = save_matches(next_save, *record, store.limits().max_save_bytes)
                               ? std::optional<fs::path>(next_save)
                               : (save_matches(folder / file_of(code, "sav"), *record, store.limits().max_save_bytes)
                                      ? std::optional<fs::path>(folder / file_of(code, "sav"))
                                      : std::nullopt);
        const auto update = update_matches(next_update, *record)
                                ? std::optional<fs::path>(next_update)
                                : (update_matches(folder / file_of(code, "update"), *record)
                                       ? std::optional<fs::path>(folder / file_of(code, "update"))
                                       : std::nullopt);
        if (save && update) {
            std::error_code ec;
            // The same order as in keep(), with the record last: while keep.new exists, the steps
            // before it can be repeated. After a failed rename the rest is skipped and the files
            // are left for the next call.
            if (*save == next_save) fs::rename(next_save, folder / file_of(code, "sav"), ec);
            if (!ec && *update == next_update) fs::rename(next_update, folder / file_of(code, "update"), ec);
            if (!ec) fs::rename(next_record, folder / file_of(code, "keep"), ec);
            return;
        }
    }
    // Reached when there is no readable next record or its files match neither place. The record
    // goes first, so a crash in between cannot leave it behind without its files.
    for (const auto& p : {next_record, next_save, next_update}) {
        std::error_code ec;
        // symlink_status looks at a link itself, so one that points nowhere is found and removed
        // as well.
        if (fs::symlink_status(p, ec).type() != fs::file_type::not_found) remove_entry(p);
    }
}

struct KeptEntry {
    std::string code;
    std::string owner;
    fs::file_time_type used;
};

// Every code with a record, with its keeper and when it was last used.
std::vector<KeptEntry> kept_entries(const fs::path& folder) {
    std::vector<KeptEntry> out;
    std::error_code ec;
    // Errors end the walk with what was found so far; a folder that does not exist yet gives an
    // empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        // A name ending in .keep.new does not match, so a keep under way is not counted as a town.
        // The 5 below is the length of .keep.
        if (!name.ends_with(".keep")) continue;
        const auto code = name.substr(0, name.size() - 5);
        if (!is_keepable_room_code(code)) continue;
        const auto record = read_record(it->path());
        std::error_code time_ec;
        const auto used = fs::last_write_time(it->path(), time_ec);
        // A record that cannot be read is listed without an owner: it still takes up a place and
        // can be let go when the store is full. If the time cannot be read, it comes out as the
        // earliest possible one, so that entry ranks as the oldest.
        out.push_back({code, record ? record->owner : std::string(), used});
    }
    return out;
}

// Errors are passed over, as in remove_entry; files left without their record are not found by
// lookup or fetch.
void evict(const fs::path& folder, std::string_view code) {
    // The record goes first: without it the files are no town.
    remove_entry(folder / file_of(code, "keep"));
    remove_entry(folder / file_of(code, "sav"));
    remove_entry(folder / file_of(code, "update"));
}

// Makes room for one more town of `owner`: its own least recently used town
// goes when it has its share, else the least recently used of all when the
// store is full.
void make_room(FolderTownStore& store, const std::string& owner) {
    auto entries = kept_entries(store.folder());
    const auto older = [](const KeptEntry& a, const KeptEntry& b) {
        // Equal times are settled by the code, so the choice does not hang on the order in which
        // the folder is listed.
        return a.used != b.used ? a.used < b.used : a.code < b.code;
    };
    std::vector<KeptEntry> own;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(own),
                 [&](const KeptEntry& e) { return e.owner == owner; });
    // Without an owner there is no share to hold to, and such towns are bounded by max_towns
    // alone. One town goes and the new one takes its place, so the total does not grow and the
    // check on the whole store can be skipped.
    if (!owner.empty() && own.size() >= store.limits().towns_per_owner && !own.empty()) {
        const auto oldest = std::min_element(own.begin(), own.end(), older);
        evict(store.folder(), oldest->code);
        core::logger(kStoreTarget)->info("let the town of room {} go: its keeper keeps {} towns", oldest->code,
                                       own.size());
        return;
    }
    // Leaves one place free: with max_towns at 3 and three entries, one goes and the new town is
    // the third again. A store found above its limit is brought down in the same loop.
    while (!entries.empty() && entries.size() >= store.limits().max_towns) {
        const auto oldest = std::min_element(entries.begin(), entries.end(), older);
        evict(store.folder(), oldest->code);
        core::logger(kStoreTarget)->info("let the town of room {} go: the store is full", oldest->code);
        // Taken off the list even if its files could not be removed, which makes sure that the
        // loop ends. The log line above still needs the entry, so this comes last.
        entries.erase(oldest);
    }
}

// The time of the record file serves as the time of last use by which make_room chooses. A keep
// needs no touch, as it writes a new record.
void touch(const fs::path& path) {
    std::error_code ec;
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
}

}  // namespace

// 1 to 16 ASCII letters and digits. The code becomes the front of a file name, so a slash or a dot
// must not get through, and the ranges are written out so that the locale has no say.
bool is_keepable_room_code(std::string_view code) {
    if (code.empty() || code.size() > 16) return false;
    for (const char c : code) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

std::string sha256_hex(Bytes bytes) { return hex(sha256(bytes)); }

std::optional<std::uint64_t> parse_update_text(std::string_view text) {
    auto rest = trim(text);
    // One leading plus is allowed: a text of +12 with a line end gives 12, while ++12 and -12 give
    // nothing.
    if (rest.starts_with('+')) rest.remove_prefix(1);
    return parse_decimal(rest);
}

// Two forms, told apart by the number after keep: 1 has seven fields, 2 has the owner as an
// eighth. The checksum is padded to eight digits because the parser demands that length.
std::string format_keep_record(const KeepRecord& r) {
    if (r.owner.empty()) return fmt::format("keep 1 {} {} {} {:08x} {}\n", r.salt, r.password_hash, r.update, r.crc, r.size);
    return fmt::format("keep 2 {} {} {} {:08x} {} {}\n", r.salt, r.password_hash, r.update, r.crc, r.size, r.owner);
}

std::optional<KeepRecord> parse_keep_record(std::string_view text) {
    text = trim(text);
    std::vector<std::string_view> fields;
    while (!text.empty()) {
        // Eight fields are the most that either form has, so a ninth ends the parse.
        if (fields.size() == 8) return std::nullopt;
        const auto blank = text.find(' ');
        // Split at single blanks: two in a row make an empty field, which none of the checks below
        // accept. When no blank is left, the rest of the text is the last field.
        fields.push_back(text.substr(0, blank));
        if (blank == std::string_view::npos) break;
        text.remove_prefix(blank + 1);
    }
    if (fields.size() < 2 || fields[0] != "keep") return std::nullopt;
    const bool v2 = fields[1] == "2";
    // The version and the number of fields must fit together: a first form with an owner or a
    // second form without one is refused.
    if (!(fields[1] == "1" && fields.size() == 7) && !(v2 && fields.size() == 8)) return std::nullopt;
    KeepRecord r;
    if (!is_lower_hex(fields[2], 32) || !is_lower_hex(fields[3], 64) || !is_lower_hex(fields[5], 8)) return std::nullopt;
    if (v2 && !is_lower_hex(fields[7], 16)) return std::nullopt;
    r.salt = std::string(fields[2]);
    r.password_hash = std::string(fields[3]);
    const auto update = parse_decimal(fields[4]);
    const auto size = parse_decimal(fields[6]);
    if (!update || !size) return std::nullopt;
    r.update = *update;
    r.size = *size;
    // The result needs no check, as eight hex digits were demanded above and fit in 32 bits
    // exactly.
    std::from_chars(fields[5].data(), fields[5].data() + fields[5].size(), r.crc, 16);
    if (v2) r.owner = std::string(fields[7]);
    return r;
}

// Writes under a name ending in .part, forces it to the disk and then renames it, so a reader
// finds the old file or the whole new one. A .part left by a failure is replaced by the next write
// of that name.
std::expected<void, std::string> write_file_atomically(const fs::path& folder, std::string_view name, Bytes bytes) {
    const auto final_path = folder / std::string(name);
    const auto part_path = folder / part_name(name);
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        // O_EXCL makes the open fail if the name exists in any form, so nothing already there is
        // written into. A second try follows after a leftover has been removed.
        fd = ::open(part_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) break;
        // Something is in the way: a file that a crash left is replaced, a
        // link (or anything else) is not followed or touched.
        struct stat st {};
        if (::lstat(part_path.c_str(), &st) != 0) return std::unexpected(std::strerror(errno));
        if (!S_ISREG(st.st_mode)) return std::unexpected(fmt::format("{} is not a plain file: refused", part_path.string()));
        if (::unlink(part_path.c_str()) != 0) return std::unexpected(std::strerror(errno));
    }
    if (fd < 0) return std::unexpected(std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop goes on from what is done.
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Kept before close, which may change errno.
            const std::string why = std::strerror(errno);
            ::close(fd);
            return std::unexpected(why);
        }
        done += static_cast<std::size_t>(n);
    }
    // On the disk before the name says it is there.
    if (::fsync(fd) != 0 || ::close(fd) != 0) return std::unexpected(std::strerror(errno));
    std::error_code ec;
    fs::rename(part_path, final_path, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
}

// Reads the record alone and not the save, so Found tells that a town was kept under this
// password, while fetch still checks the files. The time of last use is not changed. A code that
// cannot be kept and one without a readable record both give the default hint.
KeptHint FolderTownStore::lookup(std::string_view code, std::string_view password) {
    if (!is_keepable_room_code(code)) return {};
    std::lock_guard guard(mutex_);
    settle_code(*this, code);
    const auto record = read_record(folder_ / file_of(code, "keep"));
    if (!record) return {};
    // The salt comes from the record, so the same password gives the same hash again.
    if (record->password_hash != password_hash(record->salt, password)) return {KeptHint::Kind::WrongPassword, 0};
    return {KeptHint::Kind::Found, record->update};
}

// Gives nothing for a wrong password, a missing town and damaged files alike; the caller cannot
// tell which it was.
std::optional<KeptTownData> FolderTownStore::fetch(std::string_view code, std::string_view password) {
    if (!is_keepable_room_code(code)) return std::nullopt;
    std::lock_guard guard(mutex_);
    settle_code(*this, code);
    const auto record_path = folder_ / file_of(code, "keep");
    const auto record = read_record(record_path);
    if (!record || record->size > limits_.max_save_bytes) return std::nullopt;
    if (record->password_hash != password_hash(record->salt, password)) return std::nullopt;
    // The recorded size is the read limit, so a longer file fails in read_file and a shorter one
    // in the test below.
    auto save = read_file(folder_ / file_of(code, "sav"), record->size);
    if (!save || save->size() != record->size || core::crc32(*save) != record->crc) return std::nullopt;
    if (!update_matches(folder_ / file_of(code, "update"), *record)) return std::nullopt;
    // A fetch counts as use and puts the town at the back of the line for eviction. It comes after
    // the checks, so a refused fetch does not.
    touch(record_path);
    return KeptTownData{std::move(*save), record->update};
}

bool FolderTownStore::keep(std::string_view code, std::string_view password, std::string_view owner, Bytes save,
                           std::uint64_t update) {
    if (!is_keepable_room_code(code)) return false;
    // Held to the end, so no other call on this store settles or reads the code between the writes
    // and the renames.
    std::lock_guard guard(mutex_);
    const auto log = core::logger(kStoreTarget);
    const auto fail = [&](std::string_view why) {
        log->error("keeping room {} in {}: {}", code, folder_.string(), why);
        return false;
    };
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return fail(ec.message());
    if (save.size() > limits_.max_save_bytes) return fail("the town is too large to keep");
    // Must come before the record is read: a committed keep that was cut short becomes the old
    // town here, and leftovers of an uncommitted one are gone before new files are written.
    settle_code(*this, code);

    const auto record_path = folder_ / file_of(code, "keep");
    const auto old = read_record(record_path);
    // A code can be used by different rooms over time; without the right password the town of the
    // earlier one is not overwritten.
    if (old && old->password_hash != password_hash(old->salt, password)) {
        return fail("the town kept under this code belongs to another room");
    }
    // Something is there but does not parse as a record. Treating it as absent would replace a
    // town whose password could not be checked.
    if (!old && fs::symlink_status(record_path, ec).type() != fs::file_type::not_found) {
        return fail("the record of the town kept under this code cannot be read");
    }
    const auto keeper = owner.empty() ? std::string() : owner_key(owner);
    // A code that already has a town replaces it and adds none, so nothing has to go for it.
    if (!old) make_room(*this, keeper);

    KeepRecord record;
    // Salt and hash stay the same for as long as the town is kept. The password was checked
    // against them above, so there is no need to hash it again.
    record.salt = old ? old->salt : new_salt();
    record.password_hash = old ? old->password_hash : password_hash(record.salt, password);
    record.update = update;
    record.crc = core::crc32(save);
    record.size = save.size();
    // Set anew at each keep, so the town counts toward the share of whoever kept it last.
    record.owner = keeper;

    // The new files beside the old ones, then the record that commits them.
    if (auto r = write_file_atomically(folder_, file_of(code, "sav.new"), save); !r) return fail(r.error());
    if (auto r = write_file_atomically(folder_, file_of(code, "update.new"), text_bytes(fmt::format("{}", update)));
        !r) {
        return fail(r.error());
    }
    if (crash_before_rename && crash_before_rename(file_of(code, "keep.new"))) return false;
    // From here on the keep is committed: the new save and update are complete on disk, and
    // settle_code can finish the rest after a crash. Written any earlier, the record could
    // describe files that are not there.
    if (auto r = write_file_atomically(folder_, file_of(code, "keep.new"), text_bytes(format_keep_record(record)));
        !r) {
        return fail(r.error());
    }
    // The record comes last, since settle_code finds an unfinished keep by keep.new. A stop after
    // the first rename leaves the new save beside the old update number, which the next call on
    // this code puts right.
    for (const auto kind : {"sav", "update", "keep"}) {
        const auto placed = place(*this, folder_ / file_of(code, fmt::format("{}.new", kind)), folder_ / file_of(code, kind));
        if (!placed) return fail(placed.error());
        // Stopped by the hook: nothing is logged, and the files stay as a crash at this point
        // would leave them.
        if (!*placed) return false;
    }
    return true;
}

}  // namespace hm::net
