// An outsider edits genuine enveloped signatures of every producer (the engine on its one-pass
// and tree routes, xmlsec1, xadesjs): character references respelled in every broken way XML
// refuses (in text, in attributes, beside comments, instructions and CDATA, and astride the
// canonical text's 64 KiB block ends), and documents whose comments, instructions and internal
// subset beside the root hold markup. The one-pass route, the tree route and xmlsec1 give one
// verdict, and no edit of what is signed comes back valid.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "TableShard.h"
#include "tests/StreamedDigestOutsider.h"

namespace {

using outsider::Edit;
using outsider::Edited;
using outsider::Replaced;

// A carriage return in text, a tab in an attribute, and a comment, an instruction and a CDATA
// section whose texts look like references; "&amp;#13;" is the text "&#13;".
constexpr char kDocument[] =
    "<doc><a>pay 100&#13;PLN</a><b v=\"x&#9;y\">t</b><c><!--&#13;--><?p &#13;?>"
    "<![CDATA[&#13;]]>|&amp;#13;|&amp;#xD=;</c></doc>";

// Without the comment, instruction and CDATA section, which the engine signs on the tree route.
constexpr char kOnePassDocument[] =
    "<doc><a>pay 100&#13;PLN</a><b v=\"x&#9;y\">t</b><c>|&amp;#13;|&amp;#xD=;</c></doc>";

// The same document for xadesjs, which signs only documents with an element "data1".
constexpr char kXadesjsOptions[] =
    R"({"document": "<doc><a Id=\"data1\">pay 100&#13;PLN</a><b v=\"x&#9;y\">t</b><c>)"
    R"(<!--&#13;--><?p &#13;?><![CDATA[&#13;]]>|&amp;#13;|&amp;#xD=;</c></doc>"})";

struct Respelling {
  std::string name;
  // The first text after the root's start tag that the edit replaces; one that begins with "&#"
  // stands for the reference after "pay 100" (text) or "x" (attribute) however it is spelled.
  const char* anchor;
  const char* with;
  bool mustFail;  // what is signed changes (or the file is no longer XML)
};

// Spellings of the text reference "&#13;" and the attribute's "&#9;" that XML refuses.
constexpr const char* kBrokenSpellings[] = {
    "&#",
    "&#x",
    "&#13",
    "&#13 ;",
    "&#1a3;",
    "&#X0D;",
    "&#;",
    "&#x;",
    "&#xD800;",
    "&#xDFFF;",
    "&#x110000;",
    "&#1114112;",
    "&#0;",
    "&#x0;",
    "&#1;",
    "&#xFFFE;",
    "&#-13;",
    "&#+13;",
    "&#x+D;",
    "&#13.0;",
    "&#4294967309;",
    "&#18446744073709551629;",
    "&#x10000000D;",
    "&#x1000000000000000D;",
    "&#99999999999999999999999999;",
    "&# 13;",
    "&#x D;",
    "&#\xD9\xA1\xD9\xA3;",
};

