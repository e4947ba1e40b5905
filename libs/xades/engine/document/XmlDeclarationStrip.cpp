/*
 * Collects pieces in a buffer until the head can be judged, hands the stripped head to the sink,
 * then passes later pieces straight through. Finish must follow the last Write, or a text that
 * ends undecided never reaches the sink.
 */
#include "XmlDeclarationStrip.h"

#include "KZ4XMLSignatureChecks.h"

namespace {

constexpr std::string_view kDeclarationStart = "<?xml ";

}  // namespace

void XmlDeclarationStrip::Write(std::string_view piece) {
  if (m_decided) {
    m_sink(piece);
    return;
  }
  m_head.append(piece);
  // Decided once the head shows it holds no declaration, or the "<" behind the declaration.
  const bool noDeclaration = m_head.size() >= kDeclarationStart.size()
                                 ? !m_head.starts_with(kDeclarationStart)
                                 : !kDeclarationStart.starts_with(m_head);
  // The search starts at 1 to pass over the declaration's own "<".
  if (noDeclaration || m_head.find('<', 1) != std::string::npos) {
    Release();
  }
}

void XmlDeclarationStrip::Finish() {
  if (!m_decided) {
    Release();
  }
}

void XmlDeclarationStrip::Release() {
  StripXmlDeclaration(m_head);
  m_decided = true;
  if (!m_head.empty()) {
    m_sink(m_head);
  }
  std::string().swap(m_head);
}
