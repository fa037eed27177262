#include "text.h"

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string::size_type length = 0;
  for (const std::string_view part : parts) length += part.size();
  std::string text;
  text.reserve(length);
  for (const std::string_view part : parts) text.append(part.data(), part.size());
  return text;
}