std::vector<Respelling> Respellings() {
  std::vector<Respelling> rows = {
      // Spellings XML has of the same characters.
      {"CR with leading zeros", "&#13;", "&#00000000000000000000013;", false},
      {"CR in hexadecimal with leading zeros", "&#13;", "&#x00000000000000000000d;", false},
      {"tab with leading zeros", "&#9;", "&#0000009;", false},
      // Other characters, well-formed: the text changes.
      {"CR as LF", "&#13;", "&#10;", true},
      {"CR as a space", "&#13;", "&#x20;", true},
      {"CR written as its byte", "&#13;", "\r", true},
      {"tab written as its byte", "&#9;", "\t", true},
      // A reference's start before markup whose later ";" an old reading took as its end.
      {"&#xD before a comment holding ;", "&#13;", "&#xD<!--;-->", true},
      {"&#xD before an instruction holding ;", "&#13;", "&#xD<?p ;?>", true},
      {"&#xD before a CDATA section holding ;", "&#13;", "&#xD<![CDATA[;]]>", true},
      {"&#xD before an element holding ;", "&#13;", "&#xD<i>;</i>", true},
      // The text-level marks spelled out of references, for the parser to make.
      {"text: a mark spelled by references", "&#13;", "S&#48;E", true},
      {"text: another mark spelled by references", "&#13;", "S&#49;E", true},
      {"text: a third mark spelled by references", "&#13;", "&#83;2&#69;", true},
      {"attribute: a mark spelled by references", "&#9;", "S&#49;E", true},
      // Inside a comment (not signed), an instruction and a CDATA section.
      {"comment holding a broken reference", "<!--&#13;-->", "<!--&#xD=;-->", false},
      {"comment holding a reference up to the root's end", "<!--&#13;-->", "<!--&#13", true},
      {"instruction holding another reference", "<?p &#13;?>", "<?p &#xD;?>", true},
      {"instruction holding a broken reference", "<?p &#13;?>", "<?p &#13?>", true},
      {"CDATA holding another reference", "<![CDATA[&#13;]]>", "<![CDATA[&#xD;]]>", true},
      {"CDATA turned into its escaped text", "<![CDATA[&#13;]]>", "&amp;#13;", false},
      {"CDATA turned into the reference it spells", "<![CDATA[&#13;]]>", "&#13;", true},
      // An escaped "&" unescaped: the file is no longer XML (whatever its repair reads).
      {"escaped text of a reference unescaped", "|&amp;#13;|", "|&#13;|", true},
  };
  for (const char* spelling : kBrokenSpellings) {
    rows.push_back({std::string("text: ") + spelling, "&#13;", spelling, true});
    rows.push_back({std::string("attribute: ") + spelling, "&#9;", spelling, true});
  }
  return rows;
}

// The row as an edit of a signed text (producers respell the genuine references).
Edit EditOf(const Respelling& row) {
  const std::string anchor = row.anchor;
  const std::string with = row.with;
  return {row.name,
          [anchor, with](const std::string& t) -> Edited {
            const size_t root = t.find("<doc>");
            if (!anchor.starts_with("&#")) {
              return Replaced(t, t.find(anchor, root), anchor.size(), with);
            }
            const std::string before = anchor == "&#13;" ? "pay 100&#" : "v=\"x&#";
            const size_t found = t.find(before, root);
            if (found == std::string::npos) {
              return std::nullopt;
            }
            const size_t at = found + before.size() - 2;
            return Replaced(t, at, t.find(';', at) + 1 - at, with);
          },
          row.mustFail};
}

class BrokenReferenceOutsider : public outsider::StreamedDigestOutsider {};

// Each producer's signature is an entry of its own: every one is edited in many ways.
constexpr size_t kProducerShards = 5;
class BrokenReferenceOutsiderProducers : public BrokenReferenceOutsider,
                                         public ::testing::WithParamInterface<size_t> {};

TEST_P(BrokenReferenceOutsiderProducers, BrokenSpellingsReadAlikeForEveryProducer) {
  std::vector<Edit> edits;
  for (const Respelling& row : Respellings()) {
    edits.push_back(EditOf(row));
  }
  // An internal subset (outside what Canonical XML writes) whose entity spells a mark.
  for (const char* mark : {"S&#48;E", "S&#49;E", "S&#50;E"}) {
    edits.push_back({std::string("entity spelling ") + mark,
                     [mark](const std::string& t) -> Edited {
                       const size_t root = t.find("<doc>");
                       const size_t at = t.find("pay 100&#", root) + 7;
                       std::string forged = t;
                       forged.replace(at, t.find(';', at) + 1 - at, "&m;");
                       return forged.insert(
                           root, std::string("<!DOCTYPE doc [<!ENTITY m \"") + mark + "\">]>");
                     },
                     true});
  }
  const std::vector<std::pair<std::string, std::function<std::string()>>> producers = {
      {"engine", [this] { return EngineSigned(kDocument, false); }},
      {"engine tree route forced", [this] { return TreeRouteSigned(kDocument); }},
      {"xmlsec1",
       [this, &edits] {
         const std::string signedText = XmlsecSigned(kDocument);
         for (const Edit& edit : edits) {
           EXPECT_TRUE(edit.change(signedText).has_value()) << edit.name;
         }
         return signedText;
       }},
      {"engine one pass", [this] { return EngineSigned(kOnePassDocument); }},
  };
  for (size_t at = 0; at < producers.size(); ++at) {
    if (kz4test::RowFallsToShard(at, GetParam(), kProducerShards)) {
      ExpectVerdictsAlike(producers[at].first, producers[at].second(), edits);
    }
  }
  // xadesjs's signature, after the producers of this folder.
  if (!kz4test::RowFallsToShard(producers.size(), GetParam(), kProducerShards)) {
    return;
  }
  const checkfix::Made xadesjs = checkfix::SignWithXadesjs(m_pki, m_dir, kXadesjsOptions);
  if (xadesjs.skipped) {
    GTEST_SKIP() << xadesjs.skipReason;
  }
  m_xmlsecIds = {"--id-attr:Id", "a"};
  // xadesjs signs the carriage return but writes it as its byte, which XML reads as a line feed:
  // written back as a reference, the text is the one it signed.
  ExpectVerdictsAlike("xadesjs", engtest::ReplaceFirst(xadesjs.text, "100\rPLN", "100&#13;PLN"),
                      edits, false);
}
INSTANTIATE_TEST_SUITE_P(Producers, BrokenReferenceOutsiderProducers,
                         ::testing::Range<size_t>(0, kProducerShards));

