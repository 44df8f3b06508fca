// Glyph choice, placement, wrapping and alignment of bitmap text.
#include "hm/ui/text/shaping.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"

namespace hm::ui {
namespace {

using core::saturating_add;
using core::saturating_mul;
using core::saturating_sub;

constexpr char32_t kMiddleDot = 0x00B7;
constexpr char32_t kNoBreakSpace = 0x00A0;
// What document markup shows in place of a '^' of an outside text.
constexpr char32_t kModifierCircumflex = 0x02C6;
// U+FFFD does two jobs: next_code_point returns it for malformed input, and fonts with a large
// enough map use its glyph as the fallback.
constexpr char32_t kReplacement = 0xFFFD;

// The index is used on the vector directly, so a caller must pass one that came from a loaded
// font.
const FontEntry& font_entry(const UiResources& res, std::size_t font) {
    HM_ASSERT(font < res.fonts.size(), "font index beyond the loaded fonts");
    return res.fonts[font];
}

// What a font needs to place glyphs, with the font-wide fallback decisions
// made once per call instead of once per character.
class GlyphSource {
public:
    // Keeps a reference to the font entry and a pointer to its sheet, so a GlyphSource must not
    // outlive res, nor be used across a load that could move those vectors. The size tests below
    // ask whether the map reaches a character: 'x' is code 120 and needs 121 entries, 'H' is 72
    // and needs 73, '.' is 46 and needs 47.
    GlyphSource(const UiResources& res, std::size_t font) : entry_(font_entry(res, font)) {
        if (entry_.sheet) sheet_ = &res.sheets[*entry_.sheet].sheet;
        const std::size_t n = map_size();
        // The raised middle dot: a full stop centred on a reference letter.
        const auto dot = mapped('.');
        std::optional<std::uint32_t> ref;
        if (n >= 121) ref = mapped('x');
        if (!ref && n >= 73) ref = mapped('H');
        // The same index picks a glyph and its sprite, but the two tables can differ in length, so
        // both indices are checked against the sprites before heights are read.
        if (n >= 47 && dot && ref && sheet_ && *dot < sheet_->sprites.size() && *ref < sheet_->sprites.size()) {
            const auto& g = entry_.font.glyphs;
            // Lifts the dot by half the height difference and cancels the difference in offsets.
            // With a reference 7 high, a dot 1 high and equal offsets, half is 3 and the shift is
            // -3: the dot then has 3 rows of the reference above it and 3 below.
            const std::int32_t half = saturating_sub(sprite_height(*ref), sprite_height(*dot)) / 2;
            middle_dot_ = *dot;
            middle_dot_shift_ = saturating_sub(saturating_sub(g[*dot].offset, g[*ref].offset), half);
        }
        if (n >= 33) no_break_space_ = mapped(' ');
        // The replacement character is code 65533, so only a map of 65534 entries can hold it.
        // Smaller maps go straight to '?', code 63, and maps under 64 entries get no fallback at
        // all.
        if (n >= 65534) {
            fallback_ = mapped(kReplacement);
            if (!fallback_) fallback_ = mapped('?');
        } else if (n >= 64) {
            fallback_ = mapped('?');
        }
    }

    std::size_t map_size() const { return entry_.font.char_map.size(); }

    // The glyph that the character map itself gives.
    std::optional<std::uint32_t> mapped(char32_t c) const {
        const auto& map = entry_.font.char_map;
        if (c >= map.size()) return std::nullopt;
        const std::int32_t v = map[c];
        // A value of 0xFFFF marks an unmapped character. Negative values and values past the glyph
        // table count as unmapped too, so an index returned here can be passed to metrics()
        // without another check.
        if (v == 0xFFFF || v < 0 || static_cast<std::size_t>(v) >= entry_.font.glyphs.size()) return std::nullopt;
        return static_cast<std::uint32_t>(v);
    }

