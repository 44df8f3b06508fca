// The demo's mod list and mod details dialogs and the reload questions.
#include "demo_parts.hpp"

#include "hm/formats/datagen/mod_dialog_builders.hpp"

namespace hm::demo {

void put_demo_mods(datagen::ResourceSet& set) { datagen::put_demo_mod_dialogs(set); }

}  // namespace hm::demo
