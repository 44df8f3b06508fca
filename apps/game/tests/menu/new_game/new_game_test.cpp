// The NewGame dialog on a context booted from a test package with the menu's
// resources and a hand-made global game data: its fill and its draws, the
// parameters its controls give, its buttons and the game that Ok starts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../../platform/test_support.hpp"
#include "hm/app/game/context.hpp"
#include "hm/app/loops/loaders.hpp"
#include "hm/app/menu/new_game/new_game.hpp"
#include "hm/formats/datagen/menu_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/game/people/life/names.hpp"
#include "hm/testkit/boot_package.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::app {
namespace {

using testing::ScopedEnv;

// The step each loader update gets in the Ok test; its limit of 100 updates comes to about 1.67 in
// the same unit.
constexpr float kNewGameDt = 0.016666f;

// The menu's package, and the new games' data when given.
AppContext new_context(std::optional<PackageFile> game_data = std::nullopt) {
    datagen::UiPackageBuilder b = testkit::boot_package_builder();
    for (auto& [key, bytes] : datagen::menu_resources()) b.add(key, std::move(bytes));
    GameOptions options;
    std::vector<PackageFile> packages;
    packages.push_back(PackageFile{"data0.pkg", testkit::package_bytes(b)});
    // The game data goes in after data0.pkg, so a context built without it differs only by lacking
    // this second package.
    if (game_data) packages.push_back(std::move(*game_data));
    auto made = app_context_new(std::move(packages), {}, std::nullopt, std::move(options));
    if (!made) ADD_FAILURE() << made.error();
    return std::move(*made);
}

// Two climates, three start conditions of which the second is not offered,
// two terrains. Without string tables a display text is its key.
GlobalGameData test_global() {
    GlobalGameData g;
    // The stem, the display name and the reference all differ, so a check can tell which one the
    // code handed on: "Cold" gives the stem "Cold", the name "Cold weather" and the reference
    // "Game\Climate\Cold.rsc:resource".
    const auto climate = [](std::string stem, bool offered) {
        formats::ClimateGeneratorHead h;
        h.name = stem + " weather";
        h.flag = offered;
        return DescriptionEntry<formats::ClimateGeneratorHead>{stem, h, "Game\\Climate\\" + stem + ".rsc:resource"};
    };
    g.climates = {climate("Fair", true), climate("Cold", true)};
    // The description key is what the dialog shows as the description here, so "Hard" reads as
    // "About Hard". A false flag keeps the entry in the table but gives it no row in the combo.
    const auto condition = [](std::string stem, bool offered) {
        formats::MapGenerator m;
        m.name = stem + " start";
        m.description_key = "About " + stem;
        m.flag = offered;
        return DescriptionEntry<formats::MapGenerator>{stem, m, "Game\\StartCondition\\" + stem + ".rsc:resource"};
    };
    // The entry that is not offered sits in the middle on purpose: combo row 1 is then table entry
    // 2, and code that used the row as a table index would pick "Hidden".
    g.start_conditions = {condition("Easy", true), condition("Hidden", false), condition("Hard", true)};
    // Terrains are told apart by stem in the parameters: a game on the second one has the terrain
    // "Hills", and "Hills land" is only its display name.
    const auto terrain = [](std::string stem) {
        formats::TerrainGenerator t;
        t.name = stem + " land";
        t.flag = true;
        return DescriptionEntry<formats::TerrainGenerator>{stem, t, "Game\\Terrain\\" + stem + ".rsc:resource"};
    };
    g.terrains = {terrain("Valleys"), terrain("Hills")};
    return g;
}

// The new-game data on a map of 32 cells, its terrain also under the name
// of the test's "Hills", and its start condition also under the name of the
// test's "Hard" start when a radius is given, there with a start area of
// that radius.
PackageFile new_game_data(std::optional<std::int32_t> hard_start_radius) {
    // Builds on the generated new-game data and adds only the names that the test's own tables
    // refer to, because the dialog picks from test_global() while Ok reads the package.
    datagen::ResourceSet set;
    datagen::put_new_game(set, 32);
    // The read can fail without ending the helper, since EXPECT only records the failure; the
    // check below it keeps the empty result from being used.
    auto terrain = formats::pkg_read_by_key(set.mount(), "Game/Terrain/Valleys.rsc:resource");
    EXPECT_TRUE(terrain);
    if (terrain) set.put("Game/Terrain/Hills.rsc", std::move(*terrain));
    // Without a radius the package has no Hard.rsc at all, which is how the refusal for a missing
    // start condition is reached. Radius 2 finds a place on the 32-cell map, radius 40 finds none.
    if (hard_start_radius) {
        formats::MapGenerator hard = datagen::new_game_start_condition();
        hard.start_radius = *hard_start_radius;
        set.put("Game\\StartCondition\\Hard.rsc", datagen::make_map_generator(hard));
    }
    return PackageFile{"data1.pkg", set.package()};
}

// Holds what the dialog's functions work on: the app context, the dialog stack, the dialog's own
// state and the town names. A test calls open() first, then sets controls through set_text and
// select, and reads the outcome through params() or start_new_game.
struct NewGameTest : ::testing::Test {
    AppContext app = new_context();
    std::optional<DialogStack> dialogs;
    NewGameDialog dialog;
    std::optional<formats::NameDatabase> names;
    // Takes the variable out of the environment while a test runs. A seed set in the shell would
    // otherwise win over the seed edit and change what the tests expect.
    ScopedEnv no_seed{{"HOLLENMARK_SEED", std::nullopt}};

