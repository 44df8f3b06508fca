// Writers of the interface, tutorial and sound resources for tests: each
// writes a record in the layout that its reader reads, so a fixture is a
// record plus one call.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/formats/ui_assets/font.hpp"
#include "hm/formats/ui_assets/pages.hpp"
#include "hm/formats/ui_assets/sprite_sheet.hpp"
#include "hm/formats/ui_assets/status_icon.hpp"
#include "hm/formats/ui_assets/toolbar.hpp"
#include "hm/formats/ui_assets/ui_description.hpp"
#include "hm/formats/ui_capture/capture.hpp"
#include "hm/formats/ui_dialog/controls.hpp"
#include "hm/formats/ui_dialog/dialog.hpp"
#include "hm/formats/ui_scene/menu_scene.hpp"
#include "hm/formats/ui_sound/ambience.hpp"
#include "hm/formats/ui_sound/music.hpp"
#include "hm/formats/ui_sound/sound_buffer.hpp"
#include "hm/formats/ui_tutorial/achievement.hpp"
#include "hm/formats/ui_tutorial/goal.hpp"
#include "hm/formats/ui_tutorial/tutorial.hpp"
#include "hm/formats/ui_scene/scene_content.hpp"
#include "hm/formats/datagen/achievement_builders.hpp"
#include "hm/formats/datagen/capture_builders.hpp"
#include "hm/formats/datagen/scene_builders.hpp"
#include "hm/formats/datagen/sound_builders.hpp"
#include "hm/formats/datagen/tutorial_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/pkg_writer.hpp"

namespace hm::testkit {

// A reader at the resource inside a whole file's outer frame, its limit at the
// outer terminator: where a loader of the file's type starts.
formats::CrsReader resource_reader(const std::vector<std::uint8_t>& file);

// ---- scenes, tutorials, scenarios, sounds ----

// The writers of scene content, menu scenes, tutorial objects, scenarios,
// music lists, sound effects, ambience and sound buffers come from
// hm/formats/datagen/scene_builders.hpp, tutorial_builders.hpp and
// sound_builders.hpp.

// ---- sprite captures and capture lists ----

// Their writers come from hm/formats/datagen/capture_builders.hpp.

// ---- interface packages for dialog tests ----

// The interface writers and the package builder (UiPackageBuilder,
// add_standard_ui_assets, test_font ...) come from
// hm/formats/datagen/ui_builders.hpp.

// An element of every class under "Dialog\Every.rsc:<name>", and the dialog
// "Dialog\Every.rsc:resource" whose root group "root" holds a vertical ribbon
// "column" of them. Its references leave "suppressed" out and build
// "replacement" for "replaced"; its hosts put "hostElement" into the root
// (controller 1) and name "column" (controller 2) and "missingHost" (3).
// The names of the class elements, in the column's order.
std::vector<std::string> every_class_element_names();
UiPackageBuilder& add_every_class_dialog(UiPackageBuilder& b);

// add_standard_ui_assets and add_every_class_dialog, mounted.
std::shared_ptr<formats::ResourceIndex> every_class_package();

}  // namespace hm::testkit
