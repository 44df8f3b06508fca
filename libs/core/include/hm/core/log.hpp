// The process logger: spdlog loggers named by target ("hollenmark::formats::pkg"),
// all writing to standard error, with levels from SPDLOG_LEVEL.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

namespace hm::core {

struct LogDirective {
    std::string target;  // empty: the default level
    spdlog::level::level_enum level = spdlog::level::info;
    bool operator==(const LogDirective&) const = default;
};

// Parses "info,hollenmark::formats=debug": a bare level sets the default, and
// target=level sets the level of that target and of every target below it.
// Unknown levels are ignored.
std::vector<LogDirective> parse_log_directives(std::string_view text);

// The level that the directives give a target: the longest matching target
// prefix (on a "::" boundary) wins, else the default, else info.
spdlog::level::level_enum level_for_target(const std::vector<LogDirective>& directives, std::string_view target);

// Installs the logger from SPDLOG_LEVEL (default "info") and SPDLOG_STYLE
// ("never" turns colours off). Safe to call more than once.
void install_logger();

// The logger of one target, created on first use with its level from the directives.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

}  // namespace hm::core
