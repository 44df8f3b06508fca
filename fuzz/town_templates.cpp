// Fuzzes the town model's reading of templates from packages: the input is a
// list of resources (split at a four-byte marker) put under fixed keys, two
// templates and their component objects; both are interned with everything
// they link to, their raw materials resolved, the site template of every
// interned template built and applied to a placed entity, and a site set up
// again. Whatever the bytes, this must end without a crash, a hang or
// unbounded growth.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/sim/model/site_templates.hpp"
#include "hm/sim/model/templates.hpp"
#include "hm/testkit/template_builders.hpp"

namespace {

constexpr std::array<std::uint8_t, 4> kMarker{0xF0, 0x0D, 0xFA, 0xCE};

// The keys the chunks go to, in order: the two templates, then the objects
// that their component descriptions name.
constexpr std::string_view kKeys[] = {
    "Template\\A.rsc:resource",     "Template\\B.rsc:resource",        "Template\\A.rsc:model",
    "Template\\A.rsc:growth",       "Template\\A.rsc:spawn",           "Template\\A.rsc:fruit",
    "Template\\A.rsc:naturalresource", "Template\\A.rsc:floor",        "Template\\A.rsc:interact",
    "Template\\A.rsc:map",          "Template\\A.rsc:storage",         "Template\\A.rsc:rawmaterial",
    "Template\\A.rsc:build",        "Template\\A.rsc:workplace",       "Template\\A.rsc:destroy",
    "Template\\A.rsc:consumeproduce", "Template\\A.rsc:immigration",   "Template\\A.rsc:trade",
    "Template\\A.rsc:cemetery",     "Template\\A.rsc:tornado",         "Template\\A.rsc:quarry",
    "Template\\A.rsc:terraform",    "Template\\A.rsc:character",       "Template\\A.rsc:points",
    "Template\\B.rsc:rawmaterial",  "Template\\B.rsc:build",           "Template\\B.rsc:storagelocation",
    "Template\\B.rsc:fishing",      "Template\\B.rsc:herbalist",       "Template\\B.rsc:cropfield",
    "Anim\\A.rsc:group",            "Template\\A.rsc:particle",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace hm;
    const std::span<const std::uint8_t> input(data, size);
    testkit::ResourceSet set;
    std::size_t key = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= input.size() && key < std::size(kKeys); ++i) {
        const bool end = i == input.size();
        const bool marker = !end && i + kMarker.size() <= input.size() &&
                            std::equal(kMarker.begin(), kMarker.end(), input.begin() + static_cast<std::ptrdiff_t>(i));
        if (!end && !marker) continue;
        set.put(kKeys[key++], std::vector<std::uint8_t>(input.begin() + static_cast<std::ptrdiff_t>(start),
                                                        input.begin() + static_cast<std::ptrdiff_t>(i)));
        start = i + kMarker.size();
        i += kMarker.size() - 1;
    }
    if (set.empty()) return 0;
    const formats::ResourceIndex index = set.mount();
    game::Town town;
    (void)sim::template_index(index, "Template/A.rsc", town.templates);
    (void)sim::template_index(index, "Template/B.rsc", town.templates);
    sim::resolve_template_materials(town, index);
    for (std::uint64_t t = 0; t < town.templates.size() && t < 64; ++t) {
        const auto st = sim::build_site_template(town, index, t);
        if (!st) continue;
        game::PlacedEntity p;
        p.template_index = t;
        p.w = 2;
        p.h = 3;
        town.placed.push_back(p);
        sim::apply_site_template(town, *st, town.placed.size() - 1);
        sim::apply_site_template(town, *st, town.placed.size() - 1);
    }
    return 0;
}
