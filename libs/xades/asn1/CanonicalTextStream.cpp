#include "CanonicalTextStream.h"

#include "CanonicalTextForm.h"

void CanonicalTextStream::Write(std::string_view block) {
  const size_t from = m_held.size();
  m_held.append(block);
  m_order.Apply(m_held, from);
  if (m_part == Part::kFront) {
    WriteFront();
  } else if (m_part == Part::kRoot) {
    WriteRoot(0);
  }
}

void CanonicalTextStream::WriteFront() {
  if (m_order.Departed()) {
    m_part = Part::kWhole;
    return;
  }
  const size_t rootStart = RootElementStart(m_held);
  if (rootStart == std::string::npos) {
    return;
  }
  const size_t begin = DeclarationLineEnd(m_held);
  if (rootStart < begin) {
    m_part = Part::kWhole;
    return;
  }
  m_piece.assign(m_held, 0, begin);
  AppendSeparatedFront(std::string_view(m_held).substr(begin, rootStart - begin), m_piece);
  Emit(m_piece);
  m_part = Part::kRoot;
  WriteRoot(rootStart);
}

void CanonicalTextStream::WriteRoot(size_t from) {
  const size_t rootEndTag = m_order.RootEndTag();
  if (rootEndTag != std::string::npos && rootEndTag >= from) {
    Emit(std::string_view(m_held).substr(from, rootEndTag - from));
    m_held.erase(0, rootEndTag);
    m_part = Part::kBack;
    return;
  }
  if (m_order.Departed()) {
    // Where the root element ends is no longer known: the rest is held to the end.
    m_held.erase(0, from);
    return;
  }
  Emit(std::string_view(m_held).substr(from));
  m_held.clear();
}

void CanonicalTextStream::Finish() {
  if (m_part == Part::kFront || m_part == Part::kWhole) {
    SeparateTopLevelNodes(m_held);
    Emit(m_held);
  } else {
    FinishBack();
  }
  m_held.clear();
}

void CanonicalTextStream::FinishBack() {
  // The held text begins inside the root element, at a piece of markup or character data, in
  // front of the root's end tag: the root element ends behind the last end tag that a walk over
  // its markup meets (an end tag inside a processing instruction behind the root is not one).
  const size_t rootEnd = LastEndTagEnd(m_held, 0);
  if (rootEnd == std::string::npos) {
    Emit(m_held);
    return;
  }
  Emit(std::string_view(m_held).substr(0, rootEnd));
  m_piece.clear();
  AppendSeparatedBack(std::string_view(m_held).substr(rootEnd), m_piece);
  Emit(m_piece);
}

void CanonicalTextStream::Emit(std::string_view piece) {
  if (piece.empty()) {
    return;
  }
  if (piece.find('\r') == std::string_view::npos) {
    m_sink(piece);
    return;
  }
  m_escaped.assign(piece);
  WriteCarriageReturnsAsReferences(m_escaped);
  m_sink(m_escaped);
}
