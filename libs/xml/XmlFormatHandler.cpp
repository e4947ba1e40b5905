#include "XmlFormatHandler.h"

#include <algorithm>
#include <array>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <xercesc/sax2/Attributes.hpp>

#include "XmlText.h"
#include "XmlUris.h"

namespace {

using xercesc::XMLFormatter;

constexpr kz4::uri::Utf16Uri kXmlDsigNamespace(kz4::uri::kXmlDsig);
constexpr kz4::uri::Utf16Uri kXadesNamespace(kz4::uri::kXades132);
constexpr kz4::uri::Utf16Uri kW3cUriStart(kz4::uri::kW3cStart);
constexpr std::u16string_view kDeclarationStart = u"xmlns:";

std::u16string Text(const XMLCh* text) {
  return text == nullptr ? std::u16string()
                         : std::u16string(reinterpret_cast<const char16_t*>(text));
}

// Collects formatter output into a string, for text built apart from the main output.
class StringTarget final : public xercesc::XMLFormatTarget {
 public:
  void writeChars(const XMLByte* bytes, XMLSize_t count, XMLFormatter*) override {
    m_text.append(reinterpret_cast<const char*>(bytes), count);
  }
  void flush() override {}
  const std::string& Text() const { return m_text; }

 private:
  std::string m_text;
};

// The ASCII units written in character data as their own byte: all but "&", "<" and ">", which
// the formatter escapes. A carriage return is written as it stands (see FormatCharacters), here
// as in the formatter: one per line of a text with "&#13;" line ends.
constexpr std::array<bool, 0x80> kAsciiWrittenAsItsByte = [] {
  std::array<bool, 0x80> written{};
  written.fill(true);
  written['&'] = false;
  written['<'] = false;
  written['>'] = false;
  return written;
}();

// The units the formatter writes as their own byte whatever its escape style (UTF-8 output):
// printable ASCII but for the five characters its escape lists hold.
constexpr std::array<bool, 0x80> kPlainInEveryStyle = [] {
  std::array<bool, 0x80> plain{};
  for (size_t unit = 0x20; unit < 0x7F; ++unit) {
    plain[unit] = true;
  }
  for (const char escaped : {'&', '<', '>', '"', '\''}) {
    plain[static_cast<unsigned char>(escaped)] = false;
  }
  return plain;
}();

// Without escapes the formatter writes every printable ASCII unit as its byte.
constexpr std::array<bool, 0x80> kPlainUnescaped = [] {
  std::array<bool, 0x80> plain{};
  for (size_t unit = 0x20; unit < 0x7F; ++unit) {
    plain[unit] = true;
  }
  return plain;
}();

bool IsSurrogate(XMLCh unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool IsHighSurrogate(XMLCh unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(XMLCh unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Where the run of units from at on that are written as their own byte (kAsciiWrittenAsItsByte)
// ends: eight units at a time where the processor allows it, the rest one by one.
XMLSize_t AsciiRunEnd(const XMLCh* chars, XMLSize_t at, XMLSize_t length) {
#if defined(__SSE2__)
  const __m128i beyondAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i ampersand = _mm_set1_epi16('&');
  const __m128i open = _mm_set1_epi16('<');
  const __m128i close = _mm_set1_epi16('>');
  for (; at + 8 <= length; at += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + at));
    const __m128i ascii =
        _mm_cmpeq_epi16(_mm_and_si128(units, beyondAscii), _mm_setzero_si128());
    const __m128i escaped =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, ampersand), _mm_cmpeq_epi16(units, open)),
                     _mm_cmpeq_epi16(units, close));
    if (_mm_movemask_epi8(_mm_andnot_si128(escaped, ascii)) != 0xFFFF) {
      break;
    }
  }
#endif
  while (at < length && chars[at] < 0x80 && kAsciiWrittenAsItsByte[chars[at]]) {
    ++at;
  }
  return at;
}

// The ASCII units as their bytes.
void NarrowAscii(const XMLCh* chars, XMLSize_t count, char* out) {
  XMLSize_t at = 0;
#if defined(__SSE2__)
  for (; at + 8 <= count; at += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + at));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(units, units));
  }
