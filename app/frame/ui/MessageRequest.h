// A message box or question as the program's screens and workers ask it.
#pragma once

#include <string>

class QWidget;

// The buttons a message box offers.
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };

// The icon a message box shows.
enum class MessageIcon { None, Information, Warning, Error, Question };

// The button the user pressed; the numbers are the classic dialog answer codes, which the
// screens compare with.
enum class MessageAnswer { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

struct MessageRequest {
  std::u16string text;
  std::u16string caption;
  MessageButtons buttons = MessageButtons::Ok;
  MessageIcon icon = MessageIcon::None;
  // Window the box belongs to; none for boxes raised on a worker. Used on the UI thread only.
  QWidget* owner = nullptr;
};
