// The entity windows' clicks that need the game screen, on the demo town:
// the list picks into commands, the home and work place buttons with the
// camera, the pin, close, follow and centre buttons, the page toggle, and the
// renames committed through the command door.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../game_support.hpp"
#include "hm/app/gameplay/camera/camera.hpp"
#include "hm/app/gameplay/entity_clicks/entity_clicks.hpp"
#include "hm/app/gameplay/follow/follow.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/screen/enter.hpp"
#include "hm/app/gameplay/script/script.hpp"
#include "hm/app/gameplay/ui_events/ui_events.hpp"
#include "hm/app/ui/building_ui/town.hpp"
#include "hm/app/ui/entity_ui/info.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/game/model/rule_tables.hpp"
#include "hm/game/people/life/context.hpp"
#include "hm/ui/resources/resources.hpp"
#include "hm/sim/model/registry.hpp"
#include "hm/sim/persist/continuity.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/ui/input/events.hpp"

namespace hm::app::entity_clicks_tests {
namespace {

using namespace game_support;
namespace pc = sim::player_command;
namespace ts = game::trade_setting;
constexpr float kDt = 1.0f / 60.0f;

// The demo town with its windows and a recording of what it is asked.
struct Rig {
    AppContext app = demo_context();
    std::unique_ptr<GameScreen> screen = demo_game(app);
    LoopContext ctx = loop_context(app);
    std::shared_ptr<std::string> recorded = std::make_shared<std::string>();

