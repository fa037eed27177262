#pragma once

#include <windows.h>

#include "handles.h"

class TForm;

// Base of everything that raises events: what a handler receives as Sender.
class TObject {
 public:
  virtual ~TObject() = default;
};

// An event bound the way the form designer binds it: an object and one of
// its member functions, which receives the sender. Empty until bound.
class TNotifyEvent {
 public:
  TNotifyEvent() = default;
  template <class Receiver>
  TNotifyEvent(Receiver* receiver, void (Receiver::*handler)(TObject* Sender)) noexcept
      : receiver_(receiver), handler_(static_cast<Handler>(handler)) {}

  explicit operator bool() const noexcept { return receiver_ != nullptr; }
  void operator()(TObject* Sender) const { (receiver_->*handler_)(Sender); }

 private:
  using Handler = void (TObject::*)(TObject* Sender);
  TObject* receiver_ = nullptr;  // borrowed: the handler's object
  Handler handler_ = nullptr;
};

// A control as designed, in pixels at the form's design resolution,
// relative to the form's client area.
struct TControlDesign {
  const char* name;
  int left, top, width, height;
  const char* caption;
  int tabOrder;  // kNoTabStop: not reached with Tab
};
constexpr int kNoTabStop = -1;

// A child window of a form, built from its design: a real Windows control
// whose text and place any client of Windows can read.
class TControl : public TObject {
 public:
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;
  ~TControl() override;

  HWND Handle() const noexcept { return window_.get(); }
  int TabOrder() const noexcept { return tabOrder_; }
  // A WM_COMMAND notification the control sent its form.
  virtual void Notify(WORD /*code*/) {}

 protected:
  TControl(TForm& parent, const TControlDesign& design, const char* windowClass, DWORD style);

 private:
  TForm& parent_;  // owns this control
  int tabOrder_;
  UniqueWindow window_;
};

// A line of text that sizes itself to its text in its form's font, and
// widens its form where the text would not fit.
class TLabel : public TControl {
 public:
  TLabel(TForm& parent, const TControlDesign& design);
};

// A push button; OnClick runs when it is pressed (mouse, Space, Enter).
class TButton : public TControl {
 public:
  TButton(TForm& parent, const TControlDesign& design);
  void Notify(WORD code) override;
  void Click();

  TNotifyEvent OnClick;
};
