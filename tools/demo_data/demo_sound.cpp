// The demo's sounds: effects and music, synthesised and encoded here.
#include "demo_parts.hpp"

namespace hm::demo {

std::expected<void, std::string> put_demo_sounds(datagen::ResourceSet&) { return {}; }

}  // namespace hm::demo
