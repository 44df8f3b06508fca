// Resource reference lists, entity and citizen reference lists, value lists,
// item readers and collectors of saved towns.
#include <gtest/gtest.h>

#include "hm/sim/load/items.hpp"
#include "hm/sim/load/resource_refs.hpp"
#include "hm/sim/load/value_lists.hpp"
#include "hm/sim/model/template_parts.hpp"
#include "expect_elements.hpp"
#include "load_fixture.hpp"

namespace hm::sim::test {
namespace {

std::vector<Fields> items_of(std::initializer_list<Fields> items) { return std::vector<Fields>(items); }

TEST(ResourceRefs, EdgeCases) {
    LoadFixture f;
    const std::uint32_t bread = f.ref("Game/Bread.rsc");
    const std::uint32_t fish = f.ref("Game\\Fish.rsc:resource");
    const std::uint32_t missing = f.ref("Game/Missing.rsc");
    // An id the table lacks is skipped, a repeat gives its index twice, a
    // name that cannot be interned is skipped; the order is kept.
    const std::vector<std::uint32_t> ids{bread, 9999, fish, bread, missing};
    EXPECT_ELEMENTS(read_known_materials(ids, f.save, f.interning), 0, 1, 0);
    EXPECT_ELEMENTS(f.materials, "Game\\Bread.rsc:resource", "Game\\Fish.rsc:resource");
    EXPECT_ELEMENTS(read_known_templates(std::vector<std::uint32_t>{fish, 9999}, f.save, f.interning), 0);
    EXPECT_ELEMENTS(template_refs_of_names(std::vector<std::string>{"Template/Oak.rsc", "Template/Missing.rsc", "Template/Oak.rsc"},
                                           f.interning),
                    1, 1);
    EXPECT_ELEMENTS(resource_keys_of_names(std::vector<std::string>{"A/B", "C:citizen", ""}),
                    "A\\B:resource", "C:citizen", ":resource");

    // A merchant material whose template is not in the kind list is skipped.
    f.kinds = {"Template\\Wheat.rsc:resource", "Game\\Bread.rsc:resource"};
    const std::uint32_t wheat = f.ref("Template/Wheat.rsc");
    EXPECT_ELEMENTS(material_kind_refs(std::vector<std::uint32_t>{fish, bread, wheat}, f.save, f.interning),
                    1, 0);
    EXPECT_EQ(material_kind_position(f.interning, "Game/Bread.rsc"), 1u);
    EXPECT_EQ(material_kind_position(f.interning, "game/bread.rsc"), std::nullopt);  // byte for byte

    // Integers: U16 reads as the default, Ext as its id.
    const Fields item = fields_of({{"a", std::uint16_t{5}}, {"b", SaveExt{77}}});
    EXPECT_EQ(read_int_field(item, "a", -3), -3);
    EXPECT_EQ(read_int_field(item, "b"), 77);

    const std::vector<std::optional<std::string>> names{"Template/Oak.rsc", std::nullopt, "Template\\Elm.rsc:resource"};
    EXPECT_ELEMENTS(template_positions(names, std::vector<std::string>{"Template/Elm.rsc", "Template\\Oak.rsc"}),
                    1, std::nullopt, 0);
}

TEST(RefLists, EdgeCases) {
    LoadFixture f;
    const auto [storage, storage_component] = f.entity(20, "StorageComponent");
    const auto [house, house_attendance] = f.entity(21, "AttendanceComponent");
    f.citizens = {{100, 0}, {101, 1}, {102, 2}};

    // A storage named through its StorageComponent still resolves to the storage.
    const auto storages = items_of({fields_of({{"entity", SavePtr{storage_component}}}),
                                    fields_of({{"entity", SavePtr{storage}}}),
                                    fields_of({{"entity", SavePtr{}}}),  // present flag clear
                                    fields_of({{"entity", SavePtr{4000}}})});
    EXPECT_ELEMENTS(read_entity_refs(storages, f.save, f.entities), 20, 20);
    // Attendance goes through components only.
    const auto attendance = items_of({fields_of({{"entity", SavePtr{house}}}),
                                      fields_of({{"entity", SavePtr{house_attendance}}})});
    EXPECT_ELEMENTS(read_owner_refs(attendance, f.save, f.entities), 21);
    EXPECT_ELEMENTS(read_wells(attendance, f.save, f.entities), std::nullopt, 21);
    // Workers not loaded are left out; the others keep their order.
    const auto workers = items_of({fields_of({{"worker", SavePtr{102}}}), fields_of({{"worker", SavePtr{555}}}),
                                   fields_of({{"worker", SavePtr{100}}})});
    EXPECT_ELEMENTS(read_worker_refs(workers, f.citizens), 2, 0);
    // Three fishing slots, the middle one missing.
    const auto fishers = items_of({fields_of({{"citizen", SavePtr{101}}}), Fields{},
                                   fields_of({{"citizen", SavePtr{100}}})});
    EXPECT_ELEMENTS(citizen_slot_list(fishers, f.citizens), 1, std::nullopt, 0);
    // A cell without an entity keeps its coordinates; an I8 flag of 2 is true.
    const auto cells = items_of({fields_of({{"x", std::int32_t{3}}, {"y", std::int16_t{-4}}, {"flag", std::int8_t{2}}}),
                                 fields_of({{"x", std::int32_t{1}}, {"entity", SavePtr{storage_component}}})});
    EXPECT_ELEMENTS(read_field_cells(cells, f.save, f.entities),
                    SavedFieldCell{std::nullopt, 3, -4, true}, SavedFieldCell{20, 1, 0, false});
    // Families keep their places even when no member resolves.
    const auto families = items_of({fields_of({{"members", list_of({fields_of({{"citizen", SavePtr{555}}})})}}),
                                    fields_of({{"members", list_of({fields_of({{"citizen", SavePtr{101}}}),
                                                                    fields_of({{"citizen", SavePtr{102}}})})}}),
                                    fields_of({{"members", std::int32_t{4}}})});
    EXPECT_ELEMENTS(read_families(families, f.citizens),
                    std::vector<game::CitizenIndex>{}, std::vector<game::CitizenIndex>{1, 2},
                    std::vector<game::CitizenIndex>{});
    // The object list keeps items naming existing objects only.
    const auto objects = saved_object_list(storages, f.save);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].first, storage_component);
    EXPECT_EQ(objects[1].first, storage);
    // An empty entity map resolves nothing.
    EXPECT_TRUE(read_entity_refs(storages, f.save, EntityIdMap{}).empty());
}

