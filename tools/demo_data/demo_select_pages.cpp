// What the demo's goods are as a crop field's or an orchard's combo offers
// them ("{}:select"), and the sawmill's products named in the goods' string
// table, so that its window's product combo shows "Planks".
#include <string>

#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/formats/economy/consume_produce.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/ui_assets/pages.hpp"

#include "demo_parts.hpp"

namespace hm::demo {

namespace {
constexpr std::string_view kGoodsTexts = "Dialog\\StringTable.rsc:goods";
}  // namespace

void put_demo_select_pages(datagen::ResourceSet& set) {
    struct Selectable {
        const char* path;
        const char* key;        // the good's text in the goods' table
        std::uint32_t category;  // 0 a crop, 1 a tree
    };
    for (const Selectable& s : {Selectable{"Template\\Berries.rsc", "berries", 0},
                                Selectable{datagen::kNewGameLogs, "logs", 1}}) {
        const formats::SelectRecord record{std::nullopt, "", std::string(kGoodsTexts), s.key, s.category};
        set.put(std::string(s.path) + ":select",
                datagen::make_page_resource(0, [&](datagen::CrsBuilder& b) { datagen::write_select_body(b, record); }));
    }
    // The sawmill's description as the demo wrote it, its products now named
    // in the goods' table: the town reads the rest of it unchanged.
    const std::string key = std::string(datagen::kNewGameWorkshop) + ":consumeproduce";
    const formats::ResourceIndex written = set.mount();
    const auto bytes = formats::pkg_read_resource(written, formats::pkg_resource_key(key));
    if (!bytes) return;
    auto produce = formats::parse_consume_produce_description(*bytes);
    if (!produce) return;
    produce->string_table = std::string(kGoodsTexts);
    set.put(key, datagen::make_description(*produce));
}

}  // namespace hm::demo
