// For derived classes: wrapping the object texts into a document, and splicing a new signature
// into the text of an existing document so that its bytes stay.
#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "GlobalHeap.h"
#include "KZ4XMLDSig.h"
#include "KZ4XMLDSigCodes.h"

namespace {

// Where the objects go: before the root's end tag. An empty root element is opened and closed
// first. Nothing when the text's last tag is neither an end tag nor an empty element.
std::optional<size_t> InsertionPoint(std::string& text) {
  const size_t last = text.rfind('<');
  if (last == std::string::npos) {
    return std::nullopt;
  }
  if (text.compare(last, 2, "</") == 0) {
    return last;
  }
  const size_t close = text.find('>', last);
  if (close == std::string::npos || close == 0 || text[close - 1] != '/') {
    return std::nullopt;
  }
  size_t nameEnd = last + 1;
  while (nameEnd < close - 1 && text[nameEnd] != ' ' && text[nameEnd] != '\t' &&
         text[nameEnd] != '\r' && text[nameEnd] != '\n' && text[nameEnd] != '/') {
    ++nameEnd;
  }
  const std::string name = text.substr(last + 1, nameEnd - last - 1);
  if (name.empty()) {
    return std::nullopt;
  }
  text.replace(close - 1, 2, ">");
  const size_t point = close;
  text.insert(point, "</" + name + ">");
  return point;
}

// The existing text from its first "<", with single-quoted attribute values double-quoted, CR LF
// as LF, and CR or LF inside a quoted value as a blank.
std::string Normalised(std::string_view text) {
  const size_t first = text.find('<');
  if (first == std::string_view::npos) {
    return {};
  }
  text.remove_prefix(first);
  std::string out;
  out.reserve(text.size());
  bool inTag = false;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inTag) {
      // A comment or CDATA section is copied through its end, quotes and all.
      const char* end = text.compare(i, 4, "<!--") == 0        ? "-->"
                        : text.compare(i, 9, "<![CDATA[") == 0 ? "]]>"
                                                               : nullptr;
      if (end != nullptr) {
        const size_t found = text.find(end, i);
        const size_t stop = found == std::string_view::npos ? text.size() : found + 3;
        for (; i < stop; ++i) {
          if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out += text[i];
          }
        }
        --i;
        continue;
      }
      if (c == '<') {
        inTag = true;
      }
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        continue;
      }
      out += c;
      continue;
    }
    if (quote != 0) {
      if (c == quote) {
        out += '"';
        quote = 0;
      } else if (c == '\r' || c == '\n') {
        if (!(c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
          out += ' ';
        }
      } else if (c == '"') {
        out += "&quot;";  // only inside a value that was single-quoted
      } else {
        out += c;
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      out += '"';
      continue;
    }
    if (c == '>') {
      inTag = false;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    }
    out += c;
  }
  return out;
}

// The first "<name" followed by a blank, "/" or ">".
size_t FindStartTag(std::string_view text, const std::string& name, size_t from = 0) {
  const std::string open = "<" + name;
  for (size_t at = text.find(open, from); at != std::string_view::npos;
       at = text.find(open, at + 1)) {
    const size_t after = at + open.size();
    if (after < text.size() &&
        (text[after] == '>' || text[after] == '/' || text[after] == ' ' || text[after] == '\t' ||
         text[after] == '\r' || text[after] == '\n')) {
      return at;
    }
  }
  return std::string_view::npos;
}

}  // namespace

