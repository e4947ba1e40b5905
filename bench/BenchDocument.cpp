/*
 * Builds the ledger texts the benchmarks sign and derives two variants of them by editing the
 * text, without an XML parser. Make writes a head, whole records and a tail. SubsetExpanded and
 * WithXmlsecTemplate take a finished document and return a changed copy. SubsetExpanded depends on
 * the exact declaration text that Make inserted, so both use the same constant.
 */
#include "BenchDocument.h"

#include <stdexcept>

namespace kz4bench {
namespace {

constexpr char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Ledger xmlns=\"urn:kz4:bench:ledger\" period=\"2026-11\">\n";
constexpr char kTail[] = "</Ledger>";
constexpr char kSubset[] =
    "<!DOCTYPE Ledger [\n<!ENTITY firm \"Kowalski i Synowie\">\n<!ENTITY cur \"PLN\">\n]>\n";
constexpr char kDeclarationEnd[] = "?>\n";

// Copies the stretches between matches into a new string, so the cost stays linear and inserted
// text is not searched again. The searched text must not be empty, as the position would then stop
// advancing and the loop would not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  size_t at = 0;
  for (size_t found = text.find(from); found != std::string::npos;
       found = text.find(from, at)) {
    out.append(text, at, found - at).append(to);
    at = found + from.size();
  }
  text = out.append(text, at);
}

constexpr char kTemplate[] =
    "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
    "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
    "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
    "<ds:Reference URI=\"\"><ds:Transforms>"
    "<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
    "</ds:Transforms>"
    "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
    "<ds:DigestValue/></ds:Reference></ds:SignedInfo><ds:SignatureValue/>"
    "<ds:KeyInfo><ds:X509Data><ds:X509Certificate/></ds:X509Data></ds:KeyInfo>"
    "</ds:Signature>";

void AppendRecord(std::string& text, size_t number, DocumentKind kind) {
  const std::string no = std::to_string(number);
  const bool withEntity = kind == DocumentKind::kEntities && number % 4 == 0;
  // Every thousandth record: the parsers allow 10,000 expansions in a document.
  const bool subset = kind == DocumentKind::kSubset && number % 1000 == 1;
  text += "<Record id=\"r" + no + "\" no=\"" + no + "\"><Date>2026-11-" +
          std::to_string(1 + number % 28) + "</Date><Party>" +
          (subset       ? "&firm;"
           : withEntity ? "Kowalski &amp; Synowie"
                        : "Kowalski i Synowie") +
          " " + no + "</Party><Amount currency=\"" + (subset ? "&cur;" : "PLN") + "\">" +
          std::to_string(100 + number % 9000) +
          ".45</Amount><Note>Zaplata za towar wedlug faktury " + no + "</Note></Record>\n";
}

}  // namespace

std::string BenchDocument::Make(size_t size, DocumentKind kind) {
  std::string text = kHead;
  if (kind == DocumentKind::kSubset) {
    // Behind the XML declaration, in front of the root element.
    const size_t root = text.find(kDeclarationEnd) + sizeof(kDeclarationEnd) - 1;
    text.insert(root, kSubset);
  }
  text.reserve(size + 256);
  const size_t tail = sizeof(kTail) - 1;
  // Adding the tail to the length, instead of subtracting it from the size, avoids unsigned
  // wrap-around for tiny sizes. These, zero included, give a ledger without records.
  for (size_t number = 1; text.size() + tail < size; ++number) {
    AppendRecord(text, number, kind);
  }
  return text + kTail;
}

std::string BenchDocument::WithXmlsecTemplate(const std::string& document) {
  // In front of the root element's end tag, the last one of the document.
  const size_t end = document.rfind("</");
  if (end == std::string::npos) {
    throw std::runtime_error("no end tag of a root element");
  }
  return document.substr(0, end) + kTemplate + document.substr(end);
}

std::string BenchDocument::SubsetExpanded(const std::string& document) {
  std::string text = document;
  const size_t subset = text.find(kSubset);
  if (subset == std::string::npos) {
    throw std::runtime_error("no internal subset of the ledger");
  }
  text.erase(subset, sizeof(kSubset) - 1);
  // The two values repeat those declared in kSubset and have to change together with them.
  ReplaceAll(text, "&firm;", "Kowalski i Synowie");
  ReplaceAll(text, "&cur;", "PLN");
  return text;
}

}  // namespace kz4bench
