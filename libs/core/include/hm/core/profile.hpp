// A per-thread slot through which code below the application opens timed spans.
// The application's frame profiler fills it; while it is empty nothing is timed.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace hm::core {

// What a filled slot hands out for one span; releasing it closes the span.
class ProfileSpan {
public:
    virtual ~ProfileSpan() = default;
};

// Takes a span name that lives as long as the program (a string literal).
using ProfileHook = std::function<std::unique_ptr<ProfileSpan>(std::string_view name)>;

// The calling thread's slot: empty until something stores a hook in it.
ProfileHook& profiler_hook_slot();

// Holds one span of this thread's hook open for the guard's lifetime; with an
// empty slot it costs one check and holds nothing.
class ProfileScope {
public:
    explicit ProfileScope(std::string_view name);
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;
    ~ProfileScope() = default;

private:
    std::unique_ptr<ProfileSpan> span_;
};

}  // namespace hm::core
