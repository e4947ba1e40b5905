#include "StreamedDocument.h"

#include <cstdint>
#include <cstring>

namespace {

uint64_t Word(const char* at) {
  uint64_t word = 0;
  std::memcpy(&word, at, sizeof(word));
  return word;
}

// Both halves of the full product of a and b, folded into one word.
uint64_t Folded(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// A fingerprint that tells a text changed by mistake from the one noted: only the engine's own
// members change the stored text, so no collision is ever sought on purpose. Each sixteen bytes
// go through one wide multiplication together with the fingerprint so far, a third of the
// instructions of std::hash; a one-pass signature takes it three times (the load's note, the
// signing's check, the signed text's note). A block whose first word were kOddA would multiply
// to zero; a stored text is UTF-8, which never holds those bytes (0xBD behind an ASCII letter).
uint64_t Fingerprint(std::string_view text) {
  constexpr uint64_t kOddA = 0xa0761d6478bd642fULL;
  constexpr uint64_t kOddB = 0xe7037ed1a0b428dbULL;
  constexpr uint64_t kOddC = 0x8ebc6af09c88c6e3ULL;
  const char* at = text.data();
  size_t left = text.size();
  uint64_t state = kOddC ^ left;
  for (; left >= 16; at += 16, left -= 16) {
    state = Folded(Word(at) ^ kOddA, Word(at + 8) ^ state);
  }
  // The last bytes, fewer than sixteen, as two words padded with zeros.
  char tail[16] = {};
  std::memcpy(tail, at, left);
  state = Folded(Word(tail) ^ kOddA, Word(tail + 8) ^ state ^ kOddB);
  return Folded(state ^ kOddB, text.size() ^ kOddC);
}

}  // namespace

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
  m_fingerprint = Fingerprint(text.substr(bodyStart));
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
         Fingerprint(text.substr(m_declaration.size())) == m_fingerprint;
}
