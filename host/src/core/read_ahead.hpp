#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ipc.hpp"

namespace quillmere {

// One value read before the page asks for it (the session token, read while the page loads).
// The first request for that key takes the answer, at once or when it arrives; a write to
// the key first makes the early answer stale, and later requests read for themselves.
class ReadAhead {
 public:
  // Begins the early read of key; false when one was already begun.
  bool begin(std::string key) {
    if (key_) return false;
    key_ = std::move(key);
    return true;
  }

  // The early read's answer: to the requests waiting for it, or kept for the first to come.
  void arrived(IpcResult result) {
    if (!key_ || arrived_) return;
    arrived_ = true;
    auto waiting = std::move(waiting_);
    waiting_.clear();
    if (waiting.empty() && !spent_) {
      answer_ = std::move(result);
      return;
    }
    spent_ = true;
    for (auto& reply : waiting) reply(result);
  }

  // Answers a request for key from the early read; false when the request must read itself.
  bool take(const std::string& key, IpcReply& reply) {
    if (!key_ || spent_ || *key_ != key) return false;
    if (!arrived_) {
      waiting_.push_back(std::move(reply));
      return true;
    }
    spent_ = true;
    auto answer = std::move(*answer_);
    answer_.reset();
    reply(std::move(answer));
    return true;
  }

  // A write to key: the early answer no longer holds for requests after it. Requests already
  // waiting came before the write and still get it.
  void wrote(const std::string& key) {
    if (!key_ || *key_ != key) return;
    spent_ = true;
    answer_.reset();
  }

 private:
  std::optional<std::string> key_;
  std::optional<IpcResult> answer_;
  std::vector<IpcReply> waiting_;
  bool arrived_ = false;
  bool spent_ = false;  // no later request takes the early answer
};

}  // namespace quillmere
