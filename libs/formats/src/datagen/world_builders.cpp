// Writers of world resources for tests, benchmarks and fuzz seeds.
#include "hm/formats/datagen/world_builders.hpp"

#include <cmath>

namespace hm::datagen {

using namespace formats;

namespace {

// Writes meshes, animation groups and node meshes field by field into a CrsBuilder and makes
// sample resources with fixed, repeatable content. The write_..._body functions append to a
// builder the caller provides, and the make_... functions wrap such a body into a whole resource.
// Fields carry no names in the stream, so the order of the calls is the format, and list counts go
// ahead of their elements. A byte run states its length in bytes, not in vertices or indices.
// world_sample_resources gathers the results, partly from the sample_... builders and partly from
// values written by hand.
void byte_run(CrsBuilder& b, const std::vector<std::uint8_t>& bytes) {
    b.u8(0).u32(static_cast<std::uint32_t>(bytes.size())).bytes(bytes);
}

// Writes no count. It suits fields whose length the format fixes; for a list the caller writes the
// count first.
void vec(CrsBuilder& b, std::span<const float> v) {
    for (float f : v) b.f32(f);
}

// Stored rotations carry x, y and z with the opposite sign.
void stored_pose(CrsBuilder& b, const PoseTransform& t) {
    // Negating x, y and z but not w gives the conjugate, which for a unit quaternion is the
    // inverse rotation. A zero component is stored as -0.0f, so its bytes are not all zero.
    b.f32(-t.rotation[0]).f32(-t.rotation[1]).f32(-t.rotation[2]).f32(t.rotation[3]);
    vec(b, t.translation);
}

// The block that meshes step over unread.
void skipped_block(CrsBuilder& b) {
    // Five bytes of content, a word and a single byte. A reader has to step over exactly this
    // much, or each field after it is read from the wrong place.
    b.block(7, [](CrsBuilder& c) { c.u32(0x5EED5EED).u8(1); });
}

}  // namespace

// The same layout serves both mesh versions; only the place of the call differs. The ranges come
// first, and their starts and counts refer to the runs that follow.
void write_mesh_part_data(CrsBuilder& b, const MeshPart& part) {
    b.i32(static_cast<std::int32_t>(part.ranges.size()));
    for (const MeshRange& s : part.ranges) {
        b.u32(s.vertex_start).u32(s.vertex_count).u32(s.index_start).u32(s.index_count).u32(s.material);
        b.i32(s.set_selector);
    }
    // The order is indices before vertices, the A pair before the B pair. An empty side is still
    // written, as a run of length 0, so four runs are present for every part.
    byte_run(b, part.indices_a);
    byte_run(b, part.vertices_a);
    byte_run(b, part.indices_b);
    byte_run(b, part.vertices_b);
    // A constant that ends the part and is not taken from MeshPart, so the struct does not keep
    // it.
    b.u32(0xC105EDu);
}

// The version decides where the part data goes: version 0 puts it inline behind each part's
// header, and other versions collect it in one block at the end. It must be the version the
// resource itself is marked with, which make_graphics_mesh ensures by passing one value to both.
void write_graphics_mesh_body(CrsBuilder& b, const GraphicsMesh& mesh, std::uint32_t version) {
    b.str(mesh.name);
    vec(b, mesh.vector_1);
    vec(b, mesh.vector_2);
    // Three fixed words with no counterpart in GraphicsMesh.
    b.u32(1).u32(2).u32(3);
    b.i32(static_cast<std::int32_t>(mesh.parts.size()));
    for (const MeshPart& part : mesh.parts) {
        b.f32(part.float_1).str(part.name).ref(part.reference);
        // Here each part brings its own skipped block and data block, so with two parts the pair
        // appears twice before the material sets.
        if (version == 0) {
            skipped_block(b);
            b.block(0, [&](CrsBuilder& c) { write_mesh_part_data(c, part); });
        }
    }
    b.i32(static_cast<std::int32_t>(mesh.material_sets.size()));
    for (const auto& set : mesh.material_sets) b.refs(set);
    b.i32(static_cast<std::int32_t>(mesh.bones.size()));
    for (const MeshBone& bone : mesh.bones) {
        b.str(bone.name).i32(bone.parent);
        // Bone rotations go out as they are, without the sign change that stored_pose makes for
        // animation frames.
        vec(b, bone.local_rotation);
        vec(b, bone.local_translation);
        vec(b, bone.offset_rotation);
        vec(b, bone.offset_translation);
    }
    // The two vectors already written behind the name are repeated here from the same source, so
    // both places hold equal values.
    vec(b, mesh.vector_1);
    vec(b, mesh.vector_2);
    if (version != 0) {
        skipped_block(b);
        b.block(0, [&](CrsBuilder& c) {
            // One leading word, then the parts back to back. No count is repeated inside the
            // block: number and order come from the part headers written earlier.
            c.u32(0xFEEDu);
            for (const MeshPart& part : mesh.parts) write_mesh_part_data(c, part);
        });
    }
}

std::vector<std::uint8_t> make_graphics_mesh(const GraphicsMesh& mesh, std::uint32_t version,
                                             const ResourceOptions& options) {
    return make_resource(
        "GraphicsMesh", version, [&](CrsBuilder& b) { write_graphics_mesh_body(b, mesh, version); }, options);
}

// Does not write marker_frame; the stream carries only the range and the marker from which that
// value is worked out.
void write_animation_group_body(CrsBuilder& b, const AnimationGroup& group) {
    b.i32(static_cast<std::int32_t>(group.animations.size()));
    for (const Animation& a : group.animations) {
        b.str(a.name).str(a.string_2).str(a.string_3).i32(a.range_start).i32(a.range_end).f32(a.float_1);
        b.boolean(a.flag_1).i32(a.marker).u32(a.word_1).boolean(a.flag_2);
        b.i32(static_cast<std::int32_t>(a.audio_events.size()));
        for (const auto& e : a.audio_events) b.u32(e.word).ref(e.event);
        b.i32(static_cast<std::int32_t>(a.frames.size())).f32(a.float_2).f32(a.float_3);
        b.i32(static_cast<std::int32_t>(a.bones));
        // The product announces how many poses follow: 2 frames of 2 bones give 4. Every frame
        // must therefore hold exactly a.bones poses, because the loop below writes what is there
        // and does not check it.
        b.i32(static_cast<std::int32_t>(a.frames.size() * a.bones));
        for (const auto& frame : a.frames) {
            for (const PoseTransform& t : frame) stored_pose(b, t);
        }
        b.u64(a.wide_word);
    }
    b.i32(static_cast<std::int32_t>(group.string_pairs.size()));
    for (const auto& p : group.string_pairs) b.str(p.first).str(p.second).u32(p.word);
    b.f32(group.float_1);
    b.i32(static_cast<std::int32_t>(group.words.size()));
    for (std::uint32_t w : group.words) b.u32(w);
}

std::vector<std::uint8_t> make_animation_group(const AnimationGroup& group, const ResourceOptions& options) {
    return make_resource(
        "AnimationGroup", 0, [&](CrsBuilder& b) { write_animation_group_body(b, group); }, options);
}

// Each node is written whole, with its own counted lists, before the next one starts.
void write_node_mesh_body(CrsBuilder& b, const NodeMesh& mesh) {
    b.str(mesh.string_1).str(mesh.string_2).boolean(mesh.flag);
    b.i32(static_cast<std::int32_t>(mesh.nodes.size()));
    for (const MeshNode& n : mesh.nodes) {
        b.str(n.name).i32(n.parent);
        vec(b, n.rotation);
        vec(b, n.translation);
        vec(b, n.vector_2);
        vec(b, n.vector_3);
        b.i32(static_cast<std::int32_t>(n.vertices.size()));
        for (const auto& v : n.vertices) vec(b, v);
        b.i32(static_cast<std::int32_t>(n.vectors.size()));
        for (const auto& v : n.vectors) vec(b, v);
        b.i32(static_cast<std::int32_t>(n.triangles.size()));
        // Six 16-bit numbers per triangle, the corners and then the second triple, with no count
        // between them.
        for (const auto& t : n.triangles) {
            for (auto c : t.corners) b.u16(c);
            for (auto c : t.second_triple) b.u16(c);
        }
        b.i32(static_cast<std::int32_t>(n.index_pairs.size()));
        for (const auto& p : n.index_pairs) b.u16(p[0]).u16(p[1]);
    }
}

// Takes a type id instead of a type name, and opens the block for the body itself, as the other
// callers of make_resource_with_type_id do here.
std::vector<std::uint8_t> make_node_mesh(const NodeMesh& mesh, std::uint32_t type_id) {
    return make_resource_with_type_id(
        type_id, [&](CrsBuilder& b) { b.block(0, [&](CrsBuilder& c) { write_node_mesh_body(c, mesh); }); });
}

// Fills a mesh from loop counters alone, so equal arguments give equal content. With zero parts or
// bones the matching list stays empty, but the two material sets are there in any case.
GraphicsMesh sample_graphics_mesh(std::uint32_t parts, std::uint32_t ranges_per_part, std::uint32_t vertices_per_range,
                                  std::uint32_t bone_count) {
    GraphicsMesh m;
    m.name = "Models/Sample/Sample.rsc";
    m.vector_1 = {-1.0f, -2.0f, 0.0f};
    m.vector_2 = {1.0f, 2.0f, 3.5f};
    for (std::uint32_t p = 0; p < parts; ++p) {
        MeshPart part;
        part.float_1 = 10.0f * static_cast<float>(p + 1);
        part.name = "lod" + std::to_string(p);
        part.reference = "Models/Sample/Material" + std::to_string(p) + ".rsc";
        for (std::uint32_t i = 0; i < ranges_per_part; ++i) {
            // Even ranges go to the A buffers and odd ones to B, so it takes at least two ranges
            // per part to fill both sides.
            const bool skinned = i % 2 == 1;
            auto& indices = skinned ? part.indices_b : part.indices_a;
            auto& vertices = skinned ? part.vertices_b : part.vertices_a;
            const std::uint32_t stride = skinned ? kMeshVertexStrideB : kMeshVertexStrideA;
            MeshRange s;
            // The start is what the chosen buffer already holds, in whole vertices. With three
            // ranges of 3 vertices, range 0 starts at 0 in A, range 1 at 0 in B and range 2 at 3
            // in A. This must be read before the loop below appends to the buffer.
            s.vertex_start = static_cast<std::uint32_t>(vertices.size() / stride);
            s.vertex_count = vertices_per_range;
            // Two bytes make one index, hence the division by 2.
            s.index_start = static_cast<std::uint32_t>(indices.size() / 2);
            s.index_count = vertices_per_range;
            s.material = i;
            s.set_selector = skinned ? -1 : static_cast<std::int32_t>(i);
            for (std::uint32_t v = 0; v < vertices_per_range; ++v) {
                // Indices count from 0 in each range, relative to vertex_start, and wrap at 16
                // bits: vertex 65536 gets index 0. There is one index per vertex, so both counts
                // are equal.
                const std::uint16_t idx = static_cast<std::uint16_t>(v % 65536);
                // Low byte first: index 258 is stored as 2, 1.
                indices.push_back(static_cast<std::uint8_t>(idx & 0xFF));
                indices.push_back(static_cast<std::uint8_t>(idx >> 8));
                // The bytes are a pattern, not real positions: v + k cut to eight bits, so byte 10
                // of vertex 250 is 260 - 256 = 4.
                for (std::uint32_t k = 0; k < stride; ++k) vertices.push_back(static_cast<std::uint8_t>(v + k));
            }
            part.ranges.push_back(s);
        }
        m.parts.push_back(std::move(part));
    }
    // One set with a reference and an absent one, and one empty set, so both cases occur in the
    // lists.
    m.material_sets = {{"Models/Sample/Material0.rsc", std::nullopt}, {}};
    for (std::uint32_t i = 0; i < bone_count; ++i) {
        MeshBone bone;
        bone.name = "bone" + std::to_string(i);
        // A single chain: bone 0 gets -1, having no parent, and each later bone hangs on the one
        // before it.
        bone.parent = static_cast<std::int32_t>(i) - 1;
        // A turn of 45 degrees about z: the quaternion holds the sine and cosine of half the
        // angle, 22.5 degrees.
        bone.local_rotation = {0.0f, 0.0f, 0.38268343f, 0.9238795f};
        bone.local_translation = {0.0f, 0.5f, 0.0f};
        bone.offset_rotation = {0.0f, 0.0f, 0.0f, 1.0f};
        // Grows with the bone's place in the chain: 0 for bone 0, -0.5 for bone 1, -1.0 for bone
        // 2.
        bone.offset_translation = {0.0f, -0.5f * static_cast<float>(i), 0.0f};
        m.bones.push_back(bone);
    }
    return m;
}

AnimationGroup sample_animation_group(std::uint32_t animations, std::uint32_t frames, std::uint32_t bones) {
    AnimationGroup g;
    for (std::uint32_t a = 0; a < animations; ++a) {
        Animation anim;
        anim.name = "anim" + std::to_string(a);
        anim.string_2 = "idle";
        anim.range_start = 0;
        anim.range_end = static_cast<std::int32_t>(frames);
        anim.float_1 = 30.0f;
        // Integer division, so 2 frames give 1, 5 give 2, and 0 or 1 give 0.
        anim.marker = static_cast<std::int32_t>(frames / 2);
        // One event with a reference and one without.
        anim.audio_events = {{7, "Sound/Step.rsc:resource"}, {9, std::nullopt}};
        // Must equal the number of poses pushed per frame below, since the writer multiplies it by
        // the frame count.
        anim.bones = bones;
        // All eight bytes of the base differ, so a swapped byte order shows, and adding a tells
        // the animations apart.
        anim.wide_word = 0x0102030405060708ull + a;
        for (std::uint32_t f = 0; f < frames; ++f) {
            std::vector<PoseTransform> frame;
            for (std::uint32_t b = 0; b < bones; ++b) {
                // The angle differs between neighbouring frames and between neighbouring bones:
                // frame 1, bone 1 has 0.02. As sine and cosine of the same angle, the rotation has
                // length 1.
                const float angle = 0.01f * static_cast<float>(f + b);
                frame.push_back(PoseTransform{{0.0f, std::sin(angle), 0.0f, std::cos(angle)},
                                              {static_cast<float>(b), 0.25f * static_cast<float>(f), 0.0f}});
            }
            anim.frames.push_back(std::move(frame));
        }
        // Set by hand because the writer leaves it out; it is computed from the values that are
        // written.
        anim.marker_frame = animation_marker_frame(anim.range_start, anim.range_end, anim.marker, frames);
        g.animations.push_back(std::move(anim));
    }
    g.string_pairs = {{"walk", "run", 3}};
    g.float_1 = 0.5f;
    g.words = {1, 2, 3};
    return g;
}

// The names are labels for the caller and not unique keys: "GraphicsMesh" occurs twice, and some
// entries are named for their use instead of a type.
std::vector<WorldSample> world_sample_resources() {
    std::vector<WorldSample> out;
    // Uses one name as both the label and the resource type, with version 0. Samples that need
    // another version or a bare type id are pushed directly.
    auto typed = [&](const char* name, const std::function<void(CrsBuilder&)>& body) {
        out.push_back({name, make_resource(name, 0, body)});
    };
    // Follows the same sequence as make_weather: reference, drop count 400, direction (0, 0, -1),
    // speed 3 with range 1 and the flag, then the volume floats, state value 0.5, three words and
    // the last floats.
    typed("Weather", [](CrsBuilder& b) {
        b.ref("Weather/Rain.rsc").i32(400).f32(0).f32(0).f32(-1).f32(3).f32(1).boolean(true);
        for (int i = 0; i < 6; ++i) b.f32(static_cast<float>(i));
        b.f32(0.5f).u32(1).u32(2).u32(3);
        for (int i = 0; i < 5; ++i) b.f32(0.1f * static_cast<float>(i));
    });
    typed("EnvironmentDescription", [](CrsBuilder& b) {
        b.no_ref().i32(1).ref("A").no_ref();
        // Twelve records of eight 4-byte fields, 384 bytes in all; the first field is the record's
        // number.
        for (int m = 0; m < 12; ++m) b.u32(m).u32(0).u32(0).f32(1).f32(2).f32(3).f32(4).f32(5);
    });
    typed("TerrainGenerator", [](CrsBuilder& b) {
        b.no_ref().str("Valleys").boolean(false).str("valleys").str("").str("").i32(1);
        // The numbers 1 to 17 are all different, so a reader that skips or repeats a field gives a
        // visibly wrong value.
        for (int i = 0; i < 17; ++i) b.i32(i + 1);
    });
    typed("MapGenerator", [](CrsBuilder& b) {
        b.ref("Dialog/StringTable.rsc").str("Medium").str("medium_desc").boolean(true).i32(20).f32(4);
        b.str("Template/Citizen.rsc").i32(1).boolean(false).i32(2).strings({"Template/Tree.rsc"});
        b.i32(1).str("Template/Storage.rsc").u32(1).u32(2).u32(3).u32(4).u32(5);
        // Filled lists stand at both ends with three empty ones between them, so an empty list is
        // also read in the middle of the stream.
        b.strings({"Template/Deer.rsc"}).strings({}).strings({}).strings({}).strings({"Template/Cow.rsc"});
        b.i32(0).i32(0).i32(2).f32(1).f32(2).f32(3);
        for (int i = 0; i < 8; ++i) b.u32(i);
        b.str("").str("").f32(0.5f).i32(3).str("").f32(1.5f);
    });
    typed("ClimateGenerator", [](CrsBuilder& b) {
        b.no_ref().str("Temperate").boolean(true);
        for (int i = 0; i < 55; ++i) b.f32(0.01f * static_cast<float>(i));
    });
    typed("MapDescription",
          [](CrsBuilder& b) { b.u32(3).str("map").boolean(true).boolean(false).boolean(true).u32(4); });
    typed("HerdDescription",
          [](CrsBuilder& b) { b.ref("Template/Deer.rsc").u32(1).u32(2).f32(3).f32(4).u32(5).f32(6); });
    typed("FruitDescription", [](CrsBuilder& b) { b.f32(1).f32(2).f32(3).ref("Template/Apple.rsc"); });
    typed("SpawnDescription",
          [](CrsBuilder& b) { b.i32(2).ref("Template/Oak.rsc").f32(1).f32(2).no_ref().f32(3).f32(4); });
    typed("AnimalDescription", [](CrsBuilder& b) {
        b.i32(2).ref("Sound/Moo.rsc").no_ref().u32(1).u32(2).f32(1).f32(2).f32(3).f32(4).f32(5).boolean(true);
    });
    typed("GrowthDescription", [](CrsBuilder& b) {
        b.f32(1).f32(2).f32(3).boolean(true).f32(4).f32(5).boolean(false).f32(6).f32(7).boolean(true);
        b.u32(1).u32(2).u32(3).f32(8).u32(4).u32(5).f32(9).boolean(true);
    });
    typed("NaturalResourceDescription", [](CrsBuilder& b) {
        b.ref("Template/Log.rsc").f32(1).f32(2).f32(3).f32(4).f32(5).boolean(true).f32(6).f32(7).f32(8).f32(9);
        b.u32(1).f32(10).f32(11).f32(12).boolean(false).u64(13).u64(14).u32(15).no_ref().f32(16);
    });
    typed("PointList", [](CrsBuilder& b) {
        // The 1 announces a single entry, and the next line does the same for the second list.
        // Adding an entry means raising the number in front of it.
        b.str("points").str("").i32(1).str("door").f32(1).f32(2).f32(3).u32(4);
        b.i32(1).str("use").f32(0).f32(1).f32(0).u32(0);
    });
    typed("DecalDescription", [](CrsBuilder& b) {
        b.f32(1).refs({"Texture/Decal.rsc", std::nullopt}).f32(2).i32(1).f32(1).f32(2).f32(3).f32(4);
        b.boolean(true).boolean(false);
    });
    typed("ModelDescription", [](CrsBuilder& b) {
        b.i32(1).no_ref().refs({"Models/House.rsc", std::nullopt}).u32(1).u32(2).boolean(true);
    });
    typed("InteractDescription", [](CrsBuilder& b) { b.ref("Template/House.rsc:points"); });
    typed("CharacterDescription", [](CrsBuilder& b) {
        for (int i = 0; i < 7; ++i) b.f32(static_cast<float>(i));
        b.boolean(true).f32(8).f32(9);
    });
    typed("ComponentDescription", [](CrsBuilder& b) { b.u32(1).refs({"Template/House.rsc:model", std::nullopt}); });
    typed("FireDescription", [](CrsBuilder& b) {
        for (int i = 0; i < 11; ++i) b.u32(static_cast<std::uint32_t>(i));
    });
    typed("TornadoDescription", [](CrsBuilder& b) { b.f32(1).u32(2).u32(3).u64(4).u32(5); });
    typed("ParticleDescription", [](CrsBuilder& b) {
        b.i32(1).ref("Particles/Smoke.rsc").str("chimney").boolean(true).boolean(false).boolean(true);
        b.boolean(false).u64(1000).u64(2000).no_ref();
    });
    // The first block shared by ParticleSystem and Tornado. Each of them then adds a second block
    // of its own, which is why they do not go through typed, whose body is a single run of fields.
    auto head = [](CrsBuilder& b) { b.block(0, [](CrsBuilder& c) { c.boolean(true).u32(1).u32(2).ref("Tex.rsc"); }); };
    out.push_back({"ParticleSystem", make_resource_with_type_id(crs_type_id("ParticleSystem"), [&](CrsBuilder& b) {
                       head(b);
                       b.block(0, [](CrsBuilder& c) {
                           // The two types differ here only in the number of words, 42 against 17
                           // for Tornado.
                           for (int i = 0; i < 42; ++i) c.u32(static_cast<std::uint32_t>(i));
                       });
                   })});
    out.push_back({"Tornado", make_resource_with_type_id(crs_type_id("Tornado"), [&](CrsBuilder& b) {
                       head(b);
                       b.block(0, [](CrsBuilder& c) {
                           for (int i = 0; i < 17; ++i) c.u32(static_cast<std::uint32_t>(i));
                       });
                   })});
    typed("MaterialInstance", [](CrsBuilder& b) {
        // Two named references, the second one absent, follow the 2; the 1 on the next line is
        // followed by one name with four words.
        b.ref("Materials/Model.rsc").i32(2).str("diffuse").ref("Tex/House.rsc").str("snow").no_ref();
        b.i32(1).str("tint").u32(1).u32(2).u32(3).u32(4);
    });
    typed("ImageBuffer", [](CrsBuilder& b) {
        b.u32(4).u32(2).u32(0).u32(0).u32(5).u32(1).u32(0).u32(0).u32(0).u32(0).str("tex");
        // Two runs, each with its length in front: 32 bytes of 7 and 8 bytes of 9. Unlike byte_run
        // there is no leading byte, and each length must agree with the vector behind it.
        b.i32(2).i32(32).bytes(std::vector<std::uint8_t>(32, 7)).i32(8).bytes(std::vector<std::uint8_t>(8, 9));
    });
    // Two ranges per part fill both the A and the B buffers. The same mesh is then written in both
    // layouts, so the two results should read back to equal content.
    const GraphicsMesh mesh = sample_graphics_mesh(2, 2, 3, 2);
    out.push_back({"GraphicsMesh", make_graphics_mesh(mesh, 0)});
    out.push_back({"GraphicsMesh", make_graphics_mesh(mesh, 1)});
    out.push_back({"AnimationGroup", make_animation_group(sample_animation_group(2, 2, 2))});
    NodeMesh floor;
    floor.string_1 = "floor";
    MeshNode node;
    node.name = "root";
    node.rotation = {0, 0, 0, 1};
    node.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    node.vectors = {{0, 0, 1}};
    // The corners 0, 1 and 2 name the three vertices above, so the triangle stays within the list.
    node.triangles = {{{0, 1, 2}, {0, 0, 0}}};
    node.index_pairs = {{0, 1}};
    floor.nodes = {node};
    out.push_back({"template", make_node_mesh(floor, crs_type_id("NodeMesh"))});
    // The remaining samples use type id 0 and are told apart by their label alone.
    out.push_back({"picking", make_resource_with_type_id(0, [](CrsBuilder& b) {
                       b.block(0, [](CrsBuilder& c) {
                           c.i32(2).refs({"Template/House.rsc:resource"}).refs({}).no_ref().boolean(true);
                       });
                   })});
    out.push_back(
        {"highlight", make_resource_with_type_id(0, [](CrsBuilder& b) {
             b.block(0, [](CrsBuilder& c) { c.i32(1).refs({"Highlight/House.rsc", std::nullopt}).no_ref().no_ref(); });
         })});
    out.push_back({"highlight reference", make_resource_with_type_id(0, [](CrsBuilder& b) {
                       b.block(0, [](CrsBuilder& c) {
                           c.ref("a").no_ref().no_ref().no_ref().ref("e");
                           c.i32(1).u32(0).u32(0).u32(3).u32(0).u32(0).u32(0).i32(0);
                           // Eight runs laid out as byte_run does it: a zero byte, the length 2,
                           // then the bytes 1 and 2, which makes 7 bytes each and 56 together.
                           for (int i = 0; i < 8; ++i) c.u8(0).i32(2).u8(1).u8(2);
                           c.f32(0).f32(0).f32(0).f32(1).f32(1).f32(1);
                       });
                   })});
    return out;
}

}  // namespace hm::datagen
