// A first-in-first-out channel between threads: any number of senders, one
// receiver. A receive can look without waiting (and tell an empty channel
// from one whose senders are all gone), wait, or wait at most a time. A
// channel may be bounded in items and in bytes (as the sender counts them);
// a send past a bound is refused and its value handed back. A receiver may
// name a waker, called after every send and when the last sender goes, so
// that a thread that waits on something else (an I/O loop) hears of both.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

namespace hm::core {

struct ChannelBounds {
    std::size_t max_items = std::numeric_limits<std::size_t>::max();
    std::size_t max_bytes = std::numeric_limits<std::size_t>::max();
};

enum class SendStatus : unsigned char { Full, Disconnected };
enum class ReceiveStatus : unsigned char { Empty, Disconnected, TimedOut };

// A refused send: why, and the value back to the caller.
template <class T>
struct SendRefused {
    SendStatus status;
    T value;
};

namespace detail {

// What every channel shares, whatever it carries: the lock, the counts of
// both ends and the waker. Its operations take the lock themselves.
class ChannelCore {
public:
    explicit ChannelCore(ChannelBounds bounds) : bounds_(bounds) {}

    std::mutex mutex;
    std::condition_variable ready;

    // With the lock held.
    bool fits(std::size_t bytes) const;
    void added(std::size_t bytes);
    void removed(std::size_t bytes);
    std::size_t items() const { return items_; }
    std::size_t bytes() const { return bytes_; }
    bool receiver_gone() const { return receiver_gone_; }
    bool senders_gone() const { return senders_ == 0; }

    // Each takes the lock.
    void add_sender();
    void drop_sender();
    void drop_receiver();
    void set_waker(std::function<void()> waker);
    // Calls the waker (outside the lock would race with its removal, so it
    // runs under the lock: a waker must not touch the channel).
    void wake_locked();

private:
    ChannelBounds bounds_;
    std::size_t items_ = 0;
    std::size_t bytes_ = 0;
    std::size_t senders_ = 0;
    bool receiver_gone_ = false;
    std::function<void()> waker_;
};

template <class T>
struct ChannelState {
    explicit ChannelState(ChannelBounds bounds) : core(bounds) {}
    ChannelCore core;
    std::deque<std::pair<T, std::size_t>> queue;
};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
        if (state_) state_->core.add_sender();
    }
    Sender(const Sender& other) : Sender(other.state_) {}
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { reset(); }

    // Never waits. Refused when the receiver is gone or a bound would be
    // passed; `bytes` is what the value counts against the byte bound.
    std::expected<void, SendRefused<T>> send(T value, std::size_t bytes = 0) { return push(std::move(value), bytes, true); }
    // As `send`, past the bounds too: for the last word of a producer (its
    // closing reason) that must reach the receiver whatever is waiting.
    std::expected<void, SendRefused<T>> send_unbounded(T value) { return push(std::move(value), 0, false); }

    // Lets go of the channel; when this was the last sender, the receiver
    // sees the channel disconnected once it is empty.
    void reset() {
        if (state_) state_->core.drop_sender();
        state_.reset();
    }
    explicit operator bool() const { return state_ != nullptr; }

private:
    std::expected<void, SendRefused<T>> push(T value, std::size_t bytes, bool bounded) {
        if (!state_) return std::unexpected(SendRefused<T>{SendStatus::Disconnected, std::move(value)});
        auto& core = state_->core;
        {
            std::lock_guard guard(core.mutex);
            if (core.receiver_gone()) return std::unexpected(SendRefused<T>{SendStatus::Disconnected, std::move(value)});
            if (bounded && !core.fits(bytes)) return std::unexpected(SendRefused<T>{SendStatus::Full, std::move(value)});
            state_->queue.emplace_back(std::move(value), bytes);
            core.added(bytes);
            core.wake_locked();
        }
        core.ready.notify_one();
        return {};
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
            closed_ = other.closed_;
        }
        return *this;
    }
    ~Receiver() { close(); }

    // The oldest value without waiting; Empty, or Disconnected when nothing
    // is left and every sender is gone.
    std::expected<T, ReceiveStatus> try_receive() {
        if (!state_) return std::unexpected(ReceiveStatus::Disconnected);
        std::lock_guard guard(state_->core.mutex);
        return take_locked();
    }

    // Waits for a value; Disconnected once nothing is left and every sender is gone.
    std::expected<T, ReceiveStatus> receive() {
        if (!state_) return std::unexpected(ReceiveStatus::Disconnected);
        std::unique_lock lock(state_->core.mutex);
        state_->core.ready.wait(lock, [&] { return !state_->queue.empty() || state_->core.senders_gone(); });
        return take_locked();
    }

    // Waits at most `timeout`; TimedOut when nothing came in that time.
    template <class Rep, class Period>
    std::expected<T, ReceiveStatus> receive_for(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) return std::unexpected(ReceiveStatus::Disconnected);
        std::unique_lock lock(state_->core.mutex);
        const bool woke = state_->core.ready.wait_for(
            lock, timeout, [&] { return !state_->queue.empty() || state_->core.senders_gone(); });
        if (!woke) return std::unexpected(ReceiveStatus::TimedOut);
        return take_locked();
    }

    // Called after every send and when the last sender goes, under the
    // channel's lock; an empty function removes it. Once this returns, the
    // old waker is never called again.
    void set_waker(std::function<void()> waker) {
        if (state_) state_->core.set_waker(std::move(waker));
    }

    // Refuses every later send; what is queued stays readable.
    void close() {
        if (state_ && !closed_) state_->core.drop_receiver();
        closed_ = true;
    }

    std::size_t size() const {
        if (!state_) return 0;
        std::lock_guard guard(state_->core.mutex);
        return state_->core.items();
    }
    std::size_t bytes() const {
        if (!state_) return 0;
        std::lock_guard guard(state_->core.mutex);
        return state_->core.bytes();
    }

private:
    std::expected<T, ReceiveStatus> take_locked() {
        if (state_->queue.empty()) {
            return std::unexpected(state_->core.senders_gone() ? ReceiveStatus::Disconnected : ReceiveStatus::Empty);
        }
        auto [value, bytes] = std::move(state_->queue.front());
        state_->queue.pop_front();
        state_->core.removed(bytes);
        return std::move(value);
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
    bool closed_ = false;
};

template <class T>
struct Channel {
    Sender<T> sender;
    Receiver<T> receiver;
};

template <class T>
Channel<T> make_channel(ChannelBounds bounds = {}) {
    auto state = std::make_shared<detail::ChannelState<T>>(bounds);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace hm::core
