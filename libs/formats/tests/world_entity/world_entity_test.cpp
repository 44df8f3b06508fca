// Entity descriptions, disasters, particles, node meshes, picking and highlights.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "hm/formats/world/disasters.hpp"
#include "hm/formats/world/entity.hpp"
#include "hm/formats/world/particles.hpp"
#include "hm/formats/world/templates.hpp"
#include "hm/formats/datagen/particle_builders.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/world_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;
using testkit::make_resource_with_type_id;

// Offset of the first root block. Its header takes 12 bytes, with the size field 4 bytes in, so
// the body starts at 0x28.
constexpr std::size_t kEntityRoot = 0x1c;
constexpr std::size_t kEntityBody = 0x28;

using testkit::error_of;
// wanted is the full size of the read that failed, not the number of bytes missing.
std::string entity_truncated(std::uint64_t wanted, std::size_t at) {
    return fmt::format("truncated: wanted {} bytes at {:#x}", wanted, at);
}

// A resource of two root blocks, as ParticleSystem and Tornado are stored.
std::vector<std::uint8_t> two_blocks(std::string_view type, const std::function<void(CrsBuilder&)>& head,
                                     const std::function<void(CrsBuilder&)>& own) {
    // The two blocks stand one after the other at root level, not nested. An empty own leaves the
    // second one out altogether, which SecondBlockErrors uses.
    return make_resource_with_type_id(crs_type_id(type), [&](CrsBuilder& b) {
        b.block(0, head);
        if (own) b.block(0, own);
    });
}

// Consecutive values show which stored word ended up in which field, since a swapped or skipped
// word changes the number.
void words(CrsBuilder& c, std::uint32_t from, int n) {
    for (int i = 0; i < n; ++i) c.u32(from + static_cast<std::uint32_t>(i));
}

// ---- Entity descriptions

TEST(EntityDescriptions, PointList) {
    // After two strings come two counted lists with the same entry layout: name, three floats and
    // a word. The word 0xFFFFFFFF has to survive as it is.
    auto p = parse_point_list(make_resource("PointList", 0, [](CrsBuilder& c) {
        c.str("list").str("").i32(1).str("chimney").f32(1).f32(2).f32(3).u32(0xFFFFFFFFu);
        c.i32(2).str("Use").f32(4).f32(5).f32(6).u32(0).str("build").f32(-1).f32(0).f32(1).u32(2);
    }));
    ASSERT_TRUE(p) << p.error().to_string();
    EXPECT_EQ(p->string_1, "list");
    EXPECT_EQ(p->points, (std::vector<NamedPoint>{{"chimney", 1, 2, 3, 0xFFFFFFFFu}}));
    // Names are kept as stored; "Use" is not "use".
    EXPECT_EQ(p->action_points, (std::vector<NamedPoint>{{"Use", 4, 5, 6, 0}, {"build", -1, 0, 1, 2}}));
    auto empty =
        parse_point_list(make_resource("PointList", 0, [](CrsBuilder& c) { c.str("").str("").i32(0).i32(0); }));
    ASSERT_TRUE(empty);
    // Two zero counts are a valid list, not an error.
    EXPECT_TRUE(empty->points.empty() && empty->action_points.empty());
}

