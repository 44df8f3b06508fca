// Walking along paths of cells, the per-step advance of a character, and
// sending characters walking.
#include "hm/game/agents/character/movement.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "hm/core/assert.hpp"
#include "hm/core/crt.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/agents/character/actions.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/town/actions.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/game/layout/town/level_room.hpp"
#include "hm/path/pathfind/cell_room.hpp"
#include "hm/path/pathfind/grid.hpp"

namespace hm::game {

namespace {

constexpr float kArrivalDistance = 0.05f;
constexpr std::uint8_t kKindNoHeight = 11;

struct Profile {
    std::array<std::int32_t, 11> costs;
    bool flag;
};
constexpr std::array<Profile, 4> kProfiles{{
    {{3, 3, 4, 8, 16, 16, 16, 16, 16, 3, 4}, true},
    {{16, 16, 4, 4, 16, 16, 16, 4, 4, 4, 4}, true},
    {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, false},
    {{10, 10, 10, 10, 10, 10, 10, 5, 1, 5, 10}, true},
}};

float distance_2d(Vec3 a, Vec3 b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

void head_to_cell(CharacterRecord& character, std::int32_t width, std::int32_t cell) {
    const Vec3 c = cell_centre(width, cell);
    head_towards(character, c.x, c.y);
}

void start_walking(const action::MoveTo& move, CharacterRecord& character, SharedAnimations& registry,
                   const AnimationSet* set, std::int32_t clip) {
    (void)move;
    play_character_animation(character.animations, registry, set,
                             static_cast<std::uint64_t>(static_cast<std::uint32_t>(clip)), 0);
    character.speed = character.normal_speed;
}

std::uint8_t cell_byte(const MoveMap& map, std::int32_t cell) {
    if (cell < 0 || static_cast<std::size_t>(cell) >= map.cell_types.size()) return 0xFF;
    return map.cell_types[static_cast<std::size_t>(cell)];
}

// The move's speed factor times the speed of the ground under the walker
// (all eight bits of its cell byte), or times its fixed speed when it
// follows.
float walking_speed(const action::MoveTo& move, const CharacterRecord& character, const MoveMap& map,
                    std::int32_t here) {
    float base = 1.0f;
    if (move.following) {
        base = character.fixed_speed;
    } else {
        const std::uint8_t byte = cell_byte(map, here);
        if (byte == 0) base = character.speed_kind0;
        else if (byte == 1 || byte == 9) base = character.speed_kind1;
    }
    return move.speed_factor * base;
}

}  // namespace

namespace {

// The column or row under world coordinate v before it is clamped onto the
// map.
std::int32_t unclamped_line(std::int32_t width, float v) {
    return core::sat_f32_to_i32(v + static_cast<float>(width >> 1));
}

std::int32_t clamped_cell(std::int32_t width, std::int32_t column, std::int32_t row) {
    return std::clamp(column, 0, width - 1) + std::clamp(row, 0, width - 1) * width;
}

// A world coordinate kept on the map: from the map's first edge up to the
// last value whose column or row (the sum of `unclamped_line`) is still the
// map's last one. NaN stays NaN (the cell queries take it as the first).
// The last such value for `width`.
float map_high_edge(std::int32_t width) {
    const float half = static_cast<float>(width >> 1);
    const float low = -half;
    const float end = static_cast<float>(width);
    float high = std::nextafter(end - half, low);
    while (high + half >= end) high = std::nextafter(high, low);
    return high;
}

// Inlined: each moving walker clamps both coordinates every step.
[[gnu::always_inline]] inline float clamp_to_map(std::int32_t width, float v) {
    const float low = -static_cast<float>(width >> 1);
    if (v < low) return low;
    // Every walker of a town clamps on the same map: its edge is kept from
    // the last call on this thread instead of being searched for again.
    struct Edge {
        std::int32_t width = 0;
        float high = 0.0f;
    };
    thread_local Edge edge;
    if (edge.width != width) edge = Edge{width, map_high_edge(width)};
    if (v > edge.high) return edge.high;
    return v;
}

// `world_to_cell`, inlined into the walk's step, which asks it twice per
// walker and step.
[[gnu::always_inline]] inline std::int32_t cell_of_point(std::int32_t width, float x, float y) {
    HM_ASSERT(width >= 1, "a map without cells");
    return clamped_cell(width, unclamped_line(width, x), unclamped_line(width, y));
}

}  // namespace

std::int32_t world_to_cell(std::int32_t width, float x, float y) { return cell_of_point(width, x, y); }

Vec3 cell_centre(std::int32_t width, std::int32_t cell) {
    HM_ASSERT(width >= 1, "a map without cells");
    const float offset = static_cast<float>(width / 2) - 0.5f;
    return Vec3{static_cast<float>(cell % width) - offset, static_cast<float>(cell / width) - offset, 0.0f};
}

void head_towards(CharacterRecord& character, float x, float y) {
    float dx = x - character.position.x;
    float dy = y - character.position.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len != 0.0f) {
        dx = dx / len;
        dy = dy / len;
    }
    character.direction = Vec3{dx, dy, 0.0f};
    character.flag_28 = 0;
    character.target_heading = core::crt_atan2f(-dx, dy) * 57.29578f;
}

void set_movement_profile(path::PathSearch& search, std::int32_t profile) {
    if (profile < 0 || profile > 3) return;
    const Profile& p = kProfiles[static_cast<std::size_t>(profile)];
    for (std::size_t k = 0; k < p.costs.size(); ++k) search.kind_costs[k] = p.costs[k];
    search.diagonal = p.flag;
    search.manhattan = false;
    search.occupied_blocks = false;
}

std::int32_t start_move(action::MoveTo& move, CharacterRecord& character, const MoveMap& map,
                        SharedAnimations& registry, const AnimationSet* set) {
    if (distance_2d(character.position, move.target) < kArrivalDistance) return kActionDone;
    // A walk started again after a pause plans from where it stands: left on
    // its old path index it would never take the new path up nor start its
    // walk clip again, and would stand still for good.
    move.path_index = -1;
    const std::int32_t from = cell_of_point(map.width, character.position.x, character.position.y);
    const std::int32_t to = cell_of_point(map.width, move.target.x, move.target.y);
    if (from == to) {
        std::vector<std::int32_t> here = path::take_path_cells();
        here.push_back(from);
        move.pending_path = std::optional<std::vector<std::int32_t>>(std::move(here));
        move.waiting = true;
        head_to_cell(character, map.width, from);
        start_walking(move, character, registry, set, move.walk_clip);
        return kActionRunning;
    }
    if (map.path_finder == nullptr) {
        move.pending_path = std::optional<std::vector<std::int32_t>>{};
        return kActionFailed;
    }
    set_movement_profile(*map.path_finder, move.cost_mode);
    auto found = path::find_path(*map.path_finder, map.cell_types, map.regions,
                                       static_cast<std::uint32_t>(move.flags), from, to);
    move.waiting = true;
    if (!found) {
        move.pending_path = std::optional<std::vector<std::int32_t>>{};
        return kActionFailed;
    }
    move.pending_path = std::optional<std::vector<std::int32_t>>(std::move(found->cells));
    return kActionRunning;
}

std::int32_t step_move(action::MoveTo& move, CharacterRecord& character, const MoveMap& map,
                       SharedAnimations& registry, const AnimationSet* set) {
    if (move.path_index == -1) {
        if (!move.pending_path) {
            const std::int32_t r = start_move(move, character, map, registry, set);
            move.waiting = false;
            return r == kActionFailed ? kActionFailed : kActionRunning;
        }
        if (move.waiting) {
            move.waiting = false;
            return kActionRunning;
        }
        auto result = std::move(*move.pending_path);
        move.pending_path.reset();
        if (!result || result->empty()) {
            if (result) path::give_back_path_cells(std::move(*result));
            return kActionFailed;
        }
        const std::size_t kept = std::min(result->size(), action::kMaxMovePath);
        // The found list becomes the path when the path has no room for it,
        // so a new walk takes up its first path without allocating.
        if (move.path.capacity() < kept) {
            std::swap(move.path, *result);
            move.path.resize(kept);
        } else {
            move.path.assign(result->begin(), result->begin() + static_cast<std::ptrdiff_t>(kept));
        }
        path::give_back_path_cells(std::move(*result));
        move.path_index = 1;
        // A path of one cell (the walker already stands in the destination
        // cell) has no cell 1: it steers at the destination point instead.
        if (move.path.size() > 1) head_to_cell(character, map.width, move.path[1]);
        else head_towards(character, move.target.x, move.target.y);
        start_walking(move, character, registry, set, move.walk_clip);
        return kActionRunning;
    }

    const std::int32_t here = cell_of_point(map.width, character.position.x, character.position.y);
    const std::int32_t goal = cell_of_point(map.width, move.target.x, move.target.y);
    if (here == goal) {
        if (distance_2d(character.position, move.target) < kArrivalDistance) return kActionDone;
        // The last part of the way is walked at the walking speed too: a
        // walker that started inside the goal cell has only its resting
        // speed (none, for a nomad) and would never cover it.
        character.speed = walking_speed(move, character, map, here);
        head_towards(character, move.target.x, move.target.y);
        return kActionRunning;
    }
    const auto length = static_cast<std::int32_t>(move.path.size());
    if (length < 2) return kActionRunning;
    if (move.path_index >= length) {
        start_walking(move, character, registry, set, move.stand_clip);
        move.path_index = -1;
        return kActionRunning;
    }

    character.speed = walking_speed(move, character, map, here);

    const std::int32_t index = std::max(move.path_index, 0);
    if (here != move.path[static_cast<std::size_t>(index)]) return kActionRunning;
    move.path_index = index + 1;
    // The cell after it, capped at the last slot a path keeps and at the
    // cells this path has.
    const std::int32_t next = std::min({move.path_index, static_cast<std::int32_t>(action::kMaxMovePath) - 1,
                                        length - 1});
    head_to_cell(character, map.width, move.path[static_cast<std::size_t>(next)]);
    return kActionRunning;
}

void advance_character(CharacterRecord& character, const MoveMap& map, const TownFloors& floors,
                       const terrain::HeightField& heights) {
    HM_ASSERT(map.width >= 1, "a map without cells");
    // The stride is the root's step length (never negative) times the
    // speed: only a positive speed and a root that moved (a positive sum of
    // squares) can make it positive. A character at rest (speed 0) or
    // playing a clip in place takes no root length at all, and the square
    // root stays off the path of the many that stand.
    if (character.speed > 0.0f && !character.pose.empty()) {
        // Read in place: a copy of the key went through the stack.
        const Vec3& t = character.pose.front().translation;
        const float tx = t.x;
        const float ty = t.y;
        const float tz = t.z;
        const float squared = tx * tx + ty * ty + tz * tz;
        if (squared > 0.0f) {
            const float distance = std::sqrt(squared) * character.speed;
            if (distance > 0.0f) {
                character.position.x = character.position.x + character.direction.x * distance;
                character.position.y = character.position.y + character.direction.y * distance;
                // A stride that overshoots a point on the map's edge would
                // leave the map: the walker stops at the edge, in the cell
                // that every query of the map clamps such a point to.
                if (map.bounded) {
                    character.position.x = clamp_to_map(map.width, character.position.x);
                    character.position.y = clamp_to_map(map.width, character.position.y);
                }
            }
        }
    }
    const float px = character.position.x;
    const float py = character.position.y;
    // A walker on the point of its kept ground sample (one that stands)
    // takes the sample's column and row; any other point is truncated onto
    // the grid once, for its cell here and for the floor's and the terrain's
    // cell (the same sums).
    const bool kept_point = on_kept_point(character.ground, map.width, heights, px, py);
    std::int32_t column = 0;
    std::int32_t row = 0;
    std::int32_t cell = 0;
    if (kept_point) {
        column = character.ground.column;
        row = character.ground.row;
        cell = column + row * map.width;
    } else {
        column = unclamped_line(map.width, px);
        row = unclamped_line(map.width, py);
        cell = clamped_cell(map.width, column, row);
    }
    if (path::cell_kind(cell_byte(map, cell)) == kKindNoHeight) {
        character.position.z = 0.0f;
    } else if (character.use_fixed_height) {
        character.position.z = character.fixed_height;
    } else {
        const auto at = static_cast<std::size_t>(cell);
        const float floor =
            kept_point
                ? walker_floor_height_on_kept_point(floors, map.width, heights, px, py, at, character.ground)
                : walker_floor_height(floors, map.width, heights, px, py, column, row, at, character.ground);
        character.position.z = std::max(floor, character.min_height);
    }
}

std::unique_ptr<action::MoveTo> walk_action(core::Mt19937& rng, Vec3 target) {
    auto move = new_move_record();
    move->walk_clip = 1;
    move->stand_clip = 0;
    move->target = target;
    move->flags = kWalkKindMask;
    move->cost_mode = kCitizenCostProfile;
    move->speed_factor = 1.0f + 0.1f * core::rand_float_tol(rng);
    move->path_index = -1;
    move->following = false;
    return move;
}

namespace {

CharacterRecord* store_character(CharacterStore& store, EntityId id) {
    if (auto it = store.nomads.find(id); it != store.nomads.end()) return &it->second.character;
    if (auto it = store.animals.find(id); it != store.animals.end()) return &it->second.character;
    if (auto it = store.boats.find(id); it != store.boats.end()) return &it->second.character;
    return nullptr;
}

const AnimationSet* character_set(const Town& town, const CharacterRecord& character) {
    if (!character.animation_set) return nullptr;
    const std::uint64_t entry = *character.animation_set;
    if (entry >= town.shared_characters.size() || !town.shared_characters[entry]) return nullptr;
    const auto& sets = town.characters.animation_sets;
    const auto it = sets.find(town.shared_characters[entry]->animation_set);
    return it == sets.end() ? nullptr : &it->second;
}

}  // namespace

void character_walk_to(Town& town, core::Mt19937& rng, EntityId id, Vec3 target) {
    CharacterRecord* character = store_character(town.characters, id);
    if (character == nullptr) return;
    const AnimationSet* set = character_set(town, *character);
    if (set == nullptr) return;
    auto move = walk_action(rng, target);
    ActionStack stack = std::exchange(character->actions, ActionStack{});
    std::vector<Inventory> no_inventories;
    abort_character_actions(stack, *character, town.shared_animations, set, no_inventories);
    push_character_level(stack, *character, town.shared_animations, set, CharacterAction{std::move(move)});
    character->actions = std::move(stack);
}

const CitizenRecord& plan_walk_and_wait(TownContext& ctx, CitizenIndex citizen, Vec3 target,
                                        std::int32_t message, float wait_seconds) {
    Town& town = ctx.town;
    HM_ASSERT(citizen < town.agents.character_records.size() && citizen < town.agents.citizen_records.size(),
              "citizen index outside the citizen lists");
    CharacterRecord& character = town.agents.character_records[citizen];
    // A citizen plays the set of its sex's shared character; the record's
    // own set entry is the store characters' (nomads, animals, boats).
    const AnimationSet* set = citizen_character(ctx, citizen).set;
    ActionStack stack = replace_order_with_action(town.inventories, citizen, character, set, ctx.hooks);
    SharedAnimations& registry = town.shared_animations;

    ComponentMessage note{.message = message, .component_type = 1};
    push_character_level(stack, character, registry, set, action::SendComponentMessage{note});
    action::PerformWork wait{.facing = -1000.0f, .clip = 8, .duration = seconds_to_micros(static_cast<double>(wait_seconds)),
                             .elapsed = 0, .use_tool = false};
    push_character_level(stack, character, registry, set, wait);
    push_character_level(stack, character, registry, set, CharacterAction{walk_action(ctx.rng, target)});
    character.actions = std::move(stack);

    CitizenRecord& record = town.agents.citizen_records[citizen];
    set_flag(record.health_events, HealthEvent::Active);
    record.supply_activity = 0;
    record.job = kNoJob;
    return record;
}

void turn_character(CharacterTurn& turn) {
    const float relative = turn.displayed_yaw - turn.base_yaw;
    float d = turn.target_yaw - relative;
    if (d >= 180.0f) {
        d -= 360.0f;
    } else if (d <= -180.0f) {
        d += 360.0f;
    }
    float next = turn.target_yaw;
    if (std::fabs(d) > 0.1f) {
        const float f = turn.smoothing;
        next = f * relative + (1.0f - f) * (relative + d);
        if (next > 180.0f) {
            next -= 360.0f;
        } else if (next < -180.0f) {
            next += 360.0f;
        }
    }
    turn.displayed_yaw = turn.base_yaw + next;
}

}  // namespace hm::game
