// Bind poses, bone palettes, rigid bones and material classes.
#include "hm/gfx/skin/skin.hpp"

#include <string>

#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::gfx {
namespace {

const std::shared_ptr<spdlog::logger>& skin_log() {
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger("hollenmark_gfx::skin")};
    return log.value;
}

}  // namespace

// Expects the quaternion in x, y, z, w order and at unit length: it is not normalised here, and
// another length would add scale or shear. Columns 0 to 2 are the rotated axes, column 3 the
// translation. A quarter turn about z, (0, 0, √½, √½), gives column 0 = (0, 1, 0), so x turns to
// y.
Mat4 pose_matrix(const formats::PoseTransform& t) {
    const float x = t.rotation[0], y = t.rotation[1], z = t.rotation[2], w = t.rotation[3];
    Mat4 m;
    m.set_col(0, {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0.0f});
    m.set_col(1, {2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), 0.0f});
    m.set_col(2, {2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f});
    m.set_col(3, {t.translation[0], t.translation[1], t.translation[2], 1.0f});
    return m;
}

BonePalette build_bone_palette(std::span<const formats::PoseTransform> transforms) {
    if (transforms.size() > kMaxBones) {
        const auto& log = skin_log();
        HM_LOG(log, warn, "{} bones exceed the palette size {}", transforms.size(), kMaxBones);
    }
    BonePalette palette;
    // Slots past the given transforms keep the identity, so an empty span gives a palette that
    // moves nothing.
    palette.fill(Mat4::identity());
    // Transforms past kMaxBones are dropped after the warning, as the palette has no slot for
    // them.
    const std::size_t n = std::min(transforms.size(), kMaxBones);
    for (std::size_t i = 0; i < n; ++i) palette[i] = pose_matrix(transforms[i]);
    return palette;
}

std::vector<formats::PoseTransform> skeleton_bind_pose(std::span<const formats::MeshBone> bones) {
    std::vector<formats::PoseTransform> locals;
    locals.reserve(bones.size());
    for (const auto& b : bones) locals.push_back(formats::pose_from_stored(b.local_rotation, b.local_translation));
    return formats::pose_bind_transforms(bones, locals);
}

// Gives a bone only when all ranges that draw something name the same one: selectors 3 and 3 give
// 3, while 3 and 5 give none, as does a mesh with no indices at all.
std::optional<std::int32_t> rigid_bone_of_mesh(std::span<const formats::MeshRange> ranges) {
    std::optional<std::int32_t> bone;
    for (const auto& r : ranges) {
        if (r.index_count == 0) continue;
        if (!bone) {
            // Testing the first selector is enough: a later negative one differs from the bone
            // already held and ends in the mismatch branch.
            if (r.set_selector < 0) return std::nullopt;
            bone = r.set_selector;
        } else if (r.set_selector != *bone) {
            return std::nullopt;
        }
    }
    return bone;
}

MaterialClass material_class_of_path(std::string_view path) {
    std::string p(path);
    for (char& c : p) {
        // The words below are spelt with backslashes, so "a/Foliage/b" matches only after this.
        // Case still counts, and a folder word needs a separator on both sides.
        if (c == '/') c = '\\';
    }
    struct Word {
        std::string_view text;
        MaterialClass cls;
    };
    // Tried in this order; the first that the path contains decides.
    static constexpr Word kWords[] = {
        {"OpaqueCharacterMaterial", MaterialClass::Character},
        {"\\Billboard\\", MaterialClass::Billboard},
        {"\\Foliage\\", MaterialClass::Foliage},
        {"\\OpaqueSnow\\", MaterialClass::Snow},
        {"\\AlphaTest\\", MaterialClass::AlphaTest},
    };
    for (const auto& w : kWords) {
        if (p.find(w.text) != std::string::npos) return w.cls;
    }
    return MaterialClass::Opaque;
}

}  // namespace hm::gfx
