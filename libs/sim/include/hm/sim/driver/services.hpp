// Small services of the simulation: a saved (material, count) block read
// into the town's raw materials, the model and transform of a citizen or
// placed entity for the highlight, and the worker places per profession.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/formats/save_fields/fields.hpp"
#include "hm/game/model/town.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::sim {

struct MaterialItem {
    std::uint64_t material = 0;  // raw-material index
    std::int32_t count = 0;
    friend bool operator==(const MaterialItem&, const MaterialItem&) = default;
};

// `material` must be an Ext that the reference table names and whose raw
// material can be interned; otherwise none, which ends the caller's list.
// `count` is read as a saved integer (U16 and other kinds read 0).
std::optional<MaterialItem> read_material_item(const formats::Fields& block,
                                               const std::map<std::uint32_t, std::string>& references,
                                               const formats::ResourceIndex& resources,
                                               std::vector<game::RawMaterial>& materials);

struct ModelTransform {
    std::string model{};
    std::array<std::array<float, 3>, 3> columns{};  // rotation about z times scale
    std::array<float, 3> translation{};
    friend bool operator==(const ModelTransform&, const ModelTransform&) = default;
};

// Target kind 1: a citizen; any other: a placed entity. None when anything
// it needs is missing.
std::optional<ModelTransform> entity_model_transform(std::int32_t kind, std::uint64_t index, const SimState& sim);

}  // namespace hm::sim
