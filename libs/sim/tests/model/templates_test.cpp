// Entity templates read from packages: keys, links and their interning
// order, the parts of each component kind, the registrations and the raw
// materials.
#include <gtest/gtest.h>

#include <bit>
#include <tuple>

#include "hm/sim/model/registrations.hpp"
#include "hm/sim/model/template_parts.hpp"
#include "hm/sim/model/templates.hpp"
#include "hm/testkit/economy_builders.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/template_builders.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "hm/testkit/world_builders.hpp"

namespace hm::sim {
namespace {

using formats::ResourceIndex;
using game::EntityTemplate;
using testkit::put_template;
using testkit::ResourceSet;
using testkit::TemplateObject;
using Templates = std::vector<EntityTemplate>;

// Builds a naturalresource object with its reference set and the other fields left at their
// defaults. The kind string becomes the last part of the object's key, for example
// "Template\Log.rsc:naturalresource", and the reader picks the parser by it.
TemplateObject natural_link(std::string_view target) {
    formats::NaturalResourceDescription d;
    d.reference = std::string(target);
    return {"naturalresource", testkit::make_natural_resource_description(d)};
}
// The three numbers are filler that the link tests do not check. Passing nullopt gives a fruit
// component that names no fruit template, which is a different case from one that names a missing
// template.
TemplateObject fruit_link(std::optional<std::string> target) {
    formats::FruitDescription d{3.0f, 40.0f, 20.0f, std::move(target)};
    return {"fruit", testkit::make_fruit_description(d)};
}
// The name goes between the path and the kind in the object's key. Two spawn objects of one
// template need different names, or they would share one key.
TemplateObject spawn(std::vector<formats::SpawnEntry> entries, std::string name = {}) {
    return {"spawn", testkit::make_spawn_description({std::move(entries)}), std::move(name)};
}
// For the plain flag kinds the object's existence is what counts, not its content, so an empty
// external list serves as the payload of each of them.
TemplateObject flag(std::string kind) { return {std::move(kind), testkit::make_external_list({})}; }

// --- keys --------------------------------------------------------------------

TEST(TemplateIndex, KeyFormsAndLetterCase) {
    // template_index brings a path to its key form before it searches: slashes become backslashes,
    // and ":resource" is added when the path has no suffix. All three spellings below therefore
    // reach the same entry and the list stays at one element.
    ResourceSet set;
    put_template(set, "Template/House.rsc", 0, {});
    const ResourceIndex index = set.mount();
    Templates t;
    const auto a = template_index(index, "Template/House.rsc", t);
    ASSERT_TRUE(a);
    EXPECT_EQ(t[*a].key, "Template\\House.rsc:resource");
    EXPECT_EQ(template_index(index, "Template\\House.rsc:resource", t), a);
    EXPECT_EQ(template_index(index, "Template/House.rsc:resource", t), a);
    EXPECT_EQ(t.size(), 1u);
    // The packages fold letter case; template keys do not.
    const auto b = template_index(index, "template/house.rsc", t);
    ASSERT_TRUE(b);
    EXPECT_NE(*b, *a);
    EXPECT_EQ(t.size(), 2u);
    // find_template normalises slashes and the suffix but compares letters exactly.
    // "TEMPLATE/House.rsc" matches neither of the two entries, while "template\house.rsc" matches
    // the second, which kept the spelling it was asked for with.
    EXPECT_EQ(find_template(t, "TEMPLATE/House.rsc"), std::nullopt);
    EXPECT_EQ(find_template(t, "template\\house.rsc"), b);
}

TEST(TemplateIndex, AListedTemplateIsFoundWithoutReading) {
    ResourceSet set;
    put_template(set, "Template/House.rsc", 3, {flag("trade")});
    Templates t;
    // The list is empty, so the first template gets index 0. The same number has to come back from
    // the second lookup.
    ASSERT_EQ(template_index(set.mount(), "Template/House.rsc", t), 0u);
    // Nothing can be read from an empty index: the hit comes from the list.
    EXPECT_EQ(template_index(ResourceIndex{}, "Template/House.rsc", t), 0u);
    EXPECT_EQ(t.size(), 1u);
}

TEST(TemplateIndex, MissingAndMalformedResources) {
    ResourceSet set;
    // An external list is a well-formed resource of the wrong type, so the key is found but the
    // component description does not parse. That is a different path from a key that is absent.
    set.put("Template/Bad.rsc", testkit::make_external_list({"x"}));
    put_template(set, "Template/Bucket9.rsc", 9, {});
    put_template(set, "Template/Empty.rsc", 4, {});
    const ResourceIndex index = set.mount();
    Templates t;
    testkit::LogCapture log("hollenmark_sim::town::templates");
    EXPECT_EQ(template_index(index, "Template/Missing.rsc", t), std::nullopt);
    // A missing template is silent, while an unreadable one logs a warning. This check has to stay
    // ahead of the Bad.rsc lookup, which writes to the same capture.
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(template_index(index, "Template/Bad.rsc", t), std::nullopt);
    EXPECT_NE(log.text().find("warning Template\\Bad.rsc:resource: "), std::string::npos) << log.text();
    // A scheduler class the scheduler lacks would stop the program later.
    EXPECT_EQ(template_index(index, "Template/Bucket9.rsc", t), std::nullopt);
    EXPECT_NE(log.text().find("warning Template\\Bucket9.rsc:resource: scheduler bucket 9 is not 0 to 4 or 6"),
              std::string::npos)
        << log.text();
    // A rejected template leaves no placeholder behind. The next one that loads therefore gets
    // index 0, as the assertion below expects.
    EXPECT_TRUE(t.empty());
    // An empty component list: every default, and the bucket.
    ASSERT_EQ(template_index(index, "Template/Empty.rsc", t), 0u);
    // Comparing the whole struct with a default one also covers fields no other test names: a part
    // that changed without its component would show here.
    EntityTemplate expected;
    expected.key = "Template\\Empty.rsc:resource";
    expected.bucket = 4;
    EXPECT_EQ(t[0], expected);
}

// --- links and their order ------------------------------------------------------

TEST(TemplateIndex, LinksInternInTheirOrderDepthFirst) {
    // The tree lists its components in the order spawn, fruit, natural, the reverse of the order
    // in which links are interned. An implementation that simply followed the component list would
    // give other indices. The two spawn entries without a usable target, one missing and one
    // nullopt, must not take up an index.
    ResourceSet set;
    put_template(set, "Template/Tree.rsc", 0,
                 {spawn({{"Template/SpawnA.rsc", 0.1f, 0.5f}, {"Template/Missing.rsc", 0, 1}, {std::nullopt, 0, 1},
                         {"Template/SpawnB.rsc", 0.5f, 1.0f}}),
                  fruit_link("Template/Apple.rsc"), natural_link("Template/Log.rsc")});
    put_template(set, "Template/Log.rsc", 6, {natural_link("Template/Bark.rsc")});
    put_template(set, "Template/Bark.rsc", 6, {});
    put_template(set, "Template/Apple.rsc", 6, {});
    put_template(set, "Template/SpawnA.rsc", 1, {});
    put_template(set, "Template/SpawnB.rsc", 1, {});
    Templates t;
    ASSERT_EQ(template_index(set.mount(), "Template/Tree.rsc", t), 0u);
    std::vector<std::string> keys;
    for (const auto& e : t) keys.push_back(e.key);
    // The tree, then its natural link and that one's own link, the fruit, the
    // spawned children.
    EXPECT_EQ(keys, (std::vector<std::string>{"Template\\Tree.rsc:resource", "Template\\Log.rsc:resource",
                                              "Template\\Bark.rsc:resource", "Template\\Apple.rsc:resource",
                                              "Template\\SpawnA.rsc:resource", "Template\\SpawnB.rsc:resource"}));
    // One reference fills two fields: the naturalresource link is both the natural template and
    // the template the entity yields.
    EXPECT_EQ(t[0].natural_template, 1u);
    EXPECT_EQ(t[0].yield_template, 1u);
    EXPECT_EQ(t[1].natural_template, 2u);
    // Tag 1 means the fruit reference resolved to a template, and 3 is its index: Tree 0, Log 1,
    // Bark 2, Apple 3.
    EXPECT_EQ(t[0].fruit_link, (game::FruitLink{1, 3}));
    EXPECT_EQ(t[0].fruit->fruit_template, 3u);
    // Of the four entries written, the two that resolved remain, in their order and with their own
    // number pairs. Nothing stands in for the dropped ones, so positions here do not match
    // positions in the description.
    EXPECT_EQ(t[0].spawn_entries, (std::vector<game::SpawnEntry>{{4, 0.1f, 0.5f}, {5, 0.5f, 1.0f}}));
    EXPECT_EQ(t[0].spawn_flags, (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(t[4].bucket, 1u);
}

TEST(TemplateIndex, LinkEdgeCases) {
    ResourceSet set;
    // A template that links to itself must be findable while its own links are being followed. If
    // it were listed only after them, the lookup would start again on the same resource without
    // end.
    put_template(set, "Template/Self.rsc", 0, {natural_link("Template/Self.rsc"), fruit_link("Template/Self.rsc")});
    put_template(set, "Template/NoApple.rsc", 0, {fruit_link("Template/Missing.rsc")});
    put_template(set, "Template/NoFruitRef.rsc", 0, {fruit_link(std::nullopt)});
    put_template(set, "Template/A.rsc", 0, {spawn({{"Template/B.rsc", 0, 1}})});
    put_template(set, "Template/B.rsc", 0, {spawn({{"Template/A.rsc", 0, 1}})});
    put_template(set, "Template/TwoSpawns.rsc", 0,
                 {spawn({{"Template/A.rsc", 0, 1}}, "first"), spawn({{"Template/B.rsc", 0.25f, 0.75f}}, "second")});
    // All the cases share one list, so entries made by earlier lookups stay in it. A and B are
    // already interned when TwoSpawns refers to them, and the indices a and b remain valid for its
    // check.
    const ResourceIndex index = set.mount();
    Templates t;
    const auto self = template_index(index, "Template/Self.rsc", t);
    EXPECT_EQ(t.size(), 1u);
    EXPECT_EQ(t[*self].natural_template, self);
    // Both links lead back to the entry itself: the tag is 1 as for any resolved fruit, and no
    // second copy of the template is made.
    EXPECT_EQ(t[*self].fruit_link, (game::FruitLink{1, *self}));
    // A missing fruit template keeps tag 0 (a fruit component), not 2.
    const auto no_apple = template_index(index, "Template/NoApple.rsc", t);
    EXPECT_EQ(t[*no_apple].fruit_link.tag, 0u);
    EXPECT_EQ(t[*no_apple].fruit->fruit_template, std::nullopt);
    // The inner call may grow the vector, but operator[] runs after its argument is evaluated, so
    // the index is applied to the grown list. A fruit component without a reference gives tag 0,
    // the same as one whose target is missing.
    EXPECT_EQ(t[*template_index(index, "Template/NoFruitRef.rsc", t)].fruit_link, (game::FruitLink{0, 0}));
    // Two templates that spawn each other end.
    const auto a = template_index(index, "Template/A.rsc", t);
    const auto b = find_template(t, "Template/B.rsc");
    ASSERT_TRUE(b);
    EXPECT_EQ(t[*a].spawn_entries.front().child, *b);
    EXPECT_EQ(t[*b].spawn_entries.front().child, *a);
    // Two spawn components: the last one's entries, both flags.
    const auto two = template_index(index, "Template/TwoSpawns.rsc", t);
    // The entry of "first", which pointed at A, is gone: a later spawn component replaces the
    // entries, while the flags are appended one per component.
    EXPECT_EQ(t[*two].spawn_entries, (std::vector<game::SpawnEntry>{{*b, 0.25f, 0.75f}}));
    EXPECT_EQ(t[*two].spawn_flags, (std::vector<std::uint8_t>{1, 1}));
}

TEST(TemplateIndex, ALongChainOfLinksInterns) {
    // Deep enough that following links with one nested call per template could exhaust the call
    // stack. The walk has to cope with a chain of any length that fits in memory.
    constexpr int kChain = 100'000;
    ResourceSet set;
    for (int i = 0; i < kChain; ++i) {
        std::vector<TemplateObject> objects;
        // The last template gets no link, so the chain ends at C99999 and that entry's
        // natural_template stays empty.
        if (i + 1 < kChain) objects.push_back(natural_link("Template/C" + std::to_string(i + 1) + ".rsc"));
        put_template(set, "Template/C" + std::to_string(i) + ".rsc", 6, objects);
    }
    Templates t;
    ASSERT_EQ(template_index(set.mount(), "Template/C0.rsc", t), 0u);
    ASSERT_EQ(t.size(), static_cast<std::size_t>(kChain));
    // Depth-first order along a single chain gives template C<i> the index i, so each link must
    // point at the next element. ASSERT stops at the first mismatch instead of printing up to
    // 99,999 failures.
    for (int i = 0; i + 1 < kChain; ++i) ASSERT_EQ(t[i].natural_template, static_cast<std::uint64_t>(i + 1)) << i;
    EXPECT_EQ(t.back().natural_template, std::nullopt);
}

// --- component kinds -----------------------------------------------------------

TEST(TemplateIndex, ComponentKindsAndFlags) {
    // The first number has a bit above the low byte on purpose. 0x105 is 261, and the part is
    // expected to hold 5, which is what remains when the low byte alone is kept.
    formats::MapDescription map{0x105, "##\n##\n", true, false, true, 7};
    formats::StorageDescription storage;
    storage.accepts = 0x30;
    storage.capacity_per_extent = true;
    storage.capacity = 40;
    formats::CreatePlacedDescription placed;
    // Width and height are read once but stored in three places: the tagged fixed footprint, the
    // placement and the nature rules' footprint. The differing values 3 and 2 would show a swap in
    // any of them.
    placed.width = 3;
    placed.height = 2;
    ResourceSet set;
    // "unknownkind" comes last, and its object exists. A kind the reader does not know must
    // neither reject the template nor disturb the parts read before it.
    put_template(set, "Template/All.rsc", 2,
                 {{"map", testkit::make_map_description(map)},
                  {"storage", testkit::make_description(storage)},
                  {"createplaced", testkit::make_description(placed)},
                  {"radius", testkit::make_description(formats::RadiusDescription{12, std::nullopt})},
                  {"storagelocation", testkit::make_description(formats::StorageLocationDescription{5})},
                  {"rawmaterial", testkit::make_raw_material(0x20, 2, 3, 4)},
                  flag("trade"), flag("tracker"), flag("createfenced"), flag("marketlocation"),
                  flag("storagedisplay"), flag("interact"), flag("unknownkind")});
    // Objects that do not exist: no flag, and "storagelocation" keeps value 0.
    formats::ComponentDescription missing{0, {"Template\\Gone.rsc:trade", "Template\\Gone.rsc:tracker", std::nullopt,
                                               "Template\\Two.rsc:storage:storagelocation"}};
    set.put("Template/Gone.rsc", testkit::make_component_description(missing));
    set.put("Template\\Two.rsc:storage:storagelocation", testkit::make_external_list({}));
    const ResourceIndex index = set.mount();
    Templates t;
    // This is a reference into the vector, and interning another template may reallocate it. Every
    // check on it has to come before the next template_index call, which is why Gone.rsc is looked
    // up further down.
    const EntityTemplate& all = t[*template_index(index, "Template/All.rsc", t)];
    EXPECT_EQ(all.map, (game::MapPart{"##\n##\n", 5, true, false, 1, 7}));
    // The third flag draws the entity on the minimap; it does not fix its
    // orientation.
    EXPECT_EQ(all.map->minimap, 1);
    EXPECT_FALSE(all.fixed_orientation);
    // The storage component is split: the accepted mask and the capacity form the value pair, and
    // capacity_per_extent becomes the separate flag checked on the next line.
    EXPECT_EQ(all.storage_values, (std::array<std::int32_t, 2>{0x30, 40}));
    EXPECT_EQ(all.storage_flag, 1u);
    EXPECT_EQ(all.fixed_footprint, (game::FixedFootprint{1, 3, 2}));
    EXPECT_EQ(all.placement, (std::array<std::int32_t, 2>{3, 2}));
    EXPECT_EQ(all.nature.fixed_footprint, (std::array<std::int32_t, 2>{3, 2}));
    // The leading 1 marks the component as present, so a radius of 0 that was read can be told
    // from no radius at all. The storage location part below works the same way.
    EXPECT_EQ(all.radius_value, (game::RadiusValue{1, 12}));
    EXPECT_EQ(all.storage_location, (game::StorageLocationPart{1, 5}));
    // Of the four raw material numbers, 0x20, 2, 3 and 4, the last two land here. The first two
    // are the flags and the unit size, which belong to the entry in the raw material list.
    EXPECT_EQ(all.raw_material_values, (std::array<std::int32_t, 2>{3, 4}));
    EXPECT_TRUE(all.trade && all.tracker && all.fenced && all.market_location && all.storage_display);
    // The interact flag is set even though its object is no interact description.
    EXPECT_TRUE(all.interact);
    EXPECT_TRUE(all.use_points.empty());
    const EntityTemplate& gone = t[*template_index(index, "Template/Gone.rsc", t)];
    // The flag kinds need their object to exist. That sets them apart from the interact case
    // above, where the object exists with the wrong type and the flag is still set.
    EXPECT_FALSE(gone.trade || gone.tracker);
    // A reference with two colons takes its kind from after the second.
    EXPECT_EQ(gone.storage_location, (game::StorageLocationPart{1, 0}));
}

TEST(TemplateIndex, NaturalGrowthAndClearingValues) {
    // Every value differs, so a field read from the wrong place shows.
    formats::NaturalResourceDescription natural{"Template/Log.rsc", 0.5f, 4.0f, 30.0f, 0.25f, 0.75f, true, 0.4f, 3.0f,
                                                20.0f, 0.6f, 7, -2.0f, 90.0f, 0.8f, true, 2'500'000, 1'000'000, 3,
                                                "Game/Profession/Profession.rsc:woodcutter", 0.35f};
    // The integer 6 comes out as seed_months 6.0f, and the four booleans at the end become
    // temperature_sensitive, drops_seeds and growth_form. Values are given by position, so a field
    // added to the description shifts all that follow it.
    formats::GrowthDescription growth{1.5f,  0.2f, 12.0f, 50.0f, 20.0f, -0.3f, 0.1f, 2,    6,    9,
                                      0.45f, 5,    3,     0.05f, true,  true,  false, true};
    ResourceSet set;
    put_template(set, "Template/Oak.rsc", 0,
                 {{"naturalresource", testkit::make_natural_resource_description(natural)},
                  {"growth", testkit::make_growth_description(growth), "Oak"}});
    // Pine has no objects of its own; its list names Oak's growth object. Two templates that share
    // one growth reference belong to the same group, which the checks on group below rely on.
    set.put("Template/Pine.rsc", testkit::make_component_description({0, {"Template\\Oak.rsc:Oak:growth"}}));
    put_template(set, "Template/Stone.rsc", 0, {});
    put_template(set, "Template/Log.rsc", 6, {{"rawmaterial", testkit::make_raw_material(0x1000, 1, 4, 2)}});
    const ResourceIndex index = set.mount();
    game::Town town;
    // The profession is matched by key, regardless of slash direction and letter case. The
    // reference "Game/Profession/Profession.rsc:woodcutter" therefore finds the second entry,
    // index 1, although that key is written with backslashes and other capitals.
    town.profession_settings.professions = {{.key = "Game\\Profession\\Profession.rsc:laborer"},
                                            {.key = "game\\profession\\profession.rsc:WOODCUTTER"}};
    const auto oak = template_index(index, "Template/Oak.rsc", town.templates);
    const auto pine = template_index(index, "Template/Pine.rsc", town.templates);
    const auto stone = template_index(index, "Template/Stone.rsc", town.templates);
    // template_index sees the template list alone, so it can fill in neither raw material indices
    // nor the required profession. This call needs both the interned templates and the professions
    // to be in place, and the checks on clearing and on Log's material depend on it.
    resolve_template_materials(town, index);
    const EntityTemplate& o = town.templates[*oak];
    ASSERT_TRUE(o.clearing);
    // The name keeps the reference as it was written, with a slash and no ":resource". It is not
    // the key form, so it cannot be compared directly with a template's key.
    EXPECT_EQ(o.clearing->name, "Template/Log.rsc");
    // The description holds whole millionths and the part holds a float: 2,500,000 / 1,000,000 =
    // 2.5, and likewise 1,000,000 becomes 1.0 on the next line.
    EXPECT_EQ(o.clearing->work_time, 2.5f);
    EXPECT_EQ(o.clearing->animate_time, 1.0f);
    EXPECT_EQ(o.clearing->tool, 3);
    EXPECT_TRUE(o.clearing->animate);
    EXPECT_EQ(o.clearing->required_profession, 1u);
    EXPECT_TRUE(o.natural);
    EXPECT_EQ(o.nature.seeding, (game::SeedingParams{.noise_persistence = 0.5f,
                                                     .noise_octaves = 4.0f,
                                                     .noise_scale = 30.0f,
                                                     .noise_threshold = 0.25f,
                                                     .density = 0.75f,
                                                     .variant_noise_persistence = 0.4f,
                                                     .variant_noise_octaves = 3.0f,
                                                     .variant_noise_scale = 20.0f,
                                                     .variant_threshold = 0.6f,
                                                     .random_variant_odds = 7,
                                                     .min_height = -2.0f,
                                                     .max_height = 90.0f,
                                                     .min_flatness = 0.8f,
                                                     .jitter = 0.35f,
                                                     .cluster_variants = true,
                                                     .fall_on_death = true}));
    EXPECT_EQ(o.growth_params, (game::GrowthParams{.maximum_base = 1.5f,
                                                   .maximum_tolerance = 0.2f,
                                                   .growth_months = 12.0f,
                                                   .best_temperature = 50.0f,
                                                   .temperature_range = 20.0f,
                                                   .soil_effect_repeat = -0.3f,
                                                   .soil_effect = 0.1f,
                                                   .spread_radius = 2,
                                                   .seed_months = 6.0f,
                                                   .spread_odds = 9,
                                                   .seed_min_growth = 0.45f,
                                                   .max_neighbours = 5,
                                                   .max_same_neighbours = 3,
                                                   .minimum_display = 0.05f,
                                                   .temperature_sensitive = true,
                                                   .drops_seeds = false,
                                                   .growth_form = game::kGrowthFormSpreading}));
    // The nature rules carry their own copy of the group, and the two have to agree.
    EXPECT_EQ(o.nature.group, o.group);
    // No seeding values without a natural-resource component.
    EXPECT_EQ(town.templates[*pine].nature.seeding, std::nullopt);
    // The group is the growth reference in key form; a template without a
    // growth component has none.
    EXPECT_EQ(o.group, "Template\\Oak.rsc:Oak:growth");
    EXPECT_EQ(town.templates[*pine].group, o.group);
    EXPECT_EQ(town.templates[*stone].group, std::nullopt);
    EXPECT_EQ(town.templates[*stone].growth_params, std::nullopt);
    // The product (the yield template) is a good.
    const EntityTemplate& log = town.templates[*o.yield_template];
    ASSERT_TRUE(log.raw_material);
    EXPECT_EQ(town.raw_materials[*log.raw_material].key, "Template\\Log.rsc:resource");
    EXPECT_EQ(town.raw_materials[*log.raw_material].flags, 0x1000u);
    // The yields are the last two numbers of Log's raw material, 4 and 2. The flags 0x1000 went
    // into the raw material entry checked above.
    EXPECT_EQ(log.yields[0], 4);
    EXPECT_EQ(log.yields[1], 2);
}

TEST(TemplateIndex, FailingObjectsResetTheirParts) {
    // Each of these objects can be found but does not parse as its kind. In the list below every
    // "bad" object follows a "good" one of the same kind, so the test shows whether a failure
    // clears what was read before or leaves it.
    const testkit::Resource junk = testkit::make_external_list({});
    ResourceSet set;
    formats::RadiusDescription radius{4, std::nullopt};
    put_template(set, "Template/Bad.rsc", 0,
                 {{"radius", testkit::make_description(radius), "good"},
                  {"radius", junk, "bad"},
                  {"rawmaterial", testkit::make_raw_material(1, 1, 7, 8), "good"},
                  {"rawmaterial", junk, "bad"},
                  {"fruit", testkit::make_fruit_description({1, 2, 3, std::nullopt}), "good"},
                  {"fruit", junk, "bad"},
                  {"growth", junk},
                  {"spawn", junk}});
    Templates t;
    const EntityTemplate& bad = t[*template_index(set.mount(), "Template/Bad.rsc", t)];
    // A failing radius clears the part: the 4 from the good object is lost and the presence mark
    // goes back to 0.
    EXPECT_EQ(bad.radius_value, (game::RadiusValue{0, 0}));
    // A failing fruit or raw material leaves its part as it was.
    EXPECT_EQ(bad.raw_material_values, (std::array<std::int32_t, 2>{7, 8}));
    EXPECT_EQ(bad.fruit_values, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(bad.growth_params, std::nullopt);
    // The group comes from the reference and not from the object's content, so it is set even
    // though the growth values could not be read.
    EXPECT_EQ(bad.group, "Template\\Bad.rsc:growth");
    // One unreadable spawn component leaves two flags, 0 and then 1, where a readable one leaves a
    // single 1. The length of this list is therefore not a count of spawn components.
    EXPECT_EQ(bad.spawn_flags, (std::vector<std::uint8_t>{0, 1}));
}

// --- points, meshes, models --------------------------------------------------

TEST(TemplateParts, InteractPointsByAction) {
    formats::PointList list;
    // Each point has a name, a position and an integer. 0x42b40000 is the bit pattern of the float
    // 90.0: exponent 133 gives 64, and the fraction gives 1.40625, so 64 * 1.40625 = 90. The "use"
    // entries stand first and last so that the checks can tell whether their order is kept.
    list.action_points = {{"use", 1, 2, 3, 0x42b40000}, {"build", 4, 5, 6, 0}, {"Use", 7, 8, 9, 11},
                          {"", 0, 0, 1, 12},           {"create", 1, 1, 1, 0}, {"use", 2, 2, 2, 7}};
    ResourceSet set;
    // The key is stored with a backslash while the interact object refers to it with a slash, so
    // the reference has to be normalised before the lookup.
    set.put("Template\\Mill.rsc:points", testkit::make_point_list(list));
    put_template(set, "Template/Mill.rsc", 0,
                 {{"interact", testkit::make_interact_description({"Template/Mill.rsc:points"})}});
    put_template(set, "Template/NoUse.rsc", 0,
                 {{"interact", testkit::make_interact_description({"Template/Missing.rsc:points"})}});
    const ResourceIndex index = set.mount();
    Templates t;
    const EntityTemplate& mill = t[*template_index(index, "Template/Mill.rsc", t)];
    EXPECT_EQ(mill.use_points, (std::vector<game::Vec3>{{1, 2, 3}, {2, 2, 2}}));
    // The integers are kept as read, and the facings hold the same bits taken as floats. Hence
    // 0x42b40000 here and 90.0f on the next line. Points, values and facings run in parallel, so
    // an entry has to be added to all three.
    EXPECT_EQ(mill.use_point_values, (std::vector<std::int32_t>{0x42b40000, 7}));
    EXPECT_EQ(mill.use_point_facings.front(), 90.0f);
    EXPECT_EQ(mill.build_points, (std::vector<game::Vec3>{{4, 5, 6}}));
    EXPECT_EQ(mill.create_points, (std::vector<game::Vec3>{{1, 1, 1}}));
    // Other letter case and an empty name are named points.
    EXPECT_EQ(mill.named_points, (std::vector<game::NamedPoint>{{"Use", {7, 8, 9}, 11}, {"", {0, 0, 1}, 12}}));
    const EntityTemplate& none = t[*template_index(index, "Template/NoUse.rsc", t)];
    // The interact object parses but its point list is missing. The flag does not depend on the
    // points, so code that reads the points must allow for an empty list.
    EXPECT_TRUE(none.interact);
    EXPECT_TRUE(none.use_points.empty() && none.use_point_values.empty());
}

TEST(TemplateParts, FloorMeshParents) {
    // Makes a node with one triangle whose first corner is the origin and with no rotation. The x
    // of that corner after the transform is then the sum of the x translations that apply to the
    // node, which is what each case's first_x lists.
    auto node = [](std::int32_t parent, formats::Vec3f at) {
        formats::MeshNode n;
        n.parent = parent;
        n.rotation = {0, 0, 0, 1};
        n.translation = at;
        n.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        n.triangles = {{{0, 1, 2}, {}}};
        return n;
    };
    struct Case {
        std::string name;
        std::vector<formats::MeshNode> nodes;
        std::vector<float> first_x;  // the first corner's x of each triangle
    };
    formats::MeshNode bad = node(0, {1, 0, 0});
    // Three vertices allow the corners 0 to 2, so corner 3 is out of range and this triangle must
    // vanish. The one added after it starts at vertex 2, whose x is 0, so with the node's offset
    // of 1 both surviving triangles give 1.
    bad.triangles.push_back({{0, 1, 3}, {}});
    bad.triangles.push_back({{2, 1, 0}, {}});
    // The first node's pose is ignored for its children as well: under a root at x = 5, a child at
    // 2 stays at 2 and does not become 7. Deeper nodes do add up, so the third one in the chain
    // gives 2 + 3 = 5. In the fourth case node 2 names itself as parent and node 3 names the later
    // node 4; each keeps just its own translation.
    const std::vector<Case> cases{
        {"one node ignores its own pose", {node(-1, {5, 0, 0})}, {0}},
        {"child of the first node", {node(-1, {5, 0, 0}), node(0, {2, 0, 0})}, {0, 2}},
        {"chained children", {node(-1, {0, 0, 0}), node(0, {2, 0, 0}), node(1, {3, 0, 0})}, {0, 2, 5}},
        {"parent -1, itself or later is the identity",
         {node(-1, {0, 0, 0}), node(-1, {2, 0, 0}), node(2, {3, 0, 0}), node(4, {4, 0, 0}), node(0, {1, 0, 0})},
         {0, 2, 3, 4, 1}},
        {"a corner outside the vertices drops its triangle only", {node(-1, {0, 0, 0}), bad}, {0, 1, 1}},
    };
    for (const Case& c : cases) {
        formats::NodeMesh mesh;
        mesh.nodes = c.nodes;
        const game::FloorMesh m = build_floor_mesh(mesh);
        std::vector<float> xs;
        // Triangles come out in node order, and within a node in their stored order. The
        // comparison with first_x depends on that.
        for (const game::Triangle& tri : m.triangles) xs.push_back(tri.points[0].x);
        EXPECT_EQ(xs, c.first_x) << c.name;
    }
    // A stored rotation is conjugated: a quarter turn about z as stored turns
    // (1, 0, 0) to (0, -1, 0).
    formats::NodeMesh turned;
    // The rotation sits on the second node because the first node's own pose is ignored and would
    // not show it.
    turned.nodes = {node(-1, {0, 0, 0}), node(0, {0, 0, 0})};
    turned.nodes[1].rotation = {0, 0, 0.70710678f, 0.70710678f};
    const game::FloorMesh m = build_floor_mesh(turned);
    // Triangle 1 belongs to the second node and its point 1 is the vertex (1, 0, 0). Taken as
    // stored, the quaternion would turn it by +90 degrees to (0, 1, 0); the conjugate turns it the
    // other way, to (0, -1, 0).
    EXPECT_NEAR(m.triangles[1].points[1].x, 0.0f, 1e-6f);
    EXPECT_NEAR(m.triangles[1].points[1].y, -1.0f, 1e-6f);
}

TEST(TemplateParts, FloorQuarryTerraformAndTornadoParts) {
    ResourceSet set;
    set.put("Template/FloorMesh.rsc", testkit::make_point_template({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    set.put("Template/Dig.rsc", testkit::make_point_template({{1, 2, 0}, {3, 4, 0}}));
    set.put("Template/NoNodes.rsc", testkit::make_node_mesh({}));
    // The "a" particle exists but has the wrong type, while "b" is readable and carries 9,000,000.
    // A duration of 9,000,000 thus shows that "b" was used.
    set.put("Template\\Storm.rsc:a:particle", testkit::make_external_list({}));
    set.put("Template\\Storm.rsc:b:particle",
            testkit::make_particle_description({{{std::nullopt, "", false, false, false, false, 9'000'000, 1}}, {}}));
    formats::FloorDescription floor{"Template/FloorMesh.rsc", true};
    formats::QuarryDescription quarry{1.5f, 2.5f, "Template/Dig.rsc"};
    formats::QuarryDescription empty_quarry{1.5f, 2.5f, "Template/NoNodes.rsc"};
    formats::TerraformDescription terraform{"Template/Dig.rsc", 3, std::nullopt, 4};
    formats::TornadoDescription tornado{6.0f, 10, 2, 5'000'000, 4};
    put_template(set, "Template/Works.rsc", 0,
                 {{"floor", testkit::make_description(floor)},
                  {"quarry", testkit::make_description(quarry)},
                  {"terraform", testkit::make_description(terraform)}});
    put_template(set, "Template/EmptyQuarry.rsc", 0, {{"quarry", testkit::make_description(empty_quarry)}});
    // This call stores the tornado object that both hand-written lists below refer to. The list it
    // makes for Storm.rsc has no particle references, so another list is put under the same key
    // afterwards.
    put_template(set, "Template/Storm.rsc", 0, {{"tornado", testkit::make_tornado_description(tornado)}});
    // Two particle references: only the first counts, even though it fails.
    formats::ComponentDescription storm{
        0, {"Template\\Storm.rsc:tornado", "Template\\Storm.rsc:a:particle", "Template\\Storm.rsc:b:particle"}};
    set.put("Template/Storm.rsc", testkit::make_component_description(storm));
    formats::ComponentDescription storm2{0, {"Template\\Storm.rsc:tornado", "Template\\Storm.rsc:b:particle"}};
    set.put("Template/Storm2.rsc", testkit::make_component_description(storm2));
    const ResourceIndex index = set.mount();
    Templates t;
    const EntityTemplate& works = t[*template_index(index, "Template/Works.rsc", t)];
    EXPECT_EQ(works.floor_flag, 1u);
    ASSERT_TRUE(works.floor_mesh);
    EXPECT_EQ(works.floor_mesh->triangles.size(), 1u);
    ASSERT_TRUE(works.quarry_part);
    EXPECT_EQ(*works.quarry_part->dig_points, (std::vector<game::Vec3>{{1, 2, 0}, {3, 4, 0}}));
    // The pair is stored in the opposite order to the description: 1.5 and 2.5 go in, {2.5, 1.5}
    // comes out. Code that reads values by position has to keep this in mind.
    EXPECT_EQ(works.quarry_part->values, (std::array<float, 2>{2.5f, 1.5f}));
    EXPECT_EQ(works.quarry, 1u);
    ASSERT_TRUE(works.terraform_part);
    EXPECT_EQ(works.terraform_part->lower_points->size(), 2u);
    // The two point sets are independent. One without a reference stays a null pointer, which a
    // reader has to test for, and the masks 3 and 4 are kept either way.
    EXPECT_EQ(works.terraform_part->raise_points, nullptr);
    EXPECT_EQ(works.terraform_part->masks, (std::array<std::uint32_t, 2>{3, 4}));
    // A mesh without nodes provides no dig points, and then the whole quarry part is left out,
    // including the two numbers that were readable. From here on the reference named works may be
    // stale, as the list can grow.
    EXPECT_EQ(t[*template_index(index, "Template/EmptyQuarry.rsc", t)].quarry_part, std::nullopt);
    const EntityTemplate& s1 = t[*template_index(index, "Template/Storm.rsc", t)];
    // The second member is the duration, taken from the particle. It stays 0 because the first
    // particle reference failed and the second is not tried as a substitute.
    EXPECT_EQ(s1.tornado_part, (game::TornadoPart{5'000'000, 0, 6.0f, 10, 2, 4}));
    EXPECT_EQ(t[*template_index(index, "Template/Storm2.rsc", t)].tornado_part->duration, 9'000'000);
}

// Builds a group with one animation that has one audio event per argument; a nullopt makes an
// event without a reference. Its flag and its 1234 are what the loaded animation is later compared
// with. The list is taken by value so that its strings can be moved out.
formats::AnimationGroup group_with_sounds(std::vector<std::optional<std::string>> events) {
    formats::AnimationGroup g;
    formats::Animation a;
    a.name = "walk";
    a.flag_1 = true;
    a.wide_word = 1234;
    for (auto& e : events) a.audio_events.push_back({0, std::move(e)});
    g.animations.push_back(a);
    return g;
}

TEST(TemplateParts, ModelVariantsAnimationGroupsAndSounds) {
    ResourceSet set;
    set.put("Anim/A.rsc:group", testkit::make_animation_group(group_with_sounds({"Sound\\Step.rsc:event", std::nullopt})));
    // Group B repeats the Step event of group A, adds Chop and names "Sound\X:event", which is not
    // stored. Together they cover a duplicate, a new and a missing event.
    set.put("Anim/B.rsc:group", testkit::make_animation_group(
                              group_with_sounds({"Sound\\Step.rsc:event", "Sound\\Chop.rsc:event", "Sound\\X:event"})));
    set.put("Sound/Step.rsc:event", testkit::make_anim_audio_event({"Sound/Step.wma", 0.5f}));
    set.put("Sound/Chop.rsc:event", testkit::make_anim_audio_event({"Sound/Chop.wma", 1.0f}));
    formats::ModelDescription model;
    // Five variants for five cases: 0 and 1 share a reference, 2 has none, 3 names a missing group
    // and 4 has a group of its own. Variant 1 also has a model slot without a reference.
    model.variants = {{"Anim/A.rsc:group", {"Models/A.rsc"}},
                      {"Anim/A.rsc:group", {"Models/B.rsc", std::nullopt}},
                      {std::nullopt, {}},
                      {"Anim/Missing.rsc:group", {}},
                      {"Anim/B.rsc:group", {}}};
    model.word_1 = 2;
    // The description stores an unsigned word, so -1 wraps to the largest 32-bit value here and
    // comes back as -1 in the signed fixed_model below.
    model.word_2 = static_cast<std::uint32_t>(-1);
    model.flag = true;
    put_template(set, "Template/Deer.rsc", 1, {{"model", testkit::make_model_description(model)}});
    const ResourceIndex index = set.mount();
    Templates t;
    const EntityTemplate& deer = t[*template_index(index, "Template/Deer.rsc", t)];
    ASSERT_TRUE(deer.model);
    EXPECT_TRUE(deer.has_model);
    EXPECT_EQ(deer.variant_count, 5);
    EXPECT_EQ(deer.model->fixed_variant, 2);
    EXPECT_EQ(deer.model->fixed_model, -1);
    EXPECT_TRUE(deer.model->random_variant);
    EXPECT_EQ(deer.model->variants[1].models.size(), 2u);
    // What the nature rules read of the model: model counts and the choice.
    EXPECT_EQ(deer.nature.variants,
              (std::vector<game::NaturalVariant>{{1}, {2}, {0}, {0}, {0}}));
    EXPECT_EQ(std::tuple(deer.nature.fixed_variant, deer.nature.fixed_model, deer.nature.random_variant),
              std::tuple(2, -1, true));
    const auto& groups = deer.variant_animations;
    // The list runs parallel to the variants. A variant whose group is absent or missing holds a
    // null pointer at its place, so the same index works in both lists, but each pointer has to be
    // tested before use.
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[0], groups[1]);  // one reference, one shared group
    EXPECT_EQ(groups[2], nullptr);
    EXPECT_EQ(groups[3], nullptr);
    ASSERT_NE(groups[4], nullptr);
    EXPECT_EQ(groups[0]->key, "Anim\\A.rsc:group");
    EXPECT_EQ(groups[0]->animations, (std::vector<game::TemplateAnimation>{{true, 1234}}));
    // Clips of two groups naming one event give one entry; a missing one none.
    EXPECT_EQ(deer.sounds, (std::vector<game::SoundEntry>{{"Sound\\Step.rsc:event", "Sound/Step.wma", 0.5f},
                                                          {"Sound\\Chop.rsc:event", "Sound/Chop.wma", 1.0f}}));
    // The same events as the end animation's table: the sound is the payload.
    auto bytes = [](std::string_view v) { return std::vector<std::uint8_t>(v.begin(), v.end()); };
    EXPECT_EQ(deer.nature.events, (std::vector<game::TemplateEvent>{{"Sound\\Step.rsc:event", bytes("Sound/Step.wma"), 0.5f},
                                                                    {"Sound\\Chop.rsc:event", bytes("Sound/Chop.wma"), 1.0f}}));
    // Without a reference table every variant reads its own group.
    const auto own = load_animation_groups(deer.model->variants, index);
    EXPECT_NE(own[0], own[1]);
    EXPECT_EQ(own[0]->animations, own[1]->animations);
    // The three are the groups of variants 0, 1 and 4. The nulls of variants 2 and 3 are left out,
    // and the two equal copies of group A are not merged.
    EXPECT_EQ(collect_animation_groups(own).size(), 3u);
}

TEST(TemplateParts, ToolPreviewBox) {
    // The three vectors are the images of the local x, y and z axes: x turns to +y, y turns to -x
    // and z stays. The position (10, 20, 0) is added after that. With this quarter turn, swapped
    // axes or a transposed matrix would give other corners.
    ToolPreview p{{game::Vec3{0, 1, 0}, game::Vec3{-1, 0, 0}, game::Vec3{0, 0, 1}}, {10, 20, 0}};
    PreviewBounds b{{-1, -2, 0}, {1, 2, 3}};
    const auto box = tool_preview_box(p, b);
    ASSERT_TRUE(box);
    // Bits 0, 1 and 2 of the corner number choose the maximum over the minimum in x, y and z.
    // Corner 0 is (-1, -2, 0): the turn gives (2, -1, 0), and adding the position gives (12, 19,
    // 0). Corner 7 is (1, 2, 3), which turns to (-2, 1, 3) and ends at (8, 21, 3).
    EXPECT_EQ((*box)[0], (game::Vec3{12, 19, 0}));
    EXPECT_EQ((*box)[1], (game::Vec3{12, 21, 0}));
    EXPECT_EQ((*box)[2], (game::Vec3{8, 19, 0}));
    EXPECT_EQ((*box)[7], (game::Vec3{8, 21, 3}));
    // Both inputs are needed: without either the pose or the bounds there is no box, and no
    // default takes its place.
    EXPECT_EQ(tool_preview_box(std::nullopt, b), std::nullopt);
    EXPECT_EQ(tool_preview_box(p, std::nullopt), std::nullopt);
}

TEST(TemplateParts, ToolMeshes) {
    formats::GraphicsMesh mesh = testkit::sample_graphics_mesh(2, 1, 3, 0);
    // The tool is found by its part name, not by its position. Naming the second part shows that
    // the search goes past the first.
    mesh.parts[1].name = "tool";
    formats::GraphicsMesh toolless = testkit::sample_graphics_mesh(1, 1, 3, 0);
    ResourceSet set;
    set.put("Models/Worker.rsc:mesh", testkit::make_graphics_mesh(mesh, 0));
    set.put("Models/Plain.rsc:mesh", testkit::make_graphics_mesh(toolless, 0));
    // Four variants: a mesh with a tool part, a mesh without one, a variant without models, and a
    // model slot without a reference.
    const std::vector<game::ModelVariantPart> variants{
        {{"Models/Worker.rsc:mesh"}, {}}, {{"Models/Plain.rsc:mesh"}, {}}, {{}, {}}, {{std::nullopt}, {}}};
    const auto tools = load_tool_meshes(variants, set.mount());
    // The result has one place per variant, empty where no tool was found, so a variant's index
    // can be used on it directly.
    ASSERT_EQ(tools.size(), 4u);
    ASSERT_TRUE(tools[0]);
    EXPECT_EQ(tools[0]->name, "tool");
    EXPECT_EQ(tools[0]->float_1, mesh.parts[1].float_1);
    EXPECT_FALSE(tools[1] || tools[2] || tools[3]);
}

// --- professions, diseases, names ------------------------------------------------

TEST(TemplateParts, ProfessionEntriesAndRoles) {
    formats::Profession smith;
    smith.name = "smith";
    smith.death_text = "died_smith";
    smith.works_anywhere = true;
    smith.carry_capacity = 4;
    // This word of the profession carries the raw bits of a float. Reading it as a number would
    // give a huge integer, whereas reinterpreting it gives the injury_factor of 0.5 checked below.
    smith.carried_value_1 = std::bit_cast<std::uint32_t>(0.5f);
    ResourceSet set;
    set.put("Game/Profession/Profession.rsc:smith", testkit::make_description(smith));
    set.put("Game/Profession/Profession.rsc:laborer", testkit::make_description(formats::Profession{}));
    set.put("Game/Profession/Profession.rsc:bad", testkit::make_external_list({}));
    const ResourceIndex index = set.mount();
    struct Case {
        std::vector<std::string> paths;
        std::uint64_t laborer, builder;
    };
    const std::string p = "Game\\Profession\\Profession.rsc:";
    // A role is the index of the first path whose name after the colon matches in full. In the
    // first case laborer stands at 1 and 3, and 1 wins. "bricklaborer" and "master_builder" only
    // end in a role's name and do not match. An unfound role is 0, the same value as a role found
    // at index 0, as the second case shows for both.
    const std::vector<Case> cases{
        {{p + "smith", p + "laborer", p + "builder", p + "laborer"}, 1, 2},
        {{p + "builder", p + "smith"}, 0, 0},
        {{p + "smith", p + "bricklaborer", p + "master_builder"}, 0, 0},
        {{}, 0, 0},
    };
    for (const Case& c : cases) {
        const game::ProfessionSettings s = load_profession_entries(index, c.paths);
        // "builder" has no stored resource and still takes its place. Entries must match the paths
        // one to one, because the roles and the profession links are indices into this list.
        EXPECT_EQ(s.professions.size(), c.paths.size());
        EXPECT_EQ(s.laborer, c.laborer);
        EXPECT_EQ(s.builder, c.builder);
    }
    const game::ProfessionSettings s = load_profession_entries(index, {p + "smith", p + "bad"});
    EXPECT_EQ(s.professions[0].name, "smith");
    EXPECT_EQ(s.professions[0].death_text, "died_smith");
    EXPECT_TRUE(s.professions[0].job_order_hiring);
    EXPECT_EQ(s.professions[0].carry_limit, 4);
    EXPECT_EQ(s.professions[0].injury_factor, 0.5f);
    // A listed profession that does not parse still has its entry.
    EXPECT_EQ(s.professions[1], (game::ProfessionEntry{.key = p + "bad"}));
    // A reference with slashes matches a key with backslashes.
    const auto links =
        resolve_citizen_professions({"Game/Profession/Profession.rsc:bad", std::nullopt, "x"}, s);
    EXPECT_EQ(links[0], (game::ProfessionLink{true, 1}));
    EXPECT_EQ(links[1], (game::ProfessionLink{false, 0}));
    EXPECT_FALSE(links[2].found);
    const auto named = load_named_professions(index, {"laborer", "child", "smith"});
    // Unlike load_profession_entries, this loader skips what it cannot read. "child" is not
    // stored, so "smith" moves up to position 1, and positions here do not follow the names passed
    // in.
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[1].name, "smith");
}

TEST(TemplateParts, DiseasesAndNameDatabases) {
    formats::Disease flu;
    flu.label = "flu";
    flu.spread_period = 2.0f;
    flu.outcome_divisor = 3.0f;
    ResourceSet set;
    set.put("Game/Disease/Flu.rsc", testkit::make_description(flu));
    set.put("Game/Disease/Bad.rsc", testkit::make_external_list({}));
    set.put_entry("Game/Names/Female_resource.crs", testkit::make_external_list({}));
    const ResourceIndex index = set.mount();
    const auto diseases = load_diseases(index, {"Game/Disease/Bad.rsc", "Game/Disease/Flu.rsc", "Game/Missing.rsc"});
    // Unreadable and missing diseases are dropped without a placeholder, so "flu", second of the
    // three paths, is at index 0.
    ASSERT_EQ(diseases.size(), 1u);
    EXPECT_EQ(diseases[0].name, "flu");
    // spread_period is the first of five values and outcome_divisor the last. The zeros between
    // them are fields left at their defaults.
    EXPECT_EQ(diseases[0].values, (std::vector<float>{2.0f, 0, 0, 0, 3.0f}));
    const auto names = load_name_databases(index);
    // One database is present with the wrong type and the other is absent. Both cases give an
    // empty result and do not stop the load.
    EXPECT_FALSE(names[0] || names[1]);
}

// --- registrations -------------------------------------------------------------

TEST(Registrations, TombstoneBoatImmigrant) {
    formats::ModelDescription model;
    // Variant 1 has no animation group, leaving a gap between the two that do. The registered keys
    // must keep the variant numbers 0 and 2 and must not close the gap.
    model.variants = {{"Anim/A.rsc:group", {}}, {std::nullopt, {}}, {"Anim/B.rsc:group", {}}};
    formats::ModelDescription boat_model;
    boat_model.variants = {{std::nullopt, {}}, {"Anim/B.rsc:group", {}}};
    formats::CharacterDescription character;
    character.float_1 = 0.4f;
    ResourceSet set;
    set.put("Anim/A.rsc:group", testkit::make_animation_group(group_with_sounds({})));
    set.put("Anim/B.rsc:group", testkit::make_animation_group(group_with_sounds({})));
    put_template(set, "Template/Grave.rsc", 0, {});
    put_template(set, "Template/Stone.rsc", 0, {{"tombstone", testkit::make_description(formats::TombstoneDescription{7, 8})}});
    put_template(set, "Template/Settler.rsc", 1,
                 {{"model", testkit::make_model_description(model)},
                  {"character", testkit::make_character_description(character)},
                  {"nomad", testkit::make_description(formats::NomadDescription{})}});
    put_template(set, "Template/Ghost.rsc", 1, {{"model", testkit::make_model_description(model)}});
    put_template(set, "Template/Boat.rsc", 0,
                 {{"model", testkit::make_model_description(boat_model)},
                  {"character", testkit::make_character_description(character)}});
    const ResourceIndex index = set.mount();
    game::Town town;
    // A template without a tombstone component is registered all the same, with the default pair
    // 60 and 24. A template that cannot be loaded gives no registration at all, as the None.rsc
    // line shows.
    EXPECT_EQ(register_tombstone(town, index, "Template/Grave.rsc"),
              (TombstoneRegistration{0, {60.0f, 24.0f}}));
    EXPECT_EQ(register_tombstone(town, index, "Template/Stone.rsc"), (TombstoneRegistration{1, {7.0f, 8.0f}}));
    EXPECT_EQ(register_tombstone(town, index, "Template/None.rsc"), std::nullopt);

    // Without its character object nothing of the citizen is registered.
    EXPECT_EQ(register_immigrant_character(town, index, "Template/Ghost.rsc"), std::nullopt);
    EXPECT_TRUE(town.character_animation_groups.empty());
    const auto settler = register_immigrant_character(town, index, "Template/Settler.rsc");
    ASSERT_TRUE(settler);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> keys;
    for (const auto& [k, g] : town.character_animation_groups) keys.push_back(k);
    // Each key is a pair of template index and variant number. Variant 1 has no entry, so a lookup
    // has to allow for a missing key.
    EXPECT_EQ(keys, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{*settler, 0}, {*settler, 2}}));
    EXPECT_EQ(town.citizen_characters.at(*settler), character);
    EXPECT_TRUE(town.nomad_descriptions.contains(*settler));
    EXPECT_EQ(town.templates[*settler].character_values.front(), 0.4f);

    // A boat stores only its first variant's group: none here, the values all the same.
    const BoatRegistration boat = register_boat_character(town, index, "Template/Boat.rsc");
    EXPECT_TRUE(boat.registered);
    EXPECT_FALSE(town.character_animation_groups.contains({*boat.template_index, 0}));
    EXPECT_FALSE(town.character_animation_groups.contains({*boat.template_index, 1}));
    // Registered again, after its character changed: one entry, the new values.
    character.float_1 = 0.9f;
    ResourceSet changed;
    changed.put("Template\\Boat.rsc:character", testkit::make_character_description(character));
    // The index starts with the original resources, and the changed set is mounted into it
    // afterwards, so its character object takes the place of the earlier one while the rest of the
    // boat still resolves.
    ResourceIndex index2 = set.mount();
    changed.mount_into(index2);
    // The template is already listed and is not read again, yet its character object is read anew.
    // The returned registration is equal, and the stored values are overwritten under the same
    // template index.
    EXPECT_EQ(register_boat_character(town, index2, "Template/Boat.rsc"), boat);
    EXPECT_EQ(town.boat_characters.size(), 1u);
    EXPECT_EQ(town.boat_characters.at(*boat.template_index).float_1, 0.9f);
    // Grave.rsc loads but has no character, so the result says not registered. The 0 beside it is
    // Grave's index in the list, as the tombstone call at the start placed it there.
    EXPECT_EQ(register_boat_character(town, index, "Template/Grave.rsc"), (BoatRegistration{false, 0}));
}

TEST(Registrations, TradeValuesOnceFromTemplateResources) {
    formats::ValueDescription value;
    value.value = 12;
    ResourceSet set;
    put_template(set, "Template/Wood.rsc", 6,
                 {{"value", testkit::make_description(value)}, {"rawmaterial", testkit::make_raw_material(1)}});
    put_template(set, "Template/Cow.rsc", 6, {{"value", testkit::make_description(value)}});
    put_template(set, "Template/Plain.rsc", 6, {});
    // This template has a value but lies outside "Template", and the next one is inside it under
    // another letter case. Both must be left out: the folder is compared with exact case although
    // the packages fold it.
    put_template(set, "Other/Gem.rsc", 6, {{"value", testkit::make_description(value)}});
    put_template(set, "template/Lower.rsc", 6, {{"value", testkit::make_description(value)}});
    // The order of this list decides the order of the trade values. Plain.rsc drops out because it
    // has no value component, and the nullopt is skipped, which leaves Wood and then Cow.
    set.put("Game/GameResources.rsc",
            testkit::make_external_list({"Template/Plain.rsc", "Other/Gem.rsc", "Template/Wood.rsc",
                                         "template/Lower.rsc", "Template/Cow.rsc", std::nullopt}));
    ResourceIndex index = set.mount();
    game::Town town;
    collect_trade_values(town, index, {});
    ASSERT_EQ(town.trade_values.size(), 2u);
    EXPECT_EQ(town.templates[town.trade_values[0].template_index].key, "Template\\Wood.rsc:resource");
    // Wood is the first material to be interned and gets index 0. Cow has a value but no raw
    // material, so it is kept with an empty index; whoever reads the list has to test for that.
    EXPECT_EQ(town.trade_values[0].raw_material, 0u);
    EXPECT_EQ(town.trade_values[0].value.value, 12);
    EXPECT_EQ(town.trade_values[1].raw_material, std::nullopt);
    // Collected once: later calls read nothing.
    const auto before = town.trade_values;
    collect_trade_values(town, ResourceIndex{}, {});
    EXPECT_EQ(town.trade_values, before);
}

// --- raw materials and previews ---------------------------------------------------

TEST(RawMaterials, InternedByKeyFromTheRawMaterialObject) {
    ResourceSet set;
    put_template(set, "Template/Plank.rsc", 6, {{"rawmaterial", testkit::make_raw_material(0x40, 3, 2, 0)}});
    put_template(set, "Template/Broken.rsc", 6, {{"rawmaterial", testkit::make_raw_material(0x40)}});
    ResourceIndex index = set.mount();
    game::Town town;
    const auto plank = raw_material_index(index, town.raw_materials, "Template/Plank.rsc");
    ASSERT_EQ(plank, 0u);
    EXPECT_EQ(town.raw_materials[0].unit_size, 3);
    EXPECT_EQ(town.raw_materials[0].flags, 0x40u);
    // The index is empty here, so this hit has to come from the material list. It also shows that
    // a slash path and the full key lead to the same entry.
    EXPECT_EQ(raw_material_index(ResourceIndex{}, town.raw_materials, "Template\\Plank.rsc:resource"), plank);
    EXPECT_EQ(raw_material_index(index, town.raw_materials, "Template/Missing.rsc"), std::nullopt);
    EXPECT_EQ(town.raw_materials.size(), 1u);

    // A template whose material cannot be read is tried again at the next
    // call (here its values come from another object than ":rawmaterial").
    ResourceSet broken;
    // The extra name makes the key "Template\Broken.rsc:values:rawmaterial". The template reader
    // still takes its yields from it, but the material lookup asks for
    // "Template\Broken.rsc:rawmaterial" and finds nothing in this set.
    put_template(broken, "Template/Broken.rsc", 6,
                 {{"rawmaterial", testkit::make_raw_material(0x40, 1, 1, 1), "values"}});
    ResourceIndex index2 = broken.mount();
    ASSERT_TRUE(template_index(index2, "Template/Broken.rsc", town.templates));
    // Plank comes from the first index and becomes template 1. Its material is already listed, so
    // resolving with index2, which has no Plank, still gives it index 0.
    ASSERT_TRUE(template_index(index, "Template/Plank.rsc", town.templates));
    resolve_template_materials(town, index2);
    EXPECT_EQ(town.templates[0].raw_material, std::nullopt);
    EXPECT_EQ(town.templates[1].raw_material, 0u);
    // The first index does hold an object under the plain ":rawmaterial" key, so the second
    // attempt succeeds and Broken is appended as material 1. A material left empty is thus not
    // final: it is looked up again each time the function runs.
    resolve_template_materials(town, index);
    EXPECT_EQ(town.templates[0].raw_material, 1u);
}

TEST(TemplateIndex, APreviewLookupChangesNothing) {
    ResourceSet set;
    put_template(set, "Template/House.rsc", 0, {{"rawmaterial", testkit::make_raw_material(1)}});
    put_template(set, "Template/Shed.rsc", 0, {});
    const ResourceIndex index = set.mount();
    game::Town town;
    ASSERT_TRUE(template_index(index, "Template/House.rsc", town.templates));
    resolve_template_materials(town, index);
    // Full copies, not sizes: a lookup that altered an existing entry without adding one would be
    // noticed too.
    const auto templates_before = town.templates;
    const auto materials_before = town.raw_materials;
    EXPECT_EQ(find_template(town.templates, "Template/House.rsc"), 0u);
    // Shed.rsc is in the package but was not interned. The find functions take no resource index,
    // so they can answer from the lists alone, where template_index would have read and added it.
    EXPECT_EQ(find_template(town.templates, "Template/Shed.rsc"), std::nullopt);
    EXPECT_EQ(find_raw_material(town.raw_materials, "Template/Shed.rsc"), std::nullopt);
    EXPECT_EQ(town.templates, templates_before);
    EXPECT_EQ(town.raw_materials, materials_before);
}

TEST(TemplateKeys, ReplaceResourceSuffixAndKinds) {
    EXPECT_EQ(replace_resource_suffix("T\\A.rsc:resource", ":character"), "T\\A.rsc:character");
    EXPECT_EQ(replace_resource_suffix("T\\A.rsc:variant", ":character"), "T\\A.rsc:variant");
    // Every occurrence of ":resource" is replaced, not just the last. A key without it, like the
    // ":variant" one above, comes back unchanged, so the caller gets no sign that nothing was
    // replaced.
    EXPECT_EQ(replace_resource_suffix("a:resource:resource", ":x"), "a:x:x");
    // The kind is whatever follows the last colon, so a name in the middle does not matter.
    // Without a colon the whole text is the kind, and a key that ends in a colon has an empty one.
    EXPECT_EQ(component_kind("T\\A.rsc:x:model"), "model");
    EXPECT_EQ(component_kind("model"), "model");
    EXPECT_EQ(component_kind("T\\A.rsc:"), "");
}

}  // namespace
}  // namespace hm::sim
