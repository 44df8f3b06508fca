// Builders of saved towns for tests: a complete, writable game state in a few
// calls, entities with their components, and whole .sav files.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/save/summary.hpp"
#include "hm/formats/save_tree/state.hpp"

namespace hm::testkit {

// A terrain map of the given block version with size × size cells (each cell
// its index as four bytes) and one value in each list the version holds.
formats::MapComponent make_save_map(std::int32_t size = 4, std::uint32_t version = 6);

// The smallest state that writes and reads back: every table at its defaults,
// a camera, a map, 624 generator words (1, 2, 3, ...) at position 0, five empty class lists,
// a town name and the resource names of the map in the reference table.
formats::SavedGameState make_minimal_state(std::uint32_t version = 3);

// The id of name in the reference table, added under the next free id when
// it is not there yet.
std::uint32_t save_reference(formats::SavedGameState& state, std::string_view name);

// A ComponentEntity with one object of each given component type, whose
// base.entity points back to it; the entity joins the scheduler's entity list
// (with its scheduling entry) and the class list of scheduler_class.
// Returns the entity's index. The types must be registered.
std::uint32_t add_save_entity(formats::SavedGameState& state, std::initializer_list<std::string_view> components,
                              std::uint32_t scheduler_class = 0);

// The index of the first component of type_name of an entity.
std::uint32_t save_component(const formats::SavedGameState& state, std::uint32_t entity, std::string_view type_name);

// A summary as a new game writes it, with the given town name.
formats::SaveSummary make_save_summary(std::string_view name = "Testburg");

// The game-state section bytes and a whole .sav file; stops the test
// program when the state cannot be written (a broken fixture).
std::vector<std::uint8_t> make_state_bytes(const formats::SavedGameState& state);
std::vector<std::uint8_t> make_save_file(const formats::SavedGameState& state,
                                         const formats::SaveSummary& summary = make_save_summary());

// A town of about `citizens` citizens with homes, workplaces, jobs and action
// stacks, for benchmarks and size tests.
formats::SavedGameState make_large_state(std::size_t citizens);

}  // namespace hm::testkit
