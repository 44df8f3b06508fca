// The process's peak resident memory, made to start again at the current
// figure, for tests that bound what one operation may take. Header-only.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace hm::testkit {

// A kilobyte figure of /proc/self/status ("VmHWM", "VmRSS"), or 0.
inline std::uint64_t own_status_kib(std::string_view field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 && line[field.size()] == ':') {
            return std::stoull(line.substr(field.size() + 1));
        }
    }
    return 0;
}

// Starts the peak over from what is resident now (Linux's clear_refs "5");
// false when the kernel does not take it.
inline bool reset_peak_memory() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return out.good();
}

// How far the peak rose over the resident figure when the probe was made, in
// bytes: the probe resets the peak as it starts.
class PeakMemoryProbe {
public:
    PeakMemoryProbe() : available_(reset_peak_memory()), start_kib_(own_status_kib("VmRSS")) {}
    bool available() const { return available_; }
    std::uint64_t rise_bytes() const {
        const std::uint64_t peak = own_status_kib("VmHWM");
        return peak > start_kib_ ? (peak - start_kib_) * 1024 : 0;
    }

private:
    bool available_;
    std::uint64_t start_kib_;
};

}  // namespace hm::testkit
