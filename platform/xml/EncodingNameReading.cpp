#include "EncodingNameReading.h"

#include <iconv.h>
#include <strings.h>
#include <unicode/ucnv.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>

#include "XmlText.h"

namespace kz4::xml {
namespace {

constexpr char32_t kUndefined = 0xFFFFFFFF;
// Each of the 256 bytes read alone: its character, or kUndefined.
using Reading = std::array<char32_t, 256>;

// A name longer than any encoding's is nobody's; the cache keeps as many names as documents use.
constexpr size_t kLongestName = 64;
constexpr size_t kCachedNames = 256;

// glibc iconv's conversion of the bytes to UTF-32; nothing when it refuses them.
std::optional<std::u32string> IconvRead(iconv_t converter, std::string_view bytes) {
  ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::string in(bytes);
  std::vector<char32_t> out(bytes.size() + 1);
  char* inAt = in.data();
  char* outAt = reinterpret_cast<char*>(out.data());
  size_t inLeft = in.size();
  size_t outLeft = out.size() * sizeof(char32_t);
  if (::iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1) ||
      inLeft != 0) {
    return std::nullopt;
  }
  return std::u32string(out.data(), out.size() - outLeft / sizeof(char32_t));
}

std::optional<iconv_t> OpenIconv(const std::string& name) {
  const iconv_t converter = ::iconv_open("UTF-32LE", name.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    return std::nullopt;
  }
  return converter;
}

// glibc iconv's reading of each byte under the name; nothing when iconv knows no such name.
std::optional<Reading> IconvReading(const std::string& name) {
  const std::optional<iconv_t> converter = OpenIconv(name);
  if (!converter) {
    return std::nullopt;
  }
  Reading reading;
  for (size_t byte = 0; byte < reading.size(); ++byte) {
    const std::optional<std::u32string> read =
        IconvRead(*converter, std::string(1, static_cast<char>(byte)));
    reading[byte] = read && read->size() == 1 ? (*read)[0] : kUndefined;
  }
  ::iconv_close(*converter);
  return reading;
}

using IcuConverter = std::unique_ptr<UConverter, decltype(&ucnv_close)>;

IcuConverter OpenIcu(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  IcuConverter converter(ucnv_open(name.c_str(), &status), &ucnv_close);
  if (U_FAILURE(status)) {
    return IcuConverter(nullptr, &ucnv_close);
  }
  // A byte the table does not define stops the reading instead of turning into a substitute.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                      &status);
  return converter;
}

// ICU's reading of each byte under the name; nothing when ICU knows no such name.
std::optional<Reading> IcuReading(const std::string& name) {
  const IcuConverter converter = OpenIcu(name);
  if (!converter) {
    return std::nullopt;
  }
  Reading reading;
  for (size_t byte = 0; byte < reading.size(); ++byte) {
    ucnv_resetToUnicode(converter.get());
    const char in[1] = {static_cast<char>(byte)};
    UChar out[4] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter.get(), out, 4, in, 1, &status);
    reading[byte] = U_SUCCESS(status) && length == 1 ? out[0] : kUndefined;
  }
  return reading;
}

// Xerces's own transcoder (or ICU's under it) for the name; null when it knows no such name.
// Xerces is started for the question when nobody has started it yet.
class XercesTranscoder {
 public:
  explicit XercesTranscoder(const std::string& name) {
    if (xercesc::XMLPlatformUtils::fgTransService == nullptr) {
      xercesc::XMLPlatformUtils::Initialize();
      m_started = true;
    }
    xercesc::XMLTransService::Codes result = xercesc::XMLTransService::Ok;
    const std::u16string wide = ToXml(name);
    m_transcoder.reset(xercesc::XMLPlatformUtils::fgTransService->makeNewTranscoderFor(
        XmlPtr(wide), result, kBlock));
    if (result != xercesc::XMLTransService::Ok) {
      m_transcoder.reset();
    }
  }
  ~XercesTranscoder() {
    m_transcoder.reset();
    if (m_started) {
      xercesc::XMLPlatformUtils::Terminate();
    }
  }
  XercesTranscoder(const XercesTranscoder&) = delete;
  XercesTranscoder& operator=(const XercesTranscoder&) = delete;

