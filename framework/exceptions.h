#pragma once

#include <exception>
#include <string>
#include <utility>

// The base of the errors the framework raises: a text for the user.
// (std::runtime_error would do, but it brings the runtime's second string
// implementation into the executable.)
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};
