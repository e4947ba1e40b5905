#include "BenchDocument.h"

#include <stdexcept>

namespace kz4bench {
namespace {

constexpr char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Ledger xmlns=\"urn:kz4:bench:ledger\" period=\"2026-11\">\n";
constexpr char kTail[] = "</Ledger>";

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
  text += "<Record id=\"r" + no + "\" no=\"" + no + "\"><Date>2026-11-" +
          std::to_string(1 + number % 28) + "</Date><Party>" +
          (withEntity ? "Kowalski &amp; Synowie" : "Kowalski i Synowie") + " " + no +
          "</Party><Amount currency=\"PLN\">" + std::to_string(100 + number % 9000) +
          ".45</Amount><Note>Zaplata za towar wedlug faktury " + no + "</Note></Record>\n";
}

}  // namespace

std::string BenchDocument::Make(size_t size, DocumentKind kind) {
  std::string text = kHead;
  text.reserve(size + 256);
  const size_t tail = sizeof(kTail) - 1;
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

}  // namespace kz4bench