  bool Known() const { return m_transcoder != nullptr; }

  // The UTF-16 units the bytes read as; nothing when the transcoder refuses them or leaves some.
  std::optional<std::u16string> Read(std::string_view bytes) const {
    std::vector<XMLCh> out(kBlock);
    std::vector<unsigned char> sizes(kBlock);
    XMLSize_t eaten = 0;
    try {
      const XMLSize_t made = m_transcoder->transcodeFrom(
          reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), out.data(), out.size(),
          eaten, sizes.data());
      if (eaten != bytes.size()) {
        return std::nullopt;
      }
      return std::u16string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(made));
    } catch (...) {
      return std::nullopt;
    }
  }

  Reading Bytes() const {
    Reading reading;
    for (size_t byte = 0; byte < reading.size(); ++byte) {
      const std::optional<std::u16string> read = Read(std::string(1, static_cast<char>(byte)));
      reading[byte] = read && read->size() == 1 ? (*read)[0] : kUndefined;
    }
    return reading;
  }

 private:
  static constexpr XMLSize_t kBlock = 64;
  bool m_started = false;
  std::unique_ptr<xercesc::XMLTranscoder> m_transcoder;
};

// libxml2's reading of the name: glibc iconv's table, ICU's where iconv knows no such name.
std::optional<Reading> Libxml2Reading(const std::string& name) {
  if (std::optional<Reading> reading = IconvReading(name)) {
    return reading;
  }
  return IcuReading(name);
}

// Whether libxml2's reading of the name takes a byte its table leaves undefined alone as the lead
// of a longer character: a multi-byte encoding, whose single bytes may look like a table's.
bool Libxml2ReadsLongerCharacters(const std::string& name, bool byIconv, const Reading& alone) {
  if (!byIconv) {
    const IcuConverter converter = OpenIcu(name);
    return !converter || ucnv_getMaxCharSize(converter.get()) > 1;
  }
  const std::optional<iconv_t> converter = OpenIconv(name);
  if (!converter) {
    return true;
  }
  bool longer = false;
  for (size_t lead = 0; lead < alone.size() && !longer; ++lead) {
    for (size_t trail = 0x21; trail < 0x100 && alone[lead] == kUndefined && !longer; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      longer = IconvRead(*converter, std::string_view(pair, 2)).has_value();
    }
  }
  ::iconv_close(*converter);
  return longer;
}

// A table's own reading in libxml2's terms, under its name or iconv's "CP" name of a Windows
// code page.
std::optional<Reading> AcceptedReading(const std::string& table, bool byIconv) {
  const std::string cpName =
      strncasecmp(table.c_str(), "windows-", 8) == 0 ? "CP" + table.substr(8) : table;
  if (byIconv) {
    std::optional<Reading> reading = IconvReading(table);
    return reading ? reading : IconvReading(cpName);
  }
  return IcuReading(table);
}

// Text in characters of one, two, three and four UTF-8 bytes, and what it reads as.
constexpr std::string_view kUtf8Probe = "A\xC5\xBC\xE2\x82\xAC\xF0\x9F\x98\x80";
constexpr std::u32string_view kUtf8ProbeRead = U"A\u017C\u20AC\U0001F600";
constexpr std::u16string_view kUtf8ProbeUnits = u"A\u017C\u20AC\U0001F600";

