// How korvandel-certs ends: its exit codes, and the message it prints with a failure.
#pragma once

#include <string>

enum class CertsExit {
  Ok = 0,
  Usage = 2,          // a command line that cannot be carried out, an unknown store
  BadFile = 3,        // a file that cannot be read or holds nothing usable
  WrongPassword = 4,  // the password does not open the file
  KeyMismatch = 5,    // the key does not belong to the certificate, or there is no key
  NotFound = 6,       // no certificate with that thumbprint
  StoreError = 7,     // the store or the output file cannot be written, a read-only entry
};

struct CertsOutcome {
  CertsExit exit = CertsExit::Ok;
  std::string message;  // printed on standard error when the outcome is a failure

  static CertsOutcome Success() { return {}; }
  static CertsOutcome Failure(CertsExit exit, std::string message) {
    return {exit, std::move(message)};
  }
};
