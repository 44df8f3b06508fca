// Fields of bits whose bits have names: an enum of single bits opts in, and
// these helpers then take its names only, never a bare number.
#pragma once

#include <concepts>
#include <type_traits>
#include <utility>

namespace hm::game {

// True for an enum whose values are the bits of one field.
template <class E>
inline constexpr bool kFlagEnum = false;

template <class E>
concept FlagEnum = std::is_enum_v<E> && kFlagEnum<E>;

template <FlagEnum E, std::same_as<E>... More>
constexpr std::underlying_type_t<E> bits_of(E flag, More... more) {
    return static_cast<std::underlying_type_t<E>>((std::to_underlying(flag) | ... | std::to_underlying(more)));
}

template <FlagEnum E>
constexpr bool has_flag(std::underlying_type_t<E> bits, E flag) {
    return (bits & bits_of(flag)) != 0;
}

template <FlagEnum E, std::same_as<E>... More>
constexpr void set_flag(std::underlying_type_t<E>& bits, E flag, More... more) {
    bits = static_cast<std::underlying_type_t<E>>(bits | bits_of(flag, more...));
}

template <FlagEnum E, std::same_as<E>... More>
constexpr void clear_flag(std::underlying_type_t<E>& bits, E flag, More... more) {
    bits = static_cast<std::underlying_type_t<E>>(bits & ~bits_of(flag, more...));
}

template <FlagEnum E>
constexpr void put_flag(std::underlying_type_t<E>& bits, E flag, bool on) {
    if (on) {
        set_flag(bits, flag);
    } else {
        clear_flag(bits, flag);
    }
}

}  // namespace hm::game