// The first line end of the engine's base64 value in element (its start tag's beginning) as
// with; no change to what is signed.
Edit Base64LineEndEdit(const char* element, const char* with) {
  return {std::string(element) + " / " + with,
          [element, with](const std::string& t) -> Edited {
            const size_t at = t.find("&#xD;", t.find(element));
            const size_t end = t.find('<', t.find(element) + 1);
            return at < end ? Replaced(t, at, 5, with) : Edited();
          },
          false};
}

// Files no XML reader takes, whose bytes the load's repair pass would keep as text that reads as
// the genuine: the escaped text "&#xD=;" unescaped (a recovering reader shows "=;"), a base64
// line end written "&#;" (the base64 reading skips the three bytes). xmlsec1 refuses each, and so
// do both routes.
TEST_F(BrokenReferenceOutsider, RepairedBytesNeverVerifyWhereXmlsec1RefusesTheFile) {
  const std::vector<Edit> edits = {
      EditOf({"escaped text of a broken reference unescaped", "|&amp;#xD=;", "|&#xD=;", true}),
      Base64LineEndEdit("<ds:SignatureValue", "&#;"),
      Base64LineEndEdit("<ds:X509Certificate", "&#;"),
  };
  ExpectVerdictsAlike("engine", EngineSigned(kOnePassDocument), edits);
}

// The line ends of the engine's base64 values respelled: white space in any spelling is no
// change, a broken reference makes a file no XML reader takes.
TEST_F(BrokenReferenceOutsider, Base64LineEndsRespelledReadAlike) {
  std::vector<Edit> edits;
  for (const char* element : {"<ds:SignatureValue", "<ds:X509Certificate"}) {
    for (const char* with : {"&#13", "&#xD=;", "&#x;", "&#XD;", "&#xD800;", "&#0;", "\r", "&#10;",
                             "&#x20;", "&#9;", ""}) {
      edits.push_back(Base64LineEndEdit(element, with));
    }
  }
  ExpectVerdictsAlike("engine", EngineSigned(kOnePassDocument), edits);
}

// References on both sides of every 64 KiB block end of the canonical text (the spellings are
// canonical ones, so the text's offsets are the canonical text's), respelled broken. Each signer
// and block end is an entry of its own: every one is edited in many ways.
constexpr size_t kBlockEndShards = 4;
class BrokenReferenceOutsiderBlockEnds : public BrokenReferenceOutsider,
                                         public ::testing::WithParamInterface<size_t> {};

