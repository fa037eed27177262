#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "forms.h"

// The application: owns the forms, runs the message loop, and reports
// errors that reach it.
class TApplication {
 public:
  TApplication() = default;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Prepares common controls (visual styles where the manifest asks for them).
  void Initialize();

  // Constructs a form of class `Form` and stores it in `reference`; the
  // first form created is the main form.
  template <class Form>
  void CreateForm(Form*& reference) {
    auto form = std::make_unique<Form>();
    reference = form.get();
    if (!mainForm_) mainForm_ = form.get();
    forms_.push_back(std::move(form));
  }

  // Shows the main form and processes messages until it closes; then
  // releases every form, so that no window outlives the message loop.
  void Run();
  // Ends the message loop.
  void Terminate() noexcept;

  TForm* MainForm() const noexcept { return mainForm_; }
  // The executable's base name.
  const std::string& Title() const noexcept { return title_; }

  // The window that message boxes belong to: the active form, else the main one.
  HWND ActiveFormHandle() const noexcept;

  // The default error report: the text in a modal error box owned by the
  // active form, titled with the application's title.
  void ShowException(const char* text) noexcept;
  // The default error report for the exception being handled, whatever its
  // type: its text, or a general one. Call it only inside a catch block.
  void HandleException() noexcept;

 private:
  TForm* FormOf(HWND window) const noexcept;

  std::string title_ = DefaultTitle();
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;  // one of forms_

  static std::string DefaultTitle();
};

extern TApplication* Application;
