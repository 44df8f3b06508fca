// Fuzzes the reader of the environment's progress record (the noise offsets
// and tornado timer kept beside a saved town): a refused record leaves the
// environment as it was, an accepted one writes back to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "hm/core/assert.hpp"
#include "hm/game/nature/environment/environment.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    hm::game::Environment env;
    env.noise.offset_x = 7;
    env.tornado_timer = 11;
    const hm::game::Environment before = env;
    if (!hm::game::restore_environment_progress(env, bytes)) {
        HM_ASSERT(env == before, "a refused record changes nothing");
        return 0;
    }
    const auto back = hm::game::save_environment_progress(env);
    HM_ASSERT(back.size() == size && std::equal(back.begin(), back.end(), bytes.begin()), "the record round-trips");
    return 0;
}
