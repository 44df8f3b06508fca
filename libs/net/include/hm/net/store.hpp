// The relay's store of kept towns: the latest town of a room on disk, so that
// the same players can go on from it after the room closed or the relay
// restarted. Two files per room code ("{}.sav", "{}.update") plus a record
// ("{}.keep") that ties the town to the room's password, to the exact save
// bytes and update number, and to the address that kept it.
//
// A keep writes the new files beside the old ones and commits them with the
// new record: a crash at any step finds either the old town or the new one.
// Temporary files are created exclusively and never through a link. The
// store is bounded in towns, per keeping address and in all, and makes room
// by letting the least recently used town go. Its operations lock the store
// alone, so the relay calls them outside its state lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "hm/net/wire.hpp"

namespace hm::net {

struct KeptTownData {
    ByteVec save;
    std::uint64_t update = 0;
    friend bool operator==(const KeptTownData&, const KeptTownData&) = default;
};

// What the record alone says about a code and a password.
struct KeptHint {
    enum class Kind : std::uint8_t { None, Found, WrongPassword };
    Kind kind = Kind::None;
    std::uint64_t update = 0;  // when found
    friend bool operator==(const KeptHint&, const KeptHint&) = default;
};

// Room codes that can be kept: 1 to 16 ASCII letters or digits.
bool is_keepable_room_code(std::string_view code);

class TownStore {
public:
    virtual ~TownStore() = default;
    // Whether a town is kept under the code, for this password, from its record.
    virtual KeptHint lookup(std::string_view code, std::string_view password) = 0;
    // The town kept under the code for a room with this password, if any.
    virtual std::optional<KeptTownData> fetch(std::string_view code, std::string_view password) = 0;
    // Keeps the town for the keeping address (`owner`); false when refused or
    // failed, which is logged.
    virtual bool keep(std::string_view code, std::string_view password, std::string_view owner, Bytes save,
                      std::uint64_t update) = 0;
};

// The relay's two uses of a store: keeping a room's town and fetching it back.
inline bool keep_room_town(TownStore& store, std::string_view code, std::string_view password, std::string_view owner,
                           Bytes save, std::uint64_t update) {
    return store.keep(code, password, owner, save, update);
}
inline std::optional<KeptTownData> fetch_room_town(TownStore& store, std::string_view code,
                                                   std::string_view password) {
    return store.fetch(code, password);
}

struct StoreLimits {
    std::uint64_t max_towns = 64;                // room codes with a kept town
    std::uint64_t max_save_bytes = 64ull << 20;  // one town's save
    std::uint64_t towns_per_owner = 4;           // towns kept from one address
};

// The one store: a folder and its limits.
class FolderTownStore final : public TownStore {
public:
    explicit FolderTownStore(std::filesystem::path folder, StoreLimits limits = {})
        : folder_(std::move(folder)), limits_(limits) {}
    KeptHint lookup(std::string_view code, std::string_view password) override;
    std::optional<KeptTownData> fetch(std::string_view code, std::string_view password) override;
    bool keep(std::string_view code, std::string_view password, std::string_view owner, Bytes save,
              std::uint64_t update) override;
    const std::filesystem::path& folder() const { return folder_; }
    const StoreLimits& limits() const { return limits_; }

    // For tests: asked before each step of a keep that renames a file into
    // place (with the name it gets); true stops the keep there, as a crash would.
    std::function<bool(std::string_view)> crash_before_rename;

private:
    std::filesystem::path folder_;
    StoreLimits limits_;
    std::mutex mutex_;
};

// Writes "{name}.part" in the folder, created exclusively and never through a
// link (a stale one left by a crash is replaced, a link is refused), then
// renames it over the final name. Fails with the reason.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& folder, std::string_view name,
                                                       Bytes bytes);

// The update file's number: blanks around, an optional "+", decimal digits,
// no overflow.
std::optional<std::uint64_t> parse_update_text(std::string_view text);

// The record that ties a kept town to its room, its exact files and its keeper.
struct KeepRecord {
    std::string salt;           // 32 lowercase hex digits
    std::string password_hash;  // 64 lowercase hex digits: SHA-256, repeated, of the salt's bytes and the password
    std::uint64_t update = 0;
    std::uint32_t crc = 0;      // CRC-32 of the save
    std::uint64_t size = 0;     // bytes of the save
    std::string owner;          // 16 lowercase hex digits naming the keeping address; empty in older records
    friend bool operator==(const KeepRecord&, const KeepRecord&) = default;
};
std::string format_keep_record(const KeepRecord& record);
std::optional<KeepRecord> parse_keep_record(std::string_view text);

// SHA-256 as 64 lowercase hex digits.
std::string sha256_hex(Bytes bytes);

}  // namespace hm::net