#endif
  for (; at < count; ++at) {
    out[at] = static_cast<char>(chars[at]);
  }
}

// Appends to out the UTF-8 bytes of the units from at on, for as long as each is written as its
// bytes and a surrogate comes as the first of a pair; answers where it stopped.
XMLSize_t AppendUtf8(const XMLCh* chars, XMLSize_t at, XMLSize_t length, std::string& out) {
  while (at < length) {
    const XMLSize_t end = AsciiRunEnd(chars, at, length);
    if (end > at) {
      const size_t written = out.size();
      out.resize(written + (end - at));
      NarrowAscii(chars + at, end - at, out.data() + written);
      at = end;
      continue;
    }
    const char32_t unit = chars[at];
    if (unit < 0x80) {
      return at;
    }
    if (unit < 0x800) {
      out += static_cast<char>(0xC0 | (unit >> 6));
      out += static_cast<char>(0x80 | (unit & 0x3F));
      ++at;
    } else if (!IsSurrogate(static_cast<XMLCh>(unit))) {
      out += static_cast<char>(0xE0 | (unit >> 12));
      out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (unit & 0x3F));
      ++at;
    } else if (unit <= 0xDBFF && at + 1 < length && chars[at + 1] >= 0xDC00 &&
               chars[at + 1] <= 0xDFFF) {
      const char32_t point = 0x10000 + ((unit - 0xD800) << 10) + (chars[at + 1] - 0xDC00);
      out += static_cast<char>(0xF0 | (point >> 18));
      out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
      at += 2;
    } else {
      return at;
    }
  }
  return at;
}

}  // namespace

XmlFormatHandler::XmlFormatHandler(const char* encoding, XMLFormatter::UnRepFlags unRepFlags,
                                   const Switches& switches)
    : m_formatter(encoding, nullptr, this, XMLFormatter::NoEscapes, unRepFlags),
      m_switches(switches) {
  WriteRaw(u"<?xml version=\"1.0\" encoding=\"");
  WriteRaw(m_formatter.getEncodingName());
  WriteRaw(u"\"?>\n");
}

void XmlFormatHandler::writeChars(const XMLByte* bytes, XMLSize_t count, XMLFormatter*) {
  m_output.append(reinterpret_cast<const char*>(bytes), count);
}

void XmlFormatHandler::SetDrain(Drain drain, size_t blockBytes) {
  m_drain = std::move(drain);
  m_drainBlockBytes = blockBytes;
}

void XmlFormatHandler::DrainFullBlock() {
  if (m_output.size() >= m_drainBlockBytes) {
    DrainRest();
  }
}

void XmlFormatHandler::DrainRest() {
  if (m_drain && !m_output.empty()) {
    m_drain(m_output);
    m_output.clear();
  }
}

void XmlFormatHandler::WriteRaw(const std::u16string& text) {
  WriteFormatted(kz4::xml::XmlPtr(text), text.size(), XMLFormatter::NoEscapes);
}

void XmlFormatHandler::WriteRaw(const XMLCh* text) {
  if (text != nullptr) {
    WriteFormatted(text, std::char_traits<XMLCh>::length(text), XMLFormatter::NoEscapes);
  }
}

void XmlFormatHandler::WriteFormatted(const XMLCh* chars, XMLSize_t length,
                                      XMLFormatter::EscapeFlags escapes) {
  // Names, markup and most attribute values are short runs of plain ASCII: the formatter's
  // escape scan and transcoder would give their bytes back unchanged.
  const std::array<bool, 0x80>& plain =
      escapes == XMLFormatter::NoEscapes ? kPlainUnescaped : kPlainInEveryStyle;
  if (!std::all_of(chars, chars + length,
                   [&](XMLCh unit) { return unit < 0x80 && plain[unit]; })) {
    m_formatter.formatBuf(chars, length, escapes);
    return;
  }
  const size_t written = m_output.size();
  m_output.resize(written + length);
  std::transform(chars, chars + length, m_output.begin() + static_cast<std::ptrdiff_t>(written),
                 [](XMLCh unit) { return static_cast<char>(unit); });
}

