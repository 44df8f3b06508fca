// The game screen's probe answers: the stems and tallies by name over a town
// built in the test, and the answers of a screen without a town and of the
// demo game.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../game_support.hpp"
#include "hm/app/gameplay/hud/hud.hpp"
#include "hm/app/gameplay/queries/queries.hpp"

namespace hm::app::queries_tests {
namespace {

using namespace game_support;

// The object after ':' has to go before the folders do: "Mill.rsc:x/y.rsc" cut at its last slash
// first would leave "y.rsc" and give "y" instead of "Mill". The suffix is then taken off
// repeatedly, as "House.rsc.rsc" shows, but not from the middle of a name, so "Name.rscx" stays
// whole. A name that is nothing but folder or suffix gives an empty stem.
TEST(ResourceStem, CutsTheObjectTheFoldersAndEverySuffix) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Template/Citizen.rsc:resource", "Citizen"},
        {"Template\\House.rsc.rsc", "House"},
        {"a/b\\c/Deer.rsc", "Deer"},
        {"Plain", "Plain"},
        {"Mill.rsc:x/y.rsc", "Mill"},
        {"Folder\\", ""},
        {".rsc", ""},
        {"Name.rscx", "Name.rscx"},
    };
    for (const auto& [name, stem] : cases) EXPECT_EQ(probe_names::name_without_rsc_suffixes(name), stem) << name;
}

// A town of hand-made tables: four templates (two share a stem in two
// folders, one has a non-ASCII name, one ends in the suffix twice).
game::Town tally_town() {
    game::Town town;
    // The order fixes the template indices that the tests below use: 0 and 1 are the two Deer, 2
    // is Élan, 3 is Mill.
    for (const char* key : {"Template/Deer.rsc:resource", "Wild\\Deer.rsc", "Template/Élan.rsc", "Template/Mill.rsc.rsc"})
        town.templates.push_back(game::EntityTemplate{.key = key});
    return town;
}

// Builds the answer that the tallies are compared with. An empty by_name has to be passed as
// ProbeValue::object(), because a bare {} makes a JSON null, which does not equal an empty object.
ProbeValue tally(std::uint32_t total, ProbeValue by_name) {
    return ProbeValue{{"total", total}, {"by_name", std::move(by_name)}};
}

TEST(Tally, AnimalsByTemplateStemWithFilters) {
    game::Town town = tally_town();
    // Indices 0, 1 and 0 fall on the two Deer templates, so their counts merge into Deer 3 while
    // Élan and Mill get 1 each. The ids run from 10 to 14, so an id taken for a template index
    // would not find one of the four templates.
    for (const std::uint64_t t : {0, 1, 2, 0, 3}) {
        game::Animal a;
        a.template_index = t;
        town.characters.animals.emplace(town.characters.animals.size() + 10, std::move(a));
    }
    // The filter may match anywhere in the stem, and the total counts the matches alone: "EE"
    // gives 3 of the 5 animals. An empty filter matches the same animals as no filter.
    const std::pair<std::optional<std::string_view>, ProbeValue> cases[] = {
        {std::nullopt, tally(5, {{"Deer", 3}, {"Mill", 1}, {"Élan", 1}})},
        {"EE", tally(3, {{"Deer", 3}})},            // mid-stem, upper case
        {"ÉLAN", tally(1, {{"Élan", 1}})},          // ASCII letters fold, É is the same byte...
        {"élan", tally(0, ProbeValue::object())},   // ...but é is not É: non-ASCII is compared exactly
        {"lan", tally(1, {{"Élan", 1}})},
        {"zzz", tally(0, ProbeValue::object())},
        {"", tally(5, {{"Deer", 3}, {"Mill", 1}, {"Élan", 1}})},
    };
    for (const auto& [filter, want] : cases)
        EXPECT_EQ(tally_animals(town, filter), want) << filter.value_or("(none)");
}

