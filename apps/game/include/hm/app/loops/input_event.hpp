// What a screen's input_event receives: the pointer, its buttons and wheel,
// and the input actions that the key and button bindings give.
#pragma once

#include <cstdint>
#include <variant>

namespace hm::app {

struct PointerMoved {
    std::int32_t x = 0, y = 0;  // UI units
    bool operator==(const PointerMoved&) const = default;
};
struct PointerDown {
    bool operator==(const PointerDown&) const = default;
};
struct PointerDownOverUi {
    bool operator==(const PointerDownOverUi&) const = default;
};
struct PointerUp {
    bool operator==(const PointerUp&) const = default;
};
struct ActionPressed {
    std::uint32_t action = 0;  // index into the input actions
    bool operator==(const ActionPressed&) const = default;
};
struct ActionReleased {
    std::uint32_t action = 0;
    bool operator==(const ActionReleased&) const = default;
};
struct PointerDrag {
    float dx = 0, dy = 0;  // physical pixels
    bool operator==(const PointerDrag&) const = default;
};
struct Wheel {
    float lines = 0;
    bool operator==(const Wheel&) const = default;
};
struct Cancel {
    bool operator==(const Cancel&) const = default;
};
struct RawRelease {
    std::uint8_t device = 0;  // 1 keyboard, 2 mouse
    std::uint8_t code = 0;
    bool operator==(const RawRelease&) const = default;
};

// In kind order: the index of the alternative is the event's kind.
using InputEvent = std::variant<PointerMoved, PointerDown, PointerDownOverUi, PointerUp, ActionPressed, ActionReleased,
                                PointerDrag, Wheel, Cancel, RawRelease>;

}  // namespace hm::app
