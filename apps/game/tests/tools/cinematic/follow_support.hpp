// A follow shot as a script or the boot options name it, before it has found
// its subject: the tests' one way to write the expected shot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "hm/app/tools/cinematic/cinematic.hpp"

namespace hm::app {

inline CameraFollow follow_shot(std::string subject, float start, std::optional<float> end,
                                FollowKind kind = FollowKind::Citizen, std::string profession = "",
                                std::uint64_t ordinal = 0) {
    CameraFollow f;
    f.subject = std::move(subject);
    f.start = start;
    f.end = end;
    f.kind = kind;
    f.profession = std::move(profession);
    f.ordinal = ordinal;
    return f;
}

}  // namespace hm::app
