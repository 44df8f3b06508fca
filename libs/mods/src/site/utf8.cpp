// Strict and lossy UTF-8 for the mod sites' answers. A fault covers the
// longest start of a well-formed sequence (the replacement rule of the
// Unicode standard's "maximal subpart"), so a lossy decode and a strict
// decoder's error name the same bytes.
#include "hm/mods/site/utf8.hpp"

namespace hm::mods {

Utf8Step utf8_step(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {1, true, false};
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {1, false, false};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (at + k >= text.size()) return {k, false, true};
        const auto b = static_cast<unsigned char>(text[at + k]);
        const bool fits = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!fits) return {k, false, false};
    }
    return {need + 1, true, false};
}

std::string lossy_utf8_prefix(std::string_view text, std::size_t max_chars) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t chars = 0; chars < max_chars && at < text.size(); ++chars) {
        const Utf8Step step = utf8_step(text, at);
        if (step.valid) {
            out.append(text.substr(at, step.length));
        } else {
            out.append("\xEF\xBF\xBD");
        }
        at += step.length;
    }
    return out;
}

}  // namespace hm::mods
