#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "hm/core/profile.hpp"

namespace hm::core {
namespace {

// Records "+name" when a span opens and "-name" when its object is released.
struct Recorder {
    std::vector<std::string> events;
};

class RecordedSpan : public ProfileSpan {
public:
    RecordedSpan(Recorder& r, std::string_view name) : r_(r), name_(name) { r_.events.push_back("+" + name_); }
    ~RecordedSpan() override { r_.events.push_back("-" + name_); }

private:
    Recorder& r_;
    std::string name_;
};

TEST(ProfileHook, EmptySlotTimesNothingAndFilledSlotPairsEveryOpenWithItsClose) {
    Recorder rec;
    auto& slot = profiler_hook_slot();
    ASSERT_FALSE(slot);
    { ProfileScope s("before"); }

    slot = [&rec](std::string_view name) { return std::make_unique<RecordedSpan>(rec, name); };
    {
        ProfileScope outer("sim.iterate");
        { ProfileScope inner("sim.town"); }
        ProfileScope second("sim.citizens");
    }
    EXPECT_EQ(rec.events, (std::vector<std::string>{"+sim.iterate", "+sim.town", "-sim.town", "+sim.citizens",
                                                    "-sim.citizens", "-sim.iterate"}));

    // The slot belongs to this thread: another thread starts with an empty one.
    bool other_empty = false;
    std::thread([&] {
        other_empty = !profiler_hook_slot();
        ProfileScope s("elsewhere");
    }).join();
    EXPECT_TRUE(other_empty);
    EXPECT_EQ(rec.events.size(), 6u);

    slot = nullptr;
    { ProfileScope s("after"); }
    EXPECT_EQ(rec.events.size(), 6u);
}

}  // namespace
}  // namespace hm::core
