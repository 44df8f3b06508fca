// The document layout: one pass over the markup's tokens with a cursor that
// fills lines left to right, closing a line when it is full or a code asks;
// a closed line's items are justified and aligned. Every sum saturates: the
// numbers come from the markup.
#include <algorithm>
#include <limits>
#include <span>

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/ui/document/document.hpp"
#include "hm/ui/layout/arith.hpp"
#include "hm/ui/text/shaping.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::ui {
using namespace sat;
namespace {

std::shared_ptr<spdlog::logger> document_layout_log() { return core::logger(kDocumentLayoutLogTarget); }

std::optional<std::size_t> current_font(const Document& doc, const DocumentCursor& cursor) {
    // None both for an index past the list and for a slot whose font did not load; callers treat
    // the two alike.
    return cursor.font < doc.fonts.size() ? doc.fonts[cursor.font] : std::nullopt;
}

// Items from line_start onwards belong to the line still open.
bool line_has_items(const Document& doc, const DocumentCursor& cursor) { return cursor.line_start < doc.items.size(); }

// The value of a second character '0' to '9'.
std::optional<std::size_t> digit_value(const std::optional<char32_t>& c) {
    if (!c || *c < '0' || *c > '9') return std::nullopt;
    return static_cast<std::size_t>(*c - '0');
}

// A decimal i32 with an optional sign; anything else, or a value outside the
// i32 range, is 0.
std::int32_t markup_number(std::string_view a) {
    std::size_t i = 0;
    bool negative = false;
    // A sign without digits falls to the size check below and gives 0.
    if (i < a.size() && (a[i] == '+' || a[i] == '-')) negative = a[i++] == '-';
    if (i == a.size()) return 0;
    std::int64_t v = 0;
    for (; i < a.size(); ++i) {
        if (a[i] < '0' || a[i] > '9') return 0;
        v = v * 10 + (a[i] - '0');
        // The limit is one above the largest i32 so that "-2147483648" still passes. Testing after
        // each digit also keeps the 64-bit sum from overflowing on a long run of digits.
        if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return 0;
    }
    if (negative) v = -v;
    // Catches 2147483648 without a minus sign, which the loop let through.
    if (v > std::numeric_limits<std::int32_t>::max()) return 0;
    return static_cast<std::int32_t>(v);
}

std::int32_t shaped_width(const UiContext& ctx, const std::optional<std::size_t>& font, std::string_view text) {
    // Without a font, text takes no width.
    return font ? shape_text(ctx.resources, *font, text, false, 0, 0).width : 0;
}

// The word is shaped together with its trailing space, so the block's width moves the pen past the
// gap to the next word.
TextBlock word_block(const UiContext& ctx, const std::optional<std::size_t>& font, std::string_view word) {
    TextBlock block;
    block.font = font;
    block.text.reserve(word.size() + 1);
    block.text.append(word).push_back(' ');
    if (font) block.layout = shape_text(ctx.resources, *font, block.text, false, 0, 0);
    // Records the inputs of the shaping above; they have to stay in step with the arguments passed
    // to shape_text.
    block.shaped_for = TextBlock::ShapedFor{font, block.text, 0, 0, 0, false};
    return block;
}

// Compares the inputs the layout pass reads. Hover and pressed colours are left out because they
// matter only to painting. A new layout input has to be added here and to DocumentLayoutInputs, or
// a change to it would leave the old items in place.
bool same_inputs(const DocumentLayoutInputs& in, const Document& doc) {
    return in.width == doc.width && in.link_colour == doc.link_colour && in.indent == doc.indent &&
           in.text == doc.text && in.fonts == doc.fonts && in.sheets == doc.sheets && in.colours == doc.colours &&
           in.bullets == doc.bullets && in.captures == doc.captures;
}

// One layout pass: the cursor, the column marks and the capture sprites
// copied so far.
class DocumentPass {
public:
    DocumentPass(const UiContext& ctx, Document& doc) : ctx_(ctx), doc_(doc), cursor_(new_document_cursor(doc)) {}

    void run(std::span<const DocumentToken> tokens) {
        // For "^lo": the first word after each token.
        std::vector<std::size_t> next_word(tokens.size(), tokens.size());
        // Walks backwards so that a code inherits the answer of the token after it: for code,
        // code, word the entries are 2, 2 and 3, where 3, the token count, means that no word
        // follows. One sweep replaces a search at every code.
        for (std::size_t i = tokens.size(); i-- > 1;) next_word[i - 1] = tokens[i].code ? next_word[i] : i;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const DocumentToken& t = tokens[i];
            if (!t.code) {
                word(t.text);
                continue;
            }
            code(t, next_word[i] < tokens.size() ? &tokens[next_word[i]].text : nullptr);
        }
        // The last line has had nothing to close it, and its items are not aligned nor its height
        // counted until it ends.
        if (line_has_items(doc_, cursor_)) end_document_line(ctx_, doc_, cursor_);
    }

