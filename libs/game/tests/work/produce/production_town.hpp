// A workshop town for the production tests, the calls into the rules built
// apart as recording fakes, and readers of a citizen's queued actions.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../../layout/piles/pile_town.hpp"
#include "hm/game/work/produce/produce.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game::test {

using testkit::TownKit;

// What the fakes saw, in call order, and what they answer.
struct Recorder {
    std::vector<std::string> calls;
    std::vector<JobId> point_jobs;         // fishing_point_jobs answers these
    std::vector<Vec3> spots;               // location_spots of location 0
    bool has_location = false;
    JobStepResult orchard_result = JobStepResult::Assigned;
    std::vector<std::int32_t> fire_squares;  // squares scanned
    FireTarget fire_find{};                 // found in the first square scanned
    std::int32_t fire_radius_after = 0;     // the radius a find lowers to
    struct FireOrder {
        Vec3 stand, target;
        PointPose water;
    };
    std::vector<FireOrder> fire_orders;
};
inline Recorder& recorder() {
    static Recorder r;
    return r;
}

inline ProductionCalls recording_calls() {
    ProductionCalls c;
    c.tend_orchard_step = [](TownContext&, Job&, CitizenIndex) {
        recorder().calls.push_back("tend_orchard");
        return recorder().orchard_result;
    };
    c.orchard_tree_state = [](TownContext&, EntityId) { recorder().calls.push_back("orchard_tree_state"); };
    c.mark_field_planted = [](TownContext&, EntityId) { recorder().calls.push_back("mark_field_planted"); };
    c.fishing_point_jobs = [](TownContext&, EntityId, std::uint64_t, std::uint64_t) {
        recorder().calls.push_back("fishing_point_jobs");
        return recorder().point_jobs;
    };
    c.market_drop_point = [](TownContext&, EntityId) {
        recorder().calls.push_back("market_drop_point");
        return PointPose{};
    };
    c.scan_fire_square = [](TownContext&, std::int32_t square, std::int32_t, std::int32_t, std::int32_t,
                            std::int32_t& radius, FireTarget& best) {
        Recorder& r = recorder();
        r.fire_squares.push_back(square);
        if (best.kind == FireTarget::Kind::None && r.fire_find.kind != FireTarget::Kind::None) {
            best = r.fire_find;
            radius = r.fire_radius_after;
        }
    };
    c.location_spots = [](TownContext&, std::uint64_t index) -> std::optional<std::vector<Vec3>> {
        if (index != 0) return std::nullopt;
        return recorder().spots;
    };
    c.has_activity_location = [](TownContext&, EntityId) { return recorder().has_location; };
    c.order_fight_fire = [](TownContext&, CitizenIndex, Job&, Vec3 stand, Vec3 target, PointPose water, EntityId,
                            std::optional<EntityId>) {
        recorder().fire_orders.push_back({stand, target, water});
    };
    return c;
}

// Kit with the activity map of the pile tests and the recording calls.
struct ProductionKit {
    TownKit kit = TownKit::small();
    ProductionCalls calls = recording_calls();
    ProductionKit() {
        recorder() = Recorder{};
        install_activity_map(kit);
        kit.hooks().production_calls = &calls;
        for (ProductionLimit& l : kit.town().production_limits) l = {0, 1000};
    }
    ProductionKit(const ProductionKit&) = delete;
};

// The workshop: a 2 × 2 building at (4, 4) with two work points and two
// output slots; wood and planks count in category 5, stone and bricks in
// 0. Recipe 0 turns 2 wood into planks (7 made, 9 when
// educated), recipe 1 turns 1 stone into bricks.
struct Workshop : ProductionKit {
    std::uint64_t wood = 0, stone = 0, plank_material = 0, brick_material = 0;
    std::uint64_t plank = 0, brick = 0;  // pile templates
    std::uint64_t site_template = 0;
    EntityId host = 0;
    CitizenIndex worker = 0;
    Job job;

    Workshop() {
        wood = kit.add_material("wood", 0x20);
        stone = kit.add_material("stone", 0x400);
        plank_material = kit.add_material("plank", 0x20);
        brick_material = kit.add_material("brick", 0x400);
        plank = pile_template(kit, plank_material);
        kit.town().templates[plank].raw_material_values = {7, 9};
        brick = pile_template(kit, brick_material);
        kit.town().templates[brick].raw_material_values = {1, 1};

        site_template = kit.workplace("workshop", 2, 2, 0, 2);
        SiteTemplate& st = kit.town().site_templates[site_template];
        EntityTemplate& t = kit.town().templates[st.entity_template];
        t.use_points = {{0.0f, -1.5f, 0.0f}, {1.5f, 0.0f, 0.0f}};
        t.use_point_facings = {90.0f};
        t.create_points = {{0.0f, -2.0f, 0.0f}, {-2.0f, 0.0f, 0.0f}};
        st.consume_produce = ConsumeProduceDescription{
            .recipes = {{{{wood, 2}}, plank, 0}, {{{stone, 1}}, brick, 1}},
            .input_per_cycle = 2,
            .tool = 1,
            .work_time = 5.0f,
            .value = 0,
            .target = -1};
        host = kit.place_site(site_template, 4, 4);
        kit.town().sites.at(host).consume_produce = ProductionPart{.weights = {1.0f, 1.0f}};
        kit.town().professions.workplaces[host] = Workplace{.profession = 0, .default_limit = 2};
        worker = kit.add_citizen(8, 8, {.capacity = 3});
        TownContext ctx = kit.context();
        job = new_consume_produce_job(ctx, host);
        job.id = 7;
    }
    Site& site() { return kit.town().sites.at(host); }
    Inventory& inventory() { return kit.town().inventories.at(site().inventory); }
};

// The worker's queued actions in the order they run (the top level first).
inline std::vector<const CharacterAction*> run_order(TownKit& kit, CitizenIndex c) {
    std::vector<const CharacterAction*> out;
    const auto& levels = kit.town().agents.character_records.at(c).actions.levels;
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
        for (const ActionEntry& e : *it) out.push_back(&e.action);
    return out;
}
inline std::vector<std::size_t> run_kinds(TownKit& kit, CitizenIndex c) {
    std::vector<std::size_t> out;
    for (const CharacterAction* a : run_order(kit, c)) out.push_back(a->index());
    return out;
}
template <class A>
const A* find_action(TownKit& kit, CitizenIndex c) {
    for (const CharacterAction* a : run_order(kit, c))
        if (const auto* x = std::get_if<A>(a)) return x;
    return nullptr;
}

// Kind numbers of the actions, for readable expectations.
inline constexpr std::size_t kMove = 0, kPlay = 1, kWork = 2, kSend = 3, kConsume = 5, kPickupStored = 6,
                             kTool = 7, kComplete = 8, kCreate = 12, kDrop = 16;

// How many raw values the kit's generator has given since it was seeded,
// counted against `std::mt19937` from the kit's seed.
inline std::size_t draws_taken(TownKit& kit) {
    core::Mt19937 copy = kit.rng();
    const std::uint32_t next = core::rand_next_u32(copy);
    std::mt19937 oracle(5489u);
    for (std::size_t n = 0; n < 200000; ++n)
        if (oracle() == next) return n;
    return SIZE_MAX;
}

}  // namespace hm::game::test
