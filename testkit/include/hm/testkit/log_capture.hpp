// Collects the lines that one log target writes while a test runs.
//
// Threads that a test started (a server's connections, say) may still log
// after the test ends, so a logger's sink list is never changed while they
// can run: each target gets one capturing sink the first time it is captured,
// kept for the whole process, and a capture only points that sink at its own
// text, under the sink's lock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include "hm/core/log.hpp"

namespace hm::testkit {

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    CaptureSink() { set_pattern_("%l %v"); }

    // Captures of one target may nest: the text starts empty with the
    // outermost and lines are dropped once the last has ended.
    void start() {
        std::lock_guard lock(mutex_);
        if (captures_++ == 0) text_.clear();
    }
    void stop() {
        std::lock_guard lock(mutex_);
        if (captures_ > 0) --captures_;
    }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (captures_ == 0) return;
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        text_.append(line.data(), line.size());
    }
    void flush_() override {}

private:
    int captures_ = 0;
    std::string text_;
};

// The capturing sink of a target, added to its logger on first use.
inline std::shared_ptr<CaptureSink> capture_sink_of(const std::shared_ptr<spdlog::logger>& logger) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<CaptureSink>> sinks;
    std::lock_guard lock(mutex);
    auto& sink = sinks[logger->name()];
    if (!sink) {
        sink = std::make_shared<CaptureSink>();
        logger->sinks().push_back(sink);
    }
    return sink;
}

class LogCapture {
public:
    explicit LogCapture(std::string_view target)
        : logger_(core::logger(target)), sink_(capture_sink_of(logger_)), old_level_(logger_->level()) {
        sink_->start();
        logger_->set_level(spdlog::level::debug);
    }
    ~LogCapture() {
        logger_->set_level(old_level_);
        sink_->stop();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() { return sink_->text(); }

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<CaptureSink> sink_;
    spdlog::level::level_enum old_level_;
};

}  // namespace hm::testkit