TEST(Tally, OnlyAdultsThatAreNotStudentsCountByProfession) {
    game::Town town;
    // The age limit itself counts as adult: the person aged exactly 2.0 is tallied and the one
    // aged 1.9 is not.
    town.household.adult_age = 2.0f;
    // A profession goes by the part after ':', the very part that a template stem drops. Both
    // names are spelled so that the tally must yield "builder" and "Farmer".
    const std::vector<sim::ProfessionRecord> professions = {
        {"Game\\Profession\\Profession.rsc:builder", "", std::nullopt},
        {"Farmer", "", std::nullopt},
    };
    struct Person {
        float age;
        bool alive;
        std::uint64_t profession;
        bool student;
    };
    const Person people[] = {
        {3.0f, true, 0, false},    // builder
        {2.0f, true, 0, false},    // builder, just of age
        {5.0f, true, 1, false},    // Farmer (a name without ':' is used whole)
        {4.0f, true, 7, false},    // outside the list: none
        {1.9f, true, 1, false},    // a child: never tallied
        {3.0f, true, 1, true},     // a student: never tallied
        {3.0f, false, 1, false},   // not in use
    };
    // Citizens and their records are parallel tables, so both must be pushed in the same pass to
    // share index i. A student is marked by an entry in marks under 0x40000000 plus that index;
    // person 5 gets 0x40000005.
    for (std::size_t i = 0; i < std::size(people); ++i) {
        game::CitizenBase c;
        c.age = people[i].age;
        c.alive = people[i].alive;
        town.citizens.push_back(c);
        game::CitizenRecord r;
        r.profession = people[i].profession;
        town.agents.citizen_records.push_back(r);
        if (people[i].student) town.marks[0x40000000 + i] = 1;
    }
    // People 0 and 1 are builders and person 2 is the Farmer. Person 3 has profession 7 in a list
    // of two and still counts, under "none", so the total stays the number of working-age people
    // who are not students: 4.
    EXPECT_EQ(tally_adults_by_profession(town, professions, std::nullopt),
              tally(4, {{"builder", 2}, {"Farmer", 1}, {"none", 1}}));
    EXPECT_EQ(tally_adults_by_profession(town, professions, "FARM"), tally(1, {{"Farmer", 1}}));
}

TEST(Tally, BuildingsSplitIntoBuiltAndUnderConstruction) {
    game::Town town = tally_town();
    game::SiteTemplate st;
    // With 10 work per stage a site is built once its progress reaches 10 times its stages. Two
    // stages need 20, so progress 19 leaves site 1 under construction and progress 20 makes site 3
    // built.
    st.work_per_stage = 10;
    town.site_templates.push_back(st);
    struct Case {
        std::uint64_t template_index;
        std::int32_t progress;
        std::int32_t stages;
        std::uint8_t alive;
        std::uint8_t dying;
    };
    // Rows 4 and 5 have the finished progress of row 0, so that nothing but alive and dying can
    // keep them out of the lists.
    const Case sites[] = {
        {0, 10, 1, 1, 0},  // 0: built Deer
        {1, 19, 2, 1, 0},  // 1: Deer short of its second stage: under construction
        {3, 0, 1, 1, 0},   // 2: Mill not started: under construction
        {3, 20, 2, 1, 0},  // 3: built Mill
        {0, 10, 1, 0, 0},  // 4: gone: nowhere
        {0, 10, 1, 1, 1},  // 5: being removed: nowhere
    };
    // Entity i is both the index into placed and the key of its site, so the ids in the lists
    // below can be read as row numbers of the cases.
    for (std::size_t i = 0; i < std::size(sites); ++i) {
        game::PlacedEntity p;
        p.template_index = sites[i].template_index;
        p.alive = sites[i].alive;
        p.dying = sites[i].dying;
        town.placed.push_back(p);
        game::Site s;
        s.entity = i;
        s.build_progress = sites[i].progress;
        s.build_stages = sites[i].stages;
        town.sites.emplace(i, s);
    }
    const BuildingLists lists = split_buildings(town);
    EXPECT_EQ(lists.built, (std::vector<game::EntityId>{0, 3}));
    EXPECT_EQ(lists.under_construction, (std::vector<game::EntityId>{1, 2}));
    EXPECT_EQ(tally_buildings(town, lists.built, std::nullopt), tally(2, {{"Deer", 1}, {"Mill", 1}}));
    // The list holds sites 1 (Deer) and 2 (Mill). The filter "il" drops Deer from the total as
    // well as from the names.
    EXPECT_EQ(tally_buildings(town, lists.under_construction, "il"), tally(1, {{"Mill", 1}}));
}

// Checks with EXPECT because gtest's ASSERT macros need a function that returns void. After a
// wrong kind the text is still parsed, and text that is not JSON then throws, which also fails the
// calling test.
ProbeValue value_of(const ProbeAnswer& answer) {
    EXPECT_EQ(answer.kind, ProbeAnswer::Kind::Value) << answer.text;
    return ProbeValue::parse(answer.text);
}

