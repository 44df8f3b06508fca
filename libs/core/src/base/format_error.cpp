/*
 * Renders a format error as one line by its kind; a truncation shows its offset in hexadecimal, so
 * 16 reads 0x10.
 */
#include "hm/core/format_error.hpp"

namespace hm::core {

std::string FormatError::to_string() const {
    switch (kind) {
        case Kind::Truncated:
            return fmt::format("truncated: wanted {} bytes at {:#x}", wanted, at);
        case Kind::Format:
            return fmt::format("format error: {}", message);
        case Kind::Unsupported:
            return fmt::format("unsupported: {}", message);
    }
    return message;
}

}  // namespace hm::core
