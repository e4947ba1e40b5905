// The little of the automation VARIANT that our interfaces read: empty, a text (the BSTR case,
// kept as UTF-16) or a 32-bit integer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace kz4::win {

enum class VariantType { Empty, Text, Integer };

class Variant {
 public:
  Variant() = default;
  static Variant FromText(std::u16string text) {
    Variant v;
    v.m_type = VariantType::Text;
    v.m_text = std::move(text);
    return v;
  }
  static Variant FromInteger(int32_t value) {
    Variant v;
    v.m_type = VariantType::Integer;
    v.m_integer = value;
    return v;
  }

  VariantType Type() const { return m_type; }
  // The text; empty unless the type is Text.
  const std::u16string& Text() const { return m_text; }
  // The integer; 0 unless the type is Integer.
  int32_t Integer() const { return m_integer; }

 private:
  VariantType m_type = VariantType::Empty;
  std::u16string m_text;
  int32_t m_integer = 0;
};

}  // namespace kz4::win
