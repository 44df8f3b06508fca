// Writers of sprite captures and capture lists.
#include "hm/formats/datagen/capture_builders.hpp"

#include "hm/formats/crs/header.hpp"

namespace hm::datagen {

using namespace hm::formats;

// Builds the outer frame by hand: marker, size, resource header, dependencies, content,
// terminator. The header's magic stands directly after the size, where an ordinary block has its
// version. An empty content function is allowed and adds nothing.
std::vector<std::uint8_t> make_capture_resource(std::uint32_t type_id, const std::function<void(CrsBuilder&)>& content,
                                                const ResourceOptions& options) {
    CrsBuilder b(options.wide);
    // The zero holds the place of the size in bytes 4 to 7, patched below.
    b.u32(kBlockMarker).u32(0);
    b.u32(kResourceMagic).u32(type_id).u32(options.second_word);
    b.i32(static_cast<std::int32_t>(options.dependencies.size()));
    for (const auto& d : options.dependencies) b.str(d).u64(0);
    if (content) content(b);
    auto out = b.take();
    // Taken before the terminator is appended, which the size must not count. With no dependencies
    // and no content there are 24 bytes, so the size is 16.
    const auto size = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(kBlockTerminator >> (8 * i)));
    return out;
}

std::vector<std::uint8_t> make_sprite_capture(const SpriteCapture& c, const std::vector<float>& rotations,
                                              std::uint32_t root_version) {
    return make_capture_resource(crs_type_id("SpriteCapture"), [&](CrsBuilder& b) {
        b.block(root_version, [&](CrsBuilder& x) {
            x.refs(c.sheets).u32(c.width).u32(c.height).i32(static_cast<std::int32_t>(c.sprites.size()));
            for (std::size_t i = 0; i < c.sprites.size(); ++i) {
                const auto& s = c.sprites[i];
                x.i32(s.sheet).str(s.name).i32(s.left).i32(s.top).i32(s.right).i32(s.bottom);
                // Rotations are matched to sprites by index. A short list leaves the remaining
                // sprites at 0, and surplus values are ignored.
                x.f32(i < rotations.size() ? rotations[i] : 0.0f).u32(s.colour);
            }
        });
    });
}

// A capture list uses the same outer frame under the "ExternalList" type, with one block that
// holds just the references.
std::vector<std::uint8_t> make_capture_list(const CaptureList& l, std::uint32_t root_version) {
    return make_capture_resource(crs_type_id("ExternalList"),
                                 [&](CrsBuilder& b) { b.block(root_version, [&](CrsBuilder& x) { x.refs(l.entries); }); });
}

}  // namespace hm::datagen
