// The input actions' bindings and their settings form.
#include "hm/app/settings/input_bindings.hpp"

namespace hm::app {
namespace {

// Packs each key binding into one settings integer and back, and answers which actions a key
// drives. Reading starts from the defaults and lets stored values replace them; writing puts both
// slots of the rebindable actions back under the same keys. An action is known by its position in
// the list, so the list must keep the order of INPUT_ACTIONS.
constexpr std::string_view kInputSection = "Input";

// Device 1 with code 65 gives 1 * 256 + 65 = 321; an empty slot gives -1, which no real binding
// can produce.
std::int32_t binding_value(const std::optional<KeyBinding>& b) {
    return b ? std::int32_t{b->device} * 256 + b->code : -1;
}

// Masking, not a range check, decides: 70000 is device 17, code 112.
std::optional<KeyBinding> binding_of_value(std::int32_t v) {
    if (v < 0) return std::nullopt;
    return KeyBinding{static_cast<std::uint8_t>((v >> 8) & 0xFF), static_cast<std::uint8_t>(v & 0xFF)};
}

// The current binding seeds v, so an absent or malformed entry leaves the default in place, while
// a stored negative number empties the slot.
void read_one(const Settings& store, const std::string& key, std::optional<KeyBinding>& binding) {
    std::int32_t v = binding_value(binding);
    settings_get_int(store, kInputSection, key, v);
    binding = binding_of_value(v);
}

bool is(const std::optional<KeyBinding>& b, std::uint8_t device, std::uint8_t code) {
    return b && b->device == device && b->code == code;
}

}  // namespace

std::vector<InputBinding> default_input_bindings() {
    std::vector<InputBinding> out;
    out.reserve(INPUT_ACTIONS.size());
    for (const InputAction& a : INPUT_ACTIONS)
        out.push_back(InputBinding{std::string(a.name), a.default_binding, std::nullopt, a.rebindable});
    return out;
}

std::vector<InputBinding> read_input_bindings(const Settings& store) {
    std::vector<InputBinding> out = default_input_bindings();
    for (InputBinding& b : out) {
        if (!b.rebindable) continue;
        read_one(store, b.name, b.primary);
        read_one(store, b.name + "Alt", b.alternate);
    }
    return out;
}

void write_input_bindings(const std::vector<InputBinding>& bindings, Settings& store) {
    // Empty slots are written too, as -1: without an entry, the next read would bring a cleared
    // default back.
    for (const InputBinding& b : bindings) {
        if (!b.rebindable) continue;
        // The action names are the table's fixed texts, so the setter cannot
        // refuse them; a name from elsewhere that it refuses is left out.
        (void)settings_set_int(store, kInputSection, b.name, binding_value(b.primary));
        (void)settings_set_int(store, kInputSection, b.name + "Alt", binding_value(b.alternate));
    }
}

std::vector<std::uint32_t> actions_bound_to(const std::vector<InputBinding>& bindings, std::uint8_t device,
                                            std::uint8_t code) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        if (is(bindings[i].primary, device, code) || is(bindings[i].alternate, device, code))
            out.push_back(static_cast<std::uint32_t>(i));
    }
    return out;
}

bool binding_matches(const std::vector<InputBinding>& bindings, std::uint32_t action, std::uint8_t device,
                     std::uint8_t code) {
    if (action >= bindings.size()) return false;
    const InputBinding& b = bindings[action];
    return is(b.primary, device, code) || is(b.alternate, device, code);
}

void unbind_duplicate_key(std::vector<InputBinding>& bindings, std::size_t index, std::uint8_t device,
                          std::uint8_t code) {
    if (index >= bindings.size()) return;
    InputBinding& b = bindings[index];
    // Both slots are tested, since the same key may sit in the primary and the alternate.
    if (is(b.primary, device, code)) b.primary.reset();
    if (is(b.alternate, device, code)) b.alternate.reset();
}

}  // namespace hm::app
