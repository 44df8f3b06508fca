// The world readers' shared chain (every type against every other), the
// generators, weather, environment and nature descriptions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "hm/formats/world/animation.hpp"
#include "hm/formats/world/disasters.hpp"
#include "hm/formats/world/entity.hpp"
#include "hm/formats/world/generators.hpp"
#include "hm/formats/world/image.hpp"
#include "hm/formats/world/material.hpp"
#include "hm/formats/world/mesh.hpp"
#include "hm/formats/world/nature.hpp"
#include "hm/formats/world/particles.hpp"
#include "hm/formats/world/templates.hpp"
#include "hm/formats/world/weather.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/world_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;
using testkit::make_resource_with_type_id;

// A resource without dependencies: header at 0xc, root block at 0x1c, its
// body at 0x28.
constexpr std::size_t kRoot = 0x1c;
// The twelve bytes after kRoot are the root block's marker, size and version words. The size word
// counts the version and the body, but not the marker, itself or the terminator.
constexpr std::size_t kBody = 0x28;

// Overwrites four bytes in place, in the byte order of the host. The assertion needs a void
// function and leaves only this helper when it fails, so the calling test carries on with
// unchanged bytes.
void world_put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    ASSERT_LE(at + 4, b.size());
    std::memcpy(b.data() + at, &v, 4);
}

// Grows the root block (and the outer block) by the bytes inserted at its end.
std::vector<std::uint8_t> grow_root(std::vector<std::uint8_t> b, const std::vector<std::uint8_t>& extra) {
    // Both sizes are read before the insertion and written back afterwards, so the result is well
    // formed except for its surplus bytes. Without the update the reader would look for the
    // terminators in the wrong place and report those instead.
    std::uint32_t outer = 0, root = 0;
    std::memcpy(&outer, b.data() + 4, 4);
    std::memcpy(&root, b.data() + kRoot + 4, 4);
    // The root content starts 8 bytes into the block, so this is the position of the root
    // terminator. A ClimateGenerator body of 257 bytes has a root size of 261, and the extra bytes
    // go in at 28 + 8 + 261 = 297.
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(kRoot + 8 + root), extra.begin(), extra.end());
    world_put_u32(b, 4, outer + static_cast<std::uint32_t>(extra.size()));
    world_put_u32(b, kRoot + 4, root + static_cast<std::uint32_t>(extra.size()));
    return b;
}

using testkit::error_of;

// Formats an offset as the error texts do, in lower case with a prefix and no padding: 40 becomes
// 0x28.
std::string hex(std::size_t v) { return fmt::format("{:#x}", v); }

// Every reader by the name its sample carries; the description types report a
// wrong type as "found 0x...", the buffer types as "found type id 0x...", and
// the four companion resources take any type.
struct Reader {
    std::string name;
    // Gives "ok" or the error text. Reducing each result to a string lets parsers with different
    // record types share one table.
    std::function<std::string(Bytes)> parse;
    // Described is the default, so table entries name a check only when they differ from it.
    enum class Check { Described, Named, None } check = Check::Described;
};

// The parser is captured by value, so the returned function can be stored in the table after this
// call ends.
template <class F>
std::function<std::string(Bytes)> via(F f) {
    return [f](Bytes b) { return error_of(f(b)); };
}

std::vector<Reader> all_readers() {
    using C = Reader::Check;
    // ClimateGenerator is listed twice because two parsers read the same resource. Code that looks
    // up a reader by name has to go on after the first match, or the second parser goes untested.
    return {
        {"Weather", via(parse_weather)},
        {"EnvironmentDescription", via(parse_environment_description)},
        {"TerrainGenerator", via(parse_terrain_generator)},
        {"MapGenerator", via(parse_map_generator)},
        {"ClimateGenerator", via(parse_climate_generator)},
        {"ClimateGenerator", via(parse_climate_generator_full)},
        {"MapDescription", via(parse_map_description)},
        {"HerdDescription", via(parse_herd_description)},
        {"FruitDescription", via(parse_fruit_description)},
        {"SpawnDescription", via(parse_spawn_description)},
        {"AnimalDescription", via(parse_animal_description)},
        {"GrowthDescription", via(parse_growth_description)},
        {"NaturalResourceDescription", via(parse_natural_resource_description)},
        {"PointList", via(parse_point_list)},
        {"DecalDescription", via(parse_decal_description)},
        {"ModelDescription", via(parse_model_description)},
        {"InteractDescription", via(parse_interact_description)},
        {"CharacterDescription", via(parse_character_description)},
        {"ComponentDescription", via(parse_component_description)},
        {"FireDescription", via(parse_fire_description)},
        {"TornadoDescription", via(parse_tornado_description)},
        {"ParticleSystem", via(parse_particle_system)},
        {"Tornado", via(parse_tornado)},
        {"ParticleDescription", via(parse_particle_description)},
        {"MaterialInstance", via(parse_material_instance), C::Named},
        {"GraphicsMesh", via(parse_graphics_mesh), C::Named},
        {"ImageBuffer", via(parse_image_buffer), C::Named},
        {"AnimationGroup", via(parse_animation_group), C::Named},
        {"template", via(parse_template_resource), C::None},
        {"picking", via(parse_picking_resource), C::None},
        {"highlight", via(parse_highlight_resource), C::None},
        {"highlight reference", via(parse_highlight_reference), C::None},
    };
}

