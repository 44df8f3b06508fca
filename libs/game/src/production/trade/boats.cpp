// The merchants' boats: the departure of a post's next boat, its route from
// outside the map over the water to the dock and out again, and its way along
// that route, mooring and leaving.
#include <algorithm>
#include <cmath>

#include "hm/core/assert.hpp"
#include "hm/core/crt.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/agents/character/movement.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/agents/views/agent_views.hpp"
#include "hm/game/layout/callbacks/callbacks.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/game/production/trade/trade.hpp"

namespace hm::game {

namespace {

// Brings a merchant to a trading post by boat and takes the boat away again. When the post's
// waiting time is over, a route is planned over the water, a placed entity and a boat record are
// created under one id, and the post is told that the merchant is coming. The update then moves
// the boat through its states: sailing in, docking, docked, leaving and sailing out. It sets only
// direction, heading and speed and reads the position without changing it. The post hears from the
// boat through messages when it moors or runs out of route before docking.
constexpr float kTradeDegrees = 57.29578f;
constexpr float kRadians = 0.017453292f;
// The path finder's water: cell kinds 7, 8 and 9, with the boats' costs.
constexpr std::uint32_t kWaterKinds = 0x380;
constexpr std::int32_t kBoatProfile = 3;
constexpr std::uint32_t kBoatGroup = 2;
// A way point nearer than this (squared, with the boat's height) is passed.
constexpr float kSkipSquared = 36.0f;
// A plain distance, compared with length3, unlike the squared limits around it.
constexpr float kReached = 3.0f;
// Squared, so docking begins less than 8 from the dock, height included.
constexpr float kDockingSquared = 64.0f;
constexpr float kMooredDistance = 0.2f;

// Messages to the post: the boat moored, the boat was removed on its way.
constexpr std::uint32_t kMessageMoored = 9;
constexpr std::uint32_t kMessageLost = 11;

float length3(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The horizontal unit direction from p to t; zero where they meet.
Vec3 heading_to(Vec3 p, Vec3 t) {
    // The z part is dropped, so a difference in height does not tilt the direction. The length
    // test avoids a division by zero and leaves a zero vector.
    float dx = t.x - p.x;
    float dy = t.y - p.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len != 0.0f) {
        dx = dx / len;
        dy = dy / len;
    }
    return {dx, dy, 0.0f};
}

// Yaw 0 points along +y and the angle grows towards -x: a heading of (0, 1) gives 0 degrees and
// (1, 0) gives -90.
float yaw_of(Vec3 heading) { return core::crt_atan2f(-heading.x, heading.y) * kTradeDegrees; }

// The first route point after `from` that lies at least 6 from p,
// horizontally with p's height.
std::optional<std::size_t> next_way_point(const std::vector<Vec3>& route, std::size_t from, Vec3 p) {
    // At height 0 a point 5 away gives 25 and is skipped, while one 6 away gives 36 and is taken.
    // Skipping near points keeps the boat from turning towards every cell centre of the path.
    for (std::size_t k = from; k < route.size(); ++k) {
        const float dx = route[k].x - p.x;
        const float dy = route[k].y - p.y;
        if (dx * dx + dy * dy + p.z * p.z >= kSkipSquared) return k;
    }
    return std::nullopt;
}

// The first description value serves twice, as the first of the nine values and as the radius. The
// speed factor is also kept as the normal speed.
CharacterRecord new_boat_agent(const formats::CharacterDescription& d, Vec3 start, float speed_factor) {
    CharacterRecord c;
    c.values.values = {d.float_1, d.float_2, d.float_3, d.float_4, d.float_5, d.float_6, d.float_7, d.float_8,
                       d.float_9};
    c.values.flag = d.flag;
    c.radius = d.float_1;
    c.position = start;
    c.speed = speed_factor;
    c.normal_speed = speed_factor;
    // A boat plays the shared character of its variant (0), as the nomads do.
    c.animation_set = 0;
    return c;
}

}  // namespace

// Speed goes back to the boat's own factor with each clip, which also ends the slowdown of docking
// once the moored clip starts.
void boat_play_animation(Town& town, const RuleHooks&, TradeBoat& boat, std::uint64_t clip) {
    const AnimationSet* set = store_animation_set(town, boat.character);
    play_character_animation(boat.character.animations, town.shared_animations, set, clip, 0);
    boat.character.speed = boat.speed_factor;
}

// Joins up to four parts: the leading points outside the map, the water path to the dock, the
// water path back, and the points after the first run inside the map. If either search fails or is
// cut short, only the leading outside points remain, and the route is empty if there were none.
BoatRoute plan_boat_route(std::int32_t width, const terrain::HeightField& heights, const TownFloors& floors,
                          path::PathSearch& search, std::span<const std::pair<std::int32_t, std::int32_t>> points,
                          Vec3 dock, float dock_yaw) {
    HM_ASSERT(width >= 1, "a map without cells");
    // World coordinates have their origin in the middle of the map. With a width of 100, x = -50
    // is column 0 and x = 49 is column 99, while x = 50 lies outside.
    const float half = static_cast<float>(width / 2);
    const auto column_of = [&](float v) { return core::sat_f32_to_i32(v + half); };
    const auto inside = [&](const std::pair<std::int32_t, std::int32_t>& p) {
        const std::int32_t c = column_of(static_cast<float>(p.first));
        const std::int32_t r = column_of(static_cast<float>(p.second));
        return c >= 0 && c < width && r >= 0 && r < width;
    };
    // Clamping gives a valid cell even for a dock or point beyond the edge. Cells are numbered row
    // by row, so column 3 of row 2 on a map 100 wide is 203.
    const auto cell_of = [&](float x, float y) {
        return std::clamp(column_of(x), 0, width - 1) + std::clamp(column_of(y), 0, width - 1) * width;
    };

    BoatRoute out;
    std::size_t i = 0;
    for (; i < points.size() && !inside(points[i]); ++i)
        out.route.push_back({static_cast<float>(points[i].first), static_cast<float>(points[i].second), 0.0f});
    float ex = 0.0f;
    float ey = 0.0f;
    float xx = 0.0f;
    float xy = 0.0f;
    std::size_t kept = points.size();
    if (i < points.size()) {
        // Finds the last point of the unbroken run inside the map. If points 2 to 4 of six are
        // inside, the boat enters at 2, exits at 4 and resumes the given points at 5. The searched
        // paths replace the points between.
        std::size_t j = i;
        while (j + 1 < points.size() && inside(points[j + 1])) ++j;
        ex = static_cast<float>(points[i].first);
        ey = static_cast<float>(points[i].second);
        xx = static_cast<float>(points[j].first);
        xy = static_cast<float>(points[j].second);
        kept = j + 1;
    }

    // The citizens share the searcher: their settings come back afterwards.
    const auto costs = search.kind_costs;
    const auto mask = search.kind_mask;
    const bool diagonal = search.diagonal;
    const bool manhattan = search.manhattan;
    const bool occupied = search.occupied_blocks;
    // Comes after the settings are copied and before the mask is set, so whatever mask the profile
    // brings, the water mask is the one the searches use.
    set_movement_profile(search, kBoatProfile);
    search.kind_mask = kWaterKinds;
    const std::int32_t dock_cell = cell_of(dock.x, dock.y);
    const auto in = path::astar_cells(search, cell_of(ex, ey), dock_cell);
    // The way back is searched only after a complete way in, because without one the result would
    // be thrown away.
    const auto back = in && !in->cut ? path::astar_cells(search, dock_cell, cell_of(xx, xy)) : std::nullopt;
    // The settings are restored before the results are looked at, so a failed search gives them
    // back too. An early return added above this point would leave the citizens searching with the
    // boats' settings.
    search.kind_costs = costs;
    search.kind_mask = mask;
    search.diagonal = diagonal;
    search.manhattan = manhattan;
    search.occupied_blocks = occupied;

    if (in && back && !in->cut && !back->cut) {
        for (const auto* path : {&*in, &*back}) {
            for (const std::int32_t cell : path->cells) {
                const Vec3 c = cell_centre(width, cell);
                // Path points take the floor height at the cell centre, while points from the list
                // have height 0.
                out.route.push_back({c.x, c.y, floor_height_at(floors, width, heights, c.x, c.y).height});
            }
        }
        for (std::size_t k = kept; k < points.size(); ++k)
            out.route.push_back({static_cast<float>(points[k].first), static_cast<float>(points[k].second), 0.0f});
    }

    // Stands when the route has fewer than two points, since no arrival direction can be worked
    // out then.
    out.docking_yaw = dock_yaw;
    if (out.route.size() >= 2) {
        std::size_t q = 0;
        float best = 0.0f;
        for (std::size_t k = 0; k < out.route.size(); ++k) {
            const Vec3 d{out.route[k].x - dock.x, out.route[k].y - dock.y, out.route[k].z - dock.z};
            const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
            // The strict comparison keeps the earliest of equally near points, so a tie is settled
            // in favour of the way in.
            if (k == 0 || d2 < best) {
                best = d2;
                q = k;
            }
        }
        // The arrival direction is measured over two route points up to the nearest one. At index
        // 1 it starts from point 0. At index 0 the difference is zero, so the dock's own yaw is
        // kept.
        const Vec3 from = out.route[q >= 2 ? q - 2 : 0];
        const Vec3 u{out.route[q].x - from.x, out.route[q].y - from.y, out.route[q].z - from.z};
        const float a = dock_yaw * kRadians;
        const float dot = u.x * -core::crt_sinf(a) + u.y * core::crt_cosf(a);
        // The boat may moor facing either way along the dock, and the side nearer its arrival
        // direction is chosen. With a dock yaw of 90 the forward vector is (-1, 0). Arriving along
        // +x makes the product negative, so the yaw becomes 270, which the next lines bring to
        // -90.
        const float yaw = dot < 0.0f ? dock_yaw + 180.0f : dock_yaw;
        const float r = yaw * kRadians;
        float turned = core::crt_atan2f(core::crt_sinf(r), core::crt_cosf(r)) * kTradeDegrees;
        // Keeps the result above -180 and up to 180, so the same direction is not expressed by two
        // values.
        if (turned <= -180.0f) turned = turned + 360.0f;
        out.docking_yaw = turned;
    }
    return out;
}

// Does nothing but count down until the waiting time is below 1. After that MerchantComing is
// posted even if no boat could be made, because the template has no boat character or "boat"
// point, or the route is empty.
void depart_merchant(TownContext& ctx, EntityId post, Micros elapsed) {
    Town& town = ctx.town;
    Site* site = find_site(ctx, post);
    if (site == nullptr || !site->trade) return;
    site->trade->visit_time = core::saturating_sub(site->trade->visit_time, elapsed);
    if (site->trade->visit_time >= 1) return;

    const auto& description = site_template_of(ctx, *site).trade;
    const PlacedEntity& p = placed_at(ctx, post);
    HM_ASSERT(p.template_index < town.templates.size(), "entity template index outside the list");
    const EntityTemplate& own = town.templates[p.template_index];
    const auto point = std::find_if(own.named_points.begin(), own.named_points.end(),
                                    [](const NamedPoint& n) { return n.name == "boat"; });
    const auto boat_kind = description ? town.boat_characters.find(description->boat_template)
                                       : town.boat_characters.end();
    if (boat_kind != town.boat_characters.end() && point != own.named_points.end()) {
        const Vec3 dock = place_template_point(p, own, point->position);
        // The point's value is an angle in degrees relative to the building, so it turns along
        // with the building's yaw.
        const float dock_yaw = p.yaw + static_cast<float>(point->value);
        const auto width = static_cast<std::int32_t>(ctx.width);
        BoatRoute planned = plan_boat_route(width, ctx.heights, town.town_map.floors, town.agents.path_finder,
                                            town.river_points, dock, dock_yaw);
        if (planned.route.empty()) {
            // Without a route there is no boat, and an id left from an earlier one must not stay
            // with the post.
            site_at(ctx, post).trade->merchant.reset();
        } else {
            const std::uint64_t tmpl = description->boat_template;
            HM_ASSERT(tmpl < town.templates.size(), "boat template index outside the list");
            const Vec3 start = planned.route.front();
            PlacedEntity boat_entity;
            boat_entity.template_index = tmpl;
            boat_entity.bucket = town.templates[tmpl].bucket;
            boat_entity.x = 0;
            boat_entity.y = 0;
            boat_entity.w = 1;
            boat_entity.h = 1;
            boat_entity.variant = 0;
            boat_entity.model = kNoIndex;
            boat_entity.position = start;
            boat_entity.yaw = 0.0f;
            boat_entity.alive = 1;
            // The id is the index the new entity will get, so it has to be read before the push.
            // The push can move the stored entities, so the post's entity, which the dock was
            // worked out from, is not used after it.
            const EntityId id = town.placed.size();
            town.placed.push_back(boat_entity);

            TradeBoat boat;
            boat.post = post;
            boat.character = new_boat_agent(boat_kind->second, start, 1.0f);
            boat.yaw_offset = boat_kind->second.float_2;
            boat.route = std::move(planned.route);
            boat.template_index = tmpl;
            boat.dock = dock;
            boat.dock_yaw = planned.docking_yaw;
            // Aims at the start itself when no later point is at least 6 away. The search begins
            // at 1 because point 0 is where the boat is placed.
            boat.target = start;
            boat.index = 0;
            if (const auto k = next_way_point(boat.route, 1, start)) {
                boat.index = static_cast<std::int32_t>(*k);
                boat.target = {boat.route[*k].x, boat.route[*k].y, 0.0f};
            }
            const Vec3 towards = heading_to(start, boat.target);
            boat.character.target_heading = boat.yaw_offset + core::crt_atan2f(-towards.x, towards.y) * kTradeDegrees;
            boat.character.tree_slot =
                character_tree_add(town.characters, kBoatGroup, id, start, boat.character.radius);
            // The local boat has been moved from here, so the animation must be played on the
            // stored record.
            auto& stored = town.characters.boats.insert_or_assign(id, std::move(boat)).first->second;
            boat_play_animation(town, ctx.hooks, stored, kBoatClipSailing);
            town.town_changed = true;
            site_at(ctx, post).trade->merchant = id;
        }
    }
    machine_post_event(site_at(ctx, post).machine, SiteState::MerchantComing);
}

// Turns the boat towards its target, first choosing a later way point when the current one is less
// than 3 away. Returns false when none is left, with heading and direction unchanged, and the
// caller then removes the boat.
bool steer_boat(TradeBoat& boat) {
    const Vec3 p = boat.character.position;
    const Vec3 gap{boat.target.x - p.x, boat.target.y - p.y, boat.target.z - p.z};
    if (length3(gap) < kReached) {
        const auto k = next_way_point(boat.route, static_cast<std::size_t>(std::max(boat.index, 0)) + 1, p);
        if (!k) return false;
        boat.index = static_cast<std::int32_t>(*k);
        boat.target = {boat.route[*k].x, boat.route[*k].y, 0.0f};
    }
    boat.character.direction = heading_to(p, boat.target);
    boat.docking = false;
    boat.character.target_heading = yaw_of(boat.character.direction);
    return true;
}

void remove_boat(TownContext& ctx, EntityId id) {
    Town& town = ctx.town;
    const auto it = town.characters.boats.find(id);
    if (it == town.characters.boats.end()) return;
    // Copied out first, because erasing the boat destroys the record that holds it. A negative
    // slot means there is nothing to unlink from the tree.
    const std::int32_t slot = it->second.character.tree_slot;
    town.characters.boats.erase(it);
    if (slot >= 0) character_tree_unlink(town.characters, slot);
    // The entity is marked dead and stays in the list, since ids are positions in it and removing
    // one would shift those behind it.
    placed_at(town, id).alive = 0;
    town.ended.push_back(id);  // it leaves the scheduler's buckets with the frame
    town.town_changed = true;
}

void update_boats(TownContext& ctx) {
    Town& town = ctx.town;
    std::vector<EntityId> ids;
    ids.reserve(town.characters.boats.size());
    // The ids are copied because boats are erased during the walk. Each one is looked up again in
    // case an earlier step removed it.
    for (const auto& [id, boat] : town.characters.boats) ids.push_back(id);
    for (const EntityId id : ids) {
        const auto it = town.characters.boats.find(id);
        if (it == town.characters.boats.end()) continue;
        TradeBoat& boat = it->second;
        CharacterRecord& c = boat.character;
        switch (boat.state) {
            case BoatState::SailingIn: {
                if (!steer_boat(boat)) {
                    // The post id must be copied before the removal, which ends the life of the
                    // boat and its record. Neither may be touched afterwards.
                    const std::optional<EntityId> post = boat.post;
                    remove_boat(ctx, id);
                    if (post) trading_post_callback(ctx, *post, kMessageLost);
                    break;
                }
                const Vec3 d{boat.dock.x - c.position.x, boat.dock.y - c.position.y, boat.dock.z - c.position.z};
                // The way point heading set above still holds for this update, and the approach to
                // the dock starts with the next one.
                if (d.x * d.x + d.y * d.y + d.z * d.z < kDockingSquared) {
                    boat.state = BoatState::Docking;
                    boat_play_animation(town, ctx.hooks, boat, kBoatClipDocking);
                }
                break;
            }
            case BoatState::Docking: {
                boat.docking = true;
                const Vec3 d{boat.dock.x - c.position.x, boat.dock.y - c.position.y, boat.dock.z - c.position.z};
                const float dist = length3(d);
                // A boat exactly on the dock keeps the zero vector, as dividing by its length
                // would give invalid numbers.
                if (dist != 0.0f)
                    c.direction = {d.x / dist, d.y / dist, d.z / dist};
                else
                    c.direction = d;
                c.target_heading = boat.dock_yaw;
                // Slows in step with the distance: full speed at 8, half at 4, and no less than
                // 0.33 so that the boat still arrives.
                c.speed = std::min(1.0f, std::max(0.33f, dist * 0.125f)) * boat.speed_factor;
                if (dist < kMooredDistance) {
                    // The state changes before the post is told, so the callback finds the boat
                    // already docked.
                    boat.state = BoatState::Docked;
                    boat_play_animation(town, ctx.hooks, boat, kBoatClipMoored);
                    if (boat.post) trading_post_callback(ctx, *boat.post, kMessageMoored);
                }
                break;
            }
            // Nothing in this switch ends the stay, so the boat remains until its state is set to
            // Leaving from elsewhere.
            case BoatState::Docked: break;
            case BoatState::Leaving: {
                // Docking does not touch the target, so unless it was changed meanwhile, the boat
                // leaves for the way point it was sailing to when docking began.
                c.direction = heading_to(c.position, boat.target);
                boat.docking = false;
                c.target_heading = yaw_of(c.direction);
                const Vec3 gap{boat.target.x - c.position.x, boat.target.y - c.position.y,
                               boat.target.z - c.position.z};
                if (length3(gap) < kReached) {
                    boat.state = BoatState::SailingOut;
                    boat_play_animation(town, ctx.hooks, boat, kBoatClipSailing);
                }
                break;
            }
            case BoatState::SailingOut:
                // Running out of way points is the normal end of the trip here, so the post gets
                // no message.
                if (!steer_boat(boat)) remove_boat(ctx, id);
                break;
        }
    }
}

}  // namespace hm::game
