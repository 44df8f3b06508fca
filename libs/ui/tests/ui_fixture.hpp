// Small node builders shared by the layout and painting tests.
#pragma once

#include <optional>
#include <utility>

#include "hm/testkit/ui_builders.hpp"
#include "hm/ui/layout/layout.hpp"

namespace hm::ui::fixture {

// A context over the test kit's standard font, sheets and tables.
inline UiContext context() {
    testkit::UiPackageBuilder b;
    testkit::add_standard_ui_assets(b);
    return new_ui_context(b.index());
}

template <class Setup>
NodeId add(UiContext& ctx, NodeKind kind, Setup&& setup) {
    UiNode n = make_node(std::move(kind));
    setup(n);
    return push_node(ctx, std::move(n));
}
inline NodeId add(UiContext& ctx, NodeKind kind) {
    return add(ctx, std::move(kind), [](UiNode&) {});
}
// An image node of a fixed size without a sprite.
inline NodeId image(UiContext& ctx, std::int32_t w, std::int32_t h, std::uint32_t flags = 0) {
    return add(ctx, ImageNode{std::nullopt, w, h}, [&](UiNode& n) { n.flags = flags; });
}
inline NodeId control(UiContext& ctx, ControlKind kind) { return add(ctx, ControlNode{std::move(kind)}); }

inline Size measured(UiContext& ctx, NodeId id) {
    next_layout_generation(ctx);
    measure_node(ctx, id);
    return {ctx.nodes[id].width, ctx.nodes[id].height};
}

inline std::optional<UiSprite> sprite(std::int32_t w, std::int32_t h, std::size_t sheet = 0) {
    return UiSprite{0, 0, 1, 1, sheet, w, h};
}

template <class C>
C& payload(UiContext& ctx, NodeId id) {
    return *control_as<C>(ctx.nodes[id]);
}

}  // namespace hm::ui::fixture
