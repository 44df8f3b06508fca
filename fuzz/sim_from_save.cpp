// Fuzzes the road from a saved town's file to a simulation: the file is
// parsed with its summary and, when that succeeds, the simulation is built
// from it over the test kit's new-game package (templates, start condition,
// terrain, environment and a climate).
#include <cstddef>
#include <cstdint>

#include "hm/sim/persist/sim_load.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/new_game_builders.hpp"

using namespace hm;

namespace {

const formats::ResourceIndex& package() {
    static const formats::ResourceIndex index = [] {
        testkit::ResourceSet set;
        testkit::put_new_game(set, 32);
        set.put("Game/Climate/Temperate.rsc", testkit::make_resource("ClimateGenerator", 0, [](testkit::CrsBuilder& b) {
                    b.no_ref().str("Temperate").boolean(true);
                    for (int i = 0; i < 55; ++i) b.f32(0.25f * static_cast<float>(i));
                }));
        return set.mount();
    }();
    return index;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = sim::parse_save_file(core::Bytes(data, size));
    if (!file) return 0;
    (void)sim::simulation_from_save(package(), *file);
    return 0;
}
