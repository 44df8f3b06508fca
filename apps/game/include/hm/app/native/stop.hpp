// Stopping a headless run from outside: SIGINT and SIGTERM ask the run to
// end at its next update, with what it has printed and a status that says
// it was stopped, instead of ending the process wherever it stands (a save
// half written, nothing reported).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace hm::app {

// Takes SIGINT and SIGTERM for a run that asks stop_signal() between its
// updates. The first one is only noted; a second one ends the process at
// once, as the signal does by default. Installed before the run sets up its
// audio, so that the sound library keeps its own handler out.
void install_stop_signals();

// The signal that asked the run to stop (SIGINT or SIGTERM); 0 while none did.
int stop_signal();

// The exit status of a run that a signal stopped: 128 + the signal, as a
// shell reports a process that the signal ended (130 for SIGINT, 143 for
// SIGTERM).
int stopped_status(int signal);

// One run's stop check, asked before each update: true from the first time a
// signal has asked the run to stop, and the update that was asked about then
// is kept (the run stopped before it).
struct StopCheck {
    std::optional<std::uint64_t> at;
    bool operator()(std::uint64_t update);
    // The check as the runs take it; it refers to this object.
    std::function<bool(std::uint64_t)> predicate();
};

// "{tool}: stopped by {SIGINT|SIGTERM} {where}" on standard error; gives
// stopped_status of the signal that asked.
int report_stopped(std::string_view tool, std::string_view where);

}  // namespace hm::app
