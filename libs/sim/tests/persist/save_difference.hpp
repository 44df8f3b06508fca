// Where two saved game states differ, object by object and field by field,
// so that a save that does not come back byte for byte fails readably.
#pragma once

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "hm/formats/save_tree/reader.hpp"
#include "hm/sim/base/save_values.hpp"

namespace hm::sim::test {

// Where two saved states differ, field by field (at most `limit` lines),
// for a readable failure.
inline void diff_fields(const formats::Fields& a, const formats::Fields& b, const std::string& at, std::vector<std::string>& out,
                 std::size_t limit) {
    // Runs to the longer length so that surplus fields are noticed, and stops once the shared
    // output is full, which also ends nested calls at once.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()) && out.size() < limit; ++i) {
        // Reached only after the common fields were compared: with 3 against 5, fields 0 to 2 are
        // checked first and i = 3 reports the counts.
        if (i >= a.size() || i >= b.size()) {
            out.push_back(fmt::format("{}: {} fields against {}", at, a.size(), b.size()));
            return;
        }
        const std::string path = fmt::format("{}.{}", at, a[i].name);
        // Fields are paired by position, so after one inserted or missing field every later pair
        // would be off; the walk of this block ends here.
        if (a[i].name != b[i].name) {
            out.push_back(fmt::format("{}: field {} against {}", at, a[i].name, b[i].name));
            return;
        }
        // Equality covers the whole subtree, so only branches that hold a difference are entered.
        if (a[i].value == b[i].value) continue;
        const auto* la = std::get_if<formats::SaveList>(&a[i].value);
        const auto* lb = std::get_if<formats::SaveList>(&b[i].value);
        const auto* ba = std::get_if<formats::SaveBlock>(&a[i].value);
        const auto* bb = std::get_if<formats::SaveBlock>(&b[i].value);
        // Only lists of equal length are walked item by item. Lists of different length, or values
        // of different types, fall through to the last branch and are printed as text.
        if (la != nullptr && lb != nullptr && la->items.size() == lb->items.size()) {
            for (std::size_t k = 0; k < la->items.size(); ++k)
                diff_fields(la->items[k], lb->items[k], fmt::format("{}[{}]", path, k), out, limit);
        } else if (ba != nullptr && bb != nullptr) {
            diff_fields(ba->fields, bb->fields, path, out, limit);
        } else {
            // Cut to 200 characters a side, so that a long list cannot flood the message.
            out.push_back(fmt::format("{}: {} against {}", path, formats::save_value_debug(a[i].value).substr(0, 200),
                                      formats::save_value_debug(b[i].value).substr(0, 200)));
        }
    }
}

// Returns an empty text when no difference was found, otherwise one line per difference.
inline std::string save_difference(const LoadedSave& a, const LoadedSave& b) {
    // Bounds the detailed lines only. The short lines naming a whole part are added regardless, so
    // many scheduling differences cannot hide that the map differs too; the field and object walks
    // then add nothing.
    constexpr std::size_t kLimit = 40;
    std::vector<std::string> out;
    if (a.header != b.header) out.push_back("header");
    if (a.references != b.references) out.push_back("references");
    if (a.scheduling != b.scheduling) {
        out.push_back(fmt::format("scheduling: {} entries against {}", a.scheduling.size(), b.scheduling.size()));
        // Compares the entries both sides have; surplus ones show only in the counts above.
        for (std::size_t i = 0; i < std::min(a.scheduling.size(), b.scheduling.size()); ++i)
            if (!(a.scheduling[i] == b.scheduling[i]) && out.size() < kLimit)
                out.push_back(fmt::format("scheduling entry {}: {} {} {} {} against {} {} {} {}", i, a.scheduling[i].word_1,
                                          a.scheduling[i].word_2, a.scheduling[i].scheduler_class, a.scheduling[i].value,
                                          b.scheduling[i].word_1, b.scheduling[i].word_2, b.scheduling[i].scheduler_class,
                                          b.scheduling[i].value));
    }
    if (a.entities != b.entities) out.push_back("entities");
    if (a.class_lists != b.class_lists) out.push_back("class lists");
    if (a.scheduler_words != b.scheduler_words) out.push_back("scheduler words");
    if (a.generator_words != b.generator_words) out.push_back("generator");
    if (a.map != b.map) out.push_back("map");
    if (a.spawners != b.spawners) out.push_back("spawners");
    // These small records share one line that prints just some of them. If every printed pair
    // agrees, the difference lies in one not shown, such as the camera, the root object or the
    // contents of the index block.
    if (a.version != b.version || a.next_index_block != b.next_index_block || a.town_name != b.town_name ||
        a.root_flag != b.root_flag || a.root_object != b.root_object || a.retained_block != b.retained_block ||
        a.camera != b.camera || a.scheduler_version != b.scheduler_version || a.scheduler_stamp != b.scheduler_stamp ||
        a.spawner_word != b.spawner_word || a.spawner_tail != b.spawner_tail || a.wide_strings != b.wide_strings)
        out.push_back(fmt::format("root records: version {} {}, index block {} {}, town {} {}, stamp {} {}, wide {} {}",
                                  a.version, b.version, a.next_index_block.size(), b.next_index_block.size(),
                                  a.town_name, b.town_name, a.scheduler_stamp, b.scheduler_stamp, a.wide_strings,
                                  b.wide_strings));
    // The four trees and the objects after them share one output, so an earlier tree with many
    // differences leaves less room for the later ones.
    diff_fields(a.town, b.town, "town", out, kLimit);
    diff_fields(a.components, b.components, "components", out, kLimit);
    diff_fields(a.achievements, b.achievements, "achievements", out, kLimit);
    diff_fields(a.animations, b.animations, "animations", out, kLimit);
    for (const auto& [id, object] : a.objects) {
        if (out.size() >= kLimit) break;
        // Objects are matched by id, not by position, so one extra object does not upset the
        // comparison of the others.
        const auto it = b.objects.find(id);
        if (it == b.objects.end()) {
            out.push_back(fmt::format("object {} ({}) only in the first", id, object.type_name));
            // There is no partner to compare with, and the end iterator must not be dereferenced
            // below.
            continue;
        }
        // A differing type does not stop the field comparison, which follows under the first
        // side's type name.
        if (it->second.type_name != object.type_name) out.push_back(fmt::format("object {} type", id));
        diff_fields(object.fields, it->second.fields, fmt::format("{} {}", object.type_name, id), out, kLimit);
    }
    // Ids on both sides were compared above, so only those missing from the first remain to be
    // reported.
    for (const auto& [id, object] : b.objects)
        if (!a.objects.contains(id) && out.size() < kLimit)
            out.push_back(fmt::format("object {} ({}) only in the second", id, object.type_name));
    std::string text;
    for (const std::string& line : out) text += line + "\n";
    return text;
}

}  // namespace hm::sim::test
