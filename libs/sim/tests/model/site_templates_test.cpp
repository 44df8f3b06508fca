// Site templates read from packages and applied to placed entities: the
// component table with its abandon and keep rules, the cache, destroy
// targets, the site each template makes, and a site set up again.
#include <gtest/gtest.h>

#include "hm/sim/model/site_templates.hpp"
#include "hm/sim/model/templates.hpp"
#include "hm/testkit/economy_builders.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/template_builders.hpp"
#include "hm/testkit/world_builders.hpp"

namespace hm::sim {
namespace {

using game::MachineKind;
using testkit::Resource;
using testkit::ResourceSet;
using testkit::TemplateObject;


// A town over a resource set: templates are put, then mounted, then asked for.
struct Packages {
    ResourceSet set;
    // Lookups go through this index, which is empty until mount() fills it from the set. The tests
    // therefore put their packages first, mount once and only then ask for templates or sites.
    formats::ResourceIndex index;
    game::Town town;

    std::string put(std::string_view path, std::vector<TemplateObject> objects, std::uint32_t bucket = 0) {
        return testkit::put_template(set, path, bucket, objects);
    }
    void mount() { index = set.mount(); }
    // Gives the template's number in town.templates. A failed load is recorded as a test failure
    // and 0 is returned, so the test runs on with whatever template has number 0; look at the
    // first failure before the ones after it.
    std::uint64_t entity(std::string_view path) {
        const auto t = template_index(index, path, town.templates);
        resolve_template_materials(town, index);
        EXPECT_TRUE(t) << path;
        return t.value_or(0);
    }
    // The result is a number in town.site_templates, or nullopt when the template makes no site.
    // That is a valid outcome which several tests expect, so nothing is checked here. The entity
    // template itself must load, though, because entity() expects it to.
    std::optional<std::uint64_t> site(std::string_view path) {
        return build_site_template(town, index, entity(path));
    }
    // An empty optional throws here, which fails the test instead of reading a wrong entry. The
    // reference points into a list that grows as sites are built, so finish with one site template
    // before building the next.
    const game::SiteTemplate& at(std::optional<std::uint64_t> i) { return town.site_templates.at(i.value()); }
};

// The name is needed where one package holds two build components, as the forge below does with
// its second one, "more".
TemplateObject build(std::uint32_t work = 3, std::vector<formats::BuildMaterial> costs = {}, std::string name = {}) {
    return {"build", testkit::make_description(formats::BuildDescription{std::move(costs), work, false}),
            std::move(name)};
}
// For a component that counts by its presence alone: the description is an empty list, so only the
// kind matters. A crop field given the same empty list fails instead, since its description has to
// be read.
TemplateObject exists(std::string kind, std::string name = {}) {
    return {std::move(kind), testkit::make_external_list({}), std::move(name)};
}
TemplateObject hunt(float interval, std::uint32_t category, std::string name) {
    return {"hunt", testkit::make_description(formats::HuntDescription{interval, category}, 1), std::move(name)};
}
// With per_area left false the worker count stands as it is. Otherwise the placed extent and the
// area also decide the limit, as DefaultWorkerLimits shows.
TemplateObject work(std::uint32_t workers, bool per_area = false, std::uint32_t area = 0) {
    return {"work", testkit::make_description(formats::WorkDescription{workers, 0, 0, per_area, area, false})};
}
TemplateObject workplace(std::string profession) {
    return {"workplace", testkit::make_description(formats::WorkPlaceDescription{std::move(profession), std::nullopt})};
}
// The three numbers after the target are fixed so that tests can follow them into the site
// template. 0x3f800000 is the bit pattern of the float 1.0, which is how it reappears in the ruin
// entry.
TemplateObject destroy(std::optional<std::string> target) {
    return {"destroy", testkit::make_description(formats::DestroyDescription{std::move(target), 1, 0x3f800000, 2})};
}

// --- the component table ----------------------------------------------------------

TEST(SiteTemplates, KindsAndKeepRules) {
    Packages p;
    p.put("Template/Office.rsc", {workplace("Game/Profession/Profession.rsc:clerk"), work(3)});
    p.put("Template/Lodge.rsc", {build(), hunt(2, 4, "a"), exists("well"), hunt(5, 6, "b")});
    // The storage location is enough for a site by itself. The three fire packages build on that:
    // a missing fire part then shows up as an empty field and not as a missing site, on which at()
    // would throw.
    p.put("Template/Yard.rsc", {exists("storagelocation")});
    formats::FireDescription fire;
    fire.value_1 = 9;
    p.put("Template/Fires.rsc", {exists("storagelocation"), {"fire", testkit::make_fire_description(fire)}});
    // The value changes from 9 to 7 so that the expectations can tell which package filled the
    // fire part.
    fire.value_1 = 7;
    p.put("Template/Fires2.rsc", {exists("storagelocation"), {"firestation", testkit::make_fire_description(fire)}});
    p.put("Template/Fires3.rsc", {exists("storagelocation"), {"Fire", testkit::make_fire_description(fire)}});
    p.put("Template/Field.rsc", {{"cropfield", testkit::make_external_list({})}});
    // The unknown component after the crop field is passed over: it adds no kind and does not cost
    // the template its site.
    p.put("Template/Field2.rsc",
          {{"cropfield", testkit::make_description(formats::CropFieldDescription{0.5f, 3}, 1)}, exists("unknown")});
    // An empty template will do as the fish, because Dock2 only needs it to be found. Dock names a
    // template that is never put.
    p.put("Template/Fish.rsc", {});
    p.put("Template/Dock.rsc",
          {build(), {"fishing", testkit::make_description(formats::FishingDescription{"Template/NoFish.rsc", 3, 1})}});
    p.put("Template/Dock2.rsc",
          {build(), {"fishing", testkit::make_description(formats::FishingDescription{"Template/Fish.rsc", 0x180, 5}, 1)}});
    // A component whose object is missing adds nothing.
    p.set.put("Template/Gone.rsc", testkit::make_component_description({0, {"Template\\Gone.rsc:build", std::nullopt}}));
    p.mount();

    // A workplace with its work is not enough to keep a template as a site; compare Yard, which
    // has nothing but a storage location and is kept.
    EXPECT_EQ(p.site("Template/Office.rsc"), std::nullopt);
    EXPECT_EQ(p.site("Template/Gone.rsc"), std::nullopt);
    const auto& lodge = p.at(p.site("Template/Lodge.rsc"));
    // Kinds follow the order of the components, and a repeated component repeats its kind: the two
    // hunts give two Production entries around the well.
    EXPECT_EQ(lodge.machine_kinds, (std::vector<MachineKind>{MachineKind::Build, MachineKind::Production,
                                                               MachineKind::Well, MachineKind::Production}));
    // The site template has room for one hunt, so the later component wins: 2 and 4 from "a" give
    // way to 5 and 6 from "b".
    EXPECT_EQ(lodge.hunt, (std::pair<float, std::uint32_t>{5, 6}));
    EXPECT_TRUE(lodge.has_hunting);
    EXPECT_EQ(lodge.hunting_interval, 5.0f);
    EXPECT_EQ(p.at(p.site("Template/Yard.rsc")).machine_kinds,
              (std::vector<MachineKind>{MachineKind::StorageLocation}));
    // Names beginning with "fire" fill the fire part; letter case counts.
    EXPECT_EQ(p.at(p.site("Template/Fires.rsc")).fire->value_1, 9.0f);
    EXPECT_EQ(p.at(p.site("Template/Fires2.rsc")).fire->value_1, 7.0f);
    EXPECT_EQ(p.at(p.site("Template/Fires3.rsc")).fire, std::nullopt);
    // A crop field whose description fails adds no kind: no site.
    EXPECT_EQ(p.site("Template/Field.rsc"), std::nullopt);
    const auto& field = p.at(p.site("Template/Field2.rsc"));
    EXPECT_EQ(field.crop, (game::CropDescription{0.5f, 3}));
    EXPECT_TRUE(field.has_crop_field);
    // A missing fish template makes the whole template siteless.
    EXPECT_EQ(p.site("Template/Dock.rsc"), std::nullopt);
    const auto& dock = p.at(p.site("Template/Dock2.rsc"));
    EXPECT_EQ(dock.fishing, (game::FishingDescription{std::nullopt, p.entity("Template/Fish.rsc"), 0x180, 5}));
}

TEST(SiteTemplates, WorkplaceProfessionsAndCosts) {
    Packages p;
    // The position in this list is the profession number, so Smith is 1. The forge spells it with
    // slashes and other letter case and still matches the key with backslashes. The baker's key
    // differs from the bakery's text only in its slashes, and that is enough to miss.
    p.town.profession_settings.professions = {{.key = "Game\\Profession\\Profession.rsc:laborer"},
                                              {.key = "Game\\Profession\\Profession.rsc:Smith"},
                                              {.key = "Game/Profession/Profession.rsc:baker"}};
    p.put("Template/Wood.rsc", {{"rawmaterial", testkit::make_raw_material(0x1000, 1, 1, 0)}}, 6);
    p.put("Template/Forge.rsc",
          {build(7, {{5, "Template/Wood.rsc"}}), workplace("game/profession/PROFESSION.rsc:smith"), work(2),
           build(9, {{2, "Template/Wood.rsc"}}, "more")});
    p.put("Template/Bakery.rsc", {build(), workplace("Game\\Profession\\Profession.rsc:baker")});
    p.put("Template/NoCost.rsc", {build(1, {{1, std::nullopt}})});
    // Plain is put one line later, which does no harm: nothing is resolved until after mount(). It
    // has no components, so it has no raw material to offer as a cost.
    p.put("Template/BadCost.rsc", {build(1, {{1, "Template/Plain.rsc"}})});
    p.put("Template/Plain.rsc", {});
    p.mount();
    const auto& forge = p.at(p.site("Template/Forge.rsc"));
    EXPECT_EQ(forge.profession, 1u);
    EXPECT_EQ(forge.workers, 2);
    // A second build component adds its costs and replaces the work.
    EXPECT_EQ(forge.work_per_stage, 9);
    // A need names the raw material number stored on the wood template, not the number of the
    // template itself.
    const std::uint64_t wood = *p.town.templates[p.entity("Template/Wood.rsc")].raw_material;
    // The costs of both build components end up in one inner list in component order. Equal
    // materials are not added up: 5 and 2 wood stay two needs and do not become 7.
    EXPECT_EQ(forge.material_needs, (std::vector<std::vector<game::MaterialNeed>>{{{5, wood}, {2, wood}}}));
    // One entry for each cost, even though both costs name the same template.
    EXPECT_EQ(forge.build_cost_templates.size(), 2u);
    // A profession key written with slashes never matches.
    EXPECT_EQ(p.at(p.site("Template/Bakery.rsc")).profession, std::nullopt);
    // A cost without a path, or whose raw material cannot be read, abandons.
    EXPECT_EQ(p.site("Template/NoCost.rsc"), std::nullopt);
    EXPECT_EQ(p.site("Template/BadCost.rsc"), std::nullopt);
}

TEST(SiteTemplates, CachedHitReadsNothing) {
    Packages p;
    p.put("Template/Hut.rsc", {build()});
    p.mount();
    const auto first = p.site("Template/Hut.rsc");
    ASSERT_TRUE(first);
    // The empty index has nothing to read from, so the same result can only come from the site
    // template built before. The entity number is still looked up through the mounted index.
    EXPECT_EQ(build_site_template(p.town, formats::ResourceIndex{}, p.entity("Template/Hut.rsc")), first);
    EXPECT_EQ(p.town.site_templates.size(), 1u);
}

TEST(SiteTemplates, DestroyTargetsOrderCyclesAndChains) {
    Packages p;
    p.put("Template/A.rsc", {build(), destroy("Template/B.rsc")});
    p.put("Template/B.rsc", {build()});
    p.put("Template/Self.rsc", {build(), destroy("Template/Self.rsc")});
    p.put("Template/C1.rsc", {build(), destroy("Template/C2.rsc")});
    p.put("Template/C2.rsc", {build(), destroy("Template/C1.rsc")});
    p.put("Template/None.rsc", {build(), destroy(std::nullopt)});
    p.put("Template/Gone.rsc", {build(), destroy("Template/Missing.rsc")});
    // D0 to D99 each point to the next one and D100 ends the chain. That makes 100 links, well
    // over the 64 that are followed.
    for (int i = 0; i < 100; ++i)
        p.put("Template/D" + std::to_string(i) + ".rsc", {build(), destroy("Template/D" + std::to_string(i + 1) + ".rsc")});
    p.put("Template/D100.rsc", {build()});
    p.mount();

    // The target's site template comes first.
    const auto a = p.site("Template/A.rsc");
    // This looks only among the templates the town already holds. Nothing has asked for B by name
    // yet, so finding it shows that building A loaded it.
    const auto b = find_template(p.town.templates, "Template/B.rsc");
    ASSERT_TRUE(a && b);
    // B was finished first and took number 0, which leaves 1 for A.
    EXPECT_EQ(*a, 1u);
    EXPECT_EQ(p.town.site_templates[0].entity_template, *b);
    const game::SiteTemplate& at_a = p.at(a);
    // The destroy target holds B's site template number, 0, while rebuild_template and the ruin
    // entry below hold B's entity template number. The two count in different lists and must not
    // be mixed.
    EXPECT_EQ(at_a.destroy, (game::DestroyTarget{game::DestroyKind::Target, 0}));
    EXPECT_EQ(at_a.destroy_values, (std::array<std::int32_t, 3>{1, 0x3f800000, 2}));
    EXPECT_EQ(at_a.demolition_tag, 1u);
    EXPECT_EQ(at_a.rebuild_template, *b);
    EXPECT_EQ(at_a.ruin, (game::RuinEntry{true, *b, 1.0f, 2}));
    // B has no destroy component and gets tag 2. A, whose target was found, has 1, and Gone, whose
    // target does not exist, has 0 further down.
    EXPECT_EQ(p.at(p.site("Template/B.rsc")).demolition_tag, 2u);
    // A template that turns into itself holds its own site template index.
    const auto self = p.site("Template/Self.rsc");
    EXPECT_EQ(p.at(self).destroy, (game::DestroyTarget{game::DestroyKind::Target, *self}));
    EXPECT_EQ(p.at(self).rebuild_template, p.entity("Template/Self.rsc"));
    // A cycle ends: the template under way is no target yet.
    const auto c1 = p.site("Template/C1.rsc");
    const auto c2 = find_template(p.town.templates, "Template/C2.rsc");
    ASSERT_TRUE(c1 && c2);
    // C2 is built while C1 is still under way, so it takes the number just before C1's. C1 can
    // then point to it, but C2 had no finished C1 to point back to and stays unresolved.
    EXPECT_EQ(p.at(c1).destroy.site_template, *c1 - 1);
    EXPECT_EQ(p.town.site_templates[*c1 - 1].destroy.kind, game::DestroyKind::Unresolved);
    EXPECT_EQ(p.at(p.site("Template/None.rsc")).destroy.kind, game::DestroyKind::Unresolved);
    // A missing destroy target does not abandon the site: at() would throw if it did. A missing
    // fish template or an unreadable cost does abandon it.
    EXPECT_EQ(p.at(p.site("Template/Gone.rsc")).demolition_tag, 0u);
    // A long chain is followed to a bounded depth, with a warning.
    testkit::LogCapture log("hollenmark_sim::town::templates");
    const auto d0 = p.site("Template/D0.rsc");
    ASSERT_TRUE(d0);
    EXPECT_NE(log.text().find("destroy targets nested deeper than 64"), std::string::npos) << log.text();
    // The depth limit cuts the chain further down. D0 itself still gets a site with a resolved
    // target.
    EXPECT_EQ(p.at(d0).destroy.kind, game::DestroyKind::Target);
}

TEST(SiteTemplates, VariantModelCountsAndHeight) {
    formats::ModelDescription model;
    // Only the mesh of the first variant is put into the set below. The other paths lead nowhere,
    // which shows that counting the models does not need their meshes.
    model.variants = {{std::nullopt, {"Models/A.rsc:m"}},
                      {std::nullopt, {"Models/B.rsc:m", std::nullopt, "Models/C.rsc:m", "Models/D.rsc:m"}},
                      {std::nullopt, {"Models/E.rsc:m", "Models/F.rsc:m"}}};
    formats::GraphicsMesh mesh = testkit::sample_graphics_mesh(1, 1, 3, 0);
    // The height is the difference of the third coordinates, 6.0 - 1.5 = 4.5, and not the upper
    // one alone.
    mesh.vector_1 = {0, 0, 1.5f};
    mesh.vector_2 = {1, 1, 6.0f};
    Packages p;
    p.set.put("Models/A.rsc:m", testkit::make_graphics_mesh(mesh, 0));
    p.put("Template/Tower.rsc", {build(), {"model", testkit::make_model_description(model)}});
    p.put("Template/Flat.rsc", {build()});
    p.mount();
    const auto& tower = p.at(p.site("Template/Tower.rsc"));
    // One count per variant. The second has four entries and one of them has no path, yet it
    // counts as 4.
    EXPECT_EQ(tower.stage_counts, (std::vector<std::int32_t>{1, 4, 2}));
    EXPECT_EQ(tower.model_height, 4.5f);
    EXPECT_TRUE(p.at(p.site("Template/Flat.rsc")).stage_counts.empty());
    EXPECT_EQ(p.at(p.site("Template/Flat.rsc")).model_height, std::nullopt);
}

TEST(SiteTemplates, PackedLimitsRefuseWithAWarning) {
    formats::PointList points;
    // 129 points, one more than the limit named in the warning.
    for (int i = 0; i < 129; ++i) points.action_points.push_back({"use", static_cast<float>(i), 0, 0, 0});
    formats::ConsumeProduceDescription produce;
    Packages p;
    p.set.put("Template/Big.rsc:points", testkit::make_point_list(points));
    // The build component would keep this template, so the refusal comes from the number of
    // points. The consumeproduce component is there because the limit is one for workshops.
    p.put("Template/Big.rsc",
          {build(), {"interact", testkit::make_interact_description({"Template/Big.rsc:points"})},
           {"consumeproduce", testkit::make_description(produce)}});
    p.mount();
    testkit::LogCapture log("hollenmark_sim::town::templates");
    EXPECT_EQ(p.site("Template/Big.rsc"), std::nullopt);
    // A refused template leaves no half-filled entry behind, so the numbers of later site
    // templates do not shift.
    EXPECT_TRUE(p.town.site_templates.empty());
    EXPECT_NE(log.text().find("warning Template\\Big.rsc:resource: no site: a workshop has more than 128 work points"),
              std::string::npos)
        << log.text();
}

TEST(SiteTemplates, ProductionParts) {
    formats::ConsumeProduceDescription produce;
    produce.recipes = {{{{"Template/Log.rsc", 2}}, "Template/Plank.rsc", 3, "planks"}};
    produce.cycle_cost = 4;
    produce.work_seconds = 1.5f;
    produce.cycle_length = 10;
    produce.word_7 = 6;
    // The copy differs from the first recipe only in its output. Log2 exists but has no raw
    // material, so that is the one thing that can cost Mill2 its site.
    formats::ConsumeProduceDescription no_product = produce;
    no_product.recipes[0].output = "Template/Log2.rsc";
    Packages p;
    p.put("Template/Log.rsc", {{"rawmaterial", testkit::make_raw_material(0x1000, 1, 1, 0)}}, 6);
    p.put("Template/Log2.rsc", {}, 6);
    p.put("Template/Plank.rsc", {{"rawmaterial", testkit::make_raw_material(0x1, 1, 1, 0)}}, 6);
    p.put("Template/Mill.rsc", {build(), {"consumeproduce", testkit::make_description(produce)}});
    p.put("Template/Mill2.rsc", {build(), {"consumeproduce", testkit::make_description(no_product)}});
    p.put("Template/Herbs.rsc", {}, 6);
    // The first herb has no path and is skipped, so one herb template remains. A herb with a path
    // that leads nowhere, as in Herbalist2, abandons the site instead.
    p.put("Template/Herbalist.rsc",
          {build(), {"herbalist", testkit::make_description(formats::HerbalistDescription{
                                      {std::nullopt, "Template/Herbs.rsc"}, 7})}});
    p.put("Template/Herbalist2.rsc",
          {build(), {"herbalist", testkit::make_description(formats::HerbalistDescription{{"Template/NoHerb.rsc"}, 7})}});
    p.mount();
    const auto& mill = p.at(p.site("Template/Mill.rsc"));
    ASSERT_TRUE(mill.recipes);
    const std::uint64_t plank = p.entity("Template/Plank.rsc");
    EXPECT_EQ((*mill.recipes)[0].product_template, plank);
    EXPECT_EQ((*mill.recipes)[0].product_raw_material, *p.town.templates[plank].raw_material);
    EXPECT_EQ((*mill.recipes)[0].product_amount, 3u);
    // The values count from zero, so word 7 is found at index 6. That it also holds 6 is chance.
    EXPECT_EQ(mill.produce_values[6], 6u);
    ASSERT_TRUE(mill.consume_produce);
    EXPECT_EQ(mill.consume_produce->input_per_cycle, 4);
    EXPECT_EQ(mill.consume_produce->work_time, 1.5f);
    EXPECT_EQ(mill.production_total, 10);
    // A product without a raw material abandons.
    EXPECT_EQ(p.site("Template/Mill2.rsc"), std::nullopt);
    const auto& herbalist = p.at(p.site("Template/Herbalist.rsc"));
    EXPECT_EQ(herbalist.herb_templates, (std::vector<std::uint64_t>{p.entity("Template/Herbs.rsc")}));
    EXPECT_EQ(p.site("Template/Herbalist2.rsc"), std::nullopt);
}

// --- applying ---------------------------------------------------------------------

struct Placed {
    Packages p;
    // The entity's id is its position in town.placed. Placing only adds the entity; a test has to
    // call apply_site_template itself before the town has a site for that id.
    game::EntityId place(std::uint64_t entity_template, std::int32_t x, std::int32_t y, std::int32_t w,
                         std::int32_t h) {
        game::PlacedEntity e;
        e.template_index = entity_template;
        e.x = x;
        e.y = y;
        e.w = w;
        e.h = h;
        p.town.placed.push_back(e);
        return p.town.placed.size() - 1;
    }
};

TEST(ApplySiteTemplate, StorageCapacityAndPendingTargets) {
    Placed t;
    auto storage = [](bool per_area) {
        formats::StorageDescription d;
        d.accepts = 0x30;
        d.capacity = 10;
        d.capacity_per_extent = per_area;
        return TemplateObject{"storage", testkit::make_description(d)};
    };
    t.p.put("Template/Yard.rsc", {exists("storagelocation"), storage(true)});
    t.p.put("Template/Shed.rsc", {build(), exists("storagelocation"), storage(false)});
    t.p.mount();
    const auto yard = t.p.site("Template/Yard.rsc");
    const auto shed = t.p.site("Template/Shed.rsc");
    const game::EntityId a = t.place(t.p.entity("Template/Yard.rsc"), 0, 0, 3, 4);
    const game::EntityId b = t.place(t.p.entity("Template/Shed.rsc"), 5, 0, 3, 4);
    apply_site_template(t.p.town, *yard, a);
    apply_site_template(t.p.town, *shed, b);
    const game::Town& town = t.p.town;
    // Capacity per extent multiplies by the placed size: 10 × 3 × 4 = 120. The shed has the same
    // size but a flat capacity, so it stays at 10.
    EXPECT_EQ(town.inventories.at(town.sites.at(a).inventory).capacity, 120);
    EXPECT_EQ(town.inventories.at(town.sites.at(a).inventory).accepts, 0x30u);
    EXPECT_EQ(town.inventories.at(town.sites.at(b).inventory).capacity, 10);
    EXPECT_EQ(town.sites.at(a).machine.pending, 0);
    EXPECT_EQ(town.sites.at(a).machine.index, 0u);
    // The shed has a build component and waits for state 1, while the yard has none and waits for
    // state 0. Applying only sets the pending state; the machine's own state is still -1.
    EXPECT_EQ(town.sites.at(b).machine.pending, 1);
    EXPECT_EQ(town.sites.at(b).machine.index, 1u);
    EXPECT_EQ(town.sites.at(b).machine.state, -1);
    EXPECT_EQ(town.new_sites, (std::vector<game::EntityId>{a, b}));
}

TEST(ApplySiteTemplate, DefaultWorkerLimits) {
    struct Case {
        std::uint32_t workers, area;
        bool per_area;
        std::int32_t w, h, limit;
    };
    // In the first row 6 × (2 × 3) / 16 is 2.25 and the limit is 3. In the second the same sum
    // gives 37.5, but the limit stops at the 6 workers. An area of 0 gives the full 6, or 1 when
    // workers and extent are 0 too. Without per_area the extent plays no part, so 0 × 0 still
    // gives 6.
    const Case cases[] = {
        {6, 16, true, 2, 3, 3},  {6, 16, true, 10, 10, 6}, {0, 16, true, 5, 5, 0},
        {6, 0, true, 2, 2, 6},   {0, 0, true, 0, 0, 1},    {6, 0, false, 0, 0, 6},
    };
    for (const Case& c : cases) {
        // Each case needs a town of its own. All use the same path, and a site template once built
        // is reused, so a shared town would go on giving the first case's numbers.
        Placed t;
        t.p.put("Template/Shop.rsc", {build(), workplace("x"), work(c.workers, c.per_area, c.area)});
        t.p.mount();
        const auto st = t.p.site("Template/Shop.rsc");
        const game::EntityId e = t.place(t.p.entity("Template/Shop.rsc"), 0, 0, c.w, c.h);
        apply_site_template(t.p.town, *st, e);
        const game::Workplace& w = t.p.town.professions.workplaces.at(e);
        EXPECT_EQ(w.default_limit, c.limit) << c.workers << " " << c.area << " " << c.w << "x" << c.h;
        // The limit in force starts at 0 and is separate from the default worked out from the
        // template.
        EXPECT_EQ(w.limit, 0);
        EXPECT_TRUE(w.enabled);
    }
}

TEST(ApplySiteTemplate, PartsOfAHuntingLodgeAndAPasture) {
    Placed t;
    t.p.put("Template/Lodge.rsc", {build(), hunt(2, 4, "")});
    t.p.put("Template/Pen.rsc",
            {exists("storagelocation"), {"pasture", testkit::make_description(formats::PastureDescription{5}, 1)},
             {"disease", testkit::make_description(formats::DiseaseDescription{})}});
    t.p.mount();
    const game::EntityId lodge = t.place(t.p.entity("Template/Lodge.rsc"), 0, 0, 2, 2);
    apply_site_template(t.p.town, *t.p.site("Template/Lodge.rsc"), lodge);
    const game::Site& s = t.p.town.sites.at(lodge);
    // The lodge has no consumeproduce component; hunting alone gives it this part, with no weights
    // in it. The pen below does not hunt and gets none.
    ASSERT_TRUE(s.consume_produce);
    EXPECT_TRUE(s.consume_produce->weights.empty());
    EXPECT_EQ(s.hunt_time, 0);
    // 70000 does not fit in 16 bits. The pasture rectangle keeps 70000 - 65536 = 4464, while the
    // placed entity holds the full number.
    const game::EntityId pen = t.place(t.p.entity("Template/Pen.rsc"), 3, 70000, 4, 5);
    apply_site_template(t.p.town, *t.p.site("Template/Pen.rsc"), pen);
    EXPECT_EQ(t.p.town.sites.at(pen).disease->livestock, 1u);
    EXPECT_EQ(t.p.town.sites.at(pen).consume_produce, std::nullopt);
    // The rectangle keeps the low 16 bits of each number.
    EXPECT_EQ(t.p.town.characters.pasture_livestock.at(pen).rect,
              (game::AnimalArea{3, static_cast<std::int16_t>(70000 & 0xFFFF), 4, 5}));
}

TEST(ApplySiteTemplate, AppliedAgainKeepsInventoryGoodsAndTracker) {
    Placed t;
    t.p.put("Template/Store.rsc", {build(), exists("tracker"), exists("storagelocation"), workplace("x"),
                                   {"storage", testkit::make_description(formats::StorageDescription{1, false, false, 50, {}})},
                                   {"pasture", testkit::make_description(formats::PastureDescription{5}, 1)}});
    t.p.mount();
    const auto st = t.p.site("Template/Store.rsc");
    const game::EntityId e = t.place(t.p.entity("Template/Store.rsc"), 0, 0, 2, 2);
    apply_site_template(t.p.town, *st, e);
    game::Town& town = t.p.town;
    const std::uint64_t inventory = town.sites.at(e).inventory;
    // The goods, the year and the build progress are set to values that a fresh set-up would not
    // give, so what survives the second application can be told from what is reset.
    town.inventories[inventory].items.push_back({0, 12, 0});
    town.trackers.at(e).year = 3;
    town.sites.at(e).build_progress = 9;
    apply_site_template(town, *st, e);
    // The second application must find the inventory through the existing site. A new one would
    // leave the goods behind in an inventory that the site no longer points to.
    EXPECT_EQ(town.inventories.size(), 1u);
    EXPECT_EQ(town.sites.at(e).inventory, inventory);
    EXPECT_EQ(town.inventories[inventory].items.size(), 1u);
    EXPECT_EQ(town.inventories[inventory].capacity, 50);
    EXPECT_EQ(town.trackers.at(e).year, 3);
    // Build progress is not among the things kept: it goes from 9 back to 0, while the goods and
    // the tracker's year stay.
    EXPECT_EQ(town.sites.at(e).build_progress, 0);
    // Applying again must not add a second site, workplace or pasture for the same entity, so each
    // count stays at 1.
    EXPECT_EQ(town.sites.size(), 1u);
    EXPECT_EQ(town.professions.workplaces.size(), 1u);
    EXPECT_EQ(town.characters.pasture_livestock.size(), 1u);
}

}  // namespace
}  // namespace hm::sim
