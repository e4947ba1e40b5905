// Real PKI structures made at test time by the test PKI and the openssl command: certificates,
// CRLs, OCSP requests and answers, time-stamp queries and replies. Each one is read, written as
// XML and turned back into DER; tree and text are checked against `openssl asn1parse`, which
// reads the same bytes on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>

#include "Asn1Node.h"
#include "Asn1TestSupport.h"
#include "Asn1Xml.h"
#include "PrivateTsaConfig.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "XmlText.h"

namespace {

namespace fs = std::filesystem;
using kz4::xml::FromXml;

// One line of `openssl asn1parse`: "  13:d=2  hl=2 l=   9 prim: INTEGER  :8E3B...".
struct ParseLine {
  size_t offset = 0;
  unsigned depth = 0;
  size_t headerLength = 0;
  size_t length = 0;
  bool constructed = false;
  std::string tag;  // "INTEGER", "cont [ 0 ]", ...
};

std::vector<ParseLine> OpensslAsn1Parse(const std::string& der) {
  const auto result = kz4test::RunProcess({"openssl", "asn1parse", "-inform", "DER"}, der);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::vector<ParseLine> lines;
  std::istringstream text(result.out);
  for (std::string line; std::getline(text, line);) {
    ParseLine parsed;
    char form[5] = {};
    int restAt = 0;
    if (std::sscanf(line.c_str(), " %zu:d=%u hl=%zu l=%zu %4[a-z]: %n", &parsed.offset,
                    &parsed.depth, &parsed.headerLength, &parsed.length, form, &restAt) < 5) {
      ADD_FAILURE() << "unexpected asn1parse line: " << line;
      continue;
    }
    parsed.constructed = std::string(form) == "cons";
    std::string tag = line.substr(static_cast<size_t>(restAt));
    tag = tag.substr(0, tag.find(':'));
    if (const size_t dump = tag.find("[HEX DUMP]"); dump != std::string::npos) {
      tag.erase(dump);
    }
    tag.erase(tag.find_last_not_of(' ') + 1);
    parsed.tag = tag;
    lines.push_back(parsed);
  }
  return lines;
}

// The element name and order attribute the XML form must give a tag of asn1parse.
struct ExpectedElement {
  std::string name;   // empty: a type outside the table
  std::string order;  // empty: no attribute
};

ExpectedElement ElementForTag(const std::string& tag) {
  static const std::map<std::string, std::string> kNames = {
      {"BOOLEAN", "BOOLEAN"},
      {"INTEGER", "INTEGER"},
      {"BIT STRING", "BIT_STRING"},
      {"OCTET STRING", "OCTET_STRING"},
      {"NULL", "NULL"},
      {"OBJECT", "OBJECT_IDENTIFIER"},
      {"ENUMERATED", "ENUMERATED"},
      {"UTF8STRING", "UTF8String"},
      {"SEQUENCE", "SEQUENCE"},
      {"SET", "SET"},
      {"NUMERICSTRING", "NumericString"},
      {"PRINTABLESTRING", "PrintableString"},
      {"T61STRING", "T61String"},
      {"IA5STRING", "IA5String"},
      {"UTCTIME", "UTCTime"},
      {"GENERALIZEDTIME", "GeneralizedTime"},
      {"VISIBLESTRING", "VisibleString"},
  };
  if (tag.rfind("cont [ ", 0) == 0) {
    return {"Context-Specific", tag.substr(7, tag.find(' ', 7) - 7)};
  }
  const auto found = kNames.find(tag);
  return found == kNames.end() ? ExpectedElement{} : ExpectedElement{found->second, ""};
}

void CollectNodes(const Asn1Node& node, std::vector<const Asn1Node*>& out) {
  out.push_back(&node);
  for (const auto& child : node.Children()) {
    CollectNodes(*child, out);
  }
}

void CollectElements(const xercesc::DOMNode& node, unsigned depth,
                     std::vector<std::pair<const xercesc::DOMElement*, unsigned>>& out) {
  for (const xercesc::DOMNode* child = node.getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    if (child->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
      const auto* element = static_cast<const xercesc::DOMElement*>(child);
      out.emplace_back(element, depth);
      CollectElements(*element, depth + 1, out);
    }
  }
}

// The concatenated text children of an element.
std::string OwnText(const xercesc::DOMElement& element) {
  std::string text;
  for (const xercesc::DOMNode* child = element.getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    if (child->getNodeType() == xercesc::DOMNode::TEXT_NODE) {
      text += FromXml(child->getNodeValue());
    }
  }
  return text;
}

std::string LowerHex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// Reads, writes and reads back one DER document, checking every element against asn1parse.
// A primitive context-specific element comes back constructed (the XML form does not keep the
// difference), so the DER expected back has those identifiers turned constructed; documents
// that must round-trip unchanged pass primitiveContextAllowed = false.
void CheckDocument(const std::string& der, bool primitiveContextAllowed) {
  const std::vector<unsigned char> bytes(der.begin(), der.end());
  Asn1Node root;
  ASSERT_EQ(Asn1ParseDer(root, bytes), 0);
  EXPECT_EQ(root.Consumed(), bytes.size());
  const std::string xml = Asn1TreeToXml(root);

  const auto lines = OpensslAsn1Parse(der);
  std::vector<const Asn1Node*> nodes;
  CollectNodes(root, nodes);
  ASSERT_EQ(nodes.size(), lines.size());
  std::vector<unsigned char> expectedBack = bytes;
  size_t nulls = 0;
  size_t primitiveContext = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("node at " + std::to_string(lines[i].offset) + " " + lines[i].tag);
    EXPECT_EQ(nodes[i]->Offset(), lines[i].offset);
    EXPECT_EQ(nodes[i]->Consumed(), lines[i].headerLength + lines[i].length);
    EXPECT_EQ(nodes[i]->Constructed(), lines[i].constructed);
    nulls += lines[i].tag == "NULL" ? 1 : 0;
    if (!lines[i].constructed && lines[i].tag.rfind("cont", 0) == 0) {
      ++primitiveContext;
      expectedBack[lines[i].offset] |= 0x20;
    }
  }
  if (!primitiveContextAllowed) {
    EXPECT_EQ(primitiveContext, 0u);
  }

