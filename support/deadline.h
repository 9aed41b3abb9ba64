#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>

namespace support {

// The moment after which a run stops waiting for what other processes hold (the lock, a
// lease on the file), measured from when the run started.
class Deadline {
 public:
  explicit Deadline(std::chrono::seconds wait) : wait_(wait) { ::clock_gettime(CLOCK_MONOTONIC, &start_); }

  std::chrono::seconds wait() const { return wait_; }

  bool passed() const { return elapsedSeconds() >= static_cast<double>(wait_.count()); }

  // The whole milliseconds left until the deadline, 0 once it has passed.
  int millisecondsLeft() const {
    const double left = static_cast<double>(wait_.count()) - elapsedSeconds();
    return left > 0 ? static_cast<int>(left * 1000) : 0;
  }

 private:
  double elapsedSeconds() const {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start_.tv_sec) + static_cast<double>(now.tv_nsec - start_.tv_nsec) / 1e9;
  }

  std::chrono::seconds wait_;
  timespec start_{};
};

// Calls attempt until it says it is finished (true) or the deadline passes; false when
// the deadline ended it. Only short sleeps in between (1 ms, twice as long each time, at
// most 50 ms), so that no signal mask or disposition that the parent passed on can make
// the wait longer.
template <typename Attempt>
bool retryUntil(const Deadline& deadline, Attempt attempt) {
  constexpr long firstPause = 1'000'000;  // nanoseconds
  constexpr long longestPause = 50'000'000;
  for (long pause = firstPause;; pause = std::min(pause * 2, longestPause)) {
    if (attempt()) return true;
    if (deadline.passed()) return false;
    const timespec sleep{0, pause};
    ::nanosleep(&sleep, nullptr);
  }
}

}  // namespace support
