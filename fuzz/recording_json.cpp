// Fuzz target: recording lines. Reading never crashes; every entry read is
// written back as a line that reads again and is written the same way, and a
// whole recording reads as far as its first bad line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hm/core/text.hpp"
#include "hm/session/command_json.hpp"
#include "hm/session/recording.hpp"

namespace {

void check_round_trip(const hm::session::Entry& entry) {
    const std::string line = hm::session::entry_json(entry);
    if (!hm::core::is_valid_utf8(line)) std::abort();
    auto again = hm::session::read_recording_entry(line);
    if (!again) std::abort();
    if (hm::session::entry_json(*again) != line) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto entry = hm::session::read_recording_entry(text)) {
        check_round_trip(*entry);
    } else if (entry.error().empty()) {
        std::abort();
    }
    if (auto command = hm::session::read_player_command_json(text)) {
        std::string out;
        hm::session::write_player_command_json(out, *command);
        auto again = hm::session::read_player_command_json(out);
        if (!again) std::abort();
        std::string out2;
        hm::session::write_player_command_json(out2, *again);
        if (out2 != out) std::abort();
    }

    const auto read = hm::session::read_recording(text);
    for (const auto& e : read.entries) check_round_trip(e);
    if (read.error && !read.error->starts_with("line ")) std::abort();

    // Shared out among up to four players: every command lands in one queue,
    // and no update beyond the run cap gets through.
    const std::uint32_t players = size == 0 ? 1 : 1 + data[0] % 4;
    if (auto input = hm::session::read_recording_file(text, players, size, size % 2 == 0)) {
        if (input->queues.size() != players) std::abort();
        for (const auto& queue : input->queues)
            for (const auto& item : queue)
                if (item.update > hm::session::kUpdateLimit) std::abort();
        for (const auto& [update, digest] : input->digests)
            if (update > hm::session::kUpdateLimit) std::abort();
    } else if (!input.error().starts_with("line ")) {
        std::abort();
    }
    return 0;
}