  // The text: declaration, then elements only, no white space but the one inside "<NULL />" and
  // before "order"; every NULL written as an empty-element tag.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" ?><", 0), 0u);
  EXPECT_EQ(xml.find_first_of("\t\r\n"), std::string::npos);
  EXPECT_EQ(Count(xml, " "), 2 + Count(xml, "<NULL />") + Count(xml, " order=\""));
  EXPECT_EQ(Count(xml, "<NULL />"), nulls);

  const auto parser = asn1test::ParseXml(xml);
  std::vector<std::pair<const xercesc::DOMElement*, unsigned>> elements;
  CollectElements(*parser->getDocument(), 0, elements);
  ASSERT_EQ(elements.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const ParseLine& line = lines[i];
    SCOPED_TRACE("element at " + std::to_string(line.offset) + " " + line.tag);
    const xercesc::DOMElement& element = *elements[i].first;
    const ExpectedElement expected = ElementForTag(line.tag);
    ASSERT_FALSE(expected.name.empty()) << "type outside the table";
    EXPECT_EQ(elements[i].second, line.depth);
    EXPECT_EQ(FromXml(element.getTagName()), expected.name);
    EXPECT_EQ(element.getAttributes()->getLength(), expected.order.empty() ? 0u : 1u);
    EXPECT_EQ(FromXml(element.getAttribute(u"order")), expected.order);
    const std::string contents = der.substr(line.offset + line.headerLength, line.length);
    EXPECT_EQ(OwnText(element), line.constructed ? "" : LowerHex(contents));
  }

  EXPECT_EQ(XmlNodeToDer(parser->getDocument()), expectedBack);
}

// The node at a path of child indexes, or null.
const Asn1Node* Walk(const Asn1Node& root, std::initializer_list<size_t> path) {
  const Asn1Node* node = &root;
  for (const size_t index : path) {
    if (index >= node->Children().size()) {
      return nullptr;
    }
    node = node->Children()[index].get();
  }
  return node;
}

std::string RunOpenssl(const std::vector<std::string>& argv) {
  auto full = argv;
  full.insert(full.begin(), "openssl");
  const auto result = kz4test::RunProcess(full);
  EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.err;
  return result.out;
}

class Asn1PkiRoundTripTest : public testing::Test {
 protected:
  kz4test::TempDir m_dir;
};

