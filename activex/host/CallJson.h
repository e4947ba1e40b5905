// The page's calls and the host's replies as JSON: a page's arguments as the dispatch takes
// them, a call's result and out parameters, and a control's members as the page script builds
// its methods from them.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <optional>
#include <vector>

#include "DispatchObject.h"

namespace kz4::webhost {

class CallJson {
 public:
  // A page's argument for a parameter: strings are texts, numbers integers, booleans booleans
  // and null (or an argument left out) nothing; nothing for any other value.
  static std::optional<dispatch::DispatchVariant> FromJson(const QJsonValue& value);
  // A text or an integer; null for anything else.
  static QJsonValue ToJson(const dispatch::DispatchVariant& value);
  // The reply to a call: its result, the out parameters in order and the last of them as "value".
  static QJsonObject CallReply(dispatch::HRESULT result, const dispatch::MemberInfo& member,
                               const std::vector<dispatch::DispatchVariant>& arguments);
  // The members of a control with their parameters.
  static QJsonArray Members(const dispatch::InterfaceInfo& info);
};

}  // namespace kz4::webhost