bool Libxml2ReadsUtf8(const std::string& name) {
  if (const std::optional<iconv_t> converter = OpenIconv(name)) {
    const bool utf8 = IconvRead(*converter, kUtf8Probe) == std::u32string(kUtf8ProbeRead) &&
                      !IconvRead(*converter, "\x80");
    ::iconv_close(*converter);
    return utf8;
  }
  const IcuConverter named = OpenIcu(name);
  const IcuConverter utf8 = OpenIcu("UTF-8");
  UErrorCode status = U_ZERO_ERROR;
  return named && utf8 &&
         std::string_view(ucnv_getName(named.get(), &status)) ==
             std::string_view(ucnv_getName(utf8.get(), &status));
}

bool IconvKnows(const std::string& name) {
  const std::optional<iconv_t> converter = OpenIconv(name);
  if (converter) {
    ::iconv_close(*converter);
  }
  return converter.has_value();
}

bool ReadAsUtf8(const std::string& name, const XercesTranscoder& xerces) {
  return xerces.Known() && Libxml2ReadsUtf8(name) &&
         xerces.Read(kUtf8Probe) == std::u16string(kUtf8ProbeUnits);
}

ResolvedEncoding Resolve(const std::string& name, std::span<const char* const> accepted) {
  ResolvedEncoding resolved;
  const XercesTranscoder xerces(name);
  const bool byIconv = IconvKnows(name);
  const std::optional<Reading> libxml2 = Libxml2Reading(name);
  if (!xerces.Known() || !libxml2) {
    return resolved;
  }
  if (ReadAsUtf8(name, xerces)) {
    resolved.reading = NameReading::kUtf8;
    return resolved;
  }
  const Reading read = xerces.Bytes();
  for (const char* table : accepted) {
    const std::optional<Reading> own = AcceptedReading(table, byIconv);
    if (!own || *own != *libxml2) {
      continue;
    }
    bool alike = true;
    for (size_t byte = 0; byte < own->size() && alike; ++byte) {
      alike = (*own)[byte] == kUndefined || read[byte] == (*own)[byte];
    }
    if (alike && !Libxml2ReadsLongerCharacters(name, byIconv, *libxml2)) {
      resolved.reading = NameReading::kSingleByte;
      resolved.table = table;
      return resolved;
    }
  }
  resolved.reading = NameReading::kReadAlikeNotHere;
  for (size_t byte = 0; byte < read.size(); ++byte) {
    if (read[byte] != kUndefined && (*libxml2)[byte] != kUndefined &&
        read[byte] != (*libxml2)[byte]) {
      resolved.reading = NameReading::kReadersDisagree;
    }
  }
  return resolved;
}

// Whether the name is one XML's EncName production allows: a letter, then letters, digits, '.',
// '_' and '-'. The libraries read other names too (they pass over some punctuation), which no
// XML reader takes in a declaration.
bool IsEncName(std::string_view name) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (name.empty() || name.size() > kLongestName || !letter(name.front())) {
    return false;
  }
  for (const char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') {
      return false;
    }
  }
  return true;
}

std::string Lowered(std::string_view name) {
  std::string lowered(name);
  for (char& c : lowered) {
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return lowered;
}

}  // namespace

ResolvedEncoding ResolveEncodingName(std::string_view declared,
                                     std::span<const char* const> accepted) {
  if (!IsEncName(declared)) {
    return {};
  }
  static std::mutex guard;
  static std::map<std::string, ResolvedEncoding> known;
  const std::string key = Lowered(declared);
  {
    const std::lock_guard<std::mutex> lock(guard);
    if (const auto found = known.find(key); found != known.end()) {
      return found->second;
    }
  }
  const ResolvedEncoding resolved = Resolve(std::string(declared), accepted);
  const std::lock_guard<std::mutex> lock(guard);
  if (known.size() < kCachedNames) {
    known.emplace(key, resolved);
  }
  return resolved;
}

bool NamesUtf8(std::string_view declared) {
  if (declared.size() == 5 && strncasecmp(declared.data(), "UTF-8", 5) == 0) {
    return true;
  }
  if (!IsEncName(declared)) {
    return false;
  }
  const std::string name(declared);
  return ReadAsUtf8(name, XercesTranscoder(name));
}

}  // namespace kz4::xml
