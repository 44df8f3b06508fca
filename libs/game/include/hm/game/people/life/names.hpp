// Invented names: a letter-by-letter walk over a table of four-letter
// sequences, refusing names that the database lists as words.
#pragma once

#include <cstdint>
#include <string>

#include "hm/core/random.hpp"
#include "hm/formats/names/name_database.hpp"

namespace hm::game {

// One walk. Needs max ≥ min + 4, max ≤ 127 and a non-empty start list.
std::string name_from_ngrams(const formats::NameDatabase& db, core::Mt19937& rng, std::int32_t min_length,
                             std::int32_t max_length);

// Up to 50 walks; the first name at least `min_length` long that is not a
// listed word, else the last walk's name.
std::string generate_name(const formats::NameDatabase& db, core::Mt19937& rng, std::int32_t min_length,
                          std::int32_t max_length);

}  // namespace hm::game
