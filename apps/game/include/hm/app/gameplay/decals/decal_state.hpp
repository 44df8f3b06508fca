// What a game screen keeps between decal rebuilds: the decal of each entity
// template, each template's work radius, and the inputs of the last rebuild.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hm/app/view/scene_assets.hpp"
#include "hm/formats/world/entity.hpp"

namespace hm::app {

// A template's decal; null for a template without one.
using SharedDecalDescription = std::shared_ptr<const formats::DecalDescription>;

// A template's work radius as its "{}:radius" resource gives it; no decal
// name when the resource is missing or does not read.
struct RadiusEntry {
    std::int32_t radius = 0;
    std::optional<std::string> decal;
};

// A work-radius ring in map cells, with the decal it is drawn with.
struct DecalRing {
    std::int32_t x = 0, y = 0, r = 0;
    std::string decal;
};

// The inputs of one rebuild; equal keys give equal decals.
struct DecalKey {
    std::uint64_t terrain_revision = 0;
    std::uint64_t entity_fingerprint = 0;
    std::uint32_t town_revision = 0;
    std::vector<std::array<std::int32_t, 3>> rings;  // centre x, centre y, radius
    bool operator==(const DecalKey&) const = default;
};

// A placed entity's decal state: a flag that makes the decal opaque, and the
// variant of the template's decal to show.
struct EntityDecalState {
    std::uint8_t flag = 0;
    std::int32_t variant = 0;
};
// By placed-entity index.
using EntityDecalStates = std::map<std::uint64_t, EntityDecalState>;

}  // namespace hm::app