// Returns a copy that the caller may damage. A missing name is recorded as a non-fatal failure,
// since the fatal assertions cannot be used in a function that returns a value.
std::vector<std::uint8_t> sample(const std::string& reader) {
    for (auto& s : testkit::world_sample_resources()) {
        if (s.reader == reader) return s.bytes;
    }
    ADD_FAILURE() << "no sample " << reader;
    return {};
}

TEST(WorldChain, EveryReaderReadsItsOwnTypeAndNamesAnyOther) {
    const auto samples = testkit::world_sample_resources();
    const auto readers = all_readers();
    for (const auto& reader : readers) {
        // Guards against a reader whose name matches no sample: its own type would never be read,
        // and the loop alone would not show that.
        bool had_sample = false;
        for (const auto& s : samples) {
            std::uint32_t id = 0;
            // The type id sits at offset 16, after the outer marker, size and version words and
            // the magic at 12.
            std::memcpy(&id, s.bytes.data() + 16, 4);
            const std::string got = reader.parse(s.bytes);
            // A reader that takes any type is still run on foreign samples, but its answer is
            // compared only for its own. Foreign bytes may or may not parse there, so neither
            // outcome is required.
            if (s.reader == reader.name) {
                had_sample = true;
                EXPECT_EQ(got, "ok") << reader.name;
            } else if (reader.check == Reader::Check::Described) {
                EXPECT_EQ(got, fmt::format("format error: expected {}, found {:#010x}", reader.name, id))
                    << reader.name << " given " << s.reader;
            } else if (reader.check == Reader::Check::Named) {
                EXPECT_EQ(got, fmt::format("format error: expected {}, found type id {:#010x}", reader.name, id))
                    << reader.name << " given " << s.reader;
            }
        }
        EXPECT_TRUE(had_sample) << reader.name;
    }
}

TEST(WorldChain, VersionsAndSecondWordAreNotExamined) {
    // The mesh alone reads its root version, as its layout.
    for (const auto& s : testkit::world_sample_resources()) {
        for (const auto& reader : all_readers()) {
            // No break follows a match, so both ClimateGenerator parsers get the altered bytes.
            if (reader.name != s.reader) continue;
            // Each reader starts from a fresh copy. The root version is patched at a fixed offset,
            // which holds only for samples without dependencies.
            auto b = s.bytes;
            world_put_u32(b, 8, 0xFFFFFFFFu);   // outer version
            world_put_u32(b, 20, 0x12345678u);  // second header word
            if (s.reader != "GraphicsMesh") world_put_u32(b, kRoot + 8, 0xDEADBEEFu);
            EXPECT_EQ(reader.parse(b), "ok") << s.reader;
        }
    }
}

