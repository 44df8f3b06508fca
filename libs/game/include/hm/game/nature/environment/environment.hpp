// The environment's life: a fresh one from the town's climate, its advance
// once per simulation step (temperature, seasons, rain and snow, the weather
// state and the chance of a tornado), and the progress that a save does not
// keep.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hm/core/format_error.hpp"
#include "hm/core/random.hpp"
#include "hm/formats/world/generators.hpp"
#include "hm/game/model/environment.hpp"

namespace hm::game {

// Freezing is at 32; rain falls and tornadoes form only above 34.
inline constexpr float kWarmAbove = 34.0f;
inline constexpr float kYearSeconds = 3600.0f;
inline constexpr float kMonthSeconds = 300.0f;

// A fresh environment for the climate: no effects, no transition times,
// state 0, level 4, temperature 0, the baseline and its target at the
// baseline base, bias 0, slice -1, and the tornado switch of the word.
// The four values after the climate's flag byte are the temperature's:
// baseline base, seasonal amplitude, noise amplitude and baseline spread;
// the three after its monthly table are tornado years, tornado factor and
// the bias spread.
Environment new_environment(const formats::ClimateGenerator& climate, std::uint32_t switch_word);

// The tornado switch of a disaster word (a save's header word 6; a new game
// passes 240 with tornadoes off and 0 with them on): its low byte, signed.
std::int8_t tornado_switch_of(std::uint32_t word);

// Advances the environment to `time_in_year` seconds (the calendar after the
// step) by a step of `dt` seconds; true when a tornado should form now.
bool update_environment(Environment& env, float time_in_year, float dt, core::Mt19937& rng);

// The intensities of the active effects, rain first.
std::vector<float> active_effect_intensities(const Environment& env);

// What a saved town does not keep of its environment: the temperature
// noise's offsets and the tornado timer, for the application's own record of
// a save. Restoring checks the length; on failure the environment is
// unchanged.
std::vector<std::uint8_t> save_environment_progress(const Environment& env);
core::FormatResult<void> restore_environment_progress(Environment& env, std::span<const std::uint8_t> bytes);

}  // namespace hm::game
