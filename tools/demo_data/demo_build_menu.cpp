// The build menu of the demo: every building of the demo's town placeable
// with its tool, and the road, beside the standard entries of the toolbar.
#include <string>
#include <utility>
#include <vector>

#include "hm/formats/datagen/game_ui_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/utility_window2_builders.hpp"

#include "demo_parts.hpp"

namespace hm::demo {

void put_demo_build_menu(datagen::ResourceSet& set) {
    using namespace hm::datagen;
    std::vector<ToolbarEntryResource> entries = standard_toolbar_entries();
    std::vector<ToolbarTargetResource> targets = standard_toolbar_targets();
    // The town-information button opens the town hall's window.
    for (ToolbarEntryResource& e : entries)
        if (e.key == toolbar_entry_key("townInfo")) e.record.entity_template = std::string(kDemoTownHall) + ":resource";
    // The start town has its sawmill: the menu's limit lets a player build a
    // second one and greys the entry out at two.
    for (ToolbarTargetResource& t : targets)
        if (t.key == std::string(kNewGameWorkshop) + ":toolbar") t.description.limit = 2;
    struct More {
        const char* object;
        const char* path;
        const char* text_key;
        const char* text;
        const char* icon;
    };
    // After the standard house, storehouse and sawmill.
    const More more[] = {
        {"buildWoodcutter", "Template\\WoodcuttersHut.rsc", "woodcutter", "Build a woodcutter's hut", "IconWoodcutter"},
        {"buildForager", "Template\\ForagersHut.rsc", "forager", "Build a forager's hut", "IconForager"},
        {"buildShed", "Template\\Shed.rsc", "shed", "Build a shed", "IconShed"},
        {"buildRoad", "Template\\Road.rsc", "road", "Lay a road", "IconRoad"},
    };
    std::vector<std::pair<std::string, std::string>> texts;
    std::int32_t order = 3;
    for (const More& m : more) {
        BuildMenuEntry e = build_menu_entry(m.object, m.path, order++, m.text_key, m.icon, -1);
        entries.push_back(std::move(e.entry));
        targets.push_back(std::move(e.target));
        texts.emplace_back(m.text_key, m.text);
    }
    add_demo_utility_entries(entries, targets, texts, 11);
    add_utility2_toolbar_entries(entries, targets, texts, 13);
    // Each utility window's button has a picture of its own (its window's
    // toolbar description gets it with the texts).
    for (const auto& [window, icon] : kDemoUtilityIcons)
        for (ToolbarEntryResource& e : entries)
            if (e.record.entity_template == std::string(window)) e.record.sprite = std::string(icon);
    for (auto& [key, bytes] : toolbar_entry_resources(entries, targets)) set.put(key, std::move(bytes));
    set.put(kToolbarStringsKey, toolbar_strings(texts));
}

}  // namespace hm::demo
