/*
 * Checks how per-update digests are gathered and compared: record_digest stores one CRC per player
 * for an update and hands back a Verdict once the expected players have all reported. The
 * parameterised suite plays a list of reports in order and looks at the verdict that comes with
 * the last one. The plain tests cover what happens around that: late reports, changes of epoch,
 * the bound on pending updates and a shrinking set of expected players. The state lives in the
 * DigestChecks passed to the calls, and each test begins with a fresh one.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "hm/net/checks.hpp"

namespace hm::net {
namespace {

struct Report {
    std::uint8_t player;
    std::uint32_t crc;
};

struct CompareCase {
    const char* name;
    std::vector<std::uint8_t> expected;
    std::vector<Report> reports;  // all for update 600, epoch 0
    // Empty when the update must still be waiting after the last report.
    std::optional<Verdict> verdict;
};

class Compare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(Compare, VerdictWithTheLastReport) {
    const auto& c = GetParam();
    DigestChecks checks;
    std::optional<Verdict> last;
    for (std::size_t i = 0; i < c.reports.size(); ++i) {
        last = record_digest(checks, c.reports[i].player, 0, 600, c.reports[i].crc, c.expected);
        if (i + 1 < c.reports.size()) {
            // A verdict before the last report would mean that it did not wait for the expected
            // players.
            EXPECT_FALSE(last) << "report " << i;
        }
    }
    EXPECT_EQ(last, c.verdict);
    // A verdict takes its update out of the pending map; without one, the map is not looked at.
    if (c.verdict) {
        EXPECT_TRUE(checks.updates.empty());
    }
}

// The verdict's last value names a player holding the digest that is kept, or 255 when all agree.
// In majority_kept 0xB has two holders, 1 and 2, and the lower one is named. A tie goes to the
// side of the lowest player, whatever the order of arrival. In relay_wins 1 and 255 share the
// majority digest, and 255 is named ahead of 1. In second_report_replaces a 9 left standing would
// have given a mismatch.
INSTANTIATE_TEST_SUITE_P(
    Digests, Compare,
    ::testing::Values(CompareCase{"agree", {0, 1}, {{0, 7}, {1, 7}}, Verdict{600, false, 255}},
                      CompareCase{"majority_kept", {0, 1, 2}, {{0, 0xA}, {1, 0xB}, {2, 0xB}}, Verdict{600, true, 1}},
                      CompareCase{"tie_lowest_player", {0, 1}, {{1, 0xB}, {0, 0xA}}, Verdict{600, true, 0}},
                      CompareCase{"tie_between_pairs", {0, 1, 2, 3}, {{0, 1}, {1, 2}, {2, 2}, {3, 1}},
                                  Verdict{600, true, 0}},
                      CompareCase{"relay_wins", {0, 1, 255}, {{0, 1}, {1, 2}, {255, 2}}, Verdict{600, true, 255}},
                      CompareCase{"waits_for_all", {0, 1, 2}, {{0, 1}, {1, 1}}, std::nullopt},
                      CompareCase{"second_report_replaces", {0, 1}, {{0, 9}, {0, 1}, {1, 1}},
                                  Verdict{600, false, 255}},
                      CompareCase{"nobody_expected", {}, {{0, 1}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Digests, LateReportOpensANewEntry) {
    DigestChecks checks;
    const std::vector<std::uint8_t> expected{0, 1};
    record_digest(checks, 0, 0, 600, 5, expected);
    EXPECT_TRUE(record_digest(checks, 1, 0, 600, 5, expected));
    // The verdict above removed the entry, so this report starts a new one holding only itself.
    EXPECT_FALSE(record_digest(checks, 2, 0, 600, 5, expected));
    EXPECT_EQ(checks.updates.at(600).size(), 1u);
}

TEST(Digests, EpochsOlderIgnoredNewerClearPending) {
    DigestChecks checks;
    const std::vector<std::uint8_t> expected{0, 1};
    record_digest(checks, 0, 2, 600, 1, expected);
    record_digest(checks, 0, 2, 1200, 1, expected);
    // Player 1 is the missing partner for update 600, but epoch 1 is below the current 2, so its
    // report is not stored.
    EXPECT_FALSE(record_digest(checks, 1, 1, 600, 1, expected));
    EXPECT_EQ(checks.updates.at(600).size(), 1u);
    // Epoch 3 drops both 600 and 1200, leaving only the update that brought it.
    EXPECT_FALSE(record_digest(checks, 1, 3, 1800, 1, expected));
    EXPECT_EQ(checks.epoch, 3u);
    ASSERT_EQ(checks.updates.size(), 1u);
    EXPECT_TRUE(checks.updates.contains(1800));
}

// An epoch far above the room's is no player's: taken, it would have made
// every later digest of the room "older" and stopped its verdicts.
TEST(Digests, AnEpochLeapingFarAheadIsIgnored) {
    DigestChecks checks;
    const std::vector<std::uint8_t> expected{0, 1};
    // From epoch 0, kEpochLeap + 1 is the first value refused; kEpochLeap itself is accepted
    // further down.
    for (const std::uint32_t far : {4294967295u, kEpochLeap + 1}) {
        EXPECT_FALSE(record_digest(checks, 1, far, 600, 9, expected));
        EXPECT_EQ(checks.epoch, 0u);
        EXPECT_TRUE(checks.updates.empty());
    }
    record_digest(checks, 0, 0, 600, 1, expected);
    EXPECT_EQ(record_digest(checks, 1, 0, 600, 1, expected), (Verdict{600, false, 255}));
    // A resync or two ahead is taken.
    record_digest(checks, 0, kEpochLeap, 1200, 1, expected);
    EXPECT_EQ(checks.epoch, kEpochLeap);
    EXPECT_EQ(record_digest(checks, 1, kEpochLeap, 1200, 1, expected), (Verdict{1200, false, 255}));
}

// Digests that never find their partners stay a bounded few: the oldest go.
TEST(Digests, PendingUpdatesAreBounded) {
    DigestChecks checks;
    const std::vector<std::uint8_t> expected{0, 1};
    for (std::uint64_t u = 0; u < 1'000'000; ++u) record_digest(checks, 1, 0, u, 7, expected);
    ASSERT_EQ(checks.updates.size(), kMaxPendingDigestUpdates);
    // The last update sent is 999,999, so keeping the newest N leaves 1,000,000 - N as the lowest
    // key.
    EXPECT_EQ(checks.updates.begin()->first, 1'000'000 - kMaxPendingDigestUpdates);
    // With player 1 as the only one expected, every pending entry is complete and gives a verdict.
    EXPECT_EQ(evaluate_pending_digests(checks, std::vector<std::uint8_t>{1}).size(), kMaxPendingDigestUpdates);
    // An honest pair still meets.
    record_digest(checks, 0, 0, 2'000'000, 3, expected);
    EXPECT_EQ(record_digest(checks, 1, 0, 2'000'000, 3, expected), (Verdict{2'000'000, false, 255}));
}

TEST(Digests, PendingUpdatesCompleteOldestFirstWhenAReporterLeaves) {
    DigestChecks checks;
    const std::vector<std::uint8_t> three{0, 1, 2};
    // 1200 is reported before 600, so the order of the verdicts shows sorting by update and not by
    // arrival.
    record_digest(checks, 0, 0, 1200, 1, three);
    record_digest(checks, 1, 0, 1200, 1, three);
    record_digest(checks, 0, 0, 600, 1, three);
    record_digest(checks, 1, 0, 600, 2, three);
    record_digest(checks, 0, 0, 1800, 1, three);
    const std::vector<std::uint8_t> two{0, 1};
    // Without player 2, 600 is a tie of 1 against 2 that goes to player 0, and 1200 agrees. 1800
    // still lacks player 1 and stays pending.
    const auto verdicts = evaluate_pending_digests(checks, two);
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(verdicts[0], (Verdict{600, true, 0}));
    EXPECT_EQ(verdicts[1], (Verdict{1200, false, 255}));
    EXPECT_TRUE(checks.updates.contains(1800));
}

}  // namespace
}  // namespace hm::net
