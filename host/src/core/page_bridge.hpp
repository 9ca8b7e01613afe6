#pragma once

#include <string_view>

namespace quillmere {

// Injected at document start in the top frame: the page side of host events.
// The host calls __quillmere.dispatch(name, payloadJson); the page listens with
// __quillmere.listen(name, callback), which answers its unlisten function.
inline constexpr std::string_view kPageBridgeScript = R"js((() => {
  const listeners = new Map();
  const api = {
    listen(name, callback) {
      const set = listeners.get(name) ?? new Set();
      listeners.set(name, set);
      set.add(callback);
      return () => set.delete(callback);
    },
    dispatch(name, payloadJson) {
      const payload = JSON.parse(payloadJson);
      for (const callback of [...(listeners.get(name) ?? [])]) {
        try { callback(payload); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, "__quillmere", { value: Object.freeze(api) });
})();)js";

}  // namespace quillmere