    std::int32_t height() const { return cursor_.y; }

private:
    void place(DocumentContent content, std::int32_t w, std::int32_t h) {
        place_document_item(ctx_, doc_, cursor_, std::move(content), w, h);
    }
    // Codes that change alignment or margins call this first, because end_document_line applies
    // the current settings to the whole line. An empty line is left alone, so such a code adds no
    // blank line.
    void close_line_with_items() {
        if (line_has_items(doc_, cursor_)) end_document_line(ctx_, doc_, cursor_);
    }
    std::optional<std::size_t> font() const { return current_font(doc_, cursor_); }

    void word(std::string_view w) {
        TextBlock block = word_block(ctx_, font(), w);
        // Read before the block is moved into place on the next line.
        const std::int32_t width = block.layout.width, height = block.layout.height;
        place(std::move(block), width, height);
    }

    // label: the first word after the code, if any.
    void code(const DocumentToken& t, const std::string* label) {
        const std::optional<char32_t> s = t.second;
        // An unknown letter, or a second character that does not fit the letter, has no effect.
        switch (t.letter) {
        case 'n':
            // On a line without items this adds a blank line as high as the current font.
            end_document_line(ctx_, doc_, cursor_);
            break;
        case 'p':
            // The first call ends the line in progress, the second adds the blank line between
            // paragraphs. At the start of an empty line that makes two blank lines.
            end_document_line(ctx_, doc_, cursor_);
            end_document_line(ctx_, doc_, cursor_);
            break;
        case 's':
            // Height 0 keeps the space from raising a line that has taller items.
            place(DocumentSpace{}, shaped_width(ctx_, font(), " "), 0);
            break;
        case 't':
            // A fixed advance from the pen, not a jump to the next tab stop.
            place(DocumentSpace{}, doc_.indent, 0);
            break;
        case 'f':
            // One digit reaches the first ten fonts at most; a number past the list keeps the
            // current font. Colours work the same way.
            if (const auto d = digit_value(s); d && *d < doc_.fonts.size()) cursor_.font = *d;
            break;
        case 'c':
            if (const auto d = digit_value(s); d && *d < doc_.colours.size()) cursor_.colour = *d;
            break;
        case 'j':
            if (s == 'c' || s == 'l' || s == 'r') {
                // Closed before the change, so items already on the line keep the justification
                // they were placed under.
                close_line_with_items();
                cursor_.justification = *s;
            }
            break;
        case 'v':
            if (s == 'b' || s == 'c' || s == 't') {
                close_line_with_items();
                cursor_.vertical = *s;
            }
            break;
        case 'i':
            inline_sprite(s, t.text);
            break;
        case 'd':
            capture(t.text);
            break;
        case 'a':
            if (s == 'b') {
                // The target stays on the cursor and is given to every item placed until "^ae", or
                // an "^ab" with no argument, clears it.
                cursor_.link = t.text.empty() ? std::nullopt : std::optional<std::string>(t.text);
            } else if (s == 'e') {
                cursor_.link.reset();
            }
            break;
        case 'l':
            list_code(s, label);
            break;
        case 'm':
            margin_code(s, t.text);
            break;
        default:
            break;
        }
    }

    // The digit picks the sheet and the first sprite with exactly this name is placed. An unloaded
    // sheet or an unknown name places nothing.
    void inline_sprite(const std::optional<char32_t>& s, std::string_view name) {
        const auto d = digit_value(s);
        if (!d || *d >= doc_.sheets.size() || !doc_.sheets[*d]) return;
        const std::size_t sheet = *doc_.sheets[*d];
        for (const formats::Sprite& sprite : ctx_.resources.sheets[sheet].sheet.sprites) {
            if (sprite.name != name) continue;
            place(ui_sprite_of(sprite, sheet), sprite.width, sprite.height);
            return;
        }
    }

