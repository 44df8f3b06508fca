// The town hall's window in the demo town: its page of the town's people,
// professions, stock, goods and history, and the names its goods table
// shows for the town's goods.
#include <string>
#include <utility>
#include <vector>

#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/town_hall_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"

#include "demo_parts.hpp"

namespace hm::demo {

namespace {
constexpr std::string_view kGoodsTexts = "Dialog\\StringTable.rsc:goods";
}  // namespace

void put_demo_town_hall(datagen::ResourceSet& set) {
    datagen::put_town_hall_window(set, "Template\\TownHall.rsc");
    struct Good {
        const char* path;
        const char* key;
        const char* text;
        std::int32_t value;  // as the new game's goods trade
    };
    const Good goods[] = {{datagen::kNewGameLogs, "logs", "Logs", 2},
                          {datagen::kNewGamePlanks, "planks", "Planks", 5},
                          {"Template\\Bread.rsc", "bread", "Bread", 3},
                          {"Template\\Firewood.rsc", "firewood", "Firewood", 1},
                          {"Template\\Berries.rsc", "berries", "Berries", 2}};
    std::vector<std::pair<std::string, std::string>> texts;
    for (const Good& g : goods) {
        texts.emplace_back(g.key, g.text);
        formats::ValueDescription v;
        v.string_table = std::string(kGoodsTexts);
        v.name = g.key;
        v.value = g.value;
        set.put(std::string(g.path) + ":value", datagen::make_description(v));
    }
    set.put(kGoodsTexts, datagen::make_string_table(texts));
}

}  // namespace hm::demo
