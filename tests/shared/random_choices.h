#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

// Seeded random choices for the property tests, the one helper they share: a seed gives
// the same files and updates at every run.
class RandomChoices {
 public:
  explicit RandomChoices(unsigned seed) : engine_(seed) {}

  // A number from 0 to maximum, both included.
  std::size_t uniform(std::size_t maximum) { return std::uniform_int_distribution<std::size_t>(0, maximum)(engine_); }

  // A number below bound, which is not 0.
  std::size_t below(std::size_t bound) { return uniform(bound - 1); }

  bool oneIn(std::size_t count) { return below(count) == 0; }

  const std::string& pick(const std::vector<std::string>& choices) { return choices[below(choices.size())]; }

  // Up to maximumCount pieces of alphabet, one after the other.
  std::string pieces(const std::vector<std::string>& alphabet, std::size_t maximumCount) {
    std::string text;
    const std::size_t count = uniform(maximumCount);
    for (std::size_t index = 0; index < count; ++index) text += pick(alphabet);
    return text;
  }

 private:
  std::mt19937 engine_;
};
