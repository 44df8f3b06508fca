// Documents made from their elements, with the captures of their capture
// lists loaded once; the markup's tokens; capture keys; literal markup.
#include "hm/ui/document/document.hpp"

#include <algorithm>

#include "hm/core/log.hpp"
#include "hm/core/text.hpp"
#include "hm/core/names.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/ui_capture/capture.hpp"
#include "hm/ui/text/shaping.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::ui {
namespace {

std::shared_ptr<spdlog::logger> document_log() { return HM_LOGGER(kDocumentLogTarget); }

// Resembles '^', but the tokenizer tests only for the ASCII caret, so this character stays an
// ordinary part of a word.
constexpr char32_t kLiteralCaret = 0x02C6;

bool is_markup_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The letters whose codes take a second character.
bool takes_second(char32_t letter) {
    // 'd' is not listed, because its argument follows the letter directly. Letters such as 'n' and
    // 'p' stand alone, and so does an unknown letter.
    switch (letter) {
    case 'f': case 'c': case 'j': case 'v': case 'm': case 'l': case 'a': case 'i':
        return true;
    default:
        return false;
    }
}

// The captures of one document while its capture list is read: the sprites
// kept count against the document's budget.
class CaptureLoad {
public:
    explicit CaptureLoad(Document& document) : document_(document) {}

    // A list that cannot be read or parsed is logged and leaves the document without captures; the
    // rest of the document is still made.
    void load_list(UiContext& ctx, const std::string& list_name) {
        const auto l = document_log();
        auto bytes = read_ui_resource(ctx.resources, list_name);
        if (!bytes) {
            HM_LOG(l, warn, "document capture list {}: {}", list_name, bytes.error().to_string());
            return;
        }
        auto list = formats::read_capture_list(*bytes);
        if (!list) {
            HM_LOG(l, warn, "document capture list {}: {}", list_name, list.error().to_string());
            return;
        }
        for (const formats::CrsReference& entry : list->entries) {
            if (!entry) continue;
            // Asking for the smallest cost before the read means that, once the budget is spent,
            // the remaining capture resources are not even opened.
            if (!within_budget(1)) break;
            load_capture(ctx, *entry);
        }
    }

private:
    // Like the node budget of a load: once a capture is refused, so is every
    // later one.
    bool within_budget(std::size_t cost) {
        // used_ grows only after a check against the budget, so the unsigned subtraction cannot
        // wrap. With 3 sprites left, a capture of 5 is refused, and a following one of 2 is
        // refused as well because the flag is set.
        if (!over_budget_ && cost <= kDocumentSpriteBudget - used_) return true;
        if (!over_budget_) {
            over_budget_ = true;
            const auto l = document_log();
            HM_LOG(l, warn, "document captures reach the budget of {} sprites: the rest are dropped",
                        kDocumentSpriteBudget);
        }
        return false;
    }

    void load_capture(UiContext& ctx, const std::string& name) {
        const auto l = document_log();
        auto bytes = read_ui_resource(ctx.resources, name);
        // A failed read is turned into the parser's result type, so one branch below reports both
        // kinds of failure.
        auto capture = bytes ? formats::read_sprite_capture(*bytes)
                             : formats::FormatResult<formats::SpriteCapture>(std::unexpected(bytes.error()));
        if (!capture) {
            // A broken capture still costs one, so a long list of bad names also comes to an end.
            used_ += 1;
            HM_LOG(l, warn, "document capture {}: {}", name, capture.error().to_string());
            return;
        }
        // An empty capture is charged one for the same reason.
        const std::size_t cost = std::max<std::size_t>(capture->sprites.size(), 1);
        if (!within_budget(cost)) return;
        used_ += cost;
        if (capture->rotated_count != 0)
            HM_LOG(l, warn, "capture {}: {} rotated sprites use axis-aligned quads", name, capture->rotated_count);

        // Each sprite's placement data travels with its reference through resolve_sprite_refs and
        // comes back paired with the sprite that was found.
        std::vector<SpriteRef<DocumentCaptureSprite>> refs;
        refs.reserve(capture->sprites.size());
        for (formats::CaptureSprite& s : capture->sprites) {
            DocumentCaptureSprite out;
            out.left = s.left;
            out.top = s.top;
            out.right = s.right;
            out.bottom = s.bottom;
            // Kept beside the resolved sprite because paint_document compares it with the clip
            // markers, which are entries without a picture of their own.
            out.sheet = s.sheet;
            out.colour = s.colour;
            refs.push_back({std::move(s.name), s.sheet, out});
        }
        DocumentCapture kept;
        kept.width = capture->width;
        kept.height = capture->height;
        kept.sprites.reserve(refs.size());
        for (auto& [sprite, data] : resolve_sprite_refs(ctx.resources, capture->sheets, std::move(refs))) {
            data.sprite = sprite;
            kept.sprites.push_back(std::move(data));
        }
        // The layout looks captures up through the same capture_key, so spellings that differ only
        // in case meet here. A name listed twice keeps the later capture, though both were
        // charged.
        document_.captures.insert_or_assign(capture_key(name), std::move(kept));
    }

