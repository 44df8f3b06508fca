// Readers of animation sound events and ambience, and how an ambience region
// chooses its sounds.
#include "hm/formats/ui_sound/ambience.hpp"

#include <algorithm>
#include <cmath>

#include "hm/core/numeric.hpp"
#include "hm/core/names.hpp"
#include "hm/formats/ui_common/fields.hpp"

namespace hm::formats {
namespace {

// Decodes animation sound events, ambient emitters and ambient environments, and picks sounds for
// a region from an environment's choices. Each of the three types has the same chain: parse, file,
// load, root and body, where the load step hands the header's type id to the root for checking.
// The selection functions work on the decoded description alone: ambient_choice_for_cell matches
// one cell, ambient_region_choice adds up such matches, and ambient_high_gain turns a level into a
// gain.
FormatResult<AmbientChoice> read_choice(CrsReader& r) {
    AmbientChoice c;
    HM_TRY(c.cell_kinds, r.read_u32());
    HM_TRY(c.entity_template, crs_read_reference(r));
    HM_TRY(c.high_sound, crs_read_reference(r));
    HM_TRY(c.low_sound, crs_read_reference(r));
    HM_TRY(c.weight, r.read_u32());
    return c;
}

// Template names compare with ASCII case ignored and '/' and '\' alike.
bool same_template(std::string_view a, std::string_view b) { return core::same_resource_name(a, b); }

}  // namespace

FormatResult<AnimAudioEvent> read_anim_audio_event_body(CrsReader& r) {
    AnimAudioEvent e;
    HM_TRY(e.sound, crs_read_reference(r));
    HM_TRY(e.value, r.read_f32());
    return e;
}

FormatResult<AmbientEmitterDescription> read_ambient_emitter_body(CrsReader& r) {
    AmbientEmitterDescription d;
    HM_TRY(d.sounds, crs_read_reference_list(r));
    HM_TRY(d.start_all, crs_read_bool(r));
    return d;
}

FormatResult<AmbientEnvironmentDescription> read_ambient_environment_body(CrsReader& r) {
    AmbientEnvironmentDescription d;
    // The choices keep their stored order, which matters later: the first match wins for a cell,
    // and the lower index wins a tie for a region.
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    HM_TRY(d.choices, crs_collect(r, n, read_choice));
    HM_TRY(d.level_low, r.read_f32());
    HM_TRY(d.level_high, r.read_f32());
    return d;
}

FormatResult<AnimAudioEvent> read_anim_audio_event_root(CrsReader& r, std::uint32_t type_id) {
    // The body reader takes no version, hence the unversioned root helper; the same holds for the
    // emitter and environment roots.
    return crs_read_unversioned_root(r, type_id, "AnimAudioEvent", read_anim_audio_event_body);
}

FormatResult<AmbientEmitterDescription> read_ambient_emitter_root(CrsReader& r, std::uint32_t type_id) {
    return crs_read_unversioned_root(r, type_id, "AmbientEmitterDescription", read_ambient_emitter_body);
}

FormatResult<AmbientEnvironmentDescription> read_ambient_environment_root(CrsReader& r, std::uint32_t type_id) {
    return crs_read_unversioned_root(r, type_id, "AmbientEnvironmentDescription", read_ambient_environment_body);
}

FormatResult<Loaded<AnimAudioEvent>> load_anim_audio_event_resource(CrsReader& r) {
    return crs_load_resource(r, [](CrsReader& c, const ResourceHeader& h) { return read_anim_audio_event_root(c, h.type_id); });
}

FormatResult<Loaded<AmbientEmitterDescription>> load_ambient_emitter_resource(CrsReader& r) {
    return crs_load_resource(r, [](CrsReader& c, const ResourceHeader& h) { return read_ambient_emitter_root(c, h.type_id); });
}

FormatResult<Loaded<AmbientEnvironmentDescription>> load_ambient_environment_resource(CrsReader& r) {
    return crs_load_resource(r,
                    [](CrsReader& c, const ResourceHeader& h) { return read_ambient_environment_root(c, h.type_id); });
}

FormatResult<Loaded<AnimAudioEvent>> read_anim_audio_event_file(Bytes bytes) {
    return crs_read_file(bytes, load_anim_audio_event_resource);
}

FormatResult<Loaded<AmbientEmitterDescription>> read_ambient_emitter_file(Bytes bytes) {
    return crs_read_file(bytes, load_ambient_emitter_resource);
}

FormatResult<Loaded<AmbientEnvironmentDescription>> read_ambient_environment_file(Bytes bytes) {
    return crs_read_file(bytes, load_ambient_environment_resource);
}

FormatResult<AnimAudioEvent> parse_anim_audio_event(Bytes bytes) {
    return crs_drop_dependencies(read_anim_audio_event_file(bytes));
}

FormatResult<AmbientEmitterDescription> parse_ambient_emitter_description(Bytes bytes) {
    return crs_drop_dependencies(read_ambient_emitter_file(bytes));
}

FormatResult<AmbientEnvironmentDescription> parse_ambient_environment_description(Bytes bytes) {
    return crs_drop_dependencies(read_ambient_environment_file(bytes));
}

// Maps level linearly from level_low to level_high onto 0 to 1. With bounds 10 and 30, a level of
// 15 gives 5 / 20 = 0.25, and 40 gives 1.5, which is clamped to 1.
float ambient_high_gain(const AmbientEnvironmentDescription& d, float level) {
    const float t = (level - d.level_low) / (d.level_high - d.level_low);
    // Equal bounds with a level on them give 0 / 0. The test must come before the clamp, which
    // would let NaN through. With equal bounds and any other finite level, the division gives an
    // infinity that clamps to 0 or 1.
    if (std::isnan(t)) return 0.0f;
    return std::clamp(t, 0.0f, 1.0f);
}

// Returns the index of the first choice that accepts the cell, or nothing if none does.
std::optional<std::size_t> ambient_choice_for_cell(const AmbientEnvironmentDescription& d, const AmbientCell& cell) {
    // The remainder keeps the shift below 32, since a shift by the full width is undefined. Kind
    // 33 therefore shares bit 1 with kind 1.
    const std::uint32_t bit = std::uint32_t{1} << (cell.kind % 32);
    for (std::size_t i = 0; i < d.choices.size(); ++i) {
        const auto& c = d.choices[i];
        if ((c.cell_kinds & bit) == 0) continue;
        // Templates rule a choice out only when both sides name one and they differ. A missing
        // template on either side matches anything.
        if (cell.entity_template && c.entity_template && !same_template(*cell.entity_template, *c.entity_template)) {
            continue;
        }
        return i;
    }
    return std::nullopt;
}

// Lets each cell vote for its first matching choice with that choice's weight. With weights 3 and
// 5, four cells for the first and two for the second score 12 to 10, so index 0 wins.
std::optional<std::size_t> ambient_region_choice(const AmbientEnvironmentDescription& d,
                                                 std::span<const AmbientCell> cells) {
    if (d.choices.empty()) return std::nullopt;
    // A single choice is returned without looking at the cells, even if none of them would match
    // it.
    if (d.choices.size() < 2) return 0;
    std::vector<std::uint32_t> scores(d.choices.size(), 0);
    for (const auto& cell : cells) {
        if (auto i = ambient_choice_for_cell(d, cell)) {
            // A large region of heavy weights would wrap a 32-bit sum.
            scores[*i] = core::saturating_add(scores[*i], d.choices[*i].weight);
        }
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < scores.size(); ++i) {
        // The strict comparison leaves ties with the lower index. If no cell matched, all scores
        // are 0 and the result is index 0, not an empty optional.
        if (scores[i] > scores[best]) best = i;
    }
    return best;
}

}  // namespace hm::formats
