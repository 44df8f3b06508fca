// The room of ended action levels, kept on the thread for the next level
// that is pushed: a plan pushes a few levels per citizen and step and the
// stack runner ends as many, so in a running town no level allocates.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

#include "hm/game/model/character.hpp"

namespace hm::game {

// An empty level, with the room of an ended one when one is kept.
std::vector<ActionEntry> take_action_level();

// Destroys the level's entries now and keeps its room for a later level
// (up to a small number of levels of a few entries each; others are freed).
void give_back_action_level(std::vector<ActionEntry>&& level);

// Makes room in the stack's level list for one more level: a list without
// room takes one kept from an emptied stack (or a new one with room for a
// plan's levels), so that a citizen's new stack does not grow level by level.
void make_level_room(std::vector<std::vector<ActionEntry>>& levels);

// The emptied stack's lists (its levels already given back) hand their room
// to the same lists of `to` where those have none; a level list left over
// is kept for the next new stack.
void keep_stack_room(ActionStack& to, ActionStack&& emptied);

// A walk's record with every value at its default, in the box (and with the
// path room) of an ended walk when one is kept. The ended levels' walks are
// kept as their levels are given back.
std::unique_ptr<action::MoveTo> new_move_record();

// An empty goods list for an action, with the room of an ended action's list
// when one is kept (the ended levels' lists are kept as their levels are
// given back).
std::vector<MaterialCount> take_item_list();

// A goods list holding `items`, in kept room when there is some.
std::vector<MaterialCount> take_item_list(std::initializer_list<MaterialCount> items);

// Keeps `count` more empty goods lists with the room of an action's goods
// (within the room's bound), for the lists that a job's workers take at once:
// a job being filed allocates anyway, its first cycles later do not.
void reserve_item_lists(std::size_t count);

}  // namespace hm::game
