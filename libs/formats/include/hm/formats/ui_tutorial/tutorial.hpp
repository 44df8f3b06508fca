// The objects of a tutorial: the tutorial, its steps, and the setups, goals
// and images of a step, each its own compiled resource. The header's type id
// chooses the object's variant.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {

struct Tutorial {
    std::vector<CrsReference> steps;
    CrsReference dialog;
    std::int32_t finish_value = 0;  // negative: nothing is handed on
    bool operator==(const Tutorial&) const = default;
};

struct TutorialStep {
    bool flag = false;
    CrsReference text_table;
    std::string pre_text;
    std::string post_text;
    std::vector<CrsReference> parts_a;
    std::vector<CrsReference> parts_b;
    std::vector<CrsReference> parts_c;
    bool operator==(const TutorialStep&) const = default;
};

struct TutorialSetupDialog {
    std::vector<std::string> input_controls;
    std::vector<std::string> closed_windows;  // "DialogInstance:" and a dialog name
    std::string highlight_control;
    CrsReference highlight_dialog;
    std::uint32_t arrow_angle = 0;
    std::string highlight_template;
    std::int32_t highlight_index = 0;
    bool operator==(const TutorialSetupDialog&) const = default;
};

// Map cells of an area, used as signed.
struct TutorialArea {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const TutorialArea&) const = default;
};

struct TutorialSetupCamera {
    TutorialArea area;
    bool operator==(const TutorialSetupCamera&) const = default;
};

struct TutorialSetupGameSpeed {
    std::uint32_t speed = 0;  // steps per update: 1, 2, 5 or 10
    bool unpause = false;
    bool operator==(const TutorialSetupGameSpeed&) const = default;
};

struct TutorialSetupRestrictPlayer {
    TutorialArea area;
    std::uint32_t rotation = 0;  // degrees
    std::string place_template;
    std::string select_template;
    bool operator==(const TutorialSetupRestrictPlayer&) const = default;
};

struct TutorialGoalButton {
    std::string control;
    bool flag = false;
    bool operator==(const TutorialGoalButton&) const = default;
};

struct TutorialGoalCount {
    std::uint32_t count_kind = 0;
    std::uint32_t target = 0;
    std::string name;
    bool at_least = false;  // false: the count must equal target
    std::string count_control;
    bool operator==(const TutorialGoalCount&) const = default;
};

struct TutorialGoalDialog {
    std::string window;           // "DialogInstance:" and a dialog name
    std::string window_template;  // empty: any window of that name
    bool operator==(const TutorialGoalDialog&) const = default;
};

struct TutorialGoalGameSpeed {
    std::uint32_t speed = 0;
    bool operator==(const TutorialGoalGameSpeed&) const = default;
};

// The three fields every image kind has.
struct TutorialImageBase {
    std::int32_t column = 0;  // negative counts as 0
    std::int32_t row = 0;
    CrsReference element;
    bool operator==(const TutorialImageBase&) const = default;
};

struct TutorialImagePlain {
    bool operator==(const TutorialImagePlain&) const = default;
};
struct TutorialImageHotKey {
    std::string hot_key;  // a toolbar entry's resource
    bool operator==(const TutorialImageHotKey&) const = default;
};
struct TutorialImageInputKey {
    std::uint32_t input_key = 0;  // device × 256 + code
    bool operator==(const TutorialImageInputKey&) const = default;
};
struct TutorialImageToolbarIcon {
    std::string toolbar_icon;  // a toolbar entry's resource
    bool operator==(const TutorialImageToolbarIcon&) const = default;
};

struct TutorialImage {
    TutorialImageBase base;
    std::variant<TutorialImagePlain, TutorialImageHotKey, TutorialImageInputKey, TutorialImageToolbarIcon> kind;
    bool operator==(const TutorialImage&) const = default;
};

// The variants in the order in which their type names are matched.
using TutorialPart =
    std::variant<Tutorial, TutorialStep, TutorialSetupDialog, TutorialSetupCamera, TutorialSetupGameSpeed,
                 TutorialSetupRestrictPlayer, TutorialGoalButton, TutorialGoalCount, TutorialGoalDialog,
                 TutorialGoalGameSpeed, TutorialImage>;

// The 14 type names in match order; the last four are the image kinds
// (plain, hot key, input key, toolbar icon).
std::span<const std::string_view> tutorial_part_names();

// The loader: the resource header, then read_tutorial_root with its type id.
FormatResult<Loaded<TutorialPart>> load_tutorial_resource(CrsReader& r);
// The base block (goals: empty; derived images: the image base) and the body
// block; "not a tutorial part: {:#010x}" when no name matches.
FormatResult<TutorialPart> read_tutorial_root(CrsReader& r, std::uint32_t type_id);
FormatResult<TutorialImageBase> read_tutorial_image_base(CrsReader& r);
// The body; a derived image kind without a base reads the base itself.
FormatResult<TutorialPart> read_tutorial_part(CrsReader& r, std::uint32_t type_id,
                                              const std::optional<TutorialImageBase>& base);

FormatResult<Loaded<TutorialPart>> read_tutorial_file(Bytes bytes);
FormatResult<TutorialPart> parse_tutorial(Bytes bytes);

}  // namespace hm::formats
