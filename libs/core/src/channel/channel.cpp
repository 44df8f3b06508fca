// The shared part of every channel: counts of both ends, bounds and the waker.
#include "hm/core/channel.hpp"

namespace hm::core::detail {

bool ChannelCore::fits(std::size_t bytes) const {
    // `bytes` is compared with the limit first, so the subtraction cannot wrap, and no sum is
    // formed that could overflow.
    return items_ < bounds_.max_items && bytes <= bounds_.max_bytes && bytes_ <= bounds_.max_bytes - bytes;
}

void ChannelCore::added(std::size_t bytes) {
    ++items_;
    bytes_ += bytes;
}

void ChannelCore::removed(std::size_t bytes) {
    --items_;
    bytes_ -= bytes;
}

void ChannelCore::add_sender() {
    std::lock_guard guard(mutex);
    ++senders_;
}

void ChannelCore::drop_sender() {
    {
        std::lock_guard guard(mutex);
        --senders_;
        if (senders_ != 0) return;
        // The waker runs with the mutex held, so drop_receiver cannot clear it halfway through a
        // call.
        wake_locked();
    }
    // Notified after unlocking, so a woken thread does not at once block on the mutex.
    ready.notify_all();
}

void ChannelCore::drop_receiver() {
    std::lock_guard guard(mutex);
    receiver_gone_ = true;
    waker_ = nullptr;
}

void ChannelCore::set_waker(std::function<void()> waker) {
    std::lock_guard guard(mutex);
    waker_ = std::move(waker);
}

void ChannelCore::wake_locked() {
    if (waker_) waker_();
}

}  // namespace hm::core::detail
