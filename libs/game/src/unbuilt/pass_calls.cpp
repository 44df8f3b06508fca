// The passes' calls into rules that are not built: none is left.
#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::game {

void add_unbuilt_pass_calls(PassCalls&) {}

}  // namespace hm::game
