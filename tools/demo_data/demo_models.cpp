// The looks of the demo town: its buildings of walls, a pitched roof and a
// door, each in colours of its own so that a player tells them apart and
// each in three stages while it is built; oaks of a trunk and a crown; rocks;
// and the citizens, a skinned figure of body, legs and arms (men in a tunic
// and cap, women in a dress) that walks and works in the clips the town
// plays. Textures are painted here: planked walls, shingled roofs.
//
// A model's meshes decide only what is drawn, and the citizens' clips keep
// the root keys the walks always had (the root's step is the one part of a
// pose the town reads). What the town does see of the clips are their sound
// events: footsteps and work strikes, each of which draws from the town's
// generator when it is heard.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/datagen/model_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/datagen/world_builders.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/world/entity.hpp"
#include "hm/formats/world/pose.hpp"

#include "demo_paint.hpp"
#include "demo_parts.hpp"

namespace hm::demo {

namespace {

using namespace hm::formats;
using namespace hm::datagen;

constexpr std::uint32_t kTextureSide = 32;
constexpr const char* kModelBase = "Materials/Base/Model.rsc";

// The canvas's texels and every level below them, each a box filter of the
// one above.
std::vector<std::uint8_t> texture_of(const Canvas& canvas) {
    std::vector<std::vector<std::uint8_t>> levels{canvas.bgra()};
    for (std::uint32_t side = canvas.width() / 2; side >= 1; side /= 2) {
        const std::vector<std::uint8_t>& above = levels.back();
        const std::uint32_t wide = side * 2;
        std::vector<std::uint8_t> level(std::size_t{side} * side * 4);
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x)
                for (std::uint32_t c = 0; c < 4; ++c) {
                    unsigned sum = 0;
                    for (std::uint32_t k = 0; k < 4; ++k)
                        sum += above[((std::size_t{y} * 2 + k / 2) * wide + x * 2 + k % 2) * 4 + c];
                    level[(std::size_t{y} * side + x) * 4 + c] = static_cast<std::uint8_t>((sum + 2) / 4);
                }
        levels.push_back(std::move(level));
    }
    return image_buffer_resource(canvas.width(), canvas.height(), ImageFormat::Bgra8, levels);
}

Rgba shade(Rgba c, float f) { return {c.r * f, c.g * f, c.b * f, c.a}; }

void fill_all(Canvas& c, const Paint& paint) {
    c.fill(0, 0, c.width(), c.height(), rect(0, 0, static_cast<float>(c.width()), static_cast<float>(c.height())), paint);
}

// Boards running across, each a little lighter or darker than the next, with
// a dark seam between them.
std::vector<std::uint8_t> planks(Rgba wood) {
    Canvas c(kTextureSide, kTextureSide);
    constexpr float kBoard = 4.0f;
    for (std::uint32_t i = 0; i * kBoard < kTextureSide; ++i) {
        const float y0 = static_cast<float>(i) * kBoard;
        const float f = 0.9f + 0.05f * static_cast<float>((i * 7) % 5) / 2.0f;
        c.fill(0, 0, kTextureSide, kTextureSide, rect(0, y0, kTextureSide, y0 + kBoard), solid(shade(wood, f)));
        c.fill(0, 0, kTextureSide, kTextureSide, rect(0, y0 + kBoard - 0.8f, kTextureSide, y0 + kBoard),
               solid(shade(wood, 0.55f)));
    }
    return texture_of(c);
}

// Rows of shingles, every other row shifted by half a shingle.
std::vector<std::uint8_t> shingles(Rgba roof) {
    Canvas c(kTextureSide, kTextureSide);
    fill_all(c, solid(roof));
    constexpr float kRow = 4.0f, kWide = 8.0f;
    for (std::uint32_t row = 0; row * kRow < kTextureSide; ++row) {
        const float y0 = static_cast<float>(row) * kRow;
        c.fill(0, 0, kTextureSide, kTextureSide, rect(0, y0 + kRow - 1.0f, kTextureSide, y0 + kRow), solid(shade(roof, 0.6f)));
        for (float x = static_cast<float>(row % 2) * kWide / 2; x < kTextureSide; x += kWide)
            c.fill(0, 0, kTextureSide, kTextureSide, rect(x, y0, x + 0.8f, y0 + kRow), solid(shade(roof, 0.7f)));
    }
    return texture_of(c);
}

// A dark door (or shutter) in a lighter frame.
std::vector<std::uint8_t> trim() {
    Canvas c(kTextureSide, kTextureSide);
    fill_all(c, solid(rgb8(150, 120, 80)));
    c.fill(0, 0, kTextureSide, kTextureSide, rect(3, 3, kTextureSide - 3, kTextureSide), solid(rgb8(72, 46, 28)));
    c.fill(0, 0, kTextureSide, kTextureSide, rect(15, 3, 17, kTextureSide), solid(rgb8(110, 80, 50)));
    return texture_of(c);
}

// Grey stone with darker and lighter flecks.
std::vector<std::uint8_t> stone() {
    Canvas c(kTextureSide, kTextureSide);
    fill_all(c, solid(rgb8(134, 130, 122)));
    for (std::uint32_t k = 0; k < 12; ++k) {
        const float x = static_cast<float>((k * 11 + 3) % kTextureSide), y = static_cast<float>((k * 7 + 5) % kTextureSide);
        c.fill(0, 0, kTextureSide, kTextureSide, circle(x, y, 2.5f),
               solid(k % 2 == 0 ? rgb8(104, 100, 94) : rgb8(160, 156, 148)));
    }
    return texture_of(c);
}

void put_material(ResourceSet& set, const std::string& name, std::vector<std::uint8_t> texture,
                  const char* base = kModelBase) {
    const std::string texture_key = "Textures/Demo/" + name + ".rsc";
    set.put(texture_key + ":resource", std::move(texture));
    set.put("Materials/Demo/" + name + ".rsc:resource", material_resource(std::string(base), {{"diffuse", texture_key}}));
}

// A one-colour material: a texture of a single texel.
std::string put_colour(ResourceSet& set, const std::string& name, std::array<std::uint8_t, 4> rgba) {
    const std::string texture_key = "Textures/Demo/" + name + ".rsc";
    set.put(texture_key + ":resource", solid_image_resource(rgba));
    const std::string material = "Materials/Demo/" + name + ".rsc";
    set.put(material + ":resource", material_resource(std::string(kModelBase), {{"diffuse", texture_key}}));
    return material;
}

struct Look {
    const char* template_path;
    const char* name;  // of its meshes, materials and textures
    BuildingShape shape;
    Rgba wall_colour, roof_colour;
};

// The template as it was put (in `before`), with `model` in place of its
// model object, or added after its other objects when it had none.
void set_model(ResourceSet& set, const ResourceIndex& before, const char* template_path, const ModelDescription& model) {
    std::string base = template_path;
    const std::string reference = base + ":model";
    set.put(reference, make_model_description(model));
    const auto bytes = pkg_read_by_key(before, base + ":resource");
    std::optional<ComponentDescription> template_description;
    if (bytes)
        if (auto parsed = parse_component_description(*bytes)) template_description = std::move(*parsed);
    if (!template_description) {
        std::fprintf(stderr, "hm_demo_data: no template %s to give a model\n", template_path);
        std::exit(1);
    }
    for (const auto& c : template_description->components)
        if (c && *c == reference) return;
    template_description->components.emplace_back(reference);
    set.put(base + ":resource", make_component_description(*template_description));
}

// --- Citizens ---

// The clips a citizen plays, by the numbers the town's rules start them
// under: 0 stands, 1 to 4 walk (empty-handed, with a tool, with a heavy tool,
// carrying goods), every other works or waits in place. Enough of them for
// every tool's work clip.
constexpr std::uint32_t kCitizenClips = 24;
constexpr std::uint32_t kClipFrames = 30;
constexpr float kClipRate = 30.0f;
// A walking citizen's root moves this far forward each frame (1.5 a second).
constexpr float kWalkStep = 0.05f;
constexpr const char* kMaleAnimations = "Models\\Citizen\\Male.rsc:animations";
constexpr const char* kFemaleAnimations = "Models\\Citizen\\Female.rsc:animations";

enum class Motion { Stand, Walk, WalkTool, WalkHeavy, Carry, Chop, Gather };

// The limbs at a point of a looping second (s in 0..1); the root's step is
// added by the clip.
CitizenMotion motion_at(Motion kind, float s) {
    constexpr float kTurn = 2.0f * 3.14159265f;
    const float swing = steady_sin(kTurn * s);
    CitizenMotion m;
    switch (kind) {
    case Motion::Stand:
        m.left_arm = 3.0f * swing;
        m.right_arm = -3.0f * swing;
        break;
    case Motion::Walk:
    case Motion::WalkTool:
    case Motion::WalkHeavy:
    case Motion::Carry: {
        const float legs = kind == Motion::WalkHeavy ? 22.0f : 30.0f;
        m.left_leg = legs * swing;
        m.right_leg = -legs * swing;
        if (kind == Motion::Carry) {
            m.left_arm = m.right_arm = 55.0f;  // goods held before the chest
        } else if (kind == Motion::Walk) {
            m.left_arm = -25.0f * swing;
            m.right_arm = 25.0f * swing;
        } else {
            m.left_arm = -12.0f * swing;
            m.right_arm = 40.0f;  // the tool held out
        }
        m.body = kind == Motion::WalkHeavy ? -8.0f : 0.0f;
        break;
    }
    case Motion::Chop: {
        // Both arms raised and brought down, the body following.
        const float up = 0.5f + 0.5f * swing;
        m.left_arm = m.right_arm = 20.0f + 110.0f * up;
        m.body = -5.0f - 15.0f * (1.0f - up);
        break;
    }
    case Motion::Gather:
        m.body = -35.0f;
        m.left_arm = 60.0f + 20.0f * swing;
        m.right_arm = 60.0f - 20.0f * swing;
        m.left_leg = 10.0f;
        m.right_leg = 10.0f;
        break;
    }
    return m;
}

// The frames a clip is heard at. The legs swing as sin(2πs), so a foot lands
// at each end of the swing, a quarter and three quarters into the loop; the
// arms of a chop come down, and the hands of a gather reach lowest, three
// quarters in. Standing is silent.
std::vector<AnimationAudioEvent> citizen_clip_events(Motion kind) {
    constexpr std::uint32_t kQuarter = kClipFrames / 4;
    constexpr std::uint32_t kThreeQuarters = 3 * kClipFrames / 4;
    const std::string step = std::string(kDemoFootstepEvent) + ":resource";
    const std::string strike = std::string(kDemoWorkEvent) + ":resource";
    switch (kind) {
    case Motion::Stand:
        return {};
    case Motion::Walk:
    case Motion::WalkTool:
    case Motion::WalkHeavy:
    case Motion::Carry:
        return {{kQuarter, step}, {kThreeQuarters, step}};
    case Motion::Chop:
    case Motion::Gather:
        return {{kThreeQuarters, strike}};
    }
    return {};
}

// One looping second of the citizen skeleton; a walk moves the root `step`
// forward each frame.
Animation citizen_clip(std::string name, Motion kind, float step) {
    Animation a;
    a.audio_events = citizen_clip_events(kind);
    a.name = std::move(name);
    a.range_start = 0;
    a.range_end = static_cast<std::int32_t>(kClipFrames);
    a.flag_1 = true;
    a.float_2 = kClipRate;
    a.float_3 = 1.0f / kClipRate;
    a.bones = static_cast<std::uint32_t>(kCitizenBones);
    for (std::uint32_t f = 0; f < kClipFrames; ++f) {
        CitizenMotion m = motion_at(kind, static_cast<float>(f) / static_cast<float>(kClipFrames));
        m.root = {0.0f, step, 0.0f};
        a.frames.push_back(citizen_pose(m));
    }
    a.wide_word = 1'000'000;
    return a;
}

AnimationGroup citizen_animations() {
    AnimationGroup g;
    g.float_1 = 0.1f;  // the blend between two clips, in seconds
    g.animations.push_back(citizen_clip("stand", Motion::Stand, 0.0f));
    g.animations.push_back(citizen_clip("walk", Motion::Walk, kWalkStep));
    g.animations.push_back(citizen_clip("walk_tool", Motion::WalkTool, kWalkStep));
    g.animations.push_back(citizen_clip("walk_heavy", Motion::WalkHeavy, kWalkStep));
    g.animations.push_back(citizen_clip("carry", Motion::Carry, kWalkStep));
    for (std::uint32_t k = 5; k < kCitizenClips; ++k)
        g.animations.push_back(citizen_clip("work" + std::to_string(k), k % 2 == 0 ? Motion::Chop : Motion::Gather, 0.0f));
    return g;
}

// The citizens' model: variant 0 for men, 1 for women, each with its clips
// and its figure.
void put_citizens(ResourceSet& set) {
    const AnimationGroup clips = citizen_animations();
    set.put(kMaleAnimations, make_animation_group(clips));
    set.put(kFemaleAnimations, make_animation_group(clips));
    const std::string skin = put_colour(set, "CitizenSkin", {224, 178, 142, 255});
    const std::string shoes = put_colour(set, "CitizenShoes", {60, 42, 30, 255});
    struct Figure {
        const char* mesh;
        CitizenLook look;
        std::array<std::uint8_t, 4> clothes, legs, hair;
    };
    const Figure figures[] = {
        {"Models/Demo/Man.rsc", {false}, {58, 92, 150, 255}, {96, 80, 60, 255}, {92, 60, 34, 255}},
        {"Models/Demo/Woman.rsc", {true}, {178, 52, 56, 255}, {240, 230, 210, 255}, {200, 150, 70, 255}},
    };
    ModelDescription model;
    for (const Figure& f : figures) {
        const std::string name = f.look.dress ? "Woman" : "Man";
        const std::vector<std::optional<std::string>> materials = {skin, put_colour(set, name + "Clothes", f.clothes),
                                                                   put_colour(set, name + "Legs", f.legs),
                                                                   put_colour(set, name + "Hair", f.hair), shoes};
        set.put(std::string(f.mesh) + ":resource", make_graphics_mesh(citizen_model_mesh(f.look, materials), 1));
        model.variants.push_back({f.look.dress ? kFemaleAnimations : kMaleAnimations, {std::string(f.mesh)}});
    }
    set.put(std::string(kNewGameCitizen) + ":model", make_model_description(model));
}

}  // namespace

