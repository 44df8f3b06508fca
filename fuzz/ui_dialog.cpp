// Fuzzes opening, laying out and painting a dialog from hostile resources:
// the input is a dialog resource and the element resources it may name
// ("Fuzz.rsc:e0", "e1", ...), each framed by a u32 length, beside the test
// kit's font, sheets and tables. The load must end within its node budget
// whatever the elements nest, and sizes from the data must not overflow.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hm/testkit/ui_builders.hpp"
#include "hm/ui/dialog/dialog.hpp"
#include "hm/ui/draw/draw.hpp"
#include "hm/ui/layout/layout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    hm::testkit::UiPackageBuilder b;
    hm::testkit::add_standard_ui_assets(b);
    std::size_t pos = 0;
    for (int chunk = 0; chunk < 16 && pos + 4 <= size; ++chunk) {
        std::uint32_t n = 0;
        for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(data[pos + i]) << (8 * i);
        pos += 4;
        const std::size_t len = std::min<std::size_t>(n, size - pos);
        std::vector<std::uint8_t> bytes(data + pos, data + pos + len);
        pos += len;
        b.add(chunk == 0 ? std::string("Fuzz.rsc:resource") : "Fuzz.rsc:e" + std::to_string(chunk - 1),
              std::move(bytes));
    }
    hm::ui::UiContext ctx = hm::ui::new_ui_context(b.index());
    ctx.node_budget = 4096;
    if (auto dialog = hm::ui::load_dialog(ctx, "Fuzz.rsc")) {
        hm::ui::relayout_subtree(ctx, dialog->root, {0, 0, ctx.screen_width, ctx.screen_height});
        (void)hm::ui::paint_tree(ctx, dialog->root);
        hm::ui::close_dialog(ctx, *dialog);
    }
    return 0;
}
