// Reading the boot capture's camera options.
#include "hm/app/native/boot/camera_options.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "hm/app/settings/settings.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {

namespace {

// IEEE 754 total order of 32-bit floats as an unsigned key.
std::uint32_t float_order_key(float f) {
    // Negative floats have all bits inverted, so a larger magnitude gives a smaller key; the
    // others get the top bit set, which puts them above every negative. For example -1
    // (0xBF800000) becomes 0x407FFFFF, 0 becomes 0x80000000 and 1 becomes 0xBF800000. Negative
    // zero sorts just below zero.
    const auto bits = std::bit_cast<std::uint32_t>(f);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// A number that can place a camera or a time: NaN and the infinities would
// make every later frame of the shot empty.
std::optional<float> parse_finite(std::string_view text) {
    const auto v = parse_f32(text);
    // The check is needed because parse_f32 accepts the words inf and nan.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// N of a subject: an unsigned decimal with an optional '+'.
std::optional<std::uint64_t> parse_ordinal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // Requires a digit straight after the optional plus, so an empty text, a lone "+" or a second
    // sign is refused.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Refuses a number too large for 64 bits as well as trailing characters, as in "3rd".
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// SUBJECT's words into the shot's kind, profession and ordinal.
bool parse_subject(std::string_view subject, CameraFollow& follow) {
    // The words are views into subject, so its text must stay unchanged while they are in use.
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < subject.size();) {
        const auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
        while (i < subject.size() && white(subject[i])) ++i;
        const std::size_t begin = i;
        while (i < subject.size() && !white(subject[i])) ++i;
        // Trailing white space ends the scan with an empty range, which must not count as a word.
        if (i > begin) words.push_back(subject.substr(begin, i - begin));
    }
    if (words.empty()) return false;
    // Index where the optional ordinal would stand: 1 for "citizen 3", 2 for "profession baker 2",
    // since the profession name takes a word of its own.
    std::size_t next = 1;
    if (words[0] == "citizen") follow.kind = FollowKind::Citizen;
    else if (words[0] == "boat") follow.kind = FollowKind::Boat;
    else if (words[0] == "animal") follow.kind = FollowKind::Animal;
    else if (words[0] == "profession") {
        if (words.size() < 2) return false;
        follow.kind = FollowKind::Profession;
        follow.profession = std::string(words[1]);
        next = 2;
    } else {
        return false;
    }
    // At most one word may follow the kind or the profession name. Without that word the ordinal
    // keeps its default.
    if (words.size() > next + 1) return false;
    if (words.size() == next + 1) {
        const auto n = parse_ordinal(words[next]);
        if (!n) return false;
        follow.ordinal = *n;
    }
    return true;
}

std::optional<std::array<float, 3>> parse_point(std::string_view text) {
    std::array<float, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        // The third number has no comma to look for, so npos makes substr take the whole rest. In
        // "1,2,3,4" that rest is "3,4", which fails to parse, so extra numbers are refused.
        const std::size_t comma = i < 2 ? text.find(',') : std::string_view::npos;
        if (i < 2 && comma == std::string_view::npos) return std::nullopt;
        const auto v = parse_finite(text.substr(0, comma));
        if (!v) return std::nullopt;
        out[i] = *v;
        if (i < 2) text.remove_prefix(comma + 1);
    }
    return out;
}

// Splits at the last @ and then at the first >. "0,10,0>5,10,0@12" gives a move from (0, 10, 0) to
// (5, 10, 0) with time 12. Any part that fails to parse rejects the whole move.
std::optional<CameraMove> parse_move(std::string_view value) {
    const std::size_t at = value.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view path = value.substr(0, at);
    const std::size_t arrow = path.find('>');
    if (arrow == std::string_view::npos) return std::nullopt;
    const auto from = parse_point(path.substr(0, arrow));
    const auto to = parse_point(path.substr(arrow + 1));
    const auto time = parse_finite(value.substr(at + 1));
    if (!from || !to || !time) return std::nullopt;
    return CameraMove{*from, *to, *time};
}

// The last occurrence wins, unlike first_option_value in the boot capture, so a later camera
// option overrides an earlier one.
std::optional<std::string> last_value(std::span<const std::string> args, std::string_view word) {
    std::vector<std::string> values = cinematic_option_values(args, word);
    if (values.empty()) return std::nullopt;
    return std::move(values.back());
}

void camera_warn(std::string_view text) {
    const auto& log = HM_LOGGER(kBootLog);
    HM_LOG(log, warn, "{}", text);
}

}  // namespace

