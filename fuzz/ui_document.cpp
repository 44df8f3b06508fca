// Fuzz target: document markup, which comes from packages, mods and (through
// literal markup) mod sites and players. Tokenizing and laying out never
// crash; a layout kept between passes equals a fresh one; every link comes
// from a linked item; literal markup holds no code.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hm/testkit/ui_builders.hpp"
#include "hm/ui/document/document.hpp"
#include "hm/ui/tree/tree.hpp"

namespace {

using namespace hm::ui;

struct Setup {
    UiContext ctx;
    Document base;
    Setup() : ctx(new_ui_context(package())) {
        base.fonts = {load_font(ctx.resources, hm::testkit::kTestFontKey), std::nullopt};
        base.sheets = {load_ui_image(ctx.resources, hm::testkit::kInterfaceSheetKey)};
        base.bullets = {find_sprite(ctx.resources, std::string(hm::testkit::kInterfaceSheetKey), "Tick")};
        base.colours = {0xFFFFFFFF, 0xFF00FF00};
        base.captures["dialog/cap.rsc"] = DocumentCapture{{DocumentCaptureSprite{}}, 30, 20};
        base.link_colour = 0xFF0000FF;
        base.indent = 16;
        base.width = 200;
    }
    static std::shared_ptr<hm::formats::ResourceIndex> package() {
        hm::testkit::UiPackageBuilder b;
        hm::testkit::add_standard_ui_assets(b);
        return b.index();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup setup;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto tokens = tokenize_document(text);
    if (tokens.size() > text.size()) std::abort();

    Document doc = setup.base;
    doc.text = std::string(text);
    doc.width = size > 0 ? 1 + data[0] * 4 : 200;
    layout_document(setup.ctx, doc);
    std::size_t linked = 0;
    for (const DocumentItem& item : doc.items) linked += item.link ? 1 : 0;
    if (linked != doc.links.size() || doc.content_height < 0) std::abort();
    const auto items = doc.items;
    layout_document(setup.ctx, doc);  // kept
    if (doc.items != items) std::abort();

    Document literal = setup.base;
    literal.text = markup_literal(text);
    for (const DocumentToken& t : tokenize_document(literal.text)) {
        if (t.code) std::abort();
    }
    layout_document(setup.ctx, literal);
    if (!literal.links.empty()) std::abort();
    return 0;
}