TEST(WorldChain, ErrorsAtTheirOffsets) {
    const auto good = sample("Weather");
    // S is the outer size word: the whole file less the marker, the size word and the terminator,
    // four bytes each. The outer terminator is therefore at 8 + S.
    const std::size_t S = good.size() - 12;
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "truncated: wanted 4 bytes at 0x0"});
    // The size word here promises far more than eleven bytes, yet the error is about the version
    // word at 0x8. The version is thus read before the size is checked against the parent.
    cases.push_back({"eleven bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 11),
                     "truncated: wanted 4 bytes at 0x8"});
    {
        auto b = good;
        // A block must at least hold its four-byte version, so size 3 is too small. It is reported
        // with the same text as a size that is too large.
        world_put_u32(b, 4, 3);
        cases.push_back({"outer size 3", b, "format error: block at 0x0 (size 3) overruns parent"});
    }
    {
        auto b = good;
        world_put_u32(b, 8 + S, 0);
        cases.push_back({"outer terminator", b, "format error: block at 0x0 lacks terminator"});
    }
    {
        auto b = good;
        // This byte lies behind the outer terminator, outside every block, which is why it has an
        // error text of its own rather than counting as unread.
        b.push_back(0);
        cases.push_back({"trailing byte", b, "format error: 1 trailing bytes after resource"});
    }
    {
        auto b = good;
        b.insert(b.end() - 4, {0, 0, 0, 0});
        // The outer size grows with the inserted bytes so that the terminator is still found. What
        // remains wrong is only that nothing reads the four bytes after the root block.
        world_put_u32(b, 4, static_cast<std::uint32_t>(S + 4));
        cases.push_back({"outer unread", b, "format error: block at 0x0 has 4 unread bytes"});
    }
    {
        auto b = good;
        b.insert(b.end() - 4, {0});
        world_put_u32(b, 4, static_cast<std::uint32_t>(S + 1));
        cases.push_back({"outer one unread", b, "format error: block at 0x0 has 1 unread bytes"});
    }
    {
        auto b = good;
        world_put_u32(b, 12, 0x5412A91Eu);
        cases.push_back({"magic", b, "format error: missing resource magic"});
    }
    {
        auto b = good;
        // The count is read as a signed number, so all bits set means -1 and is refused before any
        // name is read.
        world_put_u32(b, 24, 0xFFFFFFFFu);
        cases.push_back({"dependency count", b, "format error: negative count -1"});
    }
    {
        // A dependency name with only 4 of its 8 bytes before the outer end.
        CrsBuilder c;
        // The name ends at 0x24, where the buffer still has exactly eight bytes, but the last four
        // are the outer terminator. The error shows that reads stop at the end of the block and
        // not at the end of the buffer.
        const auto outer = c.begin_block(0);
        c.u32(kResourceMagic).u32(crs_type_id("Weather")).u32(0).i32(1).str("dep").u32(0);
        c.end_block(outer);
        auto b = c.take();
        cases.push_back({"dependency tail", b, fmt::format("truncated: wanted 8 bytes at {}", hex(b.size() - 8))});
    }
    {
        auto b = good;
        world_put_u32(b, kRoot + 4, 3);
        cases.push_back({"root size 3", b, "format error: block at 0x1c (size 3) overruns parent"});
    }
    {
        // An empty body leaves a root size of 4, the version alone. The first thing Weather reads
        // is the one-byte flag of its reference, hence one byte wanted at 0x28.
        auto b = make_resource("Weather", 0, {});
        cases.push_back({"root size 4", b, "truncated: wanted 1 bytes at 0x28"});
    }
    {
        auto b = good;
        world_put_u32(b, kRoot, 0);
        cases.push_back({"root marker", b, "format error: expected block marker at 0x1c"});
    }
    {
        auto b = good;
        // The file ends with the root terminator and then the outer one, so the root's is eight
        // bytes from the end.
        world_put_u32(b, good.size() - 8, 0);
        cases.push_back({"root terminator", b, "format error: block at 0x1c lacks terminator"});
    }
    cases.push_back({"root unread", grow_root(good, {1, 2, 3}), "format error: block at 0x1c has 3 unread bytes"});
    {
        // The body does not fit Weather either, but the type is tested first and the body is never
        // reported. The width of ten in the text includes the prefix, which gives eight padded
        // digits.
        auto b = make_resource_with_type_id(0x00ABCDEFu, [](CrsBuilder& c) { c.u32(0); });
        cases.push_back({"type", b, "format error: expected Weather, found 0x00abcdef"});
    }
    for (const auto& c : cases) {
        // A damaged input that parses after all yields "ok" here and fails the comparison, so no
        // separate check for failure is needed.
        EXPECT_EQ(error_of(parse_weather(c.bytes)), c.error) << c.name;
    }
}

TEST(WorldChain, DependenciesAreReadAndDropped) {
    testkit::ResourceOptions opts;
    opts.dependencies = {"Game/A.rsc", "Game/B.rsc"};
    const auto b = make_resource(
        "FruitDescription", 0, [](CrsBuilder& c) { c.f32(1).f32(2).f32(3).no_ref(); }, opts);
    // The file reader returns the dependency names next to the record, while
    // parse_fruit_description returns the record alone. The latter must still step over both names
    // to reach the root block, which no longer lies at 0x1c.
    auto loaded = crs_read_file(b, load_fruit_description_resource);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ(loaded->dependencies, opts.dependencies);
    EXPECT_EQ(loaded->record, (FruitDescription{1, 2, 3, std::nullopt}));
    EXPECT_TRUE(parse_fruit_description(b));
}

