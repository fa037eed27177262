#pragma once

#include <string>

// Shows `Msg` in a modal box with one OK button, owned by the active form
// and titled with the application's title; returns when it is dismissed.
void ShowMessage(const std::string& Msg);
