// Player commands: everything a player does to a town. The game screen, the
// relay and recordings carry them; the simulation applies them between steps.
// Variant and field order is the order of both the wire form and the
// recording form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "hm/game/model/command.hpp"

namespace hm::sim {

// A building or object to place, as the placement tool found it.
struct Placement {
    std::uint64_t template_index = 0;  // `template`: entity template index
    hm::game::Rect rect;
    std::array<float, 3> position{};
    std::int32_t degrees = 0;
    std::uint64_t variant = 0;
    hm::game::PlacementRules rules;
    friend bool operator==(const Placement&, const Placement&) = default;
};

// The result of dragging a drag tool from one cell to another.
struct Drag {
    std::string template_name;  // `template`: the tool's template name
    std::int32_t start = 0;
    std::int32_t end = 0;
    std::int32_t rotation = 0;
    std::optional<std::array<std::int32_t, 4>> restrict_rect;  // `restrict`: x0, y0, x1, y1
    bool manhattan = false;
    friend bool operator==(const Drag&, const Drag&) = default;
};

namespace path_target {
struct Placed {
    std::uint64_t index = 0;
    friend bool operator==(const Placed&, const Placed&) = default;
};
struct Citizen {
    std::uint64_t index = 0;
    friend bool operator==(const Citizen&, const Citizen&) = default;
};
}  // namespace path_target

using PathTarget = std::variant<path_target::Placed, path_target::Citizen>;

namespace player_command {
struct Town {
    hm::game::Command command;
    friend bool operator==(const Town&, const Town&) = default;
};
struct ApplyQueued {
    bool with_calendar = false;
    friend bool operator==(const ApplyQueued&, const ApplyQueued&) = default;
};
struct Upgrade {
    std::uint64_t entity = 0;
    std::string template_path;  // `template`: entity template resource path
    friend bool operator==(const Upgrade&, const Upgrade&) = default;
};
struct StartTool {
    std::string template_path;  // `template`, possibly with a ":object" suffix
    friend bool operator==(const StartTool&, const StartTool&) = default;
};
struct Place {
    Placement placement;
    friend bool operator==(const Place&, const Place&) = default;
};
struct DragCommand {  // the `Drag` variant
    Drag drag;
    friend bool operator==(const DragCommand&, const DragCommand&) = default;
};
struct PathQuery {
    PathTarget entity;
    friend bool operator==(const PathQuery&, const PathQuery&) = default;
};
struct RandomTownName {
    std::int32_t max_length = 0;
    friend bool operator==(const RandomTownName&, const RandomTownName&) = default;
};
struct RenameTown {
    std::string name;
    friend bool operator==(const RenameTown&, const RenameTown&) = default;
};
struct SetSpeed {
    std::uint8_t speed = 0;
    friend bool operator==(const SetSpeed&, const SetSpeed&) = default;
};
struct SetPaused {
    bool paused = false;
    friend bool operator==(const SetPaused&, const SetPaused&) = default;
};
// The town's production limit of one material category (0..20), as the
// limit editors and the windows' limit pages set it.
struct SetCategoryLimit {
    std::uint32_t category = 0;
    std::int32_t value = 0;
    friend bool operator==(const SetCategoryLimit&, const SetCategoryLimit&) = default;
};
// One of the six switches (0..5) of the notifications the town posts.
struct SetNotifyFilter {
    std::uint32_t filter = 0;
    bool on = false;
    friend bool operator==(const SetNotifyFilter&, const SetNotifyFilter&) = default;
};
// The name a player gave a placed entity; an empty name gives the entity
// back its template's.
struct RenameEntity {
    std::uint64_t entity = 0;
    std::string name;
    friend bool operator==(const RenameEntity&, const RenameEntity&) = default;
};
}  // namespace player_command

// 14 variants in this order; new ones go at the end, so the forms of older
// recordings keep their meaning.
using PlayerCommand =
    std::variant<player_command::Town, player_command::ApplyQueued, player_command::Upgrade,
                 player_command::StartTool, player_command::Place, player_command::DragCommand,
                 player_command::PathQuery, player_command::RandomTownName, player_command::RenameTown,
                 player_command::SetSpeed, player_command::SetPaused, player_command::SetCategoryLimit,
                 player_command::SetNotifyFilter, player_command::RenameEntity>;

}  // namespace hm::sim
