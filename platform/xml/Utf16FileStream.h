// Xerces' input from a local file written in UTF-16 with its byte-order mark, decoded into UTF-8
// as the reader takes its bytes: one read of the file serves both the reader's check and the
// text, and the file's bytes are never held whole.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <xercesc/sax/InputSource.hpp>

namespace kz4::files {
class RegularFile;
}

namespace kz4::xml {

class Utf16FileStream final : public xercesc::InputSource {
 public:
  // Serves `file` from its first byte up to the length it had when opened; the UTF-8 text may
  // grow to `maxText` bytes. The file outlives this object.
  Utf16FileStream(kz4::files::RegularFile& file, size_t maxText);
  ~Utf16FileStream() override;
  Utf16FileStream(const Utf16FileStream&) = delete;
  Utf16FileStream& operator=(const Utf16FileStream&) = delete;

  // The stream a reader takes the bytes from (owned by the reader, as Xerces wants it).
  xercesc::BinInputStream* makeStream() const override;

  // After the reader's pass: true when every byte of the file passed, read as UTF-16 units with
  // every surrogate paired, and the text stayed within its bound; the unit that follows a split
  // surrogate or byte is read here.
  bool Finish();
  // True when the text outgrew its bound (the stream ended there).
  bool TooLong() const;
  // True when the file gave fewer bytes than its length.
  bool ShortRead() const;
  // The text made: the file's characters behind the mark in UTF-8, as kz4::text::Utf16ToUtf8
  // makes them of the whole file's units.
  std::string TakeText();

 private:
  class Stream;
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace kz4::xml
