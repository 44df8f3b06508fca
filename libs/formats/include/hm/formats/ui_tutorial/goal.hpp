// Goals of achievements and scenarios: a header block (the goal's text) and a
// goal block whose layout the header's type id chooses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {

struct BuildingGoal {
    bool require_all = false;  // false: any listed template will do
    std::vector<std::string> templates;
    bool operator==(const BuildingGoal&) const = default;
};

struct PopulationGoal {
    std::uint32_t population = 0;
    bool operator==(const PopulationGoal&) const = default;
};

struct StatGoal {
    std::uint32_t stat_a = 0;
    std::uint32_t stat_b = 0;
    std::uint32_t comparison = 0;  // 0..11, see stat_goal_result
    std::int32_t value = 0;
    bool fail_when_true = false;
    std::string name_a;
    std::string name_b;
    std::uint32_t stat_flags = 0;
    std::uint32_t stat_param = 0;
    bool operator==(const StatGoal&) const = default;
};

struct TimeGoal {
    std::uint32_t hours = 0;
    bool flag = false;
    bool operator==(const TimeGoal&) const = default;
};

struct FinishTutorialGoal {
    CrsReference tutorial;
    bool operator==(const FinishTutorialGoal&) const = default;
};

// In the order in which their type names are matched.
using GoalKind = std::variant<BuildingGoal, PopulationGoal, StatGoal, TimeGoal, FinishTutorialGoal>;

struct Goal {
    CrsReference text_table;
    std::string text;
    GoalKind kind;
    bool operator==(const Goal&) const = default;
};

std::span<const std::string_view> goal_kind_names();

// The loader: the resource header, then read_goal_root with its type id.
FormatResult<Loaded<Goal>> load_goal_resource(CrsReader& r);
FormatResult<Goal> read_goal_root(CrsReader& r, std::uint32_t type_id);
// "unknown goal type {:#010x}" when no name matches.
FormatResult<GoalKind> read_goal_kind(CrsReader& r, std::uint32_t type_id);

// The loader checks no type id: the id chooses the kind.
FormatResult<Loaded<Goal>> read_goal_file(Bytes bytes);
FormatResult<Goal> parse_goal(Bytes bytes);

enum class GoalResult : std::uint8_t { NotMet, Met, Failed };

// An even comparison compares a with the goal's value, an odd one a with b;
// comparisons above 11 never hold. With fail_when_true a holding comparison
// fails the goal and one that does not hold meets it.
GoalResult stat_goal_result(const StatGoal& goal, std::int32_t a, std::int32_t b);

// Template names match on the text before their first ':', ASCII case aside.
bool goal_template_matches(std::string_view listed, std::string_view template_name);
// Met when every listed template (require_all) or any of them has a placed
// entity among placed_templates; all of none is met, any of none is not.
bool building_goal_met(const BuildingGoal& goal, std::span<const std::string> placed_templates);

// The time the goal's timer must reach, in microseconds; saturates instead of
// overflowing for very large hour counts.
std::int64_t time_goal_duration_us(const TimeGoal& goal);

}  // namespace hm::formats
