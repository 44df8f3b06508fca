// A small town for the commute rules: professions, homes with inventories and
// families, workplaces with workers, and an activity map whose cells are the
// commute's own activity cells (optionally drawing once per lookup, as the
// town's activity map does for entities with several positions).
#pragma once

#include <optional>
#include <vector>

#include "hm/game/agents/commute/commute.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game::test {

// Builds a town by hand for the commute tests. The constructor registers the professions and two
// building templates of one cell and installs the hook that picks an activity cell; homes,
// workplaces and citizens are then added one at a time. Each link is written on both sides, so a
// citizen's record and the family or worker list agree. Homes and workplaces must therefore exist
// before the citizens that name them.
inline std::int32_t commute_pick_cell(TownContext& ctx, EntityId e) { return commute_activity_cell(ctx, e); }
// The drawn number is thrown away and the cell is the same as without it. Only the generator's
// state differs, so a test can tell from the next draw whether extra lookups happened.
inline std::int32_t commute_pick_cell_drawing(TownContext& ctx, EntityId e) {
    (void)core::rand_below(ctx.rng, 2);
    return commute_activity_cell(ctx, e);
}

struct CommuteTown {
    testkit::TownKit kit;
    std::uint64_t laborer = 0, smith = 0, farmer = 0;
    std::uint64_t house = 0, shop = 0;

    explicit CommuteTown(std::int32_t width = 16, bool drawing = false) : kit(width) {
        laborer = kit.add_profession("p:laborer");
        smith = kit.add_profession("p:smith");
        farmer = kit.add_profession("p:farmer");
        house = kit.building("house", 1, 1);
        shop = kit.building("shop", 1, 1);
        kit.town().rules.floats[RuleKey::AdultAge] = 16.0f;
        kit.hooks().activity_pick_cell = drawing ? &commute_pick_cell_drawing : &commute_pick_cell;
    }

    Town& town() { return kit.town(); }

    EntityId home(std::int32_t x, std::int32_t y, std::size_t families = 1, std::int32_t capacity = 100,
                  std::uint32_t accepts = ~0u) {
        const EntityId e = kit.place(house, x, y);
        town().inventories.push_back({{}, capacity, accepts});
        ResidenceRecord r;
        r.families.resize(families);
        // The index of the inventory pushed just above, so the push has to come first.
        r.inventory = town().inventories.size() - 1;
        town().building_records[e] = r;
        town().professions.residences.push_back(e);
        return e;
    }

    EntityId workplace(std::int32_t x, std::int32_t y, std::uint64_t profession) {
        const EntityId e = kit.place(shop, x, y);
        Workplace w;
        w.profession = profession;
        w.own_profession = profession;
        town().professions.workplaces[e] = w;
        // The workplace is entered both by id and in its profession's list, in the order of the
        // calls.
        town().professions.profession_workplaces[profession].push_back(e);
        return e;
    }

    CitizenIndex citizen(std::optional<EntityId> home_id, std::optional<EntityId> work, std::uint64_t profession,
                         float age = 30.0f, std::uint8_t sex = 0) {
        const CitizenIndex c = kit.add_citizen(0, 0, {.age = age, .sex = sex, .profession = profession});
        CitizenRecord& r = town().agents.citizen_records[c];
        if (home_id) {
            r.home = *home_id;
            r.home_slot = 0;
            // New citizens join family 0 even where the home has several, at the end, so call
            // order sets family order.
            town().building_records.at(*home_id).families.at(0).push_back(c);
        }
        if (work) {
            r.workplace = *work;
            town().professions.workplaces.at(*work).workers.push_back(c);
        }
        return c;
    }

    std::vector<std::uint8_t> adults() {
        std::vector<std::uint8_t> flags;
        // One flag per citizen by index, taken at the time of the call; the 16 repeats the
        // constructor's AdultAge, and school is not looked at.
        for (const CitizenBase& b : town().citizens) flags.push_back(b.alive && b.age >= 16.0f ? 1 : 0);
        return flags;
    }
};

}  // namespace hm::game::test
