// Writers of goals and achievements.
#include "hm/formats/datagen/achievement_builders.hpp"

#include <variant>

#include "hm/core/overloaded.hpp"
#include "hm/formats/crs/header.hpp"

namespace hm::datagen {

using namespace hm::formats;

// The names are indexed by the alternative that the variant holds, so they must stay in the order
// of GoalKind's alternatives. A new alternative needs its name here too, or the index runs past
// the array.
std::string_view goal_type_name(const GoalKind& kind) {
    static constexpr std::string_view kNames[] = {"BuildingGoal", "PopulationGoal", "StatGoal", "TimeGoal",
                                                  "FinishTutorialGoal"};
    return kNames[kind.index()];
}

// Writes two blocks of version 0: the text first, then the fields of the goal's kind. Nothing in
// the second block says which kind it is; that is known only from the type id set in make_goal.
void write_goal_blocks(CrsBuilder& b, const Goal& g) {
    b.block(0, [&](CrsBuilder& x) { x.ref(g.text_table).str(g.text); });
    b.block(0, [&](CrsBuilder& x) {
        std::visit(core::Overloaded{
                       [&](const BuildingGoal& k) { x.boolean(k.require_all).strings(k.templates); },
                       [&](const PopulationGoal& k) { x.u32(k.population); },
                       [&](const StatGoal& k) {
                           // The order of the calls is the order of the bytes, so it can't be
                           // rearranged freely.
                           x.u32(k.stat_a).u32(k.stat_b).u32(k.comparison).i32(k.value).boolean(k.fail_when_true);
                           x.str(k.name_a).str(k.name_b).u32(k.stat_flags).u32(k.stat_param);
                       },
                       [&](const TimeGoal& k) { x.u32(k.hours).boolean(k.flag); },
                       [&](const FinishTutorialGoal& k) { x.ref(k.tutorial); },
                   },
                   g.kind);
    });
}

std::vector<std::uint8_t> make_goal(const Goal& g) {
    return make_resource_with_type_id(crs_type_id(goal_type_name(g.kind)), [&](CrsBuilder& b) { write_goal_blocks(b, g); });
}

// Opens no block of its own, unlike write_goal_blocks.
void write_achievement_body(CrsBuilder& b, const Achievement& a) {
    b.ref(a.text_table).str(a.title).str(a.description).ref(a.icon_image).str(a.icon_sprite).refs(a.goals);
}

std::vector<std::uint8_t> make_achievement(const Achievement& a) {
    return make_resource("Achievement", 0, [&](CrsBuilder& b) { write_achievement_body(b, a); });
}

}  // namespace hm::datagen
