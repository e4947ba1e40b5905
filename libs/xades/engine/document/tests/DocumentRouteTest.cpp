// The routes a document takes when it is loaded and when its enveloped digest is made, on
// documents whose text the parsers and re-serialisations treat in uncommon ways: what is stored
// and digested stays byte for byte what the earlier routes gave (the texts below were written by
// the load route before it kept fewer copies, and the digest route is run here as it was, with
// its second parse of every document).
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "KZ4XAdES.h"
#include "tests/EngineTestText.h"
#include "tests/KZ4XAdESTestAccess.h"
#include "asn1/KZ4XMLDLLObject.h"

namespace {

using Access = KZ4XAdESTestAccess;

struct RouteCase {
  const char* name;
  const char* input;
  const char* storedByFirstForm;   // GetSigned after SetSignatureFile ("" when refused)
  const char* storedBySecondForm;  // GetSigned after SetSignatureFile2 ("" when refused)
  bool loads;
  uint32_t errorAfterFirstForm;
};

const RouteCase kRouteCases[] = {
    {"declaration and plain ledger", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ledger><entry id=\"1\">a</entry>\n  <entry id=\"2\">b</entry>\n</ledger>\n",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ledger><entry id=\"1\">a</entry>\n  <entry id=\"2\">b</entry>\n</ledger>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ledger><entry id=\"1\">a</entry>\n  <entry id=\"2\">b</entry>\n</ledger>", true, 0x20000000},
    {"no declaration", "<a><b x=\"1\">t</b></a>",
     "<a><b x=\"1\">t</b></a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a><b x=\"1\">t</b></a>", true, 0x20000000},
    {"byte order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<a>t</a>",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>t</a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>t</a>", true, 0x20000000},
    {"doctype with internal subset and entity", "<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n<!ENTITY e \"ent &#38; more\">\n<!ATTLIST a d CDATA \"dflt\">\n]>\n<a x=\"&e;\">&e; and &amp;</a>",
     "", "", false, 2684551169},
    {"entity references everywhere", "<a t=\"&lt;&quot;&amp;&gt;\">x &amp; y &lt; z &gt; &quot; &apos;</a>",
     "<a t=\"&lt;&quot;&amp;>\">x &amp; y &lt; z &gt; \" '</a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a t=\"&lt;&quot;&amp;>\">x &amp; y &lt; z &gt; \" '</a>", true, 0x20000000},
    {"character references", "<a t=\"&#13;&#10;&#9;&#x0D;&#xa;\">&#13;&#xD;&#10;&#65;&#x263A;</a>",
     "<a t=\"&#xD;&#xA;&#x9;&#xD;&#xA;\">&#xD;&#xD;\nA\342\230\272</a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a t=\"&#xD;&#xA;&#x9;&#xD;&#xA;\">&#xD;&#xD;\nA\342\230\272</a>", true, 0x20000000},
    {"CDATA sections", "<a><![CDATA[<b>&amp; & < S100E <?pi-100?>]]><c><![CDATA[]]></c></a>",
     "<a>&lt;b&gt;&amp;amp; &amp; &lt; S100E &lt;?pi-100?&gt;<c></c></a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>&lt;b&gt;&amp;amp; &amp; &lt; S100E &lt;?pi-100?&gt;<c></c></a>", true, 0x20000000},
    {"comments and processing instructions", "<?xml version=\"1.0\"?>\n<!--before--><?p before?>\n<a><!-- in &amp; --><?q in?><b/><!----></a>\n<!--after--><?r after?>",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!--before-->\n<?p before?>\n<a><!-- in &amp; --><?q in?><b></b><!----></a>\n<!--after-->\n<?r after?>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!--before-->\n<?p before?>\n<a><!-- in &amp; --><?q in?><b></b><!----></a>\n<!--after-->\n<?r after?>", true, 0x20000000},
    {"default and prefixed namespaces", "<a xmlns=\"urn:a\" xmlns:p=\"urn:p\"><p:b p:c=\"1\"><d xmlns=\"\"><e/></d></p:b><f xmlns=\"urn:a\"/></a>",
     "<a xmlns=\"urn:a\" xmlns:p=\"urn:p\"><p:b p:c=\"1\"><d xmlns=\"\"><e></e></d></p:b><f></f></a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a xmlns=\"urn:a\" xmlns:p=\"urn:p\"><p:b p:c=\"1\"><d xmlns=\"\"><e></e></d></p:b><f></f></a>", true, 0x20000000},
    {"empty default declarations", "<a xmlns=\"\"><b xmlns=\"urn:b\"><c xmlns=\"\"/><d xmlns=\"\" z=\"1\"></d></b><e xmlns=\"\"/></a>",
     "<a xmlns=\"\"><b xmlns=\"urn:b\"><c xmlns=\"\"></c><d xmlns=\"\" z=\"1\"></d></b><e xmlns=\"\"></e></a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a xmlns=\"\"><b xmlns=\"urn:b\"><c xmlns=\"\"></c><d xmlns=\"\" z=\"1\"></d></b><e xmlns=\"\"></e></a>", true, 0x20000000},
    {"single quotes tabs and newlines in attributes", "<a one='1' two=\"a\tb\" three='x\ny' four='\"q\"' five=\"'s'\"><b c='&amp;&#13;'/></a>",
     "<a five=\"'s'\" four=\"&quot;q&quot;\" one=\"1\" three=\"x y\" two=\"a b\"><b c=\"&amp;&#xD;\"></b></a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a five=\"'s'\" four=\"&quot;q&quot;\" one=\"1\" three=\"x y\" two=\"a b\"><b c=\"&amp;&#xD;\"></b></a>", true, 0x20000000},
    {"non-ASCII text", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a n=\"Zażółć\">gęślą jaźń ✓ 𝄞</a>",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a n=\"Za\305\274\303\263\305\202\304\207\">g\304\231\305\233l\304\205 ja\305\272\305\204 \342\234\223 \360\235\204\236</a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a n=\"Za\305\274\303\263\305\202\304\207\">g\304\231\305\233l\304\205 ja\305\272\305\204 \342\234\223 \360\235\204\236</a>", true, 0x20000000},
    {"whitespace and CR LF between elements", "<a>\r\n  <b>\r\n\t<c/>  </b>\r\n\r\n</a>\r\n",
     "<a>\n  <b>\n\t<c></c>  </b>\n\n</a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\n  <b>\n\t<c></c>  </b>\n\n</a>", true, 0x20000000},
    {"other encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\r\n<a  z='2' b=\"1\">\xB1\xEA</a>",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a b=\"1\" z=\"2\">\304\205\304\231</a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a b=\"1\" z=\"2\">\304\205\304\231</a>", true, 0x20000000},
    {"attribute order and duplicates of marks", "<a S100E=\"1\" b=\"S101E\" xmlns:z=\"urn:z\" z:a=\"2\" a=\"3\">S100E<?pi-100?></a>",
     "<a xmlns:z=\"urn:z\" S100E=\"1\" a=\"3\" b=\"S101E\" z:a=\"2\">S100E<?pi-100?></a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a xmlns:z=\"urn:z\" S100E=\"1\" a=\"3\" b=\"S101E\" z:a=\"2\">S100E<?pi-100?></a>", true, 0x20000000},
    {"enveloped signature to remove", "<a><b>1</b><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo/></Signature><c/></a>",
     "<a><b>1</b><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo></SignedInfo></Signature><c></c></a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a><b>1</b><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo></SignedInfo></Signature><c></c></a>", true, 0x20000000},
    {"prefixed signatures to remove", "<a xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:Signature><ds:SignedInfo/></ds:Signature><b/><ds:Signature/></a>",
     "<a xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:Signature><ds:SignedInfo></ds:SignedInfo></ds:Signature><b></b><ds:Signature></ds:Signature></a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:Signature><ds:SignedInfo></ds:SignedInfo></ds:Signature><b></b><ds:Signature></ds:Signature></a>", true, 0x20000000},
    // Refused by the reader itself, as any other text that is no XML.
    {"control character the parser refuses", "<a>x\x01y<b c=\"\x0B\"/></a>",
     "", "", false, 2684551169},
    // No reader takes it; only taking its "&" as text reads it.
    {"reference to a refused character", "<a>x&#1;y</a>", "", "", false, 2684551169},
    {"not well-formed", "<a><b></a>",
     "", "", false, 2684551169},
    {"standalone declaration", "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><a/>",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a></a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a></a>", true, 0x20000000},
    {"deep empty elements", "<a><b><c><d/></c></b><e></e></a>",
     "<a><b><c><d></d></c></b><e></e></a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a><b><c><d></d></c></b><e></e></a>", true, 0x20000000},
    {"doctype without entities", "<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n<!ELEMENT a ANY>\n]>\n<a>t</a>",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>t</a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>t</a>", true, 0x20000000},
    {"doctype naming an outside file", "<!DOCTYPE a SYSTEM \"a.dtd\"><a xmlns=\"\">t</a>",
     "<a xmlns=\"\">t</a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a xmlns=\"\">t</a>", true, 0x20000000},
};

TEST(DocumentRoutes, LoadStoresWhatTheEarlierRouteStored) {
  for (const RouteCase& c : kRouteCases) {
    SCOPED_TRACE(c.name);
    KZ4XAdES first;
    EXPECT_EQ(first.SetSignatureFile(1, c.input), c.loads);
    EXPECT_EQ(first.GetLastError(), c.errorAfterFirstForm);
    EXPECT_EQ(engtest::Signed(first), c.storedByFirstForm);
    // Handing the document out twice gives the same text twice.
    EXPECT_EQ(engtest::Signed(first), c.storedByFirstForm);
    KZ4XAdES second;
    EXPECT_EQ(second.SetSignatureFile2(1, c.input), c.loads);
    EXPECT_EQ(engtest::Signed(second), c.storedBySecondForm);
  }
}

// The tree written out as text.
std::string Written(KZ4XMLDLLObject& tree) {
  const char* text = tree.getXml();
  return text == nullptr ? std::string() : std::string(text);
}

// The text from its second markup on, when it opens with an XML declaration.
void DropDeclaration(std::string& text) {
  const size_t next = text.find('<', 1);
  if (text.starts_with("<?xml ") && next != std::string::npos) {
    text.erase(0, next);
  }
}

// What the digest step leaves: its answer, the stored document, the digested text and digest.
struct DigestOutcome {
  std::optional<std::string> failure;
  std::string stored;
  std::string digested;
  std::string digest;
  size_t marksLeft = 0;
};

// The digest step as it ran before: a second parse of every written tree.
DigestOutcome EarlierDigestRoute(KZ4XAdES& x, const std::string& dsPrefix) {
  DigestOutcome outcome;
  std::string marked = Access::SignatureDocument(x);
  std::string doctype;
  Access::CanonicalStart(x, marked, marked, &doctype);
  KZ4XMLDLLObject first;
  if (first.setXml(marked.c_str()) < 0) {
    outcome.failure = std::string();
    return outcome;
  }
  const std::string path = dsPrefix.empty() ? "./Signature" : "./" + dsPrefix + ":Signature";
  while (first.delElement(path.c_str(), 0) == 0) {
  }
  std::string text = Written(first);
  KZ4XMLDLLObject second;
  if (second.setXml(text.c_str()) < 0) {
    outcome.failure = "KZ4XAdES::SignEx error file parse(1)";
    return outcome;
  }
  if (Access::Reserialise(x, Written(second), false, true, false, true, true, text) < 0) {
    outcome.failure = "KZ4XAdES::SignEx error file parse(2)";
    return outcome;
  }
  outcome.stored = text;
  DropDeclaration(text);
  Access::CanonicalEnd(x, text, text, 2);
  outcome.digested = text;
  // The engine's default reference digest, SHA-1, taken by OpenSSL.
  std::vector<unsigned char> digest(SHA_DIGEST_LENGTH);
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  outcome.digest = BytesToBase64Text(std::move(digest));
  outcome.marksLeft = Access::CanonicalMarks(x).size();
  return outcome;
}

DigestOutcome CurrentDigestRoute(KZ4XAdES& x, const std::string& dsPrefix) {
  DigestOutcome outcome;
  outcome.failure = Access::DigestEnvelopedDocument(x, dsPrefix);
  if (outcome.failure) {
    return outcome;
  }
  outcome.stored = Access::SignatureDocument(x);
  outcome.digested = Access::EnvelopedText(x);
  outcome.digest = Access::EnvelopedDigest(x);
  outcome.marksLeft = Access::CanonicalMarks(x).size();
  return outcome;
}

// The mark records a signing call adds that ends right after the enveloped digest of the loaded
// input (adding a signature to a document that holds none), and whether it leaves the loaded
// text stored.
struct RefusedAddition {
  std::ptrdiff_t marksAdded = 0;
  bool documentKept = false;
};
RefusedAddition AfterRefusedAddition(const char* input) {
  KZ4XAdES x;
  EXPECT_TRUE(x.SetSignatureFile(1, input));
  const std::string loaded = Access::SignatureDocument(x);
  const size_t marksLoaded = Access::CanonicalMarks(x).size();
  EXPECT_FALSE(x.SignEx(1, "", "", 1 | 4, 0, 2));
  return {static_cast<std::ptrdiff_t>(Access::CanonicalMarks(x).size()) -
              static_cast<std::ptrdiff_t>(marksLoaded),
          Access::SignatureDocument(x) == loaded};
}

TEST(DocumentRoutes, EnvelopedDigestEqualsTheEarlierRoute) {
  ASSERT_EQ(KZ4XAdES::GetReferenceDigestType(), static_cast<int32_t>(KZ4XADES_HASH_SHA1));
  int digested = 0;
  for (const RouteCase& c : kRouteCases) {
    for (const std::string dsPrefix : {"", "ds"}) {
      SCOPED_TRACE(std::string(c.name) + " / prefix \"" + dsPrefix + "\"");
      // Loaded texts, and the raw input as a caller could have stored it.
      for (const bool loaded : {true, false}) {
        if (loaded && !c.loads) {
          continue;
        }
        KZ4XAdES earlier;
        KZ4XAdES current;
        if (loaded) {
          ASSERT_TRUE(earlier.SetSignatureFile(1, c.input));
          ASSERT_TRUE(current.SetSignatureFile(1, c.input));
        } else {
          Access::SetSignatureDocument(earlier, c.input);
          Access::SetSignatureDocument(current, c.input);
        }
        const bool streamed = Access::StoredByStreamingRoute(current);
        const DigestOutcome before = EarlierDigestRoute(earlier, dsPrefix);
        const DigestOutcome now = CurrentDigestRoute(current, dsPrefix);
        EXPECT_EQ(now.failure, before.failure);
        // The streaming route digests the text it stored as it stands, where the earlier route
        // left its marks in it until the signature is written: the same text once they are back.
        std::string storedBefore = before.stored;
        if (streamed) {
          Access::CanonicalEnd(earlier, storedBefore, storedBefore, 2);
        }
        EXPECT_EQ(now.stored, storedBefore);
        EXPECT_EQ(now.digested, before.digested);
        EXPECT_EQ(now.digest, before.digest);
        if (streamed) {
          // The streaming route's digest makes no records: a signing call that reaches the
          // container's marking drops them, and one that ends before puts the document back
          // with none of the digest's records, whose marks that document does not hold.
          EXPECT_EQ(now.marksLeft, 0u);
          const RefusedAddition refused = AfterRefusedAddition(c.input);
          EXPECT_EQ(refused.marksAdded, 0);
          EXPECT_TRUE(refused.documentKept);
        } else {
          EXPECT_EQ(now.marksLeft, before.marksLeft);
        }
        digested += before.failure ? 0 : 1;
      }
    }
  }
  // Most of the table reaches a digest: the comparison is not one of failures only.
  EXPECT_GT(digested, 40);
}

// The digest step skips the second parse of a tree written without removals: written, parsed
// and written again, such a tree gives the same text.
TEST(DocumentRoutes, WrittenTreeParsesBackToTheSameText) {
  int compared = 0;
  for (const RouteCase& c : kRouteCases) {
    SCOPED_TRACE(c.name);
    KZ4XMLDLLObject first;
    if (first.setXml(c.input) != 1) {
      continue;
    }
    const std::string written = Written(first);
    KZ4XMLDLLObject second;
    ASSERT_EQ(second.setXml(written.c_str()), 1);
    EXPECT_EQ(Written(second), written);
    ++compared;
  }
  EXPECT_GT(compared, 15);
}

}  // namespace
