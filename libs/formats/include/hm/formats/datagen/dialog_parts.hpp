// The small parts the demo's dialog builders put together: elements listed
// by resource key, a common block at an alignment, texts of a string table,
// the interface sheet's four button faces, and ribbons.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"

namespace hm::datagen {

// A builder's elements by resource key, in the order they are written.
using ElementList = std::vector<std::pair<std::string, Resource>>;

// ui_common at an alignment (0 top left, 3 middle left, 4 centre, ...)
// with a tint (opaque white draws the sprites as they are).
inline formats::ElementCommon aligned_common(std::uint32_t alignment, std::int32_t min_width = 0,
                                             std::int32_t min_height = 0, std::uint32_t colour = 0xFFFFFFFF) {
    formats::ElementCommon c = ui_common(min_width, min_height);
    c.alignment = alignment;
    c.colour = colour;
    return c;
}

// How far a panel dialog keeps its contents from the panel's edge: clear of
// the frame's outline and bronze line, with a little of the panel between.
inline constexpr std::int32_t kPanelInset = 6;

// A text of a string table in the demo's test font, aligned in its box
// (0 left, 1 centred, 2 right).
inline formats::TextPart table_text(std::string_view table, std::string_view key, std::int32_t align = 0) {
    formats::TextPart t;
    t.font = std::string(kTestFontKey);
    t.string_table = std::string(table);
    t.text_key = std::string(key);
    t.text_align = align;
    return t;
}

// A text element of `part` under `key`; gives the key.
inline std::string text_element(ElementList& out, std::string key, formats::TextPart part,
                                const formats::ElementCommon& common) {
    out.emplace_back(key, element_of(formats::TextDescription{std::move(part)}, common));
    return key;
}

// The interface sheet's four faces of a button, in the button's order.
inline constexpr std::array<std::string_view, 4> kInterfaceFaces{"FaceNormal", "FaceDisabled", "FaceHover",
                                                                 "FacePressed"};

// The four faces at one size as image elements, face i under key_of(i), each
// with the common block given.
template <class KeyOf>
formats::ButtonPart face_elements(ElementList& out, KeyOf key_of, std::int32_t w, std::int32_t h,
                                  const formats::ElementCommon& common) {
    formats::ButtonPart part;
    for (std::size_t i = 0; i < kInterfaceFaces.size(); ++i) {
        std::string key = key_of(i);
        out.emplace_back(key, element_of(formats::ImageDescription{formats::ImagePart{
                                             std::string(kInterfaceSheetKey), std::string(kInterfaceFaces[i]), w, h}},
                                         common));
        part.faces[i] = std::move(key);
    }
    return part;
}

// A ribbon of the children under `key`; gives the key.
inline std::string ribbon_element(ElementList& out, std::string key, bool vertical,
                                  std::vector<formats::CrsReference> children, std::int32_t spacing,
                                  const formats::ElementCommon& common) {
    out.emplace_back(key, element_of(formats::RibbonDescription{vertical, false, spacing, std::move(children)}, common));
    return key;
}

}  // namespace hm::datagen
