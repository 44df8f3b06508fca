// Element resources: the class table, the class chosen by type id, and the
// block sequence of each class.
#include <array>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/ui_common/fields.hpp"
#include "hm/formats/ui_dialog/controls.hpp"

namespace hm::formats {
namespace {

// A block whose version is read past, around a body that takes the reader only.
template <class Body>
auto block(CrsReader& r, Body&& body) {
    return crs_read_block(r, [&](CrsReader& b, std::uint32_t) { return body(b); });
}

template <class T, class Body>
FormatResult<ElementKind> single(CrsReader& r, Body&& body) {
    HM_TRY(T v, block(r, body));
    return ElementKind{std::move(v)};
}

FormatResult<ElementKind> read_group(CrsReader& r) {
    HM_TRY(auto children, block(r, read_group_body));
    return ElementKind{GroupDescription{std::move(children)}};
}

template <class T>
FormatResult<ElementKind> read_selectable(CrsReader& r) {
    HM_TRY(auto children, block(r, read_group_body));
    HM_TRY(const std::int32_t selection, block(r, read_selection_body));
    return ElementKind{T{std::move(children), selection}};
}

template <class T>
FormatResult<ElementKind> read_image_class(CrsReader& r) {
    HM_TRY(ImagePart image, block(r, read_image_body));
    return ElementKind{T{std::move(image)}};
}

FormatResult<ElementKind> read_animated_image(CrsReader& r) {
    HM_TRY(ImagePart image, block(r, read_image_body));
    HM_TRY(AnimatedImageDescription d,
           block(r, [&](CrsReader& b) { return read_animation_body(b, std::move(image)); }));
    return ElementKind{std::move(d)};
}

FormatResult<ElementKind> read_button(CrsReader& r) {
    HM_TRY(ButtonPart button, block(r, read_button_body));
    return ElementKind{ButtonDescription{std::move(button)}};
}

FormatResult<ElementKind> read_check(CrsReader& r) {
    HM_TRY(ButtonPart button, block(r, read_button_body));
    HM_TRY(CrsReference mark, block(r, read_check_body));
    return ElementKind{CheckDescription{std::move(button), std::move(mark)}};
}

FormatResult<ElementKind> read_combo(CrsReader& r) {
    HM_TRY(ButtonPart button, block(r, read_button_body));
    HM_TRY(ComboDescription d, block(r, [&](CrsReader& b) { return read_combo_body(b, std::move(button)); }));
    return ElementKind{std::move(d)};
}

FormatResult<ElementKind> read_text(CrsReader& r) {
    HM_TRY(TextPart text, block(r, read_text_body));
    return ElementKind{TextDescription{std::move(text)}};
}

FormatResult<ElementKind> read_label(CrsReader& r) {
    HM_TRY(TextPart text, block(r, read_text_body));
    HM_TRY(LabelDescription d, block(r, [&](CrsReader& b) { return read_label_body(b, std::move(text)); }));
    return ElementKind{std::move(d)};
}

struct ElementClass {
    std::string_view name;
    FormatResult<ElementKind> (*read)(CrsReader&);
};

// In the order in which type ids are matched.
constexpr std::array<ElementClass, 28> kClasses{{
    {"GroupDescription", read_group},
    {"PageDescription", read_selectable<PageDescription>},
    {"RadioDescription", read_selectable<RadioDescription>},
    {"RibbonDescription", [](CrsReader& r) { return single<RibbonDescription>(r, read_ribbon_body); }},
    {"BorderDescription", [](CrsReader& r) { return single<BorderDescription>(r, read_border_body); }},
    {"ImageDescription", read_image_class<ImageDescription>},
    {"AnimatedImageDescription", read_animated_image},
    {"FrustumOutlineDescription", read_image_class<FrustumOutlineDescription>},
    {"ButtonDescription", read_button},
    {"CheckDescription", read_check},
    {"ComboDescription", read_combo},
    {"TextDescription", read_text},
    {"LabelDescription", read_label},
    {"ClipRegionDescription", [](CrsReader& r) { return single<ClipRegionDescription>(r, read_clip_region_body); }},
    {"ContainerDescription", [](CrsReader& r) { return single<ContainerDescription>(r, read_container_body); }},
    {"EditDescription", [](CrsReader& r) { return single<EditDescription>(r, read_edit_body); }},
    {"GraphDescription", [](CrsReader& r) { return single<GraphDescription>(r, read_graph_body); }},
    {"LayoutDescription", [](CrsReader& r) { return single<LayoutDescription>(r, read_layout_body); }},
    {"ListDescription", [](CrsReader& r) { return single<ListDescription>(r, read_list_body); }},
    {"NumberEditDescription", [](CrsReader& r) { return single<NumberEditDescription>(r, read_number_edit_body); }},
    {"NumberDescription", [](CrsReader& r) { return single<NumberDescription>(r, read_number_body); }},
    {"SliderDescription", [](CrsReader& r) { return single<SliderDescription>(r, read_slider_body); }},
    {"SpinnerDescription", [](CrsReader& r) { return single<SpinnerDescription>(r, read_spinner_body); }},
    {"TabDescription", [](CrsReader& r) { return single<TabDescription>(r, read_tab_body); }},
    {"ProgressDescription", [](CrsReader& r) { return single<ProgressDescription>(r, read_progress_body); }},
    {"ScrollDescription", [](CrsReader& r) { return single<ScrollDescription>(r, read_scroll_body); }},
    {"TableDescription", [](CrsReader& r) { return single<TableDescription>(r, read_table_body); }},
    {"DocumentTextDescription",
     [](CrsReader& r) { return single<DocumentTextDescription>(r, read_document_text_body); }},
}};

constexpr std::array<std::string_view, 28> kClassNames = [] {
    std::array<std::string_view, 28> names{};
    for (std::size_t i = 0; i < kClasses.size(); ++i) names[i] = kClasses[i].name;
    return names;
}();

const std::array<std::uint32_t, 28>& class_type_ids() {
    static const std::array<std::uint32_t, 28> ids = [] {
        std::array<std::uint32_t, 28> out{};
        for (std::size_t i = 0; i < kClasses.size(); ++i) out[i] = crs_type_id(kClasses[i].name);
        return out;
    }();
    return ids;
}

}  // namespace

std::span<const std::string_view> element_class_names() { return kClassNames; }

FormatResult<ControlDescription> read_element_class(std::string_view class_name, CrsReader& r) {
    const ElementClass* cls = nullptr;
    for (const auto& c : kClasses) {
        if (c.name == class_name) {
            cls = &c;
            break;
        }
    }
    if (!cls) return core::format_error("element class {}", class_name);
    ControlDescription d;
    d.class_name = cls->name;
    HM_TRY(d.common, block(r, read_element_common));
    HM_TRY(d.kind, cls->read(r));
    return d;
}

FormatResult<ControlDescription> read_element_root(CrsReader& r, std::uint32_t type_id) {
    const auto& ids = class_type_ids();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == type_id) return read_element_class(kClasses[i].name, r);
    }
    return core::format_error("type id {:#010x} is not an element", type_id);
}

FormatResult<Loaded<ControlDescription>> load_element_resource(CrsReader& r) {
    return crs_load_resource(r, [](CrsReader& c, const ResourceHeader& h) { return read_element_root(c, h.type_id); });
}

FormatResult<Loaded<ControlDescription>> read_element_file(Bytes bytes) {
    return crs_read_file(bytes, load_element_resource);
}

FormatResult<ControlDescription> parse_group_description(Bytes bytes) {
    return crs_drop_dependencies(read_element_file(bytes));
}

}  // namespace hm::formats
