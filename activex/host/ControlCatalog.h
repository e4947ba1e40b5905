// Finds a signing control class (the XAdES or the XML-DSig control, no other class) through the
// registry stand-in (a program identifier, following CurVer, or a class identifier), loads the
// library its InprocServer32 entry names by that absolute path and makes a control through the
// library's class-object entry. Libraries stay loaded. Errors name the class, never a path.
#pragma once

#include <map>
#include <string>

#include "DispatchObject.h"

namespace kz4::webhost {

struct CreatedControl {
  dispatch::DispatchObject* control = nullptr;  // null on failure
  std::string classId;
  std::string error;  // why not, for the reply
};

class ControlCatalog {
 public:
  ControlCatalog() = default;
  ~ControlCatalog();
  ControlCatalog(const ControlCatalog&) = delete;
  ControlCatalog& operator=(const ControlCatalog&) = delete;

  // The class identifier registered for the program identifier; empty when none.
  static std::string ClassOfProgId(const std::string& progId);
  CreatedControl Create(const std::string& progIdOrClassId);

 private:
  std::map<std::string, void*> m_libraries;  // path -> dlopen handle
};

}  // namespace kz4::webhost
