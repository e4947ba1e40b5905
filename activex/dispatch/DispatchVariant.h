// The small variant that calls by member number carry: nothing, a 2- or 4-byte integer, a
// boolean or a UTF-16 text. An out parameter's slot holding nothing stands for a null pointer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kz4::dispatch {

enum class VariantKind { Empty, Short, Long, Bool, Text };

class DispatchVariant {
 public:
  DispatchVariant() = default;
  static DispatchVariant Short(int16_t value) { return DispatchVariant(VariantKind::Short, value); }
  static DispatchVariant Long(int32_t value) { return DispatchVariant(VariantKind::Long, value); }
  static DispatchVariant Bool(bool value) { return DispatchVariant(VariantKind::Bool, value ? 1 : 0); }
  static DispatchVariant Text(std::u16string text) {
    DispatchVariant v(VariantKind::Text, 0);
    v.m_text = std::move(text);
    return v;
  }

  VariantKind Kind() const { return m_kind; }
  bool IsEmpty() const { return m_kind == VariantKind::Empty; }
  // The integer of a Short, Long or Bool; nothing for the other kinds.
  std::optional<int32_t> Integer() const {
    if (m_kind == VariantKind::Empty || m_kind == VariantKind::Text) {
      return std::nullopt;
    }
    return m_integer;
  }
  // The text; empty unless the kind is Text.
  const std::u16string& Text() const { return m_text; }

  bool operator==(const DispatchVariant&) const = default;

 private:
  DispatchVariant(VariantKind kind, int32_t value) : m_kind(kind), m_integer(value) {}

  VariantKind m_kind = VariantKind::Empty;
  int32_t m_integer = 0;
  std::u16string m_text;
};

}  // namespace kz4::dispatch
