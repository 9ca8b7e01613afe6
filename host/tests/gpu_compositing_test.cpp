/*
 * Checks use_gpu_compositing against a table of evidence: entry names under /dev/dri, a flag for
 * NVIDIA's own driver, a software-GL setting and an explicit choice. A name counts as a device
 * only as "card" or "renderD" followed by digits. A true software-GL value turns compositing off,
 * while "0" or an unreadable value leaves it on. An explicit "on" or "off" overrides the evidence,
 * and an empty choice is ignored.
 */
#include "core/gpu_compositing.hpp"

#include <gtest/gtest.h>

using namespace quillmere;

TEST(GpuCompositing, OnlyWithAGpuDeviceUnlessChosen) {
  using Dri = std::vector<std::string>;
  using Text = std::optional<std::string>;
  const struct {
    const char* name;
    GraphicsEvidence evidence;
    bool composited;
  } cases[] = {
      {"a render node", {Dri{"by-path", "card0", "renderD128"}, false, {}, {}}, true},
      {"a card only", {Dri{"card1"}, false, {}, {}}, true},
      {"NVIDIA's own driver", {Dri{}, true, {}, {}}, true},
      {"no /dev/dri", {Dri{}, false, {}, {}}, false},
      {"names that only start like devices", {Dri{"by-path", "card", "cardinal", "renderD12x"}, false, {}, {}}, false},
      {"only by-path links", {Dri{"by-path"}, false, {}, {}}, false},
      {"software GL asked for", {Dri{"renderD128"}, false, Text{"1"}, {}}, false},
      {"software GL as true", {Dri{"renderD128"}, false, Text{"TRUE"}, {}}, false},
      {"software GL refused", {Dri{"renderD128"}, false, Text{"0"}, {}}, true},
      {"software GL unreadable", {Dri{"renderD128"}, false, Text{"maybe"}, {}}, true},
      {"chosen off with a GPU", {Dri{"renderD128"}, false, {}, Text{"off"}}, false},
      {"chosen on without one", {Dri{}, false, Text{"1"}, Text{"on"}}, true},
      {"a choice not understood", {Dri{}, false, {}, Text{"fast"}}, false},
      {"an empty choice", {Dri{"renderD128"}, false, {}, Text{""}}, true},
  };
  // Streaming the case name labels which case failed.
  for (const auto& c : cases) EXPECT_EQ(use_gpu_compositing(c.evidence), c.composited) << c.name;
}
