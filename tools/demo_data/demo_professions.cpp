// The names that the demo's windows give its professions, and their icons
// on the entity windows' sheet.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/entity_window_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"

#include "demo_parts.hpp"

namespace hm::demo {

namespace {
// Used both to store the table and as every profession's `string_table`, so the two cannot drift
// apart.
constexpr std::string_view kProfessionTexts = "Dialog\\StringTable.rsc:professions";
}  // namespace

void put_demo_professions(datagen::ResourceSet& set) {
    const std::map<std::string, std::string> texts = {
        {"laborer", "Laborer"},       {"builder", "Builder"}, {"carpenter", "Carpenter"},
        {"woodcutter", "Woodcutter"}, {"child", "Child"},     {"student", "Student"},
    };
    // The map iterates in key order, so the table runs from "builder" to "woodcutter" however the
    // list above is arranged.
    std::vector<std::pair<std::string, std::string>> table(texts.begin(), texts.end());
    set.put(kProfessionTexts, datagen::make_string_table(table));
    // Each `p` is a copy, changed here and then written out whole.
    for (formats::Profession p : datagen::new_game_professions()) {
        p.string_table = std::string(kProfessionTexts);
        // A profession whose name is not among the icon names keeps the image it came with.
        for (const std::string_view icon : datagen::kProfessionIconNames)
            if (icon == p.name) p.image = std::string(datagen::kEntityPicturesKey);
        // The name completes the key, as in "Game/Profession/Profession.rsc:builder", so names
        // must be unique.
        const std::string key = "Game/Profession/Profession.rsc:" + p.name;
        set.put(key, datagen::make_description(p));
    }
}

}  // namespace hm::demo
