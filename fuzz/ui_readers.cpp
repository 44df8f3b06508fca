// Fuzzes the readers of the interface, tutorial and sound resources: every
// whole-file reader on the input, and the scene content block on its own,
// with inline references and with a reference map as saved towns give it.
#include <cstddef>
#include <cstdint>
#include <memory>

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
#include "hm/formats/ui_scene/scene_content.hpp"
#include "hm/formats/ui_sound/ambience.hpp"
#include "hm/formats/ui_sound/music.hpp"
#include "hm/formats/ui_sound/sound_buffer.hpp"
#include "hm/formats/ui_tutorial/achievement.hpp"
#include "hm/formats/ui_tutorial/goal.hpp"
#include "hm/formats/ui_tutorial/tutorial.hpp"

using namespace hm::formats;

// Hands the same input to one reader after another and drops what they return, so a parse error is
// an ordinary outcome and only a crash, a sanitizer report or a timeout counts as a finding. The
// readers run in a fixed order but none depends on an earlier one's result. The scene content
// block comes last, read twice through its own reader objects.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // No minimum size is checked, so an input of zero bytes reaches the readers too.
    const Bytes bytes(data, size);
    (void)parse_dialog(bytes, "Dialog");
    (void)parse_group_description(bytes);
    (void)parse_font(bytes, "Font");
    (void)parse_sprite_sheet(bytes);
    (void)parse_cursor(bytes);
    (void)parse_menu_scene(bytes);
    (void)parse_u_i_description(bytes);
    (void)parse_toolbar(bytes);
    (void)parse_toolbar_description(bytes);
    (void)parse_status_icon_description(bytes);
    (void)read_town_hall_resource(bytes);
    (void)read_flag_file(bytes);
    (void)crs_read_file(bytes, crs_read_reference_resource);
    (void)crs_read_file(bytes, read_building_page_resource);
    (void)crs_read_file(bytes, read_count_resource);
    (void)crs_read_file(bytes, [](CrsReader& r) { return crs_read_resource(r, read_select_resource_entry); });
    (void)parse_tutorial(bytes);
    (void)parse_goal(bytes);
    (void)parse_achievement(bytes);
    (void)parse_scenario(bytes);
    (void)parse_music_list(bytes);
    (void)parse_sound_effect(bytes);
    (void)parse_anim_audio_event(bytes);
    (void)parse_ambient_emitter_description(bytes);
    (void)parse_ambient_environment_description(bytes);
    (void)parse_sound_buffer(bytes);
    (void)read_sprite_capture(bytes);
    (void)read_capture_list(bytes);
    {
        // The references member keeps its default here, which selects the inline form.
        CrsReader r(bytes);
        (void)read_scene_content_block(r);
    }
    {
        // Built on the first call and shared by later ones; being const, it cannot carry changes
        // from one input to the next, so a finding replays from its input alone. Only ids 0 and 1
        // have a name: an id of 2 in the data finds no entry.
        static const auto map = std::make_shared<const ReferenceMap>(ReferenceMap{{{0, "Terrain/A.rsc"}, {1, "B"}}});
        // A new reader starts at the first byte again, where the one above has already moved on.
        CrsReader r(bytes);
        // Must be set before the read, since the block looks its references up while it is being
        // parsed.
        r.references = map;
        (void)read_scene_content_block(r);
    }
    return 0;
}