TEST_F(Asn1PkiRoundTripTest, CertificatesAndCrls) {
  KZ4_REQUIRE_PKI(pki);
  std::set<std::string> checked;
  for (const auto& entry : fs::directory_iterator(pki)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".der") || name.ends_with(".p8.der")) {
      continue;  // keys are not among the structures of this layer
    }
    SCOPED_TRACE(name);
    CheckDocument(kz4test::ReadFileBytes(entry.path()), false);
    checked.insert(name);
  }
  for (const char* name :
       {"root.der", "intermediate.der", "signer.der", "signer-revoked.der", "signer-onhold.der",
        "signer-expired.der", "signer-notyet.der", "tsa.der", "ocsp.der", "tls-server.der",
        "untrusted-server.der", "crl-intermediate.crl.der", "crl-root.crl.der"}) {
    EXPECT_EQ(checked.count(name), 1u) << name;
  }
}

TEST_F(Asn1PkiRoundTripTest, OcspRequestsAndAnswers) {
  KZ4_REQUIRE_PKI(pki);
  const auto at = [&](const char* file) { return (pki / file).string(); };
  const auto out = [&](const std::string& file) { return (m_dir.path() / file).string(); };
  const struct {
    const char* name;
    std::vector<std::string> certs;
    bool nonce;
    std::vector<std::string> answerOptions;
  } rows[] = {
      {"good", {"signer.crt"}, false, {}},
      {"good with nonce, responder by key", {"signer.crt"}, true, {"-resp_key_id"}},
      {"revoked", {"signer-revoked.crt"}, false, {}},
      {"on hold", {"signer-onhold.crt"}, true, {}},
      {"three certificates", {"signer.crt", "signer-revoked.crt", "signer-onhold.crt"}, false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> request = {"ocsp", "-issuer", at("intermediate.crt")};
    for (const auto& cert : row.certs) {
      request.insert(request.end(), {"-cert", at(cert.c_str())});
    }
    request.insert(request.end(), {"-reqout", out("req.der")});
    if (!row.nonce) {
      request.push_back("-no_nonce");
    }
    RunOpenssl(request);
    std::vector<std::string> answer = {
        "ocsp",         "-index", at("ca/index.txt"),     "-rsigner", at("ocsp.crt"), "-rkey",
        at("ocsp.key"), "-CA",    at("intermediate.crt"), "-reqin",   out("req.der"), "-respout",
        out("resp.der")};
    answer.insert(answer.end(), row.answerOptions.begin(), row.answerOptions.end());
    RunOpenssl(answer);

    const std::string requestDer = kz4test::ReadFileBytes(out("req.der"));
    const std::string answerDer = kz4test::ReadFileBytes(out("resp.der"));
    {
      SCOPED_TRACE("request");
      CheckDocument(requestDer, false);
    }
    {
      SCOPED_TRACE("answer");
      CheckDocument(answerDer, false);
    }
    // The BasicOCSPResponse inside the answer's octet string, as callers load it on its own.
    Asn1Node root;
    const std::vector<unsigned char> answerBytes(answerDer.begin(), answerDer.end());
    ASSERT_EQ(Asn1ParseDer(root, answerBytes), 0);
    const Asn1Node* basic = Walk(root, {1, 0, 1});
    ASSERT_NE(basic, nullptr);
    SCOPED_TRACE("BasicOCSPResponse");
    CheckDocument(std::string(basic->Value().begin(), basic->Value().end()), true);
  }
}

TEST_F(Asn1PkiRoundTripTest, TimeStampQueriesAndReplies) {
  KZ4_REQUIRE_PKI(pki);
  // The reply advances the serial counter: use a copy, not the shared one.
  kz4test::PrivateTsaConfig(pki, m_dir.path());
  m_dir.WriteFile("data.txt", "time-stamped data");
  const auto out = [&](const std::string& file) { return (m_dir.path() / file).string(); };

  const std::vector<std::string> queries[] = {
      {"-sha256", "-cert"},
      {"-sha1", "-no_nonce"},
      {"-sha512", "-cert", "-tspolicy", "1.2.3.4.5.6"},
  };
  for (const auto& options : queries) {
    SCOPED_TRACE(options[0] + (options.size() > 1 ? " " + options[1] : ""));
    std::vector<std::string> query = {"ts", "-query", "-data", out("data.txt")};
    query.insert(query.end(), options.begin(), options.end());
    query.insert(query.end(), {"-out", out("q.tsq")});
    RunOpenssl(query);
    RunOpenssl({"ts", "-reply", "-config", out("tsa.cnf"), "-queryfile", out("q.tsq"), "-out",
                out("r.tsr")});
    RunOpenssl({"ts", "-reply", "-in", out("r.tsr"), "-token_out", "-out", out("token.der")});

    const std::string queryDer = kz4test::ReadFileBytes(out("q.tsq"));
    const std::string replyDer = kz4test::ReadFileBytes(out("r.tsr"));
    {
      SCOPED_TRACE("query");
      CheckDocument(queryDer, false);
    }
    {
      SCOPED_TRACE("reply");
      CheckDocument(replyDer, false);
    }
    const std::vector<unsigned char> reply(replyDer.begin(), replyDer.end());
    Asn1Node root;
    ASSERT_EQ(Asn1ParseDer(root, reply), 0);
    // The token's original bytes are exactly what openssl hands out as the token.
    const Asn1Node* token = Walk(root, {1});
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(replyDer.substr(token->Offset(), token->Consumed()),
              kz4test::ReadFileBytes(out("token.der")));
    // The TSTInfo inside the token's octet string, as callers load it on its own.
    const Asn1Node* info = Walk(*token, {1, 0, 2, 1, 0});
    ASSERT_NE(info, nullptr);
    SCOPED_TRACE("TSTInfo");
    CheckDocument(std::string(info->Value().begin(), info->Value().end()), true);
  }
}

// Every prefix of real structures is refused, and the reader never touches a byte past the
// buffer: each input sits in a heap block of exactly its size, for the sanitizer build.
std::unique_ptr<unsigned char[]> ExactCopy(const std::string& bytes, size_t length) {
  auto copy = std::make_unique<unsigned char[]>(length);
  std::copy_n(bytes.begin(), length, copy.get());
  return copy;
}

TEST_F(Asn1PkiRoundTripTest, EveryTruncationFails) {
  KZ4_REQUIRE_PKI(pki);
  for (const char* file : {"signer.der", "crl-intermediate.crl.der"}) {
    SCOPED_TRACE(file);
    const std::string der = kz4test::ReadFileBytes(pki / file);
    for (size_t length = 0; length < der.size(); ++length) {
      const auto copy = ExactCopy(der, length);
      Asn1Node root;
      ASSERT_EQ(Asn1ParseDer(root, std::span<const unsigned char>(copy.get(), length)), -1)
          << "length " << length;
    }
  }
}

// A cut certificate whose outer length is rewritten to fit the cut: the outer node is whole, so
// the reader goes down into the cut child, which runs past its parent at some depth. Only cuts
// at the end of a child of the root can succeed.
TEST_F(Asn1PkiRoundTripTest, CutInsideAChildFailsAtEveryDepth) {
  KZ4_REQUIRE_PKI(pki);
  std::string der = kz4test::ReadFileBytes(pki / "signer.der");
  ASSERT_EQ(der.substr(0, 2), "\x30\x82");
  std::set<size_t> wholeEnds = {4};
  for (const ParseLine& line : OpensslAsn1Parse(der)) {
    if (line.depth == 1) {
      wholeEnds.insert(line.offset + line.headerLength + line.length);
    }
  }
  ASSERT_EQ(wholeEnds.size(), 4u);  // empty, tbsCertificate, algorithm, signature
  for (size_t length = 4; length <= der.size(); ++length) {
    der[2] = static_cast<char>((length - 4) >> 8);
    der[3] = static_cast<char>(length - 4);
    const auto copy = ExactCopy(der, length);
    Asn1Node root;
    EXPECT_EQ(Asn1ParseDer(root, std::span<const unsigned char>(copy.get(), length)),
              wholeEnds.count(length) != 0 ? 0 : -1)
        << "length " << length;
  }
}

// Single corrupted bytes anywhere in a certificate: the reader succeeds or fails, never reading
// outside the buffer, and a success accounts for bytes inside it only.
TEST_F(Asn1PkiRoundTripTest, CorruptedBytesStayInsideTheBuffer) {
  KZ4_REQUIRE_PKI(pki);
  const std::string original = kz4test::ReadFileBytes(pki / "signer.der");
  for (size_t at = 0; at < original.size(); ++at) {
    for (const unsigned char value : {0x00, 0x1F, 0x80, 0x84, 0xFF}) {
      std::string der = original;
      der[at] = static_cast<char>(value);
      const auto copy = ExactCopy(der, der.size());
      Asn1Node root;
      if (Asn1ParseDer(root, std::span<const unsigned char>(copy.get(), der.size())) == 0) {
        EXPECT_LE(root.Consumed(), der.size()) << "byte " << at;
      }
    }
  }
}

}  // namespace
