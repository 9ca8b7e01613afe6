/*
 * Checks web_memory_budget, which turns an optional text choice into either a WebKit memory budget
 * or no budget. A plain decimal count from 128 to 65536 MiB is used as given. The words off, 0 and
 * FALSE, in capitals, give no budget. Anything else falls back to kWebMemoryLimitMiB, including
 * units, signs, spaces, empty text, on, and numbers too large for unsigned.
 */
#include "core/memory_budget.hpp"

#include <gtest/gtest.h>

using namespace quillmere;

TEST(WebMemoryBudget, DefaultUnlessAUsableLimitOrOffIsChosen) {
  using Choice = std::optional<std::string_view>;
  const struct {
    const char* name;
    Choice choice;
    std::optional<unsigned> limit;  // none: WebKit's own
  } cases[] = {
      {"nothing chosen", {}, kWebMemoryLimitMiB},
      {"a limit", Choice{"1024"}, 1024u},
      {"the smallest limit", Choice{"128"}, 128u},
      {"the largest limit", Choice{"65536"}, 65536u},
      {"below the smallest", Choice{"127"}, kWebMemoryLimitMiB},
      {"above the largest", Choice{"65537"}, kWebMemoryLimitMiB},
      {"past unsigned", Choice{"99999999999999999999"}, kWebMemoryLimitMiB},
      {"negative", Choice{"-512"}, kWebMemoryLimitMiB},
      {"with a unit", Choice{"512M"}, kWebMemoryLimitMiB},
      {"with a space", Choice{" 512"}, kWebMemoryLimitMiB},
      {"empty", Choice{""}, kWebMemoryLimitMiB},
      {"off", Choice{"off"}, std::nullopt},
      {"zero", Choice{"0"}, std::nullopt},
      {"false in capitals", Choice{"FALSE"}, std::nullopt},
      {"on keeps the default", Choice{"on"}, kWebMemoryLimitMiB},
  };
  for (const auto& c : cases) {
    const auto budget = web_memory_budget(c.choice);
    // A mismatch ends the whole test at once, because the lines below dereference both optionals.
    ASSERT_EQ(budget.has_value(), c.limit.has_value()) << c.name;
    if (!budget) continue;
    EXPECT_EQ(budget->limit_mib, *c.limit) << c.name;
    // WebKit refuses thresholds out of this order.
    EXPECT_GT(budget->conservative, 0) << c.name;
    // Taken together, these checks require 0 < conservative < strict < 1 for every budget
    // returned.
    EXPECT_LT(budget->conservative, budget->strict) << c.name;
    EXPECT_LT(budget->strict, 1) << c.name;
    EXPECT_GT(budget->poll_seconds, 0) << c.name;
  }
}
