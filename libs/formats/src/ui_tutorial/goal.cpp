// Reader of goals, and the goal checks that depend on a goal's fields alone.
#include "hm/formats/ui_tutorial/goal.hpp"

#include <algorithm>
#include <array>

#include "hm/core/numeric.hpp"
#include "hm/core/text.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/formats/ui_common/fields.hpp"

namespace hm::formats {
namespace {

// Decodes goals and evaluates those checks that need only a goal's fields and values given by the
// caller. A goal is two blocks: a header with its text, then a body whose layout is chosen by the
// resource's type id. read_goal_root reads both, and read_goal_kind matches the id against the ids
// of these names by position, so the order here must agree with its branches.
constexpr std::array<std::string_view, 5> kGoalKindNames{"BuildingGoal", "PopulationGoal", "StatGoal",
                                                         "TimeGoal", "FinishTutorialGoal"};

struct GoalHeader {
    CrsReference text_table;
    std::string text;
};

FormatResult<GoalHeader> read_goal_header(CrsReader& r) {
    GoalHeader h;
    HM_TRY(h.text_table, crs_read_reference(r));
    HM_TRY(h.text, crs_read_string(r));
    return h;
}

FormatResult<GoalKind> read_stat_goal(CrsReader& r) {
    StatGoal g;
    HM_TRY(g.stat_a, r.read_u32());
    HM_TRY(g.stat_b, r.read_u32());
    HM_TRY(g.comparison, r.read_u32());
    HM_TRY(g.value, r.read_i32());
    HM_TRY(g.fail_when_true, crs_read_bool(r));
    HM_TRY(g.name_a, crs_read_string(r));
    HM_TRY(g.name_b, crs_read_string(r));
    HM_TRY(g.stat_flags, r.read_u32());
    HM_TRY(g.stat_param, r.read_u32());
    return g;
}

std::string_view before_colon(std::string_view name) { return name.substr(0, name.find(':')); }

}  // namespace

// The span refers to a constant with static storage, so it stays valid for the whole run.
std::span<const std::string_view> goal_kind_names() { return kGoalKindNames; }

FormatResult<GoalKind> read_goal_kind(CrsReader& r, std::uint32_t type_id) {
    // The ids are computed from the names once, on the first call, and reused afterwards; ids[i]
    // belongs to kGoalKindNames[i].
    static const std::array<std::uint32_t, 5> ids = [] {
        std::array<std::uint32_t, 5> out{};
        for (std::size_t i = 0; i < kGoalKindNames.size(); ++i) out[i] = crs_type_id(kGoalKindNames[i]);
        return out;
    }();
    if (type_id == ids[0]) {
        BuildingGoal g;
        HM_TRY(g.require_all, crs_read_bool(r));
        HM_TRY(g.templates, crs_read_string_list(r));
        return g;
    }
    if (type_id == ids[1]) {
        HM_TRY(const std::uint32_t population, r.read_u32());
        return PopulationGoal{population};
    }
    if (type_id == ids[2]) return read_stat_goal(r);
    if (type_id == ids[3]) {
        TimeGoal g;
        HM_TRY(g.hours, r.read_u32());
        HM_TRY(g.flag, crs_read_bool(r));
        return g;
    }
    if (type_id == ids[4]) {
        HM_TRY(CrsReference tutorial, crs_read_reference(r));
        return FinishTutorialGoal{std::move(tutorial)};
    }
    // An unknown id is an error, because without a known layout the body cannot be decoded.
    return core::format_error("unknown goal type {:#010x}", type_id);
}

FormatResult<Goal> read_goal_root(CrsReader& r, std::uint32_t type_id) {
    Goal g;
    HM_TRY(GoalHeader h, crs_read_block(r, [](CrsReader& b, std::uint32_t) { return read_goal_header(b); }));
    g.text_table = std::move(h.text_table);
    g.text = std::move(h.text);
    // The type id comes from the resource header, not from this block, so it has to be carried
    // past the header block to here.
    HM_TRY(g.kind, crs_read_block(r, [&](CrsReader& b, std::uint32_t) { return read_goal_kind(b, type_id); }));
    return g;
}

FormatResult<Loaded<Goal>> load_goal_resource(CrsReader& r) {
    return crs_load_resource(r, [](CrsReader& c, const ResourceHeader& h) { return read_goal_root(c, h.type_id); });
}

FormatResult<Loaded<Goal>> read_goal_file(Bytes bytes) { return crs_read_file(bytes, load_goal_resource); }

FormatResult<Goal> parse_goal(Bytes bytes) { return crs_drop_dependencies(read_goal_file(bytes)); }

// Compares a with either b or the goal's own value and turns the outcome into a result. The caller
// supplies the current figures for both stats.
GoalResult stat_goal_result(const StatGoal& goal, std::int32_t a, std::int32_t b) {
    // The lowest bit of comparison picks the right-hand side and the remaining bits pick the
    // operator. A comparison of 7 is odd and 7 / 2 = 3, so it tests a <= b; a comparison of 4
    // tests a < value.
    const std::int32_t rhs = (goal.comparison & 1) ? b : goal.value;
    bool holds = false;
    switch (goal.comparison / 2) {
        case 0: holds = a == rhs; break;
        case 1: holds = a != rhs; break;
        case 2: holds = a < rhs; break;
        case 3: holds = a <= rhs; break;
        case 4: holds = a > rhs; break;
        case 5: holds = a >= rhs; break;
        // Codes of 12 and above have no operator and count as not holding.
        default: holds = false; break;
    }
    // With this flag the condition is one to avoid: it gives Failed while it holds and Met
    // otherwise, never NotMet.
    if (goal.fail_when_true) return holds ? GoalResult::Failed : GoalResult::Met;
    return holds ? GoalResult::Met : GoalResult::NotMet;
}

// Ignores ASCII case and whatever follows the first colon on either side, so "House:1" matches
// "HOUSE:b", and a name without a colon is compared whole.
bool goal_template_matches(std::string_view listed, std::string_view template_name) {
    return core::ascii_lower(before_colon(listed)) == core::ascii_lower(before_colon(template_name));
}

bool building_goal_met(const BuildingGoal& goal, std::span<const std::string> placed_templates) {
    const auto placed = [&](const std::string& listed) {
        return std::any_of(placed_templates.begin(), placed_templates.end(),
                           [&](const std::string& t) { return goal_template_matches(listed, t); });
    };
    // With an empty template list, all_of is true and any_of is false, so require_all decides the
    // answer. One placed template can satisfy several listed names, and the number placed plays no
    // part.
    if (goal.require_all) return std::all_of(goal.templates.begin(), goal.templates.end(), placed);
    return std::any_of(goal.templates.begin(), goal.templates.end(), placed);
}

// Converts hours to microseconds: 3 hours give 10,800,000,000. The largest u32 hour count exceeds
// the signed 64-bit range and stays at its maximum instead of wrapping to a negative duration.
std::int64_t time_goal_duration_us(const TimeGoal& goal) {
    // u32 hours × 3.6e9 µs overflows 64 bits above about 2.56 million hours.
    return core::saturating_mul<std::int64_t>(goal.hours, 3'600'000'000);
}

}  // namespace hm::formats