TEST(ProbeQuery, WithoutATownOrCamera) {
    auto screen = game_screen_new(sim::new_game_params_default());
    // A known word that cannot be answered yet is an Error with a reason, while an unknown word
    // such as "weather" is NotAvailable with no text. Callers can tell the two apart by the kind.
    const std::pair<std::string_view, ProbeAnswer> cases[] = {
        {"camera", {ProbeAnswer::Kind::Error, "no map camera"}},
        {"town", {ProbeAnswer::Kind::Error, "no town is loaded"}},
        {"stock", {ProbeAnswer::Kind::Error, "no town is loaded"}},
        {"animals", {ProbeAnswer::Kind::Error, "no town is loaded"}},
        {"citizens", {ProbeAnswer::Kind::Error, "no town is loaded"}},
        {"buildings", {ProbeAnswer::Kind::Error, "no town is loaded"}},
        {"weather", {ProbeAnswer::Kind::NotAvailable, ""}},
    };
    for (const auto& [word, want] : cases) {
        const ProbeAnswer got = probe_query(*screen, word, std::nullopt);
        EXPECT_EQ(got.kind, want.kind) << word;
        EXPECT_EQ(got.text, want.text) << word;
    }
    // The camera answers before there is a town, and ignores an argument.
    screen->world_view = world_view_new(TerrainScene{}, OrbitCamera{.x = 3, .y = 4, .heading = 90, .pitch = -30,
                                                                    .distance = 40, .zoom_goal = 0.5f},
                                        Lighting{});
    const ProbeValue camera = value_of(probe_query(*screen, "camera", "ignored"));
    // The answer has its own names for two camera fields: heading is given as yaw and zoom_goal as
    // zoom. The numbers chosen are exact in binary, so comparing float fields with double literals
    // is sound.
    EXPECT_EQ(camera, (ProbeValue{{"x", 3.0}, {"y", 4.0}, {"yaw", 90.0}, {"pitch", -30.0}, {"distance", 40.0},
                                  {"zoom", 0.5}}));
}

// The capture hand-over: an image goes to a pending save request only, with
// its companion minimap or none, never an earlier frame's.
TEST(CaptureHandOver, TheSnapshotGoesWithThePendingSaveOnly) {
    auto screen = game_screen_new(sim::new_game_params_default());
    const auto minimap = std::pair{2u, std::vector<std::uint32_t>{5, 6, 7, 8}};
    // With no save pending, both the image and its minimap are dropped, so neither can turn up in
    // a save requested later.
    screen->take_snapshot({1, 2, 3}, minimap);
    EXPECT_FALSE(screen->save_request);
    EXPECT_EQ(screen->save_minimap.size, 0u);

    screen->save_request = SaveRequest{SaveToStore{"Probe"}, std::nullopt, std::nullopt};
    EXPECT_TRUE(screen->wants_snapshot());
    screen->take_snapshot({1, 2, 3}, minimap);
    // The request itself stays pending; what ends the wish for a snapshot is that it now holds
    // one. A later frame is therefore not asked for again.
    EXPECT_FALSE(screen->wants_snapshot());
    EXPECT_EQ(screen->save_request->snapshot, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(screen->save_minimap.pixels, minimap.second);

    // save_minimap still holds the four pixels of the first save here. Passing no minimap with the
    // next image must empty it, or the save "Later" would carry the minimap of "Probe".
    screen->save_request = SaveRequest{SaveToStore{"Later"}, std::nullopt, std::nullopt};
    screen->take_snapshot({4}, std::nullopt);
    EXPECT_EQ(screen->save_request->snapshot, std::vector<std::uint8_t>{4});
    EXPECT_EQ(screen->save_minimap.size, 0u);
    EXPECT_TRUE(screen->save_minimap.pixels.empty());

    // The screenshot request is handed over once.
    screen->screenshot_request = ScreenshotRequest::WithUi;
    EXPECT_EQ(screen->take_screenshot_request(), ScreenshotRequest::WithUi);
    EXPECT_EQ(screen->take_screenshot_request(), ScreenshotRequest::None);
}

TEST(ProbeQuery, TheDemoTownsAnswers) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    const HudValues hud = hud_update(*screen);
    const ProbeAnswer town_answer = probe_query(*screen, "town", std::nullopt);
    ASSERT_EQ(town_answer.kind, ProbeAnswer::Kind::Value) << town_answer.text;
    EXPECT_TRUE(town_answer.text.starts_with(R"({"adults":)")) << town_answer.text;
    const std::vector<std::string> order = {"adults", "animals", "buildings", "children", "firewood", "food",
                                            "happiness", "health", "month", "name", "paused", "population",
                                            "students", "year"};
    // Each search starts where the previous key was found, so a key that comes earlier in the text
    // than its place in the list is not found and the test stops. The quotes and the colon in the
    // pattern keep ordinary values from passing for keys.
    std::size_t at = 0;
    for (const std::string& key : order) {
        const auto found = town_answer.text.find('"' + key + "\":", at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
    // An argument is ignored by town and stock.
    EXPECT_EQ(probe_query(*screen, "town", "whatever").text, town_answer.text);
    EXPECT_EQ(probe_query(*screen, "stock", "wood").text, probe_query(*screen, "stock", std::nullopt).text);

    // Reading a missing key from a const JSON object is undefined, so the search above, which
    // asserts that the keys are there, has to come first.
    const ProbeValue town = ProbeValue::parse(town_answer.text);
    EXPECT_EQ(town["adults"], hud.population[0]);
    EXPECT_EQ(town["children"], hud.population[2]);
    // Population adds up all three HUD groups, whereas adults is group 0 alone and children group
    // 2 alone.
    EXPECT_EQ(town["population"], hud.population[0] + hud.population[1] + hud.population[2]);
    EXPECT_EQ(town["name"], hud.town_name);
    EXPECT_EQ(town["paused"], false);
    const BuildingLists lists = split_buildings(*screen->sim.town);
    EXPECT_EQ(town["buildings"], lists.built.size() + lists.under_construction.size());
    // Without this the count comparisons here and below would also hold for a town with no
    // buildings, as 0 equals 0.
    EXPECT_GT(town["buildings"].get<std::uint64_t>(), 0u);

    const ProbeValue stock = value_of(probe_query(*screen, "stock", std::nullopt));
    EXPECT_EQ(stock.size(), 11u);
    EXPECT_EQ(stock["food"], hud.stock[5]);
    EXPECT_EQ(stock["wood"], hud.stock[0]);

    // A filter narrows only the tally by profession.
    const ProbeValue all = value_of(probe_query(*screen, "citizens", std::nullopt));
    const ProbeValue none = value_of(probe_query(*screen, "citizens", "no profession has this"));
    EXPECT_EQ(all["adults"], town["adults"]);
    EXPECT_EQ(none["adults"], town["adults"]);
    EXPECT_EQ(none["children"], town["children"]);
    EXPECT_EQ(none["by_profession"], ProbeValue::object());
    // The sum can equal the adult count because adults without a listed profession are tallied
    // under "none" rather than left out.
    std::uint64_t tallied = 0;
    for (const auto& [name, count] : all["by_profession"].items()) tallied += count.get<std::uint64_t>();
    EXPECT_EQ(tallied, town["adults"].get<std::uint64_t>());

    const ProbeValue buildings = value_of(probe_query(*screen, "buildings", std::nullopt));
    EXPECT_EQ(buildings["built"]["total"].get<std::uint64_t>() +
                  buildings["under_construction"]["total"].get<std::uint64_t>(),
              town["buildings"].get<std::uint64_t>());
}

}  // namespace
}  // namespace hm::app::queries_tests

