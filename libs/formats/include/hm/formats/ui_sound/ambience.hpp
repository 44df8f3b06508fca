// Positional sound of the world: sounds tied to animations, ambient emitters,
// and the ambience of a landscape chosen by the kinds of its cells.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {

struct AnimAudioEvent {
    CrsReference sound;
    float value = 0;
    bool operator==(const AnimAudioEvent&) const = default;
};

struct AmbientEmitterDescription {
    std::vector<CrsReference> sounds;
    bool start_all = false;
    bool operator==(const AmbientEmitterDescription&) const = default;
};

struct AmbientChoice {
    std::uint32_t cell_kinds = 0;  // bit k for cell kind k (kinds modulo 32)
    CrsReference entity_template;  // absent: any entity
    CrsReference high_sound;       // gain: the mapped level
    CrsReference low_sound;        // gain: one minus the mapped level
    std::uint32_t weight = 0;      // score of one matching cell
    bool operator==(const AmbientChoice&) const = default;
};

struct AmbientEnvironmentDescription {
    std::vector<AmbientChoice> choices;
    float level_low = 0;   // maps to 0
    float level_high = 0;  // maps to 1
    bool operator==(const AmbientEnvironmentDescription&) const = default;
};

FormatResult<AnimAudioEvent> read_anim_audio_event_body(CrsReader& r);
FormatResult<AmbientEmitterDescription> read_ambient_emitter_body(CrsReader& r);
FormatResult<AmbientEnvironmentDescription> read_ambient_environment_body(CrsReader& r);
// The root readers: the type check on the header's type id, then the one block.
FormatResult<AnimAudioEvent> read_anim_audio_event_root(CrsReader& r, std::uint32_t type_id);
FormatResult<AmbientEmitterDescription> read_ambient_emitter_root(CrsReader& r, std::uint32_t type_id);
FormatResult<AmbientEnvironmentDescription> read_ambient_environment_root(CrsReader& r, std::uint32_t type_id);
// The loaders: the resource header, then the root reader with its type id.
FormatResult<Loaded<AnimAudioEvent>> load_anim_audio_event_resource(CrsReader& r);
FormatResult<Loaded<AmbientEmitterDescription>> load_ambient_emitter_resource(CrsReader& r);
FormatResult<Loaded<AmbientEnvironmentDescription>> load_ambient_environment_resource(CrsReader& r);

// Whole files; "expected AnimAudioEvent, found {:#010x}" and the like.
FormatResult<Loaded<AnimAudioEvent>> read_anim_audio_event_file(Bytes bytes);
FormatResult<Loaded<AmbientEmitterDescription>> read_ambient_emitter_file(Bytes bytes);
FormatResult<Loaded<AmbientEnvironmentDescription>> read_ambient_environment_file(Bytes bytes);
FormatResult<AnimAudioEvent> parse_anim_audio_event(Bytes bytes);
FormatResult<AmbientEmitterDescription> parse_ambient_emitter_description(Bytes bytes);
FormatResult<AmbientEnvironmentDescription> parse_ambient_environment_description(Bytes bytes);

// The ambience level mapped onto 0..1 between level_low and level_high: the
// high sound's gain (the low sound's is one minus it). A level that maps to
// no number (equal bounds at the level itself, NaN) gives 0.
float ambient_high_gain(const AmbientEnvironmentDescription& d, float level);

// One cell of an ambience region: its kind and, where it holds an entity,
// that entity's template name.
struct AmbientCell {
    std::uint32_t kind = 0;
    std::optional<std::string_view> entity_template;
};

// The first choice, in stored order, that a cell votes for.
std::optional<std::size_t> ambient_choice_for_cell(const AmbientEnvironmentDescription& d, const AmbientCell& cell);

// The choice a region plays: the highest score of its cells' votes, the
// earlier on equal scores; with fewer than two choices the first; none
// without choices. Scores saturate instead of wrapping.
std::optional<std::size_t> ambient_region_choice(const AmbientEnvironmentDescription& d,
                                                 std::span<const AmbientCell> cells);

}  // namespace hm::formats
