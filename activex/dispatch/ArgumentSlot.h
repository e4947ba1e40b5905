// How one typed parameter of a control method is filled from a variant before the call and, for
// out parameters, written back into it afterwards. A slot that cannot take its variant makes the
// call a type mismatch before the method runs.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "Bstr.h"
#include "DispatchVariant.h"
#include "TypeInformation.h"

namespace kz4::dispatch {

template <class T>
struct ArgumentSlot;

template <>
struct ArgumentSlot<int16_t> {
  static constexpr ParameterType kType = ParameterType::Short;
  static constexpr ParameterDirection kDirection = ParameterDirection::In;
  explicit ArgumentSlot(const DispatchVariant& v) {
    const auto value = v.Integer();
    ok = value && *value >= std::numeric_limits<int16_t>::min() && *value <= std::numeric_limits<int16_t>::max();
    overflow = value && !ok;
    this->value = ok ? static_cast<int16_t>(*value) : 0;
  }
  int16_t Get() { return value; }
  void WriteBack(DispatchVariant&) {}
  bool ok = false;
  bool overflow = false;
  int16_t value = 0;
};

template <>
struct ArgumentSlot<int32_t> {
  static constexpr ParameterType kType = ParameterType::Long;
  static constexpr ParameterDirection kDirection = ParameterDirection::In;
  explicit ArgumentSlot(const DispatchVariant& v) {
    const auto integer = v.Integer();
    ok = integer.has_value();
    value = integer.value_or(0);
  }
  int32_t Get() { return value; }
  void WriteBack(DispatchVariant&) {}
  bool ok = false;
  bool overflow = false;
  int32_t value = 0;
};

// An in text: a new string for the call, null for an empty variant (a script's null).
template <>
struct ArgumentSlot<win::BSTR> {
  static constexpr ParameterType kType = ParameterType::Text;
  static constexpr ParameterDirection kDirection = ParameterDirection::In;
  explicit ArgumentSlot(const DispatchVariant& v) {
    ok = v.IsEmpty() || v.Kind() == VariantKind::Text;
    if (v.Kind() == VariantKind::Text) {
      text = win::SysAllocString(v.Text());
      ok = text != nullptr;
    }
  }
  ~ArgumentSlot() { win::SysFreeString(text); }
  ArgumentSlot(const ArgumentSlot&) = delete;
  ArgumentSlot& operator=(const ArgumentSlot&) = delete;
  win::BSTR Get() { return text; }
  void WriteBack(DispatchVariant&) {}
  bool ok = false;
  bool overflow = false;
  win::BSTR text = nullptr;
};

// An out text: the method gets a pointer to a null string (or a null pointer for an empty slot)
// and the caller gets the string it left there; the slot frees it.
template <>
struct ArgumentSlot<win::BSTR*> {
  static constexpr ParameterType kType = ParameterType::Text;
  static constexpr ParameterDirection kDirection = ParameterDirection::Out;
  explicit ArgumentSlot(const DispatchVariant& v) : present(!v.IsEmpty()) {}
  ~ArgumentSlot() { win::SysFreeString(text); }
  ArgumentSlot(const ArgumentSlot&) = delete;
  ArgumentSlot& operator=(const ArgumentSlot&) = delete;
  win::BSTR* Get() { return present ? &text : nullptr; }
  // A string the method did not write leaves the caller's slot as it was.
  void WriteBack(DispatchVariant& v) {
    if (present && text != nullptr) {
      v = DispatchVariant::Text(std::u16string(text, win::SysStringLen(text)));
    }
  }
  bool ok = true;
  bool overflow = false;
  bool present;
  win::BSTR text = nullptr;
};

// An out (or in-out) integer: starts from the slot's integer, 0 when it holds none.
template <>
struct ArgumentSlot<int32_t*> {
  static constexpr ParameterType kType = ParameterType::Long;
  static constexpr ParameterDirection kDirection = ParameterDirection::Out;
  explicit ArgumentSlot(const DispatchVariant& v) : present(!v.IsEmpty()), value(v.Integer().value_or(0)) {}
  int32_t* Get() { return present ? &value : nullptr; }
  void WriteBack(DispatchVariant& v) {
    if (present) {
      v = DispatchVariant::Long(value);
    }
  }
  bool ok = true;
  bool overflow = false;
  bool present;
  int32_t value;
};

}  // namespace kz4::dispatch
