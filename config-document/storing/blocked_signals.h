#pragma once

#include <csignal>

#include <pthread.h>

namespace config_document {

// Blocks every signal that can be blocked while it lives, and restores the signal
// mask when it goes: for steps that must not be left half done by a signal (SIGKILL and
// SIGSTOP aside, which nothing blocks).
class BlockedSignals {
 public:
  BlockedSignals() {
    sigset_t every{};
    sigfillset(&every);
    ::pthread_sigmask(SIG_BLOCK, &every, &before_);
  }
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;
  ~BlockedSignals() {
    if (!kept_) ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }

  // Keeps the signals blocked after this goes, until the process ends: for a failure
  // that the run reports before it ends, which no signal may cut short.
  void keepUntilExit() { kept_ = true; }

 private:
  sigset_t before_{};
  bool kept_ = false;
};

}  // namespace config_document
