// The type information of a dual interface as clients read it: per member its number, name,
// help text, whether it is a method or a property read, and its parameters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "DispatchTypes.h"

namespace kz4::dispatch {

enum class ParameterType { Short, Long, Text };
enum class ParameterDirection { In, Out };
enum class MemberKind { Method, PropertyGet };

struct ParameterInfo {
  std::string name;
  ParameterType type;
  ParameterDirection direction;
};

struct MemberInfo {
  DISPID dispid;
  std::string name;
  std::string help;  // UTF-8
  MemberKind kind;
  std::vector<ParameterInfo> parameters;
};

// One interface: its identifier, name and help text, and its members in slot order.
struct InterfaceInfo {
  Guid iid;
  std::string name;
  std::string help;
  std::vector<MemberInfo> members;
};

}  // namespace kz4::dispatch