void XmlFormatHandler::characters(const XMLCh* chars, XMLSize_t length) {
  // The parser hands long character data over in blocks, which may end between the two units of
  // a surrogate pair: the first is held until the next block (or the next event) comes.
  if (length == 0) {
    return;
  }
  if (m_heldHighSurrogate != 0) {
    const XMLCh pair[2] = {m_heldHighSurrogate, chars[0]};
    m_heldHighSurrogate = 0;
    const bool paired = IsLowSurrogate(chars[0]);
    WriteCharacters(pair, paired ? 2 : 1);
    chars += paired ? 1 : 0;
    length -= paired ? 1 : 0;
  }
  if (length > 0 && IsHighSurrogate(chars[length - 1])) {
    m_heldHighSurrogate = chars[length - 1];
    --length;
  }
  WriteCharacters(chars, length);
  DrainFullBlock();
}

void XmlFormatHandler::WriteHeldSurrogate() {
  if (m_heldHighSurrogate != 0) {
    const XMLCh unit = m_heldHighSurrogate;
    m_heldHighSurrogate = 0;
    WriteCharacters(&unit, 1);
  }
}

void XmlFormatHandler::endDocument() { WriteHeldSurrogate(); }

void XmlFormatHandler::WriteCharacters(const XMLCh* chars, XMLSize_t length) {
  // Most character data is written as its UTF-8 bytes: those units are encoded here, a run of
  // ASCII at a time, rather than one by one through the formatter's escape look-ups and
  // transcoder. The formatter keeps what it writes otherwise.
  XMLSize_t at = 0;
  while (at < length) {
    at = AppendUtf8(chars, at, length, m_output);
    if (at == length) {
      break;
    }
    if (IsSurrogate(chars[at])) {
      // Unpaired: the rest goes the formatter's way, whatever it makes of it.
      FormatCharacters(chars + at, length - at);
      return;
    }
    FormatCharacters(chars + at, 1);
    ++at;
  }
}

void XmlFormatHandler::FormatCharacters(const XMLCh* chars, XMLSize_t length) {
  // Character data escapes "&", "<" and ">" only. Xerces-C 3.2's CharEscapes also turns a
  // carriage return (which can only come from a character reference) into "&#xD;", so carriage
  // returns are written apart, as they stand.
  XMLSize_t start = 0;
  for (XMLSize_t i = 0; i <= length; ++i) {
    if (i == length || chars[i] == u'\r') {
      if (i > start) {
        m_formatter.formatBuf(chars + start, i - start, XMLFormatter::CharEscapes);
      }
      if (i < length) {
        m_formatter.formatBuf(chars + i, 1, XMLFormatter::NoEscapes);
      }
      start = i + 1;
    }
  }
}

void XmlFormatHandler::ignorableWhitespace(const XMLCh* chars, XMLSize_t length) {
  WriteHeldSurrogate();
  m_formatter.formatBuf(chars, length, XMLFormatter::NoEscapes);
  DrainFullBlock();
}

void XmlFormatHandler::processingInstruction(const XMLCh* target, const XMLCh* data) {
  WriteHeldSurrogate();
  WriteRaw(u"<?");
  WriteRaw(target);
  if (data != nullptr && data[0] != 0) {
    WriteRaw(u" ");
    WriteRaw(data);
  }
  WriteRaw(u"?>");
  DrainFullBlock();
}

void XmlFormatHandler::comment(const XMLCh* chars, XMLSize_t length) {
  WriteHeldSurrogate();
  WriteRaw(u"<!--");
  m_formatter.formatBuf(chars, length, XMLFormatter::NoEscapes);
  WriteRaw(u"-->");
  DrainFullBlock();
}

XmlFormatHandler::Kind XmlFormatHandler::KindOf(const std::u16string& name) {
  if (name == u"xmlns" || name.starts_with(kDeclarationStart)) {
    return Kind::kDeclaration;
  }
  if (name == u"xml" || name.starts_with(u"xml:")) {
    return Kind::kXml;
  }
  return Kind::kOrdinary;
}

// The part up to and including the first colon, unless that colon is the first character.
std::u16string XmlFormatHandler::PrefixOf(const std::u16string& name) {
  const size_t colon = name.find(u':');
  if (colon == std::u16string::npos || colon == 0) {
    return {};
  }
  return name.substr(0, colon + 1);
}

