// Particle emitters, the tornado's visual and the particle component of
// entity templates. ParticleSystem and Tornado resources hold two root blocks:
// a head shared by both, then the type's own block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"
#include "hm/formats/world/vectors.hpp"

namespace hm::formats {

struct ParticleHead {
    bool flag = false;
    std::uint32_t word_1 = 0;
    std::uint32_t word_2 = 0;
    CrsReference reference;
    bool operator==(const ParticleHead&) const = default;
};

struct ParticleSystem {
    // From the head block.
    bool flag = false;
    std::uint32_t word_1 = 0;
    std::uint32_t word_2 = 0;
    CrsReference reference;
    // The own block, 168 bytes.
    float value_1 = 0;
    float value_2 = 0;
    float value_3 = 0;
    std::uint64_t long_1 = 0;
    std::uint32_t word_3 = 0;
    std::uint32_t word_4 = 0;
    float value_4 = 0;
    float value_5 = 0;
    Vec3f vector_1{};
    Vec15f values_15{};
    Vec3f vector_2{};
    Vec4f vector_3{};
    std::uint32_t word_5 = 0;
    std::uint32_t word_6 = 0;
    WordPair word_pair{};
    std::uint64_t long_2 = 0;
    std::uint64_t long_3 = 0;
    bool operator==(const ParticleSystem&) const = default;
};

struct Tornado {
    // From the head block; its flag and word_1 are read and dropped.
    std::uint32_t word_2 = 0;
    CrsReference reference;
    // The own block, 68 bytes.
    float value_1 = 0;
    float value_2 = 0;
    float value_3 = 0;
    float value_4 = 0;
    float value_5 = 0;
    std::uint32_t word_3 = 0;
    std::uint32_t word_4 = 0;
    std::uint32_t word_5 = 0;
    std::uint32_t word_6 = 0;
    std::uint32_t word_7 = 0;
    std::uint32_t word_8 = 0;
    std::uint64_t long_1 = 0;
    std::uint64_t long_2 = 0;
    float value_6 = 0;
    float value_7 = 0;
    bool operator==(const Tornado&) const = default;
};

struct ParticleEmitterEntry {
    CrsReference reference;
    std::string string_1;
    bool flag_1 = false;
    bool flag_2 = false;
    bool flag_3 = false;
    bool flag_4 = false;
    std::uint64_t long_1 = 0;
    std::uint64_t long_2 = 0;
    bool operator==(const ParticleEmitterEntry&) const = default;
};

struct ParticleDescription {
    std::vector<ParticleEmitterEntry> emitters;
    CrsReference reference;
    bool operator==(const ParticleDescription&) const = default;
};

FormatResult<ParticleHead> read_particle_head_body(CrsReader& r);
FormatResult<ParticleSystem> read_particle_system_body(CrsReader& r, const ParticleHead& head);
FormatResult<Tornado> read_tornado_body(CrsReader& r, std::uint32_t head_word_2, const CrsReference& head_reference);
FormatResult<ParticleDescription> read_particle_description_body(CrsReader& r);

// Loaders: the reader at offset 12, limited to the outer frame's content.
FormatResult<Loaded<ParticleSystem>> load_particle_system_resource(CrsReader& r);
FormatResult<Loaded<Tornado>> load_tornado_resource(CrsReader& r);
FormatResult<Loaded<ParticleDescription>> load_particle_description_resource(CrsReader& r);

FormatResult<ParticleSystem> parse_particle_system(Bytes bytes);
FormatResult<Tornado> parse_tornado(Bytes bytes);
FormatResult<ParticleDescription> parse_particle_description(Bytes bytes);

}  // namespace hm::formats