// The seeds of the world readers' fuzz target are the samples above, written
// by running this test with HM_WORLD_SEEDS_DIR set; each must still parse, so
// that the replay walks the readers' whole paths.
TEST(WorldChain, FuzzSeedsParse) {
    if (const char* dir = std::getenv("HM_WORLD_SEEDS_DIR")) {
        int n = 0;
        for (const auto& s : testkit::world_sample_resources()) {
            std::string name = s.reader;
            for (char& ch : name) ch = ch == ' ' ? '_' : ch;
            // The two-digit number keeps names unique and sorted, and the part after it names the
            // reader. A sample called "highlight reference" at index 5 becomes
            // 05_highlight_reference.crs.
            std::ofstream out(std::filesystem::path(dir) / fmt::format("{:02}_{}.crs", n++, name), std::ios::binary);
            out.write(reinterpret_cast<const char*>(s.bytes.data()), static_cast<std::streamsize>(s.bytes.size()));
        }
    }
    // The replay reads the corpus in the source tree, whatever directory was written above. Newly
    // written seeds count here only if they were written into that folder.
    const auto dir = std::filesystem::path(HM_SOURCE_DIR) / "fuzz" / "corpus" / "world_readers";
    // Must be fatal, because the directory iterator below throws when the folder does not exist.
    ASSERT_TRUE(std::filesystem::is_directory(dir));
    const auto readers = all_readers();
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // Drops the two digits and the underscore, then turns underscores back into spaces. This
        // undoes the writing step only while the number has two digits and no reader name contains
        // an underscore itself.
        std::string name = entry.path().stem().string().substr(3);
        for (char& ch : name) ch = ch == '_' ? ' ' : ch;
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int matched = 0;
        for (const auto& reader : readers) {
            if (reader.name != name) continue;
            ++matched;
            EXPECT_EQ(reader.parse(bytes), "ok") << entry.path();
        }
        // A seed whose name fits no reader would otherwise be skipped in silence, for instance
        // after a reader has been renamed.
        EXPECT_GT(matched, 0) << entry.path();
        ++seeds;
    }
    // An empty or thinned-out folder would pass the loop without a complaint, so a lower bound is
    // set.
    EXPECT_GE(seeds, 30);
}

// ---- Generators

CrsBuilder& size_entry(CrsBuilder& b, std::int32_t base) {
    for (std::int32_t i = 0; i < 17; ++i) b.i32(base + i);
    return b;
}

TEST(Generators, TerrainGeneratorReadsBack) {
    const auto b = make_resource("TerrainGenerator", 3, [](CrsBuilder& c) {
        c.ref("Game/Terrain/Base.rsc").str("Valleys").boolean(true).str("valleys").str("s3").str("s4").i32(2);
        size_entry(c, 100);
        size_entry(c, -200);
    });
    auto t = parse_terrain_generator(b);
    ASSERT_TRUE(t) << t.error().to_string();
    EXPECT_EQ(t->reference, std::optional<std::string>("Game/Terrain/Base.rsc"));
    EXPECT_EQ(t->name, "Valleys");
    EXPECT_TRUE(t->flag);
    EXPECT_EQ(t->string_2, "valleys");
    EXPECT_EQ(t->string_3, "s3");
    EXPECT_EQ(t->string_4, "s4");
    ASSERT_EQ(t->sizes.size(), 2u);
    // The second entry is examined because it also proves that the first one consumed exactly 17
    // words. With base -200, reserved_7 at position 7 gives -193 and droplet_count at position 16
    // gives -184.
    const auto& e = t->sizes[1];
    EXPECT_EQ(e.map_size, -200);
    EXPECT_EQ(e.flat_radius_max, -197);
    EXPECT_EQ(e.reserved_7, -193);
    EXPECT_EQ(e.branch_river_count, -192);
    EXPECT_EQ(e.lake_radius_max, -188);
    EXPECT_EQ(e.lake_lobe_radius_max, -185);
    EXPECT_EQ(e.droplet_count, -184);
    EXPECT_EQ(t->sizes[0].lake_count_min, 109);
}

TEST(Generators, TerrainGeneratorEdges) {
    auto head = [](CrsBuilder& c) { c.no_ref().str("T").boolean(false).str("").str("").str(""); };
    // reference flag 1, "T" (4 + 2), flag, three empty strings (4 + 1 each).
    const std::size_t sizes_at = kBody + 1 + 6 + 1 + 15;
    {
        auto t = parse_terrain_generator(make_resource("TerrainGenerator", 0, [&](CrsBuilder& c) {
            head(c);
            c.i32(0);
        }));
        ASSERT_TRUE(t) << t.error().to_string();
        EXPECT_TRUE(t->sizes.empty());
    }
    {
        auto b = make_resource("TerrainGenerator", 0, [&](CrsBuilder& c) {
            head(c);
            c.i32(1);
            // The entry lacks its last word, and three stray bytes are left in its place. They are
            // too few for a word, so the error names the spot where it should start: 63 + 4 + 64 =
            // 131, or 0x83.
            for (int i = 0; i < 16; ++i) c.i32(i);
            c.u8(0).u8(0).u8(0);
        });
        EXPECT_EQ(error_of(parse_terrain_generator(b)),
                  fmt::format("truncated: wanted 4 bytes at {}", hex(sizes_at + 4 + 16 * 4)));
    }
    {
        auto b = make_resource("TerrainGenerator", 0, [&](CrsBuilder& c) {
            head(c);
            c.i32(-1);
        });
        EXPECT_EQ(error_of(parse_terrain_generator(b)), "format error: negative count -1");
    }
    {
        // The type test comes first, even when the root block is damaged.
        auto b = make_resource("TerrainGenerator", 0, [&](CrsBuilder& c) {
            head(c);
            c.i32(0);
        });
        // A zeroed root marker is an error of its own, so the expected text can appear only if the
        // type id in the header is judged before the root block is opened.
        world_put_u32(b, kRoot, 0);
        EXPECT_EQ(error_of(parse_map_generator(b)),
                  fmt::format("format error: expected MapGenerator, found {:#010x}", crs_type_id("TerrainGenerator")));
    }
}

