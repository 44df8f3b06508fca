// The demo data's professions as both ways of finding them see them: the
// game builds its town with the resource registry of the mounted packages,
// the headless tools without one, from the profession list. A town that a
// tool continues must hire for the same professions as the game that saved
// it, or the two drift apart.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hm/app/native/demo_data.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/pkg/package.hpp"
#include "hm/formats/registry/registry.hpp"
#include "hm/sim/base/mods.hpp"

namespace hm::app {
namespace {

TEST(DemoProfessions, TheRegistryAndTheProfessionListGiveTheSameProfessions) {
    const std::span<const std::uint8_t> demo = demo_package();
    auto package = formats::pkg_parse_header(std::vector<std::uint8_t>(demo.begin(), demo.end()));
    ASSERT_TRUE(package) << package.error().to_string();
    formats::ResourceIndex index;
    formats::pkg_mount(index, std::move(*package));

    sim::SimResources without;
    const std::vector<std::string> listed = sim::mods_profession_list(without, index);

    sim::SimResources with;
    const std::vector<std::string> no_mods;
    const std::vector<std::string> roots = formats::registry_collect_lists(no_mods);
    sim::set_registry(with, std::make_shared<formats::ResourceRegistry>(formats::registry_build(index, roots)));
    const std::vector<std::string> reached = sim::mods_profession_list(with, index);

    std::vector<std::string> names;
    for (const std::string& n : reached) names.push_back(n.substr(n.rfind(':') + 1));
    EXPECT_EQ(names, (std::vector<std::string>{"laborer", "builder", "carpenter", "woodcutter"}));
    ASSERT_EQ(reached.size(), listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(formats::registry_normalize_name(reached[i]), formats::registry_normalize_name(listed[i])) << i;
}

}  // namespace
}  // namespace hm::app
