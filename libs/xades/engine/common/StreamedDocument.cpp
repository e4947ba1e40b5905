#include "StreamedDocument.h"

#include <functional>

void StreamedDocument::Note(std::string_view text) {
  m_noted = true;
  m_length = text.size();
  m_fingerprint = std::hash<std::string_view>{}(text);
  m_rootEndTag = text.rfind("</");
}

void StreamedDocument::Forget() {
  m_noted = false;
  m_length = 0;
  m_fingerprint = 0;
  m_rootEndTag = std::string::npos;
}

bool StreamedDocument::Holds(std::string_view text) const {
  return m_noted && m_length == text.size() && m_rootEndTag != std::string::npos &&
         std::hash<std::string_view>{}(text) == m_fingerprint;
}