    Rig() {
        enter_game_session_ui(*screen, ctx);
        record_into(*screen, recorded, 0);
    }
    ui::UiContext& ui() { return app.ui; }
    game::Town& town() { return *screen->sim.town; }
    std::vector<sim::PlayerCommand> commands() {
        std::vector<sim::PlayerCommand> out;
        for (const session::Entry& e : entries_of(*recorded))
            if (const auto* c = std::get_if<session::entry::Command>(&e)) out.push_back(c->command);
        return out;
    }
    void open(EntityKey key) {
        open_entity_info(screen->entity_windows, ui(), *screen->dialog_stack, *app.resources, screen->sim, key);
    }
    EntityWindow* window_of(EntityKey key) {
        for (EntityWindow& w : screen->entity_windows.windows)
            if (w.key == key) return &w;
        return nullptr;
    }
    ui::NodeId control(EntityKey key, std::string_view name) {
        const EntityWindow* w = window_of(key);
        EXPECT_TRUE(w) << name;
        const auto node = w ? ui::find_node_by_name(ui(), w->root, name) : std::nullopt;
        EXPECT_TRUE(node) << name;
        return node.value_or(0);
    }
    void click(EntityKey key, std::string_view name) { entity_window_click(*screen, ctx, control(key, name)); }
    std::optional<std::uint64_t> first_placed(std::string_view part) {
        for (std::uint64_t e = 0; e < town().placed.size(); ++e)
            if (town().placed[e].alive != 0 &&
                town().templates[town().placed[e].template_index].key.find(part) != std::string::npos)
                return e;
        return std::nullopt;
    }
    OrbitCamera& camera() { return std::get<OrbitCamera>(screen->world_view->camera); }
};

EntityKey citizen(std::uint64_t i) { return EntityKey{kCitizenKey, i}; }
EntityKey placed(std::uint64_t i) { return EntityKey{kPlacedEntityKey, i}; }

// A trade page with only its two lists: the post's mode and its order state.
TradePage trade_lists(std::optional<ui::NodeId> purchase, std::optional<ui::NodeId> order) {
    TradePage page;
    page.purchase_combo = purchase;
    page.order_combo = order;
    return page;
}

// A select-resource page with only its combo and the templates it offers.
SelectResourcePage select_rows(std::optional<ui::NodeId> select, std::vector<std::uint64_t> items) {
    SelectResourcePage page;
    page.select = select;
    page.items = std::move(items);
    return page;
}

// A pick of item 3, or of `item`, in a list of each page kind; the window's
// entity is 7.
TEST(PageListPick, EachRuleGivesItsCommandOnlyInItsList) {
    Rig rig;
    const auto house = rig.first_placed("House");
    ASSERT_TRUE(house);
    rig.open(placed(*house));
    const EntityWindow& w = *rig.window_of(placed(*house));
    const ui::NodeId a = rig.control(w.key, "tabs"), b = rig.control(w.key, "pages"),
                     elsewhere = rig.control(w.key, "labelTitle");
    const ui::NodeId inside_a = ui::find_node_by_name(rig.ui(), a, "tabInfoLabel").value_or(a);
    EntityPageData data{.sim = rig.screen->sim, .entity = 7};
    EntityPageData with_record = data;
    with_record.entity_record = EntityRecordInfo{};
    struct Case {
        const char* name;
        EntityWindowPage page;
        const EntityPageData* data;
        ui::NodeId node;
        std::uint64_t item;
        std::optional<game::Command> want;
    };
    const std::vector<Case> cases = {
        {"trade: first list", trade_lists(a, b), &data, a, 3, game::command::Trade{7, ts::Mode{3}}},
        {"trade: below the first list", trade_lists(a, b), &data, inside_a, 3, game::command::Trade{7, ts::Mode{3}}},
        {"trade: second list", trade_lists(a, b), &data, b, 2, game::command::Trade{7, ts::OrderState{2}}},
        {"trade: elsewhere", trade_lists(a, b), &data, elsewhere, 2, std::nullopt},
        {"trade: no lists", TradePage{}, &data, a, 2, std::nullopt},
        {"select resource: a listed row", select_rows(a, {40, 41}), &data, a, 1, game::command::SetCrop{7, 41}},
        {"select resource: past the rows", select_rows(a, {40, 41}), &data, a, 2, std::nullopt},
        {"recipe: with the entity's record", ConsumeProducePage{a, std::nullopt}, &with_record, a, 4, game::command::SetRecipe{7, 4}},
        {"recipe: without it", ConsumeProducePage{a, std::nullopt}, &data, a, 4, std::nullopt},
        {"another kind", WorkPlacePage{}, &data, a, 1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page_list_pick(c.page, rig.ui(), *c.data, c.node, c.item), c.want) << c.name;
}

// Through the routing's list pick: the first page of the window that gives
// a command; a citizen's window gives none; the command is submitted.
TEST(EntityWindowListPick, TheWindowsPagesInOrderAndACitizensWindowNever) {
    Rig rig;
    const auto house = rig.first_placed("House");
    ASSERT_TRUE(house);
    rig.open(placed(*house));
    EntityWindow& w = *rig.window_of(placed(*house));
    w.pinned = true;
    const ui::NodeId list = rig.control(w.key, "tabs");
    w.pages.push_back(select_rows(list, {}));  // no rows: no command, the next page answers
    w.pages.push_back(trade_lists(list, std::nullopt));
    EXPECT_EQ(entity_window_list_pick(rig.screen->entity_windows, rig.ui(), rig.screen->sim, list, 1),
              game::Command(game::command::Trade{*house, ts::Mode{1}}));
    rig.open(citizen(0));
    EntityWindow& cw = *rig.window_of(citizen(0));
    cw.pages.push_back(trade_lists(rig.control(cw.key, "labelTitle"), std::nullopt));
    EXPECT_EQ(entity_window_list_pick(rig.screen->entity_windows, rig.ui(), rig.screen->sim,
                                      rig.control(cw.key, "labelTitle"), 1),
              std::nullopt);
    EXPECT_EQ(entity_window_list_pick(rig.screen->entity_windows, rig.ui(), rig.screen->sim, 999999, 1), std::nullopt);
}

TEST(TownHallListPick, TheSeriesListsRedrawAndTheOthersAreTaken) {
    Rig rig;
    const auto house = rig.first_placed("House");
    ASSERT_TRUE(house);
    rig.open(placed(*house));
    EntityWindow& w = *rig.window_of(placed(*house));
    const ui::NodeId series = rig.control(w.key, "tabs"), other = rig.control(w.key, "pages");
    TownHallPage hall;
    hall.time_combo = series;
    hall.sort_combo = other;
    w.pages.push_back(std::move(hall));
    const TownHallHistory history{&rig.screen->sim.stock, &rig.screen->sim.history};
    EXPECT_TRUE(town_hall_list_pick(rig.screen->entity_windows, rig.ui(), history, series));
    EXPECT_TRUE(town_hall_list_pick(rig.screen->entity_windows, rig.ui(), history, other));
    EXPECT_FALSE(town_hall_list_pick(rig.screen->entity_windows, rig.ui(), history, rig.control(w.key, "labelTitle")));
}

// The demo town hall's professions table: a spinner's value goes through the
// command door as the profession's worker count, held to the idle and the
// profession's own workers.
TEST(TownHallClicks, ASpinnerSetsTheProfessionsCount) {
    Rig rig;
    const auto hall = rig.first_placed("TownHall");
    ASSERT_TRUE(hall);
    rig.open(placed(*hall));
    EntityWindow& w = *rig.window_of(placed(*hall));
    TownHallPage* page = nullptr;
    for (EntityWindowPage& p : w.pages)
        if (auto* h = std::get_if<TownHallPage>(&p)) page = h;
    ASSERT_TRUE(page);
    ASSERT_GE(page->profession_rows.size(), 2u);
    const ui::NodeId spinner = page->profession_rows[1].spinner.value_or(0);
    auto* control = ui::control_as<ui::SpinnerControl>(rig.ui().nodes[spinner]);
    ASSERT_TRUE(control);
    control->value = 100000;
    entity_window_click(*rig.screen, rig.ctx, spinner);
    const sim::ProfessionCounts counts = sim::count_workers_by_profession(rig.town());
    const auto most = static_cast<std::int32_t>(counts.workers.at(0) + counts.workers.at(1));
    const std::vector<sim::PlayerCommand> commands = rig.commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], sim::PlayerCommand(pc::Town{game::Command{game::command::SetCount{1, most}}}));
}

// "buttonHome" and "buttonProfession": a citizen without that place changes
// nothing; one with it has its window pinned, the place selected and its
// window opened, and the camera moved there unless it follows a raised
// target.
TEST(EntityWindowClick, HomeAndWorkButtonsShowThePlace) {
    struct Case {
        const char* name;
        const char* button;
        bool has_place;
        bool raised_camera;
    };
    const Case cases[] = {
        {"home", "buttonHome", true, false},
        {"homeless", "buttonHome", false, false},
        {"work place", "buttonProfession", true, false},
        {"home, raised camera", "buttonHome", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const auto house = rig.first_placed("House");
        const auto hut = rig.first_placed("Woodcutter");
        ASSERT_TRUE(house && hut);
        game::CitizenRecord& record = rig.town().agents.citizen_records.at(0);
        const bool home = std::string_view(c.button) == "buttonHome";
        const std::uint64_t place = home ? *house : *hut;
        record.home = c.has_place && home ? std::optional<game::EntityId>(*house) : std::nullopt;
        record.workplace = c.has_place && !home ? std::optional<game::EntityId>(*hut) : std::nullopt;
        record.school.reset();
        if (c.raised_camera) rig.screen->world_view->camera = FollowCamera{};
        rig.screen->selected_entity = citizen(0);
        rig.open(citizen(0));
        const CameraState before = rig.screen->world_view->camera;
        rig.click(citizen(0), c.button);
        if (!c.has_place) {
            EXPECT_FALSE(rig.window_of(citizen(0))->pinned);
            EXPECT_EQ(rig.screen->selected_entity, citizen(0));
            EXPECT_EQ(rig.screen->entity_windows.windows.size(), 1u);
            continue;
        }
        ASSERT_TRUE(rig.window_of(citizen(0)));
        EXPECT_TRUE(rig.window_of(citizen(0))->pinned);
        EXPECT_EQ(rig.screen->selected_entity, placed(place));
        EXPECT_TRUE(rig.window_of(placed(place)));
        if (c.raised_camera) {
            EXPECT_TRUE(std::holds_alternative<FollowCamera>(rig.screen->world_view->camera));
        } else {
            const auto focus = entity_focus_point(rig.town(), sim::path_target::Placed{place});
            ASSERT_TRUE(focus);
            EXPECT_EQ(rig.camera().x, focus->first);
            EXPECT_EQ(rig.camera().y, focus->second);
            EXPECT_NE(rig.camera().x + rig.camera().y,
                      std::get<OrbitCamera>(before).x + std::get<OrbitCamera>(before).y);
        }
    }
}

// A student's work button goes to its school, its second occupation.
TEST(EntityWindowClick, TheWorkButtonPrefersTheSecondOccupation) {
    Rig rig;
    const auto house = rig.first_placed("House");
    const auto hut = rig.first_placed("Woodcutter");
    ASSERT_TRUE(house && hut);
    rig.town().agents.citizen_records.at(0).workplace = *hut;
    rig.town().agents.citizen_records.at(0).school = *house;
    rig.open(citizen(0));
    rig.click(citizen(0), "buttonProfession");
    EXPECT_EQ(rig.screen->selected_entity, placed(*house));
}

TEST(EntityWindowClick, CloseClearsTheSelectionOnlyForItsOwnEntity) {
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own);
        Rig rig;
        const auto house = rig.first_placed("House");
        ASSERT_TRUE(house);
        rig.open(placed(*house));
        rig.screen->selected_entity = own ? placed(*house) : citizen(0);
        rig.click(placed(*house), "buttonClose");
        EXPECT_FALSE(rig.window_of(placed(*house)));
        EXPECT_EQ(rig.screen->selected_entity, own ? std::nullopt : std::optional(citizen(0)));
    }
}

