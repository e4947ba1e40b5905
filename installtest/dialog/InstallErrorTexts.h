// What the window says of a checker's error, in the window's language: told by the error's code
// (CInstallChecker.h), in terms of this installation (the library files the checker looks for,
// the folder it looks in, the package that installs them) rather than the Windows names the
// checker's own record keeps.
#pragma once

#include <cstdint>
#include <string>

namespace kz4::installtest {

// `subject` is the path or name the error is about (the checker's ErrorSubject), `checkerText`
// the checker's own text, said as it stands for a code the window does not know.
std::string InstallErrorMessage(uint32_t code, const std::string& subject, const std::string& checkerText);

}  // namespace kz4::installtest