TEST(EntityDescriptions, DecalModelInteractComponent) {
    // refs writes a count and then the references, each of which may be absent. The second count
    // is of four-float vectors, so eight floats follow it.
    auto d = parse_decal_description(make_resource("DecalDescription", 0, [](CrsBuilder& c) {
        c.f32(1.5f).refs({std::nullopt, "Tex/Road.rsc"}).f32(2.5f).i32(2).f32(1).f32(2).f32(3).f32(4);
        c.f32(5).f32(6).f32(7).f32(8).boolean(true).boolean(false);
    }));
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(
        *d, (DecalDescription{1.5f, {std::nullopt, "Tex/Road.rsc"}, 2.5f, {{1, 2, 3, 4}, {5, 6, 7, 8}}, true, false}));
    // The plain zero counts stand where refs and the vectors would be, so both lists are empty and
    // the fields after them still line up.
    auto bare = parse_decal_description(make_resource(
        "DecalDescription", 0, [](CrsBuilder& c) { c.f32(0).i32(0).f32(0).i32(0).boolean(false).boolean(false); }));
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->images.empty());

    // Each variant is an optional reference followed by its own counted mesh list. The second
    // variant has a reference and no meshes, the reverse of the first, so neither part depends on
    // the other.
    auto m = parse_model_description(make_resource("ModelDescription", 0, [](CrsBuilder& c) {
        c.i32(2).no_ref().refs({"Mesh/A.rsc", std::nullopt, "Mesh/C.rsc"}).ref("Variant").refs({});
        c.u32(7).u32(8).boolean(true);
    }));
    ASSERT_TRUE(m) << m.error().to_string();
    ASSERT_EQ(m->variants.size(), 2u);
    EXPECT_FALSE(m->variants[0].reference);
    // The none entry keeps its place, so C stays at index 2.
    EXPECT_EQ(m->variants[0].meshes, (std::vector<CrsReference>{"Mesh/A.rsc", std::nullopt, "Mesh/C.rsc"}));
    EXPECT_EQ(m->variants[1], (ModelVariant{"Variant", {}}));
    EXPECT_EQ(m->word_1, 7u);
    EXPECT_EQ(m->word_2, 8u);
    EXPECT_TRUE(m->flag);

    auto i =
        parse_interact_description(make_resource("InteractDescription", 0, [](CrsBuilder& c) { c.ref("Points.rsc"); }));
    ASSERT_TRUE(i);
    EXPECT_EQ(i->point_list, std::optional<std::string>("Points.rsc"));

    // The references carry a suffix after a colon, which the parser keeps as part of the string
    // and does not split off.
    auto comp = parse_component_description(make_resource("ComponentDescription", 0, [](CrsBuilder& c) {
        c.u32(3).refs({"Template/House.rsc:model", std::nullopt, "Template/House.rsc:character"});
    }));
    ASSERT_TRUE(comp);
    EXPECT_EQ(*comp,
              (ComponentDescription{3, {"Template/House.rsc:model", std::nullopt, "Template/House.rsc:character"}}));
}

TEST(EntityDescriptions, CharacterFlagStandsAmongTheFloats) {
    auto character = [](int floats_after_flag) {
        // Seven floats, a one-byte flag and then more floats, so the floats after the flag are not
        // aligned to four bytes. In the record the flag comes last.
        return make_resource("CharacterDescription", 0, [=](CrsBuilder& c) {
            for (int i = 1; i <= 7; ++i) c.f32(static_cast<float>(i));
            c.boolean(true);
            for (int i = 0; i < floats_after_flag; ++i) c.f32(8.0f + static_cast<float>(i));
        });
    };
    auto c = parse_character_description(character(2));  // 37 bytes
    ASSERT_TRUE(c) << c.error().to_string();
    EXPECT_EQ(*c, (CharacterDescription{1, 2, 3, 4, 5, 6, 7, 8, 9, true}));
    auto shorter = character(2);
    // Eight closing bytes follow the body, so the ninth byte from the end is the body's last.
    shorter.erase(shorter.end() - 9);  // the last byte of the body
    // Both size fields must shrink with the data, so that the failure comes from the float read
    // and not from a size that no longer fits. The root size counts 4 header bytes plus the 36
    // body bytes that remain.
    std::uint32_t outer = static_cast<std::uint32_t>(shorter.size() - 12), root = 4 + 36;
    std::memcpy(shorter.data() + 4, &outer, 4);
    std::memcpy(shorter.data() + kEntityRoot + 4, &root, 4);
    // The last float starts at 28 + 1 + 4 = 33 and has only three bytes left.
    EXPECT_EQ(error_of(parse_character_description(shorter)), entity_truncated(4, kEntityBody + 33));
    // Pins the default values of a record that was never read; changing one in the struct has to
    // be done here too.
    EXPECT_EQ((CharacterDescription{}), (CharacterDescription{0.25f, 0.0f, 0.85f, 0.1f, 1, 1, 1, 0.0f, -10.0f, false}));
}

