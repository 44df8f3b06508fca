// Base packages that the application boots on in tests: the boot's interface
// (splash, loading dialog, string tables, font and sheets), the three lists of
// the global game data with a few small descriptions, and room for a test's
// own dialogs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/datagen/boot_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/pkg_writer.hpp"
#include "hm/formats/datagen/ui_builders.hpp"

namespace hm::testkit {

// A climate description with the leading fields that the global data reads.
inline std::vector<std::uint8_t> make_test_climate(std::string_view name, bool offered = true) {
    return datagen::make_resource("ClimateGenerator", 0, [&](datagen::CrsBuilder& b) {
        b.no_ref().str(name).boolean(offered);
        for (int i = 0; i < 4 + 48 + 3; ++i) b.f32(0.0f);
    });
}

inline std::vector<std::uint8_t> make_test_terrain(std::string_view name) {
    formats::TerrainGenerator t;
    t.name = std::string(name);
    t.sizes = {formats::TerrainSizeEntry{}};
    t.sizes[0].map_size = 64;
    return datagen::make_terrain_generator(t);
}

// The boot interface, the standard test assets, and lists of two climates
// ("Fair", "Cold"), one start condition ("Medium") and one terrain
// ("Valleys") with their descriptions.
inline datagen::UiPackageBuilder boot_package_builder() {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    datagen::add_boot_interface(b);
    b.add("Game/Climate/Fair.rsc:resource", make_test_climate("Fair"));
    b.add("Game/Climate/Cold.rsc:resource", make_test_climate("Cold", false));
    b.add("Game/StartCondition/Medium.rsc:resource",
          datagen::make_map_generator(datagen::new_game_start_condition()));
    b.add("Game/Terrain/Valleys.rsc:resource", make_test_terrain("Valleys"));
    datagen::GlobalLists lists;
    lists.climates = {"Game\\Climate\\Fair.rsc:resource", "Game\\Climate\\Cold.rsc:resource"};
    lists.start_conditions = {"Game\\StartCondition\\Medium.rsc:resource"};
    lists.terrains = {"Game\\Terrain\\Valleys.rsc:resource"};
    for (auto& [key, bytes] : datagen::global_list_resources(lists)) b.add(key, std::move(bytes));
    return b;
}

// The builder's entries as one package file's bytes.
inline std::vector<std::uint8_t> package_bytes(const datagen::UiPackageBuilder& b) {
    return datagen::write_package(b.package());
}

}  // namespace hm::testkit
