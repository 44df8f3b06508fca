// The continuity record: made from a town, carried in the save file, and
// given back only to the game state it was written with.
#include <gtest/gtest.h>

#include "../save/save_fixture.hpp"
#include "hm/core/crc32.hpp"
#include "hm/formats/save/container.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/sim/persist/continuity.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::sim::save_test {
namespace {

game::Town walking_town() {
    game::Town town;
    town.agents.character_records.resize(2);
    auto& levels = town.agents.character_records[1].actions.levels;
    levels.resize(2);
    levels[1].push_back({game::action::PlayAnimation{}, true});
    auto waiting = std::make_unique<game::action::MoveTo>();
    waiting->waiting = true;
    waiting->pending_path.emplace(std::vector<std::int32_t>{7, 8, 9});
    levels[1].push_back({std::move(waiting), true});
    auto failed = std::make_unique<game::action::MoveTo>();
    failed->pending_path.emplace(std::nullopt);
    levels[0].push_back({std::move(failed), true});
    levels[0].push_back({std::make_unique<game::action::MoveTo>(), false});  // nothing to keep
    town.jobs.works[4] = game::Job{.id = 4, .pass_mark = 3};
    town.jobs.works[5] = game::Job{.id = 5};
    town.jobs.clock = 99;
    return town;
}

// The same town as a loader gives it back: every move restarted, no marks.
game::Town as_loaded(const game::Town& t) {
    game::Town town;
    town.agents.character_records.resize(2);
    auto& levels = town.agents.character_records[1].actions.levels;
    levels.resize(2);
    levels[1].push_back({game::action::PlayAnimation{}, true});
    levels[1].push_back({std::make_unique<game::action::MoveTo>(), true});
    levels[0].push_back({std::make_unique<game::action::MoveTo>(), true});
    levels[0].push_back({std::make_unique<game::action::MoveTo>(), false});
    town.jobs.works = t.jobs.works;
    for (auto& [id, job] : town.jobs.works) job.pass_mark = 0;
    return town;
}

const game::action::MoveTo& move_at(const game::Town& t, std::size_t level, std::size_t entry) {
    return *std::get<std::unique_ptr<game::action::MoveTo>>(t.agents.character_records[1].actions.levels[level][entry].action);
}

TEST(ContinuityRecord, TheFileCarriesItBackToItsOwnGameState) {
    const game::Town town = walking_town();
    const ContinuityRecord record = make_continuity_record(town);
    EXPECT_EQ(record.walks.size(), 2u);
    EXPECT_EQ(record.job_pass_marks, (std::vector<std::pair<std::int32_t, std::int32_t>>{{4, 3}}));

    const std::vector<std::uint8_t> state = testkit::make_state_bytes(testkit::make_minimal_state());
    const auto file = save_write_container_with_record(testkit::make_save_summary(), state, record);
    ASSERT_TRUE(file) << file.error();
    // The format's own reader still reads the save, check value and all.
    const auto full = formats::save_read_full(*file);
    ASSERT_TRUE(full) << full.error().to_string();
    EXPECT_EQ(full->game_state, state);

    const auto back = read_continuity_record(*file);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, record);
    game::Town loaded = as_loaded(town);
    apply_continuity_record(loaded, *back);
    EXPECT_TRUE(move_at(loaded, 1, 1).waiting);
    EXPECT_EQ(move_at(loaded, 1, 1).pending_path, (std::optional<std::optional<std::vector<std::int32_t>>>{std::vector<std::int32_t>{7, 8, 9}}));
    // A failed search is kept as failed, not as never asked.
    ASSERT_TRUE(move_at(loaded, 0, 0).pending_path.has_value());
    EXPECT_FALSE(move_at(loaded, 0, 0).pending_path->has_value());
    EXPECT_EQ(loaded.jobs.works.at(4).pass_mark, 3);
    EXPECT_EQ(loaded.jobs.clock, 99);
}