TEST(EntityDescriptions, NegativeCountsAndTypeNames) {
    struct Case {
        const char* name;
        std::string got;
    };
    // Each body stops right after its -1, so the count has to be refused before anything behind it
    // is read. Where a count comes later, the fields before it are written validly, to reach it.
    const Case cases[] = {
        {"points",
         error_of(parse_point_list(make_resource("PointList", 0, [](CrsBuilder& c) { c.str("").str("").i32(-1); })))},
        {"action points", error_of(parse_point_list(
                              make_resource("PointList", 0, [](CrsBuilder& c) { c.str("").str("").i32(0).i32(-1); })))},
        {"images", error_of(parse_decal_description(
                       make_resource("DecalDescription", 0, [](CrsBuilder& c) { c.f32(0).i32(-1); })))},
        {"vectors", error_of(parse_decal_description(
                        make_resource("DecalDescription", 0, [](CrsBuilder& c) { c.f32(0).i32(0).f32(0).i32(-1); })))},
        {"variants",
         error_of(parse_model_description(make_resource("ModelDescription", 0, [](CrsBuilder& c) { c.i32(-1); })))},
        {"meshes", error_of(parse_model_description(
                       make_resource("ModelDescription", 0, [](CrsBuilder& c) { c.i32(1).no_ref().i32(-1); })))},
        {"components", error_of(parse_component_description(
                           make_resource("ComponentDescription", 0, [](CrsBuilder& c) { c.u32(0).i32(-1); })))},
        {"emitters", error_of(parse_particle_description(
                         make_resource("ParticleDescription", 0, [](CrsBuilder& c) { c.i32(-1); })))},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, "format error: negative count -1") << c.name;

    const auto model =
        make_resource("ModelDescription", 0, [](CrsBuilder& c) { c.i32(0).u32(0).u32(0).boolean(false); });
    // The same bytes are refused by the parser of another type and accepted by their own loader,
    // so it is the type id that decides.
    EXPECT_EQ(error_of(parse_decal_description(model)),
              fmt::format("format error: expected DecalDescription, found {:#010x}", crs_type_id("ModelDescription")));
    EXPECT_TRUE(load_model_description(model));
}

// ---- Fire and tornado descriptions

TEST(Disasters, FixedBodies) {
    // Written as integers 1 to 11, so each field shows its place in the body. The float fields are
    // read back with bit_cast, since the same bits as a float would be a tiny number.
    auto fire = [](int words_n) {
        return parse_fire_description(
            make_resource("FireDescription", 0, [=](CrsBuilder& c) { words(c, 1, words_n); }));
    };
    auto f = fire(11);
    ASSERT_TRUE(f) << f.error().to_string();
    EXPECT_EQ(f->word_1, 3u);
    EXPECT_EQ(f->word_3, 7u);
    EXPECT_EQ(f->word_5, 11u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(f->value_1), 1u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(f->value_6), 9u);
    // Bytes left over in a block are an error just as missing ones are: eleven words fill the
    // body, a twelfth leaves 4 unread.
    EXPECT_EQ(error_of(fire(12)), "format error: block at 0x1c has 4 unread bytes");
    EXPECT_EQ(error_of(fire(10)), entity_truncated(4, kEntityBody + 40));

    // The full body is 4 + 4 + 4 + 8 + 4 = 24 bytes, and cutting it at a chosen length picks the
    // field that fails.
    auto tornado = [](std::size_t body_bytes) {
        CrsBuilder full;
        full.f32(1.5f).u32(2).u32(3).u64(0x0102030405060708ull).u32(5);
        auto bytes = full.take();
        bytes.resize(body_bytes);
        return parse_tornado_description(
            make_resource("TornadoDescription", 0, [&](CrsBuilder& c) { c.bytes(bytes); }));
    };
    auto t = tornado(24);
    ASSERT_TRUE(t) << t.error().to_string();
    EXPECT_EQ(*t, (TornadoDescription{1.5f, 2, 3, 0x0102030405060708ull, 5}));
    // At 19 bytes the 8-byte value at offset 12 has seven left; at 23 the last word at offset 20
    // has three.
    EXPECT_EQ(error_of(tornado(19)), entity_truncated(8, kEntityBody + 12));
    EXPECT_EQ(error_of(tornado(23)), entity_truncated(4, kEntityBody + 20));
}

