#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere {

// A saved file is at most this large: a bound on the disk a single page call can fill.
inline constexpr std::uint64_t kMaxDownloadBytes = 2ull << 30;

// Where a download is written until it is whole: a hidden name in the target's own folder (so
// the final rename is atomic and never crosses file systems), made unique by `token`, cut to
// fit the file-name limit. Empty when `target` is not an absolute path to a file.
std::string download_temp_path(std::string_view target, std::string_view token);

// The Content-Length among response headers; nullopt when absent, repeated with different
// values, or not a plain number.
std::optional<std::uint64_t> content_length(const std::vector<std::pair<std::string, std::string>>& headers);

// Counts the bytes of one download against the size bound and the length its response
// announced, and paces progress reports. Errors come back as the text the page is told.
class DownloadProgress {
 public:
  using Clock = std::chrono::steady_clock;

  explicit DownloadProgress(std::uint64_t limit = kMaxDownloadBytes,
                            std::chrono::milliseconds interval = std::chrono::milliseconds(100))
      : limit_(limit), interval_(interval) {}

  // The length the final response announces (nullopt: unknown). Empty text when acceptable.
  std::string announce(std::optional<std::uint64_t> length);
  // `n` more bytes arrived: an error once they pass the bound or the announced length.
  std::string add(std::uint64_t n);
  // The body ended: an error when it is short of its announced length.
  std::string finish() const;
  // True when a progress report is due at `now`: the first at once, then at most one per interval.
  bool report_due(Clock::time_point now);

  std::uint64_t received() const { return received_; }
  const std::optional<std::uint64_t>& total() const { return total_; }

 private:
  std::uint64_t limit_;
  std::chrono::milliseconds interval_;
  std::optional<std::uint64_t> total_;
  std::uint64_t received_ = 0;
  std::optional<Clock::time_point> last_report_;
};

}  // namespace quillmere