TEST_P(BrokenReferenceOutsiderBlockEnds, BrokenSpellingsAstrideBlockEndsReadAlike) {
  std::string document = "<doc>";
  while (document.size() < 140000) {
    document += "<a>pay 1&#xD;PLN</a><b v=\"x&#x9;y\">t</b>\n";
  }
  document += "</doc>";
  constexpr const char* kAstride[] = {"&#xD",     "&#xD=;",     "&#XD;", "&#x;",
                                      "&#xD800;", "&#x110000;", "&#x0;", "&#x10000000D;"};
  const std::vector<std::pair<std::string, std::function<std::string()>>> signers = {
      {"engine", [this, &document] { return EngineSigned(document); }},
      {"xmlsec1", [this, &document] { return XmlsecSigned(document); }},
  };
  constexpr size_t kBlockEnds[] = {65536, 131072};
  size_t row = 0;
  for (const auto& [signer, sign] : signers) {
    for (const size_t blockEnd : kBlockEnds) {
      if (!kz4test::RowFallsToShard(row++, GetParam(), kBlockEndShards)) {
        continue;
      }
      SCOPED_TRACE(signer + " at " + std::to_string(blockEnd));
      const std::string signedText = sign();
      std::vector<Edit> edits;
      for (size_t at = signedText.find("&#x", blockEnd - 48); at < blockEnd + 48;
           at = signedText.find("&#x", at + 1)) {
        const size_t length = signedText.find(';', at) + 1 - at;
        for (const char* spelling : kAstride) {
          edits.push_back({std::string(spelling) + " at " + std::to_string(at),
                           [at, length, spelling](const std::string& t) -> Edited {
                             return Replaced(t, at, length, spelling);
                           },
                           true});
        }
      }
      ASSERT_GE(edits.size(), 2 * std::size(kAstride));
      ExpectVerdictsAlike(signer, signedText, edits);
    }
  }
}
INSTANTIATE_TEST_SUITE_P(BlockEnds, BrokenReferenceOutsiderBlockEnds,
                         ::testing::Range<size_t>(0, kBlockEndShards));

// Documents whose comments, instructions and internal subset beside the root hold markup, signed
// by the engine (the one-pass route leaves them to the tree route) and by xmlsec1, then edited.
TEST_F(BrokenReferenceOutsider, MarkupBesideTheRootReadsAlike) {
  struct Shape {
    const char* name;
    const char* document;
  };
  const Shape shapes[] = {
      {"instruction holding a start tag before the root", "<?p <e>?><doc><a>1</a></doc>"},
      {"instruction holding an end tag after the root", "<doc><a>1</a></doc><?p </a x?>"},
      {"instruction holding the root's end tag after it", "<doc><a>1</a></doc><?p </doc>?>"},
      {"comment holding the root's end tag after it", "<doc><a>1</a></doc><!-- </doc> -->"},
      {"comment holding the root's start tag before it", "<!-- <doc> --><doc><a>1</a></doc>"},
      {"internal subset holding markup",
       "<!DOCTYPE doc [<!ELEMENT doc ANY><!-- </doc><x> --><?q <doc>?>]><doc><a>1</a></doc>"},
  };
  const auto replaced = [](const char* what, const char* with) {
    return [what = std::string(what), with = std::string(with)](const std::string& t) -> Edited {
      return Replaced(t, t.find(what), what.size(), with);
    };
  };
  const std::vector<Edit> edits = {
      {"signed text changed", replaced("<a>1</a>", "<a>2</a>"), true},
      {"instruction's markup changed", replaced("<?p <", "<?p <z"), true},
      {"instruction's end tag changed", replaced("<?p </", "<?p </z"), true},
      {"instruction before the root moved behind it",
       [](const std::string& t) -> Edited {
         if (t.rfind("<?p <e>?>", 0) != 0) {
           return std::nullopt;
         }
         return t.substr(9) + "<?p <e>?>";
       },
       true},
      {"comment's markup changed", replaced("<!-- <", "<!-- <z"), false},
      {"comment turned into an instruction", replaced("<!-- </doc> -->", "<?c </doc>?>"), true},
      {"internal subset's comment changed", replaced("<!-- </doc><x> -->", "<!-- <y> -->"), false},
      {"instruction after the root's end holding a second root",
       [](const std::string& t) -> Edited { return t + "<?p <doc><a>2</a></doc>?>"; }, true},
      {"comment after the root's end closing early",
       [](const std::string& t) -> Edited { return t + "<!-- -- -->"; }, true},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const std::string engine = EngineSigned(shape.document, false);
    const std::string tree = TreeRouteSigned(shape.document);
    const std::string xmlsec = XmlsecSigned(shape.document);
    for (const std::string* text : {&engine, &tree, &xmlsec}) {
      EXPECT_TRUE(XmlsecAccepts(*text, SignatureIdOf(*text)));
    }
    ExpectVerdictsAlike(std::string(shape.name) + " / engine", engine, edits, false);
    ExpectVerdictsAlike(std::string(shape.name) + " / engine tree route", tree, edits, false);
    ExpectVerdictsAlike(std::string(shape.name) + " / xmlsec1", xmlsec, edits, false);
  }
}

}  // namespace
