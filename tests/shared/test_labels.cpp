// The main of the test programs: GoogleTest's, and the list of the tests' labels.

#include "test_labels.h"

#include <iostream>

namespace test_labels {

std::map<std::string, std::vector<std::string>>& labels() {
  static std::map<std::string, std::vector<std::string>> all;
  return all;
}

bool label(std::string_view test, std::initializer_list<std::string_view> given) {
  std::vector<std::string>& of = labels()[std::string(test)];
  for (const std::string_view one : given) of.emplace_back(one);
  return true;
}

}  // namespace test_labels

int main(int argc, char** argv) {
  // One line a labelled test: its name, a space and its labels, separated by ",".
  if (argc == 2 && std::string_view(argv[1]) == "--quorvel_list_labels") {
    for (const auto& [test, given] : test_labels::labels()) {
      std::cout << test << ' ';
      for (std::size_t index = 0; index < given.size(); ++index) std::cout << (index > 0 ? "," : "") << given[index];
      std::cout << '\n';
    }
    return 0;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