TEST(EntityWindowClick, PinFollowAndCentre) {
    Rig rig;
    rig.open(citizen(0));
    rig.click(citizen(0), "checkPin");
    EXPECT_TRUE(rig.window_of(citizen(0))->pinned);
    rig.click(citizen(0), "checkPin");
    EXPECT_FALSE(rig.window_of(citizen(0))->pinned);

    // Following a second citizen closes the first one's follow window.
    rig.window_of(citizen(0))->pinned = true;
    rig.click(citizen(0), "buttonFollow");
    ASSERT_TRUE(rig.screen->follow);
    const ui::NodeId first = rig.screen->follow->root;
    rig.open(citizen(1));
    rig.click(citizen(1), "buttonFollow");
    ASSERT_TRUE(rig.screen->follow);
    EXPECT_EQ(rig.screen->follow->citizen, 1u);
    EXPECT_FALSE(dialog_index_of_root(*rig.screen->dialog_stack, first));
    EXPECT_TRUE(dialog_index_of_root(*rig.screen->dialog_stack, rig.screen->follow->root));
    close_follow_window(*rig.screen, rig.ui());

    // The centre button moves the focus to the entity, not while the camera
    // follows its raised target.
    rig.camera().x = rig.camera().y = -1000;
    rig.click(citizen(1), "buttonCenter");
    const auto focus = entity_focus_point(rig.town(), sim::path_target::Citizen{1});
    ASSERT_TRUE(focus);
    EXPECT_EQ(rig.camera().x, focus->first);
    EXPECT_EQ(rig.camera().y, focus->second);
    rig.screen->world_view->camera = FollowCamera{1, 2, 3};
    rig.click(citizen(1), "buttonCenter");
    EXPECT_EQ(std::get<FollowCamera>(rig.screen->world_view->camera).x, 1);
}

