#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmere {

// Bookkeeping for request bodies the page streams to the host in pieces, keyed by the
// transfer's id. Nothing is kept that no transfer owns: pieces for a finished transfer are
// refused, pieces that arrive before their transfer (the web view may reorder requests)
// wait a short grace and are refused after it, and each transfer holds a bounded number.
// `Piece` is whatever the platform answers a piece with; refused pieces are handed back.
template <typename Piece>
class BodyPieces {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    std::size_t per_transfer = 8;        // pieces queued for one transfer
    std::size_t early_transfers = 8;     // ids with pieces waiting for their transfer
    std::size_t early_per_transfer = 4;  // pieces waiting for one such id
    Clock::duration early_grace = std::chrono::seconds(3);
    std::size_t finished_remembered = 512;
  };

  enum class Verdict { queued, waiting, unknown, finished, full, out_of_place };

  struct Entry {
    Piece piece;
    bool last = false;
  };

  BodyPieces() = default;
  explicit BodyPieces(Limits limits) : limits_(limits) {}

  // A transfer that takes streamed pieces starts; pieces that came early join its queue.
  void open(const std::string& rid) {
    auto& queue = open_[rid];
    if (const auto it = early_.find(rid); it != early_.end()) {
      queue = std::move(it->second.queue);
      early_.erase(it);
    }
  }

  bool is_open(const std::string& rid) const { return open_.contains(rid); }

  // A piece arrived: number `seq` of its body (counting from 0), or, without a number, the
  // one after the last that arrived. Pieces may arrive out of order within the bound and
  // come out of take() in order. On any verdict but queued or waiting the piece comes back
  // in `refused`.
  Verdict offer(const std::string& rid, std::optional<std::uint64_t> seq, Piece piece, bool last, Clock::time_point now,
                std::vector<Piece>& refused) {
    if (const auto it = open_.find(rid); it != open_.end())
      return place(it->second, limits_.per_transfer, seq, std::move(piece), last, refused, Verdict::queued);
    if (rid.empty() || is_finished(rid)) return refuse(Verdict::finished, std::move(piece), refused);
    auto it = early_.find(rid);
    if (it == early_.end()) {
      if (early_.size() >= limits_.early_transfers) return refuse(Verdict::unknown, std::move(piece), refused);
      it = early_.emplace(rid, Early{now, {}}).first;
    }
    return place(it->second.queue, limits_.early_per_transfer, seq, std::move(piece), last, refused, Verdict::waiting);
  }

  // The next piece of an open transfer's body, once it has arrived.
  bool take(const std::string& rid, Entry& out) {
    const auto it = open_.find(rid);
    if (it == open_.end()) return false;
    auto& q = it->second;
    const auto first = q.held.begin();
    if (first == q.held.end() || first->first != q.next) return false;
    out = std::move(first->second);
    q.held.erase(first);
    ++q.next;
    return true;
  }

  // The transfer ended: what it still held is handed back to be refused, and later pieces
  // for the same id are refused at once.
  std::vector<Piece> close(const std::string& rid) {
    std::vector<Piece> out;
    if (const auto it = open_.find(rid); it != open_.end()) {
      for (auto& [seq, e] : it->second.held) out.push_back(std::move(e.piece));
      open_.erase(it);
    }
    if (const auto it = early_.find(rid); it != early_.end()) {
      for (auto& [seq, e] : it->second.queue.held) out.push_back(std::move(e.piece));
      early_.erase(it);
    }
    remember_finished(rid);
    return out;
  }

  // Early pieces whose transfer never came within the grace.
  std::vector<Piece> expire(Clock::time_point now) {
    std::vector<Piece> out;
    for (auto it = early_.begin(); it != early_.end();) {
      if (now - it->second.since < limits_.early_grace) {
        ++it;
        continue;
      }
      for (auto& [seq, e] : it->second.queue.held) out.push_back(std::move(e.piece));
      it = early_.erase(it);
    }
    return out;
  }

  bool has_early() const { return !early_.empty(); }
  std::size_t held() const {
    std::size_t n = 0;
    for (const auto& [rid, q] : open_) n += q.held.size();
    for (const auto& [rid, e] : early_) n += e.queue.held.size();
    return n;
  }

 private:
  struct Queue {
    std::map<std::uint64_t, Entry> held;
    std::uint64_t next = 0;     // the piece take() hands out next
    std::uint64_t arrived = 0;  // one past the highest number seen
  };

  struct Early {
    Clock::time_point since;
    Queue queue;
  };

  static Verdict place(Queue& q, std::size_t bound, std::optional<std::uint64_t> seq, Piece piece, bool last,
                       std::vector<Piece>& refused, Verdict accepted) {
    const std::uint64_t n = seq.value_or(q.arrived);
    if (n < q.next || q.held.contains(n)) return refuse(Verdict::out_of_place, std::move(piece), refused);
    // Within a window past the next piece, so a page cannot park pieces far ahead.
    if (n - q.next >= bound || q.held.size() >= bound) return refuse(Verdict::full, std::move(piece), refused);
    q.held.emplace(n, Entry{std::move(piece), last});
    q.arrived = std::max(q.arrived, n + 1);
    return accepted;
  }

  static Verdict refuse(Verdict v, Piece piece, std::vector<Piece>& refused) {
    refused.push_back(std::move(piece));
    return v;
  }

  bool is_finished(const std::string& rid) const {
    for (const auto& f : finished_)
      if (f == rid) return true;
    return false;
  }

  void remember_finished(const std::string& rid) {
    if (rid.empty()) return;
    finished_.push_back(rid);
    if (finished_.size() > limits_.finished_remembered) finished_.pop_front();
  }

  Limits limits_;
  std::map<std::string, Queue> open_;
  std::map<std::string, Early> early_;
  std::deque<std::string> finished_;
};

}  // namespace quillmere
