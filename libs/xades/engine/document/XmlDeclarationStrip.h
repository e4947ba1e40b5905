// StripXmlDeclaration on a text handed on in pieces: the head is held back only until it is
// known whether it begins with a declaration and, if so, where the next "<" stands; everything
// after goes on as it comes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

class XmlDeclarationStrip {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit XmlDeclarationStrip(Sink sink) : m_sink(std::move(sink)) {}

  void Write(std::string_view piece);
  // The end of the text: a head still held goes on as StripXmlDeclaration leaves it.
  void Finish();

 private:
  void Release();

  Sink m_sink;
  bool m_decided = false;
  std::string m_head;
};
