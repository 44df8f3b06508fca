// The town frame's stand-ins (none at present).
#include "unbuilt.hpp"

namespace hm::sim {

void add_unbuilt_frame_calls(game::PassCalls&) {}

}  // namespace hm::sim
