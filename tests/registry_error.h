#pragma once

#include <optional>

#include "registry.h"

// The registry error that `call` raised, or nothing when it raised none
// (an error of another type goes on to the test, which fails with it).
template <class Call>
std::optional<ERegistryException> RegistryErrorOf(Call call) {
  try {
    call();
  } catch (const ERegistryException& e) {
    return e;
  }
  return std::nullopt;
}
