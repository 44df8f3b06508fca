// The component messages to rules that are not built: fire and pastures.
#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::game {

namespace {

std::atomic<bool> fire_seen{false};
std::atomic<bool> pasture_seen{false};

void unbuilt_fire_message(CitizenPass&, CitizenIndex, const ComponentMessage&) {
    note_unbuilt(fire_seen, "the fire message");
}
void unbuilt_pasture_message(CitizenPass&, CitizenIndex, const ComponentMessage&) {
    note_unbuilt(pasture_seen, "the pasture message");
}

}  // namespace

void add_unbuilt_messages(MessageTable& table) {
    const auto fill = [&table](std::uint8_t type, MessageHandlerFn fn) {
        if (table.handlers[type] == nullptr) table.handlers[type] = fn;
    };
    fill(component::kFire, &unbuilt_fire_message);
    fill(component::kPasture, &unbuilt_pasture_message);
}

}  // namespace hm::game
