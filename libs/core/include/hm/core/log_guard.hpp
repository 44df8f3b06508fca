// The guard around a log line: the level is checked before the line's
// arguments are worked out or formatted, and a target's logger is looked up
// once per call site rather than in the registry, under its lock, per line.
#pragma once

#include <memory>

#include <spdlog/spdlog.h>

#include "hm/core/log.hpp"

// HM_LOG(logger, level, format, args...): writes the line only when the
// logger takes the level. `logger` is a pointer to the logger (what
// core::logger and HM_LOGGER give); `level` is spdlog's name of the level
// (trace, debug, info, warn, err, critical).
#define HM_LOG(logger, lvl, ...)                                                \
    do {                                                                        \
        auto& hm_log_target_ = *(logger);                                       \
        if (hm_log_target_.should_log(::spdlog::level::lvl))                    \
            hm_log_target_.log(::spdlog::level::lvl, __VA_ARGS__);              \
    } while (false)

// The logger of a target named by a constant, looked up on the first line of
// this call site and kept (loggers live as long as the process).
#define HM_LOGGER(target)                                                                    \
    ([]() -> const std::shared_ptr<spdlog::logger>& {                                        \
        static const std::shared_ptr<spdlog::logger> hm_logger_ = ::hm::core::logger(target); \
        return hm_logger_;                                                                   \
    }())
