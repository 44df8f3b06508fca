// Fuzz target: the key bindings read from a settings file's text. Reading
// never fails and always gives the 50 actions; what it gives, written into a
// store and read back, is itself; and the non-rebindable actions keep their
// defaults.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hm/app/settings/input_bindings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    hm::app::Settings store;
    hm::app::settings_parse_text(store, text);
    const auto bindings = hm::app::read_input_bindings(store);
    if (bindings.size() != hm::app::INPUT_ACTIONS.size()) std::abort();
    const auto defaults = hm::app::default_input_bindings();
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        if (!bindings[i].rebindable && bindings[i] != defaults[i]) std::abort();
    }
    hm::app::Settings written;
    hm::app::write_input_bindings(bindings, written);
    if (hm::app::read_input_bindings(written) != bindings) std::abort();
    // Writing over the store read from changes nothing more on a second pass.
    hm::app::write_input_bindings(bindings, store);
    if (hm::app::read_input_bindings(store) != bindings) std::abort();
    return 0;
}