// ---- Particles

void particle_system_own(CrsBuilder& c, std::size_t bytes) {
    // The full body is 168 bytes. Several integers equal their own offset, such as 20, 24, 136,
    // 140, 152 and 160, so a misplaced read shows at once. The copy is built apart so that it can
    // be cut to the requested length.
    CrsBuilder own;
    own.f32(1).f32(2).f32(3).u64(0xAABBCCDD00112233ull).u32(20).u32(24).f32(4).f32(5);
    own.f32(6).f32(7).f32(8);
    for (int i = 0; i < 15; ++i) own.f32(100.0f + static_cast<float>(i));
    own.f32(9).f32(10).f32(11).f32(12).f32(13).f32(14).f32(15).u32(136).u32(140).u32(0xFFFFFFFFu).u32(0x7FC00001u);
    own.u64(152).u64(160);
    auto b = own.take();
    b.resize(bytes);
    c.bytes(b);
}

TEST(Particles, ParticleSystemReadsBothBlocks) {
    const auto b = two_blocks(
        "ParticleSystem", [](CrsBuilder& c) { c.boolean(true).u32(5).u32(6).ref("Tex/Smoke.rsc"); },
        [](CrsBuilder& c) { particle_system_own(c, 168); });
    auto p = parse_particle_system(b);
    ASSERT_TRUE(p) << p.error().to_string();
    EXPECT_TRUE(p->flag);
    EXPECT_EQ(p->word_1, 5u);
    EXPECT_EQ(p->word_2, 6u);
    EXPECT_EQ(p->reference, std::optional<std::string>("Tex/Smoke.rsc"));
    EXPECT_EQ(p->long_1, 0xAABBCCDD00112233ull);
    EXPECT_EQ(p->word_4, 24u);
    EXPECT_EQ(p->value_5, 5.0f);
    EXPECT_EQ(p->vector_1, (Vec3f{6, 7, 8}));
    // The fifteen floats run from 100 to 114, so checking both ends shows that the run starts and
    // stops in the right place.
    EXPECT_EQ(p->values_15[0], 100.0f);
    EXPECT_EQ(p->values_15[14], 114.0f);
    EXPECT_EQ(p->vector_2, (Vec3f{9, 10, 11}));
    EXPECT_EQ(p->vector_3, (Vec4f{12, 13, 14, 15}));
    EXPECT_EQ(p->word_5, 136u);
    EXPECT_EQ(p->word_6, 140u);
    // Word pairs keep their bits, even those of a NaN.
    EXPECT_EQ(p->word_pair, (WordPair{0xFFFFFFFFu, 0x7FC00001u}));
    EXPECT_EQ(p->long_2, 152u);
    EXPECT_EQ(p->long_3, 160u);
}

TEST(Particles, SecondBlockErrors) {
    // Ten bytes: a flag, two words and one byte for the absent reference.
    auto head = [](CrsBuilder& c) { c.boolean(false).u32(1).u32(2).no_ref(); };
    // The block adds 12 header bytes and a 4-byte terminator to its body, so the second block
    // would start at 28 + 16 + 10 = 54.
    const std::size_t second = kEntityRoot + 16 + 10;  // after the head block and its terminator
    // With no second block the read fails on the marker itself, at the place where the block
    // should begin.
    EXPECT_EQ(error_of(parse_particle_system(two_blocks("ParticleSystem", head, {}))), entity_truncated(4, second));
    // A plain zero word stands where the second block's marker belongs, so there are enough bytes
    // but the wrong value.
    const auto stray = make_resource_with_type_id(crs_type_id("ParticleSystem"), [&](CrsBuilder& b) {
        b.block(0, head);
        b.u32(0);
    });
    EXPECT_EQ(error_of(parse_particle_system(stray)),
              fmt::format("format error: expected block marker at {:#x}", second));
    const auto short_own = two_blocks("ParticleSystem", head, [](CrsBuilder& c) { particle_system_own(c, 167); });
    // The last 8-byte value starts at 160 in the second body and has only seven bytes. The 12 is
    // the second block's own header.
    EXPECT_EQ(error_of(parse_particle_system(short_own)), entity_truncated(8, second + 12 + 160));
    // The second block is complete here, so the error can only come from the extra byte in the
    // first.
    const auto head_unread = two_blocks(
        "ParticleSystem",
        [&](CrsBuilder& c) {
            head(c);
            c.u8(0);
        },
        [](CrsBuilder& c) { particle_system_own(c, 168); });
    EXPECT_EQ(error_of(parse_particle_system(head_unread)), "format error: block at 0x1c has 1 unread bytes");
    // The type is checked before the blocks: these bytes also have a short second block, yet the
    // error is about the type.
    EXPECT_EQ(error_of(parse_tornado(short_own)),
              fmt::format("format error: expected Tornado, found {:#010x}", crs_type_id("ParticleSystem")));
}

