/*
 * Holds the pure helpers of saving a download: naming the temporary file beside its target,
 * reading Content-Length, and DownloadProgress, which is fed announce(), then add() for each
 * chunk, then finish().
 */
#include "core/download.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quillmere {
namespace {

constexpr std::size_t kMaxNameBytes = 255;  // NAME_MAX on Linux file systems

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Cuts `text` to at most `bytes` without splitting a UTF-8 sequence.
std::string_view cut(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

}  // namespace

std::string download_temp_path(std::string_view target, std::string_view token) {
  if (target.empty() || target.front() != '/' || target.back() == '/') return {};
  if (target.find('\0') != std::string_view::npos || token.empty() || token.find('/') != std::string_view::npos)
    return {};
  const auto slash = target.rfind('/');
  const auto folder = target.substr(0, slash + 1);
  const auto name = target.substr(slash + 1);
  if (name == "." || name == ".." || name.size() > kMaxNameBytes) return {};
  const std::string tail = "." + std::string(token) + ".part";
  // This leaves room for the leading dot and at least one byte of the name.
  if (tail.size() + 2 > kMaxNameBytes) return {};
  // The member's name stays recognisable in the folder while the download runs.
  const auto kept = cut(name, kMaxNameBytes - 1 - tail.size());
  // For example, "/home/u/report.pdf" with token "ab" gives "/home/u/.report.pdf.ab.part", and the
  // whole name stays within 255 bytes.
  return std::string(folder) + "." + std::string(kept) + tail;
}

std::optional<std::uint64_t> content_length(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::optional<std::uint64_t> found;
  for (const auto& [name, value] : headers) {
    if (!iequals(name, "content-length")) continue;
    std::string_view v = value;
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    // Repeated headers are accepted only when they agree.
    if (found && *found != n) return std::nullopt;
    found = n;
  }
  return found;
}

std::string DownloadProgress::announce(std::optional<std::uint64_t> length) {
  total_ = length;
  // total_ is stored even when too large, so total() reports what was announced.
  if (length && *length > limit_) return "the file is too large to save";
  return {};
}

std::string DownloadProgress::add(std::uint64_t n) {
  // The check is done by subtraction so received_ + n cannot overflow. With a limit of 100, 90
  // received and 20 more arriving, 20 > 10, so received_ is pinned at 100 and the error is
  // returned.
  if (n > limit_ - std::min(received_, limit_)) {
    received_ = limit_;
    return "the file is too large to save";
  }
  received_ += n;
  if (total_ && received_ > *total_) return "the file is longer than its announced length";
  return {};
}

std::string DownloadProgress::finish() const {
  if (total_ && received_ < *total_) return "the transfer ended early";
  return {};
}

bool DownloadProgress::report_due(Clock::time_point now) {
  // When last_report_ is unset, the first call always reports.
  if (last_report_ && now - *last_report_ < interval_) return false;
  last_report_ = now;
  return true;
}

}  // namespace quillmere