    // Also called by hand after a test replaces app. The global data, the names and the dialog
    // stack all have to be set up again for the new context before open().
    void SetUp() override {
        app.global = test_global();
        auto db = formats::parse_name_database(datagen::demo_town_names());
        ASSERT_TRUE(db);
        names = std::move(*db);
        // The stack is made from this context's UI, so it must come after the context is in place
        // and cannot be carried over to another one.
        dialogs = new_dialog_state(app.ui);
    }
    // Made afresh for each call. open() sees dialog.open change through it, so the menu works on
    // the fixture's dialog and not on a copy.
    NewGameMenu menu() { return NewGameMenu{dialogs, dialog, names}; }
    void open() {
        LoopContext c = loop_context(app);
        open_new_game_dialog(menu(), c);
        // A failed ASSERT returns from this helper only, and the test that called it goes on.
        ASSERT_TRUE(dialog.open);
    }
    // Searches by name below the dialog's root, so controls of other dialogs are not found. A
    // missing control fails the test and gives node 0, which lets the caller run on with a valid
    // number.
    ui::NodeId control(std::string_view name) {
        const auto id = ui::find_node_by_name(app.ui, dialogs->dialogs.at(dialog.new_game_index).root, name);
        EXPECT_TRUE(id) << name;
        return id.value_or(0);
    }
    // Handles both kinds of node that carry text: the edits a player types in and plain text
    // nodes. Any other node is reported as a failure, so an empty result is not mistaken for empty
    // text.
    std::string text_of(std::string_view name) {
        const ui::UiNode& n = app.ui.nodes[control(name)];
        if (const auto* e = ui::control_as<ui::EditControl>(n)) return e->text.text;
        if (const auto* t = ui::node_as<ui::TextNode>(n)) return t->text.text;
        ADD_FAILURE() << name << " holds no text";
        return {};
    }
    void set_text(std::string_view name, std::string text) { ui::set_node_text(app.ui, control(name), std::move(text)); }
    // Selects a row directly, also one beyond the combo's rows.
    void select(std::string_view combo, std::optional<std::size_t> row) {
        // The selection lives in the combo's list node, not in the combo, hence the step through
        // c->list. An empty row clears the selection.
        const auto* c = ui::control_as<ui::ComboControl>(app.ui.nodes[control(combo)]);
        ASSERT_NE(c, nullptr) << combo;
        ui::node_as<ui::ListNode>(app.ui.nodes[c->list])->selected = row;
    }
    // Reads the controls as they stand at the call, so a test may change them and call again
    // without reopening the dialog.
    sim::NewGameParams params() { return new_game_dialog_params(menu(), app.ui, app.global); }
};

// The number is parsed as signed 64-bit and then cut to its low 32 bits. So -1 gives 4294967295,
// 4294967296 (2^32) gives 0 and 4294967297 gives 1. Text that is no such number gives 0 as well,
// including 9223372036854775808, one past the largest value. Spaces around the number are allowed,
// spaces inside it are not.
TEST(NewGameSeed, TheSeedEditsTextIsASigned64BitNumbersLow32Bits) {
    const struct {
        const char* text;
        std::uint32_t seed;
    } cases[] = {{"42", 42},           {"+42", 42},           {"-1", 4294967295u},
                 {"4294967296", 0},    {"12a", 0},            {"", 0},
                 {"  17 ", 17},        {"+", 0},              {"-", 0},
                 {"--1", 0},           {"1 2", 0},            {"9223372036854775807", 4294967295u},
                 {"9223372036854775808", 0}, {"-9223372036854775808", 0}, {"-9223372036854775809", 0},
                 {"4294967297", 1}};
    for (const auto& c : cases) EXPECT_EQ(new_game_seed_from_text(c.text), c.seed) << '"' << c.text << '"';
}

// Stricter than the edit: a value out of range is refused, not cut, so 4294967296 gives no seed
// where the edit would give 0. No result means the environment does not decide the seed, which is
// different from a seed of 0.
TEST(NewGameSeed, TheEnvironmentsSeedIsAnUnsigned32BitNumber) {
    const struct {
        std::optional<std::string> env;
        std::optional<std::uint32_t> seed;
    } cases[] = {{"7", 7u}, {"+7", 7u}, {"-7", std::nullopt}, {"x", std::nullopt}, {"", std::nullopt},
                 {"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {std::nullopt, std::nullopt}};
    for (const auto& c : cases) {
        // Lives for one pass only, so each case starts from its own value of the variable,
        // including none at all.
        const ScopedEnv env{{"HOLLENMARK_SEED", c.env}};
        EXPECT_EQ(new_game_seed_override(), c.seed) << c.env.value_or("(unset)");
    }
}

// The result is edit_max * 2 / 3 rounded down, then held between 9 and 127. An edit of 24 gives 16
// and one of 14 gives 9; 13 would give 8 and is raised to 9, while 1000 would give 666 and is
// lowered to 127.
TEST(NewGameName, TheLongestNameIsTwoThirdsOfTheEditButRoomForTheShortest) {
    const struct {
        std::uint64_t edit_max;
        std::int32_t longest;
    } cases[] = {{24, 16}, {30, 20}, {14, 9}, {13, 9}, {8, 9}, {7, 9}, {0, 9}, {1000, 127},
                 {ui::EditControl::kUnlimited, 127}};
    for (const auto& c : cases) EXPECT_EQ(town_name_max_length(c.edit_max), c.longest) << c.edit_max;
}

TEST_F(NewGameTest, OpeningFillsTheCombosSelectsTheStartingRowsAndDrawsASeedThenAName) {
    // A copy of the generator taken before the dialog opens. The test repeats the expected draws
    // on it, in the same order: the seed first, then the name.
    core::Mt19937 expected = app.rng;
    // The mask clears the top bit, so a drawn seed lies between 0 and 2147483647 and reads the
    // same as a signed or an unsigned 32-bit number.
    const std::uint32_t seed = core::rand_next_u32(expected) & 0x7FFFFFFFu;
    std::string name = game::generate_name(*names, expected, kTownNameMin, 16);  // the edit holds 24
    // The ending is changed after the draw and costs no further random numbers.
    if (name.size() >= 5 && name.ends_with("vill")) name += 'e';
    open();
    // Comparing the whole generator state shows that opening makes these draws and no others; one
    // extra draw would shift every later random result.
    EXPECT_EQ(app.rng, expected);
    EXPECT_EQ(text_of("editSeed"), std::to_string(seed));
    EXPECT_EQ(text_of("editName"), name);
    EXPECT_LE(seed, 0x7FFFFFFFu);

    // The offered entries only; the hidden start condition has no row.
    EXPECT_EQ(dialog.climate_rows, (std::vector<std::size_t>{0, 1}));
    // Each row holds an index into the global table: row 1 of the start conditions is entry 2,
    // because entry 1 is not offered.
    EXPECT_EQ(dialog.condition_rows, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(dialog.terrain_rows, (std::vector<std::size_t>{0, 1}));
    // Climate and start condition start at their second row, the rest at the first.
    EXPECT_EQ(new_game_combo_row(app.ui, dialogs->dialogs[dialog.new_game_index].root, "comboClimate"), 1u);
    EXPECT_EQ(new_game_combo_row(app.ui, dialogs->dialogs[dialog.new_game_index].root, "comboCondition"), 1u);
    EXPECT_EQ(new_game_combo_row(app.ui, dialogs->dialogs[dialog.new_game_index].root, "comboDisaster"), 0u);
    // The description follows the selected start condition, and with no string tables loaded it
    // shows the key itself.
    EXPECT_EQ(text_of("textDescription"), "About Hard");
    // The dialog is modal: its root takes the input.
    EXPECT_EQ(dialogs->modal_roots.back(), dialogs->dialogs[dialog.new_game_index].root);

    // Read without touching a control, so these are the parameters of a player who opens the
    // dialog and presses Ok at once.
    const sim::NewGameParams p = params();
    EXPECT_EQ(p.climate, "Game\\Climate\\Cold.rsc:resource");
    EXPECT_EQ(p.climate_name, "Cold weather");
    EXPECT_EQ(p.start_condition, "Game\\StartCondition\\Hard.rsc:resource");
    EXPECT_EQ(p.start_condition_name, "Hard start");
    EXPECT_EQ(p.terrain, "Valleys");
    EXPECT_EQ(p.town_name, name);
    EXPECT_EQ(p.seed, seed);
    // Disaster row 0 means disasters are on; row 1 turns them off.
    EXPECT_TRUE(p.disasters);
    EXPECT_FALSE(p.scenario);
}

// The dialog is opened once and every case sets all seven controls, so nothing is left over from
// the case before. The climate and start condition are compared by display name, the terrain by
// its stem.
TEST_F(NewGameTest, TheControlsGiveTheParameters) {
    open();
    const struct {
        const char* what;
        std::string name;
        std::string seed;
        std::optional<std::string> env;
        std::optional<std::size_t> climate, condition, terrain, size, disaster;
        std::string want_name;
        std::uint32_t want_seed;
        std::string want_climate, want_condition, want_terrain;
        std::uint64_t want_size;
        bool want_disasters;
    } cases[] = {
        {"blank name", "   ", "42", {}, 0, 0, 0, 0, 0, "New Settlement", 42, "Fair weather", "Easy start", "Valleys", 0,
         true},
        {"spaces kept", " Ash ford ", "+42", {}, 1, 1, 1, 2, 1, " Ash ford ", 42, "Cold weather", "Hard start", "Hills",
         2, false},
        {"negative seed", "A", "-1", {}, 0, 0, 0, 0, 0, "A", 4294967295u, "Fair weather", "Easy start", "Valleys", 0,
         true},
        {"wide seed", "A", "4294967296", {}, 0, 0, 0, 0, 0, "A", 0, "Fair weather", "Easy start", "Valleys", 0, true},
        {"seed with a letter", "A", "12a", {}, 0, 0, 0, 0, 0, "A", 0, "Fair weather", "Easy start", "Valleys", 0, true},
        {"environment seed", "A", "42", "7", 0, 0, 0, 0, 0, "A", 7, "Fair weather", "Easy start", "Valleys", 0, true},
        {"negative environment", "A", "42", "-7", 0, 0, 0, 0, 0, "A", 42, "Fair weather", "Easy start", "Valleys", 0,
         true},
        {"letter environment", "A", "42", "x", 0, 0, 0, 0, 0, "A", 42, "Fair weather", "Easy start", "Valleys", 0,
         true},
        // The climate row beyond its table: the default climate, while the
        // terrain and the start condition still follow their combos.
        {"climate beyond", "A", "1", {}, 5, 1, 1, 0, 0, "A", 1, "Fair", "Hard start", "Hills", 0, true},
        {"no selections", "A", "1", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "A", 1,
         "Fair weather", "Easy start", "Valleys", 0, true},
    };
    for (const auto& c : cases) {
        // A usable value here wins over the edit: with "7" set and "42" typed the seed is 7. A
        // value that cannot be used, such as "-7" or "x", leaves the edit's 42 in force.
        const ScopedEnv env{{"HOLLENMARK_SEED", c.env}};
        set_text("editName", c.name);
        set_text("editSeed", c.seed);
        select("comboClimate", c.climate);
        select("comboCondition", c.condition);
        select("comboTerrain", c.terrain);
        select("comboTerrainSize", c.size);
        select("comboDisaster", c.disaster);
        const sim::NewGameParams p = params();
        EXPECT_EQ(p.town_name, c.want_name) << c.what;
        EXPECT_EQ(p.seed, c.want_seed) << c.what;
        // This tells a default from a first row: a row beyond the table gives the bare name
        // "Fair", while no selection counts as row 0 and gives "Fair weather".
        EXPECT_EQ(p.climate_name, c.want_climate) << c.what;
        EXPECT_EQ(p.start_condition_name, c.want_condition) << c.what;
        EXPECT_EQ(p.terrain, c.want_terrain) << c.what;
        EXPECT_EQ(p.size, c.want_size) << c.what;
        EXPECT_EQ(p.disasters, c.want_disasters) << c.what;
    }
    // Beyond its table the climate's reference is the default one too.
    select("comboClimate", 5);
    EXPECT_EQ(params().climate, "Game\\Climate\\Fair.rsc:resource");
}

TEST_F(NewGameTest, WithoutGlobalDataOrADialogEveryChoiceIsTheDefault) {
    open();
    // The dialog stays open with its rows selected, but the tables those rows point into are gone,
    // so the choices must come from built-in defaults.
    app.global.reset();
    sim::NewGameParams p = params();
    EXPECT_EQ(p.terrain, "Valleys");
    EXPECT_EQ(p.climate, "Game\\Climate\\Fair.rsc:resource");
    EXPECT_EQ(p.climate_name, "Fair");
    EXPECT_EQ(p.start_condition, "");
    EXPECT_EQ(p.start_condition_name, "Medium");

    // Closing only clears the flag; the edits still hold the drawn name and seed. The defaults
    // below show that the controls are not read once the dialog is closed.
    dialog.open = false;
    p = params();
    EXPECT_EQ(p.town_name, "New Settlement");
    EXPECT_EQ(p.seed, 0u);
    EXPECT_TRUE(p.disasters);
    // Ok without an open dialog does nothing.
    LoopContext c = loop_context(app);
    EXPECT_EQ(start_new_game(menu(), c).kind, Transition::Kind::Stay);
}

TEST_F(NewGameTest, TheButtonsDrawOnlyWhenTheirEditExists) {
    open();
    // A name ending in "vill" gets an "e": find a generator state that draws one.
    std::optional<core::Mt19937> vill;
    std::string raw;
    for (std::uint32_t s = 1; s < 5000 && !vill; ++s) {
        core::Mt19937 g = core::rand_seed(s);
        core::Mt19937 probe = g;
        // The draw runs on a probe, so g still stands just before it and the button can repeat the
        // same draw. The loop stops at the first match, which leaves raw holding the matching
        // name.
        raw = game::generate_name(*names, probe, kTownNameMin, 16);
        if (raw.size() >= 5 && raw.ends_with("vill")) vill = g;
    }
    ASSERT_TRUE(vill) << "no generator state draws a name ending in vill";
    // Uses the found state in place of the app's own generator, so the button draws exactly raw
    // and the added "e" can be checked.
    new_game_random_name(menu(), app.ui, *vill);
    EXPECT_EQ(text_of("editName"), raw + "e");

    // Without editSeed no seed is drawn; without editName no name.
    const struct {
        const char* edit;
        // Both buttons share this signature, so one loop can check them both.
        void (*button)(NewGameMenu, ui::UiContext&, core::Mt19937&);
    } missing[] = {{"editSeed", &new_game_random_seed}, {"editName", &new_game_random_name}};
    for (const auto& m : missing) {
        const ui::NodeId node = control(m.edit);
        // Renaming hides the edit from the search by name. The node's id is fetched beforehand,
        // because the name would no longer find it when it has to be put back.
        app.ui.nodes[node].name = "renamed";
        const core::Mt19937 before = app.rng;
        m.button(menu(), app.ui, app.rng);
        EXPECT_EQ(app.rng, before) << m.edit;
        app.ui.nodes[node].name = m.edit;
        m.button(menu(), app.ui, app.rng);
        // The same button draws again once the edit has its name back, so the unchanged generator
        // above was due to the missing edit.
        EXPECT_NE(app.rng, before) << m.edit;
    }

    // Without the town names the name button only warns.
    set_text("editName", "Kept");
    names.reset();
    testkit::LogCapture log(kNewGameLog);
    const core::Mt19937 before = app.rng;
    new_game_random_name(menu(), app.ui, app.rng);
    // Neither the generator nor the edit changes: the check for the names comes before any draw.
    EXPECT_EQ(app.rng, before);
    EXPECT_EQ(text_of("editName"), "Kept");
    EXPECT_NE(log.text().find("town names unavailable: Game/Names/Cities.ndb did not load"), std::string::npos)
        << log.text();
}

TEST_F(NewGameTest, OkLogsTheGameAndHandsItsParametersToTheGameScreenBehindALoader) {
    // Replaces the fixture's context by one with game data, since Ok checks the start on a real
    // map. Everything tied to the old context is then rebuilt by the call to SetUp.
    app = new_context(new_game_data(2));
    SetUp();
    open();
    set_text("editName", "Ashford");
    set_text("editSeed", "99");
    // Only the terrain is chosen here. Climate and start condition keep their starting rows, which
    // is why the log names Cold weather and Hard start.
    select("comboTerrain", 1);
    testkit::LogCapture log(kNewGameLog);
    LoopContext c = loop_context(app);
    Transition t = start_new_game(menu(), c);
    EXPECT_NE(log.text().find("terrain profile Game\\Terrain\\Hills.rsc:resource"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("new game: Ashford / Cold weather / Hard start terrain Hills size 0 seed 99"),
              std::string::npos)
        << log.text();
    ASSERT_EQ(t.kind, Transition::Kind::Switch);
    // Ok does not switch to the game directly; it gives a loading dialog, which leads on to the
    // game screen.
    auto* loader = dynamic_cast<DialogLoaderLoop*>(t.next.get());
    ASSERT_NE(loader, nullptr);
    EXPECT_TRUE(loader->resource().starts_with("Dialog/Loading.rsc:gameLoad")) << loader->resource();
    loader->enter(c);
    Transition next;
    // The limit turns a loader that never finishes into a failed check below instead of a test
    // that hangs.
    for (int i = 0; i < 100 && next.kind == Transition::Kind::Stay; ++i) next = loader->update(c, kNewGameDt);
    ASSERT_EQ(next.kind, Transition::Kind::Switch);
    EXPECT_EQ(next.next->name(), "Game/Game");
    const auto* game = dynamic_cast<GameScreen*>(next.next.get());
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->start.town_name, "Ashford");
    EXPECT_EQ(game->start.seed, 99u);
    EXPECT_EQ(game->start.terrain, "Hills");
    EXPECT_FALSE(game->start.scenario.has_value());
    // A new game carries no save; the screen gets its parameters in start instead.
    EXPECT_EQ(game->loaded_save, nullptr);
    EXPECT_TRUE(game->sim.town) << "the map the check generated holds the town";
}

// OK on a game that would open on no town: the dialog stays open and says
// why, and offers a seed only when the seed's map is what settles no town
// and the seed is not fixed by HOLLENMARK_SEED.
TEST_F(NewGameTest, OkOnAGameWithNoTownStaysAndSaysWhy) {
    // Each case brings its own package and, if wanted, a fixed seed; the dialog's rows and the
    // typed seed 99 are the same in all of them.
    struct Case {
        const char* name;
        std::optional<PackageFile> data;
        std::optional<std::string> fixed_seed;
        std::string said;  // the start of the description's text
    };
    // The first package lacks the start condition, so the seed is not to blame and the text names
    // the resource. The other two ask for a start area of radius 40 on a 32-cell map, so there is
    // no seed to offer and the text only says what the player can do.
    const std::vector<Case> cases = {
        {"no start condition", new_game_data(std::nullopt), std::nullopt,
         "No town can start here: Game\\StartCondition\\Hard.rsc:resource is missing."},
        {"no flat ground for a start area", new_game_data(40), std::nullopt,
         "The map of seed 99 has no flat ground where a town can start. Choose another seed."},
        {"the seed fixed", new_game_data(40), "99",
         "The map of seed 99 has no flat ground where a town can start. HOLLENMARK_SEED sets the seed of every new game."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv seed{{"HOLLENMARK_SEED", c.fixed_seed}};
        app = new_context(c.data);
        SetUp();
        open();
        set_text("editSeed", "99");
        testkit::LogCapture log(kNewGameLog);
        LoopContext ctx = loop_context(app);
        const Transition t = start_new_game(menu(), ctx);
        EXPECT_EQ(t.kind, Transition::Kind::Stay);
        EXPECT_TRUE(dialog.open);
        EXPECT_EQ(text_of("textDescription"), c.said);
        // A refusal leaves the typed seed as it was.
        EXPECT_EQ(text_of("editSeed"), "99");
        EXPECT_NE(log.text().find("new game: seed 99: "), std::string::npos) << log.text();
    }
}

// The flag in the refusal says whether the seed's map is the cause. If so, the text names seed 6
// and offers 1234; if not, it repeats the reason and leaves 1234 out, since another seed would not
// help.
TEST(NewGameRefusal, TheDialogsWords) {
    const NewGameRefusal no_room{"Game\\StartCondition\\Medium.rsc:resource: no flat start area of radius 6 on the map",
                                 true};
    EXPECT_EQ(new_game_refusal_text(6, no_room, 1234, false),
              "The map of seed 6 has no flat ground where a town can start. Seed 1234 has room for one: press OK "
              "to start there.");
    EXPECT_EQ(new_game_refusal_text(6, NewGameRefusal{"the map: format error", false}, 1234, false),
              "No town can start here: the map: format error.");
}

}  // namespace
}  // namespace hm::app