TEST(Particles, TornadoKeepsHeadWordAndReference) {
    // Only the second word and the reference of the head block reach the record. The flag and the
    // first word are dropped, which is why both values of the flag must give equal results.
    auto tornado = [](bool flag) {
        return parse_tornado(two_blocks(
            "Tornado", [=](CrsBuilder& c) { c.boolean(flag).u32(1).u32(2).ref("Tex/Funnel.rsc"); },
            [](CrsBuilder& c) {
                c.f32(1).f32(2).f32(3).f32(4).f32(5);
                // Five floats and these six words take 44 bytes, so the two 8-byte values after
                // them again equal their own offsets, 44 and 52.
                words(c, 20, 6);
                c.u64(44).u64(52).f32(6).f32(7);
            }));
    };
    auto t = tornado(false);
    ASSERT_TRUE(t) << t.error().to_string();
    EXPECT_EQ(*t, (Tornado{2, "Tex/Funnel.rsc", 1, 2, 3, 4, 5, 20, 21, 22, 23, 24, 25, 44, 52, 6, 7}));
    EXPECT_EQ(tornado(true), t);
}

// The writers of the tests and the demo data read back as written, every
// number in its own place.
TEST(Particles, WrittenSystemsReadBack) {
    datagen::SprayRecipe spray;
    spray.material = "Materials/Fx/Smoke.rsc";
    float v = 1.0f;
    // Gives the eight fields 1.5, 2.0 and so on up to 5.0. All differ and all are exact in binary,
    // so two swapped fields show up and equality needs no tolerance.
    for (float* f : {&spray.rate, &spray.rate_growth_1, &spray.box_scale, &spray.speed, &spray.lifetime,
                     &spray.ramp_start, &spray.ramp_end, &spray.size})
        *f = v += 0.5f;
    spray.direction = {0.25f, -0.5f, 0.75f};
    // A negative time checks that the sign survives the way through the stored bytes.
    spray.duration_us = -7;
    spray.fade_out_us = 9;
    const ParticleSystem record = datagen::spray_record(spray);
    // The parsed result is compared with the record that was written, not with the recipe, so this
    // tests writer and parser against each other and not how the recipe is turned into a record.
    EXPECT_EQ(parse_particle_system(datagen::make_particle_system(record)), record);
    datagen::FunnelRecipe funnel;
    funnel.fade_in_us = -3;
    funnel.min_size = 0.125f;
    const Tornado tornado = datagen::funnel_record(funnel);
    EXPECT_EQ(parse_tornado(datagen::make_tornado(tornado)), tornado);
}

