// The UI event sounds.
#include "hm/app/loops/ui_sounds.hpp"

#include "hm/app/audio/system.hpp"
#include "hm/audio/effects.hpp"
#include "hm/audio/scene.hpp"
#include "hm/formats/pkg/index.hpp"

namespace hm::app {

namespace {

// Maps UI event ids to effect names and plays them as voices of the UI category. The id picks a
// name from a fixed table and the name is looked up in the sound bank; if either lookup fails,
// nothing plays.
constexpr std::uint64_t kFirstUiSound = 2;
// The order is the mapping: id 2 is the first entry, id 6 the last.
constexpr std::array<std::string_view, 5> kUiSounds = {
    "Audio/UI/BeginDragEffect.rsc:resource", "Audio/UI/EndDragEffect.rsc:resource",
    "Audio/UI/ButtonDownEffect.rsc:resource", "Audio/UI/ButtonUpEffect.rsc:resource",
    "Audio/UI/AlertEffect.rsc:resource"};

}  // namespace

std::optional<std::string_view> ui_event_sound_name(std::uint64_t id) {
    // Ids 0 and 1 have no sound here, and id 7 gives index 5, one past the table.
    if (id < kFirstUiSound || id - kFirstUiSound >= kUiSounds.size()) return std::nullopt;
    return kUiSounds[id - kFirstUiSound];
}

void play_sound_by_name(AudioSystem& audio, const formats::ResourceIndex& resources, std::string_view name) {
    if (audio::SoundRef found = audio::audio_find_sound(audio.bank, resources, name))
        (void)audio::audio_start_voice(audio.scene, std::move(found), audio::kCategoryUi, 0);
}

void play_ui_event_sound(AudioSystem& audio, const formats::ResourceIndex& resources, std::uint64_t id) {
    if (const auto name = ui_event_sound_name(id)) play_sound_by_name(audio, resources, *name);
}

}  // namespace hm::app