TEST(ContinuityRecord, TheEnvironmentsProgressTravelsWithTheTown) {
    SimState sim;
    sim.town.emplace(walking_town());
    sim.environment.emplace();
    sim.environment->noise.offset_x = -40;
    sim.environment->noise.offset_y = 1 << 20;
    sim.environment->tornado_timer = 5'000'000'123;
    const ContinuityRecord record = make_continuity_record(sim);
    EXPECT_EQ(record.walks.size(), 2u);
    const auto back = decode_continuity_record(encode_continuity_record(record, 7));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->first, record);

    // A state loaded from the save: the saved members, offsets and timer as
    // a new environment has them.
    SimState loaded;
    loaded.town.emplace(as_loaded(walking_town()));
    loaded.environment.emplace();
    apply_continuity_record(loaded, back->first);
    EXPECT_EQ(loaded.environment->noise, sim.environment->noise);
    EXPECT_EQ(loaded.environment->tornado_timer, 5'000'000'123);
    EXPECT_EQ(loaded.town->jobs.clock, 99);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> environment;
    };
    for (const Case& c : {Case{"no progress (no environment when saved)", {}},
                          Case{"a cut progress record", std::vector<std::uint8_t>(record.environment.begin(),
                                                                                  record.environment.end() - 1)}}) {
        ContinuityRecord other = record;
        other.environment = c.environment;
        SimState target;
        target.environment.emplace();
        target.environment->tornado_timer = 17;
        apply_continuity_record(target, other);
        EXPECT_EQ(target.environment->tornado_timer, 17) << c.name;
        EXPECT_EQ(target.environment->noise.offset_x, 0) << c.name;
    }
}

TEST(ContinuityRecord, TheCitizensAgeClocksTravelWithTheTown) {
    game::Town town;
    town.citizens.resize(2);
    town.agents.citizen_records.resize(2);
    town.citizens[1].age_origin = 3.0f;
    town.citizens[1].age_lived = 19'999'200;
    town.agents.citizen_records[1].step_clock = 41;
    const ContinuityRecord record = make_continuity_record(town);
    const auto back = decode_continuity_record(encode_continuity_record(record, 7));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->first, record);

    game::Town loaded;
    loaded.citizens.resize(2);
    loaded.agents.citizen_records.resize(2);
    apply_continuity_record(loaded, back->first);
    EXPECT_EQ(loaded.citizens, town.citizens);
    EXPECT_EQ(loaded.agents.citizen_records[1].step_clock, 41);

    // A town of another size is not the one the clocks were kept for.
    game::Town other;
    other.citizens.resize(3);
    other.agents.citizen_records.resize(3);
    apply_continuity_record(other, back->first);
    EXPECT_EQ(other.citizens[1].age_lived, 0);
    EXPECT_EQ(other.agents.citizen_records[1].step_clock, 0);
}

// A tree whose shown growth was still catching up with its growth goes on
// catching up after a load, which gives every entity's display as caught up;
// one already caught up, a stone and a felled tree stay as loaded.
TEST(ContinuityRecord, AGrowthShownStillMovingMovesOnAfterTheLoad) {
    game::Town town;
    town.placed.resize(4);
    for (game::PlacedEntity& p : town.placed) {
        p.alive = 1;
        p.growth.state = game::GrowthKind::Mortal;
    }
    town.placed[0].growth.changed = 1;  // growing, its display behind
    town.placed[2].growth = {.changed = 1, .state = game::GrowthKind::None};
    town.placed[3].alive = 0;
    town.placed[3].growth.changed = 1;
    const ContinuityRecord record = make_continuity_record(town);
    EXPECT_EQ(record.growing_displays, std::vector<std::uint32_t>{0});
    const auto back = decode_continuity_record(encode_continuity_record(record, 7));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->first, record);

    game::Town loaded;
    loaded.placed = town.placed;
    for (game::PlacedEntity& p : loaded.placed) p.growth.changed = 0;
    apply_continuity_record(loaded, back->first);
    EXPECT_EQ(loaded.placed[0].growth.changed, 1);
    for (const std::size_t e : {1u, 2u, 3u}) EXPECT_EQ(loaded.placed[e].growth.changed, 0) << e;
}

