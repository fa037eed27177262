#pragma once

#include <string_view>

// The decimal digits of `number`, written at the end of `digits` (ten hold
// 4294967295, the largest), as a view of them: "0" for 0. By hand, as the
// small C++ runtime has no printf engine and std::to_string would add about
// 512 bytes to the executable.
inline std::string_view Decimal(unsigned long number, char (&digits)[10]) noexcept {
  char* const end = digits + sizeof digits;
  char* first = end;
  do {
    *--first = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  return std::string_view(first, static_cast<std::string_view::size_type>(end - first));
}
