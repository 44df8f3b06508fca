// The create bar's dialog and texts.
#include "hm/formats/datagen/create_bar_builders.hpp"

#include "hm/formats/datagen/dialog_parts.hpp"
#include "hm/formats/datagen/ui_builders.hpp"

namespace hm::datagen {

using namespace hm::formats;

// Helpers of this file only; named apart from those of the other writers,
// which share its translation unit in a unity build.
namespace create_bar_parts {

// Keys of this dialog's parts are this prefix plus a name, so the colon must stay at its end.
const std::string kBar = "Dialog\\CreateBar.rsc:";

// Binds a text to the create bar's own string table; a new key needs an entry in the table at the
// end of create_bar_resources.
TextPart bar_text(std::string_view key) {
    return table_text(kCreateBarStringsKey, key);
}

}  // namespace create_bar_parts

// Builds the dialog from the leaves up. Elements are stored flat and linked by key: the root holds
// the column, and the column holds the head, the costs and three lines of text.
std::vector<std::pair<std::string, Resource>> create_bar_resources() {
    using namespace create_bar_parts;
    std::vector<std::pair<std::string, Resource>> out;
    // Stores the element and also returns its key, so a call can stand directly in a list of
    // children.
    const auto text = [&](const std::string& name, std::string_view key, std::int32_t w) {
        return text_element(out, kBar + name, bar_text(key), ui_common(w, 12));
    };
    // The nine sprites go row by row from top left to bottom right; their position in the list
    // decides which part of the border they form.
    out.emplace_back(kBar + "frame",
                     element_of(BorderDescription{std::string(kInterfaceSheetKey),
                                                   {"BorderTL", "BorderT", "BorderTR", "BorderL", "BorderC", "BorderR",
                                                    "BorderBL", "BorderB", "BorderBR"}},
                                 ui_common()));
    out.emplace_back(kBar + "imageIcon",
                     element_of(ImageDescription{ImagePart{std::string(kInterfaceSheetKey), "Icon", 24, 24}},
                                 ui_common(24, 24)));
    const std::string title = text("textTitle", "", 110);
    out.emplace_back(kBar + "head", element_of(RibbonDescription{false, false, 4, {kBar + "imageIcon", title}},
                                                ui_common()));
    // A cost: the good's icon left of "@0", the amount.
    std::vector<CrsReference> costs;
    for (std::size_t i = 0; i < kCreateBarCostLabels; ++i) {
        // Gives "labelBuild0", "labelBuild1" and so on. The labels share the text "@0" but have
        // separate keys, so each can show its own amount.
        const std::string key = kBar + "labelBuild" + std::to_string(i);
        out.emplace_back(key, element_of(LabelDescription{bar_text("cost"), std::nullopt, "", 3, 1, 0, 2, 12, 12},
                                          ui_common(30, 12)));
        costs.emplace_back(key);
    }
    out.emplace_back(kBar + "costs", element_of(RibbonDescription{false, false, 4, costs}, ui_common()));
    ElementCommon column = ui_common();
    // Keeps the content 5 away from the root's edges, where the frame is drawn as background.
    column.margin_left = column.margin_right = column.margin_top = column.margin_bottom = 5;
    // The text calls run while the arguments are being built, so the three lines enter the output
    // before the column. Within the braces they run left to right, which is also their order on
    // screen.
    out.emplace_back(kBar + "column",
                     element_of(RibbonDescription{true, false, 2,
                                                   {kBar + "head", kBar + "costs", text("labelBuildMulti", "multi", 130),
                                                    text("textSize", "size", 130), text("textStatus", "", 130)}},
                                 column));
    ElementCommon root = ui_common();
    // The frame is attached as a background and not as a child, so it takes no place in the
    // column.
    root.background = kBar + "frame";
    out.emplace_back(kBar + "root", element_of(GroupDescription{{kBar + "column"}}, root));
    Dialog d;
    d.root = kBar + "root";
    // The dialog goes under its public key and not under the prefix used for its parts.
    out.emplace_back(std::string(kCreateBarDialogKey), make_dialog(d));
    out.emplace_back(std::string(kCreateBarStringsKey),
                     make_string_table({{"cost", "@0"}, {"multi", "Drag to place many"}, {"size", "Size @0"}}));
    return out;
}

void put_create_bar(ResourceSet& set) {
    // The vector is a temporary owned by this loop, so its bytes can be moved into the set.
    for (auto& [key, bytes] : create_bar_resources()) set.put(key, std::move(bytes));
}

}  // namespace hm::datagen