TEST(Particles, ParticleDescription) {
    // An entry is a reference, a name, four flags and two 8-byte numbers. The flags are set in
    // different patterns, 1001 and 0100, so a changed order would be noticed. One more reference
    // follows the list.
    auto d = parse_particle_description(make_resource("ParticleDescription", 0, [](CrsBuilder& c) {
        c.i32(2).ref("Particles/Smoke.rsc").str("chimney").boolean(true).boolean(false).boolean(false).boolean(true);
        c.u64(1000).u64(2000).no_ref().str("").boolean(false).boolean(true).boolean(false).boolean(false).u64(3).u64(4);
        c.ref("Particles/Base.rsc");
    }));
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(d->emitters, (std::vector<ParticleEmitterEntry>{
                               {"Particles/Smoke.rsc", "chimney", true, false, false, true, 1000, 2000},
                               {std::nullopt, "", false, true, false, false, 3, 4}}));
    EXPECT_EQ(d->reference, std::optional<std::string>("Particles/Base.rsc"));
    auto none =
        parse_particle_description(make_resource("ParticleDescription", 0, [](CrsBuilder& c) { c.i32(0).no_ref(); }));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->emitters.empty());
}

// ---- Node mesh, picking and highlight

NodeMesh floor_mesh() {
    // A mesh of two nodes, one with every list filled and one left at its defaults, so that
    // reading back covers both full and empty lists.
    NodeMesh m;
    m.string_1 = "Floor";
    m.string_2 = "s2";
    m.flag = true;
    MeshNode root;
    root.name = "root";
    // -1 marks a node without a parent; otherwise the value is an index into nodes, as with the
    // child's 0.
    root.parent = -1;
    root.rotation = {0, 0, -0.5f, 0.8660254f};
    root.translation = {1, 2, 3};
    root.vector_2 = {4, 5, 6};
    root.vector_3 = {7, 8, 9};
    root.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    root.vectors = {{0, 0, 1}};
    // The first triple indexes the four vertices and has to stay below 4. The second is not
    // checked against them, so 9 and 0xFFFF are allowed.
    root.triangles = {{{0, 1, 2}, {9, 9, 9}}, {{0, 2, 3}, {0xFFFF, 0, 1}}};
    root.index_pairs = {{0, 1}, {2, 3}};
    MeshNode child;
    child.name = "child";
    child.parent = 0;
    m.nodes = {root, child};
    return m;
}

TEST(Templates, NodeMeshReadsBackWhateverItsType) {
    const NodeMesh m = floor_mesh();
    // The type id is not checked here: zero, the id of another type and all bits set are read
    // alike.
    for (std::uint32_t type : {0u, crs_type_id("ModelDescription"), 0xFFFFFFFFu}) {
        auto got = parse_template_resource(testkit::make_node_mesh(m, type));
        ASSERT_TRUE(got) << got.error().to_string();
        EXPECT_EQ(*got, m);
    }
}

TEST(Templates, NodeMeshTriangles) {
    // Writes one node up to its empty vector list and leaves the triangles to tail, so each case
    // differs only from the triangle count on. The 13 floats are the rotation's four and three
    // vectors of three.
    auto node_with = [](const std::function<void(CrsBuilder&)>& tail) {
        return make_resource_with_type_id(0, [&](CrsBuilder& b) {
            b.block(0, [&](CrsBuilder& c) {
                c.str("").str("").boolean(false).i32(1).str("n").i32(-1);
                for (int i = 0; i < 13; ++i) c.f32(0);
                c.i32(2).f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).i32(0);
                tail(c);
            });
        });
    };
    // Two empty strings, the flag, the node count, name "n" (4 + 2), parent,
    // 13 floats, two vertices, no vectors.
    const std::size_t triangles_at = kEntityBody + 5 + 5 + 1 + 4 + 6 + 4 + 52 + 4 + 24 + 4;
    // Five of the six 16-bit indices are present, so the last fails 4 bytes of count and 10 of
    // indices after triangles_at.
    const auto cut = node_with([](CrsBuilder& c) { c.i32(1).u16(0).u16(1).u16(1).u16(0).u16(0); });
    EXPECT_EQ(error_of(parse_template_resource(cut)), entity_truncated(2, triangles_at + 4 + 10));
    // A corner past the node's vertices would read outside them.
    const auto beyond = node_with([](CrsBuilder& c) { c.i32(1).u16(0).u16(1).u16(2).u16(0).u16(0).u16(0).i32(0); });
    // With two vertices the valid indices are 0 and 1, so 2 is the smallest that must be refused.
    EXPECT_EQ(error_of(parse_template_resource(beyond)),
              "format error: node 0 triangle 0 uses vertex 2 but the node has 2 vertices");
    // The second triple is not an index into the vertices.
    const auto second = node_with([](CrsBuilder& c) { c.i32(1).u16(0).u16(1).u16(1).u16(7).u16(8).u16(9).i32(0); });
    EXPECT_TRUE(parse_template_resource(second));
}

