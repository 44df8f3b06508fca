/*
 * Holds a single placeholder test that passes once the production header compiles.
 */
#include <gtest/gtest.h>

#include "hm/game/production/production.hpp"

TEST(Production, Builds) { SUCCEED(); }