void put_demo_models(ResourceSet& set) {
    const ResourceIndex before = set.mount();
    // A cell is a unit: each building stands a little inside its footprint,
    // as tall as what picks it.
    const Look looks[] = {
        {kNewGameHouse, "House", {0.88f, 0.8f, 1.45f, 0.95f, true, true}, rgb8(214, 180, 128), rgb8(164, 64, 44)},
        {kNewGameStorehouse, "Storehouse", {1.38f, 1.3f, 1.8f, 1.15f, false, false}, rgb8(150, 112, 74),
         rgb8(86, 90, 104)},
        {kNewGameWorkshop, "Sawmill", {0.9f, 0.8f, 1.5f, 0.9f, true, false}, rgb8(182, 128, 80), rgb8(112, 96, 66)},
        {"Template\\WoodcuttersHut.rsc", "WoodcuttersHut", {0.85f, 0.75f, 1.2f, 0.75f, false, true}, rgb8(120, 84, 52),
         rgb8(70, 112, 60)},
        {"Template\\ForagersHut.rsc", "ForagersHut", {0.85f, 0.75f, 1.15f, 0.85f, true, false}, rgb8(222, 196, 140),
         rgb8(206, 164, 72)},
        {"Template\\TownHall.rsc", "TownHall", {0.9f, 0.85f, 1.9f, 1.0f, true, false}, rgb8(226, 220, 206),
         rgb8(62, 88, 148)},
        {"Template\\Shed.rsc", "Shed", {0.85f, 0.75f, 1.1f, 0.6f, false, false}, rgb8(150, 104, 62), rgb8(96, 74, 52)},
    };
    put_material(set, "Trim", trim());
    for (const Look& l : looks) {
        const std::string name = l.name;
        put_material(set, name + "Walls", planks(l.wall_colour));
        put_material(set, name + "Roof", shingles(l.roof_colour));
        // The finished building last: the town shows stage k of n while
        // it is built and the last once it stands.
        ModelDescription model;
        model.variants.emplace_back();
        for (const auto& [stage, suffix] : {std::pair{BuildingStage::Frame, "Frame"}, std::pair{BuildingStage::Walls, "Walls"},
                                            std::pair{BuildingStage::Finished, ""}}) {
            BuildingShape shape = l.shape;
            shape.stage = stage;
            const std::string mesh = "Models/Demo/" + name + suffix + ".rsc";
            set.put(mesh + ":resource",
                    make_graphics_mesh(building_model_mesh(shape, "Materials/Demo/" + name + "Walls.rsc",
                                                           "Materials/Demo/" + name + "Roof.rsc", "Materials/Demo/Trim.rsc"),
                                       1));
            model.variants.back().meshes.emplace_back(mesh);
        }
        set_model(set, before, l.template_path, model);
        if (l.shape.chimney && std::string_view(l.template_path) == kNewGameHouse) {
            const auto [x, y, z] = building_chimney_top(l.shape);
            PointList chimney;
            chimney.points = {{kDemoChimneyPoint, x, y, z, 0}};
            set.put(kDemoChimneyPoints, make_point_list(chimney));
        }
    }

    // Oaks: the new game's, with a trunk and a crown of leaf cards.
    put_material(set, "Bark", planks(rgb8(92, 66, 42)));
    put_material(set, "Leaves", texture_of([] {
                     Canvas c(kTextureSide, kTextureSide);
                     const float m = kTextureSide / 2.0f;
                     c.fill(0, 0, kTextureSide, kTextureSide, circle(m, m, m - 1), solid(rgb8(58, 112, 50)));
                     c.fill(0, 0, kTextureSide, kTextureSide, circle(m - 4, m - 4, m / 2), solid(rgb8(80, 138, 62)));
                     return c;
                 }()),
                 "Materials/Trees/Billboard/Leaves.rsc");
    constexpr const char* kOakMesh = "Models/Demo/Oak.rsc";
    set.put(std::string(kOakMesh) + ":resource",
            make_graphics_mesh(tree_model_mesh(2.6f, "Materials/Demo/Bark.rsc", "Materials/Demo/Leaves.rsc"), 1));
    ModelDescription oak;
    oak.variants = {{std::nullopt, {kOakMesh}}};
    set_model(set, before, kNewGameTree, oak);

    // Stones: a grey rock.
    put_material(set, "Stone", stone());
    constexpr const char* kRockMesh = "Models/Demo/Rock.rsc";
    set.put(std::string(kRockMesh) + ":resource",
            make_graphics_mesh(rock_model_mesh(0.4f, 0.5f, "Materials/Demo/Stone.rsc"), 1));
    ModelDescription rock;
    rock.variants = {{std::nullopt, {kRockMesh}}};
    set_model(set, before, kNewGameStone, rock);

    put_citizens(set);
}

}  // namespace hm::demo