// Writes the fields in file order. With empty_lists every list shrinks to a zero count while the
// single values stay, so the same reader is tried on both shapes.
void write_map_generator(CrsBuilder& c, bool empty_lists) {
    auto list = [&](std::vector<std::string> v) { c.strings(empty_lists ? std::vector<std::string>{} : v); };
    c.ref("Dialog/Start.rsc")
        .str("Medium")
        .str("desc_medium")
        .boolean(true)
        .i32(24)
        .f32(2.5f)
        .str("Template/Citizen.rsc");
    if (empty_lists) {
        c.i32(0);
    } else {
        // Two households, each a flag byte followed by a count word.
        c.i32(2).boolean(true).i32(3).boolean(false).i32(0);
    }
    list({"Template/Oak.rsc", "Template/Pine.rsc"});
    if (empty_lists) {
        c.i32(0);
    } else {
        // One start entity: a template name and five words, which the reader gathers into an
        // array.
        c.i32(1).str("Template/Hall.rsc").u32(11).u32(12).u32(13).u32(14).u32(15);
    }
    list({"Template/Deer.rsc"});
    list({"x"});
    list({"r1a", "r1b"});
    list({"r2"});
    list({"Template/Cow.rsc", "Template/Sheep.rsc"});
    // From here on the fields are written whether or not the lists are empty. The values differ,
    // so a reader that is out of step after the lists cannot match them.
    c.i32(3).i32(4).i32(5).f32(-6.5f).f32(7.5f).f32(8.5f);
    for (std::uint32_t i = 0; i < 8; ++i) c.u32(100 + i);
    c.str("s5").str("s6").f32(0.75f).i32(2).str("s7").f32(1.25f);
}

TEST(Generators, MapGeneratorReadsBack) {
    auto m =
        parse_map_generator(make_resource("MapGenerator", 0, [](CrsBuilder& c) { write_map_generator(c, false); }));
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(m->description_table, std::optional<std::string>("Dialog/Start.rsc"));
    EXPECT_EQ(m->name, "Medium");
    EXPECT_EQ(m->description_key, "desc_medium");
    EXPECT_TRUE(m->flag);
    EXPECT_EQ(m->start_radius, 24);
    EXPECT_EQ(m->citizen_spread, 2.5f);
    EXPECT_EQ(m->citizen_template, "Template/Citizen.rsc");
    EXPECT_EQ(m->start_households, (std::vector<StartHousehold>{{true, 3}, {false, 0}}));
    EXPECT_EQ(m->seed_templates, (std::vector<std::string>{"Template/Oak.rsc", "Template/Pine.rsc"}));
    EXPECT_EQ(m->start_entities, (std::vector<StartEntity>{{"Template/Hall.rsc", {11, 12, 13, 14, 15}}}));
    EXPECT_EQ(m->herd_templates, std::vector<std::string>{"Template/Deer.rsc"});
    EXPECT_EQ(m->string_list_3, std::vector<std::string>{"x"});
    EXPECT_EQ(m->random_templates_1, (std::vector<std::string>{"r1a", "r1b"}));
    EXPECT_EQ(m->random_templates_2, std::vector<std::string>{"r2"});
    EXPECT_EQ(m->livestock_templates, (std::vector<std::string>{"Template/Cow.rsc", "Template/Sheep.rsc"}));
    EXPECT_EQ(m->random_pick_count_1, 3);
    EXPECT_EQ(m->random_pick_count_2, 4);
    EXPECT_EQ(m->livestock_count, 5);
    EXPECT_EQ(m->livestock_offset_x, -6.5f);
    EXPECT_EQ(m->livestock_offset_y, 7.5f);
    EXPECT_EQ(m->livestock_value, 8.5f);
    EXPECT_EQ(m->counts, (std::array<std::uint32_t, 8>{100, 101, 102, 103, 104, 105, 106, 107}));
    EXPECT_EQ(m->string_5, "s5");
    EXPECT_EQ(m->string_6, "s6");
    EXPECT_EQ(m->ambience_value_1, 0.75f);
    EXPECT_EQ(m->ambience_count, 2);
    EXPECT_EQ(m->string_7, "s7");
    EXPECT_EQ(m->ambience_value_2, 1.25f);

    auto empty =
        parse_map_generator(make_resource("MapGenerator", 0, [](CrsBuilder& c) { write_map_generator(c, true); }));
    ASSERT_TRUE(empty) << empty.error().to_string();
    EXPECT_TRUE(empty->start_households.empty());
    EXPECT_TRUE(empty->livestock_templates.empty());
    // This is the last field of the body. Reading it correctly shows that each empty list consumed
    // its count word and nothing more.
    EXPECT_EQ(empty->ambience_value_2, 1.25f);
}

