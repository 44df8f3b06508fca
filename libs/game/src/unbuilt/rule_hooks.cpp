// The rule hooks of rules that are not built: none is left.
#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::game {

void add_unbuilt_rule_hooks(RuleHooks&) {}

}  // namespace hm::game
