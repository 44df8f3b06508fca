// The game's menus per update: the toolbar's refresh with 40 entries (30 of
// them build entries with a limit, each asking the town's count) and the
// notifications' update over a log of 10,000 events of which none is new,
// with an empty and with a full ribbon.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "hm/app/ui/event_notify/event_notify.hpp"
#include "hm/app/ui/toolbar/toolbar.hpp"
#include "hm/formats/registry/registry.hpp"
#include "hm/testkit/game_ui.hpp"

namespace {

using namespace hm;

// The parent link of the build entries is made with this too, so key("menu") must give exactly the
// key under which the menu entry is stored.
std::string key(std::string_view object) { return "Game\\Toolbar\\Toolbar.rsc:" + std::string(object); }

// Entries share their text, sheet and sprite and differ in object, action and order; the caller
// adds a parent or an entity template to the returned record where the kind needs one.
datagen::ToolbarEntryResource bench_entry(std::string object, std::uint32_t kind, std::int32_t order) {
    formats::Toolbar t;
    t.string_table = std::string(datagen::kToolbarStringsKey);
    t.sheet = std::string(datagen::kInterfaceSheetKey);
    t.text = "build";
    t.sprite = "Icon";
    t.action = kind;
    t.shown = true;
    t.auto_key = true;
    t.order = order;
    return {key(object), t};
}

void BM_RefreshToolbarTexts40Entries(benchmark::State& state) {
    std::vector<datagen::ToolbarEntryResource> entries;
    std::vector<datagen::ToolbarTargetResource> targets;
    entries.push_back(bench_entry("menu", app::kToolbarMenu, 0));
    const std::uint32_t row[] = {app::kToolbarUtility, app::kToolbarOptions, app::kToolbarTownInfo,
                                 app::kToolbarCamera,  app::kToolbarSlower,  app::kToolbarPause,
                                 app::kToolbarSpeedText, app::kToolbarPlay,  app::kToolbarFaster};
    // Orders 1 to 9 come after the menu's 0, since the menu has to be the first entry of the root
    // panel for the event sent further down.
    for (std::size_t i = 0; i < std::size(row); ++i) {
        datagen::ToolbarEntryResource e = bench_entry("top" + std::to_string(i), row[i], static_cast<std::int32_t>(i + 1));
        if (row[i] == app::kToolbarTownInfo) e.record.entity_template = "Template\\TownHall.rsc:resource";
        entries.push_back(e);
    }
    // The transparent comparison lets the query look up a string_view without building a string on
    // every call.
    std::map<std::string, std::int32_t, std::less<>> counts;
    for (int i = 0; i < 30; ++i) {
        const std::string target = "Template\\Building" + std::to_string(i) + ".rsc";
        datagen::ToolbarEntryResource e = bench_entry("build" + std::to_string(i), app::kToolbarBuild, i);
        e.record.parent = key("menu");
        e.record.entity_template = target + ":resource";
        entries.push_back(e);
        formats::ToolbarDescription d;
        d.string_table = std::string(datagen::kToolbarStringsKey);
        d.tooltip = "house";
        // Limits run through 1 to 3 and counts through 0 to 3, so the refresh meets counts below,
        // at and above the limit: building 0 has 0 of 1, building 9 has 1 of 1 and building 3 has
        // 3 of 1.
        d.limit = 1 + i % 3;
        targets.push_back({target + ":toolbar", d});
        // The key is the same string as the entry's entity_template; with any other spelling the
        // query below would answer 0.
        counts[target + ":resource"] = i % 4;
    }
    // All entries and targets go in before the index is taken, because the registry, the UI
    // context and the toolbar are all made from that index.
    datagen::UiPackageBuilder b = testkit::game_ui_builder();
    testkit::add_toolbar_entries(b, entries, targets);
    const auto index = b.index();
    const std::vector<std::string> roots{std::string(datagen::kGameResourcesKey)};
    const formats::ResourceRegistry registry = formats::registry_build(*index, roots);
    ui::UiContext ui = ui::new_ui_context(index);
    app::DialogStack dialogs = app::new_dialog_state(ui);
    app::ToolbarState toolbar = app::build_toolbar_contents(
        *index, registry, {}, [](ui::UiContext&, const std::optional<app::KeyBinding>&) { return std::string(); });
    app::set_toolbar_bindings(toolbar, ui, dialogs, {});
    (void)app::toolbar_event(toolbar, ui, dialogs, toolbar.root_panel->entry_nodes.front().first);
    // One menu entry, nine from the row and thirty build entries make 40, counted over the root
    // panel and the flyout. The flyout is read here, so the event to the menu entry must come
    // first.
    if (toolbar.root_panel->entry_nodes.size() + toolbar.flyout->entry_nodes.size() != 40) {
        state.SkipWithError("the toolbar does not hold 40 entries");
        return;
    }
    // As the game screen answers: from counts taken once per update.
    const app::TemplateCountQuery query = [&](std::string_view target) {
        // A template without a count answers 0, and find leaves the map as it is where operator[]
        // would add an entry.
        const auto it = counts.find(target);
        return it == counts.end() ? 0 : it->second;
    };
    bool paused = false;
    for (auto _ : state) {
        app::refresh_toolbar_texts(toolbar, ui, 2, paused, query);
        // Flipping the flag gives each refresh a different pause state from the last one.
        paused = !paused;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RefreshToolbarTexts40Entries);

// range(0): notifications in the ribbon (held there with dt 0).
void BM_ShowEventPopups10000EventsNoneNew(benchmark::State& state) {
    ui::UiContext ui = ui::new_ui_context(testkit::game_ui_builder().index());
    app::DialogStack dialogs = app::new_dialog_state(ui);
    game::EventLog log;
    log.notify = {true, true, true, true, true, true};
    const auto make = [](std::int32_t i) {
        game::TownEvent e;
        // Everything follows from the number, so runs are repeatable. Event 9999 has kind 7,
        // severity 4 and cell 9999, while event 9998 has kind 6, severity 3 and cell -1.
        e.kind = i % 8;
        e.severity = 1 + i % 4;
        e.cell = i % 3 == 0 ? i : -1;
        e.icon = 0;
        e.stored_text = "Event: number " + std::to_string(i);
        return e;
    };
    const auto shown = static_cast<std::int32_t>(state.range(0));
    // The log is filled in two parts around the opening of the notifications: with an argument of
    // 4, 9,996 events are there beforehand and 4 arrive after it. The call before the loop takes
    // up those 4, so the timed calls find nothing new, and the log holds 10,000 events either way.
    for (std::int32_t i = 0; i < 10000 - shown; ++i) log.entries.push_back(make(i));
    auto notify = app::open_event_notify(ui, dialogs, log);
    for (std::int32_t i = 10000 - shown; i < 10000; ++i) log.entries.push_back(make(i));
    (void)app::show_event_popups(*notify, ui, dialogs, log, 0.0f, 300);
    app::layout_screen_dialogs(dialogs, ui, 1280, 800);
    for (auto _ : state) {
        benchmark::DoNotOptimize(app::show_event_popups(*notify, ui, dialogs, log, 0.0f, 300));
    }
    // Reports what the ribbon really holds at the end, to be compared with the argument of 0 or 4.
    state.counters["shown"] = static_cast<double>(notify->shown.size());
}
BENCHMARK(BM_ShowEventPopups10000EventsNoneNew)->Arg(0)->Arg(4);

}  // namespace
