// The renderer's log targets.
#pragma once

#include <memory>

#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"

namespace hm::app {

// Gives the renderer's setup and frame code one shared logger each, made on the first call by a
// function-local static, which C++ initialises once even across threads.
inline const std::shared_ptr<spdlog::logger>& init_log() {
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger("hollenmark::gfx::render::init")};
    return log.value;
}

inline const std::shared_ptr<spdlog::logger>& frame_log() {
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger("hollenmark::gfx::render::frame")};
    return log.value;
}

}  // namespace hm::app
