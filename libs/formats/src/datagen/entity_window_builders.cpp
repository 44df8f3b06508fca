// The entity window's dialog, its slots' resources and the window
// descriptions of a citizen, a house and a work place.
#include "hm/formats/datagen/entity_window_builders.hpp"

#include <array>

#include "hm/core/crc32.hpp"
#include "hm/formats/ui_assets/controller_ids.hpp"

namespace hm::datagen {

using namespace hm::formats;

// Helpers of this file only; named apart from those of the other writers,
// which share its translation unit in a unity build.
namespace entity_window_parts {

const std::string kBase = "Dialog\\EntityWindow.rsc:";

Resource element_of(ElementKind kind, ElementCommon common) {
    ControlDescription d;
    d.common = std::move(common);
    d.kind = std::move(kind);
    return make_element(d);
}

TextPart window_text(std::string_view key, std::int32_t align = 0) {
    TextPart t;
    t.font = std::string(kTestFontKey);
    t.string_table = std::string(kEntityWindowStringsKey);
    t.text_key = std::string(key);
    t.text_align = align;
    return t;
}

ImagePart interface_sprite(std::string_view sprite, std::int32_t w, std::int32_t h) {
    return ImagePart{std::string(kInterfaceSheetKey), std::string(sprite), w, h};
}

// A button's four faces, each an image of the interface sheet.
ButtonPart window_faces(std::vector<std::pair<std::string, Resource>>& out, const std::string& prefix,
                        std::int32_t w, std::int32_t h) {
    static constexpr std::array<std::string_view, 4> kFaces{"FaceNormal", "FaceDisabled", "FaceHover", "FacePressed"};
    ButtonPart p;
    for (std::size_t i = 0; i < kFaces.size(); ++i) {
        const std::string key = kBase + prefix + "Face" + std::to_string(i);
        out.emplace_back(key, element_of(ImageDescription{interface_sprite(kFaces[i], w, h)}, ui_common()));
        p.faces[i] = key;
    }
    return p;
}

// A button (or check box) with its faces and a text label.
ButtonPart labelled(std::vector<std::pair<std::string, Resource>>& out, const std::string& prefix,
                    std::string_view text, std::int32_t w, std::int32_t h) {
    ButtonPart p = window_faces(out, prefix, w, h);
    const std::string label = kBase + prefix + "Label";
    ElementCommon c = ui_common();
    c.alignment = 4;  // centred on the faces
    out.emplace_back(label, element_of(TextDescription{window_text(text, 1)}, c));
    p.label = label;
    return p;
}

Resource page_resource(const std::function<void(CrsBuilder&)>& body) { return make_page_resource(0, body); }

}  // namespace entity_window_parts

std::uint32_t component_kind(std::string_view name) {
    std::vector<std::uint8_t> bytes;
    for (const char c : name) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    return core::crc32(std::span<const std::uint8_t>(bytes));
}

std::vector<std::pair<std::string, Resource>> entity_window_resources() {
    using namespace entity_window_parts;
    std::vector<std::pair<std::string, Resource>> out;
    out.emplace_back(kBase + "frame",
                     element_of(BorderDescription{std::string(kInterfaceSheetKey),
                                                  {"BorderTL", "BorderT", "BorderTR", "BorderL", "BorderC", "BorderR",
                                                   "BorderBL", "BorderB", "BorderBR"}},
                                ui_common()));
    out.emplace_back(kBase + "labelTitle", element_of(TextDescription{window_text("")}, ui_common(150, 12)));
    out.emplace_back(kBase + "tick", element_of(ImageDescription{interface_sprite("Tick", 12, 12)}, ui_common()));
    out.emplace_back(kBase + "checkPin",
                     element_of(CheckDescription{labelled(out, "pin", "pin", 24, 14), kBase + "tick"}, ui_common(24, 14)));
    out.emplace_back(kBase + "buttonClose",
                     element_of(ButtonDescription{labelled(out, "close", "close", 14, 14)}, ui_common(14, 14)));
    out.emplace_back(kBase + "header", element_of(RibbonDescription{false, false, 4,
                                                                    {kBase + "labelTitle", kBase + "checkPin",
                                                                     kBase + "buttonClose"}},
                                                  ui_common()));
    std::vector<CrsReference> icons;
    for (std::size_t i = 0; i < kEntityWindowIcons; ++i) {
        const std::string key = kBase + "icon" + std::to_string(i);
        out.emplace_back(key, element_of(ImageDescription{interface_sprite("EventIcon0", 12, 12)}, ui_common()));
        icons.emplace_back(key);
    }
    out.emplace_back(kBase + "icons", element_of(RibbonDescription{false, false, 2, icons}, ui_common(0, 12)));
    out.emplace_back(kBase + "tabs", element_of(TabDescription{}, ui_common(150, 14)));
    out.emplace_back(std::string(kTabInfoLabelElement),
                     element_of(ButtonDescription{labelled(out, "tabInfo", "info", 40, 14)}, ui_common(40, 14)));
    out.emplace_back(std::string(kTabInfoElement), element_of(TextDescription{window_text("about")}, ui_common(150, 12)));
    out.emplace_back(std::string(kControlElement),
                     element_of(CheckDescription{labelled(out, "control", "working", 60, 14), kBase + "tick"},
                                ui_common(60, 14)));
    out.emplace_back(std::string(kUpgradeElement),
                     element_of(ButtonDescription{labelled(out, "upgrade", "upgrade", 60, 14)}, ui_common(60, 14)));
    out.emplace_back(kBase + "controlSlot", element_of(GroupDescription{}, ui_common()));
    out.emplace_back(kBase + "upgradeSlot", element_of(GroupDescription{}, ui_common()));
    out.emplace_back(kBase + "page0", element_of(RibbonDescription{true, false, 4,
                                                                   {kBase + "controlSlot", kBase + "upgradeSlot"}},
                                                 ui_common()));
    std::vector<CrsReference> pages{kBase + "page0"};
    for (int i = 1; i < 5; ++i) {
        const std::string key = kBase + "page" + std::to_string(i);
        out.emplace_back(key, element_of(GroupDescription{}, ui_common()));
        pages.emplace_back(key);
    }
    out.emplace_back(kBase + "pages", element_of(PageDescription{pages, 0}, ui_common()));
    ElementCommon column = ui_common();
    column.margin_left = column.margin_right = column.margin_top = column.margin_bottom = 6;
    out.emplace_back(kBase + "column", element_of(RibbonDescription{true, false, 4,
                                                                    {kBase + "header", kBase + "icons",
                                                                     kBase + "tabs", kBase + "pages"}},
                                                  column));
    ElementCommon root = ui_common();
    root.background = kBase + "frame";
    out.emplace_back(kBase + "root", element_of(GroupDescription{{kBase + "column"}}, root));
    Dialog d;
    d.root = kBase + "root";
    out.emplace_back(std::string(kEntityWindowDialogKey), make_dialog(d));
    out.emplace_back(std::string(kEntityWindowStringsKey),
                     make_string_table({{"pin", "Pin"},
                                        {"close", "X"},
                                        {"info", "Info"},
                                        {"about", "A place of the town"},
                                        {"working", "Working"},
                                        {"upgrade", "Upgrade"},
                                        {"workPlace", "Woodcutter's hut"},
                                        {"townHall", "Town hall"},
                                        {"shed", "Shed"}}));
    out.emplace_back(std::string(kIconsAlwaysKey), page_resource([](CrsBuilder& b) { b.boolean(true); }));
    const std::uint32_t production = component_kind("ConsumeProduceComponent");
    out.emplace_back(std::string(kProductionControlKey),
                     page_resource([production](CrsBuilder& b) { b.u32(0).u32(production); }));
    return out;
}

std::vector<std::pair<std::string, Resource>> entity_window_descriptions(const EntityWindowTemplates& templates) {
    using namespace entity_window_parts;
    std::vector<std::pair<std::string, Resource>> out;
    const std::string dialog(kEntityWindowDialogKey);
    const UIDescriptionSlot icons{kStatusIconPageId, std::nullopt, std::string(kIconsAlwaysKey), std::nullopt, "icons"};
    const UIDescriptionSlot tabs{0, std::string(kTabInfoElement), std::nullopt, std::string(kTabInfoLabelElement),
                                 "tabs"};
    out.emplace_back(templates.citizen + ":ui", make_ui_description(UIDescription{dialog, 0, {icons}, 0}));
    const UIDescriptionSlot upgrade{kUpgradePageId, std::string(kUpgradeElement), std::string(kHouseUpgradeKey),
                                    std::nullopt, "upgradeSlot"};
    out.emplace_back(templates.house + ":ui", make_ui_description(UIDescription{dialog, 0, {icons, tabs, upgrade}, 64}));
    const UIDescriptionSlot control{kControlPageId, std::string(kControlElement), std::string(kProductionControlKey),
                                    std::nullopt, "controlSlot"};
    out.emplace_back(templates.work_place + ":ui",
                     make_ui_description(UIDescription{dialog, 0, {icons, tabs, control}, 0}));
    const auto title = [](std::string key) {
        ToolbarDescription toolbar;
        toolbar.sheet = std::string(kInterfaceSheetKey);
        toolbar.sprite = "Icon";
        toolbar.string_table = std::string(kEntityWindowStringsKey);
        toolbar.title = std::move(key);
        toolbar.limit = -1;
        return make_toolbar_description(toolbar);
    };
    out.emplace_back(templates.work_place + ":toolbar", title("workPlace"));
    for (const auto& [path, key] : templates.plain) {
        out.emplace_back(path + ":ui", make_ui_description(UIDescription{dialog, 0, {icons, tabs}, 0}));
        out.emplace_back(path + ":toolbar", title(key));
    }
    const std::string target = templates.upgrade_target + ":resource";
    out.emplace_back(std::string(kHouseUpgradeKey), page_resource([target](CrsBuilder& b) { b.ref(target); }));
    return out;
}

UiPackageBuilder& add_entity_windows(UiPackageBuilder& b, const EntityWindowTemplates& templates) {
    for (auto& [key, bytes] : entity_window_resources()) b.add(key, std::move(bytes));
    for (auto& [key, bytes] : entity_window_descriptions(templates)) b.add(key, std::move(bytes));
    return b;
}

void put_entity_windows(ResourceSet& set, const EntityWindowTemplates& templates) {
    for (auto& [key, bytes] : entity_window_resources()) set.put(key, std::move(bytes));
    for (auto& [key, bytes] : entity_window_descriptions(templates)) set.put(key, std::move(bytes));
}

}  // namespace hm::datagen
