// Loads the file named by its argument and prints the value of a.b's "k", which it
// inherits from section a.

#include <cstdio>
#include <string>

#include "config-document/load_config_document.h"

int main(int argc, char* argv[]) {
  if (argc != 2) return 2;
  ConfigResult<std::unique_ptr<ConfigDocument>> loaded = loadConfigDocument(argv[1]);
  if (!loaded.ok()) {
    std::printf("failed: %s\n", loaded.error().message().c_str());
    return 1;
  }
  ConfigProperty* property = loaded.value()->section("a.b").findProperty("k");
  const std::string value = property == nullptr ? "(none)" : std::string(property->value());
  std::printf("k = %s\n", value.c_str());
  return 0;
}
