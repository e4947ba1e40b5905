// Conversions between the program's UTF-16 texts and Qt's strings.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

// The length is passed along because a view need not end in a zero; without it Qt would read on
// until it met one.
inline QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::u16string ToU16(const QString& text) { return text.toStdU16String(); }

inline std::vector<std::u16string> ToU16List(const QStringList& list) {
  std::vector<std::u16string> texts;
  for (const QString& text : list) {
    texts.push_back(ToU16(text));
  }
  return texts;
}
