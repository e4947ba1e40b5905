// The steps that bring the re-serialiser's text into Canonical XML's form (attribute order,
// separation of the nodes outside the root element, carriage returns as "&#xD;"), taken as the
// text is written, a block at a time, so that a large document's canonical text is handed on in
// pieces and never held whole. Its pieces, joined, are byte for byte what the same steps make of
// the whole text (PutAttributesInCanonicalOrder, SeparateTopLevelNodes,
// WriteCarriageReturnsAsReferences, in that order).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "CanonicalAttributeOrder.h"

class CanonicalTextStream {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit CanonicalTextStream(Sink sink) : m_sink(std::move(sink)) {}
  CanonicalTextStream(const CanonicalTextStream&) = delete;
  CanonicalTextStream& operator=(const CanonicalTextStream&) = delete;

  // The next block of the re-serialiser's text. A block ends between two pieces of markup or
  // inside character data, as the re-serialiser hands them over (never inside a tag).
  void Write(std::string_view block);
  // The end of the text: what was held back goes on.
  void Finish();

 private:
  // What is held back: nothing has gone on yet while the root element has not begun (the front
  // is separated once it is known whole); the text from the root element's end tag on is held
  // until the end (the nodes behind it are separated then); and everything, when the text is
  // not in the form the steps read, so that the whole-text steps apply at the end.
  enum class Part { kFront, kRoot, kBack, kWhole };

  void WriteFront();
  void WriteRoot(size_t from);
  void FinishBack();
  // Carriage returns written as references (in character data, where only a character
  // reference can have put one), then to the sink.
  void Emit(std::string_view piece);

  Sink m_sink;
  CanonicalAttributeOrder m_order;
  Part m_part = Part::kFront;
  std::string m_held;
  std::string m_piece;
  std::string m_escaped;
};
