/*
 * Converts between JSON and the variants of the dispatch calls, without keeping any state.
 * FromJson makes the arguments; a call writes its out parameters back into the same vector, from
 * which CallReply picks them by the directions in the member's type information. Members turns
 * that type information itself into JSON.
 */
#include "CallJson.h"

#include <cmath>
#include <cstdint>

namespace kz4::webhost {

namespace dsp = kz4::dispatch;
using dsp::DispatchVariant;

// An empty variant is a valid argument, while std::nullopt means that the value cannot be passed
// at all.
std::optional<DispatchVariant> CallJson::FromJson(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      return DispatchVariant();
    case QJsonValue::Bool:
      return DispatchVariant::Bool(value.toBool());
    case QJsonValue::Double: {
      const double number = value.toDouble();
      // The range is looked at before the conversion, which is undefined for a number outside it.
      if (!(number >= INT32_MIN && number <= UINT32_MAX) || number != std::trunc(number)) {
        // NaN fails both comparisons and ends here too, as does a fraction such as 1.5.
        return std::nullopt;
      }
      // Numbers above INT32_MAX are taken as unsigned 32-bit patterns: 4294967295 becomes -1. They
      // go through int64_t because converting such a double straight to int32_t is undefined.
      return DispatchVariant::Long(static_cast<int32_t>(static_cast<int64_t>(number)));
    }
    case QJsonValue::String:
      return DispatchVariant::Text(value.toString().toStdU16String());
    default:
      return std::nullopt;
  }
}

QJsonValue CallJson::ToJson(const DispatchVariant& value) {
  if (value.Kind() == dsp::VariantKind::Text) {
    return QString::fromStdU16String(value.Text());
  }
  // A Bool comes out as the number 1 or 0, not as JSON true or false.
  if (const auto integer = value.Integer()) {
    return *integer;
  }
  return QJsonValue();
}

// Arguments and parameters are paired by position, so arguments must not be longer than
// member.parameters.
QJsonObject CallJson::CallReply(dsp::HRESULT result, const dsp::MemberInfo& member, const std::vector<DispatchVariant>& arguments) {
  QJsonArray out;
  // Stays null when the member has no out parameter.
  QJsonValue value;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (member.parameters[i].direction == dsp::ParameterDirection::Out) {
      value = ToJson(arguments[i]);
      out.append(value);
    }
  }
  QJsonObject reply;
  // Set whatever the result is; a failed call shows only as a negative "result".
  reply["ok"] = true;
  reply["result"] = result;
  reply["out"] = out;
  reply["value"] = value;
  return reply;
}

QJsonArray CallJson::Members(const dsp::InterfaceInfo& info) {
  QJsonArray members;
  for (const dsp::MemberInfo& member : info.members) {
    QJsonArray parameters;
    for (const dsp::ParameterInfo& parameter : member.parameters) {
      QJsonObject p;
      p["name"] = QString::fromStdString(parameter.name);
      p["out"] = parameter.direction == dsp::ParameterDirection::Out;
      p["type"] = parameter.type == dsp::ParameterType::Text ? "text" : "integer";
      parameters.append(p);
    }
    QJsonObject m;
    m["name"] = QString::fromStdString(member.name);
    m["dispid"] = member.dispid;
    m["help"] = QString::fromStdString(member.help);
    m["property"] = member.kind == dsp::MemberKind::PropertyGet;
    m["parameters"] = parameters;
    members.append(m);
  }
  return members;
}

}  // namespace kz4::webhost