TEST(ContinuityRecord, AFirstVersionRecordStillReads) {
    // Version 1 ended after the job clock: magic, version, CRC, no commute,
    // no walks, no jobs, clock 5, then the check value.
    const auto record_of_version = [](std::uint32_t version) {
        std::vector<std::uint8_t> bytes;
        const auto u32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        for (const std::uint32_t v : {0x52434D48u, version, 0xABCDu, 0u, 0u, 0u, 5u, 0u}) u32(v);
        u32(core::crc32(bytes));
        return bytes;
    };
    const auto back = decode_continuity_record(record_of_version(1));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->first.job_clock, 5);
    EXPECT_TRUE(back->first.environment.empty());
    EXPECT_EQ(back->second, 0xABCDu);
    EXPECT_EQ(decode_continuity_record(record_of_version(9)).error(), "continuity record version 9");
}

// The values of a bucket's members, in its order.
std::vector<std::uint64_t> bucket_values(const core::Scheduler& s, std::size_t bucket) {
    std::vector<std::uint64_t> out;
    for (const std::uint64_t id : s.buckets[bucket]) out.push_back(core::scheduler_slot(s, id)->value);
    return out;
}

// A bucket shared by the map's regions and members that joined it before and
// after them: the record keeps the regions' place, and a load that registers
// them again after every member puts them back there. A record of the
// version before keeps no place and still reads.
TEST(ContinuityRecord, TheRegionsPlaceInTheirBucketTravelsAndPutsThemBack) {
    constexpr std::uint64_t kRegionBase = 0x60000000u;
    core::Scheduler running;
    for (std::uint64_t e : {0u, 1u}) ASSERT_TRUE(core::schedule_components(running, e, e, 2));
    const std::vector<std::uint64_t> regions = core::add_extra_slots(running, kRegionBase, 0, 3);
    ASSERT_TRUE(core::schedule_components(running, 2, 2, 2));
    running.cursors[2] = 4;
    EXPECT_EQ(map_regions_place(running, regions), 2u);

    ContinuityRecord record = make_continuity_record(walking_town());
    record.regions_at = map_regions_place(running, regions);
    record.region_positions = {2, 3, 4};
    const auto back = decode_continuity_record(encode_continuity_record(record, 7));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->first, record);

    // A load: the saved members in their order, the cursor as saved, then the regions.
    const auto loaded = [&] {
        core::Scheduler s;
        for (std::uint64_t e : {0u, 1u, 2u}) EXPECT_TRUE(core::schedule_components(s, e, e, 2));
        s.cursors[2] = 4;
        return std::pair{s, core::add_extra_slots(s, kRegionBase, 0, 3)};
    };
    const std::vector<std::uint64_t> want = bucket_values(running, 2);
    struct Case {
        const char* what;
        std::optional<std::uint64_t> at;
        std::vector<std::uint64_t> order;
    };
    const Case cases[] = {
        {"the kept place", 2, want},
        {"no place kept", std::nullopt, {0, 1, 2, kRegionBase, kRegionBase + 1, kRegionBase + 2}},
        {"the front", 0, {kRegionBase, kRegionBase + 1, kRegionBase + 2, 0, 1, 2}},
        {"past the end", 9, {0, 1, 2, kRegionBase, kRegionBase + 1, kRegionBase + 2}},
    };
    for (const Case& c : cases) {
        auto [s, ids] = loaded();
        place_map_regions(s, ids, c.at);
        EXPECT_EQ(bucket_values(s, 2), c.order) << c.what;
        EXPECT_EQ(s.cursors[2], 4u) << c.what;
        for (std::size_t p = 0; p < s.buckets[2].size(); ++p)
            EXPECT_EQ(core::scheduler_slot(s, s.buckets[2][p])->position, p) << c.what << " " << p;
        if (c.at) {
            EXPECT_EQ(map_regions_place(s, ids), std::min<std::uint64_t>(*c.at, 3)) << c.what;
        }
    }
    // Regions that are not listed together are left where they are.
    auto [split, ids] = loaded();
    std::swap(split.buckets[2][3], split.buckets[2][4]);
    EXPECT_EQ(map_regions_place(split, ids), std::nullopt);
    const auto before = split.buckets[2];
    place_map_regions(split, ids, 0);
    EXPECT_EQ(split.buckets[2], before);

    // A member that leaves hands its place to the bucket's last slot, a
    // region: the regions are split, and only their own positions put each
    // back where it stood.
    {
        core::Scheduler apart;
        for (std::uint64_t e : {0u, 1u}) ASSERT_TRUE(core::schedule_components(apart, e, e, 2));
        (void)core::add_extra_slots(apart, kRegionBase, 0, 3);
        core::unschedule_components(apart, 0);
        ContinuityRecord split_record;
        split_record.region_positions = {2, 3, 0};
        core::Scheduler s;
        EXPECT_TRUE(core::schedule_components(s, 1, 1, 2));
        const std::vector<std::uint64_t> again = core::add_extra_slots(s, kRegionBase, 0, 3);
        place_map_regions(s, again, split_record);
        EXPECT_EQ(bucket_values(s, 2), bucket_values(apart, 2));
        for (std::size_t p = 0; p < s.buckets[2].size(); ++p)
            EXPECT_EQ(core::scheduler_slot(s, s.buckets[2][p])->position, p) << p;
        // Positions that do not fit the bucket fall back to the place.
        split_record.region_positions = {2, 2, 0};
        split_record.regions_at = 0;
        core::Scheduler t;
        EXPECT_TRUE(core::schedule_components(t, 1, 1, 2));
        const std::vector<std::uint64_t> third = core::add_extra_slots(t, kRegionBase, 0, 3);
        place_map_regions(t, third, split_record);
        EXPECT_EQ(bucket_values(t, 2), (std::vector<std::uint64_t>{kRegionBase, kRegionBase + 1, kRegionBase + 2, 1}));
    }

    // Version 4: the same record without the place (nor the later tree and
    // tornadoes).
    record.tree.reset();
    std::vector<std::uint8_t> older = encode_continuity_record(record, 7);
    // the check value, the (empty) growing displays and names, the
    // tornadoes, the tree flag, the regions' positions and the place
    older.resize(older.size() - 4 - 4 - 4 - 4 - 1 - (4 + 3 * 8) - 9);
    older[4] = 4;
    const std::uint32_t crc = core::crc32(older);
    for (int i = 0; i < 4; ++i) older.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    const auto old_back = decode_continuity_record(older);
    ASSERT_TRUE(old_back) << old_back.error();
    ContinuityRecord without = record;
    without.regions_at.reset();
    without.region_positions.clear();
    EXPECT_EQ(old_back->first, without);
}