const std::u16string* XmlFormatHandler::UriOfPrefix(const std::u16string& prefix) const {
  for (auto it = m_prefixes.rbegin(); it != m_prefixes.rend(); ++it) {
    if (it->prefix == prefix) {
      return &it->uri;
    }
  }
  return nullptr;
}

bool XmlFormatHandler::IsOpenW3cPrefix(const std::u16string& prefix) const {
  return std::any_of(m_w3cPrefixes.begin(), m_w3cPrefixes.end(), [&](const W3cPrefix& entry) {
    return entry.rebindDepth == -1 && entry.prefix == prefix;
  });
}

bool XmlFormatHandler::AdmitScoped(const std::u16string& name, const std::u16string& value,
                                   Kind kind, size_t depth, bool& collectedNow) {
  collectedNow = false;
  if (kind == Kind::kDeclaration) {
    // The prefix table follows the document, not the scopes: the latest non-empty binding wins.
    std::erase_if(m_prefixes,
                  [&](const PrefixBinding& entry) { return entry.declarationName == name; });
    if (!value.empty()) {
      std::u16string prefix =
          name == u"xmlns" ? std::u16string() : name.substr(kDeclarationStart.size()) + u":";
      m_prefixes.push_back({name, std::move(prefix), value});
    }

    const auto newest = std::find_if(m_inScope.rbegin(), m_inScope.rend(),
                                     [&](const InScope& entry) { return entry.name == name; });
    const bool signatureNamespace =
        value == kXmlDsigNamespace.View() || value == kXadesNamespace.View();
    const bool redundant = newest != m_inScope.rend() && newest->value == value &&
                           (m_switches.strictSignatureNamespaces || !signatureNamespace);
    if (redundant) {
      return false;
    }
    if (value.empty() && m_switches.dropUndeclarations &&
        std::none_of(m_inScope.begin(), m_inScope.end(), [&](const InScope& entry) {
          return entry.name == name && !entry.value.empty();
        })) {
      return false;
    }

    if (name.starts_with(kDeclarationStart)) {
      const std::u16string prefix = name.substr(kDeclarationStart.size());
      if (value.starts_with(kW3cUriStart.View())) {
        m_w3cPrefixes.push_back({prefix, depth, -1});
      } else {
        for (auto& entry : m_w3cPrefixes) {
          if (entry.prefix == prefix && entry.rebindDepth == -1) {
            entry.rebindDepth = static_cast<long>(depth);
          }
        }
      }
    }
  }

  if (m_switches.firstPass &&
      std::none_of(m_collected.begin(), m_collected.end(),
                   [&](const Attribute& entry) { return entry.name == name; })) {
    m_collected.push_back({name, value});
    collectedNow = true;
  }
  m_inScope.push_back({name, value, depth});
  return true;
}

// The placement rules, numbered 1 to 5: true when the new attribute a goes in front of the placed
// attribute k. The rules are not a sort order: the result depends on the input order.
bool XmlFormatHandler::GoesBefore(const Placed& a, const Placed& k,
                                  const std::u16string& elementPrefix) const {
  const bool bothOrdinary = a.kind == Kind::kOrdinary && k.kind == Kind::kOrdinary;
  // 1. Ordinary attributes of different prefixes.
  if (bothOrdinary && a.prefix != k.prefix) {
    if (a.prefix.empty() && !k.prefix.empty() && k.prefix != elementPrefix &&
        !elementPrefix.empty()) {
      return true;
    }
    if (!a.prefix.empty() && !k.prefix.empty() && a.uri < k.uri) {
      return true;
    }
  }
  // 2. Declarations first, by name.
  if (a.kind == Kind::kDeclaration && (k.kind != Kind::kDeclaration || k.name > a.name)) {
    return true;
  }
  // 3. Ordinary attributes by name, before xml attributes.
  if (a.kind == Kind::kOrdinary &&
      (k.kind == Kind::kXml || (k.kind == Kind::kOrdinary && k.name > a.name))) {
    return true;
  }
  // 4. xml attributes by name.
  if (a.kind == Kind::kXml && k.kind == Kind::kXml && k.name > a.name) {
    return true;
  }
  // 5. Behind attributes of an open W3C prefix; names beginning "xmlns" forward.
  if (bothOrdinary) {
    const size_t colon = k.name.find(u':');
    if (colon != std::u16string::npos && IsOpenW3cPrefix(k.name.substr(0, colon))) {
      return true;
    }
    if (a.name.starts_with(u"xmlns") && (a.prefix.empty() || a.uri > k.uri)) {
      return true;
    }
  }
  return false;
}

