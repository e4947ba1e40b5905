/*
 * Decodes a UTF-16 file while the parser reads it. Each readBytes call gives the parser the raw
 * bytes and passes the same block to Decode, which joins bytes into units; Flush then turns
 * complete characters into UTF-8 text. All progress lives in one State shared by the stream and
 * its source, so the source can be asked for the outcome after the pass: Finish first, then
 * TakeText.
 */
#include "Utf16FileStream.h"

#include <algorithm>
#include <cstdint>
#include <xercesc/util/BinInputStream.hpp>

#include "RegularFile.h"
#include "Utf.h"

namespace kz4::xml {

struct Utf16FileStream::State {
  State(kz4::files::RegularFile& opened, size_t bound) : file(opened), maxText(bound) {}

  // Takes the next bytes of the file: the mark first, then two bytes a unit.
  void Decode(const unsigned char* bytes, size_t size) {
    size_t at = 0;
    // A block may end inside the mark, so markLeft counts its bytes down across calls; the first
    // byte alone picks the byte order.
    for (; at < size && markLeft > 0; ++at, --markLeft) {
      if (markLeft == 2) {
        littleEndian = bytes[at] == 0xFF;
      }
    }
    // A block can also end inside a unit: in little-endian text, 41 at the end of one block stays
    // pending until the 00 that opens the next completes U+0041.
    if (at < size && pending >= 0) {
      AddUnit(static_cast<unsigned>(pending), bytes[at++]);
      pending = -1;
    }
    for (; at + 1 < size; at += 2) {
      AddUnit(bytes[at], bytes[at + 1]);
    }
    if (at < size) {
      pending = bytes[at];
    }
    Flush(false);
  }

  void AddUnit(unsigned first, unsigned second) {
    units.push_back(static_cast<char16_t>(littleEndian ? first | (second << 8)
                                                       : (first << 8) | second));
  }

  // Moves the units read into the text; a high surrogate at the end waits for its partner
  // unless the file ends there.
  void Flush(bool last) {
    if (malformed || tooLong || units.empty()) {
      return;
    }
    size_t take = units.size();
    if (!last && units.back() >= 0xD800 && units.back() <= 0xDBFF) {
      --take;
    }
    // As kz4::text::Utf16ToUtf8 converts, written straight into the text.
    const std::u16string_view view = std::u16string_view(units).substr(0, take);
    for (size_t i = 0; i < view.size();) {
      const kz4::text::Utf16Unit unit = kz4::text::MeasureUtf16At(view, i);
      if (unit.utf8Bytes == 0) {
        malformed = true;
        return;
      }
      // The subtraction cannot wrap, as the text never grows past maxText. With 2 bytes of room, a
      // 3-byte character sets tooLong and no part of it is written.
      if (unit.utf8Bytes > maxText - text.size()) {
        tooLong = true;
        return;
      }
      char bytes[4];
      kz4::text::EncodeUtf8At(view, i, bytes);
      text.append(bytes, unit.utf8Bytes);
      i += unit.units;
    }
    units.erase(0, take);
  }

  bool Stopped() const { return malformed || tooLong || shortRead; }

  kz4::files::RegularFile& file;
  const size_t maxText;
  uint64_t served = 0;
  bool shortRead = false;
  int markLeft = 2;
  bool littleEndian = true;
  int pending = -1;
  std::u16string units;
  std::string text;
  bool malformed = false;
  bool tooLong = false;
};

class Utf16FileStream::Stream final : public xercesc::BinInputStream {
 public:
  explicit Stream(State& state) : m_state(state) {}

  XMLFilePos curPos() const override { return m_state.served; }

  // Ends the input early once the text can no longer be taken: the reader then refuses it.
  XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
    const uint64_t left = m_state.file.Length() - m_state.served;
    if (m_state.Stopped() || left == 0) {
      return 0;
    }
    const ssize_t got =
        m_state.file.Read(toFill, static_cast<size_t>(std::min<uint64_t>(left, maxToRead)));
    // Bytes are still due here, so an early end of the file counts as a short read just as a read
    // error does.
    if (got <= 0) {
      m_state.shortRead = true;
      return 0;
    }
    m_state.served += static_cast<uint64_t>(got);
    m_state.Decode(toFill, static_cast<size_t>(got));
    return static_cast<XMLSize_t>(got);
  }

  const XMLCh* getContentType() const override { return nullptr; }

 private:
  State& m_state;
};

Utf16FileStream::Utf16FileStream(kz4::files::RegularFile& file, size_t maxText)
    : m_state(std::make_unique<State>(file, maxText)) {
  file.Rewind();
  // ASCII text takes half its UTF-16 size, so a file of 2000 bytes reserves 1000; other text may
  // grow beyond that.
  m_state->text.reserve(static_cast<size_t>(std::min<uint64_t>(file.Length() / 2, maxText)));
}

Utf16FileStream::~Utf16FileStream() = default;

// Streams share the one State, so a second stream would go on where the first stopped, not at the
// file's start.
xercesc::BinInputStream* Utf16FileStream::makeStream() const {
  return std::make_unique<Stream>(*m_state).release();
}

bool Utf16FileStream::Finish() {
  // Flushing comes before the checks, since a high surrogate still waiting at the end of the file
  // must be judged without a partner before the flags are read.
  m_state->Flush(true);
  State& state = *m_state;
  return !state.Stopped() && state.served == state.file.Length() && state.markLeft == 0 &&
         state.pending < 0 && state.units.empty();
}

bool Utf16FileStream::TooLong() const { return m_state->tooLong; }

bool Utf16FileStream::ShortRead() const { return m_state->shortRead; }

// Moves the text out, so it can be taken once.
std::string Utf16FileStream::TakeText() { return std::move(m_state->text); }

}  // namespace kz4::xml
