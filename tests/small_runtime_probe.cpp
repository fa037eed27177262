// The C++ runtime's range errors as the tool raises them, in a program
// linked as the tool is, with framework/cxx_runtime.cpp in place of the
// runtime's helpers (and so without GoogleTest, which needs the runtime's
// own): the runtime's text, with its numbers in it. Prints each mismatch;
// exits with the number of them.
#include <cstdio>
#include <string>
#include <vector>

#include "exceptions.h"

namespace {

struct Case {
  const char* what;
  const char* expected;
  void (*raise)();
};

const Case kCases[] = {
    {"std::string::substr past the end", "basic_string::substr: __pos (which is 5) > this->size() (which is 3)",
     [] { static_cast<void>(std::string("abc").substr(5)); }},
    {"std::string::at, the largest index",
     "basic_string::at: __n (which is 4294967295) >= this->size() (which is 3)",
     [] { static_cast<void>(std::string("abc").at(static_cast<std::size_t>(-1))); }},
    {"std::vector::at, an index of two digits", "vector::_M_range_check: __n (which is 12) >= this->size() (which is 0)",
     [] { static_cast<void>(std::vector<int>().at(12)); }},
};

}  // namespace

int main() {
  int failures = 0;
  for (const Case& c : kCases) {
    std::string raised = "nothing";
    try {
      c.raise();
    } catch (const Exception& e) {
      raised = e.what();
    } catch (...) {
      raised = "an error of another type";
    }
    if (raised != c.expected) {
      std::printf("%s: raised \"%s\", expected \"%s\"\n", c.what, raised.c_str(), c.expected);
      ++failures;
    }
  }
  std::printf("%d of %d cases as expected\n", static_cast<int>(std::size(kCases)) - failures,
              static_cast<int>(std::size(kCases)));
  return failures;
}