    void capture(std::string_view name) {
        const auto found = doc_.captures.find(capture_key(name));
        if (found == doc_.captures.end()) {
            const auto l = document_layout_log();
            HM_LOG(l, warn, "document capture {} was not found in its image collection", name);
            return;
        }
        const DocumentCapture& c = found->second;
        DocumentCapture copy;
        copy.width = c.width;
        copy.height = c.height;
        // A capture shown a thousand times would otherwise keep a thousand
        // copies of its sprites: past the budget an item keeps its box only.
        if (c.sprites.size() <= kDocumentSpriteBudget - copied_sprites_) {
            copied_sprites_ += c.sprites.size();
            copy.sprites = c.sprites;
        } else if (!budget_warned_) {
            budget_warned_ = true;
            const auto l = document_layout_log();
            HM_LOG(l, warn, "document captures pass the budget of {} sprites: later ones are shown empty",
                   kDocumentSpriteBudget);
        }
        const std::int32_t w = clamp32(std::int64_t{c.width}), h = clamp32(std::int64_t{c.height});
        place(std::move(copy), w, h);
    }

    void list_code(const std::optional<char32_t>& s, const std::string* label) {
        if (s == 'b' || s == 'e') {
            close_line_with_items();
            // The margin moves by one indent and stops at 0: with an indent of 20 it goes from 0
            // to 20 and back to 0, and a surplus "^le" leaves it there.
            cursor_.left = std::max(s == 'b' ? add(cursor_.left, doc_.indent) : sub(cursor_.left, doc_.indent), 0);
            cursor_.x = cursor_.left;
        } else if (s == 'i') {
            close_line_with_items();
            // Without a bullet for this font the line is still closed, but the margin stays as it
            // was.
            if (cursor_.font >= doc_.bullets.size() || !doc_.bullets[cursor_.font]) return;
            const UiSprite bullet = *doc_.bullets[cursor_.font];
            // The bullet hangs to the left of the margin, and pending gives the width back when
            // the line ends. With left 40 and a bullet 12 wide, the bullet stands at 28, its text
            // starts at 40, and wrapped lines also start at 28 + 12 = 40.
            cursor_.left = sub(cursor_.left, bullet.width);
            cursor_.x = cursor_.left;
            cursor_.pending = bullet.width;
            place(bullet, bullet.width, bullet.height);
        } else if (s == 'o') {
            close_line_with_items();
            // The indent serves as the width when there is no font or no word follows.
            std::int32_t label_width = doc_.indent, extra = 0;
            if (const auto f = font()) {
                // A quarter of the line height is left free above the entry.
                extra = ctx_.resources.fonts[*f].font.line_height / 4;
                // Measured with a trailing space, as word_block does, so the text after the label
                // starts at the old margin: with left 60 and a label 35 wide, the label starts at
                // 25 and ends at 60. The label itself is placed later, as the next word of the
                // run.
                if (label) label_width = shaped_width(ctx_, f, *label + " ");
            }
            cursor_.y = add(cursor_.y, extra);
            cursor_.left = sub(cursor_.left, label_width);
            cursor_.x = cursor_.left;
            cursor_.pending = label_width;
        }
    }

    void margin_code(const std::optional<char32_t>& s, std::string_view argument) {
        // An unknown margin code returns before the line is closed, so it does not break the line.
        if (s != 'b' && s != 'c' && s != 'e' && s != 'l' && s != 'r') return;
        close_line_with_items();
        switch (*s) {
        case 'b':
            // Starts a group of columns at the current height; both marks start there.
            column_top_ = column_bottom_ = cursor_.y;
            cursor_.x = cursor_.left;
            break;
        case 'c':
            // Remembers the lowest end so far, then returns to the top for the next column. With
            // the top at 100 and columns ending at 180 and 150, "^me" continues at 180.
            column_bottom_ = std::max(column_bottom_, cursor_.y);
            cursor_.y = column_top_;
            cursor_.x = cursor_.left;
            break;
        case 'e':
            column_bottom_ = std::max(column_bottom_, cursor_.y);
            cursor_.y = column_bottom_;
            cursor_.x = cursor_.left;
            break;
        case 'l':
            // A left margin in absolute units; a negative or unreadable number gives 0.
            cursor_.left = std::max(markup_number(argument), 0);
            cursor_.x = cursor_.left;
            break;
        default: {
            const std::int32_t n = markup_number(argument);
            // The right margin is a position measured from the document's left edge, not an inset
            // from the right. A negative number restores the document's full width.
            cursor_.right = n >= 0 ? n : doc_.width;
            break;
        }
        }
    }

    const UiContext& ctx_;
    Document& doc_;
    DocumentCursor cursor_;
    std::int32_t column_top_ = 0;
    std::int32_t column_bottom_ = 0;
    // Sprites copied into items during this pass, checked against the budget in capture().
    std::size_t copied_sprites_ = 0;
    bool budget_warned_ = false;
};

}  // namespace