    Document& document_;
    std::size_t used_ = 0;
    // Set at the first refusal and never cleared; it also limits the warning to one.
    bool over_budget_ = false;
};

}  // namespace

// Loads what the description names and copies its settings, but places nothing: items and links
// appear when layout_document runs.
Document create_document(UiContext& ctx, const formats::DocumentTextDescription& d) {
    Document doc;
    doc.fonts.reserve(d.fonts.size());
    // A font that is missing or fails to load keeps an empty slot, since the markup picks fonts by
    // position: dropping slot 0 would make "^f1" select the wrong one. The sheets below follow the
    // same rule.
    for (const formats::CrsReference& font : d.fonts)
        doc.fonts.push_back(font ? load_font(ctx.resources, *font) : std::nullopt);
    doc.sheets.reserve(d.sheets.size());
    for (const formats::CrsReference& sheet : d.sheets)
        doc.sheets.push_back(sheet ? load_ui_image(ctx.resources, *sheet) : std::nullopt);
    // Indexed by font in the layout: the bullet of font 2 is entry 2.
    doc.bullets = resolve_sprites(ctx.resources, d.sprite_sheet, d.bullet_sprites);
    if (d.capture_list) CaptureLoad(doc).load_list(ctx, *d.capture_list);
    doc.text = string_table_text(ctx.resources, d.string_table, d.text_key);
    doc.width = std::max(d.width, 1);
    doc.colours = d.colours;
    doc.underline_sprite = find_sprite(ctx.resources, d.sprite_sheet, d.underline_sprite);
    doc.link_colour = d.link_colour;
    doc.hover_link_colour = d.hover_link_colour;
    doc.pressed_link_colour = d.pressed_link_colour;
    doc.indent = d.indent;
    return doc;
}

// Yields words and codes in text order. "^c1Hello ^abhome link" gives code c with second '1', the
// word "Hello", code a with second 'b' and text "home", then the word "link".
std::vector<DocumentToken> tokenize_document(std::string_view text) {
    std::vector<DocumentToken> out;
    std::size_t pos = 0;
    const std::size_t n = text.size();
    // Blanks and '^' are ASCII, never part of a longer UTF-8 sequence, so a
    // run is found byte by byte; characters are read only after a '^'.
    const auto run_end = [&](std::size_t from) {
        while (from < n && !is_markup_blank(text[from]) && text[from] != '^') ++from;
        return from;
    };
    while (pos < n) {
        // Blanks only separate words and leave no token; the layout adds a space after each word
        // itself.
        if (is_markup_blank(text[pos])) {
            ++pos;
            continue;
        }
        if (text[pos] != '^') {
            const std::size_t end = run_end(pos);
            out.push_back({false, 0, std::nullopt, std::string(text.substr(pos, end - pos))});
            pos = end;
            continue;
        }
        ++pos;
        // A '^' at the very end of the text is dropped.
        if (pos >= n) break;
        DocumentToken code;
        code.code = true;
        code.letter = next_code_point(text, pos);
        bool argument = code.letter == 'd';
        // The next character is taken whatever it is, even a blank or another '^'. At the end of
        // the text, second stays empty.
        if (takes_second(code.letter) && pos < n) {
            code.second = next_code_point(text, pos);
            // The codes with a text argument are "^d", "^ab", "^i" with any second character,
            // "^ml" and "^mr".
            argument = (code.letter == 'a' && *code.second == 'b') || code.letter == 'i' ||
                       (code.letter == 'm' && (*code.second == 'l' || *code.second == 'r'));
        }
        if (argument) {
            // The argument runs to the next blank or '^' and may be empty. "^ml40^n" gives "40",
            // but "^ml40Text" gives "40Text", which the layout reads as 0, so a blank must follow
            // the number.
            const std::size_t end = run_end(pos);
            code.text = std::string(text.substr(pos, end - pos));
            pos = end;
        }
        out.push_back(std::move(code));
    }
    return out;
}

std::string capture_key(std::string_view name) {
    // find returns npos when there is no ':', and the min turns that into the full length, so a
    // plain name is kept whole.
    return core::slashed_name(core::ascii_lower(name.substr(0, std::min(name.find(':'), name.size()))));
}

// Bytes other than '^' are copied as they are, so longer UTF-8 sequences survive. Blanks are not
// escaped and still separate words. The result can outgrow the reserved size, as the replacement
// takes two bytes.
std::string markup_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '^') {
            core::append_utf8(out, kLiteralCaret);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace hm::ui
