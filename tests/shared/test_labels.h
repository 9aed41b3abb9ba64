#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

// Labels of a test, given where it is declared, by which ctest runs or leaves it out
// (tests/cmake/test_labels.cmake gives them to ctest; the test program lists them with
// --quorvel_list_labels):
//   slow                  takes long and proves the same in every build: the release
//                         build alone runs it
//   needs-native          needs the native command (fault injection, bounds on memory or
//                         time): a build for another machine leaves it out
//   not-under-sanitizers  cannot work under AddressSanitizer and UndefinedBehaviorSanitizer
#define TEST_WITH_LABELS(suite, name, ...)                                                                   \
  static const bool quorvel_labels_##suite##_##name = ::test_labels::label(#suite "." #name, {__VA_ARGS__}); \
  TEST(suite, name)
// The same for a test of a fixture.
#define TEST_F_WITH_LABELS(fixture, name, ...)                                                                   \
  static const bool quorvel_labels_##fixture##_##name = ::test_labels::label(#fixture "." #name, {__VA_ARGS__}); \
  TEST_F(fixture, name)

namespace test_labels {

// The labels of each test by its full name, "Suite.Name".
std::map<std::string, std::vector<std::string>>& labels();

// Gives test its labels; true, for a static initialiser.
bool label(std::string_view test, std::initializer_list<std::string_view> given);

}  // namespace test_labels
