// The component messages to rules that are not built: pastures.
#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::game {

namespace {

std::atomic<bool> pasture_seen{false};

void unbuilt_pasture_message(CitizenPass&, CitizenIndex, const ComponentMessage&) {
    note_unbuilt(pasture_seen, "the pasture message");
}

}  // namespace

void add_unbuilt_messages(MessageTable& table) {
    const auto fill = [&table](std::uint8_t type, MessageHandlerFn fn) {
        if (table.handlers[type] == nullptr) table.handlers[type] = fn;
    };
    fill(component::kPasture, &unbuilt_pasture_message);
}

}  // namespace hm::game
