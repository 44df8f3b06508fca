/*
 * Hands out one registered logger per target, all writing to a shared stderr sink. The first call
 * of install_logger or logger reads the level and colour settings from the environment; later
 * calls reuse them. One mutex covers that setup and the creation of loggers. A logger's level is
 * worked out from the directives when it is created, so changing the environment afterwards has no
 * effect.
 */
#include "hm/core/log.hpp"
#include "hm/core/text.hpp"

#include <cstdlib>
#include <mutex>

#include <spdlog/sinks/stdout_color_sinks.h>

namespace hm::core {
namespace {

std::optional<spdlog::level::level_enum> parse_level(std::string_view s) {
    const std::string t = ascii_lower(s);
    if (t == "trace") return spdlog::level::trace;
    if (t == "debug") return spdlog::level::debug;
    if (t == "info") return spdlog::level::info;
    if (t == "warn" || t == "warning") return spdlog::level::warn;
    if (t == "error" || t == "err") return spdlog::level::err;
    if (t == "critical") return spdlog::level::critical;
    if (t == "off") return spdlog::level::off;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

struct LoggerState {
    std::mutex mutex;
    std::vector<LogDirective> directives;
    spdlog::sink_ptr sink;
    bool installed = false;
};

// Built on first use, so a logger can be asked for even while other statics are still being
// initialised.
LoggerState& state() {
    static LoggerState s;
    return s;
}

// The caller must hold the state's mutex, as the `installed` test and the writes below have no
// lock of their own.
void install_locked(LoggerState& s) {
    if (s.installed) return;
    const char* level = std::getenv("SPDLOG_LEVEL");
    s.directives = parse_log_directives(level ? level : "info");
    const char* style = std::getenv("SPDLOG_STYLE");
    auto mode = spdlog::color_mode::automatic;
    if (style && std::string_view(style) == "never") mode = spdlog::color_mode::never;
    if (style && std::string_view(style) == "always") mode = spdlog::color_mode::always;
    s.sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
    s.installed = true;
}

}  // namespace

std::vector<LogDirective> parse_log_directives(std::string_view text) {
    std::vector<LogDirective> out;
    while (!text.empty()) {
        auto comma = text.find(',');
        std::string_view part = trim(text.substr(0, comma));
        // Moved on before the part is looked at, so that each `continue` below still makes
        // progress.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (part.empty()) continue;
        auto eq = part.find('=');
        if (eq == std::string_view::npos) {
            if (auto l = parse_level(part)) out.push_back({"", *l});
            else out.push_back({std::string(part), spdlog::level::trace});  // a bare target enables it fully
            continue;
        }
        // An entry whose level is unknown is dropped. An empty name, as in "=debug", sets the
        // default just as a bare "debug" does.
        if (auto l = parse_level(trim(part.substr(eq + 1)))) out.push_back({std::string(trim(part.substr(0, eq))), *l});
    }
    return out;
}

// The longest matching target wins, and of equal ones the later. With "hm=warn,hm::net=debug",
// hm::net::tcp gets debug, but hm::network gets warn because a match must end at a "::" boundary.
spdlog::level::level_enum level_for_target(const std::vector<LogDirective>& directives, std::string_view target) {
    auto level = spdlog::level::info;
    std::size_t best = 0;
    bool have_default = false;
    for (const auto& d : directives) {
        if (d.target.empty()) {
            // A default counts only while no named target has matched, so its place in the list
            // does not matter.
            if (best == 0) level = d.level;
            have_default = true;
            continue;
        }
        bool matches = target == d.target ||
                       (target.size() > d.target.size() && target.starts_with(d.target) &&
                        target.substr(d.target.size()).starts_with("::"));
        if (matches && d.target.size() >= best) {
            best = d.target.size();
            level = d.level;
        }
    }
    (void)have_default;
    return level;
}

void install_logger() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    install_locked(s);
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::string name(target);
    // Looked up under the lock: two threads creating the same name would make the second
    // registration throw.
    if (auto existing = spdlog::get(name)) return existing;
    install_locked(s);
    auto l = std::make_shared<spdlog::logger>(name, s.sink);
    l->set_level(level_for_target(s.directives, name));
    l->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%l%$ %n: %v", spdlog::pattern_time_type::utc);
    spdlog::register_logger(l);
    return l;
}

}  // namespace hm::core
