// Reads a password: on a terminal with its echo off, else as one line of standard input. The
// password is never an argument, and is never written anywhere.
#pragma once

#include <string>

class PasswordPrompt {
 public:
  // The longest password accepted, in bytes.
  static constexpr size_t kMaxLength = 1024;

  // Asks with `prompt` (on standard error) when standard input is a terminal, whose echo is off
  // while the password is typed and restored afterwards, also when the program is stopped by a
  // signal meanwhile. False when nothing could be read or the password is longer than
  // kMaxLength; `password` is then empty. The line end is not part of the password.
  static bool Read(const std::string& prompt, std::string& password);
};