xercesc::DOMDocument* KZ4XMLDSig::ChangeSignatureDocument(xercesc::DOMDocument* document,
                                                          xercesc::XercesDOMParser* parser,
                                                          int mode) {
  const auto releaseInput = [&] {
    if (mode == KZ4XMLDSIG_NEW_DOCUMENT && document != nullptr) {
      document->release();
      document = nullptr;
    }
  };
  char* serialised = DOM2LPSTR(document);
  if (serialised == nullptr) {
    releaseInput();
    Fail(KZ4ER_DSIG_NOT_VALID_XML);
    return nullptr;
  }
  std::string text = serialised;
  kz4::win::GlobalFree(serialised);
  if (mode == KZ4XMLDSIG_ENVELOPED && m_signatureDocument != nullptr) {
    uint32_t size = 0;
    if (m_signatureDocument->GetDocument(nullptr, &size, KZ4XML_OUTPUT_RAW) && size > 0) {
      std::string stored(size, '\0');
      if (m_signatureDocument->GetDocument(reinterpret_cast<unsigned char*>(stored.data()), &size,
                                           KZ4XML_OUTPUT_RAW) &&
          size > 0) {
        stored.resize(std::min<size_t>(size, stored.size()));
        text = std::move(stored);
      }
    }
  }
  const std::optional<size_t> point = InsertionPoint(text);
  if (!point) {
    releaseInput();
    Fail(KZ4ER_DSIG_NOT_VALID_XML);
    return nullptr;
  }
  xercesc::DOMElement* root = document != nullptr ? document->getDocumentElement() : nullptr;
  int number = 0;
  for (ObjectRecord& record : m_objects) {
    std::string id;
    for (;;) {
      id = "ZOLM-Object-" + std::to_string(++number);
      bool used = root != nullptr && KZ4XML::FindElementById(root, id.c_str()) != nullptr;
      for (const ObjectRecord& other : m_objects) {
        used = used || other.text.find(id) != std::string::npos;
      }
      if (!used) {
        break;
      }
    }
    record.referenceUri = "#" + id;
    text.insert(*point, "<Object Id=\"" + id + "\">" + record.text + "</Object>");
  }
  if (parser == nullptr) {
    releaseInput();
    Fail(KZ4ER_DSIG_NOT_VALID_XML);
    return nullptr;
  }
  releaseInput();
  xercesc::DOMDocument* parsed = GetDOMDocument(parser, text.c_str());
  // Never signed over a repaired reading: the signature would cover content other readers do
  // not show.
  if (parsed == nullptr) {
    m_documentPart.SetLastError(KZ4ER_XML_NOT_WELL_FORMED);
    return nullptr;
  }
  Fail(KZ4ER_OK);
  return parsed;
}

const char* KZ4XMLDSig::ChangeSignature(const char* existing, const char* created) {
  m_changedSignature.reset();
  if (existing == nullptr || created == nullptr) {
    return nullptr;
  }
  const std::string copy = Normalised(existing);
  const std::string_view fresh(created);
  const size_t lastTag = fresh.rfind('<');
  if (copy.empty() || lastTag == std::string_view::npos || fresh.compare(lastTag, 2, "</") != 0) {
    return nullptr;
  }
  const size_t nameEnd = fresh.find('>', lastTag);
  if (nameEnd == std::string_view::npos) {
    return nullptr;
  }
  std::string name(fresh.substr(lastTag + 2, nameEnd - lastTag - 2));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\n' ||
                           name.back() == '\r')) {
    name.pop_back();
  }
  const size_t oldRoot = FindStartTag(copy, name);
  const size_t newRoot = FindStartTag(fresh, name);
  const size_t signature = fresh.find("<ds:Signature xmlns:ds", 1);
  if (name.empty() || oldRoot == std::string::npos || newRoot == std::string_view::npos ||
      signature == std::string_view::npos || newRoot == 0 || newRoot >= signature) {
    return nullptr;
  }
  std::string body;
  const size_t oldLast = copy.rfind('<');
  if (oldLast == oldRoot) {
    // The existing root is an empty element: opened here, closed by the new text's end tag.
    const size_t close = copy.find('>', oldRoot);
    if (close == std::string::npos || close == 0 || copy[close - 1] != '/') {
      return nullptr;
    }
    body = copy.substr(oldRoot, close - 1 - oldRoot) + ">";
  } else {
    body = copy.substr(oldRoot, oldLast - oldRoot);
  }
  m_changedSignature =
      std::string(fresh.substr(0, newRoot)) + body + std::string(fresh.substr(signature));
  return m_changedSignature->c_str();
}