DocumentCursor new_document_cursor(const Document& document) {
    DocumentCursor cursor;
    // At least 1, so that a document with no width still has a line to fill.
    cursor.right = std::max(document.width, 1);
    return cursor;
}

void place_document_item(const UiContext& ctx, Document& document, DocumentCursor& cursor, DocumentContent content,
                         std::int32_t width, std::int32_t height) {
    // An item is never moved off an empty line: one wider than the line
    // stands alone on it.
    if (line_has_items(document, cursor) && add(cursor.x, width) > cursor.right)
        end_document_line(ctx, document, cursor);
    // The position is provisional: end_document_line shifts x for the justification and sets y
    // once the height of the line is known.
    DocumentItem item{std::move(content), std::nullopt, cursor.x, cursor.y, width, height, 0xFFFFFFFF};
    // Inside a link the link colour wins over the colour chosen by "^c".
    if (cursor.link) {
        item.colour = document.link_colour;
        item.link = cursor.link;
    } else if (cursor.colour < document.colours.size()) {
        item.colour = document.colours[cursor.colour];
    }
    document.items.push_back(std::move(item));
    cursor.x = add(cursor.x, width);
}

// Closes the open line: finds its height, moves its items into their final places, then sets the
// cursor to the start of the next line.
void end_document_line(const UiContext& ctx, Document& document, DocumentCursor& cursor) {
    // subspan with an offset past the end is undefined, hence the cap.
    const std::span<DocumentItem> line = std::span(document.items).subspan(std::min(cursor.line_start, document.items.size()));
    std::int32_t line_height = 0;
    if (!line.empty()) {
        // Starting from the lowest value makes the result the tallest item alone, not a floor of
        // 0.
        line_height = std::numeric_limits<std::int32_t>::min();
        for (const DocumentItem& item : line) line_height = std::max(line_height, item.height);
    } else if (const auto font = current_font(document, cursor)) {
        // An empty line takes the height of the current font, which is how "^n" and "^p" make
        // blank space. Without a font it takes none.
        line_height = ctx.resources.fonts[*font].font.line_height;
    }
    // The pen still includes the trailing space of the line's last word.
    std::int32_t shift = 0;
    // The free space is what remains between the pen and the right margin. With right 300 and the
    // pen at 200, centring moves the items by 50 and right alignment by 100. An item wider than
    // the line makes the shift negative.
    if (cursor.justification == 'c') shift = sub(cursor.right, cursor.x) / 2;
    else if (cursor.justification == 'r') shift = sub(cursor.right, cursor.x);
    for (DocumentItem& item : line) {
        item.x = add(item.x, shift);
        if (cursor.vertical == 't') item.y = cursor.y;
        else if (cursor.vertical == 'c') item.y = add(cursor.y, sub(line_height, item.height) / 2);
        else item.y = add(cursor.y, sub(line_height, item.height));
    }
    cursor.y = add(cursor.y, line_height);
    cursor.line_start = document.items.size();
    // Gives back the width a bullet or label took from the margin, so the following lines align
    // with the text of the entry. Clearing it makes this happen once.
    cursor.left = add(cursor.left, cursor.pending);
    cursor.pending = 0;
    cursor.x = cursor.left;
}

void layout_document(const UiContext& ctx, Document& document) {
    // Repeated calls are cheap while no input has changed; the items and links of the last pass
    // stay valid.
    if (document.laid_for && same_inputs(*document.laid_for, document)) return;
    // The pass finds the open line by comparing the cursor with the item count, so it has to start
    // from an empty list.
    document.items.clear();
    document.links.clear();
    DocumentPass pass(ctx, document);
    pass.run(tokenize_document(document.text));
    document.laid_width = std::max(document.width, 1);
    document.content_height = pass.height();
    // Links are collected after the pass because the items' positions are final only once their
    // lines are closed. Each item yields its own rectangle, so a link of three words has three
    // entries with the same target.
    for (const DocumentItem& item : document.items) {
        if (!item.link) continue;
        document.links.push_back(
            {*item.link, item.x, item.y, add(item.x, item.width), add(item.y, item.height)});
    }
    document.laid_for = DocumentLayoutInputs{document.text,    document.width,    document.fonts,
                                             document.sheets,  document.colours,  document.bullets,
                                             document.captures, document.link_colour, document.indent};
}

}  // namespace hm::ui