// Both climate chains over the same resources.
TEST(Generators, ClimateGeneratorTwinChains) {
    // The number of floats is the only thing that varies. A complete body needs 4 + 12 * 4 + 3 =
    // 55 of them.
    auto climate = [](int floats) {
        return make_resource("ClimateGenerator", 0, [=](CrsBuilder& c) {
            c.ref("Climate/Base.rsc").str("Temperate").boolean(true);
            for (int i = 0; i < floats; ++i) c.f32(static_cast<float>(i));
        });
    };
    const auto full = climate(55);
    auto head = parse_climate_generator(full);
    ASSERT_TRUE(head) << head.error().to_string();
    EXPECT_EQ(*head, (ClimateGeneratorHead{"Climate/Base.rsc", "Temperate", true}));
    auto all = parse_climate_generator_full(full);
    ASSERT_TRUE(all) << all.error().to_string();
    EXPECT_EQ(all->name, "Temperate");
    EXPECT_EQ(all->climate_values, (std::array<float, 4>{0, 1, 2, 3}));
    EXPECT_EQ(all->monthly_weather[0], (std::array<float, 4>{4, 5, 6, 7}));
    // Each float equals its index, so month 11 starts at 4 + 11 * 4 = 48 and the closing three
    // values begin at 52.
    EXPECT_EQ(all->monthly_weather[11], (std::array<float, 4>{48, 49, 50, 51}));
    EXPECT_EQ(all->climate_values_2, (std::array<float, 3>{52, 53, 54}));

    // ref (1 + 4 + 17), name (4 + 10), flag: the floats start here.
    const std::size_t floats_at = kBody + 22 + 14 + 1;
    const auto longer = grow_root(full, {9, 9, 9, 9});
    // The head parser stops after the flag and does not object to unread bytes, whereas the full
    // parser must use up the root block. The same resource therefore passes one and fails the
    // other.
    EXPECT_EQ(parse_climate_generator(longer), head);
    EXPECT_EQ(error_of(parse_climate_generator_full(longer)), "format error: block at 0x1c has 4 unread bytes");
    // With 54 floats the last one is missing at 77 + 216 = 293, or 0x125. With 56, one float of
    // four bytes is left over.
    EXPECT_EQ(error_of(parse_climate_generator_full(climate(54))),
              fmt::format("truncated: wanted 4 bytes at {}", hex(floats_at + 54 * 4)));
    EXPECT_EQ(error_of(parse_climate_generator_full(climate(56))), "format error: block at 0x1c has 4 unread bytes");
    // Anything at all after the flag satisfies the head.
    EXPECT_EQ(parse_climate_generator(climate(0)), head);

    const auto no_flag =
        make_resource("ClimateGenerator", 0, [](CrsBuilder& c) { c.ref("Climate/Base.rsc").str("Temperate"); });
    EXPECT_EQ(error_of(parse_climate_generator(no_flag)),
              fmt::format("truncated: wanted 1 bytes at {}", hex(floats_at - 1)));
    // Both parsers read the same opening fields, so a missing flag has to give the same error at
    // the same offset in each.
    EXPECT_EQ(error_of(parse_climate_generator_full(no_flag)), error_of(parse_climate_generator(no_flag)));
}

TEST(Generators, MapDescriptionReadsBack) {
    auto m = parse_map_description(make_resource("MapDescription", 0, [](CrsBuilder& c) {
        // The two words differ and the flags alternate, so a read that slips by one field does not
        // match the record.
        c.u32(0xCAFEu).str("map").boolean(false).boolean(true).boolean(false).u32(0xF00Du);
    }));
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(*m, (MapDescription{0xCAFEu, "map", false, true, false, 0xF00Du}));
}

// ---- Weather and environment

void weather_body(CrsBuilder& c, int values) {
    c.no_ref().i32(-3).f32(0.5f).f32(-0.25f).f32(-1).f32(3).f32(1.5f).boolean(true);
    for (int i = 0; i < 6; ++i) c.f32(10.0f + static_cast<float>(i));
    c.f32(0.125f).u32(7).u32(8).u32(9);
    for (int i = 0; i < values; ++i) c.f32(20.0f + static_cast<float>(i));
}

