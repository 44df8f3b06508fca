// The payload of a rich-text document control: its markup, fonts, sheets,
// colours and captures, and what its layout leaves for painting and input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hm/ui/resources/resources.hpp"
#include "hm/ui/tree/text_block.hpp"

namespace hm::ui {

struct DocumentCaptureSprite {
    std::optional<UiSprite> sprite;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;  // from the capture's top-left
    std::int32_t sheet = 0;                                 // -1: clip to this rectangle; -2: restore the starting clip
    std::uint32_t colour = 0xFFFFFFFF;
    bool operator==(const DocumentCaptureSprite&) const = default;
};

struct DocumentCapture {
    std::vector<DocumentCaptureSprite> sprites;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const DocumentCapture&) const = default;
};

struct DocumentSpace {
    bool operator==(const DocumentSpace&) const = default;
};
using DocumentContent = std::variant<TextBlock, UiSprite, DocumentCapture, DocumentSpace>;

struct DocumentItem {
    DocumentContent content;
    std::optional<std::string> link;  // target of the link the item belongs to
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::uint32_t colour = 0xFFFFFFFF;
    bool operator==(const DocumentItem&) const = default;
};

struct DocumentLink {
    std::string target;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;  // relative to the node's top-left
    bool operator==(const DocumentLink&) const = default;
};

struct Document {
    std::optional<std::size_t> hovered_link;
    std::optional<std::size_t> pressed_link;
    std::optional<UiSprite> underline_sprite;
    std::string text;  // the markup
    std::vector<DocumentLink> links;
    std::vector<std::optional<std::size_t>> fonts;
    std::vector<std::optional<std::size_t>> sheets;
    std::vector<std::uint32_t> colours;
    std::vector<std::optional<UiSprite>> bullets;
    std::vector<DocumentItem> items;
    std::map<std::string, DocumentCapture> captures;
    std::int32_t laid_width = 0;
    std::int32_t content_height = 0;
    std::int32_t width = 1;  // at least 1
    std::uint32_t link_colour = 0;
    std::uint32_t hover_link_colour = 0;
    std::uint32_t pressed_link_colour = 0;
    std::int32_t indent = 0;
    bool operator==(const Document&) const = default;
};

}  // namespace hm::ui
