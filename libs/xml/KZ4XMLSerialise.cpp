// Exact re-serialisation: KZ4XML::Parse3 and KZ4XML::ParseSha1 (through XmlFormatHandler), and
// the purely textual normaliser KZ4XML::mySHA1.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "BoundaryGuard.h"
#include "KZ4XML.h"
#include "XmlFormatHandler.h"
#include "XmlParserSafety.h"
#include "XmlPassCount.h"
#include "XmlText.h"

namespace {

void PrintExceptionMessage(const XMLCh* message) {
  const std::string text = "Exception message is: \n" + kz4::xml::FromXml(message) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

constexpr XMLSize_t kCharacterBlockUnits = 16 * 1024;

// One pass: parses the text's bytes and reports every event to the handler. False when the text
// is not well-formed or the parse throws; the handler may hold partial output then.
// With namespaces, the reader also refuses what a namespace-aware parse refuses; it still reports
// the declarations among the attributes, as it does without.
bool RunPass(const char* text, bool namespacePrefixes, XmlFormatHandler& handler,
             bool namespaces = false, bool keepComments = false) {
  using xercesc::XMLUni;
  try {
    kz4::xml::Sax2ReaderPtr reader = kz4::xml::CreateSafeSax2Reader();
    reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
    reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, namespaces);
    reader->setFeature(XMLUni::fgSAX2CoreNameSpacePrefixes, namespaces || namespacePrefixes);
    reader->setFeature(XMLUni::fgXercesSchema, false);
    reader->setFeature(XMLUni::fgXercesSchemaFullChecking, false);
    // Character data comes in blocks of this many UTF-16 units rather than the parser's default
    // megabyte: a long text node then passes through a small buffer that stays in the cache,
    // instead of one grown by doubling to 2 MB in fresh pages of every pass.
    reader->setInputBufferSize(kCharacterBlockUnits);
    reader->setContentHandler(&handler);
    if (keepComments) {
      reader->setLexicalHandler(&handler);
    }

    // The parser reads the caller's bytes where they stand instead of copying them first.
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text), std::strlen(text),
                                      "BufID", false);
    source.setCopyBufToStream(false);
    kz4::xml::CountPass(std::strlen(text));
    reader->parse(source);
    // Without an error handler Xerces-C 3.2 counts well-formedness errors instead of throwing.
    return reader->getErrorCount() == 0 && !kz4::xml::LimitExceeded(*reader);
  } catch (const xercesc::SAXParseException& e) {
    PrintExceptionMessage(e.getMessage());
  } catch (const xercesc::XMLException& e) {
    PrintExceptionMessage(e.getMessage());
  } catch (...) {
  }
  return false;
}

XmlFormatHandler::Switches PassSwitches(bool s2, bool s3, bool s4, bool s5, bool firstPass) {
  XmlFormatHandler::Switches switches;
  switches.keptSecond = s2;
  switches.keptThird = s3;
  switches.dropUndeclarations = s4;
  switches.strictSignatureNamespaces = s5;
  switches.firstPass = firstPass;
  return switches;
}

// Room for the re-serialisation of text, so that its output is never moved as it grows (a
// string that outgrows its room doubles, and would hold up to twice the document at its end):
// the text's own length, the pass's declaration line, a little for the escapes it may add, and
// what writing each empty-element tag as a start tag and an end tag adds, "</" + name + ">"
// less the "/". Each "/>" is judged by the "<" in front of it, looked for no further back than
// the "/>" before it, so that the measure reads each byte a bounded number of times.
size_t ReserialisedRoom(std::string_view text) {
  size_t room = text.size() + text.size() / 64 + 128;
  size_t from = 0;
  for (size_t close = text.find("/>"); close != std::string_view::npos;
       close = text.find("/>", close + 2)) {
    const std::string_view tag = text.substr(from, close - from);
    from = close + 2;
    const size_t open = tag.rfind('<');
    if (open == std::string_view::npos) {
      continue;
    }
    const size_t nameEnd = tag.find_first_of(" \t\r\n", open);
    const size_t nameLength = (nameEnd == std::string_view::npos ? tag.size() : nameEnd) - open - 1;
    room += nameLength + 2;
  }
  return room;
}

