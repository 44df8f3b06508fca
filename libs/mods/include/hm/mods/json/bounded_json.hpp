// The mod sites' JSON answers read into values: hostile text, so nesting is
// bounded and every fault comes back as the reader's message, never thrown.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hm::mods {

using SiteJson = nlohmann::json;

// Arrays and objects nested deeper than this are refused (unless the reader
// is given another bound); the refusal comes as they open, before a member
// of the value is read.
inline constexpr std::size_t kMaxJsonDepth = 64;

// The whole text as one JSON value (white space around it allowed).
[[nodiscard]] std::expected<SiteJson, std::string> read_json(std::string_view text,
                                                             std::size_t max_depth = kMaxJsonDepth);

// The first JSON value of the text, as a stream reader takes it: white space
// skipped, one value read, and whatever follows not looked at.
[[nodiscard]] std::expected<SiteJson, std::string> read_first_json(std::string_view text,
                                                                   std::size_t max_depth = kMaxJsonDepth);

// The compact text of a value, object members in key order; bytes that are
// not UTF-8 become U+FFFD instead of failing.
std::string json_text(const SiteJson& value);

}  // namespace hm::mods
