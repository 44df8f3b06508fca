// Opening the pause menu, reading its clicks, and closing it.
#include "hm/app/ui/pause_menu/pause_menu.hpp"

#include <array>
#include <utility>

#include "hm/audio/scene.hpp"

namespace hm::app {

namespace pause_menu_detail {

// Opens the pause menu over the game, turns clicks into actions and closes the menu again. Opening
// mutes three sound categories and closing unmutes them, so each successful open needs one
// close_pause_menu with the root it returned. In between, pause_menu_event matches a clicked node
// against this table of button names.
constexpr std::array<std::pair<std::string_view, PauseAction>, 10> kPauseButtons{{
    {"buttonResume", PauseAction::Resume},
    {"buttonMenu", PauseAction::Menu},
    {"buttonQuit", PauseAction::Quit},
    {"buttonOptions", PauseAction::Options},
    {"buttonAchievement", PauseAction::Achievement},
    {"buttonGoal", PauseAction::Goal},
    {"buttonMap", PauseAction::Map},
    {"buttonLoad", PauseAction::Load},
    {"buttonSave", PauseAction::Save},
    {"buttonMod", PauseAction::Mod},
}};

// Muted in this order while the menu is open, and unmuted in it again.
constexpr std::array<audio::SoundCategory, 3> kMutedCategories{audio::kCategoryEffects, audio::kCategoryAmbience,
                                                               audio::kCategoryMusic};

// Without an output there are no voices to stop: only the flags change.
struct SilentSink final : audio::VoiceSink {
    // The empty result says that no voice was started.
    std::optional<audio::VoiceId> play(const audio::BufferSlot&, const audio::VoiceParams&) override {
        return std::nullopt;
    }
    void stop(std::uint32_t, std::uint8_t) override {}
    void set_volume(std::uint32_t, std::uint8_t, float) override {}
};

// The silent sink lives only for this call, as the fallback when the audio system has no output.
void set_menu_mutes(AudioSystem& audio, bool muted) {
    SilentSink silent;
    audio::VoiceSink& sink = audio.sink != nullptr ? *audio.sink : silent;
    for (const audio::SoundCategory c : kMutedCategories) audio::audio_set_category_muted(audio.scene, sink, c, muted);
}

}  // namespace pause_menu_detail

std::optional<ui::NodeId> open_pause_menu(ui::UiContext& ui, DialogStack& dialogs, AudioSystem& audio,
                                          bool scenario_goals_shown, std::uint32_t town_flags) {
    const OpenResult opened = open_modal_dialog(dialogs, ui, kPauseDialog);
    // Returns before the mutes are set, so a menu that did not open leaves the sound as it was.
    if (!opened.opened) return std::nullopt;
    const ui::NodeId root = dialogs.dialogs[opened.index].root;
    // One of the two buttons is hidden on each opening: the map button when scenario goals are
    // shown, otherwise the goal button.
    const std::string_view hidden = scenario_goals_shown ? "buttonMap" : "buttonGoal";
    if (const auto node = ui::find_node_by_name(ui, root, hidden)) ui.nodes[*node].flags |= ui::kHidden;
    if ((town_flags & kTownFlagNoSaving) != 0) {
        for (const std::string_view name : {"buttonSave", "buttonMod"})
            if (const auto node = ui::find_node_by_name(ui, root, name)) ui.nodes[*node].enabled = false;
    }
    pause_menu_detail::set_menu_mutes(audio, true);
    return root;
}

// The first button in table order whose subtree holds the clicked node decides, so a click on a
// button's inner label counts too.
PauseAction pause_menu_event(ui::NodeId root, const ui::UiContext& ui, ui::NodeId node) {
    if (!ui.nodes.contains(root)) return PauseAction::None;
    for (const auto& [name, action] : pause_menu_detail::kPauseButtons) {
        const auto button = ui::find_node_by_name(ui, root, name);
        if (button && ui::is_descendant_of(ui, *button, node)) return action;
    }
    return PauseAction::None;
}

void close_pause_menu(ui::UiContext& ui, DialogStack& dialogs, AudioSystem& audio, ui::NodeId root) {
    // The root may already have left the stack; the sound is unmuted either way.
    if (const auto index = dialog_index_of_root(dialogs, root)) close_dialog_at(dialogs, ui, *index);
    pause_menu_detail::set_menu_mutes(audio, false);
}

}  // namespace hm::app