TEST(ContinuityRecord, AMismatchOrNoRecordLoadsAsSavedWithAnInfoLine) {
    const ContinuityRecord record = make_continuity_record(walking_town());
    const std::vector<std::uint8_t> state = testkit::make_state_bytes(testkit::make_minimal_state());
    const auto file = save_write_container_with_record(testkit::make_save_summary(), state, record);
    ASSERT_TRUE(file);
    // The record written for another game state, spliced into this file.
    LoadedSave other_state = testkit::make_minimal_state();
    other_state.town_name = "Elsewhere";
    const auto other = save_write_container_with_record(testkit::make_save_summary(),
                                                        testkit::make_state_bytes(other_state), record);
    ASSERT_TRUE(other);
    const auto entry = [](const std::vector<std::uint8_t>& f) {
        return std::pair{core::load_u32le(f.data() + 12 + 24 + 4), core::load_u32le(f.data() + 12 + 24 + 8)};
    };
    std::vector<std::uint8_t> spliced = *file;
    const auto [at, length] = entry(spliced);
    const auto [other_at, other_length] = entry(*other);
    ASSERT_EQ(length, other_length);
    std::copy_n(other->begin() + other_at, length, spliced.begin() + at);
    // A flipped byte inside the record.
    std::vector<std::uint8_t> broken = *file;
    broken[at + 13] ^= 0x40;
    const auto plain = formats::save_write_container(testkit::make_save_summary(), state);
    ASSERT_TRUE(plain);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* line;
    };
    for (const Case& c : {Case{"another game state", spliced, "belongs to another game state"},
                          Case{"a broken record", broken, "check value does not match"},
                          Case{"no record", *plain, "has no continuity record"}}) {
        testkit::LogCapture log("hollenmark_sim::town::save");
        EXPECT_EQ(read_continuity_record(c.bytes), std::nullopt) << c.name;
        EXPECT_NE(log.text().find(c.line), std::string::npos) << c.name << ": " << log.text();
        // The save itself still loads.
        EXPECT_TRUE(formats::save_read_full(c.bytes)) << c.name;
    }
}

