/*
 * Checks ReadAhead, which starts one early read of a stored key and hands the result to requests
 * for that key so they need not read it themselves. begin arms it, take either claims a request or
 * returns false, arrived delivers the result to claimed requests, and wrote marks the value stale
 * for later ones. Each case replays a list of events and compares who was answered, and with what.
 */
#include "core/read_ahead.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere {
namespace {

// Each step is one event; the test records which requests were answered from the early read
// and with what.
struct Step {
  // take asks for a key, arrive delivers the early result, and write reports a write to a key.
  enum Kind { take, arrive, write } kind;
  std::string key;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> answered;  // request index → "value" or "self" (reads for itself)
};

class ReadAheadCases : public ::testing::TestWithParam<Case> {};

TEST_P(ReadAheadCases, AnswersOnlyRequestsTheEarlyValueStillHoldsFor) {
  ReadAhead early;
  ASSERT_TRUE(early.begin("qm.token"));
  // A repeated begin returns false.
  EXPECT_FALSE(early.begin("qm.token"));
  std::vector<std::string> answered;
  for (const auto& step : GetParam().steps) {
    switch (step.kind) {
      case Step::take: {
        const auto index = answered.size();
        answered.emplace_back("pending");
        // The reply writes into its own slot by index, so a later answer lands in the right place;
        // a slot still marked pending was never answered.
        IpcReply reply = [&answered, index](IpcResult r) { answered[index] = r.value.get<std::string>(); };
        if (!early.take(step.key, reply)) answered[index] = "self";
        break;
      }
      case Step::arrive:
        early.arrived(IpcResult::success("early"));
        break;
      case Step::write:
        early.wrote(step.key);
        break;
    }
  }
  EXPECT_EQ(answered, GetParam().answered);
}

// The early value serves every request waiting before it arrives, but only the first one after. A
// write to the key before a request, even before arrival, makes that request read for itself. A
// request already waiting keeps its claim.
const Case kCases[] = {
    {"asked after it arrived", {{Step::arrive, ""}, {Step::take, "qm.token"}}, {"early"}},
    {"asked before it arrived", {{Step::take, "qm.token"}, {Step::arrive, ""}}, {"early"}},
    {"only the first request after arrival",
     {{Step::arrive, ""}, {Step::take, "qm.token"}, {Step::take, "qm.token"}},
     {"early", "self"}},
    {"every request waiting before arrival",
     {{Step::take, "qm.token"}, {Step::take, "qm.token"}, {Step::arrive, ""}, {Step::take, "qm.token"}},
     {"early", "early", "self"}},
    {"another key reads itself",
     {{Step::arrive, ""}, {Step::take, "other"}, {Step::take, "qm.token"}},
     {"self", "early"}},
    {"a write before the request makes it stale",
     {{Step::arrive, ""}, {Step::write, "qm.token"}, {Step::take, "qm.token"}},
     {"self"}},
    {"a write before arrival makes it stale",
     {{Step::write, "qm.token"}, {Step::arrive, ""}, {Step::take, "qm.token"}},
     {"self"}},
    {"a write after a waiting request: that request still gets it, later ones read",
     {{Step::take, "qm.token"}, {Step::write, "qm.token"}, {Step::take, "qm.token"}, {Step::arrive, ""}},
     {"early", "self"}},
    {"a write to another key changes nothing",
     {{Step::write, "other"}, {Step::arrive, ""}, {Step::take, "qm.token"}},
     {"early"}},
    {"a request that never arrives stays waiting", {{Step::take, "qm.token"}}, {"pending"}},
};

INSTANTIATE_TEST_SUITE_P(Events, ReadAheadCases, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.name;
  for (auto& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

// Without begin nothing is claimed, even after arrived, and the reply must never run.
TEST(ReadAhead, WithoutBeginEveryRequestReadsItself) {
  ReadAhead early;
  IpcReply reply = [](IpcResult) { FAIL() << "answered without an early read"; };
  EXPECT_FALSE(early.take("qm.token", reply));
  early.arrived(IpcResult::success("x"));
  EXPECT_FALSE(early.take("qm.token", reply));
}

}  // namespace
}  // namespace quillmere