// A page toggle's check box shows page 4 while checked and page 0 when not;
// the click goes no further (the pin under it is not flipped).
TEST(EntityWindowClick, ThePageToggleShowsPageFourOrPageZero) {
    Rig rig;
    const auto house = rig.first_placed("House");
    ASSERT_TRUE(house);
    rig.open(placed(*house));
    EntityWindow& w = *rig.window_of(placed(*house));
    const ui::NodeId check = rig.control(w.key, "checkPin");
    const ui::NodeId pages = rig.control(w.key, "pages");
    w.pages.push_back(PageTogglePage{true, check, pages});
    const auto current = [&] { return ui::control_as<ui::PageControl>(rig.ui().nodes[pages])->current; };
    for (const bool ticked : {true, false, true}) {
        ui::control_as<ui::CheckControl>(rig.ui().nodes[check])->ticked = ticked;
        entity_window_click(*rig.screen, rig.ctx, check);
        EXPECT_EQ(current(), ticked ? 4u : 0u);
        EXPECT_FALSE(w.pinned);
    }
    // A toggle that found no check box binds nothing: the pin flips.
    std::get<PageTogglePage>(w.pages.back()).found = false;
    entity_window_click(*rig.screen, rig.ctx, check);
    EXPECT_TRUE(rig.window_of(placed(*house))->pinned);
}

