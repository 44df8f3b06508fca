// The natural components of entity templates: herds, fruit, spawns, animals,
// growth and natural resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {

struct HerdDescription {
    CrsReference reference;
    std::uint32_t word_1 = 0;
    std::uint32_t word_2 = 0;
    float value_1 = 0;
    float value_2 = 0;
    std::uint32_t word_3 = 0;
    float value_3 = 0;
    bool operator==(const HerdDescription&) const = default;
};

struct FruitDescription {
    float value_1 = 0;
    float value_2 = 0;
    float value_3 = 0;
    CrsReference reference;
    bool operator==(const FruitDescription&) const = default;
};

struct SpawnEntry {
    CrsReference reference;
    float value_1 = 0;
    float value_2 = 0;
    bool operator==(const SpawnEntry&) const = default;
};

struct SpawnDescription {
    std::vector<SpawnEntry> entries;
    bool operator==(const SpawnDescription&) const = default;
};

struct AnimalDescription {
    std::vector<std::string> references;  // an absent reference is an empty entry
    std::uint32_t word_1 = 0;
    std::uint32_t word_2 = 0;
    float value_1 = 0;
    float value_2 = 0;
    float value_3 = 0;
    float value_4 = 0;
    float value_5 = 0;
    float value_6 = 4.0f;  // not stored in the file
    bool flag = false;
    bool operator==(const AnimalDescription&) const = default;
};

// The flags are kept after the 4-byte values, unlike in the file: a record of
// this size with tail padding is mishandled by libc++ 16's std::expected
// (its flag lands in the padding), which the fuzz build uses.
struct GrowthDescription {
    float value_1 = 0;
    float value_2 = 0;
    float value_3 = 0;
    float value_4 = 0;
    float value_5 = 0;
    float value_6 = 0;
    float value_7 = 0;
    std::uint32_t word_1 = 0;
    std::uint32_t word_2 = 0;
    std::uint32_t word_3 = 0;
    float value_8 = 0;
    std::uint32_t word_4 = 0;
    std::uint32_t word_5 = 0;
    float value_9 = 0;
    bool flag_1 = false;  // stored after value_3
    bool flag_2 = false;  // stored after value_5
    bool flag_3 = false;  // stored after value_7
    bool flag_4 = false;  // stored last
    bool operator==(const GrowthDescription&) const = default;
};
static_assert(sizeof(GrowthDescription) == 60);

struct NaturalResourceDescription {
    CrsReference reference;
    float value_1 = 0;
    float value_2 = 0;
    float value_3 = 0;
    float value_4 = 0;
    float value_5 = 0;
    bool flag_1 = false;
    float value_6 = 0;
    float value_7 = 0;
    float value_8 = 0;
    float value_9 = 0;
    std::uint32_t word_1 = 0;
    float value_10 = 0;
    float value_11 = 0;
    float value_12 = 0;
    bool flag_2 = false;
    std::uint64_t long_1 = 0;
    std::uint64_t long_2 = 0;
    std::uint32_t word_2 = 0;
    CrsReference reference_2;
    float value_13 = 0;
    bool operator==(const NaturalResourceDescription&) const = default;
};

FormatResult<HerdDescription> read_herd_description_body(CrsReader& r);
FormatResult<FruitDescription> read_fruit_description_body(CrsReader& r);
FormatResult<SpawnDescription> read_spawn_description_body(CrsReader& r);
FormatResult<AnimalDescription> read_animal_description_body(CrsReader& r);
FormatResult<GrowthDescription> read_growth_description_body(CrsReader& r);
FormatResult<NaturalResourceDescription> read_natural_resource_description_body(CrsReader& r);

FormatResult<HerdDescription> read_herd_description_root(CrsReader& r, const ResourceHeader& header);
FormatResult<FruitDescription> read_fruit_description_root(CrsReader& r, const ResourceHeader& header);
FormatResult<SpawnDescription> read_spawn_description_root(CrsReader& r, const ResourceHeader& header);
FormatResult<AnimalDescription> read_animal_description_root(CrsReader& r, const ResourceHeader& header);
FormatResult<GrowthDescription> read_growth_description_root(CrsReader& r, const ResourceHeader& header);
FormatResult<NaturalResourceDescription> read_natural_resource_description_root(CrsReader& r,
                                                                                const ResourceHeader& header);

// The loader of FruitDescription: the reader at offset 12, limited to the
// outer frame's content; header, then the typed root.
FormatResult<Loaded<FruitDescription>> load_fruit_description_resource(CrsReader& r);

FormatResult<HerdDescription> parse_herd_description(Bytes bytes);
FormatResult<FruitDescription> parse_fruit_description(Bytes bytes);
FormatResult<SpawnDescription> parse_spawn_description(Bytes bytes);
FormatResult<AnimalDescription> parse_animal_description(Bytes bytes);
FormatResult<GrowthDescription> parse_growth_description(Bytes bytes);
FormatResult<NaturalResourceDescription> parse_natural_resource_description(Bytes bytes);

}  // namespace hm::formats