TEST(Templates, PickingAndHighlight) {
    // The group count comes first, then each group with its own count. Neither this type id nor
    // the one given to the highlight below is the reader's own, and both are accepted.
    auto p = parse_picking_resource(make_resource_with_type_id(0x1234, [](CrsBuilder& b) {
        b.block(0, [](CrsBuilder& c) {
            c.i32(3).refs({"A", std::nullopt}).refs({}).refs({"C"}).ref("P").boolean(true);
        });
    }));
    ASSERT_TRUE(p) << p.error().to_string();
    // The empty group in the middle keeps its place, so later groups do not move up.
    EXPECT_EQ(p->groups, (ReferenceGroups{{"A", std::nullopt}, {}, {"C"}}));
    EXPECT_EQ(p->reference, std::optional<std::string>("P"));
    EXPECT_TRUE(p->flag);

    auto h = parse_highlight_resource(make_resource_with_type_id(crs_type_id("Weather"), [](CrsBuilder& b) {
        b.block(0, [](CrsBuilder& c) { c.i32(1).refs({std::nullopt, "Highlight/H.rsc"}).no_ref().ref("R2"); });
    }));
    ASSERT_TRUE(h) << h.error().to_string();
    EXPECT_EQ(*h, (HighlightResource{{{std::nullopt, "Highlight/H.rsc"}}, std::nullopt, "R2"}));
}

TEST(Templates, HighlightReference) {
    // fourth_buffer sets only the length of the buffer at index 3, so one builder serves the valid
    // case and the failing one.
    auto reference = [](std::int32_t fourth_buffer) {
        return parse_highlight_reference(make_resource_with_type_id(0, [=](CrsBuilder& b) {
            b.block(0, [=](CrsBuilder& c) {
                // Five references with no count in front, unlike the two lists of six-word ranges
                // after them.
                c.ref("a").no_ref().ref("c").no_ref().ref("e");
                c.i32(1);
                words(c, 1, 6);
                c.i32(2);
                words(c, 10, 12);
                for (int i = 0; i < 8; ++i) {
                    const std::int32_t n = i == 3 ? fourth_buffer : i;
                    // Each of the eight buffers is led by one byte that does not appear in the
                    // result, then its length. Buffer i holds i bytes of value i, so both length
                    // and content show which buffer was read.
                    c.u8(0xEE).i32(n);
                    for (int k = 0; k < n; ++k) c.u8(static_cast<std::uint8_t>(i));
                }
                c.f32(1).f32(2).f32(3).f32(4).f32(5).f32(6);
            });
        }));
    };
    auto h = reference(3);
    ASSERT_TRUE(h) << h.error().to_string();
    EXPECT_EQ(h->references, (std::array<CrsReference, 5>{"a", std::nullopt, "c", std::nullopt, "e"}));
    EXPECT_EQ(h->ranges_1, (std::vector<std::array<std::uint32_t, 6>>{{1, 2, 3, 4, 5, 6}}));
    EXPECT_EQ(h->ranges_2.size(), 2u);
    // The twelve words of the second list run from 10 to 21, so the last word of the second range
    // is 10 + 11 = 21.
    EXPECT_EQ(h->ranges_2[1][5], 21u);
    EXPECT_TRUE(h->buffers[0].empty());
    EXPECT_EQ(h->buffers[3], (std::vector<std::uint8_t>{3, 3, 3}));
    EXPECT_EQ(h->buffers[7], std::vector<std::uint8_t>(7, 7));
    EXPECT_EQ(h->vector_2, (Vec3f{4, 5, 6}));
    // With -1 the loop writes no content, and the length is refused before it can be taken as a
    // huge unsigned size.
    EXPECT_EQ(error_of(reference(-1)), "format error: negative count -1");
}

}  // namespace
}  // namespace hm::formats
