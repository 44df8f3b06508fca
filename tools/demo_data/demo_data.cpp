// Writes the demo data set that hollenmark runs on when no game data is
// found: one package, "data0.pkg", with what a default new game reads under
// the defaults' names. Its second stage (demo_town.cpp) adds a saved town
// and embeds the result in the executable. The output depends on nothing but
// this program, so every build writes the same bytes.
//
//   hm_demo_data OUT.pkg
#include <cstdio>
#include <expected>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "hm/formats/datagen/achievement_builders.hpp"
#include "hm/formats/datagen/boot_builders.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/follow_builders.hpp"
#include "hm/formats/datagen/game_ui_builders.hpp"
#include "hm/formats/datagen/menu_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/save_dialog_builders.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/datagen/world_builders.hpp"

#include "demo_file.hpp"
#include "demo_parts.hpp"

namespace {

using namespace hm::formats;
using namespace hm::datagen;

std::expected<void, std::string> put_demo_data(ResourceSet& set) {
    put_new_game(set, hm::demo::kDemoTerrainSize);
    put_new_game_buildings(set, hm::demo::kSiteBucket);
    hm::demo::put_demo_world(set);
    hm::demo::put_demo_economy(set);
    put_demo_boot_data(set);
    put_demo_menu_data(set);
    hm::demo::put_demo_sky_and_water(set);
    hm::demo::put_demo_scenarios(set);
    put_demo_save_dialogs(set);
    put_demo_game_interface(set);
    hm::demo::put_demo_build_menu(set);
    put_demo_follow_dialog(set);
    hm::demo::put_demo_light(set);
    hm::demo::put_demo_weather(set);
    hm::demo::put_demo_placing(set);
    hm::demo::put_demo_arrivals(set);
    hm::demo::put_demo_document(set);
    hm::demo::put_demo_entity_windows(set);
    hm::demo::put_demo_building_pages(set);
    hm::demo::put_demo_professions(set);
    hm::demo::put_demo_models(set);
    hm::demo::put_demo_particles(set);
    hm::demo::put_demo_ambience(set);
    if (auto sounds = hm::demo::put_demo_sounds(set); !sounds) return sounds;
    hm::demo::put_demo_utility_windows(set);
    hm::demo::put_demo_utility_windows2(set);
    hm::demo::put_demo_options(set);
    hm::demo::put_demo_mods(set);
    hm::demo::put_demo_select_pages(set);
    hm::demo::put_demo_town_hall(set);
    hm::demo::put_demo_trade(set);
    hm::demo::put_demo_tutorial(set);
    // After every modelled template: the picking shapes follow the models.
    hm::demo::put_demo_picking(set);

    set.put("Game/Text/Demo.rsc:strings",
            make_string_table({{"demo.title", "Hollen-Mark demo"},
                               {"demo.hint", "Pass the WinData folder of the game to play on its data."}}));
    // Last: the real font and pictures take the place of the boot
    // interface's test font and blank sheets.
    if (auto pictures = hm::demo::put_demo_interface_pictures(set); !pictures) return pictures;
    hm::demo::put_demo_texts(set);
    return hm::demo::put_demo_fonts(set);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hm_demo_data OUT.pkg\n");
        return 2;
    }
    ResourceSet set;
    if (const auto made = put_demo_data(set); !made) {
        std::fprintf(stderr, "hm_demo_data: %s\n", made.error().c_str());
        return 1;
    }
    const std::vector<std::uint8_t> package = set.package();
    if (!hm::demo::write_file(argv[1], std::string(package.begin(), package.end()))) {
        std::fprintf(stderr, "hm_demo_data: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
