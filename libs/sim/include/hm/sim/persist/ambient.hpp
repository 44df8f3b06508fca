// A new game's ambient sound emitters given a body in its save.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/sim/base/save_values.hpp"
#include "hm/sim/save/builders.hpp"
#include "hm/sim/save/context.hpp"

namespace hm::sim {

using EmitterPosition = std::array<float, 3>;

// An emitter of the landscape's sounds: two effects, four values of its
// own and a position.
struct EnvironmentEmitterRecord {
    std::array<EffectEntry, 2> effects{};
    std::array<std::int32_t, 4> values{};
    EmitterPosition position{};
};

struct NamedEmitterRecord {
    std::string effect;
    EmitterPosition position{};
    std::vector<float> volumes;
};

// The ambience of a new game, in the order the save builder hands it over.
struct AmbienceRecord {
    std::vector<EnvironmentEmitterRecord> environment;
    std::vector<EmitterPosition> rivers;
    std::vector<NamedEmitterRecord> named;
    std::optional<EmitterPosition> wind;
};

// The effect names of "{effect}:ambientemitter"; empty when it cannot be
// read or parsed.
std::vector<std::string> ambient_effect_names(const formats::ResourceIndex& resources, std::string_view effect);

// An entity of "{effect}:ambient" entered into the entity index (and the
// class list of a class below 5) with its scheduler record, at `position`;
// its id, or none when the entity cannot be made.
std::optional<std::uint32_t> save_create_ambient_emitter(const formats::ResourceIndex& resources, std::int64_t due,
                                                         LoadedSave& save, ResourceLookup& lookup,
                                                         std::string_view effect, const EmitterPosition& position,
                                                         std::uint32_t scheduler_class);

// Every emitter of the ambience: rivers, wind, the landscape's emitters and
// the named ones. Gives the ids of the landscape's emitters, in order.
std::vector<std::uint32_t> save_ambient_emitters(const formats::ResourceIndex& resources, LoadedSave& save,
                                                 const AmbienceRecord& ambience, std::int64_t due);

}  // namespace hm::sim
