// Kept towns on disk: each file written under a temporary name and renamed
// into place, the tying record last, so that a crash or a failed write never
// leaves a town that is found with the wrong password, save or update number.
#include "hm/net/store.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include <fmt/core.h>

#include "hm/core/crc32.hpp"
#include "hm/core/log.hpp"
#include "hm/core/text.hpp"

namespace hm::net {
namespace {

constexpr std::string_view kLogTarget = "hollenmark_net::store";
// The password hash is repeated so that a copy of the store's files does not
// give the passwords away cheaply.
constexpr int kHashRounds = 4096;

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

bool is_lower_hex(std::string_view text, std::size_t length) {
    return text.size() == length &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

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
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 7; i >= 0; --i) m.push_back(static_cast<std::uint8_t>(bits >> (i * 8)));
    const auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (std::size_t block = 0; block < m.size(); block += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            const auto* p = &m[block + static_cast<std::size_t>(i) * 4];
            w[i] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
        }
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
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
    }
    std::array<std::uint8_t, 32> out{};
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j) out[static_cast<std::size_t>(i * 4 + j)] = static_cast<std::uint8_t>(h[i] >> (24 - j * 8));
    }
    return out;
}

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

std::string new_salt() {
    std::random_device device;
    std::array<std::uint8_t, 16> salt{};
    for (auto& b : salt) b = static_cast<std::uint8_t>(device());
    return hex(salt);
}

// Whole-file read; nothing on any failure.
std::optional<ByteVec> read_file(const std::filesystem::path& path, std::uint64_t limit) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > limit) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    ByteVec bytes(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        return std::nullopt;
    }
    // A file that grew since its size was read is not the file that was kept.
    if (in.peek() != std::char_traits<char>::eof()) return std::nullopt;
    return bytes;
}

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

std::optional<std::uint64_t> parse_decimal(std::string_view digits) {
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<KeepRecord> read_keep_record(const std::filesystem::path& folder, std::string_view code) {
    const auto text = read_small_text(folder / fmt::format("{}.keep", code));
    if (!text) return std::nullopt;
    return parse_keep_record(*text);
}

std::uint64_t count_kept_towns(const std::filesystem::path& folder) {
    std::error_code ec;
    std::uint64_t count = 0;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (name.ends_with(".keep") && is_keepable_room_code(std::string_view(name).substr(0, name.size() - 5))) {
            ++count;
        }
    }
    return count;
}

}  // namespace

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
    if (rest.starts_with('+')) rest.remove_prefix(1);
    return parse_decimal(rest);
}

std::string format_keep_record(const KeepRecord& r) {
    return fmt::format("keep 1 {} {} {} {:08x} {}\n", r.salt, r.password_hash, r.update, r.crc, r.size);
}

std::optional<KeepRecord> parse_keep_record(std::string_view text) {
    text = trim(text);
    std::vector<std::string_view> fields;
    while (!text.empty()) {
        if (fields.size() == 7) return std::nullopt;
        const auto blank = text.find(' ');
        fields.push_back(text.substr(0, blank));
        if (blank == std::string_view::npos) break;
        text.remove_prefix(blank + 1);
    }
    if (fields.size() != 7 || fields[0] != "keep" || fields[1] != "1") return std::nullopt;
    KeepRecord r;
    if (!is_lower_hex(fields[2], 32) || !is_lower_hex(fields[3], 64) || !is_lower_hex(fields[5], 8)) return std::nullopt;
    r.salt = std::string(fields[2]);
    r.password_hash = std::string(fields[3]);
    const auto update = parse_decimal(fields[4]);
    const auto size = parse_decimal(fields[6]);
    if (!update || !size) return std::nullopt;
    r.update = *update;
    r.size = *size;
    std::from_chars(fields[5].data(), fields[5].data() + fields[5].size(), r.crc, 16);
    return r;
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& folder, std::string_view name,
                                                       Bytes bytes) {
    const auto final_path = folder / std::string(name);
    const auto part_path = folder / fmt::format("{}.part", name);
    {
        std::ofstream out(part_path, std::ios::binary | std::ios::trunc);
        if (!out) return std::unexpected(std::strerror(errno));
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) return std::unexpected(std::strerror(errno));
    }
    std::error_code ec;
    std::filesystem::rename(part_path, final_path, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
}

void keep_room_town(FolderTownStore& store, std::string_view code, std::string_view password, Bytes save,
                    std::uint64_t update) {
    if (!is_keepable_room_code(code)) return;
    const auto& folder = store.folder();
    const auto log = core::logger(kLogTarget);
    const auto fail = [&](std::string_view why) {
        log->error("keeping room {} in {}: {}", code, folder.string(), why);
    };
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(ec.message());

    const auto old = read_keep_record(folder, code);
    if (old && old->password_hash != password_hash(old->salt, password)) {
        return fail("the town kept under this code belongs to another room");
    }
    if (!old && std::filesystem::exists(folder / fmt::format("{}.keep", code), ec)) {
        return fail("the record of the town kept under this code cannot be read");
    }
    if (save.size() > store.limits().max_save_bytes) return fail("the town is too large to keep");
    if (!old && count_kept_towns(folder) >= store.limits().max_towns) return fail("the store is full");

    KeepRecord record;
    record.salt = old ? old->salt : new_salt();
    record.password_hash = old ? old->password_hash : password_hash(record.salt, password);
    record.update = update;
    record.crc = core::crc32(save);
    record.size = save.size();

    if (auto r = write_file_atomically(folder, fmt::format("{}.sav", code), save); !r) return fail(r.error());
    if (auto r = write_file_atomically(folder, fmt::format("{}.update", code), text_bytes(fmt::format("{}", update)));
        !r) {
        return fail(r.error());
    }
    if (auto r = write_file_atomically(folder, fmt::format("{}.keep", code), text_bytes(format_keep_record(record)));
        !r) {
        return fail(r.error());
    }
}

std::optional<KeptTownData> fetch_room_town(FolderTownStore& store, std::string_view code,
                                            std::string_view password) {
    if (!is_keepable_room_code(code)) return std::nullopt;
    const auto& folder = store.folder();
    const auto record = read_keep_record(folder, code);
    if (!record || record->size > store.limits().max_save_bytes) return std::nullopt;
    if (record->password_hash != password_hash(record->salt, password)) return std::nullopt;
    auto save = read_file(folder / fmt::format("{}.sav", code), record->size);
    if (!save || save->size() != record->size || core::crc32(*save) != record->crc) return std::nullopt;
    const auto update_text = read_small_text(folder / fmt::format("{}.update", code));
    if (!update_text) return std::nullopt;
    const auto update = parse_update_text(*update_text);
    if (!update || *update != record->update) return std::nullopt;
    return KeptTownData{std::move(*save), *update};
}

std::optional<KeptTownData> FolderTownStore::fetch(std::string_view code, std::string_view password) {
    return fetch_room_town(*this, code, password);
}

void FolderTownStore::keep(std::string_view code, std::string_view password, Bytes save, std::uint64_t update) {
    keep_room_town(*this, code, password, save, update);
}

}  // namespace hm::net
