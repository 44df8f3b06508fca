// The simulation's own records written into a save, and the state digest.
#include <gtest/gtest.h>

#include "../save/save_fixture.hpp"
#include "hm/formats/save_tree/objects.hpp"
#include "hm/sim/persist/simulation_save.hpp"

namespace hm::sim::save_test {
namespace {

using formats::SaveList;

// Builds a SimState by hand, writes it into a loaded save and reads the fields back by their
// paths. simulation() gives the source, and make_minimal_state with fields_replace prepares the
// target, whose lists must be in place before the save because their lengths decide what is
// written. simulation_state_save changes that target, while simulation_save leaves its base alone
// and returns a copy; the last test also compares digests of such inputs. KeyTexts answers a
// lookup with the key itself, so the tests need no string tables.
class KeyTexts final : public TextLookup {
public:
    std::string text(std::optional<std::string_view>, std::string_view key) override { return std::string(key); }
    TextAt text_at(std::string_view, std::int32_t) override { return {}; }
};

// A missing path records a failure naming it and yields a placeholder string, so the test goes on
// without a null dereference. The placeholder is static because the function returns a reference.
const SaveValue& at(const Fields& fields, std::string_view path) {
    const SaveValue* v = formats::fields_find_path(fields, path);
    EXPECT_NE(v, nullptr) << path;
    static const SaveValue kMissing = std::string("<missing>");
    return v != nullptr ? *v : kMissing;
}

// The inactive form has no direction or intensity at all, so a slot that turns inactive must lose
// those fields, not just zero them.
Fields effect(bool active) {
    return active ? Fields{{"active", true}, {"direction", 0.0f}, {"intensity", 0.0f}} : Fields{{"active", false}};
}

SimState simulation() {
    SimState sim;
    sim.rng = core::rand_seed(7);
    // Five draws move the generator on from its freshly seeded state, so the words and index
    // compared later belong to a generator in use.
    for (int i = 0; i < 5; ++i) (void)core::rand_next_u32(sim.rng);
    sim.calendar.year = 4;
    sim.calendar.time = 123'456'789;
    game::Environment env;
    // Slot 1 stays unset and is expected in the save as an element holding just a false active
    // flag.
    env.effects[0] = game::EnvironmentEffect{.intensity = 0.5f, .direction = 90.0f};
    env.season = {1, 2, 3, 4};
    env.state = 2, env.level = 3, env.temperature = 12.5f, env.slice = 7;
    env.baseline = 1, env.baseline_target = 2, env.bias = 3, env.bias_target = 4;
    sim.environment = env;
    sim.event_log.notify = {true, false, true, false, true, false};
    game::TownEvent e;
    e.kind = 4, e.severity = 2, e.cell = 812, e.category = 3, e.icon = 9, e.color = 0xFFEA7517u;
    e.stored_text = "A fire";
    sim.event_log.entries.push_back(e);
    // Index 70 is the last element of the 71-element list in the first test. The -1 comes back as
    // 0xFFFFFFFF, since the saved values are unsigned 32-bit words.
    sim.history.series[70] = {5, -1};
    sim.history.timer = 777;
    // Index 20 is the last of the 21 categories, so both ends of the stock arrays are covered.
    sim.stock.count[0] = 11, sim.stock.previous[0] = 10, sim.stock.limit[20] = 99, sim.stock.cooldown[20] = 5;
    sim.stock.capacity_records[1] = {.used = 3, .capacity = 8, .cooldown = 6};
    return sim;
}

TEST(SimulationStateSave, EveryRecord) {
    const SimState sim = simulation();
    LoadedSave save = testkit::make_minimal_state();
    Fields& c = save.components;
    // Three stored floats against the simulation's four: the check for {1, 2, 3, 4} holds only if
    // the vector is replaced whole.
    formats::fields_replace(c, "environment.season", std::vector<float>{9, 9, 9});
    // Each of the first two elements differs from what its slot writes. The first goes from
    // inactive with intensity 1.0 to active with 0.5 and gains a direction; the second goes from
    // active to a lone false flag. Old fields left behind by a merge would fail the comparison.
    formats::fields_replace(c, "environment.effects",
                            SaveList{{Fields{{"active", false}, {"intensity", 1.0f}}, effect(true), effect(true)}});
    formats::fields_replace(save.town, "town.history", SaveList{std::vector<Fields>(71, Fields{{"count", std::int32_t{9}}})});
    // Thirty elements against 21 categories: -1 marks what the save had, so an element the saver
    // did not touch can be told from a written one.
    formats::fields_replace(save.town, "town.stock",
                            SaveList{std::vector<Fields>(30, Fields{{"count", std::int32_t{-1}},
                                                                    {"previous", std::int32_t{-1}},
                                                                    {"limit", std::int32_t{-1}},
                                                                    {"cooldown", std::int64_t{-1}}})});
    formats::fields_replace(save.town, "town.capacity_records",
                            SaveList{{Fields{{"used", std::int32_t{0}}, {"capacity", std::int32_t{0}}, {"cooldown", std::int64_t{0}}},
                                      Fields{{"used", std::int32_t{0}}, {"capacity", std::int32_t{0}}, {"cooldown", std::int64_t{0}}}}});
    KeyTexts texts;
    simulation_state_save(sim, texts, save);

    EXPECT_EQ(save.generator_words, std::vector<std::uint32_t>(sim.rng.mt.begin(), sim.rng.mt.end()));
    EXPECT_EQ(save.header[7], sim.rng.index);
    // The calendar's year is stored under this path.
    EXPECT_EQ(formats::fields_read_int(c, "calendar.value"), 4);
    EXPECT_EQ(formats::fields_read_time(c, "calendar.time"), 123'456'789);
    EXPECT_EQ(at(c, "environment.season"), SaveValue(std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(formats::fields_read_f32(c, "environment.temperature"), 12.5f);
    EXPECT_EQ(formats::fields_read_int(c, "environment.slice"), 7);
    EXPECT_EQ(formats::fields_read_f32(c, "environment.bias_target"), 4.0f);
    // Two slots: the first two elements replaced, the third as stored.
    EXPECT_EQ(items(at(c, "environment.effects")),
              (std::vector<Fields>{Fields{{"active", true}, {"direction", 90.0f}, {"intensity", 0.5f}},
                                   Fields{{"active", false}}, effect(true)}));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(formats::fields_read_bool(c, "event_log.notify_" + std::to_string(i)), i % 2 == 0) << i;
    EXPECT_EQ(items(at(c, "event_log.entries")),
              (std::vector<Fields>{Fields{{"color", std::uint32_t{0xFFEA7517u}}, {"text", std::string("A fire")},
                                          {"kind", std::int32_t{4}}, {"severity", std::int32_t{2}},
                                          {"cell", std::int32_t{812}}, {"category", std::int32_t{3}},
                                          {"icon", std::int32_t{9}}}}));
    const auto& history = items(at(save.town, "town.history"));
    // The size is asserted, not just expected, because the next check indexes element 70.
    ASSERT_EQ(history.size(), 71u);
    EXPECT_EQ(history[70], (Fields{{"count", std::int32_t{2}}, {"values", std::vector<std::uint32_t>{5, 0xFFFFFFFFu}}}));
    // The history's timer is saved outside the history list, in a time field of the town.
    EXPECT_EQ(formats::fields_read_time(save.town, "town.time_198"), 777);
    const auto& stock = items(at(save.town, "town.stock"));
    EXPECT_EQ(formats::fields_read_int(stock[0], "count"), 11);
    EXPECT_EQ(formats::fields_read_int(stock[0], "previous"), 10);
    EXPECT_EQ(formats::fields_read_int(stock[20], "limit"), 99);
    EXPECT_EQ(formats::fields_read_time(stock[20], "cooldown"), 5);
    EXPECT_EQ(formats::fields_read_int(stock[21], "count"), -1);  // past the 21 categories
    EXPECT_EQ(items(at(save.town, "town.capacity_records"))[1],
              (Fields{{"used", std::int32_t{3}}, {"capacity", std::int32_t{8}}, {"cooldown", std::int64_t{6}}}));
}

TEST(SimulationStateSave, EdgeCases) {
    KeyTexts texts;
    // A history of 70 elements stays; one effect element: only slot 0.
    SimState sim = simulation();
    LoadedSave save = testkit::make_minimal_state();
    // One element short of the 71 that the first test fills. The copy is kept so the whole list
    // can be compared, which also rules out a partly written one.
    const SaveList seventy{std::vector<Fields>(70, Fields{{"count", std::int32_t{9}}})};
    formats::fields_replace(save.town, "town.history", seventy);
    formats::fields_replace(save.components, "environment.effects", SaveList{{effect(false)}});
    simulation_state_save(sim, texts, save);
    EXPECT_EQ(at(save.town, "town.history"), SaveValue(seventy));
    // The simulation has two effect slots, but the second is not appended to a shorter saved list.
    EXPECT_EQ(items(at(save.components, "environment.effects")).size(), 1u);
    EXPECT_EQ(formats::fields_read_bool(items(at(save.components, "environment.effects"))[0], "active"), true);

    // Without an environment every environment value stays as loaded.
    sim.environment.reset();
    LoadedSave plain = testkit::make_minimal_state();
    formats::fields_replace(plain.components, "environment.season", std::vector<float>{9, 9, 9});
    // The save is changed in place, so the state to compare with has to be copied first.
    const LoadedSave before = plain;
    simulation_state_save(sim, texts, plain);
    EXPECT_EQ(*formats::fields_find_path(plain.components, "environment"),
              *formats::fields_find_path(before.components, "environment"));
}

TEST(SimulationSave, ACopyWithTheTownsNameAndTheDigestLeavesOutOpenPages) {
    const SimState sim = simulation();
    const LoadedSave loaded = testkit::make_minimal_state();
    formats::ResourceIndex resources;
    KeyTexts texts;
    const LoadedSave saved = simulation_save(sim, resources, texts, loaded, "Newton");
    EXPECT_EQ(saved.town_name, "Newton");
    // The base is compared with a second, freshly made minimal state, which shows that saving
    // wrote into the copy alone.
    EXPECT_EQ(loaded, testkit::make_minimal_state());
    EXPECT_EQ(formats::fields_read_int(saved.components, "calendar.value"), 4);

    const std::uint32_t digest = state_digest(sim, resources, texts, loaded, "Newton");
    EXPECT_NE(digest, 0u);
    EXPECT_EQ(state_digest(sim, resources, texts, loaded, "Newton"), digest);
    LoadedSave paged = loaded;
    const auto ui = formats::save_new_object(paged, "UIComponent");
    ASSERT_TRUE(ui);
    // Taken after the UI object is added, so that the two digests compared differ in nothing but
    // the open page.
    const std::uint32_t closed = state_digest(sim, resources, texts, paged, "Newton");
    // The pointer leads into the save itself, so the assignment through it opens a page in paged.
    SaveValue* pages = formats::fields_get_path(paged.objects.at(*ui).fields, "ui.pages");
    ASSERT_NE(pages, nullptr);
    *pages = SaveList{{Fields{{"page", std::int8_t{3}}}}};
    EXPECT_EQ(state_digest(sim, resources, texts, paged, "Newton"), closed);
    // The same simulation with one more draw: the generator's state must count in the digest.
    SimState later = simulation();
    (void)core::rand_next_u32(later.rng);
    EXPECT_NE(state_digest(later, resources, texts, loaded, "Newton"), digest);
}

}  // namespace
}  // namespace hm::sim::save_test
