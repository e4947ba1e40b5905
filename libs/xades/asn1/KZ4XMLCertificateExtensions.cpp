// KZ4XMLCertificate::DescribeCertificateExtensions: entries for basic constraints, certificate
// policies, key usage and extended key usage, each checked strictly against its DER structure.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Asn1Text.h"
#include "KZ4XMLCertificate.h"

namespace {

using Entry = std::vector<std::string>;

// The dotted form, label and name become the first three texts of an entry, in that order. The hex
// form only selects the function that builds the entry, so it must be lower-case like the value it
// is compared with.
struct KindHeader {
  const char* oidHex;
  const char* dotted;
  const char* label;
  const char* name;
};

constexpr KindHeader kBasicConstraints = {"551d13", "2.5.29.19", "Podstawowe warunki ograniczające",
                                          "basicConstraints"};
constexpr KindHeader kCertificatePolicies = {"551d20", "2.5.29.32", "Zasady certyfikatu",
                                             "certificatePolicies"};
constexpr KindHeader kKeyUsage = {"551d0f", "2.5.29.15", "Użycie klucza", "keyusage"};
constexpr KindHeader kExtendedKeyUsage = {"551d25", "2.5.29.37", "Użycie klucza rozszerzonego",
                                          "Użycie klucza rozszerzonego"};

// One flag of the key usage byte with the two texts that KeyUsage appends when the flag is set.
struct KeyUsageBit {
  uint32_t bit;
  const char* name;
  const char* description;
};

// The row order is the order in which the usages appear in an entry.
constexpr KeyUsageBit kKeyUsageBits[] = {
    {0x80, "digitalSignature", "klucz do realizacji podpisu elektronicznego"},
    {0x40, "nonRepudiation", "klucz związany z realizacją usług niezaprzeczalych"},
    {0x20, "keyEncipherment", "klucz do wymiany danych"},
    {0x10, "dataEncipherment", "klucz do szyfrowania danych"},
    {0x08, "keyAgreement", "klucz do uzgadniania danych"},
    {0x04, "keyCertSign", "klucz do podpisywania ceryfikatów i zaświadczeń certyfikacyjnych"},
    {0x02, "cRLSign", "klucz do podpisywania list CRL"},
    {0x01, "encipherOnly", "klucz tylko do szyfrowania"},
};

// Only the time-stamping purpose has a label of its own; any other is shown by its dotted form.
constexpr char kTimeStampingPurpose[] = "1.3.6.1.5.5.7.3.8";
constexpr char kTimeStampingLabel[] = "Sygnatura czasowa";

Entry Header(const KindHeader& kind) { return {kind.dotted, kind.label, kind.name}; }

bool Load(KZ4XMLObject& document, const std::string& xml) {
  // The empty check makes an element that getElement did not find count as a failed load.
  return !xml.empty() && document.setXml(xml.c_str(), true) >= 0;
}

bool LoadHex(KZ4XMLObject& document, std::string hex) {
  const std::vector<unsigned char> bytes = HexTextToBytes(hex);
  // Without any bytes the document is left untouched. Some callers ignore the result and rely on
  // the checks that follow.
  return !bytes.empty() && document.setBer(bytes) >= 0;
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// True when the child's text names the type and the child has no child elements.
bool ChildIsPrimitive(const std::string& child, const char* opening) {
  // The opening text is passed without its closing bracket, so a tag with attributes matches too.
  // The text is searched anywhere in the child; requiring that there are no child elements keeps a
  // nested tag from matching.
  KZ4XMLObject document;
  return !child.empty() && Contains(child, opening) && Load(document, child) &&
         document.getElement("./.", 0).empty();
}

// OBJECT IDENTIFIER, critical BOOLEAN, OCTET STRING and nothing else.
bool StructureTest(KZ4XMLObject& extension) {
  return ChildIsPrimitive(extension.getElement("SEQUENCE/.", 0), "<OBJECT_IDENTIFIER") &&
         ChildIsPrimitive(extension.getElement("SEQUENCE/.", 1), "<BOOLEAN") &&
         ChildIsPrimitive(extension.getElement("SEQUENCE/.", 2), "<OCTET_STRING") &&
         extension.getElement("SEQUENCE/.", 3).empty();
}

std::string UpToZero(std::string hex) {
  const std::vector<unsigned char> bytes = HexTextToBytes(hex);
  std::string text(bytes.begin(), bytes.end());
  // With no zero byte, find gives npos and substr keeps the whole text.
  return text.substr(0, text.find('\0'));
}

// An entry has four or six texts: the header and an empty text when the structure test fails, the
// header and the value when the content is inconsistent, and two more texts for the CA flag and
// path length otherwise. The value 30060101ff020100 adds "UC" and "00".
Entry BasicConstraints(KZ4XMLObject& extension) {
  Entry entry = Header(kBasicConstraints);
  if (!StructureTest(extension)) {
    entry.emplace_back();
    return entry;
  }
  const std::string value = extension.getValue("SEQUENCE/OCTET_STRING", 0);
  KZ4XMLObject content;
  LoadHex(content, value);
  const std::string ca = content.getValue("SEQUENCE/BOOLEAN", 0);
  const std::string pathLength = content.getValue("SEQUENCE/INTEGER", 0);
  // Both fields are optional, but a missing one is accepted only if nothing with a value stands in
  // its position. An empty SEQUENCE (3000) passes with two empty texts; a SEQUENCE with only an
  // INTEGER does not, because its first child has a value and is no BOOLEAN.
  const bool consistent = (!ca.empty() || content.getValue("SEQUENCE/.", 0).empty()) &&
                          (!pathLength.empty() || content.getValue("SEQUENCE/.", 1).empty());
  entry.push_back(value);
  if (consistent) {
    // DER encodes TRUE as the single byte ff; any other content gives the empty text.
    entry.push_back(ca == "ff" ? "UC" : "");
    entry.push_back(pathLength);
  }
  return entry;
}

// Appends the qualifiers of the one policy; false when one of them is not understood.
bool PolicyQualifiers(KZ4XMLObject& policies, Entry& entry) {
  for (int k = 0;; ++k) {
    const std::string qualifierXml = policies.getElement("SEQUENCE/SEQUENCE/SEQUENCE/.", k);
    if (qualifierXml.empty()) {
      return true;
    }
    KZ4XMLObject qualifier;
    // The qualifier must be a SEQUENCE that starts with its identifier, since the reads below take
    // the content from index 1.
    if (!Load(qualifier, qualifierXml) ||
        !Contains(qualifier.getElement(".", 0), "<SEQUENCE><OBJECT_IDENTIFIER>")) {
      return false;
    }
    const std::string id = qualifier.getValue("SEQUENCE/OBJECT_IDENTIFIER", 0);
    const std::string second = qualifier.getElement("SEQUENCE/.", 1);
    const bool single = qualifier.getElement("SEQUENCE/.", 2).empty();
    // This is 1.3.6.1.5.5.7.2.1, the pointer to a certification practice statement, whose content
    // is an IA5String.
    if (id == "2b06010505070201" && single && Contains(second, "<IA5String>")) {
      const std::string text = qualifier.getValue("SEQUENCE/.", 1);
      if (text.empty()) {
        return false;
      }
      entry.push_back(id);
      entry.push_back(UpToZero(text));
    } else if (id == "2b06010505070202" && single && Contains(second, "<SEQUENCE>") &&
               !qualifier.getElement("SEQUENCE/SEQUENCE/.", 0).empty() &&
               qualifier.getElement("SEQUENCE/SEQUENCE/.", 1).empty()) {
      const std::string notice = qualifier.getElement("SEQUENCE/SEQUENCE/.", 0);
      const std::string text = qualifier.getValue("SEQUENCE/SEQUENCE/.", 0);
      if ((!Contains(notice, "<VisibleString>") && !Contains(notice, "<BMPString>") &&
           !Contains(notice, "<UTF8String>")) ||
          text.empty()) {
        return false;
      }
      entry.push_back(id);
      entry.push_back(UpToZero(text));
    } else {
      return false;
    }
  }
}

// The length of the entry tells how far the reading got: three texts when the structure test fails
// or the value is empty, four when only the value could be given, and two more for each qualifier
// when all of them were understood.
Entry CertificatePolicies(KZ4XMLObject& extension) {
  Entry entry = Header(kCertificatePolicies);
  const std::string value = extension.getValue("SEQUENCE/OCTET_STRING", 0);
  if (!StructureTest(extension) || value.empty()) {
    return entry;
  }
  entry.push_back(value);
  KZ4XMLObject policies;
  if (!LoadHex(policies, value)) {
    return entry;
  }
  // Qualifiers are read only for a single policy made of an identifier and one non-empty qualifier
  // list. Two policies, or one without qualifiers, are not an error: the entry then ends with the
  // value. PolicyQualifiers depends on this check, as its path would otherwise mix the qualifiers
  // of several policies.
  const bool shaped =
      policies.getElement(".", 1).empty() &&
      Contains(policies.getElement("SEQUENCE/.", 0), "<SEQUENCE><SEQUENCE") &&
      policies.getElement("SEQUENCE/.", 1).empty() &&
      Contains(policies.getElement("SEQUENCE/SEQUENCE/.", 0), "<OBJECT_IDENTIFIER>") &&
      policies.getElement("SEQUENCE/SEQUENCE/OBJECT_IDENTIFIER/.", 0).empty() &&
      Contains(policies.getElement("SEQUENCE/SEQUENCE/.", 1), "<SEQUENCE>") &&
      policies.getElement("SEQUENCE/SEQUENCE/.", 2).empty() &&
      Contains(policies.getElement("SEQUENCE/SEQUENCE/SEQUENCE/.", 0), "<SEQUENCE>");
  if (shaped && !PolicyQualifiers(policies, entry)) {
    // Four is the three header texts plus the value, so this removes the pairs added before the
    // qualifier that failed.
    entry.resize(4);
  }
  return entry;
}

// Does not use StructureTest, so an extension without a critical flag is described too. The value
// is added even when empty, which gives every entry at least four texts.
Entry KeyUsage(KZ4XMLObject& extension) {
  Entry entry = Header(kKeyUsage);
  const std::string value = extension.getValue("SEQUENCE/OCTET_STRING", 0);
  entry.push_back(value);
  KZ4XMLObject content;
  LoadHex(content, value);
  const std::string bits = content.getValue("BIT_STRING", 0);
  uint32_t number = 0;
  // The content must be one element without children, with two or four hex digits. ParseHexNumber
  // comes last because it fills the number that the loop below uses, and it runs only when the
  // other checks have passed.
  if (!content.getElement("./.", 0).empty() || !content.getElement(".", 1).empty() ||
      (bits.size() != 2 && bits.size() != 4) || !ParseHexNumber(bits, &number)) {
    return entry;
  }
  for (const KeyUsageBit& usage : kKeyUsageBits) {
    // A byte a0 is 80 plus 20, so it adds digitalSignature and then keyEncipherment, each followed
    // by its description.
    if ((number & 0xFF & usage.bit) != 0) {
      entry.push_back(usage.name);
      entry.push_back(usage.description);
    }
  }
  return entry;
}

// "1.3" and one arc per further byte; empty when the text is not such an identifier.
std::string KeyPurposeDotted(const std::string& hex) {
  if (hex.size() < 2 || hex.size() % 2 != 0) {
    return {};
  }
  uint32_t first = 0;
  // The first byte packs two arcs as 40 times the first plus the second: 2b is 43, which is 1 and
  // 3. For example, 2b06010505070308 becomes 1.3.6.1.5.5.7.3.8.
  if (!ParseHexNumber(hex.substr(0, 2), &first) || first != 0x2B) {
    return {};
  }
  std::string dotted = "1.3";
  for (size_t i = 2; i < hex.size(); i += 2) {
    uint32_t arc = 0;
    if (!ParseHexNumber(hex.substr(i, 2), &arc)) {
      return {};
    }
    dotted += "." + std::to_string(arc);
  }
  return dotted;
}

// A full entry has seven texts: the header, the value, the label twice and the dotted form. One
// that stops early has three texts without a usable structure, or four when the value is present
// but its purpose cannot be shown.
Entry ExtendedKeyUsage(KZ4XMLObject& extension) {
  Entry entry = Header(kExtendedKeyUsage);
  if (!StructureTest(extension) || extension.getValue("SEQUENCE/.", 2).empty()) {
    return entry;
  }
  const std::string value = extension.getValue("SEQUENCE/OCTET_STRING", 0);
  entry.push_back(value);
  KZ4XMLObject content;
  // Exactly one purpose is described; a list of two or more ends here with only the value added.
  if (!LoadHex(content, value) ||
      !Contains(content.getElement("SEQUENCE/.", 0), "<OBJECT_IDENTIFIER") ||
      !content.getElement("SEQUENCE/.", 1).empty()) {
    return entry;
  }
  const std::string dotted = KeyPurposeDotted(content.getValue("SEQUENCE/.", 0));
  if (dotted.empty()) {
    return entry;
  }
  // For a purpose other than time-stamping the label is the dotted form itself, so the last three
  // texts are equal.
  const std::string label = dotted == kTimeStampingPurpose ? kTimeStampingLabel : dotted;
  entry.push_back(label);
  entry.push_back(label);
  entry.push_back(dotted);
  return entry;
}

}  // namespace

bool ParseHexNumber(std::string text, uint32_t* number) {
  std::istringstream stream(text);
  unsigned long value = 0;
  stream >> std::hex >> value;
  // Reaching the end of the stream shows that no character was left over: "1g" stops at the g and
  // is refused, and an empty text fails to read at all. The upper limit matters where unsigned
  // long has 64 bits; there "100000000" is read without failure but does not fit.
  const bool whole = !stream.fail() && stream.eof() && value <= 0xFFFFFFFFul;
  // A null pointer is allowed and makes this a plain check of the text.
  if (number != nullptr) {
    *number = whole ? static_cast<uint32_t>(value) : 0;
  }
  return whole;
}

// Entries are added behind those already in the list, which is not cleared. Without a readable
// extension list nothing is added, and the result is the same 0.
int KZ4XMLCertificate::DescribeCertificateExtensions(std::vector<Entry>& entries) {
  KZ4XMLObject extensions;
  if (!Load(extensions,
            getElementByAttribute("SEQUENCE/SEQUENCE/Context-Specific", "ORDER", "3", 0))) {
    return 0;
  }
  for (int i = 0;; ++i) {
    const std::string extensionXml = extensions.getElement("Context-Specific/SEQUENCE/SEQUENCE", i);
    KZ4XMLObject extension;
    // No count is taken: the first index without an element ends the loop, while an extension that
    // is present but cannot be loaded is only skipped.
    if (extensionXml.empty()) {
      break;
    }
    if (!Load(extension, extensionXml)) {
      continue;
    }
    const std::string oid = extension.getValue("SEQUENCE/OBJECT_IDENTIFIER", 0);
    // The comparison is with lower-case hex. Other extensions add no entry, and one that occurs
    // twice adds two.
    if (oid == kBasicConstraints.oidHex) {
      entries.push_back(BasicConstraints(extension));
    } else if (oid == kCertificatePolicies.oidHex) {
      entries.push_back(CertificatePolicies(extension));
    } else if (oid == kKeyUsage.oidHex) {
      entries.push_back(KeyUsage(extension));
    } else if (oid == kExtendedKeyUsage.oidHex) {
      entries.push_back(ExtendedKeyUsage(extension));
    }
  }
  return 0;
}
