// The stop request of a headless run, set by its signal handler.
#include "hm/app/native/stop.hpp"

#include <csignal>
#include <cstdio>

#include <fmt/format.h>

namespace hm::app {

namespace {

volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void note_stop_signal(int signal) { g_stop_signal = signal; }

std::string_view signal_name(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        default:
            return "a signal";
    }
}

}  // namespace

void install_stop_signals() {
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    // A second signal finds the default again: a run that does not stop at
    // the first can still be ended. Interrupted reads and writes go on.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int stop_signal() { return g_stop_signal; }

bool StopCheck::operator()(std::uint64_t update) {
    if (!at && stop_signal() != 0) at = update;
    return at.has_value();
}

std::function<bool(std::uint64_t)> StopCheck::predicate() {
    return [this](std::uint64_t update) { return (*this)(update); };
}

int stopped_status(int signal) { return 128 + signal; }

int report_stopped(std::string_view tool, std::string_view where) {
    const int signal = stop_signal();
    std::fflush(stdout);
    fmt::print(stderr, "{}: stopped by {} {}\n", tool, signal_name(signal), where);
    std::fflush(stderr);
    return stopped_status(signal);
}

}  // namespace hm::app
