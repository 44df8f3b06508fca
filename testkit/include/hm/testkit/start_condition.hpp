// A start condition ("Medium") whose citizen template is the one given and
// whose lists are all empty: what loading a saved town reads of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hm/testkit/crs_builder.hpp"

namespace hm::testkit {

inline std::vector<std::uint8_t> start_condition_resource(std::string_view citizen_template) {
    return make_resource("MapGenerator", 0, [&](CrsBuilder& c) {
        c.ref("Dialog/Start.rsc").str("Medium").str("desc").boolean(true).i32(24).f32(2.5f);
        c.str(std::string(citizen_template));
        c.i32(0);
        c.strings({});
        c.i32(0);
        for (int i = 0; i < 5; ++i) c.strings({});
        c.i32(3).i32(4).i32(5).f32(0).f32(0).f32(0);
        for (std::uint32_t i = 0; i < 8; ++i) c.u32(i);
        c.str("a").str("b").f32(0.75f).i32(2).str("c").f32(1.25f);
    });
}

}  // namespace hm::testkit