void XmlFormatHandler::startElement(const XMLCh*, const XMLCh*, const XMLCh* qName,
                                    const xercesc::Attributes& attributes) {
  WriteHeldSurrogate();
  const std::u16string name = Text(qName);
  const bool isApex = !m_hasApex;
  if (isApex) {
    m_apex = name;
    m_hasApex = true;
  }
  m_elements.push_back(name);
  const size_t depth = m_elements.size() - 1;
  WriteRaw(u"<");
  WriteRaw(name);
  if (isApex) {
    m_apexNameEnd = m_output.size();
  }

  const std::u16string elementPrefix = PrefixOf(name);
  std::vector<Placed> placed;
  for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
    Placed attribute;
    attribute.name = Text(attributes.getQName(i));
    attribute.value = Text(attributes.getValue(i));
    attribute.kind = KindOf(attribute.name);
    attribute.prefix = PrefixOf(attribute.name);
    if (attribute.kind == Kind::kOrdinary && !attribute.prefix.empty()) {
      // Only declarations met so far count, not those later in this start tag.
      if (const std::u16string* uri = UriOfPrefix(attribute.prefix)) {
        attribute.uri = *uri;
      }
    }
    if (attribute.kind != Kind::kOrdinary) {
      bool collectedNow = false;
      if (!AdmitScoped(attribute.name, attribute.value, attribute.kind, depth, collectedNow) ||
          collectedNow) {
        continue;
      }
    }
    const auto before = std::find_if(placed.begin(), placed.end(), [&](const Placed& k) {
      return GoesBefore(attribute, k, elementPrefix);
    });
    placed.insert(before, std::move(attribute));
  }

  for (const Placed& attribute : placed) {
    WriteRaw(u" ");
    WriteRaw(attribute.name);
    WriteRaw(u"=\"");
    WriteFormatted(kz4::xml::XmlPtr(attribute.value), attribute.value.size(),
                   XMLFormatter::AttrEscapes);
    WriteRaw(u"\"");
  }
  WriteRaw(u">");
  DrainFullBlock();
}

void XmlFormatHandler::endElement(const XMLCh*, const XMLCh*, const XMLCh* qName) {
  WriteHeldSurrogate();
  if (!m_elements.empty()) {
    m_elements.pop_back();
  }
  const size_t closedDepth = m_elements.size();
  for (size_t i = m_w3cPrefixes.size(); i-- > 0;) {
    W3cPrefix& entry = m_w3cPrefixes[i];
    if (entry.rebindDepth >= static_cast<long>(closedDepth)) {
      entry.rebindDepth = -1;
    }
    if (entry.depth >= closedDepth) {
      m_w3cPrefixes.erase(m_w3cPrefixes.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  while (!m_inScope.empty() && m_inScope.back().depth >= closedDepth) {
    m_inScope.pop_back();
  }
  WriteRaw(u"</");
  WriteRaw(qName);
  WriteRaw(u">");
  DrainFullBlock();
}

std::string XmlFormatHandler::CollectedAttributesText() const {
  StringTarget target;
  XMLFormatter formatter("UTF-8", nullptr, &target, XMLFormatter::NoEscapes,
                         XMLFormatter::UnRep_CharRef);
  for (const Attribute& attribute : m_collected) {
    const std::u16string head = u" " + attribute.name + u"=\"";
    formatter.formatBuf(kz4::xml::XmlPtr(head), head.size(), XMLFormatter::NoEscapes);
    formatter.formatBuf(kz4::xml::XmlPtr(attribute.value), attribute.value.size(),
                        XMLFormatter::AttrEscapes);
    formatter.formatBuf(kz4::xml::XmlPtr(u"\""), 1, XMLFormatter::NoEscapes);
  }
  return target.Text();
}
