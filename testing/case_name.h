#ifndef QV_TEST_CASE_NAME_H
#define QV_TEST_CASE_NAME_H

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace qv_test {

// A parameterised case's name from its description: letters and digits
// kept, every other run of characters one '_', the case index appended so
// that names stay unique. Stable from build to build, unlike the default.
inline std::string case_name(std::string_view description, std::size_t index) {
  std::string name;
  for (char ch : description) {
    if (std::isalnum(static_cast<unsigned char>(ch)))
      name += ch;
    else if (!name.empty() && name.back() != '_')
      name += '_';
  }
  if (!name.empty() && name.back() != '_') name += '_';
  return name + std::to_string(index);
}

}  // namespace qv_test

#endif
