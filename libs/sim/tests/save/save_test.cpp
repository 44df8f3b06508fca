#include <gtest/gtest.h>

#include "hm/sim/save/save.hpp"

namespace hm::sim {
namespace {

TEST(SaveDriver, Builds) { SUCCEED(); }

}  // namespace
}  // namespace hm::sim
