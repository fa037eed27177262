#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The parts, one after another, as one string: how the framework builds its
// texts, in one allocation and without a temporary string for each step.
std::string Join(std::initializer_list<std::string_view> parts);