TEST(ValueLists, EdgeCases) {
    LoadFixture f;
    // Timers: an I32 timer is left out, and so is an item whose first timer
    // is invalid even when a second one is valid.
    Fields second_valid = fields_of({{"timer", std::int32_t{5}}});
    second_valid.push_back({"timer", std::int64_t{9}});
    EXPECT_ELEMENTS(read_spawn_timers(items_of({fields_of({{"timer", std::int64_t{7}}}), fields_of({{"timer", std::int32_t{8}}}),
                                         second_valid})),
                    7);
    // Route points of two or four elements are left out.
    EXPECT_ELEMENTS(route_point_list(items_of({fields_of({{"point", std::vector<float>{1, 2}}}),
                                               fields_of({{"point", std::vector<float>{1, 2, 3}}}),
                                               fields_of({{"point", std::vector<float>{1, 2, 3, 4}}})})),
                    game::Vec3{1, 2, 3});
    EXPECT_ELEMENTS(terraform_point_list(items_of({fields_of({{"point", std::vector<float>{4, 5, 6}}})})),
                    game::Vec3{4, 5, 6});
    // Four occupied flags, the second without `done`.
    EXPECT_ELEMENTS(done_flag_list(items_of({fields_of({{"done", true}}), Fields{}, fields_of({{"done", std::int8_t{3}}}),
                                             fields_of({{"done", false}})})),
                    1, 0, 1, 0);
    // A state of 300 as I32 keeps its low 8 bits; as U16 it reads 0.
    EXPECT_ELEMENTS(state_list(items_of({fields_of({{"state", std::int32_t{300}}}),
                                         fields_of({{"state", std::uint16_t{300}}})})),
                    44, 0);
    EXPECT_ELEMENTS(value_list(items_of({fields_of({{"value", std::int32_t{-6}}}), Fields{}})), -6, 0);
    // A page as I32 is left out; an I8 of -1 is page -1.
    EXPECT_ELEMENTS(page_list(items_of({fields_of({{"page", std::int32_t{2}}}), fields_of({{"page", std::int8_t{-1}}})})),
                    -1);
    EXPECT_ELEMENTS(read_water_sources(items_of({fields_of({{"a", std::int32_t{1}}, {"b", std::int32_t{2}}}), Fields{}})),
                    std::pair{1, 2}, std::pair{0, 0});
    EXPECT_ELEMENTS(read_population_cells(items_of({fields_of({{"c", std::int32_t{3}}})})), std::array{0, 0, 3});
    EXPECT_ELEMENTS(read_trade_orders(items_of({fields_of({{"value_0", std::int32_t{1}}, {"value_8", std::int32_t{9}}})})),
                    std::array{1, 0, 9});
    EXPECT_ELEMENTS(read_well_squares(items_of({fields_of({{"values", std::vector<std::uint32_t>{4, 5}}}),
                                           fields_of({{"values", std::vector<std::int64_t>{4}}})})),
                    std::vector<std::uint32_t>{4, 5}, std::vector<std::uint32_t>{});
    // Merchants: without materials an empty list, a name that is no string
    // an empty name.
    f.kinds = {"Template\\Wheat.rsc:resource"};
    const auto merchants = read_merchants(
        items_of({fields_of({{"name", std::string("Hanse")}, {"value_18", std::int32_t{4}}}),
                  fields_of({{"name", SaveExt{3}}, {"materials", std::vector<std::uint32_t>{f.ref("Template/Wheat.rsc")}}})}),
        f.save, f.interning);
    EXPECT_ELEMENTS(merchants, MerchantEntry{"Hanse", {}, 4}, MerchantEntry{"", {0}, 0});
}