// One re-serialising pass into result: 0, or -1 with result empty. With a drain, the result is
// handed to it a block at a time instead (result stays empty; after -1 the drain may have had
// part of it).
int ReserialiseOnce(const char* text, bool s1, bool s2, bool s3, bool s4, bool s5, bool namespaces,
                    std::string& result, bool keepComments = false,
                    const KZ4XML::Drain* drain = nullptr, size_t blockBytes = 0) {
  result.clear();
  if (text == nullptr) {
    return -1;
  }
  try {
    XmlFormatHandler handler("UTF-8", xercesc::XMLFormatter::UnRep_CharRef,
                             PassSwitches(s2, s3, s4, s5, false));
    if (drain != nullptr) {
      // An event adds at most a block of the parser's characters, escaped, to a full block.
      handler.ReserveOutput(blockBytes + 8 * kCharacterBlockUnits);
      handler.SetDrain(*drain, blockBytes);
    } else {
      handler.ReserveOutput(ReserialisedRoom(text));
    }
    if (!RunPass(text, s1, handler, namespaces, keepComments)) {
      return -1;
    }
    handler.DrainRest();
    result = handler.TakeOutput();
    return 0;
  } catch (...) {
    result.clear();
    return -1;
  }
}

}  // namespace

int KZ4XML::Parse3(const char* text, bool s1, bool s2, bool s3, bool s4, bool s5) try {
  return ReserialiseOnce(text, s1, s2, s3, s4, s5, false, m_result);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XML::Parse3", -1);
}

int KZ4XML::Parse3Checked(const char* text, bool s2, bool s3, bool s4, bool s5,
                          bool keepComments) try {
  return ReserialiseOnce(text, false, s2, s3, s4, s5, true, m_result, keepComments);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XML::Parse3Checked", -1);
}

size_t KZ4XML::ReserialisedRoomOf(std::string_view text) { return ReserialisedRoom(text); }

int KZ4XML::Parse3Into(const char* text, bool s1, bool s2, bool s3, bool s4, bool s5,
                       const Drain& drain, size_t blockBytes) try {
  return ReserialiseOnce(text, s1, s2, s3, s4, s5, false, m_result, false, &drain, blockBytes);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XML::Parse3Into", -1);
}

int KZ4XML::Parse3CheckedInto(const char* text, bool s2, bool s3, bool s4, bool s5,
                              bool keepComments, const Drain& drain, size_t blockBytes) try {
  return ReserialiseOnce(text, false, s2, s3, s4, s5, true, m_result, keepComments, &drain,
                         blockBytes);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XML::Parse3CheckedInto", -1);
}

int KZ4XML::ParseSha1(const char* text, bool s1, bool s2, bool s3, bool s4) try {
  m_result.clear();
  if (text == nullptr) {
    return -1;
  }
  std::string secondInput;
  try {
    XmlFormatHandler handler("UTF-8", xercesc::XMLFormatter::UnRep_CharRef,
                             PassSwitches(s2, s3, s4, true, true));
    if (!RunPass(text, s1, handler) || !handler.HasApex()) {
      return -1;
    }
    // The collected declarations and xml attributes go directly behind the apex's name in its
    // start tag, in the order they were met, escaped like any attribute value. The position is
    // the one the handler recorded: a search for the name's text could land in the declaration
    // line or an earlier processing instruction.
    secondInput = handler.Output();
    secondInput.insert(handler.ApexNameEnd(), handler.CollectedAttributesText());
  } catch (...) {
    return -1;
  }
  return Parse3(secondInput.c_str(), s1, s2, s3, s4, true);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XML::ParseSha1", -1);
}

namespace {

// The textual normaliser of KZ4XML::mySHA1. A "blank" is the space byte.
class TextNormaliser {
 public:
  TextNormaliser(std::string_view text, bool keepComments)
      : m_in(text), m_keepComments(keepComments) {}

  std::string Run() {
    m_pos = m_in.find('<');
    if (m_pos == std::string_view::npos) {
      return {};
    }
    if (At("<?xml") && m_pos + 5 < m_in.size()) {
      CopyDeclaration();
    }
    while (m_pos < m_in.size()) {
      if (At("<!--")) {
        Comment();
      } else if (m_in[m_pos] == '<') {
        Tag();
      } else {
        m_out += m_in[m_pos++];
      }
    }
    return std::move(m_out);
  }

