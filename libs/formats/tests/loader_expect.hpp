// A check shared by the tests of the readers of interface resources.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hm/formats/crs/reader.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::formats {

// A named loader reads what the whole-file reader reads, from the resource's
// first byte up to the outer terminator.
template <class Load, class T>
void expect_loader_reads(const std::vector<std::uint8_t>& file, Load&& load, const T& want) {
    CrsReader r = testkit::resource_reader(file);
    auto loaded = load(r);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ(loaded->record, want);
    EXPECT_EQ(r.position, r.limit);
}

}  // namespace hm::formats
