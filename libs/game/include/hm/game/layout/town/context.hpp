// Building the town context of a pass, and the calendar values it carries.
#pragma once

#include <cstdint>
#include <vector>

#include "hm/game/model/context.hpp"

namespace hm::game {

// A fresh context over the town: working state empty, `elapsed` 0, the
// per-citizen `can_work` and `character_shared` lists computed, the values
// copied. It borrows the town, the generator, the terrain and the hooks for
// the life of the pass.
TownContext build_town_context(Town& town, core::Mt19937& rng, const terrain::HeightField& heights,
                               const RuleHooks& hooks, const TownContextValues& values);
// The same context with its per-citizen lists left empty, for a pass that
// reads them only now and then: it fills them first when it does.
TownContext build_town_context_without_lists(Town& town, core::Mt19937& rng, const terrain::HeightField& heights,
                                             const RuleHooks& hooks, const TownContextValues& values);
// Fills the per-citizen lists as `build_town_context` does, from the town as
// it stands.
void fill_town_context_lists(TownContext& ctx);
// Fills `can_work` alone, as `fill_town_context_lists` would, for a pass
// that never reads `character_shared` (left empty).
void fill_town_context_can_work(TownContext& ctx);

// Hands the context's `can_work` and `character_shared` lists back when its
// pass is done (they are left empty), so that the next build on this thread
// refills their room instead of making new lists. What a build computes does
// not depend on it.
void keep_town_context_lists(TownContext& ctx);

// Whether each citizen may be hired: present, of working age (threshold value
// 0; NaN never) and not barred by bit 0 of its work flags. As long as the
// shorter of the base and citizen record lists.
std::vector<std::uint8_t> compute_can_work(const Town& town, const Thresholds& thresholds);
// The same list written into `out`, whose room is reused.
void fill_can_work(const Town& town, const Thresholds& thresholds, std::vector<std::uint8_t>& out);

// Per base record: the shared character entry of its sex (entry 0 for a set
// sex flag, entry 1 for a clear one) when that entry exists and is filled.
std::vector<std::optional<std::size_t>> compute_character_shared(const Town& town);

// The month 0 .. 11 of a time in the year (seconds).
std::int32_t month_of_year(float time_in_year);

// A threshold value read as f32 or i32.
float threshold_f32(const Thresholds& t, std::size_t i);
std::int32_t threshold_i32(const Thresholds& t, std::size_t i);

}  // namespace hm::game