// Reads the whole text as a float or gives nothing. from_chars takes no leading plus, so one is
// removed by hand, and a second sign is refused because "+-5" would otherwise read as -5. White
// space, trailing characters and values out of float range fail. Infinity and NaN do parse, so
// callers that cannot use them must check.
std::optional<float> parse_f32(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    float v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// Collects the value of each occurrence in command-line order, which lets --camera and
// --camera-follow be repeated. A matching word at the end has no value and is ignored.
std::vector<std::string> cinematic_option_values(std::span<const std::string> args, std::string_view word) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == word) out.push_back(args[i + 1]);
    return out;
}

// A malformed path is dropped with a warning and the remaining ones are kept, so the result may be
// shorter than the input or empty.
std::vector<CameraMove> parse_camera_paths(std::span<const std::string> values) {
    std::vector<CameraMove> out;
    for (const std::string& v : values) {
        if (auto move = parse_move(v)) out.push_back(*move);
        else camera_warn("--camera " + v + ": expected X,Y,Z>X,Y,Z@SECONDS");
    }
    return out;
}

std::optional<CameraFollow> parse_camera_follow(std::string_view value) {
    const auto fail = [&]() -> std::optional<CameraFollow> {
        camera_warn("--camera-follow " + std::string(value) + ": expected SUBJECT@START[-END]");
        return std::nullopt;
    };
    const std::size_t at = value.rfind('@');
    if (at == std::string_view::npos) return fail();
    const std::string_view times = value.substr(at + 1);
    // A leading sign belongs to START; the dash after it splits off END.
    const std::size_t dash = times.find('-', 1);
    CameraFollow follow;
    follow.subject = std::string(value.substr(0, at));
    // parse_subject reads a view of follow.subject while filling the other fields of the same
    // object, so it must not modify subject.
    if (!parse_subject(follow.subject, follow)) return fail();
    const auto start = parse_finite(times.substr(0, dash));
    if (!start) return fail();
    follow.start = *start;
    if (dash != std::string_view::npos) {
        const auto end = parse_finite(times.substr(dash + 1));
        if (!end) return fail();
        follow.end = *end;
    }
    return follow;
}

// Builds the camera from the options, or returns nothing when no usable move or follow remains.
// Rig, field of view, smoothing and clear view only adjust a shot, so on their own they do not
// create a camera.
std::optional<CinematicCamera> boot_camera_from_options(std::span<const std::string> args) {
    CinematicCamera camera;
    camera.moves = parse_camera_paths(cinematic_option_values(args, "--camera"));
    // Moves may be given in any order and are put in order of time. The stable sort keeps moves
    // with equal times in command-line order.
    std::stable_sort(camera.moves.begin(), camera.moves.end(), [](const CameraMove& a, const CameraMove& b) {
        return float_order_key(a.time) < float_order_key(b.time);
    });
    for (const std::string& v : cinematic_option_values(args, "--camera-follow"))
        if (auto follow = parse_camera_follow(v)) camera.follows.push_back(std::move(*follow));
    if (camera.moves.empty() && camera.follows.empty()) return std::nullopt;

    if (const auto rig = last_value(args, "--camera-rig")) {
        std::vector<std::string_view> parts;
        std::string_view rest = *rig;
        for (;;) {
            const std::size_t comma = rest.find(',');
            // Empty pieces are kept, so "10,,20" or a trailing comma reaches the number parser and
            // makes the rig invalid instead of shifting later values.
            parts.push_back(rest.substr(0, comma));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        // Starts from the defaults so that a short list changes just the leading values: "10,20"
        // sets the first two and leaves three as they were.
        std::array<float, 5> values = kDefaultRig;
        bool good = parts.size() <= values.size();
        for (std::size_t k = 0; good && k < parts.size(); ++k) {
            const auto v = parse_f32(trim_white_space(parts[k]));
            if (v) values[k] = *v;
            else good = false;
        }
        // A bad piece may come after some values were already replaced, so the whole default rig
        // is restored instead of a half-changed one. More than five pieces have the same result.
        camera.rig = good ? values : kDefaultRig;
    }
    if (const auto fov = last_value(args, "--camera-fov")) {
        // Outside (1, 179) degrees the projection has an infinite or negative
        // scale and every frame would be empty.
        const auto degrees = parse_f32(*fov);
        // NaN fails both comparisons and so takes the default with the warning, as does text that
        // is not a number.
        if (degrees && *degrees > 1.0f && *degrees < 179.0f) {
            camera.fov = *degrees;
        } else {
            camera.fov = kDefaultCameraFov;
            camera_warn("--camera-fov " + *fov + ": expected DEGREES between 1 and 179");
        }
    }
    if (const auto smooth = last_value(args, "--camera-smooth"))
        camera.smoothing = parse_f32(*smooth).value_or(kDefaultCameraSmoothing);
    // Any value except exactly "0" turns this on, even "false" or an empty text. Without the
    // option the default stays.
    if (const auto clear = last_value(args, "--camera-clear")) camera.clear_view = *clear != "0";
    return camera;
}

}  // namespace hm::app
