// The component messages to rules that are not built. Every message the
// citizens send has its rule now; the table is left as the rules filled it.
#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::game {

void add_unbuilt_messages(MessageTable&) {}

}  // namespace hm::game