// The text of a house window's name edit.
void type_name(Rig& rig, std::uint64_t house, std::string text) {
    ui::set_node_text(rig.ui(), rig.control(placed(house), kNameEdit), std::move(text));
}

// A save commits the names still being typed: the file keeps the name, and
// the town has it; the name comes back into the edit of a new window.
TEST(CommitEntityRenames, ARenameIsSavedAtOnce) {
    Rig rig;
    const auto house = rig.first_placed("House");
    ASSERT_TRUE(house);
    rig.open(placed(*house));
    type_name(rig, *house, "Old Mill");
    std::vector<std::uint8_t> written;
    const FileWriter writer = [&](const std::filesystem::path&, std::span<const std::uint8_t> bytes) {
        written.assign(bytes.begin(), bytes.end());
        return std::expected<void, std::error_code>{};
    };
    rig.screen->save_request = SaveRequest{SaveToFile{"/nowhere/test.sav"}, std::nullopt, std::vector<std::uint8_t>{}};
    (void)game_frame_update(*rig.screen, rig.ctx, kDt, writer);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(rig.town().entity_names.at(*house), "Old Mill");
    const auto record = sim::read_continuity_record(written);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->entity_names.size(), 1u);
    EXPECT_EQ(record->entity_names[0].second, "Old Mill");
    EXPECT_EQ(rig.commands(), (std::vector<sim::PlayerCommand>{pc::RenameEntity{*house, "Old Mill"}}));
    // The window stays open; committing the same text again asks for nothing.
    commit_entity_renames(*rig.screen, *rig.app.resources, rig.ui(), true);
    EXPECT_EQ(rig.commands().size(), 1u);
    // A closed window leaves its text pending until the frame commits it.
    type_name(rig, *house, "New Mill");
    rig.click(placed(*house), "buttonClose");
    ASSERT_EQ(rig.screen->entity_windows.pending_renames.size(), 1u);
    (void)game_frame_update(*rig.screen, rig.ctx, kDt);
    EXPECT_TRUE(rig.screen->entity_windows.pending_renames.empty());
    EXPECT_EQ(rig.town().entity_names.at(*house), "New Mill");
    rig.open(placed(*house));
    EXPECT_EQ(ui::control_as<ui::EditControl>(rig.ui().nodes[rig.control(placed(*house), kNameEdit)])->text.text,
              "New Mill");
}

// A name longer than the edit holds (put there past the edit) or with a line
// break is refused and never reaches the town; neither does a rename
// without a town.
TEST(CommitEntityRenames, AnOversizedOrBrokenNameIsRefused) {
    for (const std::string& text : {std::string(10000, 'm'), std::string("Mill\nHouse")}) {
        Rig rig;
        const auto house = rig.first_placed("House");
        ASSERT_TRUE(house);
        rig.open(placed(*house));
        type_name(rig, *house, text);
        testkit::LogCapture window_log(kEntityUiLog);
        testkit::LogCapture clicks_log(kEntityClicksLog);
        commit_entity_renames(*rig.screen, *rig.app.resources, rig.ui(), true);
        EXPECT_TRUE(rig.town().entity_names.empty());
        EXPECT_TRUE(rig.commands().empty());
        EXPECT_NE((window_log.text() + clicks_log.text()).find("rename of entity"), std::string::npos);
    }
    Rig rig;
    rig.screen->entity_windows.pending_renames.push_back(EntityRename{placed(0), "Nowhere"});
    rig.screen->sim.town.reset();
    commit_entity_renames(*rig.screen, *rig.app.resources, rig.ui(), false);
    EXPECT_TRUE(rig.screen->entity_windows.pending_renames.empty());
    EXPECT_TRUE(rig.commands().empty());
}

