// Writers of what a new game reads and the small new-game package.
#include "hm/formats/datagen/new_game.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <map>

#include "hm/formats/economy/citizen.hpp"
#include "hm/formats/economy/consume_produce.hpp"
#include "hm/formats/economy/disease.hpp"
#include "hm/formats/economy/profession.hpp"
#include "hm/formats/economy/site.hpp"
#include "hm/formats/economy/storage.hpp"
#include "hm/formats/datagen/economy_builders.hpp"

namespace hm::datagen {

using namespace formats;

// Serialises the descriptions a new game starts from, and fills a resource set with a small
// playable set of them. The make_ functions hand a struct's fields to a CrsBuilder in a fixed
// order, and that order is the layout. The new_game_ functions fill such structs with sample
// values, and put_new_game stores the results under their paths. Templates, professions and the
// start condition refer to one another only by path text, so a path changed in one place must
// change wherever it is named.
Resource make_map_generator(const MapGenerator& d) {
    return make_resource("MapGenerator", 0, [&](CrsBuilder& b) {
        b.ref(d.description_table).str(d.name).str(d.description_key).boolean(d.flag).i32(d.start_radius);
        b.f32(d.citizen_spread).str(d.citizen_template);
        b.list(d.start_households, [](CrsBuilder& c, const StartHousehold& h) { c.boolean(h.flag).i32(h.max_children); });
        b.strings(d.seed_templates);
        b.list(d.start_entities, [](CrsBuilder& c, const StartEntity& e) {
            c.str(e.template_name);
            // Five words follow the name. start_entity fills four of them from signed numbers and
            // sets the fifth to 0.
            for (std::uint32_t v : e.values) c.u32(v);
        });
        b.strings(d.herd_templates).strings(d.string_list_3).strings(d.random_templates_1).strings(d.random_templates_2);
        b.strings(d.livestock_templates).i32(d.random_pick_count_1).i32(d.random_pick_count_2).i32(d.livestock_count);
        b.f32(d.livestock_offset_x).f32(d.livestock_offset_y).f32(d.livestock_value);
        // These words go out with no count in front, so how many there are is part of the layout.
        for (std::uint32_t c : d.counts) b.u32(c);
        b.str(d.string_5).str(d.string_6).f32(d.ambience_value_1).i32(d.ambience_count).str(d.string_7);
        b.f32(d.ambience_value_2);
    });
}

Resource make_terrain_generator(const TerrainGenerator& d) {
    return make_resource("TerrainGenerator", 0, [&](CrsBuilder& b) {
        b.ref(d.reference).str(d.name).boolean(d.flag).str(d.string_2).str(d.string_3).str(d.string_4);
        b.list(d.sizes, [](CrsBuilder& c, const TerrainSizeEntry& e) {
            // The order of this braced list is the order of the 17 numbers in the output, so a
            // field may not be moved for tidiness. The loop also needs one common element type, so
            // the listed fields must all stay std::int32_t.
            for (const std::int32_t v : {e.map_size, e.flat_count, e.flat_radius_min, e.flat_radius_max, e.hill_count,
                                         e.hill_radius_min, e.hill_radius_max, e.reserved_7, e.branch_river_count,
                                         e.lake_count_min, e.lake_count_max, e.lake_radius_min, e.lake_radius_max,
                                         e.lake_lobe_count, e.lake_lobe_radius_min, e.lake_lobe_radius_max,
                                         e.droplet_count})
                c.i32(v);
        });
    });
}

Resource make_environment_description(const EnvironmentDescription& d) {
    return make_resource("EnvironmentDescription", 0, [&](CrsBuilder& b) {
        b.ref(d.reference);
        b.list(d.reference_pairs, [](CrsBuilder& c, const ReferencePair& p) { c.ref(p.first).ref(p.second); });
        // No count is written before the months. A reader has to know their number, and that each
        // takes three words and then five floats.
        for (const EnvironmentMonth& m : d.months) {
            b.u32(m.word_1).u32(m.word_2).u32(m.word_3).f32(m.value_1).f32(m.value_2).f32(m.value_3).f32(m.value_4);
            b.f32(m.value_5);
        }
    });
}

// Four sections follow one another, each led by its own count: transitions, starts, pool and
// offsets. The pool's count is in bytes, not names. The names member of the struct is not written,
// since pool and offsets already hold the same words.
Resource make_name_database(const NameDatabase& d) {
    return make_resource("NameDatabase", 0, [&](CrsBuilder& b) {
        b.i32(static_cast<std::int32_t>(d.transitions.size()));
        for (const NameTransition& t : d.transitions) {
            // A transition takes the four context letters, one byte for can_end and one word for
            // followers, with no padding between records.
            for (std::uint8_t c : t.context) b.u8(c);
            b.u8(t.can_end).u32(t.followers);
        }
        b.i32(static_cast<std::int32_t>(d.starts.size()));
        for (std::uint16_t s : d.starts) b.u16(s);
        b.i32(static_cast<std::int32_t>(d.pool.size())).bytes(d.pool);
        b.i32(static_cast<std::int32_t>(d.offsets.size()));
        for (std::uint32_t o : d.offsets) b.u32(o);
    });
}

// Builds a letter chain over windows of four letters, together with a sorted pool of the source
// names. "Adela" becomes adela and gives two windows: adel, a start that may be followed by a, and
// dela, which may end a name. A name given twice adds two starts but only one pool entry, because
// the words are made unique and the starts are not.
NameDatabase name_database_from_names(const std::vector<std::string>& names) {
    // Bits 0 to 25 of followers stand for the letters a to z, so the end mark takes the next bit
    // up.
    constexpr std::uint32_t kEnd = 1u << 26;
    std::map<std::uint32_t, NameTransition> by_key;
    std::vector<std::uint32_t> start_keys;
    std::vector<std::string> words;
    for (const std::string& raw : names) {
        std::string name;
        // Drops whatever is not an ASCII letter and lowers the rest. The shift by a letter's
        // distance from a, further down, relies on this to stay within 0 to 25.
        for (char c : raw)
            if (c >= 'a' && c <= 'z') name += c;
            else if (c >= 'A' && c <= 'Z') name += static_cast<char>(c - 'A' + 'a');
        // The length is tested after filtering. A name with fewer than four letters left has no
        // full window, so it reaches neither the chain nor the pool.
        if (name.size() < 4) continue;
        words.push_back(name);
        for (std::size_t i = 0; i + 4 <= name.size(); ++i) {
            std::array<std::uint8_t, 4> ctx{};
            for (std::size_t k = 0; k < 4; ++k) ctx[k] = static_cast<std::uint8_t>(name[i + k]);
            // The first letter goes in the top byte, so the map's numeric order is also the
            // alphabetical order of the windows: adel gives 0x6164656C.
            const std::uint32_t key = std::uint32_t{ctx[0]} << 24 | std::uint32_t{ctx[1]} << 16 |
                                      std::uint32_t{ctx[2]} << 8 | std::uint32_t{ctx[3]};
            // Creates the record on first sight and otherwise returns the old one, so windows
            // shared by several names gather all their followers.
            NameTransition& t = by_key[key];
            t.context = ctx;
            // The last window of the name has no next letter. The ending is recorded both in
            // can_end and in the followers mask, and the same window may still carry letters from
            // other names.
            if (i + 4 == name.size()) {
                t.can_end = 1;
                t.followers |= kEnd;
            } else {
                // In harold the window haro is followed by l, letter 11 counted from 0, so bit 11
                // (0x800) is set. Then arol sets bit 3 for d.
                t.followers |= 1u << static_cast<std::uint32_t>(name[i + 4] - 'a');
            }
            if (i == 0) start_keys.push_back(key);
        }
    }
    NameDatabase db;
    std::map<std::uint32_t, std::uint16_t> index;
    // Numbers are handed out only now, because a window's place in sorted order is not settled
    // until all names are read. They are held in 16 bits, which has room for 65536 distinct
    // windows.
    for (const auto& [key, t] : by_key) {
        index[key] = static_cast<std::uint16_t>(db.transitions.size());
        db.transitions.push_back(t);
    }
    // The lookup cannot miss, since each start key also made an entry in by_key.
    for (const std::uint32_t key : start_keys) db.starts.push_back(index.at(key));
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    for (const std::string& w : words) {
        // The offset is taken before the word is appended, so it points at the first letter. With
        // the zero byte after each word, adela lies at 0, beatrice at 6 and cecily at 15 in the
        // female list.
        db.offsets.push_back(static_cast<std::uint32_t>(db.pool.size()));
        db.pool.insert(db.pool.end(), w.begin(), w.end());
        db.pool.push_back(0);
    }
    db.names = words;
    return db;
}

namespace {

// Keeps the bit pattern of signed offsets in unsigned words: a dx of -1 is stored as 0xFFFFFFFF
// and reads back as -1 when taken as signed.
StartEntity start_entity(const char* path, std::int32_t dx, std::int32_t dy, std::int32_t w, std::int32_t h) {
    return {path, {std::bit_cast<std::uint32_t>(dx), std::bit_cast<std::uint32_t>(dy), std::bit_cast<std::uint32_t>(w),
                   std::bit_cast<std::uint32_t>(h), 0}};
}

TemplateObject object(std::string kind, Resource bytes, std::string name = {}) {
    return {std::move(kind), std::move(bytes), std::move(name)};
}

// Draws h lines of w marks, each closed by a newline, so a footprint of 2 by 2 is "xx\nxx\n". The
// tree and the stone spell out the one-cell form themselves.
Resource footprint(std::int32_t w, std::int32_t h) {
    std::string rows;
    for (std::int32_t r = 0; r < h; ++r) rows += std::string(static_cast<std::size_t>(w), 'x') + '\n';
    return make_map_description({2, rows, true, false, false, 0});
}


void put_good(ResourceSet& set, const char* path, std::uint32_t flags, std::int32_t value) {
    ValueDescription v;
    v.value = value;
    put_template(set, path, 6, {object("rawmaterial", make_raw_material(flags, 1, 1, 0)), object("value", make_description(v))});
}

Resource build(std::uint32_t work) { return make_description(BuildDescription{{}, work, false}); }

}  // namespace

CitizenDescription new_game_citizen_description() {
    CitizenDescription citizen;
    const std::pair<std::uint32_t, float> values[] = {
        {0x44, 14.0f},  {0x40, 1.0f / 3600.0f}, {0x50, 20.0f}, {0x54, 80.0f}, {0x38, 60.0f}, {0x3C, 10.0f},
        {0xC8, 60.0f},  {0xCC, 90.0f},          {0xE8, 60.0f}, {0xEC, 90.0f}, {0x6C, 100.0f}, {0xA4, 100.0f},
        {0x70, 100.0f}, {0xD0, 100.0f},         {0xF0, 100.0f}, {0x114, 1.5f}, {0xC0, 5.0f}, {0xDC, 3.0f},
        {0xF4, 10.0f},
    };
    // Names the variant's first alternative outright, so the choice does not hang on how a float
    // would convert. The keys above are distinct, which matters because a repeated key would
    // overwrite the earlier value.
    for (const auto& [key, v] : values) citizen.parameters[key] = CitizenParameter{std::in_place_index<0>, v};
    return citizen;
}

std::vector<Profession> new_game_professions() {
    // `list_order` is the profession's place in the list that a town built
    // from the resource registry sorts by; it follows the order of the
    // profession list, so that both ways of finding the professions give the
    // same list.
    const auto profession = [](const char* name, bool anywhere, std::uint32_t capacity, std::int32_t order) {
        Profession p;
        p.name = name;
        p.list_order = order;
        p.works_anywhere = anywhere;
        p.carry_capacity = capacity;
        p.listed = true;
        return p;
    };
    // The first four must stay in step with the professionList written by put_new_game. Child and
    // student are stored as descriptions too, but are left out of that list and can carry nothing.
    // Each name becomes the tail of a resource key, and the sawmill names carpenter that way.
    return {profession("laborer", true, 10, 0),    profession("builder", true, 10, 1),
            profession("carpenter", false, 10, 2), profession("woodcutter", false, 10, 3),
            profession("child", false, 0, 0),      profession("student", false, 0, 0)};
}

MapGenerator new_game_start_condition() {
    MapGenerator start;
    start.name = "Medium";
    start.start_radius = 6;
    start.citizen_spread = 3.0f;
    start.citizen_template = kNewGameCitizen;
    start.start_households = {{true, 1}, {false, 2}, {true, 0}};
    start.seed_templates = {kNewGameTree, kNewGameStone};
    // The last two numbers repeat the footprints from put_new_game_buildings, 3 by 3 for the
    // storehouse and 2 by 2 for the others, so a resized building needs both places changed. The
    // two houses share one template.
    start.start_entities = {start_entity(kNewGameStorehouse, -1, -5, 3, 3), start_entity(kNewGameWorkshop, 3, -1, 2, 2),
                            start_entity(kNewGameHouse, -4, 1, 2, 2), start_entity(kNewGameHouse, -1, 2, 2, 2)};
    start.string_list_3 = {kNewGameLogs, kNewGamePlanks, "Template\\Bread.rsc", "Template\\Firewood.rsc"};
    start.random_templates_1 = {kNewGameTree, kNewGameStone, kNewGameHouse};
    start.random_pick_count_1 = 2;
    start.random_templates_2 = {kNewGameStorehouse};
    start.random_pick_count_2 = 1;
    // Per group (planks, logs, -, -, food, fuel, -), after the livestock word.
    start.counts = {0, 0, 80, 0, 0, 60, 40, 0};
    return start;
}

void put_new_game_buildings(ResourceSet& set, std::uint32_t bucket) {
    // Buildings: a storehouse, a sawmill turning two logs into three planks,
    // houses.
    StorageDescription store;
    // All bits set, so no goods flag falls outside the mask.
    store.accepts = 0xFFFFFFFF;
    store.capacity = 500;
    put_template(set, kNewGameStorehouse, bucket,
                 {object("map", footprint(3, 3)), object("build", build(4)), object("storagelocation",
                                                                                    make_description(StorageLocationDescription{0})),
                  object("storage", make_description(store))});
    PointList points;
    points.action_points = {{"use", 0, -1.5f, 0, 0},  {"use", 1.5f, 0, 0, 0},   {"create", 0, -2.0f, 0, 0},
                            {"create", -2.0f, 0, 0, 0}, {"build", -2.5f, 0, 0, 0}, {"build", 2.5f, 0, 0, 0}};
    // The interact object below refers to the points by this same key, so the two strings must
    // match.
    set.put("Template\\Sawmill.rsc:points", make_point_list(points));
    ConsumeProduceDescription produce;
    produce.recipes = {{{{kNewGameLogs, 2}}, kNewGamePlanks, 3, "planks"}};
    produce.cycle_cost = 2;
    produce.work_seconds = 1.0f;
    produce.cycle_length = 10;
    StorageDescription mill_store;
    // These are the flags put_new_game gives to logs (0x800) and planks (0x400), the recipe's
    // input and output. Bread and firewood carry other bits.
    mill_store.accepts = 0x800 | 0x400;
    mill_store.capacity = 100;
    put_template(set, kNewGameWorkshop, bucket,
                 {object("map", footprint(2, 2)),
                  object("interact", make_interact_description({"Template\\Sawmill.rsc:points"})),
                  object("workplace",
                         make_description(WorkPlaceDescription{"Game\\Profession\\Profession.rsc:carpenter", std::nullopt})),
                  object("build", build(4)), object("work", make_description(WorkDescription{2, 0, 0, false, 0, false})),
                  object("consumeproduce", make_description(produce)), object("storage", make_description(mill_store))});
    put_template(set, kNewGameHouse, bucket,
                 {object("map", footprint(2, 2)), object("build", build(3)),
                  object("residence", make_description(ResidenceDescription{2, 0, 0, 0}))});
}

// Makes a generator with a single size entry, for the map size asked for. The entry starts zeroed,
// so the river and lake fields that are not set below stay 0.
TerrainGenerator new_game_terrain(std::int32_t map_size) {
    // Low and gentle, a few flats, no lakes.
    TerrainSizeEntry size{};
    size.map_size = map_size;
    size.flat_count = 8;
    size.flat_radius_min = 6;
    size.flat_radius_max = 12;
    size.hill_count = 2;
    size.hill_radius_min = 6;
    size.hill_radius_max = 10;
    size.droplet_count = 50;
    TerrainGenerator terrain;
    terrain.name = "Valleys";
    terrain.sizes = {size};
    return terrain;
}

// Fills the set with terrain, environment, professions, diseases, names, templates and the start
// condition. Some references use backslashes where the stored key uses forward slashes, as with
// the professions, so they resolve only where lookup treats the two alike.
void put_new_game(ResourceSet& set, std::int32_t map_size) {
    set.put(kNewGameTerrain, make_terrain_generator(new_game_terrain(map_size)));
    EnvironmentDescription environment;
    for (std::size_t m = 0; m < 12; ++m) environment.months[m] = {0, 0, 0, 0.5f, 0.7f, 0.9f, 1.0f, 40.0f};
    set.put("Environment/Environment.rsc", make_environment_description(environment));

    // Professions, in list order.
    set.put("Game/Profession/Profession.rsc:professionList",
            make_external_list({"Game\\Profession\\Profession.rsc:laborer", "Game\\Profession\\Profession.rsc:builder",
                                "Game\\Profession\\Profession.rsc:carpenter",
                                "Game\\Profession\\Profession.rsc:woodcutter"}));
    // Stores all six professions, including the two that the list above omits.
    for (const Profession& p : new_game_professions())
        set.put("Game/Profession/Profession.rsc:" + p.name, make_description(p));
    Disease flu;
    flu.label = "flu";
    flu.spread_period = 6.0f;
    flu.outcome_divisor = 2.0f;
    set.put("Game/Disease/Flu.rsc", make_description(flu));
    set.put("Game/Disease/Diseases.rsc", make_external_list({"Game/Disease/Flu.rsc"}));
    set.put_entry("Game/Names/Male_resource.crs",
                  make_name_database(name_database_from_names({"Aldric", "Bertram", "Cedric", "Dunstan", "Edmund",
                                                               "Godwin", "Harold", "Oswald", "Wilfred"})));
    set.put_entry("Game/Names/Female_resource.crs",
                  make_name_database(name_database_from_names({"Adela", "Beatrice", "Cecily", "Edith", "Gunnhild",
                                                               "Isolde", "Matilda", "Rowena", "Wynflaed"})));

    // The citizen template. Its model, without variants here, is where a
    // saved town keeps each citizen's place.
    CharacterDescription character;
    character.float_2 = 1.0f;  // walking speed
    const CitizenDescription citizen = new_game_citizen_description();
    StorageDescription hands;
    // A citizen's own storage takes any goods. Its capacity of 10 equals the carry_capacity of the
    // four working professions, so the two are best changed together.
    hands.accepts = 0xFFFFFFFF;
    hands.capacity = 10;
    put_template(set, kNewGameCitizen, 1,
                 {object("character", make_character_description(character)),
                  object("citizen", make_description(citizen)), object("storage", make_description(hands)),
                  object("model", make_model_description(ModelDescription{}))});

    // Goods.
    put_good(set, kNewGameLogs, 0x800, 2);
    // Each of the four goods has a flag bit of its own, which lets a storage mask admit one
    // without another.
    put_good(set, kNewGamePlanks, 0x400, 5);
    put_good(set, "Template\\Bread.rsc", 0x20, 3);
    put_good(set, "Template\\Firewood.rsc", 0x40, 1);

    put_new_game_buildings(set, 0);

    // Nature: oaks that grow, stones that do not.
    GrowthDescription growth;
    growth.value_1 = 1.0f;
    growth.value_3 = 12.0f;
    NaturalResourceDescription oak;
    // Ties the tree to the logs by path. The stone below sets no such reference and has no growth
    // object.
    oak.reference = kNewGameLogs;
    oak.long_1 = 3'000'000;
    oak.word_2 = 1;
    put_template(set, kNewGameTree, 2,
                 {object("map", make_map_description({2, "x\n", true, false, false, 0})),
                  object("growth", make_growth_description(growth)),
                  object("naturalresource", make_natural_resource_description(oak))});
    NaturalResourceDescription stone;
    stone.long_1 = 4'000'000;
    put_template(set, kNewGameStone, 6,
                 {object("map", make_map_description({6, "x\n", true, false, false, 0})),
                  object("naturalresource", make_natural_resource_description(stone))});

    // The paths inside the start condition are those of templates put above, so an entry added
    // there needs its template here.
    set.put(kNewGameStartCondition, make_map_generator(new_game_start_condition()));
}
}  // namespace hm::datagen
