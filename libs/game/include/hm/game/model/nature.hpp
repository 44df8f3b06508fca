// The natural parts of an entity template: how a natural resource grows,
// spreads and ends, how a new map is seeded with it, which variants and
// models it may take, its group, and the events its end animation may sound.
// The template index fills them from the template's components; the nature
// rules only read them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hm/game/model/character_store.hpp"

namespace hm::game {

// How the model of a growing entity follows its growth.
inline constexpr std::uint8_t kGrowthFormScaled = 0;
inline constexpr std::uint8_t kGrowthFormSpreading = 1;
// Does not grow and has no growth state (a stone).
inline constexpr std::uint8_t kGrowthFormFixed = 2;

// How a natural entity grows (months of 300 s; temperatures on the scale
// where 32 is freezing), spreads, and what its end leaves in the soil. A
// template without a growth component counts as `Fixed`.
struct GrowthParams {
    // The individual's maximum growth: `rand_float_tol` × tolerance + base;
    // a base of 0 or less gives every individual the maximum -1.
    float maximum_base = 0;
    float maximum_tolerance = 0;
    // Months to grow by 1.0; also the period of a spawn entry naming this
    // template as its child.
    float growth_months = 0;
    float best_temperature = 0;
    float temperature_range = 0;
    // The soil change when an individual ends on a cell whose last resource
    // was this template, and when it was another.
    float soil_effect_repeat = 0;
    float soil_effect = 0;
    // Largest cell offset of a seed or child on each axis.
    std::int32_t spread_radius = 0;
    // Months between seed drops (whole months in the data).
    float seed_months = 0;
    // A seed or child is placed with chance 1 / this.
    std::int32_t spread_odds = 0;
    float seed_min_growth = 0;
    // Most occupied cells, and most of the same group, among the 8
    // neighbours.
    std::int32_t max_neighbours = 0;
    std::int32_t max_same_neighbours = 0;
    // The least growth level shown.
    float minimum_display = 0;
    bool temperature_sensitive = false;
    bool drops_seeds = false;
    std::uint8_t growth_form = kGrowthFormScaled;
    friend bool operator==(const GrowthParams&, const GrowthParams&) = default;
};

// How a new map is seeded with the template: density noise, variant noise,
// the ground it takes and how far an entity sits from its cell's centre.
struct SeedingParams {
    float noise_persistence = 0;
    float noise_octaves = 0;  // 0 or less: the noise is 0.5 everywhere
    float noise_scale = 0;    // cells per noise unit
    float noise_threshold = 0;
    float density = 0;  // a candidate cell is taken when a draw is at most this
    float variant_noise_persistence = 0;
    float variant_noise_octaves = 0;
    float variant_noise_scale = 0;
    float variant_threshold = 0;
    // One chance in this many that the variant is drawn, not chosen by noise.
    std::int32_t random_variant_odds = 0;
    float min_height = 0;
    float max_height = 0;
    float min_flatness = 0;  // least upright component of the ground normal
    float jitter = 0;        // largest offset from the cell's centre per axis
    bool cluster_variants = false;
    // At the end of its life the entity plays its end animation (clip 2)
    // before it goes.
    bool fall_on_death = false;
    friend bool operator==(const SeedingParams&, const SeedingParams&) = default;
};

struct NaturalVariant {
    std::uint32_t model_count = 0;
    friend bool operator==(const NaturalVariant&, const NaturalVariant&) = default;
};

// One record of the template's event table: an animation event of this name
// sends the payload with the given chance.
struct TemplateEvent {
    std::string name{};
    std::optional<std::vector<std::uint8_t>> payload{};
    float chance = 0;
    friend bool operator==(const TemplateEvent&, const TemplateEvent&) = default;
};

// What the nature rules read of a template besides its growth and spawn
// list.
struct NaturalParts {
    std::optional<SeedingParams> seeding{};
    // The variants of the model, each with its model count; absent for a
    // template whose model has no variant list.
    std::optional<std::vector<NaturalVariant>> variants{};
    // Used when the variant is not drawn; a negative value counts as 0.
    std::int32_t fixed_variant = 0;
    std::int32_t fixed_model = 0;
    // The variant is drawn uniformly from the list.
    bool random_variant = false;
    // Templates are of one group when both have none or both the same name.
    std::optional<std::string> group{};
    std::vector<TemplateEvent> events{};
    // The clips of each variant's model as its end animation plays them
    // (duration, looping, event marks); the same groups as the template's
    // `variant_animations`.
    std::vector<std::vector<AnimationClipData>> variant_clips{};
    // The fixed footprint size (w, h) of the template's placement
    // description, which a start area's entity takes over its own.
    std::optional<std::array<std::int32_t, 2>> fixed_footprint{};
    friend bool operator==(const NaturalParts&, const NaturalParts&) = default;
};

}  // namespace hm::game
