// Reader of tutorial objects.
#include "hm/formats/ui_tutorial/tutorial.hpp"

#include <array>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/ui_common/fields.hpp"

namespace hm::formats {
namespace {

// Decodes one tutorial object from a CRS resource into a TutorialPart. The root reader takes the
// type id from the resource header, consumes any base block that stands in front, then opens the
// object's own block and hands it to the part reader. That reader turns the type id into an index
// into this table and picks the fields to read by that index. The order of the names is therefore
// a contract: the constants below and the switch cases in the readers count on it. Fields carry no
// tags, so each reader must take them in stored order.
constexpr std::array<std::string_view, 14> kPartNames{
    "Tutorial",           "TutorialStep",          "TutorialSetupDialog",   "TutorialSetupCamera",
    "TutorialSetupGameSpeed", "TutorialSetupRestrictPlayer", "TutorialGoalButton", "TutorialGoalCount",
    "TutorialGoalDialog", "TutorialGoalGameSpeed", "TutorialImage",         "TutorialImageHotKey",
    "TutorialImageInputKey", "TutorialImageToolbarIcon",
};
// Indices 6 to 9 are the goals, tested as a range that ends just before kPlainImage, so a new goal
// name has to go inside that run and the later indices and cases move with it.
constexpr std::size_t kFirstGoal = 6;        // TutorialGoalButton
constexpr std::size_t kPlainImage = 10;      // TutorialImage
// Indices 11 to 13 store their shared image fields in a separate base block; the plain image at 10
// holds the same fields in its own block and so stays out of this range.
constexpr std::size_t kFirstDerivedImage = 11;

// The index of the first name whose type id matches, or kPartNames.size().
std::size_t part_index(std::uint32_t type_id) {
    // The ids are computed from the names once, on the first call, and later calls only scan them.
    static const std::array<std::uint32_t, 14> ids = [] {
        std::array<std::uint32_t, 14> out{};
        for (std::size_t i = 0; i < kPartNames.size(); ++i) out[i] = crs_type_id(kPartNames[i]);
        return out;
    }();
    // An unknown id runs off the end and gives 14, which fails both range tests in
    // read_tutorial_root and reaches the default case in read_tutorial_part.
    std::size_t i = 0;
    while (i < ids.size() && ids[i] != type_id) ++i;
    return i;
}

FormatResult<TutorialArea> read_area(CrsReader& r) {
    TutorialArea a;
    HM_TRY(a.x0, r.read_i32());
    HM_TRY(a.y0, r.read_i32());
    HM_TRY(a.x1, r.read_i32());
    HM_TRY(a.y1, r.read_i32());
    return a;
}

FormatResult<TutorialPart> read_step(CrsReader& r) {
    TutorialStep s;
    HM_TRY(s.flag, crs_read_bool(r));
    HM_TRY(s.text_table, crs_read_reference(r));
    HM_TRY(s.pre_text, crs_read_string(r));
    HM_TRY(s.post_text, crs_read_string(r));
    HM_TRY(s.parts_a, crs_read_reference_list(r));
    HM_TRY(s.parts_b, crs_read_reference_list(r));
    HM_TRY(s.parts_c, crs_read_reference_list(r));
    return s;
}

FormatResult<TutorialPart> read_setup_dialog(CrsReader& r) {
    TutorialSetupDialog s;
    HM_TRY(s.input_controls, crs_read_string_list(r));
    HM_TRY(s.closed_windows, crs_read_string_list(r));
    HM_TRY(s.highlight_control, crs_read_string(r));
    HM_TRY(s.highlight_dialog, crs_read_reference(r));
    HM_TRY(s.arrow_angle, r.read_u32());
    HM_TRY(s.highlight_template, crs_read_string(r));
    HM_TRY(s.highlight_index, r.read_i32());
    return s;
}

FormatResult<TutorialPart> read_restrict_player(CrsReader& r) {
    TutorialSetupRestrictPlayer s;
    HM_TRY(s.area, read_area(r));
    HM_TRY(s.rotation, r.read_u32());
    HM_TRY(s.place_template, crs_read_string(r));
    HM_TRY(s.select_template, crs_read_string(r));
    return s;
}

FormatResult<TutorialPart> read_goal_count(CrsReader& r) {
    TutorialGoalCount g;
    HM_TRY(g.count_kind, r.read_u32());
    HM_TRY(g.target, r.read_u32());
    HM_TRY(g.name, crs_read_string(r));
    HM_TRY(g.at_least, crs_read_bool(r));
    HM_TRY(g.count_control, crs_read_string(r));
    return g;
}

// Expects an index from 10 to 13. A derived image takes the base already read from its preceding
// block, so index 12 with a base of column 2, row 3 copies those and reads just one u32 here. The
// plain image, or a derived one handed no base, reads the base fields from this reader first.
FormatResult<TutorialPart> read_image(CrsReader& r, std::size_t index, const std::optional<TutorialImageBase>& base) {
    TutorialImage img;
    if (index == kPlainImage || !base) {
        HM_TRY(img.base, read_tutorial_image_base(r));
    } else {
        img.base = *base;
    }
    switch (index) {
        case kPlainImage: img.kind = TutorialImagePlain{}; break;
        case kPlainImage + 1: {
            HM_TRY(std::string key, crs_read_string(r));
            img.kind = TutorialImageHotKey{std::move(key)};
            break;
        }
        case kPlainImage + 2: {
            HM_TRY(const std::uint32_t key, r.read_u32());
            img.kind = TutorialImageInputKey{key};
            break;
        }
        // Index 13, the toolbar icon, ends up here, since the caller passes nothing above it.
        default: {
            HM_TRY(std::string entry, crs_read_string(r));
            img.kind = TutorialImageToolbarIcon{std::move(entry)};
            break;
        }
    }
    return img;
}

}  // namespace

// The span points at a constant with static storage, so it stays valid for the whole run, and its
// order is that of the part indices.
std::span<const std::string_view> tutorial_part_names() { return kPartNames; }

FormatResult<TutorialImageBase> read_tutorial_image_base(CrsReader& r) {
    TutorialImageBase b;
    HM_TRY(b.column, r.read_i32());
    HM_TRY(b.row, r.read_i32());
    HM_TRY(b.element, crs_read_reference(r));
    return b;
}

// Reads the body alone: the caller must already have opened the object's block. The base matters
// just to the image cases and is ignored by the others.
FormatResult<TutorialPart> read_tutorial_part(CrsReader& r, std::uint32_t type_id,
                                              const std::optional<TutorialImageBase>& base) {
    const std::size_t index = part_index(type_id);
    switch (index) {
        case 0: {
            Tutorial t;
            HM_TRY(t.steps, crs_read_reference_list(r));
            HM_TRY(t.dialog, crs_read_reference(r));
            HM_TRY(t.finish_value, r.read_i32());
            return t;
        }
        case 1: return read_step(r);
        case 2: return read_setup_dialog(r);
        case 3: {
            HM_TRY(const TutorialArea area, read_area(r));
            return TutorialSetupCamera{area};
        }
        case 4: {
            TutorialSetupGameSpeed s;
            HM_TRY(s.speed, r.read_u32());
            HM_TRY(s.unpause, crs_read_bool(r));
            return s;
        }
        case 5: return read_restrict_player(r);
        case 6: {
            TutorialGoalButton g;
            HM_TRY(g.control, crs_read_string(r));
            HM_TRY(g.flag, crs_read_bool(r));
            return g;
        }
        case 7: return read_goal_count(r);
        case 8: {
            TutorialGoalDialog g;
            HM_TRY(g.window, crs_read_string(r));
            HM_TRY(g.window_template, crs_read_string(r));
            return g;
        }
        case 9: {
            HM_TRY(const std::uint32_t speed, r.read_u32());
            return TutorialGoalGameSpeed{speed};
        }
        case 10:
        case 11:
        case 12:
        case 13: return read_image(r, index, base);
        // Reached with index 14. The id is printed as 0x and eight digits, so 42 shows as
        // 0x0000002a.
        default: return core::format_error("not a tutorial part: {:#010x}", type_id);
    }
}

FormatResult<TutorialPart> read_tutorial_root(CrsReader& r, std::uint32_t type_id) {
    const std::size_t index = part_index(type_id);
    // A goal has a base block ahead of its own. It must be consumed here, or the final
    // crs_read_block would open it in place of the goal's block.
    if (index >= kFirstGoal && index < kPlainImage) {
        // The goals' base block carries nothing; its frame reports any body.
        HM_CHECK(crs_read_block(r, [](CrsReader&, std::uint32_t) -> FormatResult<bool> { return true; }));
    }
    std::optional<TutorialImageBase> base;
    // The upper bound keeps an unknown id, index 14, from being read as a derived image; it goes
    // on to the part reader, which reports it.
    if (index >= kFirstDerivedImage && index < kPartNames.size()) {
        HM_TRY(base, crs_read_block(r, [](CrsReader& b, std::uint32_t) { return read_tutorial_image_base(b); }));
    }
    // The number handed over with the block is ignored; the part is chosen by the type id passed
    // in, which load_tutorial_resource takes from the header.
    return crs_read_block(r, [&](CrsReader& b, std::uint32_t) { return read_tutorial_part(b, type_id, base); });
}

FormatResult<Loaded<TutorialPart>> load_tutorial_resource(CrsReader& r) {
    return crs_load_resource(r, [](CrsReader& c, const ResourceHeader& h) { return read_tutorial_root(c, h.type_id); });
}

FormatResult<Loaded<TutorialPart>> read_tutorial_file(Bytes bytes) { return crs_read_file(bytes, load_tutorial_resource); }

// Same path as read_tutorial_file, but the Loaded wrapper is taken off so that the caller gets the
// bare part.
FormatResult<TutorialPart> parse_tutorial(Bytes bytes) { return crs_drop_dependencies(read_tutorial_file(bytes)); }

}  // namespace hm::formats
