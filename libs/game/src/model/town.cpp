// The town record's special members, made once here for every unit that
// holds a town.
#include "hm/game/model/town.hpp"

#include <type_traits>

namespace hm::game {

Town::Town() = default;
Town::Town(Town&&) noexcept = default;
Town& Town::operator=(Town&&) noexcept = default;
Town::~Town() = default;

// Moving each member must not throw: the noexcept above promises it.
static_assert(std::is_nothrow_move_constructible_v<Agents> && std::is_nothrow_move_assignable_v<Agents>);
static_assert(std::is_nothrow_move_constructible_v<JobRegistry> && std::is_nothrow_move_assignable_v<JobRegistry>);
static_assert(std::is_nothrow_move_constructible_v<CharacterStore> &&
              std::is_nothrow_move_assignable_v<CharacterStore>);

}  // namespace hm::game
