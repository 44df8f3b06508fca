// The templates of every site kind, their animals and boats, over the
// new-game package.
#include "hm/testkit/every_kind_templates.hpp"

#include "hm/formats/datagen/economy_builders.hpp"

namespace hm::testkit {

namespace {

using namespace formats;

// Takes both arguments by value and moves them on, so a caller's temporary resource is not copied.
TemplateObject object(std::string kind, Resource bytes) { return {std::move(kind), std::move(bytes)}; }

// Writes h rows of w marks, each ended by a newline: footprint(4, 2) gives "xxxx\nxxxx\n". The
// width is cast to an unsigned size, so it must not be negative; a height of 0 gives an empty
// text.
Resource footprint(std::int32_t w, std::int32_t h) {
    std::string rows;
    for (std::int32_t r = 0; r < h; ++r) rows += std::string(static_cast<std::size_t>(w), 'x') + '\n';
    return make_map_description({2, rows, true, false, false, 0});
}

// A description without values: its kind alone gives the site its part.
Resource marker(std::string_view type_name) {
    return make_resource(type_name, 0, [](CrsBuilder&) {});
}

Resource build(std::uint32_t work) { return make_description(BuildDescription{{}, work, false}); }

// Takes the bare profession name and puts the list's file before it: "laborer" becomes
// "Game\Profession\Profession.rsc:laborer". The name must match an entry of that file.
Resource workplace(const char* profession) {
    return make_description(WorkPlaceDescription{std::string("Game\\Profession\\Profession.rsc:") + profession,
                                                 std::nullopt});
}

// Sets the number of workers alone; the remaining values stay 0 or false for every site built
// here.
Resource work(std::uint32_t workers) { return make_description(WorkDescription{workers, 0, 0, false, 0, false}); }

// A building of w × h cells that laborers build, with its own parts.
void put_building(ResourceSet& set, const char* path, std::int32_t w, std::int32_t h,
                  std::vector<TemplateObject> parts) {
    // The map and build parts come first and are the same for each building apart from its size,
    // so callers pass neither. The caller's parts follow in the order given and are moved out of
    // the vector.
    std::vector<TemplateObject> objects{object("map", footprint(w, h)), object("build", build(3))};
    for (TemplateObject& p : parts) objects.push_back(std::move(p));
    put_template(set, path, 0, objects);
}

// A good lives in bucket 6, with a unit size of 1 and the value pair (1, 0). The pair must not be
// (0, 0), or the template would not count as a good's.
void put_good(ResourceSet& set, const char* path, std::uint32_t flags, std::int32_t value) {
    ValueDescription v;
    v.value = value;
    put_template(set, path, 6,
                 {object("rawmaterial", make_raw_material(flags, 1, 1, 0)), object("value", make_description(v))});
}

// Shared by the fold and the market, so a change here alters how both are described.
Resource fire() {
    FireDescription f;
    f.value_1 = 2.0f;
    f.value_2 = 1.0f;
    f.word_1 = 3;
    return make_fire_description(f);
}

// Shared by the fold and the well.
Resource destroy() { return make_description(DestroyDescription{std::nullopt, 0, 1, 0}); }

}  // namespace

// Writes into a set that already has, or will get, the new-game package: the bread, the tree and
// some of the citizen's parts are named here but not written. Templates refer to each other by
// path, so a renamed path has to change in both the template and whatever names it.
void put_every_kind_templates(ResourceSet& set) {
    // The citizens carry a model, a behaviour and a status icon: the save keeps
    // a citizen's place, goals and cooldowns, and status in them.
    ComponentDescription citizen;
    citizen.word_1 = 1;
    // The list has to name every part the citizen should have, since the resource written below
    // holds this list whole. The model, citizenai and statusicon parts are put here; character,
    // citizen and storage must come from the new-game package.
    citizen.components = {std::string(kNewGameCitizen) + ":character", std::string(kNewGameCitizen) + ":citizen",
                          std::string(kNewGameCitizen) + ":storage", std::string(kNewGameCitizen) + ":model",
                          std::string(kNewGameCitizen) + ":citizenai", std::string(kNewGameCitizen) + ":statusicon"};
    set.put(std::string(kNewGameCitizen) + ":citizenai", marker("CitizenAIDescription"));
    set.put(std::string(kNewGameCitizen) + ":statusicon", marker("StatusIconDescription"));
    set.put(std::string(kNewGameCitizen) + ":resource", make_component_description(citizen));
    set.put(std::string(kNewGameCitizen) + ":model", make_model_description(ModelDescription{}));

    // Goods the new sites make or trade.
    put_good(set, kEveryKindWool, 0x200, 4);
    // The flags 0x20 for fish and 0x200 for wool are single bits that return further down: the
    // merchant's offered mask and the market's goods_mask hold 0x20, and the merchant's full_price
    // holds 0x200. Changing a flag here means changing those masks too.
    put_good(set, kEveryKindFish, 0x20, 2);

    // Crops and trees.
    GrowthDescription growth;
    // One growth description serves both the wheat and the apple tree; the fields not set here
    // keep their defaults.
    growth.value_1 = 1.0f;
    growth.value_3 = 6.0f;
    NaturalResourceDescription wheat;
    // Both the wheat and the apple tree name the bread template, so neither needs a good of its
    // own here. They differ in long_1, which is twice as large for the tree.
    wheat.reference = "Template\\Bread.rsc";
    wheat.long_1 = 1'000'000;
    put_template(set, kEveryKindWheat, 2,
                 {object("map", make_map_description({2, "x\n", true, false, false, 0})),
                  object("growth", make_growth_description(growth)),
                  object("naturalresource", make_natural_resource_description(wheat))});
    NaturalResourceDescription apple;
    apple.reference = "Template\\Bread.rsc";
    apple.long_1 = 2'000'000;
    put_template(set, kEveryKindAppleTree, 2,
                 {object("map", make_map_description({2, "x\n", true, false, false, 0})),
                  object("growth", make_growth_description(growth)),
                  object("naturalresource", make_natural_resource_description(apple))});

    // Animals: sheep kept in folds, deer in herds over the map.
    AnimalDescription sheep;
    // The sheep and the deer fill the same fields with different numbers. What sets them apart is
    // their parts: the sheep has a livestock part naming the wool good, while the deer has a
    // wildanimal marker instead.
    sheep.word_1 = 4;
    sheep.word_2 = 6;
    sheep.value_1 = 60.0f;
    sheep.value_3 = 3.0f;
    sheep.value_4 = 6.0f;
    put_template(set, kEveryKindSheep, 2,
                 {object("animal", make_animal_description(sheep)),
                  object("character", make_character_description(CharacterDescription{})),
                  object("model", make_model_description(ModelDescription{})),
                  object("livestock", make_description(LivestockDescription{kEveryKindWool, 2.0f, 3}))});
    AnimalDescription deer;
    deer.word_1 = 4;
    deer.word_2 = 8;
    deer.value_1 = 40.0f;
    deer.value_3 = 2.0f;
    deer.value_4 = 1.0f;
    put_template(set, kEveryKindDeer, 2,
                 {object("animal", make_animal_description(deer)), object("wildanimal", marker("WildAnimalDescription")),
                  object("character", make_character_description(CharacterDescription{})),
                  object("model", make_model_description(ModelDescription{}))});
    HerdDescription herd;
    // The deer are reached through a chain of paths: the start condition names the deer land,
    // whose population names the herd, whose reference names the deer template. Breaking one link
    // leaves the start condition without a way to the animal.
    herd.reference = std::string(kEveryKindDeer);
    herd.word_1 = 4;
    herd.word_2 = 2;
    herd.value_1 = 1.0f;
    herd.word_3 = 3;
    herd.value_3 = 1.0f;
    put_template(set, kEveryKindDeerHerd, 2, {object("herd", make_herd_description(herd))});
    PopulationDescription population;
    population.word_0 = 8;
    population.word_1 = 16;
    // Sets all 32 bits. word_3, between this field and the next, is left at its default.
    population.word_2 = 0xFFFFFFFFu;
    population.word_4 = 3;
    population.word_5 = 1;
    population.animal_template = kEveryKindDeerHerd;
    population.label = "deer";
    put_template(set, kEveryKindDeerLand, 2, {object("population", make_description(population))});

    // The merchants' boat.
    CharacterDescription cog;
    // The boat goes into bucket 3, apart from the animals in bucket 2. The trading post reaches it
    // through trade.trader, which holds the same path.
    cog.float_1 = 1.5f;
    cog.float_2 = 90.0f;
    put_template(set, kEveryKindBoat, 3,
                 {object("character", make_character_description(cog)), object("boat", marker("BoatDescription")),
                  object("model", make_model_description(ModelDescription{}))});

    // The sites.
    put_building(set, kEveryKindField, 4, 4,
                 {object("workplace", workplace("laborer")), object("work", work(2)),
                  object("cropfield", make_description(CropFieldDescription{1.0f, 4}, 1)),
                  object("disease", make_description(DiseaseDescription{0, 11, 1.0f, 1.0f, 2.0f, 2.0f, 2.0f, 1.0f, 2}))});
    put_building(set, kEveryKindOrchard, 4, 4,
                 {object("workplace", workplace("laborer")), object("work", work(2)),
                  object("orchard", make_description(OrchardDescription{2, 2, 1.0f, 4}, 1))});
    // The fold is the pasture site, and one of two here that can carry the fire part; it has both
    // fire and destroy, the only building with the pair.
    put_building(set, kEveryKindFold, 4, 4,
                 {object("workplace", workplace("laborer")), object("work", work(1)),
                  object("pasture", make_description(PastureDescription{5}, 1)), object("fire", fire()),
                  object("destroy", destroy())});
    MerchantKind merchant;
    merchant.name = "clothier";
    // goods and goods_words are filled side by side with one entry each: wool goes with 5. Add to
    // both when adding a good.
    merchant.goods = {std::string(kEveryKindWool)};
    merchant.goods_words = {5};
    // The three fields are masks over the good flags. 0x20 is the bit of fish and 0x200 that of
    // wool, while no good written here carries 0x400.
    merchant.offered = 0x20;
    merchant.full_price = 0x200;
    merchant.reduced_price = 0x400;
    TradeDescription trade;
    trade.trader = kEveryKindBoat;
    trade.merchants = {merchant};
    trade.visit_intervals = {{10, 1.0f, 0.5f, 0, 0}};
    trade.visitor_risk = 0.5f;
    trade.visitor_time = 2;
    // Used twice, by the trading post and by the market below, so a new capacity or mask changes
    // both. The mask has all 32 bits set, so it covers the flags of wool and fish alike.
    StorageDescription post_store;
    post_store.accepts = 0xFFFFFFFF;
    post_store.capacity = 100;
    put_building(set, kEveryKindTradingPost, 3, 3,
                 {object("workplace", workplace("laborer")), object("work", work(1)),
                  object("trade", make_description(trade)), object("storage", make_description(post_store))});
    // The one site here that employs a woodcutter rather than a laborer. It names the new game's
    // own tree, not the apple tree written above.
    put_building(set, kEveryKindForester, 2, 2,
                 {object("workplace", workplace("woodcutter")), object("work", work(1)),
                  object("forester", make_description(ForesterDescription{kNewGameTree, 2})),
                  object("radius", make_description(RadiusDescription{6, std::nullopt}))});
    // Names the fish good put at the top, so that template must stay in the set.
    put_building(set, kEveryKindFishingDock, 2, 2,
                 {object("workplace", workplace("laborer")), object("work", work(1)),
                  object("fishing", make_description(FishingDescription{kEveryKindFish, 0x380, 4})),
                  object("radius", make_description(RadiusDescription{5, std::nullopt}))});
    put_building(set, kEveryKindHuntingLodge, 2, 2,
                 {object("workplace", workplace("laborer")), object("work", work(1)),
                  object("hunt", make_description(HuntDescription{2.0f, 4}, 1)),
                  object("radius", make_description(RadiusDescription{8, std::nullopt}))});
    MarketDescription market;
    market.fill_limit = 0.5f;
    market.pairs = {{4, 0x3F800000u}};
    HappinessDescription happiness;
    happiness.category = 1;
    // The same bit as the fish good's flag, so fish is the good of this function that matches it
    // and wool is not.
    happiness.goods_mask = 0x20;
    put_building(set, kEveryKindMarket, 3, 3,
                 {object("workplace", workplace("laborer")), object("work", work(1)),
                  object("market", make_description(market)), object("marketlocation", marker("MarketLocationDescription")),
                  object("autopickup", make_description(AutoPickupDescription{true})),
                  object("happiness", make_description(happiness)), object("radius", make_description(RadiusDescription{8, std::nullopt})),
                  object("storage", make_description(post_store)), object("fire", fire())});
    // Goes through put_template and not put_building, so a tombstone gets no build part. It covers
    // one cell and is named by the cemetery below.
    put_template(set, kEveryKindTombstone, 2,
                 {object("map", make_map_description({2, "x\n", true, false, false, 0})),
                  object("tombstone", make_description(TombstoneDescription{30.0f, 6.0f}))});
    // Has neither a workplace nor a work part, so the template asks for no workers.
    put_building(set, kEveryKindCemetery, 3, 3,
                 {object("cemetery", make_description(CemeteryDescription{kEveryKindTombstone}))});
    ImmigrationDescription camp;
    camp.immigrant_template = kNewGameCitizen;
    // The lower share must not exceed the upper one; here they are 0.1 and 0.5. Fields of the camp
    // that are not set keep their defaults.
    camp.min_town_count = 1;
    camp.min_share = 0.1f;
    camp.max_share = 0.5f;
    camp.interval = 2.0f;
    camp.interval_spread = 1.0f;
    camp.last_month = 11;
    put_building(set, kEveryKindCamp, 2, 2, {object("immigration", make_description(camp))});
    // The smallest building: its footprint is the single row "x\n".
    put_building(set, kEveryKindWell, 1, 1,
                 {object("well", marker("WellDescription")), object("destroy", destroy())});

    // The new-game start with deer on the map and three sheep by the
    // storehouse.
    MapGenerator start = new_game_start_condition();
    // The changes go to a copy of the stock start condition that is stored under its own key,
    // kEveryKindStart. A test picks the farmstead by naming that key, and the stock one keeps its
    // content.
    start.name = "Farmstead";
    start.herd_templates = {kEveryKindDeerLand};
    start.livestock_templates = {kEveryKindSheep};
    // Counts the livestock entries, not the animals: there is one entry, and counts[0] gives its
    // three sheep. A second kind of livestock needs its own template, a count of 2 here and a
    // value in counts[1].
    start.livestock_count = 1;
    start.livestock_offset_x = 2.0f;
    start.livestock_offset_y = -6.0f;
    start.livestock_value = 1.0f;
    start.counts[0] = 3;
    set.put(kEveryKindStart, make_map_generator(start));
}

}  // namespace hm::testkit
