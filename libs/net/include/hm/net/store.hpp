// The relay's store of kept towns: the latest town of a room on disk, so that
// the same players can go on from it after the room closed or the relay
// restarted. Two files per room code ("{}.sav", "{}.update") plus a record
// ("{}.keep") written last, which ties the town to the room's password and to
// the exact save bytes and update number: a town is found only by a room with
// the same password, and never with another save's update number.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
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

// Room codes that can be kept: 1 to 16 ASCII letters or digits.
bool is_keepable_room_code(std::string_view code);

class TownStore {
public:
    virtual ~TownStore() = default;
    // The town kept under the code for a room with this password, if any.
    virtual std::optional<KeptTownData> fetch(std::string_view code, std::string_view password) = 0;
    // Keeps the town; failures and refusals are logged, never returned.
    virtual void keep(std::string_view code, std::string_view password, Bytes save, std::uint64_t update) = 0;
};

struct StoreLimits {
    std::uint64_t max_towns = 64;                   // room codes with a kept town
    std::uint64_t max_save_bytes = 64ull << 20;     // one town's save
};

// The one store: a folder and its limits, nothing else.
class FolderTownStore final : public TownStore {
public:
    explicit FolderTownStore(std::filesystem::path folder, StoreLimits limits = {})
        : folder_(std::move(folder)), limits_(limits) {}
    std::optional<KeptTownData> fetch(std::string_view code, std::string_view password) override;
    void keep(std::string_view code, std::string_view password, Bytes save, std::uint64_t update) override;
    const std::filesystem::path& folder() const { return folder_; }
    const StoreLimits& limits() const { return limits_; }

private:
    std::filesystem::path folder_;
    StoreLimits limits_;
};

void keep_room_town(FolderTownStore& store, std::string_view code, std::string_view password, Bytes save,
                    std::uint64_t update);
std::optional<KeptTownData> fetch_room_town(FolderTownStore& store, std::string_view code,
                                            std::string_view password);

// Writes "{name}.part" in the folder, then renames it over the final name.
// Fails with the system's text.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& folder, std::string_view name,
                                                       Bytes bytes);

// The update file's number: blanks around, an optional "+", decimal digits,
// no overflow.
std::optional<std::uint64_t> parse_update_text(std::string_view text);

// The record that ties a kept town to its room and to its exact files.
struct KeepRecord {
    std::string salt;           // 32 lowercase hex digits
    std::string password_hash;  // 64 lowercase hex digits: SHA-256 of the salt's bytes and the password
    std::uint64_t update = 0;
    std::uint32_t crc = 0;      // CRC-32 of the save
    std::uint64_t size = 0;     // bytes of the save
    friend bool operator==(const KeepRecord&, const KeepRecord&) = default;
};
std::string format_keep_record(const KeepRecord& record);
std::optional<KeepRecord> parse_keep_record(std::string_view text);

// SHA-256 as 64 lowercase hex digits.
std::string sha256_hex(Bytes bytes);

}  // namespace hm::net
