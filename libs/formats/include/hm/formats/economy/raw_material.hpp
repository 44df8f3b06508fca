// The goods of the town: a good's `rawmaterial` object (icon, name, storage
// space, flag word) and the `value` object of a tradable good.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

struct RawMaterialDescription {
    std::optional<std::string> image;  // sprite sheet of the icons
    std::optional<std::string> string_table;
    std::string name;  // display-name key and sprite name
    std::string icon;  // sprite of the cost rows
    std::uint32_t word_1 = 0;
    std::uint32_t word_2 = 0;
    std::int32_t storage_units = 0;  // space taken by one unit
    std::int32_t cell_stride = 0;
    std::uint32_t flags = 0;
    float word_6 = 0;
    std::uint32_t word_7 = 0;
    bool preferred = false;
    bool operator==(const RawMaterialDescription&) const = default;
};

struct ValueDescription {
    std::optional<std::string> image;
    std::string icon;
    std::optional<std::string> string_table;
    std::string name;
    std::int32_t value = 0;  // trade value of one unit
    std::uint32_t word_2 = 0;
    std::uint32_t word_3 = 0;
    bool operator==(const ValueDescription&) const = default;
};

FormatResult<RawMaterialDescription> parse_raw_material_description(Bytes bytes);
FormatResult<ValueDescription> parse_value_description(Bytes bytes);

// The key of a good's object: every ":resource" of its template's name
// replaced by ":rawmaterial" or ":value".
std::string raw_material_key(std::string_view template_name);
std::string value_key(std::string_view template_name);

// Space that count units take: count x storage_units, saturating.
std::int32_t goods_space(std::int32_t count, std::int32_t storage_units);

// Whether n more units fit: n x storage_units + used <= capacity, compared
// exactly (no 32-bit overflow can turn a huge amount into one that fits).
bool storage_fits(std::int32_t n, std::int32_t storage_units, std::int32_t used, std::int32_t capacity);

}  // namespace hm::formats
