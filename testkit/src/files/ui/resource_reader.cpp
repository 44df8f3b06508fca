// Where the loaders of the interface, tutorial and sound types start.
#include "hm/testkit/ui_builders.hpp"

#include <algorithm>

namespace hm::testkit {

formats::CrsReader resource_reader(const std::vector<std::uint8_t>& file) {
    formats::CrsReader r(file);
    r.position = std::min<std::uint64_t>(12, file.size());
    r.limit = file.size() < 16 ? r.position : file.size() - 4;
    return r;
}

}  // namespace hm::testkit
