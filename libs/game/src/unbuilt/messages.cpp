// The component messages to rules that are not built: animal removal and
// pastures.
#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::game {

namespace {

std::atomic<bool> animal_seen{false};
std::atomic<bool> pasture_seen{false};

void unbuilt_remove_animal_message(CitizenPass&, CitizenIndex, const ComponentMessage&) {
    note_unbuilt(animal_seen, "removing a killed animal");
}
void unbuilt_pasture_message(CitizenPass&, CitizenIndex, const ComponentMessage&) {
    note_unbuilt(pasture_seen, "the pasture message");
}

}  // namespace

void add_unbuilt_messages(MessageTable& table) {
    const auto fill = [&table](std::uint8_t type, MessageHandlerFn fn) {
        if (table.handlers[type] == nullptr) table.handlers[type] = fn;
    };
    fill(component::kRemoveAnimal, &unbuilt_remove_animal_message);
    fill(component::kPasture, &unbuilt_pasture_message);
}

}  // namespace hm::game