// The demo town's citizens show ages that people have: the town counts in
// years of its own, each shown as five, and the demo's ages are the town's
// (a settler of 26 once showed "131").
TEST(DemoTownWindows, CitizensShowTheAgesOfPeople) {
    Rig rig;
    const float grown = game::rule_value(rig.town().rules, game::RuleKey::AdultAge);
    EXPECT_GE(grown * 5.0f, 12.0f);
    EXPECT_LE(grown * 5.0f, 20.0f);
    ASSERT_FALSE(rig.town().citizens.empty());
    for (std::size_t c = 0; c < rig.town().citizens.size(); ++c) {
        const float age = rig.town().citizens[c].age;
        const std::optional<CitizenInfo> info = citizen_occupation(rig.town(), c);
        ASSERT_TRUE(info) << c;
        const auto shown = static_cast<std::int32_t>(info->age * 5.0f);
        EXPECT_GE(shown, 0) << c;
        EXPECT_LE(shown, 100) << c;
        if (age >= grown) {
            EXPECT_GE(shown, 14) << c;
        }
        EXPECT_LT(age, rig.town().citizens[c].lifespan) << c;
    }
}

// Each of the demo's professions has a name of its own in the windows, and
// those that a work place hires an icon on the entity windows' sheet.
TEST(DemoTownWindows, ProfessionsHaveNamesAndIcons) {
    Rig rig;
    const auto& professions = rig.town().profession_settings.professions;
    ASSERT_FALSE(professions.empty());
    for (const game::ProfessionEntry& p : professions) {
        const auto [table, key] = profession_text_ref(p);
        const std::string text = ui::string_table_text(rig.ui().resources, table, key);
        EXPECT_FALSE(text.empty()) << p.name;
        EXPECT_NE(text, key) << p.name;
        ASSERT_TRUE(p.image) << p.name;
        EXPECT_TRUE(find_named_sprite(rig.ui().resources, *p.image, p.name)) << p.name;
    }
    for (const char* named : {"child", "student", "laborer"}) {
        const auto ref = find_named_occupation(rig.town(), named);
        ASSERT_TRUE(ref) << named;
        EXPECT_NE(ui::string_table_text(rig.ui().resources, ref->first, ref->second), named);
    }
}

// The work place buttons through the routing, their effect read back on
// the town: the woodcutter's hut takes a laborer on as a woodcutter and lets
// one go again; the forager's hut, full of laborers, keeps its workers
// (its add button once took one out). A shed ordered down by the command
// the removal tool gives is gone within ten seconds.
TEST(EntityWindowCommands, TheirEffectsReadBack) {
    Rig rig;
    const auto forager = rig.first_placed("ForagersHut");
    const auto woodcutter = rig.first_placed("Woodcutter");
    ASSERT_TRUE(forager && woodcutter);
    const auto workers = [&](std::uint64_t e) { return rig.town().professions.workplaces.at(e).workers.size(); };
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) (void)game_frame_update(*rig.screen, rig.ctx, kDt);
    };
    const auto press = [&](std::uint64_t e, std::string_view button) {
        (void)game_ui_event(*rig.screen, rig.ctx, ui::clicked_event(rig.control(placed(e), button)));
    };
    frames(30);
    rig.open(placed(*forager));
    rig.window_of(placed(*forager))->pinned = true;
    rig.open(placed(*woodcutter));
    ASSERT_EQ(workers(*forager), 2u);
    press(*forager, "workerCountUp");
    EXPECT_EQ(workers(*forager), 2u);

    const std::size_t before = workers(*woodcutter);
    press(*woodcutter, "workerCountUp");
    EXPECT_EQ(workers(*woodcutter), before + 1);
    frames(60);
    EXPECT_EQ(workers(*woodcutter), before + 1);
    press(*woodcutter, "workerCountDown");
    EXPECT_EQ(workers(*woodcutter), before);

    ASSERT_TRUE(run_script(*rig.screen, rig.ctx, "place Template\\Shed.rsc"));
    const std::uint64_t shed = rig.town().placed.size() - 1;
    frames(60);
    ASSERT_NE(rig.town().placed[shed].alive, 0);
    (void)submit_player_command(*rig.screen, *rig.app.resources, sim::PlayerCommand{pc::Town{game::command::Demolish{shed}}});
    frames(600);
    EXPECT_EQ(rig.town().placed[shed].alive, 0);
}

