// Writers of tutorial objects and scenarios (the goal and achievement writers
// are the project's, hm/formats/datagen/achievement_builders.hpp).
#include "hm/formats/crs/header.hpp"
#include "hm/formats/datagen/achievement_builders.hpp"
#include "hm/formats/datagen/tutorial_builders.hpp"

#include "hm/core/overloaded.hpp"

namespace hm::datagen {

using namespace hm::formats;

// Helpers of this file only; named apart from those of the other writers,
// which share its translation unit in a unity build.
namespace tutorial_parts {

using core::Overloaded;

// Corner order x0, y0, x1, y1, shared by the camera and the restrict player setups so that both
// store an area alike.
void put_area(CrsBuilder& b, const TutorialArea& a) { b.i32(a.x0).i32(a.y0).i32(a.x1).i32(a.y1); }

void put_image_base(CrsBuilder& b, const TutorialImageBase& base) { b.i32(base.column).i32(base.row).ref(base.element); }

// Writes only the fields of the part's own type; write_tutorial_blocks() puts any base block in
// front. The visit has one handler per alternative, so a new part type without a handler doesn't
// compile.
void put_part_body(CrsBuilder& b, const TutorialPart& part) {
    std::visit(Overloaded{
                   [&](const Tutorial& t) { b.refs(t.steps).ref(t.dialog).i32(t.finish_value); },
                   [&](const TutorialStep& s) {
                       b.boolean(s.flag).ref(s.text_table).str(s.pre_text).str(s.post_text);
                       b.refs(s.parts_a).refs(s.parts_b).refs(s.parts_c);
                   },
                   [&](const TutorialSetupDialog& s) {
                       b.strings(s.input_controls).strings(s.closed_windows).str(s.highlight_control);
                       b.ref(s.highlight_dialog).u32(s.arrow_angle).str(s.highlight_template).i32(s.highlight_index);
                   },
                   [&](const TutorialSetupCamera& s) { put_area(b, s.area); },
                   [&](const TutorialSetupGameSpeed& s) { b.u32(s.speed).boolean(s.unpause); },
                   [&](const TutorialSetupRestrictPlayer& s) {
                       put_area(b, s.area);
                       b.u32(s.rotation).str(s.place_template).str(s.select_template);
                   },
                   [&](const TutorialGoalButton& g) { b.str(g.control).boolean(g.flag); },
                   [&](const TutorialGoalCount& g) {
                       b.u32(g.count_kind).u32(g.target).str(g.name).boolean(g.at_least).str(g.count_control);
                   },
                   [&](const TutorialGoalDialog& g) { b.str(g.window).str(g.window_template); },
                   [&](const TutorialGoalGameSpeed& g) { b.u32(g.speed); },
                   [&](const TutorialImage& img) {
                       // A plain image has no fields beyond the base, so the base is its body. The
                       // other kinds write just their extra field here, because their base already
                       // went into an earlier block.
                       std::visit(Overloaded{
                                      [&](const TutorialImagePlain&) { put_image_base(b, img.base); },
                                      [&](const TutorialImageHotKey& k) { b.str(k.hot_key); },
                                      [&](const TutorialImageInputKey& k) { b.u32(k.input_key); },
                                      [&](const TutorialImageToolbarIcon& k) { b.str(k.toolbar_icon); },
                                  },
                                  img.kind);
                   },
               },
               part);
}

}  // namespace tutorial_parts

// The tables are indexed by the variants' positions, so their order must follow the alternatives
// of TutorialPart and of the image kind. Reordering either variant would still compile but give
// parts the wrong type name, and with it the wrong type id.
std::string_view tutorial_part_type_name(const TutorialPart& part) {
    static constexpr std::string_view kNames[] = {
        "Tutorial",           "TutorialStep",       "TutorialSetupDialog", "TutorialSetupCamera",
        "TutorialSetupGameSpeed", "TutorialSetupRestrictPlayer", "TutorialGoalButton", "TutorialGoalCount",
        "TutorialGoalDialog", "TutorialGoalGameSpeed"};
    static constexpr std::string_view kImages[] = {"TutorialImage", "TutorialImageHotKey", "TutorialImageInputKey",
                                                   "TutorialImageToolbarIcon"};
    // Images are handled first because kNames has no entry for them; their name depends on the
    // kind, not on the part's index.
    if (const auto* img = std::get_if<TutorialImage>(&part)) return kImages[img->kind.index()];
    return kNames[part.index()];
}

// Lays out a part as one block or two, with the base block first. A step gives one block, a button
// goal an empty one and then its own, a hot key image its base and then the key.
void write_tutorial_blocks(CrsBuilder& b, const TutorialPart& part, std::uint32_t v) {
    const auto index = part.index();
    // Indexes 6 to 9 are the four goal types, from TutorialGoalButton to TutorialGoalGameSpeed.
    // The numbers depend on the variant's order, so a type inserted before them shifts the range.
    if (index >= 6 && index <= 9) b.block(v, {});
    // Kind 0 is the plain image, which gets no separate base block; otherwise its column, row and
    // element would be written twice.
    if (const auto* img = std::get_if<TutorialImage>(&part); img && img->kind.index() != 0) {
        b.block(v, [&](CrsBuilder& x) { tutorial_parts::put_image_base(x, img->base); });
    }
    b.block(v, [&](CrsBuilder& x) { tutorial_parts::put_part_body(x, part); });
}

// The type id is derived from the part's type name, so the header and the blocks are both chosen
// from the same variant value.
std::vector<std::uint8_t> make_tutorial_part(const TutorialPart& part, const ResourceOptions& options) {
    return make_resource_with_type_id(crs_type_id(tutorial_part_type_name(part)),
                                      [&](CrsBuilder& b) { write_tutorial_blocks(b, part); }, options);
}

// Covers only the scenario's own fields. The achievement part is written by make_scenario() in the
// block before it.
void write_scenario_body(CrsBuilder& b, const Scenario& s) {
    b.u32(s.seed).i32(s.map_size).str(s.town_name).ref(s.start_condition).ref(s.terrain).ref(s.climate);
    b.str(s.save).boolean(s.disaster_setting).boolean(s.tutorial);
}

// Two blocks of version 0, base before derived: the achievement fields first, then the scenario's.
// A reader going through the blocks in turn depends on this order.
std::vector<std::uint8_t> make_scenario(const Scenario& s) {
    return make_resource_with_type_id(crs_type_id("Scenario"), [&](CrsBuilder& b) {
        b.block(0, [&](CrsBuilder& x) { write_achievement_body(x, s.achievement); });
        b.block(0, [&](CrsBuilder& x) { write_scenario_body(x, s); });
    });
}

// Makes a small tutorial with four resources per step and the tutorial itself last, so 2 steps
// give 9 entries. With steps at zero or below, only the tutorial remains, with an empty step list.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> tutorial_resources(std::string_view folder,
                                                                                  int steps) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
    // For the folder "Tut", kind "Step" and number 0 this gives Tut/Step0.rsc:resource. Links and
    // entries both go through it, so they can't drift apart.
    const auto key = [&](std::string_view kind, int n) {
        return std::string(folder) + "/" + std::string(kind) + std::to_string(n) + ".rsc:resource";
    };
    Tutorial tutorial;
    tutorial.dialog = "Dialog\\Tutorial.rsc:resource";
    for (int n = 0; n < steps; ++n) {
        TutorialStep step;
        step.pre_text = "step" + std::to_string(n);
        step.post_text = "done" + std::to_string(n);
        // These keys name resources added a few lines further down; the links are strings, so the
        // order in the list doesn't matter.
        step.parts_a = {key("Setup", n)};
        step.parts_b = {key("Goal", n)};
        step.parts_c = {key("Image", n)};
        out.emplace_back(key("Step", n), make_tutorial_part(step));
        out.emplace_back(key("Setup", n), make_tutorial_part(TutorialSetupCamera{}));
        TutorialGoalButton goal;
        out.emplace_back(key("Goal", n), make_tutorial_part(goal));
        out.emplace_back(key("Image", n), make_tutorial_part(TutorialImage{}));
        tutorial.steps.push_back(key("Step", n));
    }
    out.emplace_back(std::string(folder) + "/Tutorial.rsc:resource", make_tutorial_part(tutorial));
    return out;
}

}  // namespace hm::datagen