    // The shift is added to the glyph's vertical position; it differs from zero only for a middle
    // dot made from the full stop.
    struct Choice {
        std::uint32_t glyph = 0;
        std::int32_t shift = 0;
    };
    std::optional<Choice> choose(char32_t c) const {
        if (auto g = mapped(c)) return Choice{*g, 0};
        if (c == kModifierCircumflex) {
            if (auto g = mapped('^')) return Choice{*g, 0};
        }
        if (c == kMiddleDot && middle_dot_) return Choice{*middle_dot_, middle_dot_shift_};
        if (c == kNoBreakSpace) {
            if (map_size() < 33) return std::nullopt;
            if (no_break_space_) return Choice{*no_break_space_, 0};
        }
        if (fallback_) return Choice{*fallback_, 0};
        return std::nullopt;
    }

    const formats::FontGlyph& metrics(std::uint32_t g) const { return entry_.font.glyphs[g]; }
    std::int32_t sprite_height(std::uint32_t g) const {
        // A font without a sheet, or a glyph without a sprite, has height 0, so placement still
        // works from the font metrics alone.
        if (!sheet_ || g >= sheet_->sprites.size()) return 0;
        return sheet_->sprites[g].height;
    }
    std::int32_t baseline() const { return entry_.baseline; }
    std::int32_t line_height() const { return entry_.font.line_height; }
    const std::string& name() const { return entry_.font.name; }

private:
    const FontEntry& entry_;
    const formats::SpriteSheet* sheet_ = nullptr;
    std::optional<std::uint32_t> middle_dot_;
    std::int32_t middle_dot_shift_ = 0;
    std::optional<std::uint32_t> no_break_space_;
    std::optional<std::uint32_t> fallback_;
};

// The pen along one line; the line's width is pen + pending at any point, so
// a line can be measured further without shaping it again from its start.
struct Pen {
    std::int32_t pen = 0;
    // The space after the last glyph, held back until the next glyph or the final width needs it.
    std::int32_t pending = 0;
    std::int32_t width() const { return saturating_add(pen, pending); }

    // The left edge of the glyph placed.
    std::int32_t place(const formats::FontGlyph& m) {
        // Take glyphs with before 1, width 5 and after 2. The first lands at x 1 and leaves pen 6
        // and pending 2, a width of 8; the second lands at 6 + 2 + 1 = 9.
        const std::int32_t x = saturating_add(saturating_add(pen, pending), m.before);
        pending = m.after;
        pen = saturating_add(x, m.width);
        return x;
    }
    // Measures exactly as place_line does but stores no glyphs. The two must choose and skip
    // characters alike, or wrapping would disagree with the drawn width.
    void advance(const GlyphSource& src, std::string_view text) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            if (auto c = src.choose(next_code_point(text, pos))) place(src.metrics(c->glyph));
        }
    }
};

// Appends to out and leaves the pen at the end of the line, where the caller reads the width. A
// line feed has no special meaning here, so text is split into lines beforehand.
void place_line(const GlyphSource& src, std::string_view line, std::int32_t top, std::vector<PlacedGlyph>& out,
                Pen& pen) {
    std::size_t pos = 0;
    while (pos < line.size()) {
        const auto c = src.choose(next_code_point(line, pos));
        if (!c) continue;
        const formats::FontGlyph& m = src.metrics(c->glyph);
        const std::int32_t x = pen.place(m);
        std::int32_t y = saturating_add(saturating_add(top, c->shift), src.baseline());
        // The glyph's bottom sits offset above the baseline, and y is its top edge. With top 0,
        // baseline 12, sprite height 9 and offset 2, y is 12 - 9 - 2 = 1.
        y = saturating_sub(saturating_sub(y, src.sprite_height(c->glyph)), m.offset);
        out.push_back(PlacedGlyph{c->glyph, x, y});
    }
}