TEST(WeatherAndEnvironment, WeatherReadsBack) {
    const auto b = make_resource("Weather", 0, [](CrsBuilder& c) { weather_body(c, 5); });
    // The 86 bytes are 1 for the absent reference, 4 + 20 + 1 up to the flag, 24 for the volume,
    // 16 for the next four words and 20 for the values. The other 8 are the two terminators.
    EXPECT_EQ(b.size(), kBody + 86 + 8);  // the smallest body
    auto w = parse_weather(b);
    ASSERT_TRUE(w) << w.error().to_string();
    EXPECT_FALSE(w->reference);
    EXPECT_EQ(w->drop_count, -3);
    EXPECT_EQ(w->direction_x, 0.5f);
    EXPECT_EQ(w->direction_y, -0.25f);
    EXPECT_EQ(w->direction_z, -1.0f);
    EXPECT_EQ(w->speed_min, 3.0f);
    EXPECT_EQ(w->speed_range, 1.5f);
    EXPECT_TRUE(w->flag);
    EXPECT_EQ(w->volume, (Box6f{10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(w->state_value, 0.125f);
    EXPECT_EQ(w->word_1, 7u);
    EXPECT_EQ(w->word_3, 9u);
    EXPECT_EQ(w->values, (Vec5f{20, 21, 22, 23, 24}));

    const auto short_body = make_resource("Weather", 0, [](CrsBuilder& c) {
        weather_body(c, 4);
        c.u8(0).u8(0).u8(0);
    });
    // Four values end at body offset 66 + 16 = 82. The three bytes behind them do not make up a
    // float, so the fifth value is reported missing at its start.
    EXPECT_EQ(error_of(parse_weather(short_body)), fmt::format("truncated: wanted 4 bytes at {}", hex(kBody + 82)));
}

TEST(WeatherAndEnvironment, EnvironmentMonths) {
    auto env = [](int months, bool pair) {
        return make_resource("EnvironmentDescription", 0, [=](CrsBuilder& c) {
            c.ref("Env/Base.rsc");
            if (pair) {
                // The count is of pairs, not of references, so 2 is followed by four references.
                // The first pair is absent on both sides and the second present on both.
                c.i32(2).no_ref().no_ref().ref("a").ref("b");
            } else {
                c.i32(0);
            }
            // No month count is written. The reader expects twelve records of eight words, 32
            // bytes each, and the words vary with m so that months cannot be confused.
            for (int m = 0; m < months; ++m) {
                c.u32(m).u32(m + 100).u32(m + 200).f32(1).f32(2).f32(3).f32(4).f32(static_cast<float>(m));
            }
        });
    };
    auto e = parse_environment_description(env(12, true));
    ASSERT_TRUE(e) << e.error().to_string();
    EXPECT_EQ(e->reference_pairs, (std::vector<ReferencePair>{{std::nullopt, std::nullopt}, {"a", "b"}}));
    EXPECT_EQ(e->months[11], (EnvironmentMonth{11, 111, 211, 1, 2, 3, 4, 11}));
    EXPECT_TRUE(parse_environment_description(env(12, false)));

    const std::size_t months_at = kBody + 1 + 4 + 13 + 4;  // reference "Env/Base.rsc", pair count 0
    // The twelfth month is missing at 62 + 352 = 414, or 0x19e. A thirteenth is not rejected as
    // such but stays behind as 32 unread bytes.
    EXPECT_EQ(error_of(parse_environment_description(env(11, false))),
              fmt::format("truncated: wanted 4 bytes at {}", hex(months_at + 11 * 32)));
    EXPECT_EQ(error_of(parse_environment_description(env(13, false))),
              "format error: block at 0x1c has 32 unread bytes");
    const auto negative = make_resource("EnvironmentDescription", 0, [](CrsBuilder& c) { c.no_ref().i32(-2); });
    EXPECT_EQ(error_of(parse_environment_description(negative)), "format error: negative count -2");
}

// ---- Nature

TEST(Nature, RecordsReadBack) {
    auto herd = parse_herd_description(make_resource("HerdDescription", 0, [](CrsBuilder& c) {
        c.ref("Template/Deer.rsc").u32(1).u32(2).f32(3).f32(4).u32(5).f32(6);
    }));
    ASSERT_TRUE(herd) << herd.error().to_string();
    EXPECT_EQ(*herd, (HerdDescription{"Template/Deer.rsc", 1, 2, 3, 4, 5, 6}));

    auto fruit = parse_fruit_description(
        make_resource("FruitDescription", 0, [](CrsBuilder& c) { c.f32(1).f32(2).f32(3).ref("Apple"); }));
    ASSERT_TRUE(fruit) << fruit.error().to_string();
    EXPECT_EQ(*fruit, (FruitDescription{1, 2, 3, "Apple"}));

    auto growth = make_resource("GrowthDescription", 0, [](CrsBuilder& c) {
        c.f32(1).f32(2).f32(3).boolean(true).f32(4).f32(5).boolean(false).f32(6).f32(7).boolean(true);
        c.u32(11).u32(12).u32(13).f32(8).u32(14).u32(15).f32(9).boolean(true);
    });
    EXPECT_EQ(growth.size(), kBody + 60 + 8);
    auto g = parse_growth_description(growth);
    ASSERT_TRUE(g) << g.error().to_string();
    // The flags are spread through the file but come last in the record, where they keep their
    // file order: true, false, true, true.
    EXPECT_EQ(*g, (GrowthDescription{1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 8, 14, 15, 9, true, false, true, true}));
    // Removing a byte shifts the terminators, so both size words must be lowered to match.
    // Otherwise a block error would hide the truncation that is being tested. The root size
    // becomes 4 for the version plus the 59 bytes left.
    growth.erase(growth.end() - 9);  // the last flag, before both terminators
    world_put_u32(growth, 4, static_cast<std::uint32_t>(growth.size() - 12));
    world_put_u32(growth, kRoot + 4, 4 + 59);
    EXPECT_EQ(error_of(parse_growth_description(growth)),
              fmt::format("truncated: wanted 1 bytes at {}", hex(kBody + 59)));

    const auto natural = make_resource("NaturalResourceDescription", 0, [](CrsBuilder& c) {
        c.no_ref().f32(1).f32(2).f32(3).f32(4).f32(5).boolean(true).f32(6).f32(7).f32(8).f32(9).u32(21);
        c.f32(10).f32(11).f32(12).boolean(false).u64(0x1111222233334444ull).u64(5).u32(22).no_ref().f32(13);
    });
    // Each absent reference takes a single byte, the two 64-bit words take eight each, and nothing
    // is padded for alignment. That gives 80 bytes, the smallest this record can be.
    EXPECT_EQ(natural.size(), kBody + 80 + 8);
    auto n = parse_natural_resource_description(natural);
    ASSERT_TRUE(n) << n.error().to_string();
    EXPECT_EQ(*n,
              (NaturalResourceDescription{
                  std::nullopt, 1, 2, 3, 4, 5, true, 6, 7, 8, 9, 21, 10, 11, 12, false, 0x1111222233334444ull, 5, 22,
                  std::nullopt, 13}));
}

TEST(Nature, SpawnEntries) {
    auto spawn = [](std::int32_t count, const std::function<void(CrsBuilder&)>& items) {
        return parse_spawn_description(make_resource("SpawnDescription", 0, [&](CrsBuilder& c) {
            c.i32(count);
            // Calling an empty function object would throw, so cases that write only a count pass
            // {} and are skipped here.
            if (items) items(c);
        }));
    };
    auto s = spawn(2, [](CrsBuilder& c) { c.no_ref().f32(1).f32(2).ref("Oak").f32(3).f32(4); });
    ASSERT_TRUE(s) << s.error().to_string();
    EXPECT_EQ(s->entries, (std::vector<SpawnEntry>{{std::nullopt, 1, 2}, {"Oak", 3, 4}}));
    EXPECT_EQ(error_of(spawn(-1, {})), "format error: negative count -1");
    auto none = spawn(0, {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->entries.empty());
    EXPECT_EQ(error_of(spawn(0, [](CrsBuilder& c) { c.u8(0); })), "format error: block at 0x1c has 1 unread bytes");
    // A count far beyond the bytes fails at the first missing entry.
    EXPECT_EQ(error_of(spawn(0x7FFFFFFF, [](CrsBuilder& c) { c.no_ref().f32(1).f32(2); })),
              fmt::format("truncated: wanted 1 bytes at {}", hex(kBody + 4 + 9)));
}

TEST(Nature, AnimalReferences) {
    auto animal = [](std::int32_t count, const std::function<void(CrsBuilder&)>& refs) {
        return parse_animal_description(make_resource("AnimalDescription", 0, [&](CrsBuilder& c) {
            c.i32(count);
            if (refs) refs(c);
            // These fields directly follow the references. If a count of zero or less made the
            // reader consume anything, word_1 would no longer be 1.
            c.u32(1).u32(2).f32(3).f32(4).f32(5).f32(6).f32(7).boolean(true);
        }));
    };
    auto a = animal(3, [](CrsBuilder& c) { c.ref("Sound/Moo.rsc").no_ref().ref("x"); });
    ASSERT_TRUE(a) << a.error().to_string();
    // An absent reference comes back as an empty string here, not as a missing optional. The body
    // holds five floats, 3 to 7, so value_6 is 4 without bytes of its own in the file.
    EXPECT_EQ(*a, (AnimalDescription{{"Sound/Moo.rsc", "", "x"}, 1, 2, 3, 4, 5, 6, 7, 4.0f, true}));
    // Unlike the other lists, a negative count is accepted here and means no references. The
    // smallest integer is included because negating it or subtracting from it would overflow.
    for (std::int32_t count : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        auto none = animal(count, {});
        ASSERT_TRUE(none) << count << ": " << none.error().to_string();
        EXPECT_TRUE(none->references.empty());
        EXPECT_EQ(none->word_1, 1u);
        EXPECT_EQ(none->value_6, 4.0f);
    }
}

}  // namespace
}  // namespace hm::formats
