// The sounds of the dialog framework's events: a drag begun and ended, a
// button pressed and released, an alert.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace hm::formats {
class ResourceIndex;
}  // namespace hm::formats

namespace hm::app {

struct AudioSystem;

// Looks the effect up by its resource name and starts it on the interface
// category; a sound that cannot be found is skipped without a word.
void play_sound_by_name(AudioSystem& audio, const formats::ResourceIndex& resources, std::string_view name);

// The sound of a UI sound id; ids other than 2 to 6 are silent.
std::optional<std::string_view> ui_event_sound_name(std::uint64_t id);

// Plays the sound of the id on the interface category; a silent id, or a
// sound the packages lack, plays nothing.
void play_ui_event_sound(AudioSystem& audio, const formats::ResourceIndex& resources, std::uint64_t id);

}  // namespace hm::app