// Greedy filling at single spaces. Every joined line is a stretch of the
// original line (words rejoin with the one space they were split at), so a
// line is kept as a view and measured by carrying its pen forward: each word
// is measured at most twice, whatever the paragraph's length.
void wrap_line(const GlyphSource& src, std::string_view line, std::int32_t wrap_width,
               std::vector<std::string_view>& out) {
    // With every character 10 wide and a wrap width of 50, "aa bb cc" starts as "aa" at 20, grows
    // to "aa bb" at 50, which still fits, and would reach 80 with "cc". So "aa bb" is stored and
    // "cc" opens the next line.
    std::size_t start = 0;  // the current line is line[start, end)
    std::size_t end = 0;
    Pen pen;
    std::size_t word_start = 0;
    while (true) {
        const std::size_t space = line.find(' ', word_start);
        const std::size_t word_end = space == std::string_view::npos ? line.size() : space;
        const std::string_view word = line.substr(word_start, word_end - word_start);
        // An empty current line takes the next word without a width test, so a word wider than the
        // wrap width stays whole on its own line. This also drops leading spaces, since the start
        // moves to the new word.
        if (start == end) {
            start = word_start;
            end = word_end;
            pen = Pen{};
            pen.advance(src, word);
        } else {
            // Measured on a copy, so that a word that does not fit leaves no trace in the pen of
            // the line being closed.
            Pen candidate = pen;
            candidate.advance(src, line.substr(end, word_end - end));  // the space and the word
            if (candidate.width() > wrap_width) {
                out.push_back(line.substr(start, end - start));
                start = word_start;
                end = word_end;
                pen = Pen{};
                pen.advance(src, word);
            } else {
                end = word_end;
                pen = candidate;
            }
        }
        if (space == std::string_view::npos) break;
        word_start = space + 1;
    }
    // The open line is stored even when empty, so an empty input line still yields one line and
    // keeps its height.
    out.push_back(line.substr(start, end - start));
}

std::string describe_missing(const std::vector<char32_t>& missing) {
    std::string out;
    for (const char32_t c : missing) {
        if (!out.empty()) out.push_back(' ');
        // At least four hexadecimal digits, as in "U+00B7 U+1F600".
        out += fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
    }
    return out;
}

}  // namespace

// Needs pos < text.size() and moves it forward by at least one byte, so loops over it end.
// Malformed input consumes a single byte and yields U+FFFD, and decoding resumes at the very next
// byte.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // Bytes C0 and C1 could only begin overlong forms and bytes from F5 up would pass U+10FFFF, so
    // they are refused as lead bytes, as are stray continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    // A sequence cut off by the end of the text is not read past it. Each byte left over becomes
    // its own U+FFFD, so E2 82 at the end gives two.
    if (pos + len > text.size()) {
        ++pos;
        return kReplacement;
    }
    for (std::size_t i = 1; i < len; ++i) {
        const std::uint8_t b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        cp = (cp << 6) | (b & 0x3F);
    }
    // The minimum catches overlong forms such as E0 80 80, which decodes to 0 although three bytes
    // start at 0x800. Surrogates are not characters in UTF-8 either.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += len;
    return cp;
}

std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    std::size_t pos = 0;
    while (pos < text.size()) out.push_back(next_code_point(text, pos));
    return out;
}

// Counts the bytes that are not continuation bytes, without decoding. On malformed text the result
// can differ from the length of code_points.
std::size_t utf8_char_count(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<std::uint8_t>(c);
        return b < 0x80 || b > 0xBF;
    }));
}

// Gives the byte offset where character n starts, or the full size when there are no more than n
// characters. For "éa" and n = 1 it passes the two bytes of "é" and returns 2.
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (b >= 0x80 && b <= 0xBF) continue;
        if (seen == n) return i;
        ++seen;
    }
    return text.size();
}

// Strips trailing continuation bytes and then the byte that leads them. Empty text stays empty.
std::string_view utf8_drop_last(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        const auto b = static_cast<std::uint8_t>(text[end - 1]);
        --end;
        if (b < 0x80 || b > 0xBF) break;
    }
    return text.substr(0, end);
}

ShapedLine shape_line(const UiResources& res, std::size_t font, std::string_view line, std::int32_t top) {
    const GlyphSource src(res, font);
    ShapedLine out;
    Pen pen;
    place_line(src, line, top, out.glyphs, pen);
    out.width = pen.width();
    return out;
}

bool font_maps(const UiResources& res, std::size_t font, char32_t c) {
    return GlyphSource(res, font).mapped(c).has_value();
}

std::int32_t line_width(const UiResources& res, std::size_t font, std::string_view line) {
    const GlyphSource src(res, font);
    Pen pen;
    pen.advance(src, line);
    return pen.width();
}

