// Writers of the interface, tutorial and sound resources for tests: each
// writes a record in the layout that its reader reads, so a fixture is a
// record plus one call. Most resources use the outer frame of make_resource;
// sprite captures and capture lists use make_capture_resource.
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
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/pkg_writer.hpp"

namespace hm::testkit {

// A reader at the resource inside a whole file's outer frame, its limit at the
// outer terminator: where a loader of the file's type starts.
formats::CrsReader resource_reader(const std::vector<std::uint8_t>& file);

// ---- scenes ----

// A decal in the layout of version D.
void write_scene_decal(CrsBuilder& b, const formats::SceneDecal& d, std::uint32_t version);
// The content body in the layout of content.version; up to version 2 the water
// mesh is written as byte runs (a zero byte, a byte count, the bytes).
void write_scene_content_body(CrsBuilder& b, const formats::SceneContent& c);
// The framed block, with content.version as its version.
void write_scene_content_block(CrsBuilder& b, const formats::SceneContent& c);
// The root body of version V; the decal override block (V != 0) has version W
// and writes content.decals_2, content.decals and (W >= 4) content.names. The
// content block holds stored_content when given (what the override then
// replaces), else m.content.
void write_menu_scene_body(CrsBuilder& b, const formats::MenuScene& m, std::uint32_t version,
                           std::uint32_t override_version = 4,
                           const formats::SceneContent* stored_content = nullptr);
std::vector<std::uint8_t> make_menu_scene(const formats::MenuScene& m, std::uint32_t version,
                                          std::uint32_t override_version = 4,
                                          const formats::SceneContent* stored_content = nullptr);

// ---- sprite captures and capture lists: the frame without a version word ----

// Marker, size S, the resource at offset 8 (header with type_id, then what
// content writes), terminator at 8 + S.
std::vector<std::uint8_t> make_capture_resource(std::uint32_t type_id, const std::function<void(CrsBuilder&)>& content,
                                                const ResourceOptions& options = {});
// rotations[i] is stored with sprite i (0.0 where missing); the record's
// rotated_count is not written.
std::vector<std::uint8_t> make_sprite_capture(const formats::SpriteCapture& c, const std::vector<float>& rotations = {},
                                              std::uint32_t root_version = 0);
std::vector<std::uint8_t> make_capture_list(const formats::CaptureList& l, std::uint32_t root_version = 0);

// ---- tutorials, goals, achievements, scenarios ----

// The type name of a tutorial object (the image kinds by their sub-kind).
std::string_view tutorial_part_type_name(const formats::TutorialPart& part);
// The base block where the object has one (empty for goals, the image base
// for the derived image kinds), then the body block.
void write_tutorial_blocks(CrsBuilder& b, const formats::TutorialPart& part, std::uint32_t block_version = 0);
std::vector<std::uint8_t> make_tutorial_part(const formats::TutorialPart& part, const ResourceOptions& options = {});

// Goals and achievements: goal_type_name, write_goal_blocks, make_goal,
// write_achievement_body and make_achievement come from
// hm/formats/datagen/achievement_builders.hpp.
void write_scenario_body(CrsBuilder& b, const formats::Scenario& s);
// The achievement block, then the scenario block.
std::vector<std::uint8_t> make_scenario(const formats::Scenario& s);

// ---- music, sound effects, ambience, sound buffers ----

void write_music_list_body(CrsBuilder& b, const formats::MusicList& l);
std::vector<std::uint8_t> make_music_list(const formats::MusicList& l);
// The duration is written when version is not 0.
void write_sound_effect_body(CrsBuilder& b, const formats::SoundEffect& e, std::uint32_t version);
std::vector<std::uint8_t> make_sound_effect(const formats::SoundEffect& e, std::uint32_t version = 1);

std::vector<std::uint8_t> make_anim_audio_event(const formats::AnimAudioEvent& e);
std::vector<std::uint8_t> make_ambient_emitter(const formats::AmbientEmitterDescription& d);
std::vector<std::uint8_t> make_ambient_environment(const formats::AmbientEnvironmentDescription& d);

// A 40-byte wave format header with these values and zeros elsewhere.
std::array<std::uint8_t, formats::kSoundFormatSize> make_sound_format(std::uint16_t format_tag, std::uint16_t channels,
                                                                      std::uint32_t samples_per_second,
                                                                      std::uint32_t average_bytes_per_second,
                                                                      std::uint16_t block_align,
                                                                      std::uint16_t bits_per_sample);
// The body from the record's stored fields (format, not the values taken
// from it); the two sizes are those of extra and payload.
void write_sound_buffer_body(CrsBuilder& b, const formats::SoundBuffer& s);
std::vector<std::uint8_t> make_sound_buffer(const formats::SoundBuffer& s, const ResourceOptions& options = {});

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
