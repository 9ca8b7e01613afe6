#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quillmere {

// Keeps a request body to the length its request announced, so a body can never run on
// into what the server reads as a second request. Without an announced length the body is
// sent chunked and anything goes.
class UploadBudget {
 public:
  explicit UploadBudget(std::optional<std::uint64_t> length = std::nullopt) : length_(length) {}

  // How many of `n` offered bytes may go out now; fewer than `n` means the body is longer
  // than announced, and the transfer must end in an error.
  std::size_t admit(std::size_t n) {
    if (length_ && n > *length_ - sent_) {
      overflowed_ = true;
      n = static_cast<std::size_t>(*length_ - sent_);
    }
    sent_ += n;
    return n;
  }

  bool overflowed() const { return overflowed_; }
  // The body ended before the announced length.
  bool short_of_length() const { return length_ && sent_ < *length_; }
  // Every announced byte has gone out.
  bool complete() const { return length_ && sent_ == *length_; }
  std::uint64_t sent() const { return sent_; }
  const std::optional<std::uint64_t>& length() const { return length_; }

 private:
  std::optional<std::uint64_t> length_;
  std::uint64_t sent_ = 0;
  bool overflowed_ = false;
};

}  // namespace quillmere