// Returns nullopt when the text fits without dots, else the length in bytes of the longest prefix
// that fits with them. With characters 10 wide, dots 5 wide and a limit of 50, "abcdef" needs 60;
// "abc..." takes 45 and "abcd..." 55, so the result is 3.
std::optional<std::size_t> ellipsis_cut(const UiResources& res, std::size_t font, std::string_view text,
                                        std::int32_t max_width) {
    // The width of every prefix followed by "..." comes from one pass: lines
    // closed by a line feed keep their widest, and the open line's pen is
    // carried on over the dots. A prefix ends before a byte that starts a
    // character, which is where removing the last character leaves it.
    const GlyphSource src(res, font);
    const auto starts_char = [&](std::size_t i) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        return b < 0x80 || b > 0xBF;
    };
    std::int32_t closed = 0;
    Pen pen;
    // Stays 0 when no prefix fits with its dots, which leaves the caller the dots alone.
    std::size_t best = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = next_code_point(text, pos);
        if (c == U'\n') {
            closed = std::max(closed, pen.width());
            pen = Pen{};
        } else if (auto g = src.choose(c)) {
            pen.place(src.metrics(g->glyph));
        }
        // After a malformed byte the decoder may stop in front of a continuation byte, which is no
        // place to cut.
        if (pos < text.size() && !starts_char(pos)) continue;
        Pen dotted = pen;
        dotted.advance(src, "...");
        if (std::max(closed, dotted.width()) <= max_width) best = pos;
    }
    if (std::max(closed, pen.width()) <= max_width) return std::nullopt;
    return best;
}

TextLayout shape_text(const UiResources& res, std::size_t font, std::string_view text, bool wrap,
                      std::int32_t wrap_width, std::int32_t align) {
    const GlyphSource src(res, font);
    TextLayout out;

    std::unordered_set<char32_t> seen;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = next_code_point(text, pos);
        if (c != U'\n' && !src.mapped(c) && seen.insert(c).second) out.missing.push_back(c);
    }
    if (!out.missing.empty()) {
        const auto& log = HM_LOGGER(kTextLogTarget);
        HM_LOG(log, debug, "font {} uses fallback glyphs for {}", src.name(), describe_missing(out.missing));
    }

    // A wrap width of zero or less turns wrapping off instead of putting each word on its own
    // line.
    const bool wrapping = wrap && wrap_width > 0;
    std::vector<std::string_view> lines;
    // A text with k line feeds gives k + 1 source lines, so "a\n" ends with an empty one. The
    // stored views point into text and are used only within this call.
    for (std::size_t start = 0;;) {
        const std::size_t lf = text.find('\n', start);
        const std::string_view line = text.substr(start, lf == std::string_view::npos ? text.npos : lf - start);
        if (wrapping) {
            wrap_line(src, line, wrap_width, lines);
        } else {
            lines.push_back(line);
        }
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }

    // Alignment needs the widest line, known only after all are placed, so each line's first glyph
    // and width are kept for a second pass.
    std::vector<std::pair<std::size_t, std::int32_t>> spans;  // first glyph, width per line
    spans.reserve(lines.size());
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::int32_t top =
            saturating_mul(static_cast<std::int32_t>(std::min<std::size_t>(n, INT32_MAX)), src.line_height());
        Pen pen;
        spans.emplace_back(out.glyphs.size(), 0);
        place_line(src, lines[n], top, out.glyphs, pen);
        spans.back().second = pen.width();
        out.width = std::max(out.width, pen.width());
    }
    // 1 centres and 2 aligns right; other values leave lines at the left. With a widest line of
    // 100, a line of 40 moves by 30 or by 60.
    if (align == 1 || align == 2) {
        for (std::size_t n = 0; n < spans.size(); ++n) {
            std::int32_t offset = saturating_sub(out.width, spans[n].second);
            if (align == 1) offset /= 2;
            const std::size_t end = n + 1 < spans.size() ? spans[n + 1].first : out.glyphs.size();
            for (std::size_t i = spans[n].first; i < end; ++i) {
                out.glyphs[i].x = saturating_add(out.glyphs[i].x, offset);
            }
        }
    }
    // Empty text still made one empty line above. It counts as no height when wrapping and as one
    // line height otherwise.
    if (text.empty() && wrapping) {
        out.height = 0;
    } else {
        out.height = saturating_mul(src.line_height(),
                                    static_cast<std::int32_t>(std::min<std::size_t>(lines.size(), INT32_MAX)));
    }
    return out;
}

}  // namespace hm::ui
