// A dialog of every element class, for the dialog framework's tests.
#include <array>

#include "hm/formats/pkg/index.hpp"
#include "hm/formats/pkg/package.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::testkit {

using namespace hm::formats;

namespace {

// Builds one large dialog that holds an element of each class named in a fixed list, and packs it
// with the standard assets. Small helpers turn short names into full keys and fill the common text
// and image parts. Elements refer to one another by key: shared parts are registered first, then
// the class elements, then the extra elements that the dialog's references and hosts use. The name
// list finally becomes the children of a column, which sits in the root group of the dialog.
constexpr std::string_view kEvery = "Dialog\\Every.rsc:";

std::string every(std::string_view name) { return std::string(kEvery) + std::string(name); }

CrsReference ref(std::string_view key) { return std::string(key); }
// Takes a short name of this dialog, while ref takes a key that is already complete. A full key
// passed here would get the file prefix twice.
CrsReference every_ref(std::string_view name) { return every(name); }

ElementCommon common(std::int32_t min_width = 0, std::int32_t min_height = 0) {
    return ui_common(min_width, min_height);
}

// The key here is looked up in the test string table through text_key; it is not the name of an
// element.
TextPart text_part(std::string_view key, std::int32_t align = 0) {
    TextPart t;
    t.font = ref(kTestFontKey);
    t.string_table = ref(kTestStringsKey);
    t.text_key = std::string(key);
    t.text_align = align;
    return t;
}

ImagePart image_part(std::string_view sprite, std::int32_t w = 0, std::int32_t h = 0) {
    return ImagePart{ref(kInterfaceSheetKey), std::string(sprite), w, h};
}

}  // namespace

// The column is built from this list, so its order is the order of the column's children. A name
// here needs an element of the same name in add_every_class_dialog, or the column refers to a key
// that nothing registers.
std::vector<std::string> every_class_element_names() {
    return {"group",     "page",     "radio", "ribbon",   "border", "image",      "outline",
            "animation", "buttonOk", "check", "combo",    "text",   "label",      "clip",
            "container", "edit",     "graph", "layout",   "list",   "numberEdit", "number",
            "slider",    "spinner",  "tabs",  "progress", "scroll", "table",      "document"};
}

