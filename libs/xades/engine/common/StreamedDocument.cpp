#include "StreamedDocument.h"

#include <functional>

size_t StreamedDocument::BodyStart(std::string_view text) {
  return text.starts_with("<?xml ") ? text.find('<', 1) : 0;
}

void StreamedDocument::Note(std::string_view text) {
  const size_t bodyStart = BodyStart(text);
  if (bodyStart == std::string_view::npos) {
    Forget();
    return;
  }
  m_noted = true;
  m_length = text.size();
  m_declaration.assign(text.substr(0, bodyStart));
  m_fingerprint = std::hash<std::string_view>{}(text.substr(bodyStart));
  m_rootEndTag = text.rfind("</");
}

void StreamedDocument::NoteNewDeclaration(std::string_view text) {
  const size_t bodyStart = BodyStart(text);
  if (!m_noted || bodyStart == std::string_view::npos || m_rootEndTag == std::string::npos ||
      text.size() - bodyStart != m_length - m_declaration.size()) {
    Forget();
    return;
  }
  m_rootEndTag = m_rootEndTag - m_declaration.size() + bodyStart;
  m_length = text.size();
  m_declaration.assign(text.substr(0, bodyStart));
}

void StreamedDocument::Forget() {
  m_noted = false;
  m_length = 0;
  m_declaration.clear();
  m_fingerprint = 0;
  m_rootEndTag = std::string::npos;
}

bool StreamedDocument::Holds(std::string_view text) const {
  return MayHold(text) && m_rootEndTag != std::string::npos &&
         text.starts_with(m_declaration) &&
         BodyStart(text) == m_declaration.size() &&
         std::hash<std::string_view>{}(text.substr(m_declaration.size())) == m_fingerprint;
}
