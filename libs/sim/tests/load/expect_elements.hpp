// EXPECT_ELEMENTS / ASSERT_ELEMENTS: a container holds exactly the given
// elements, in order.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include <gtest/gtest.h>

namespace hm::sim::test {

template <class T>
inline constexpr bool is_std_array = false;
template <class T, std::size_t N>
inline constexpr bool is_std_array<std::array<T, N>> = true;

// The type the expected side is built in: the container's own, but not a
// std::array, whose brace initialisation would fill missing elements with
// zeros and pass (compare an array with EXPECT_EQ and all its elements).
template <class C>
struct ElementsOf {
    static_assert(!is_std_array<C>, "a std::array: compare with EXPECT_EQ and all its elements");
    using type = C;
};
template <class C>
using elements_of = typename ElementsOf<std::remove_cvref_t<C>>::type;

}  // namespace hm::sim::test

// The expected side is built in the container's own type from the elements
// and compared with ==, so that a failure prints both containers whole. With
// no elements the container must be empty. One comparison is instantiated per
// container type; gmock's ElementsAre made a matcher type (with its
// descriptions and explanations) per list of argument types, string literals
// of each length apart, which was a large part of these tests' compile time.
#define EXPECT_ELEMENTS(actual, ...) \
    EXPECT_EQ(actual, (hm::sim::test::elements_of<decltype(actual)>{__VA_ARGS__}))
#define ASSERT_ELEMENTS(actual, ...) \
    ASSERT_EQ(actual, (hm::sim::test::elements_of<decltype(actual)>{__VA_ARGS__}))
