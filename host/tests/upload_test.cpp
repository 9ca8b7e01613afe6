/*
 * Tests two parts of body uploads. UploadBudget caps the bytes let out at an announced length and
 * flags bodies that run over or fall short of it. BodyPieces queues pieces per transfer id and
 * holds early pieces for ids not yet open during a grace period. It also reorders numbered pieces,
 * bounds how much it holds, and hands refused or expired pieces back to the caller. Pieces are
 * plain ints here so that their order is easy to check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/body_pieces.hpp"
#include "core/upload_budget.hpp"

namespace quillmere {
namespace {

// Whatever the pieces, never a byte past the announced length goes out, and a body that
// disagrees with it is flagged.
TEST(UploadBudget, NeverPastTheAnnouncedLength) {
  // A fixed seed keeps the random rounds reproducible.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    // One round in five has no announced length, so nothing is capped and no flag may be set.
    const std::optional<std::uint64_t> length =
        round % 5 == 0 ? std::nullopt : std::optional<std::uint64_t>(random() % 5000);
    UploadBudget budget(length);
    std::uint64_t offered = 0, let_out = 0;
    for (int pieces = static_cast<int>(random() % 8); pieces >= 0; --pieces) {
      const std::size_t n = random() % 3000;
      const std::size_t allowed = budget.admit(n);
      ASSERT_LE(allowed, n);
      offered += n;
      let_out += allowed;
      // Offering stops once overflowed, so the offered total is at most one piece past the length.
      if (budget.overflowed()) break;
    }
    if (length) {
      ASSERT_LE(let_out, *length);
      ASSERT_EQ(budget.overflowed(), offered > *length);
      ASSERT_EQ(budget.short_of_length(), offered < *length);
      // Complete means exactly the announced length went out. For example, with length 100 and
      // pieces of 60 and 60, 60 and then 40 are let out, and the budget is both overflowed and
      // complete.
      ASSERT_EQ(budget.complete(), let_out == *length);
    } else {
      ASSERT_EQ(let_out, offered);
      ASSERT_FALSE(budget.overflowed() || budget.short_of_length() || budget.complete());
    }
    ASSERT_EQ(budget.sent(), let_out);
  }
}

using Clock = std::chrono::steady_clock;
using Pieces = BodyPieces<int>;
using Verdict = Pieces::Verdict;

struct PieceFixture : ::testing::Test {
  // Up to 3 queued pieces per open transfer, up to 2 ids waiting early with 2 pieces each for 3
  // seconds, and 4 finished ids remembered.
  Pieces pieces{Pieces::Limits{.per_transfer = 3,
                               .early_transfers = 2,
                               .early_per_transfer = 2,
                               .early_grace = std::chrono::seconds(3),
                               .finished_remembered = 4}};
  Clock::time_point t0 = Clock::now();
  std::vector<int> refused;
  int next = 1;

  Verdict offer(const std::string& rid, Clock::duration at = {}, bool last = false,
                std::optional<std::uint64_t> seq = std::nullopt) {
    // Each offer carries the next value (1, 2, 3 and so on), so a piece's value shows its offer
    // order. Refused pieces are appended to refused.
    return pieces.offer(rid, seq, next++, last, t0 + at, refused);
  }

  std::vector<int> drain(const std::string& rid) {
    std::vector<int> out;
    // Takes pieces until take returns false.
    for (Pieces::Entry e; pieces.take(rid, e);) out.push_back(e.piece);
    return out;
  }
};

TEST_F(PieceFixture, QueuedPiecesComeOutInOrderAndCloseHandsBackTheRest) {
  pieces.open("a");
  EXPECT_EQ(offer("a"), Verdict::queued);
  EXPECT_EQ(offer("a", {}, true), Verdict::queued);
  EXPECT_EQ(offer("a"), Verdict::queued);
  // The fourth piece exceeds per_transfer, which is 3, and it comes back in refused.
  EXPECT_EQ(offer("a"), Verdict::full);  // a bound per transfer
  EXPECT_EQ(refused, std::vector<int>{4});
  Pieces::Entry e;
  ASSERT_TRUE(pieces.take("a", e));
  EXPECT_EQ(e.piece, 1);
  EXPECT_FALSE(e.last);
  ASSERT_TRUE(pieces.take("a", e));
  EXPECT_TRUE(e.last);
  // close hands back what is still queued, here piece 3, which was never taken.
  EXPECT_EQ(pieces.close("a"), std::vector<int>{3});
  EXPECT_EQ(pieces.held(), 0u);
  EXPECT_EQ(offer("a"), Verdict::finished);  // nothing kept for a transfer that is over
  EXPECT_FALSE(pieces.take("a", e));
}

TEST_F(PieceFixture, EarlyPiecesWaitOnlyForTheGrace) {
  // b is not open yet, so its pieces wait early, and its third piece exceeds early_per_transfer,
  // which is 2.
  EXPECT_EQ(offer("b"), Verdict::waiting);
  EXPECT_EQ(offer("b"), Verdict::waiting);
  EXPECT_EQ(offer("b"), Verdict::full);
  EXPECT_EQ(offer("c"), Verdict::waiting);
  // b and c already fill the two early ids.
  EXPECT_EQ(offer("d"), Verdict::unknown);  // only so many ids may wait
  // At 2 seconds, within the 3-second grace, nothing expires.
  EXPECT_TRUE(pieces.expire(t0 + std::chrono::seconds(2)).empty());
  pieces.open("b");  // b's transfer arrives in time and takes its pieces
  Pieces::Entry e;
  ASSERT_TRUE(pieces.take("b", e));
  EXPECT_EQ(e.piece, 1);
  // c's only piece, value 4, expires once 3 seconds have passed since it was offered, and it is
  // handed back.
  EXPECT_EQ(pieces.expire(t0 + std::chrono::seconds(3)), std::vector<int>{4});  // c never came
  EXPECT_FALSE(pieces.has_early());
  EXPECT_EQ(offer("e", std::chrono::seconds(4)), Verdict::waiting);  // room again
}

TEST_F(PieceFixture, NumberedPiecesComeOutInTheirOrder) {
  pieces.open("a");
  // Pieces 0..2 arrive as 2, 0, 1 (values 1, 2, 3): nothing comes out before piece 0.
  EXPECT_EQ(offer("a", {}, false, 2), Verdict::queued);
  EXPECT_TRUE(drain("a").empty());
  // Piece 0 (value 2) can come out, but piece 2 still waits for piece 1.
  EXPECT_EQ(offer("a", {}, false, 0), Verdict::queued);
  EXPECT_EQ(drain("a"), std::vector<int>{2});
  EXPECT_EQ(offer("a", {}, false, 1), Verdict::queued);
  // Piece 1 (value 3) comes out and releases the waiting piece 2 (value 1) behind it.
  EXPECT_EQ(drain("a"), (std::vector<int>{3, 1}));

  struct Case {
    std::uint64_t seq;
    Verdict verdict;
  };
  // After pieces 0 to 2 are taken, the next expected piece is 3 and the window covers 3 to 5.
  // Numbers below the window, or already queued, are out_of_place, and numbers from 6 up are full,
  // including the largest uint64.
  const Case cases[] = {
      {0, Verdict::out_of_place},  // already taken
      {2, Verdict::out_of_place}, {3, Verdict::queued},
      {3, Verdict::out_of_place},  // twice
      {6, Verdict::full},          // past the window of 3
      {5, Verdict::queued},       {~std::uint64_t{0}, Verdict::full},
  };
  for (const auto& c : cases) EXPECT_EQ(offer("a", {}, false, c.seq), c.verdict) << c.seq;
}

TEST_F(PieceFixture, ShuffledPiecesAlwaysComeOutInOrder) {
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    const std::string rid = "t" + std::to_string(round);
    pieces.open(rid);
    std::vector<std::uint64_t> order{0, 1, 2};
    std::shuffle(order.begin(), order.end(), random);
    std::vector<std::uint64_t> out;
    std::uint64_t base = 0;
    for (int batch = 0; batch < 4; ++batch, base += 3) {
      for (auto n : order)
        ASSERT_EQ(pieces.offer(rid, base + n, static_cast<int>(base + n), false, t0, refused), Verdict::queued);
      for (Pieces::Entry e; pieces.take(rid, e);) out.push_back(static_cast<std::uint64_t>(e.piece));
      std::shuffle(order.begin(), order.end(), random);
    }
    ASSERT_EQ(out.size(), 12u);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i);
    pieces.close(rid);
  }
}

TEST_F(PieceFixture, UnnamedPiecesAreNeverKept) {
  // An empty id counts as already finished, before and after close, and nothing is kept for it.
  EXPECT_EQ(offer(""), Verdict::finished);
  pieces.close("");
  EXPECT_EQ(offer(""), Verdict::finished);
  EXPECT_EQ(pieces.held(), 0u);
}

TEST_F(PieceFixture, HoldsABoundedAmountWhateverThePageSends) {
  std::mt19937 random(11);
  std::vector<std::string> open;
  for (int i = 0; i < 5000; ++i) {
    const std::string rid = "r" + std::to_string(random() % 12);
    switch (random() % 4) {
      case 0:
        if (!pieces.is_open(rid)) pieces.open(rid);
        break;
      case 1:
        pieces.close(rid);
        break;
      case 2:
        // Sequence numbers 0 to 5 reach past the 3-piece window, so some of these offers are
        // refused.
        offer(rid, std::chrono::milliseconds(i), false, random() % 6);
        break;
      default:
        offer(rid, std::chrono::milliseconds(i));
    }
    // The clock advances 1 ms per step, so early ids age out as the loop runs.
    pieces.expire(t0 + std::chrono::milliseconds(i));
    // 12 ids at most open with 3 each, plus 2 early ids with 2 each.
    ASSERT_LE(pieces.held(), 12u * 3 + 2 * 2);
  }
}

}  // namespace
}  // namespace quillmere
