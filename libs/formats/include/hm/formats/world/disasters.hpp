// The numbers of the town's disasters: the fire and tornado components of
// entity templates.
#pragma once

#include <cstdint>

#include "hm/formats/crs/chain.hpp"

namespace hm::formats {

// A 44-byte body.
struct FireDescription {
    float value_1 = 0;
    float value_2 = 0;
    std::uint32_t word_1 = 0;
    std::uint32_t word_2 = 0;
    float value_3 = 0;
    float value_4 = 0;
    std::uint32_t word_3 = 0;
    float value_5 = 0;
    float value_6 = 0;
    std::uint32_t word_4 = 0;
    std::uint32_t word_5 = 0;
    bool operator==(const FireDescription&) const = default;
};

// A 24-byte body; long_1 stands at body offset 12.
struct TornadoDescription {
    float value_1 = 0;
    std::uint32_t word_1 = 0;
    std::uint32_t word_2 = 0;
    std::uint64_t long_1 = 0;
    std::uint32_t word_3 = 0;
    bool operator==(const TornadoDescription&) const = default;
};

FormatResult<FireDescription> read_fire_description_body(CrsReader& r);
FormatResult<TornadoDescription> read_tornado_description_body(CrsReader& r);

FormatResult<FireDescription> read_fire_description_root(CrsReader& r, const ResourceHeader& header);
// The loader of TornadoDescription: the reader at offset 12.
FormatResult<Loaded<TornadoDescription>> load_tornado_description_resource(CrsReader& r);

FormatResult<FireDescription> parse_fire_description(Bytes bytes);
FormatResult<TornadoDescription> parse_tornado_description(Bytes bytes);

}  // namespace hm::formats
