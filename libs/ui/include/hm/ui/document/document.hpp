// Rich-text documents: the payload of a document control (its markup, fonts,
// sheets, colours and captures), the markup's tokens, the document's creation
// from its element, and its layout into positioned items and link rectangles
// that painting and pointer input read.
//
// Markup is words separated by blanks (space, tab, line feed, form feed,
// carriage return) and codes that start with '^': "^n" ends a line, "^p"
// leaves an empty line, "^s" and "^t" are blanks, "^f"/"^c" + digit choose a
// font or colour, "^jl" "^jc" "^jr" justify, "^vt" "^vc" "^vb" align
// vertically, "^i" + digit + name and "^d" + name show a sprite or a capture,
// "^ab" + target ... "^ae" make a link, "^lb" "^le" "^li" "^lo" indent and
// make list items, "^mb" "^mc" "^me" make columns, "^ml"/"^mr" + number set
// the margins. A text from outside the packages is put into markup only
// through markup_literal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hm/formats/ui_dialog/controls.hpp"
#include "hm/ui/resources/resources.hpp"
#include "hm/ui/tree/text_block.hpp"

namespace hm::ui {

struct UiContext;

inline constexpr std::string_view kDocumentLogTarget = "hollenmark_ui::document";
inline constexpr std::string_view kDocumentLayoutLogTarget = "hollenmark_ui::document::layout";

// The capture sprites that one document keeps: those its captures hold (each
// capture tried costs at least one, so a capture list that names one capture
// a million times is cut too), and, separately, those that one layout copies
// into its capture items. Past it, captures are dropped with one warning;
// capture items keep their box without sprites.
inline constexpr std::size_t kDocumentSpriteBudget = 16384;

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

// What a layout was made from. The layout passes run about twice a frame;
// while these are unchanged the items of the last layout are kept, and they
// are the items that a fresh layout would give.
struct DocumentLayoutInputs {
    std::string text;
    std::int32_t width = 1;
    std::vector<std::optional<std::size_t>> fonts;
    std::vector<std::optional<std::size_t>> sheets;
    std::vector<std::uint32_t> colours;
    std::vector<std::optional<UiSprite>> bullets;
    std::map<std::string, DocumentCapture> captures;
    std::uint32_t link_colour = 0;
    std::int32_t indent = 0;
    bool operator==(const DocumentLayoutInputs&) const = default;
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
    std::map<std::string, DocumentCapture> captures;  // by capture_key
    std::int32_t laid_width = 0;
    std::int32_t content_height = 0;
    std::int32_t width = 1;  // at least 1
    std::uint32_t link_colour = 0;
    std::uint32_t hover_link_colour = 0;
    std::uint32_t pressed_link_colour = 0;
    std::int32_t indent = 0;
    std::optional<DocumentLayoutInputs> laid_for;  // none until the first layout
    bool operator==(const Document&) const = default;
};

// A word, or a code: '^', a letter, an optional second character and an
// argument. Letters and second characters are whole characters of the text.
struct DocumentToken {
    bool code = false;
    char32_t letter = 0;
    std::optional<char32_t> second;
    std::string text;  // the word, or the code's argument (possibly empty)
    bool operator==(const DocumentToken&) const = default;
};

// The layout's state while it walks the tokens.
struct DocumentCursor {
    std::optional<std::string> link;  // the link new items belong to
    std::size_t line_start = 0;       // index into items of the current line's first item
    std::size_t font = 0;             // index into the document's fonts
    std::size_t colour = 0;           // index into the document's colours
    char32_t justification = 'l';     // 'c' centred, 'r' right, else left
    char32_t vertical = 'b';          // 't' top, 'c' centre, else bottom
    std::int32_t x = 0;               // the pen
    std::int32_t y = 0;               // the current line's top
    std::int32_t left = 0;            // the left margin
    std::int32_t right = 1;           // the edge for wrapping and justification
    std::int32_t pending = 0;         // added to left when the current line closes
    bool operator==(const DocumentCursor&) const = default;
};

// The document of a document element: fonts, sheets, bullets, the underline
// and the captures of its capture list are loaded once, its markup read from
// its string table. Never fails: what cannot be loaded is absent, with a
// warning where the loaders give one.
Document create_document(UiContext& ctx, const formats::DocumentTextDescription& description);

// The markup's words and codes in text order. Blanks separate words; a '^' at
// the very end gives nothing.
std::vector<DocumentToken> tokenize_document(std::string_view text);

// The key of a capture name: the part before the first ':', '\' as '/', ASCII
// letters lower-cased ("Dialog\X.rsc:resource" and "dialog/x.rsc" share one).
std::string capture_key(std::string_view name);

// Lays the document out at its width into items, links, laid_width and
// content_height, all relative to its top-left corner; kept as it is when its
// text, width, fonts, sheets, colours, bullets, captures, link colour and
// indent are those of its last layout.
void layout_document(const UiContext& ctx, Document& document);

// A cursor at the top-left of a document laid out at its width.
DocumentCursor new_document_cursor(const Document& document);
// Appends an item at the pen, on the next line when the current line has
// items and the item would pass the right edge; the pen moves past it.
void place_document_item(const UiContext& ctx, Document& document, DocumentCursor& cursor, DocumentContent content,
                         std::int32_t width, std::int32_t height);
// Closes the current line: its items are justified and aligned in it, and the
// pen goes to the left margin of the next line.
void end_document_line(const UiContext& ctx, Document& document, DocumentCursor& cursor);

// Markup that shows the characters of a text from outside the packages (a
// mod site's texts; player, town and file names) and holds no code: each '^'
// becomes U+02C6 (modifier letter circumflex), which text shaping draws with
// the font's '^' where the font has no glyph of its own for it. Blanks still
// separate words, as everywhere in markup: a run of them shows as one space
// and a line feed does not break the line. Build markup as
// "^f1" + markup_literal(name) + "^n", never by pasting the text itself.
std::string markup_literal(std::string_view text);

}  // namespace hm::ui