TEST(ContinuityRecord, DecodingRefusesWhatIsNoWholeRecord) {
    const ContinuityRecord record = make_continuity_record(walking_town());
    const std::vector<std::uint8_t> bytes = encode_continuity_record(record, 0x1234);
    ASSERT_TRUE(decode_continuity_record(bytes));
    EXPECT_EQ(decode_continuity_record(bytes)->second, 0x1234u);
    for (std::size_t n : {0u, 15u, 40u}) {
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size())));
        EXPECT_FALSE(decode_continuity_record(cut)) << n;
    }
}

// A save drops the dead and may number and order the rest afresh: the record
// a save carries names the save's objects, and the load turns them into the
// loaded town's indices through its link.
TEST(ContinuityRecord, ASavesRecordNamesItsObjectsAndComesBackByTheLoadedIndices) {
    // The running town: citizen 0 has died; citizen 1 walks (level 0) and is
    // on its way to eat from building 3 (level 1); citizen 2 warms up at
    // building 1 when its stack runs empty.
    SimState sim;
    game::Town& town = sim.town.emplace();
    town.citizens.resize(3);
    town.citizens[0].alive = false;
    town.citizens[1].age_lived = 11;
    town.citizens[2].age_lived = 22;
    town.agents.citizen_records.resize(3);
    town.agents.character_records.resize(3);
    town.placed.resize(4);
    const auto to_self = [](std::int32_t message, game::EntityId building) {
        return game::action::SendComponentMessage{game::ComponentMessage{
            .entity_present = 1, .entity = building, .message = message, .component_type = 1}};
    };
    auto& walker = town.agents.character_records[1].actions;
    walker.levels.resize(2);
    auto walk = std::make_unique<game::action::MoveTo>();
    walk->waiting = true;
    walker.levels[0].push_back({std::move(walk), true});
    walker.levels[1].push_back({to_self(2, 3), false});
    town.agents.character_records[2].actions.on_empty.push_back({to_self(0, 1), false});
    sim.achievement_tracker = AchievementTracker{.unlocked_before = {1, 0}, .goal_states = {{}, {}}, .elapsed = {0, 16'666},
                                                 .cursor = 1};
    town.entity_names = {{1, "Smithy"}, {2, "Gone"}, {3, "Old Mill"}};
    // The save's objects: citizens 1 and 2 are objects 201 and 202, the
    // buildings 0 to 3 objects 100 to 103; building 2 is gone.
    SavedTownObjects objects;
    objects.citizens = {std::nullopt, 201, 202};
    objects.entities = {100, 101, std::nullopt, 103};
    const ContinuityRecord record = make_continuity_record(sim, objects);
    EXPECT_EQ(record.keys, RecordKeys::SaveObjects);
    EXPECT_EQ(record.entity_order, (std::vector<std::uint32_t>{100, 101, 103}));
    EXPECT_EQ(record.message_targets,
              (std::vector<MessageTarget>{{201, 1, 0, 103}, {202, kOnEmptyLevel, 0, 101}}));
    EXPECT_EQ(record.entity_names,
              (std::vector<std::pair<std::uint32_t, std::string>>{{101, "Smithy"}, {103, "Old Mill"}}));
    const auto back = decode_continuity_record(encode_continuity_record(record, 7));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->first, record);

    // The loaded town: the two living citizens and three buildings, in
    // another order than the saved town had them, and the saved actions
    // with no building in their messages.
    SimState loaded;
    game::Town& l = loaded.town.emplace();
    l.citizens.resize(2);
    l.agents.citizen_records.resize(2);
    l.agents.character_records.resize(2);
    l.placed.resize(3);
    loaded.save_link = SaveLink{.entity_objects = {103, 100, 101}, .citizen_objects = {202, 201}, .scheduled_objects = {}};
    const auto without_building = [](std::int32_t message) {
        return game::action::SendComponentMessage{game::ComponentMessage{.message = message, .component_type = 1}};
    };
    auto& lw = l.agents.character_records[1].actions;
    lw.levels.resize(2);
    lw.levels[0].push_back({std::make_unique<game::action::MoveTo>(), true});
    lw.levels[1].push_back({without_building(2), false});
    l.agents.character_records[0].actions.on_empty.push_back({without_building(0), false});
    loaded.achievement_tracker = new_goal_progress_table({AchievementDefinition{}, AchievementDefinition{}});
    apply_continuity_record(loaded, back->first);
    apply_achievement_continuity(loaded, back->first);

    const auto message = [](const game::ActionEntry& e) { return std::get<game::action::SendComponentMessage>(e.action).message; };
    EXPECT_EQ(message(lw.levels[1][0]).entity_present, 1u);
    EXPECT_EQ(message(lw.levels[1][0]).entity, 0u);  // object 103
    EXPECT_EQ(message(l.agents.character_records[0].actions.on_empty[0]).entity, 2u);  // object 101
    EXPECT_TRUE(std::get<std::unique_ptr<game::action::MoveTo>>(lw.levels[0][0].action)->waiting);
    EXPECT_EQ(l.citizens[0].age_lived, 22);
    EXPECT_EQ(l.citizens[1].age_lived, 11);
    EXPECT_EQ(loaded.achievement_tracker.cursor, 1u);
    EXPECT_EQ(loaded.achievement_tracker.elapsed, (std::vector<std::uint64_t>{0, 16'666}));
    EXPECT_EQ(loaded.achievement_tracker.unlocked_before, (std::vector<std::uint8_t>{1, 0}));
    EXPECT_EQ(l.entity_names, (std::map<game::EntityId, std::string>{{0, "Old Mill"}, {2, "Smithy"}}));

    // A tracker of another number of achievements is left as it is; a town
    // without the save's link takes nothing that names objects.
    SimState other;
    other.town.emplace(as_loaded(walking_town()));
    other.achievement_tracker = new_goal_progress_table({AchievementDefinition{}});
    apply_continuity_record(other, back->first);
    apply_achievement_continuity(other, back->first);
    EXPECT_EQ(other.achievement_tracker.cursor, 0u);
    EXPECT_FALSE(move_at(*other.town, 1, 1).waiting);
    EXPECT_TRUE(other.town->entity_names.empty());
}

// A save's names are outside bytes: one the rename command would refuse, or
// one for an entity the town lacks, is not taken.
TEST(ContinuityRecord, ANameTheCommandsWouldRefuseIsNotLoaded) {
    game::Town town;
    town.placed.resize(3);
    ContinuityRecord record = make_continuity_record(town);
    record.entity_names = {{0, "Bakery"}, {1, "Line\nbreak"}, {2, std::string(10000, 'x')}, {7, "Nowhere"}};
    const auto back = decode_continuity_record(encode_continuity_record(record, 7));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->first, record);
    apply_continuity_record(town, back->first);
    EXPECT_EQ(town.entity_names, (std::map<game::EntityId, std::string>{{0, "Bakery"}}));
    // A name's length past the bytes left is no record.
    std::vector<std::uint8_t> bytes = encode_continuity_record(record, 7);
    bytes.resize(bytes.size() - 4 - 10);
    const std::uint32_t crc = core::crc32(bytes);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    EXPECT_FALSE(decode_continuity_record(bytes));
}

// A town whose character tree the running town filled in its own order:
// three citizens and an animal, two of them in one node, a slot freed and
// taken again; and a tornado half-grown.
struct TreeTown {
    game::Town town;
    TreeTown() {
        town.citizens.resize(3);
        for (game::CitizenBase& c : town.citizens) c.alive = true;
        town.agents.character_records.resize(3);
        town.characters.animals[7] = game::Animal{};
        town.tornado_state.tornadoes[9] = game::Tornado{.active = 1, .strength = 0.25f, .rate = 0.05f, .moving = 1};
    }
    game::CharacterRecord& of(std::uint8_t kind, std::uint64_t id) {
        return kind == 0 ? town.agents.character_records[id] : town.characters.animals.at(id).character;
    }
    void add(std::uint8_t kind, std::uint64_t id, game::Vec3 at) {
        of(kind, id).position = at;
        of(kind, id).tree_slot = game::character_tree_add(town.characters.tree, static_cast<game::CharacterKind>(kind),
                                                          id, at, 0.25f);
    }
};

TEST(ContinuityRecord, TheCharacterTreesOrderAndATornadosRunComeBack) {
    TreeTown running;
    running.add(0, 2, {5, 5, 0});
    running.add(1, 7, {5, 5, 0});
    running.add(0, 0, {-300, 40, 0});
    game::character_tree_remove(running.town.characters.tree, running.of(0, 0).tree_slot);
    running.add(0, 1, {5, 5, 0});
    running.add(0, 0, {-300, 40, 0});
    const ContinuityRecord record = make_continuity_record(running.town);
    ASSERT_TRUE(record.tree);
    const auto decoded = decode_continuity_record(encode_continuity_record(record, 0));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->first, record);

    // A load enters the characters in its own order, and knows no tornado's run.
    const auto loaded = [] {
        TreeTown t;
        t.town.tornado_state.tornadoes[9] = game::Tornado{.active = 1, .strength = 1.0f, .moving = 1};
        t.add(0, 0, {-300, 40, 0});
        t.add(0, 1, {5, 5, 0});
        t.add(0, 2, {5, 5, 0});
        t.add(1, 7, {5, 5, 0});
        return t;
    };
    TreeTown back = loaded();
    apply_continuity_record(back.town, decoded->first);
    EXPECT_EQ(back.town.characters.tree, running.town.characters.tree);
    for (const auto& [kind, id] : {std::pair<std::uint8_t, std::uint64_t>{0, 0}, {0, 1}, {0, 2}, {1, 7}})
        EXPECT_EQ(back.of(kind, id).tree_slot, running.of(kind, id).tree_slot) << id;
    EXPECT_EQ(back.town.tornado_state.tornadoes.at(9), running.town.tornado_state.tornadoes.at(9));

    // A record that does not describe the loaded characters leaves the tree as loaded.
    struct Case {
        const char* name;
        void (*damage)(CharacterTreeOrder&);
    };
    const Case cases[] = {
        {"a character the town lacks", [](CharacterTreeOrder& t) { t.slots[0].character = 40; }},
        {"a slot past the tree", [](CharacterTreeOrder& t) { t.slots[0].slot = 99; }},
        {"a slot also free", [](CharacterTreeOrder& t) { t.free_list.push_back(t.slots[0].slot); ++t.slot_count; }},
        {"a list that does not close", [](CharacterTreeOrder& t) { t.slots[1].next = t.slots[1].slot; }},
        {"a head in another node", [](CharacterTreeOrder& t) { t.heads[0].first += 1; }},
    };
    for (const Case& c : cases) {
        ContinuityRecord damaged = record;
        c.damage(*damaged.tree);
        TreeTown t = loaded();
        const game::CharacterTree before = t.town.characters.tree;
        apply_continuity_record(t.town, damaged);
        EXPECT_EQ(t.town.characters.tree, before) << c.name;
    }
}

}  // namespace
}  // namespace hm::sim::save_test
