// Recordings: a game's commands, menu pauses and state digests as JSON lines,
// so that the headless tools can run the game again and check its states.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hm/sim/digest.hpp"
#include "hm/sim/player_command.hpp"

namespace hm::session {

namespace entry {
struct Start {
    std::string engine;  // the program's version text
    friend bool operator==(const Start&, const Start&) = default;
};
struct Command {
    std::uint64_t update = 0;  // the update counter when the command was applied
    sim::PlayerCommand command;
    friend bool operator==(const Command&, const Command&) = default;
};
struct MenuPause {
    std::uint64_t update = 0;  // the update counter minus one
    bool paused = false;
    friend bool operator==(const MenuPause&, const MenuPause&) = default;
};
struct Digest {
    sim::Digest digest;
    friend bool operator==(const Digest&, const Digest&) = default;
};
}  // namespace entry

// One line of a recording; 4 kinds in this order.
using Entry = std::variant<entry::Start, entry::Command, entry::MenuPause, entry::Digest>;

// Where the lines go: a file, or a buffer in tests.
class RecordingSink {
public:
    virtual ~RecordingSink() = default;
    virtual std::expected<void, std::string> write(std::string_view bytes) = 0;
    virtual std::expected<void, std::string> flush() = 0;
};

// The file's sink: a temporary file beside it, readable and writable by its
// owner only, with an 8192-byte write buffer, put in the file's place when
// the sink goes and every write succeeded (otherwise the file is left as it
// was); a device or a pipe is written as it is. The error is the system's
// text. A path that names a file this process reads (see
// protect_from_recording) is refused, so that a recording never overwrites
// the save or the recording it runs on. Every failure, now or when the sink
// goes, is also kept for recording_failure.
std::expected<std::unique_ptr<RecordingSink>, std::string> create_recording_file(const std::filesystem::path& path);
// Marks a file that this process reads (a save, a recording) as one that no
// recording may be written over.
void protect_from_recording(const std::filesystem::path& path);
void clear_recording_protection();

// The open recording of a game; used on the game's thread only.
struct Recording {
    std::unique_ptr<RecordingSink> writer;
    std::uint64_t digest_interval = 0;  // N of --record-every; 0: no digests
    bool failed = false;                // a write failed: nothing more is written
};

// Writes the start entry with `engine` and keeps the interval.
Recording recording_open(std::unique_ptr<RecordingSink> writer, std::string_view engine,
                         std::uint64_t digest_interval);
// One entry as one line, flushed at once. The first failed write or flush is
// logged, and nothing more is written: the file (a temporary one) is then
// never put in place.
void recording_write_entry(Recording& recording, const Entry& entry);
void recording_write_command(Recording& recording, std::uint64_t update, const sim::PlayerCommand& command);
void recording_write_digest(Recording& recording, const sim::Digest& digest);

// Whether a digest entry is due at the start of the update with this counter.
bool recording_digest_due(const Recording& recording, std::uint64_t update_counter);
// The menu-pause entry for the current update counter: the counter minus one,
// and 0 before the first update (where the counter is still 0).
Entry menu_pause_entry(std::uint64_t update_counter, bool paused);

// The compact JSON of one entry, without the line end.
std::string entry_json(const Entry& entry);
// One line's text to its entry, or the reader's message.
std::expected<Entry, std::string> read_recording_entry(std::string_view line);

// The most updates a run may be asked for, by a recording's entry or by a
// count of the command line: a game century (a year is an hour of town time,
// 216,000 updates of 1/60 s). Anything beyond it is refused rather than
// making a run go on for weeks.
inline constexpr std::uint64_t kUpdateLimit = 100 * 216'000;

// The update an entry carries: none for the start entry.
std::optional<std::uint64_t> entry_update(const Entry& entry);

// A whole recording read: the entries in file order up to the first line
// that cannot be read, and then "line {}: {}" naming that line.
struct RecordingRead {
    std::vector<Entry> entries;
    std::vector<std::size_t> lines;  // each entry's line number, from 1
    std::optional<std::string> error;
};
RecordingRead read_recording(std::string_view text);

// ---- a whole recording shared out among players ----

// One item of a player's share: a command, or a menu-pause flag, due at `update`.
struct RecordedItem {
    std::uint64_t update = 0;
    std::variant<sim::PlayerCommand, bool> what;
    friend bool operator==(const RecordedItem&, const RecordedItem&) = default;
};

struct RecordedInput {
    std::vector<std::deque<RecordedItem>> queues;  // one per player
    std::map<std::uint64_t, sim::Digest> digests;  // by update; a later one of an update wins
    std::uint64_t last_update = 0;                 // the update up to which a run must go
};

// The whole text of a recording shared out among `players` (at least 1):
// every StartTool opens a gesture that goes to the next player in turn, and
// the commands after it stay with that player (player 0 before the first).
// Menu pauses go to player 0 when kept, and are dropped otherwise.
// `last_update` is the largest of every command's update + delay + 1
// (saturating) and every digest's update. Lines split at LF, a CR before it
// dropped, blank lines skipped but counted; a bad line fails the whole read
// with "line {}: {}", as does an entry whose update is beyond kUpdateLimit
// ("line {}: update {} is beyond the run").
std::expected<RecordedInput, std::string> read_recording_file(std::string_view text, std::uint32_t players,
                                                              std::uint64_t delay, bool keep_menu_pauses);

// ---- the command line's recording request ----

struct RecordRequest {
    std::string path;
    std::uint64_t every = 0;
    friend bool operator==(const RecordRequest&, const RecordRequest&) = default;
};

// `--record` PATH and `--record-every` N, wherever they stand; nothing without
// a PATH. N is a decimal number with an optional leading "+"; anything else,
// or a missing N, is 0.
std::optional<RecordRequest> record_request_from_args(std::span<const std::string_view> args);
// Fills the process-wide slot from the command line when it asks to record.
void install_record_request(std::span<const std::string_view> args);
void set_record_request(std::optional<RecordRequest> request);
// Empties the slot and gives what it held.
std::optional<RecordRequest> take_record_request();

// What a game screen does when it is entered: takes the slot and, when it
// held a path, creates the file and opens the recording with `engine` (the
// program's version text). A file that cannot be created is logged and the
// game runs without a recording.
std::optional<Recording> open_requested_recording(std::string_view engine);

// "recording to {path}: {error}" when the recording of this process could not
// be created, written or put in place; none otherwise. The program's exit
// status tells of it, so that a run that lost its recording is no success.
std::optional<std::string> recording_failure();
void clear_recording_failure();

}  // namespace hm::session
