// Crafted saved objects made whole: a save the game wrote holds every field
// of each object, and the saver's typed writes change only fields that are
// there.
#pragma once

#include <algorithm>

#include "hm/formats/save_schema/defaults.hpp"
#include "../load/load_fixture.hpp"

namespace hm::sim::test {

// The crafted values laid over the schema's defaults, so that the save is
// whole (a save the game wrote holds every field of each object).
inline void overlay(Fields& defaults, const Fields& crafted) {
    for (const formats::SaveField& f : crafted) {
        const auto it = std::find_if(defaults.begin(), defaults.end(),
                                     [&](const formats::SaveField& d) { return d.name == f.name; });
        if (it == defaults.end()) continue;
        auto* into = std::get_if<formats::SaveBlock>(&it->value);
        const auto* from = std::get_if<formats::SaveBlock>(&f.value);
        if (into != nullptr && from != nullptr) {
            overlay(into->fields, from->fields);
        } else if (const auto v = formats::read_int_value(f.value); v && formats::read_int_value(it->value)) {
            formats::fields_write_int(defaults, f.name, static_cast<std::int32_t>(*v));
        } else {
            it->value = f.value;
        }
    }
}

inline void complete_objects(LoadedSave& save) {
    for (auto& [id, object] : save.objects) {
        auto defaults = formats::schema_defaults_for_type(object.type_name);
        if (!defaults) continue;
        overlay(*defaults, object.fields);
        object.fields = std::move(*defaults);
    }
}

}  // namespace hm::sim::test