UiPackageBuilder& add_every_class_dialog(UiPackageBuilder& b) {
    // The two strings belong to different spaces: name becomes the element's key, key picks the
    // string. So text("pageA", "title") registers "Dialog\Every.rsc:pageA" showing the string
    // "title".
    const auto text = [&](std::string_view name, std::string_view key, std::int32_t align = 0) {
        b.element(every(name), TextDescription{text_part(key, align)}, common());
    };
    const auto image = [&](std::string_view name, std::string_view sprite_name) {
        b.element(every(name), ImageDescription{image_part(sprite_name)}, common());
    };
    // Registers four images named after the prefix, such as "tabButtonAFace0" to
    // "tabButtonAFace3", and returns a part that refers to them. The label stays unset, and the
    // caller still has to register the button itself.
    const auto faces = [&](std::string_view prefix) {
        ButtonPart p;
        const std::array<std::string_view, 4> sprites{"FaceNormal", "FaceDisabled", "FaceHover", "FacePressed"};
        for (std::size_t i = 0; i < 4; ++i) {
            const std::string face = std::string(prefix) + "Face" + std::to_string(i);
            image(face, sprites[i]);
            p.faces[i] = every_ref(face);
        }
        return p;
    };

    // Parts that the class elements refer to.
    text("groupText", "hello");
    text("pageA", "title");
    text("pageB", "hello");
    image("icon", "Icon");
    text("buttonLabel", "title", 1);
    image("checkMark", "Tick");
    text("sliderLabel", "hello");
    text("clipText", "long");
    text("cellText", "hello");
    image("cellIcon", "Icon");
    image("layoutA", "Icon");
    image("layoutB", "Tick");
    image("tabStrip", "White");
    text("tabPageA", "title");
    text("tabPageB", "long");
    {
        // Built by hand because the text helper passes on an alignment but no wrap settings.
        TextPart wrapped = text_part("long");
        wrapped.wrap = true;
        wrapped.wrap_width = 60;
        b.element(every("containerContent"), TextDescription{wrapped}, common());
    }
    // Both options share one icon, one label and one check mark by key, so a change to "icon",
    // "pageA" or "checkMark" shows in both, and in the other elements that refer to them. Face
    // slots 1 to 3 keep their defaults.
    for (std::string_view option : {"optionA", "optionB"}) {
        ButtonPart p;
        p.faces[0] = every_ref("icon");
        p.label = every_ref("pageA");
        b.element(every(option), CheckDescription{p, every_ref("checkMark")}, common());
    }
    for (std::string_view tab : {"tabButtonA", "tabButtonB", "tabButtonC"}) {
        ButtonPart p = faces(tab);
        b.element(every(tab), ButtonDescription{p}, common());
    }
    // Both buttons use the check mark as their one face, so they look alike and differ by key
    // alone.
    for (std::string_view spin : {"spinUp", "spinDown"}) {
        ButtonPart p;
        p.faces[0] = every_ref("checkMark");
        b.element(every(spin), ButtonDescription{p}, common());
    }
    b.element(every("spinnerEdit"), NumberEditDescription{ref(kTestFontKey), 3, 0, 9, 1, false}, common());
    // The scroll bars of the container below. They differ in the vertical flag alone, which is set
    // by comparing the name, so renaming "vbar" here without changing the comparison would give
    // two bars that are not vertical.
    for (std::string_view bar : {"hbar", "vbar"}) {
        ScrollDescription s;
        s.sheet = ref(kInterfaceSheetKey);
        // Three groups of three: the track, the thumb, and the thumb sprites once more, so the
        // last two groups look the same.
        s.sprites = {"ScrollStart", "ScrollMiddle", "ScrollEnd",   "ThumbStart", "ThumbMiddle",
                     "ThumbEnd",    "ThumbStart",   "ThumbMiddle", "ThumbEnd"};
        s.vertical = bar == "vbar";
        s.thumb_colour = 0xFFC0C0C0;
        b.element(every(bar), s, common());
    }
    {
        // The combo is one of the class elements but is registered here next to its label. This
        // does not move it in the dialog, since the column takes its order from the name list.
        ComboDescription c;
        c.button.faces[0] = every_ref("icon");
        c.button.label = every_ref("comboLabel");
        c.item_table = ref(kTestItemsKey);
        LabelDescription label;
        label.text = text_part("hello");
        label.icon_placement = 1;
        b.element(every("comboLabel"), label, common());
        b.element(every("combo"), c, common(80, 0));
    }

    // The class elements, in variant order.
    b.element(every("group"), GroupDescription{{every_ref("groupText")}}, common());
    b.element(every("page"), PageDescription{{every_ref("pageA"), every_ref("pageB")}, 1}, common());
    b.element(every("radio"), RadioDescription{{every_ref("optionA"), every_ref("optionB")}, 1}, common());
    // The same icon is listed twice, so one element key stands in two places of this ribbon and
    // does not identify a single child.
    b.element(every("ribbon"), RibbonDescription{false, false, 3, {every_ref("icon"), every_ref("icon")}}, common());
    // The nine sprites run row by row from the top left to the bottom right, with the centre as
    // the fifth.
    b.element(every("border"),
              BorderDescription{ref(kInterfaceSheetKey),
                                {"BorderTL", "BorderT", "BorderTR", "BorderL", "BorderC", "BorderR", "BorderBL",
                                 "BorderB", "BorderBR"}},
              common(40, 20));
    image("image", "Icon");
    b.element(every("outline"), FrustumOutlineDescription{image_part("White", 40, 20)}, common());
    b.element(every("animation"), AnimatedImageDescription{image_part("Frame0"), {"Frame0", "Frame1"}, 4}, common());
    {
        // The face images must not take the button's own name; the "Face" suffix and number keep
        // them apart from "buttonOk".
        ButtonPart p = faces("buttonOk");
        p.label = every_ref("buttonLabel");
        // Four different colours, so a drawn label shows which of them is in use.
        p.label_colours = {0xFFFFFFFF, 0xFF808080, 0xFFFFFF00, 0xFFFF0000};
        b.element(every("buttonOk"), ButtonDescription{p}, common());
    }
    {
        ButtonPart p;
        p.faces[0] = every_ref("icon");
        p.label = every_ref("pageB");
        b.element(every("check"), CheckDescription{p, every_ref("checkMark")}, common());
    }
    text("text", "hello");
    {
        LabelDescription label;
        label.text = text_part("title");
        label.icon_sheet = ref(kInterfaceSheetKey);
        label.icon_sprite = "Icon";
        label.label_align = 4;
        label.icon_placement = 1;
        label.min_text_width = 40;
        label.gap = 2;
        b.element(every("label"), label, common());
    }
    b.element(every("clip"), ClipRegionDescription{50, 12, every_ref("clipText")}, common());
    b.element(every("container"),
              ContainerDescription{80, 40, 1, every_ref("hbar"), every_ref("vbar"), every_ref("containerContent"),
                                   false, false},
              common());
    b.element(every("edit"), EditDescription{ref(kTestFontKey), "abc", 10, false, ""}, common());
    b.element(every("graph"), GraphDescription{60, 30, 2, 0, ref(kInterfaceSheetKey), "White"}, common());
    {
        // The second entry refers to the first by its name "a", so renaming the first entry means
        // changing both lines.
        LayoutDescription layout;
        layout.items.push_back(LayoutEntry{every_ref("layoutA"), "a", "", "", 1, 1, 0, 0, false});
        layout.items.push_back(LayoutEntry{every_ref("layoutB"), "b", "a", "a", 2, 1, 4, 0, false});
        b.element(every("layout"), layout, common());
    }
    // The row element is the class element "text", which also stands in the column by itself, so a
    // change to it affects both places.
    b.element(every("list"), ListDescription{every_ref("text"), std::nullopt, ref(kInterfaceSheetKey), "White", 0, 0},
              common(80, 40));
    b.element(every("numberEdit"), NumberEditDescription{ref(kTestFontKey), 5, 0, 10, 3, false}, common());
    b.element(every("number"), NumberDescription{ref(kTestFontKey), 0, 0, 3.14159f, false}, common());
    b.element(every("slider"),
              SliderDescription{every_ref("sliderLabel"),
                                ref(kInterfaceSheetKey),
                                {"SliderLeft", "SliderTrack", "SliderRight", "SliderThumb", "SliderThumbHover"},
                                0,
                                2,
                                0.0f,
                                100.0f,
                                10},
              common(120, 0));
    b.element(every("spinner"),
              SpinnerDescription{every_ref("spinnerEdit"), every_ref("spinUp"), every_ref("spinDown"), 3}, common());
    {
        // The third tab has a button but no page, which covers the case of an entry without
        // content.
        TabDescription tabs;
        tabs.backdrop_1 = every_ref("tabStrip");
        tabs.margin = 2;
        tabs.entries = {{every_ref("tabButtonA"), every_ref("tabPageA")},
                        {every_ref("tabButtonB"), every_ref("tabPageB")},
                        {every_ref("tabButtonC"), std::nullopt}};
        b.element(every("tabs"), tabs, common());
    }
    // The two groups of three sprites share their start and end and differ in the middle,
    // "BarMiddle" against "BackMiddle".
    b.element(every("progress"),
              ProgressDescription{0,
                                  ref(kInterfaceSheetKey),
                                  {"BarStart", "BarMiddle", "BarEnd", "BarStart", "BackMiddle", "BarEnd"},
                                  std::nullopt},
              common(100, 0));
    {
        ScrollDescription s;
        s.sheet = ref(kInterfaceSheetKey);
        s.sprites = {"ScrollStart", "ScrollMiddle", "ScrollEnd",   "ThumbStart", "ThumbMiddle",
                     "ThumbEnd",    "ThumbStart",   "ThumbMiddle", "ThumbEnd"};
        s.margin = 1;
        s.thumb_colour = 0xFFC0C0C0;
        b.element(every("scroll"), s, common(100, 0));
    }
    b.element(every("table"),
              TableDescription{2, 2, 2, {{-1, -1, every_ref("cellText")}, {1, -1, every_ref("cellIcon")}}}, common());
    {
        // Without a table the key is the markup: a bullet, two colours and
        // a link of two words.
        DocumentTextDescription doc;
        doc.text_key = "^lb^li^c1Hello ^abtip world^ae";
        doc.fonts = {ref(kTestFontKey)};
        doc.sprite_sheet = ref(kInterfaceSheetKey);
        doc.bullet_sprites = {"Tick"};
        doc.underline_sprite = "White";
        doc.colours = {0xFFFFFFFF, 0xFFFFD080};
        doc.link_colour = 0xFF80C0FF;
        doc.hover_link_colour = 0xFFFFFF00;
        doc.pressed_link_colour = 0xFFFF8000;
        doc.indent = 12;
        doc.width = 100;
        b.element(every("document"), doc, common());
    }

    // What the dialog's references and hosts act on.
    text("replaced", "title");
    // Left out of the column on purpose of the references below: the dialog reaches it through the
    // entry for "replaced".
    text("replacement", "tip");
    text("suppressed", "hello");
    image("buttonCancel", "Icon");
    // Also outside the column; the first host entry refers to it, and the cancel button comes in
    // as its child.
    b.element(every("hostElement"), GroupDescription{{every_ref("buttonCancel")}}, common());

    // The 28 class elements come first, then "replaced" and "suppressed", which makes 30 children.
    // Those two have to be in the tree for the dialog's references to have something to act on.
    std::vector<CrsReference> column;
    for (const std::string& name : every_class_element_names()) column.push_back(every_ref(name));
    column.push_back(every_ref("replaced"));
    column.push_back(every_ref("suppressed"));
    b.element(every("column"), RibbonDescription{true, false, 2, column}, common());
    {
        // The alignment goes on a local copy, since the helper takes minimum sizes and nothing
        // else.
        ElementCommon root = common();
        root.alignment = 4;
        b.element(every("root"), GroupDescription{{every_ref("column")}}, root);
    }

    Dialog d;
    d.root = every_ref("root");
    d.backdrop_sheet = ref(kInterfaceSheetKey);
    d.backdrop_sprite = "Icon";
    // The name on the right is the bare element name, without the file prefix, while the element
    // on the left is a full key. An entry without an element is the suppressing case; one with an
    // element gives the replacement.
    d.references = {{std::nullopt, "suppressed"}, {every_ref("replacement"), "replaced"}};
    // Three shapes of host entry: one with an element and no name, one with a second reference and
    // the name "column", and one with just a name, "missingHost", for which this function
    // registers no element.
    d.hosts = {{1, every_ref("hostElement"), std::nullopt, ""},
               {2, std::nullopt, every_ref("param"), "column"},
               {3, std::nullopt, std::nullopt, "missingHost"}};
    // The empty middle entry keeps "nameB" at index 2, so closing the gap would shift it.
    d.names = {every_ref("nameA"), std::nullopt, every_ref("nameB")};
    b.dialog(every("resource"), d);
    return b;
}

// The dialog stores keys for its font, strings, sheet and item table but adds none of them itself.
// A caller that uses add_every_class_dialog with its own builder has to provide those resources
// too.
std::shared_ptr<ResourceIndex> every_class_package() {
    UiPackageBuilder b;
    add_standard_ui_assets(b);
    add_every_class_dialog(b);
    return b.index();
}

}  // namespace hm::testkit
