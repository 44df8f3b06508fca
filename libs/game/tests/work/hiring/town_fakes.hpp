// Stand-ins for the rules that the site and hiring rules call but that are
// built apart (the activity map, happiness areas, animal owners), and small
// set-up helpers over the test town kit. Every trace is kept in the town.
#pragma once

#include <cstdlib>
#include <optional>

#include "hm/game/layout/sites/workplaces.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/model/model.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game::test {

// An entity's cell is its anchor cell; no draws.
inline std::int32_t fake_pick_cell(TownContext& ctx, EntityId entity) {
    if (entity >= ctx.town.placed.size()) return -1;
    const PlacedEntity& p = ctx.town.placed[entity];
    return p.x + p.y * static_cast<std::int32_t>(ctx.width);
}

// Steps between two cells, as far as a king walks.
inline std::int32_t fake_travel_cost(TownContext& ctx, std::int32_t a, std::int32_t b) {
    const auto w = static_cast<std::int32_t>(ctx.width);
    return std::max(std::abs(a % w - b % w), std::abs(a / w - b / w));
}

inline ActivitySpot fake_spot(TownContext& ctx, EntityId entity, std::int32_t cell) {
    const std::int32_t at = fake_pick_cell(ctx, entity);
    if (at < 0 || !cells_in_same_region(ctx.town.town_map, ctx.town.agents.regions, at, cell)) return {};
    return {true, fake_travel_cost(ctx, at, cell), cell_world_position(ctx, at), at};
}

// Happiness areas: the registration count per building in `yield_flags`
// (a map the site rules never touch), offset by 100.
inline void fake_register_area(TownContext& ctx, EntityId b, std::int32_t change) {
    auto& v = ctx.town.yield_flags.try_emplace(b, std::uint8_t{100}).first->second;
    v = static_cast<std::uint8_t>(v + change);
}
inline bool fake_source_active(TownContext&, EntityId) { return true; }

inline void fake_set_animal_owner(TownContext& ctx, EntityId animal, std::optional<EntityId> owner) {
    for (auto& [id, stock] : ctx.town.characters.pasture_livestock) std::erase(stock.animals, animal);
    ctx.town.characters.animals[animal].owner.pasture = owner.value_or(0);
}

inline void install_fakes(testkit::TownKit& kit) {
    RuleHooks& h = kit.hooks();
    h.activity_pick_cell = &fake_pick_cell;
    h.cell_travel_cost = &fake_travel_cost;
    h.activity_random_spot = &fake_spot;
    h.activity_nearest_spot = &fake_spot;
    h.register_happiness_area = &fake_register_area;
    h.happiness_source_active = &fake_source_active;
    h.set_animal_owner = &fake_set_animal_owner;
}

// The workplace record that placing a building of the site template makes.
inline Workplace& add_workplace(testkit::TownKit& kit, EntityId building) {
    Town& town = kit.town();
    const SiteTemplate& t = town.site_templates.at(town.sites.at(building).template_index);
    Workplace w;
    w.profession = t.profession;
    w.own_profession = t.profession;
    w.default_limit = t.workers;
    auto& made = town.professions.workplaces[building] = w;
    if (t.profession) profession_entry(town.professions, building, *t.profession);
    return made;
}

// A home with families of the given citizens, who live there.
inline void add_home(testkit::TownKit& kit, EntityId home, std::vector<std::vector<CitizenIndex>> families) {
    Town& town = kit.town();
    ResidenceRecord r;
    r.families = families;
    for (const auto& f : families)
        for (CitizenIndex c : f) town.agents.citizen_records.at(c).home = home;
    town.building_records[home] = std::move(r);
    town.professions.residences.push_back(home);
}

}  // namespace hm::game::test
