// SAX2 content handler that writes the events of one parse back as the exact text signatures are
// digested over: a fixed XML declaration, UTF-8, the formatter's escaping, attributes reordered,
// namespace declarations already in force dropped, every element as a start and an end tag.
// One handler serves one pass of KZ4XML::Parse3 or KZ4XML::ParseSha1.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

#include "HugePageRoom.h"

class XmlFormatHandler final : public xercesc::DefaultHandler, public xercesc::XMLFormatTarget {
 public:
  struct Switches {
    bool expandNamespaces = false;  // always false; changes nothing
    bool keptSecond = false;        // the caller's s2, kept; changes nothing
    bool keptThird = false;         // the caller's s3, kept; changes nothing
    // s4: an empty declaration is dropped unless an enclosing element declares the same name
    // with a non-empty value.
    bool dropUndeclarations = false;
    // s5: when false, repeated XML-DSig and XAdES namespace declarations are written again.
    bool strictSignatureNamespaces = false;
    // First pass of KZ4XML::ParseSha1: declarations and xml attributes met for the first time
    // are collected instead of written.
    bool firstPass = false;
  };

  struct Attribute {
    std::u16string name;
    std::u16string value;
  };

  // Writes the XML declaration at once. The formatter throws when it cannot make the encoding.
  XmlFormatHandler(const char* encoding, xercesc::XMLFormatter::UnRepFlags unRepFlags,
                   const Switches& switches);
  XmlFormatHandler(const XmlFormatHandler&) = delete;
  XmlFormatHandler& operator=(const XmlFormatHandler&) = delete;

  // ContentHandler
  void characters(const XMLCh* chars, XMLSize_t length) override;
  void endDocument() override;
  void ignorableWhitespace(const XMLCh* chars, XMLSize_t length) override;
  void processingInstruction(const XMLCh* target, const XMLCh* data) override;
  // LexicalHandler: reported only where the pass keeps comments.
  void comment(const XMLCh* chars, XMLSize_t length) override;
  void startElement(const XMLCh* uri, const XMLCh* localName, const XMLCh* qName,
                    const xercesc::Attributes& attributes) override;
  void endElement(const XMLCh* uri, const XMLCh* localName, const XMLCh* qName) override;

  // XMLFormatTarget
  void writeChars(const XMLByte* bytes, XMLSize_t count, xercesc::XMLFormatter* formatter) override;
  void flush() override {}

  // Hands the output written so far to drain whenever it reaches blockBytes, at the end of a
  // parser event (a block thus never ends inside a tag, a character or a pair held back), and
  // starts the output afresh: a pass over a large text then never holds it whole.
  using Drain = std::function<void(std::string_view)>;
  void SetDrain(Drain drain, size_t blockBytes);
  // Hands what is left of the output to the drain, at the end of a pass.
  void DrainRest();

  // Room for bytes of output, so that a pass over a large text writes without moving it; a
  // large room is asked for on huge pages, whose first writes fault 2 MiB at a time.
  void ReserveOutput(size_t bytes) { kz4::core::ReserveLargeText(m_output, bytes); }
  // The UTF-8 bytes written so far.
  const std::string& Output() const { return m_output; }
  // The bytes written, handed over at the end of a pass; the handler is left empty.
  std::string TakeOutput() { return std::move(m_output); }
  bool HasApex() const { return m_hasApex; }
  // Byte offset in Output() just behind the first element's name in its start tag.
  size_t ApexNameEnd() const { return m_apexNameEnd; }
  // First pass: every declaration and xml attribute met for the first time, in document order.
  const std::vector<Attribute>& Collected() const { return m_collected; }
  // The collected pairs as attribute text, each as a blank, the name, "=" and the value between
  // double quotes with the formatter's attribute escaping, in collection order (UTF-8).
  std::string CollectedAttributesText() const;

 private:
  // Character data of one event or block, pairs complete: UTF-8 written here where it is the
  // characters' own bytes, the rest through the formatter.
  void WriteCharacters(const XMLCh* chars, XMLSize_t length);
  // The first unit of a pair held back at the end of a block, written as it stands when the
  // next event is not the block with its second unit.
  void WriteHeldSurrogate();
  // Character data through the formatter: "&", "<" and ">" escaped, carriage returns as they
  // stand.
  void FormatCharacters(const XMLCh* chars, XMLSize_t length);
  // The drain's turn at the end of an event.
  void DrainFullBlock();
  enum class Kind { kDeclaration, kXml, kOrdinary };

  // An attribute waiting to be written on the current start tag.
  struct Placed {
    std::u16string name;
    std::u16string value;
    std::u16string prefix;
    std::u16string uri;
    Kind kind;
  };

  struct InScope {
    std::u16string name;
    std::u16string value;
    size_t depth;
  };

  struct PrefixBinding {
    std::u16string declarationName;
    std::u16string prefix;  // with its colon; empty for the default namespace
    std::u16string uri;
  };

  // A prefix bound to a URI beginning "http://www.w3.org" while its declaring element is open.
  struct W3cPrefix {
    std::u16string prefix;  // without colon
    size_t depth;
    long rebindDepth;  // -1 while not re-bound
  };

  static Kind KindOf(const std::u16string& name);
  static std::u16string PrefixOf(const std::u16string& name);

  // For a declaration or xml attribute: false when it is not written on this element;
  // sets collectedNow when the first pass takes it for the apex.
  bool AdmitScoped(const std::u16string& name, const std::u16string& value, Kind kind, size_t depth,
                   bool& collectedNow);
  const std::u16string* UriOfPrefix(const std::u16string& prefix) const;
  bool GoesBefore(const Placed& a, const Placed& k, const std::u16string& elementPrefix) const;
  bool IsOpenW3cPrefix(const std::u16string& prefix) const;

  void WriteRaw(const std::u16string& text);
  void WriteRaw(const XMLCh* text);
  // The units through the formatter with the escapes given; a text of printable ASCII that no
  // escape list holds is written here as its bytes, which is what the formatter makes of it.
  void WriteFormatted(const XMLCh* chars, XMLSize_t length,
                      xercesc::XMLFormatter::EscapeFlags escapes);

  std::string m_output;
  Drain m_drain;
  size_t m_drainBlockBytes = 0;
  XMLCh m_heldHighSurrogate = 0;
  xercesc::XMLFormatter m_formatter;
  Switches m_switches;

  std::u16string m_apex;
  bool m_hasApex = false;
  size_t m_apexNameEnd = 0;

  std::vector<std::u16string> m_elements;
  std::vector<InScope> m_inScope;
  std::vector<PrefixBinding> m_prefixes;
  std::vector<W3cPrefix> m_w3cPrefixes;
  std::vector<Attribute> m_collected;
};
