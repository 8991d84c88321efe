/*
 * Tries the installed locales first, then compiles one into the working directory, and accepts a
 * locale only if its decimal point really is a comma.
 */
#include "testing/decimal_comma.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

bool comma_in_use() {
  const std::lconv *c = std::localeconv();
  return c && c->decimal_point && std::string(c->decimal_point) == ",";
}

}  // namespace

bool use_decimal_comma_locale() {
  for (const char *name : {"de_DE.UTF-8", "fr_FR.UTF-8"})
    if (std::setlocale(LC_ALL, name) && comma_in_use()) return true;
  // Each test runs in a fresh directory of its own: build the locale there.
  const std::string dir = (std::filesystem::current_path() / "locales").string();
  std::filesystem::create_directories(dir);
  const std::string command = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
  // A non-zero exit is tolerated when the numeric category was written anyway.
  if (std::system(command.c_str()) != 0 && !std::filesystem::exists(dir + "/de_DE.UTF-8/LC_NUMERIC")) return false;
  // Must precede setlocale, which searches this directory for the new locale.
  setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_ALL, "de_DE.UTF-8") && comma_in_use();
}