// The resource selection page through the routing and the screen's door.
// The demo has no fields or pastures: the woodcutter's hut is given a crop
// field's part and the forager's hut a pasture's record, and each window a
// combo and a slider of its own. The crop picked from the combo (read from
// the demo's "{}:select" of its goods) and the slider's target reach the
// town with the next frames.
TEST(EntityWindowCommands, ACropPickAndTheAnimalSliderReachTheTown) {
    Rig rig;
    const auto field = rig.first_placed("Woodcutter");
    const auto fold = rig.first_placed("ForagersHut");
    ASSERT_TRUE(field && fold);
    std::optional<std::uint64_t> berries, logs;
    for (std::uint64_t t = 0; t < rig.town().templates.size(); ++t) {
        if (rig.town().templates[t].key.starts_with("Template\\Berries.rsc")) berries = t;
        if (rig.town().templates[t].key.starts_with("Template\\Logs.rsc")) logs = t;
    }
    ASSERT_TRUE(berries && logs);
    rig.town().known = {*logs, *berries};
    rig.town().sites.at(*field).crop_field = game::CropFieldPart{};
    rig.town().characters.pasture_livestock[*fold] = game::PastureLivestock{};
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) (void)game_frame_update(*rig.screen, rig.ctx, kDt);
    };
    // A control of its own under the window's root, and the page on it.
    const auto add_control = [&](EntityKey key, std::string name, ui::NodeKind kind) {
        ui::UiNode node = ui::make_node(std::move(kind));
        node.name = std::move(name);
        const ui::NodeId id = ui::push_node(rig.ui(), std::move(node));
        rig.ui().nodes[rig.window_of(key)->root].children.push_back(id);
        return id;
    };
    rig.open(placed(*field));
    rig.window_of(placed(*field))->pinned = true;
    rig.open(placed(*fold));
    const ui::NodeId combo = add_control(
        placed(*field), "selectResource",
        ui::ControlNode{ui::ComboControl{ui::push_node(rig.ui(), ui::make_node(ui::ButtonNode{})),
                                         ui::push_node(rig.ui(), ui::make_node(ui::ListNode{})), false}});
    const ui::NodeId slider = add_control(placed(*fold), "slider", ui::ControlNode{ui::SliderControl{}});
    for (const auto& [entity, mode] : {std::pair{*field, kSelectCrop}, std::pair{*fold, kSelectAnimal}}) {
        EntityWindow& w = *rig.window_of(placed(entity));
        w.pages.push_back(build_select_resource_page(rig.ui(), mode, w.root, w.root));
    }
    frames(2);
    const auto& page = std::get<SelectResourcePage>(rig.window_of(placed(*field))->pages.back());
    EXPECT_EQ(page.items, std::vector<std::uint64_t>{*berries});  // the logs are a tree's
    EXPECT_TRUE(rig.ui().nodes[combo].enabled);

    (void)game_ui_event(*rig.screen, rig.ctx, ui::selected_event(combo, 0));
    ui::control_as<ui::SliderControl>(rig.ui().nodes[slider])->value = 6.0f;
    (void)game_ui_event(*rig.screen, rig.ctx, ui::changed_event(slider));
    frames(2);
    EXPECT_EQ(rig.town().sites.at(*field).crop_field->crop, berries);
    EXPECT_EQ(rig.town().characters.pasture_livestock.at(*fold).capacity, 6);
    const std::vector<sim::PlayerCommand> commands = rig.commands();
    for (const game::Command& c : {game::Command(game::command::SetCrop{*field, *berries}),
                                   game::Command(game::command::SetLimit{*fold, 6})})
        EXPECT_EQ(std::count(commands.begin(), commands.end(), sim::PlayerCommand(pc::Town{c})), 1);
}

}  // namespace
}  // namespace hm::app::entity_clicks_tests

