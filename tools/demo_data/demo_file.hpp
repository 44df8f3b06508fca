// The demo data writers' one way of writing a file whole.
#pragma once

#include <fstream>
#include <string>

namespace hm::demo {

inline bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace hm::demo