TEST(ValueLists, CropFieldEntitiesByFieldAndCell) {
    std::map<game::EntityId, game::Site> sites;
    game::Site plain;
    game::Site field;
    field.crop_field.emplace();
    field.crop_field->cells = {{.plant = 40}, {}, {.plant = 41}, {.plant = 40}};
    game::Site early = field;
    early.crop_field->cells = {{.plant = 7}};
    sites[3] = field;
    sites[1] = early;
    sites[2] = plain;
    EXPECT_ELEMENTS(collect_crop_plants(sites), 7, 40, 41, 40);
}

TEST(ItemReaders, EdgeCases) {
    LoadFixture f;
    const auto [storage, storage_component] = f.entity(20, "StorageComponent");
    f.citizens = {{100, 4}};
    const SaveExt logs = f.ext("Game/Logs.rsc");

    // A stored stack: unknown material left out, U16 count reads 0; the two
    // item readers intern the same material.
    const auto stacks = items_of({fields_of({{"material", logs}, {"count", std::int32_t{9}}, {"reserved", std::int8_t{2}}}),
                                  fields_of({{"material", SaveExt{9999}}, {"count", std::int32_t{1}}}),
                                  fields_of({{"material", f.ext("Game\\Logs.rsc:resource")}, {"count", std::uint16_t{5}}})});
    EXPECT_ELEMENTS(read_storage_items(stacks, f.save, f.interning),
                    game::InventoryItem{0, 9, 2}, game::InventoryItem{0, 0, 0});
    EXPECT_ELEMENTS(collect_stored_goods_exact(stacks, f.save, f.interning),
                    game::InventoryItem{0, 9, 2}, game::InventoryItem{0, 0, 0});
    EXPECT_ELEMENTS(f.materials, "Game\\Logs.rsc:resource");

    EXPECT_ELEMENTS(read_material_amounts(items_of({fields_of({{"material", logs}, {"amount", std::int32_t{3}}})}), f.save,
                                          f.interning),
                    game::MaterialAmount{0, 3});
    EXPECT_ELEMENTS(read_trade_requests(items_of({fields_of({{"material", logs}, {"count", std::int32_t{2}}})}), f.save,
                                            f.interning),
                    game::MaterialAmount{0, 2});
    f.kinds = {"Template\\Other.rsc:resource", "Game\\Logs.rsc:resource"};
    EXPECT_ELEMENTS(read_trade_stock(items_of({fields_of({{"material", logs}, {"value_8", std::int32_t{6}}}),
                                                  fields_of({{"material", f.ext("Game/Stone.rsc")}})}),
                                        f.save, f.interning),
                    TradeStockItem{1, 0, 6});

    // Citizens: resolved through the citizen map only.
    EXPECT_ELEMENTS(collect_keyed_citizens(items_of({fields_of({{"key", std::int32_t{12}}, {"citizen", SavePtr{100}}}),
                                                     fields_of({{"key", std::int32_t{13}}, {"citizen", SavePtr{storage}}})}),
                                           f.citizens),
                    std::pair{12, game::CitizenIndex{4}});
    // entity_citizen_item takes no component step.
    EXPECT_ELEMENTS(collect_entity_citizens(items_of({fields_of({{"entity", SavePtr{storage}}, {"citizen", SavePtr{100}}}),
                                                      fields_of({{"entity", SavePtr{storage_component}},
                                                                 {"citizen", SavePtr{100}}})}),
                                            f.entities, f.citizens),
                    std::pair{game::EntityId{20}, game::CitizenIndex{4}});
    EXPECT_ELEMENTS(collect_citizen_descriptions(
                        items_of({fields_of({{"citizen", SavePtr{100}}, {"description", logs}, {"count", std::int32_t{7}}}),
                                  fields_of({{"citizen", SavePtr{100}}, {"description", SaveExt{9999}}})}),
                        f.save, f.citizens, f.interning),
                    CitizenOrder{4, 0, 7});
    const auto goods = collect_citizen_goods(
        items_of({fields_of({{"citizen", SavePtr{100}},
                             {"items", list_of({fields_of({{"description", logs}, {"count", std::int32_t{2}}}),
                                                fields_of({{"description", SaveExt{9999}}})})}})}),
        f.save, f.citizens, f.interning);
    ASSERT_EQ(goods.size(), 1u);
    EXPECT_ELEMENTS(goods[0].second, game::MaterialAmount{0, 2});

    // Clip states: clip -1 dropped, no speed plays at 1.0, instance -1 is none.
    const auto layers = read_animations(
        items_of({fields_of({{"clip", std::int32_t{-1}}}),
                  fields_of({{"clip", std::int32_t{3}}, {"instance", std::int32_t{-1}}, {"elapsed", std::int64_t{500}},
                             {"blend", std::int64_t{20}}, {"left", std::int64_t{10}}, {"started", true}}),
                  fields_of({{"clip", std::uint32_t{2}}, {"instance", std::int8_t{6}}, {"speed", 0.5f},
                             {"started", std::int8_t{1}}})}));
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0], (game::AnimationLayer{.shared = false, .instance = 0, .clip = 3, .elapsed = 500,
                                               .previous = 500, .last_step = 0, .speed = 1.0f, .blend = 20,
                                               .left = 10, .started = true}));
    EXPECT_EQ(layers[1], (game::AnimationLayer{.shared = true, .instance = 6, .clip = 2, .speed = 0.5f}));

    // The animal's area keeps the low 16 bits.
    const Fields animal = fields_of({{"animal.x", std::int32_t{3}}, {"animal.w", std::int32_t{70000}},
                                     {"animal.h", std::uint16_t{9}}});
    EXPECT_EQ(read_home_rect(animal), (std::array<std::uint16_t, 4>{3, 0, 4464, 0}));
}

TEST(GoodsList, FailsAsAWholeOnOneUnresolvedMaterial) {
    LoadFixture f;
    const SaveExt logs = f.ext("Game/Logs.rsc");
    const auto read = [&](std::vector<Fields> items) {
        return read_pickup_stored_items(fields_of({{"pickup_stored.items", list_of(std::move(items))}}), f.save, f.interning);
    };
    EXPECT_EQ(read({}), std::vector<game::MaterialCount>{});
    EXPECT_EQ(read({fields_of({{"material", logs}, {"count", std::int32_t{2}}}),
                    fields_of({{"material", SaveExt{9999}}, {"count", std::int32_t{2}}}),
                    fields_of({{"material", logs}})}),
              std::nullopt);
    EXPECT_EQ(read({fields_of({{"count", std::int32_t{2}}})}), std::nullopt);
    EXPECT_EQ(read({fields_of({{"material", logs}, {"count", std::int32_t{2}}}), fields_of({{"material", logs}})}),
              (std::vector<game::MaterialCount>{{0, 2}, {0, 0}}));
}

}  // namespace
}  // namespace hm::sim::test