#include "hm/app/probe/probe.hpp"

namespace hm::app::queries_tests {
namespace {

// The harness's probe line reaches the game screen as the current screen:
// its answers, its own error without a town, and its script commands.
TEST(ProbeCommand, TheGameScreenAnswersTheHarness) {
    AppContext app = demo_context();
    app.screens.current = game_screen_new(sim::new_game_params_default());
    const ProbeResult before = probe_command(app, 800, 600, "town");
    ASSERT_FALSE(before);
    // Searches for the message instead of comparing the whole error, so the harness may put its
    // own words around the screen's reason.
    EXPECT_NE(before.error().find("no town is loaded"), std::string::npos) << before.error();

    app.screens.current = demo_game(app);
    // The reference is taken after the new screen is in place; one taken before the assignment
    // would refer to the screen that was replaced.
    auto& screen = static_cast<GameScreen&>(*app.screens.current);
    const ProbeResult town = probe_command(app, 800, 600, "town");
    ASSERT_TRUE(town) << town.error();
    EXPECT_EQ(probe_json_text(*town), probe_query(screen, "town", std::nullopt).text);
    // The doubled and trailing spaces are deliberate: the argument must reach the screen as plain
    // "builder" for the two texts to agree.
    const ProbeResult citizens = probe_command(app, 800, 600, "citizens  builder ");
    ASSERT_TRUE(citizens) << citizens.error();
    EXPECT_EQ(probe_json_text(*citizens), probe_query(screen, "citizens", "builder").text);

    const ProbeResult speed = probe_command(app, 800, 600, "script speed 10");
    ASSERT_TRUE(speed) << speed.error();
    // The command takes a speed, not an index: speed 10 selects index 3. That is why "script speed
    // 3" below is refused although index 3 exists, and a refusal leaves the current speed as it
    // was.
    EXPECT_EQ(screen.speed_index, 3);
    const ProbeResult refused = probe_command(app, 800, 600, "script speed 3");
    EXPECT_FALSE(refused);
    EXPECT_EQ(screen.speed_index, 3);
}

}  // namespace
}  // namespace hm::app::queries_tests