 private:
  using Pair = std::pair<std::string, std::string>;

  bool At(std::string_view what) const { return m_in.substr(m_pos).starts_with(what); }
  bool AtTagEnd() const { return m_pos >= m_in.size() || m_in[m_pos] == '>' || At("/>"); }

  // Copies up to and including the first "?>" outside a quoted value.
  void CopyDeclaration() {
    char quote = 0;
    size_t end = m_pos;
    while (end < m_in.size()) {
      const char c = m_in[end];
      if (quote != 0) {
        quote = c == quote ? 0 : quote;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (m_in.substr(end).starts_with("?>")) {
        end += 2;
        break;
      }
      ++end;
    }
    m_out.append(m_in.substr(m_pos, end - m_pos));
    m_pos = end;
  }

  void Comment() {
    const size_t close = m_in.find("-->", m_pos + 4);
    const size_t end = close == std::string_view::npos ? m_in.size() : close + 3;
    if (m_keepComments) {
      m_out.append(m_in.substr(m_pos, end - m_pos));
    }
    m_pos = end;
  }

  void Tag() {
    ++m_pos;  // "<"
    std::string name;
    if (m_pos < m_in.size() && m_in[m_pos] == '/') {
      name += m_in[m_pos++];
    }
    while (m_pos < m_in.size() && m_in[m_pos] != ' ' && !AtTagEnd()) {
      name += m_in[m_pos++];
    }

    std::vector<Pair> declarations;
    std::vector<Pair> others;
    while (true) {
      while (m_pos < m_in.size() && m_in[m_pos] == ' ') {
        ++m_pos;
      }
      if (AtTagEnd()) {
        break;
      }
      Pair pair = ReadAttribute();
      if (pair.first.empty() || pair.second.empty()) {
        continue;
      }
      const bool declaration = pair.first == "xmlns" || pair.first.starts_with("xmlns:");
      Insert(declaration ? declarations : others, std::move(pair));
    }
    const bool selfClosed = At("/>");
    m_pos += selfClosed ? 2 : (m_pos < m_in.size() ? 1 : 0);

    m_out += '<';
    m_out += name;
    for (const auto* list : {&declarations, &others}) {
      for (const Pair& pair : *list) {
        m_out += ' ' + pair.first + "=\"" + pair.second + '"';
      }
    }
    m_out += '>';
    if (selfClosed) {
      m_out += "</" + name + '>';
    }
  }

  // One name and value; the name runs to a blank or "=", the value is quoted or runs to a blank.
  // Both also stop at the end of the tag, so a broken tag cannot swallow the text behind it.
  Pair ReadAttribute() {
    Pair pair;
    while (m_pos < m_in.size() && m_in[m_pos] != ' ' && m_in[m_pos] != '=' && !AtTagEnd()) {
      pair.first += m_in[m_pos++];
    }
    while (m_pos < m_in.size() && (m_in[m_pos] == ' ' || m_in[m_pos] == '=')) {
      ++m_pos;
    }
    if (m_pos < m_in.size() && (m_in[m_pos] == '"' || m_in[m_pos] == '\'')) {
      const char quote = m_in[m_pos++];
      const size_t close = m_in.find(quote, m_pos);
      const size_t end = close == std::string_view::npos ? m_in.size() : close;
      pair.second = m_in.substr(m_pos, end - m_pos);
      m_pos = close == std::string_view::npos ? end : end + 1;
    } else {
      while (m_pos < m_in.size() && m_in[m_pos] != ' ' && !AtTagEnd()) {
        pair.second += m_in[m_pos++];
      }
    }
    return pair;
  }

  // Scans from the end for the first pair whose name is greater and inserts in front of it.
  static void Insert(std::vector<Pair>& list, Pair pair) {
    for (size_t i = list.size(); i-- > 0;) {
      if (list[i].first > pair.first) {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), std::move(pair));
        return;
      }
    }
    list.push_back(std::move(pair));
  }

  std::string_view m_in;
  bool m_keepComments;
  size_t m_pos = 0;
  std::string m_out;
};

}  // namespace

int KZ4XML::mySHA1(const char* text, bool keepComments) try {
  m_result = text == nullptr ? std::string() : TextNormaliser(text, keepComments).Run();
  return 0;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XML::mySHA1", -1);
}
