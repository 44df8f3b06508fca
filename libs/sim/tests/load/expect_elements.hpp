// EXPECT_ELEMENTS / ASSERT_ELEMENTS: a container holds exactly the given
// elements, in order.
#pragma once

#include <type_traits>

#include <gtest/gtest.h>

// The expected side is built in the container's own type from the elements
// and compared with ==, so that a failure prints both containers whole. With
// no elements the container must be empty. One comparison is instantiated per
// container type; gmock's ElementsAre made a matcher type (with its
// descriptions and explanations) per list of argument types, string literals
// of each length apart, which was a large part of these tests' compile time.
#define EXPECT_ELEMENTS(actual, ...) \
    EXPECT_EQ(actual, (std::remove_cvref_t<decltype(actual)>{__VA_ARGS__}))
#define ASSERT_ELEMENTS(actual, ...) \
    ASSERT_EQ(actual, (std::remove_cvref_t<decltype(actual)>{__VA_ARGS__}))
