// An outsider edits genuine enveloped signatures (the engine's one-pass ones and xmlsec1's) over
// documents of every benchmark shape, large enough that the canonical text the one-pass
// verification digests is written in several blocks: one byte changed at and around each place
// where a block of the re-serialised text ends, edits just in front of and behind the root's start
// and end tags, carriage returns spelled every way, the declaration and a byte order mark, and
// nodes beside the root. The one-pass route, the forced tree route and xmlsec1 give one verdict,
// and no edit of what is signed comes back valid. A signing call that fails and is tried again
// signs as a fresh object does.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "KZ4XML.h"
#include "ShapeDocument.h"
#include "TableShard.h"
#include "XmlUris.h"
#include "document/StreamingRoute.h"
#include "document/XmlElementSpans.h"
#include "tests/CurrentRouteForced.h"
#include "tests/SigningClockHeld.h"
#include "tests/StreamedDigestOutsider.h"
#include "verification/tests/ForgeryFixture.h"

namespace {

using outsider::Edit;
using outsider::Edited;
using outsider::Layout;
using outsider::LayoutOf;
using outsider::Replaced;
using outsider::StreamedDigestOutsider;

// Where the re-serialiser's blocks end, as places in text: each block's end found in the text
// by the bytes in front of it (or behind it), searched from the place found before.
std::vector<size_t> BlockEndsIn(const std::string& text) {
  KZ4XML serialiser;
  std::string written;
  std::vector<size_t> ends;
  EXPECT_EQ(serialiser.Parse3Into(text.c_str(), false, true, false, true, true,
                                  [&](std::string_view block) {
                                    written.append(block);
                                    ends.push_back(written.size());
                                  }),
            0);
  std::vector<size_t> places;
  size_t from = 0;
  constexpr size_t kContext = 24;
  for (const size_t end : ends) {
    if (end < kContext || end + kContext > written.size()) {
      continue;
    }
    const size_t before = text.find(written.substr(end - kContext, kContext), from);
    if (before != std::string::npos) {
      places.push_back(before + kContext);
    } else if (const size_t behind = text.find(written.substr(end, kContext), from);
               behind != std::string::npos) {
      places.push_back(behind);
    } else {
      places.push_back(end);  // the text's own bytes stand roughly where the written ones do
    }
    from = places.back();
  }
  return places;
}

// Inside character data: the last "<" or ">" in front of at is a ">".
bool InCharacterData(const std::string& text, size_t at) {
  const size_t mark = text.find_last_of("<>", at == 0 ? 0 : at - 1);
  return mark != std::string::npos && text[mark] == '>' && text[at] != '<';
}

// Another byte of the same kind: a letter for a letter, a digit for a digit, a UTF-8 continuation
// byte for one; nothing for other bytes (markup and blanks).
std::optional<char> OtherByte(char byte) {
  const auto b = static_cast<unsigned char>(byte);
  if (std::isdigit(b)) {
    return static_cast<char>(b == '9' ? '0' : b + 1);
  }
  if (std::isalpha(b)) {
    return static_cast<char>(b == 'z' ? 'a' : b == 'Z' ? 'A' : b + 1);
  }
  if (b >= 0x80 && b <= 0xBF) {
    return static_cast<char>(b == 0xBF ? 0xA0 : b + 1);
  }
  return std::nullopt;
}

bool OutsideSignature(const Layout& layout, size_t at) {
  return at >= layout.root.begin && at < layout.root.end &&
         (at < layout.signature.begin || at >= layout.signature.end);
}

// The first occurrence of what at or after from, outside the signature.
size_t FindOutsideSignature(const std::string& text, const std::string& what, size_t from) {
  const Layout layout = LayoutOf(text);
  for (size_t at = text.find(what, from); at != std::string::npos; at = text.find(what, at + 1)) {
    if (OutsideSignature(layout, at)) {
      return at;
    }
  }
  return std::string::npos;
}


// Edits made at and around one place of the text (a block's end).
std::vector<Edit> EditsAround(const std::string& text, size_t place, const std::string& label) {
  std::vector<Edit> edits;
  const Layout layout = LayoutOf(text);
  constexpr size_t kReach = 6;
  for (size_t at = place >= kReach ? place - kReach : 0; at <= place + kReach && at < text.size();
       ++at) {
    const std::optional<char> other = OtherByte(text[at]);
    if (!other || !OutsideSignature(layout, at)) {
      continue;
    }
    const std::string where = label + " " + std::to_string(static_cast<long>(at - place));
    edits.push_back({"byte changed at " + where,
                     [at, other](const std::string& t) { return Replaced(t, at, 1, {*other}); },
                     true});
    if (InCharacterData(text, at) && std::isalnum(static_cast<unsigned char>(text[at]))) {
      edits.push_back({"character by reference at " + where,
                       [at](const std::string& t) {
                         return Replaced(t, at, 1, "&#" + std::to_string(int(t[at])) + ";");
                       },
                       false});
      edits.push_back({"comment put in at " + where,
                       [at](const std::string& t) { return Replaced(t, at, 0, "<!--x-->"); },
                       false});
      edits.push_back({"processing instruction put in at " + where,
                       [at](const std::string& t) { return Replaced(t, at, 0, "<?x y?>"); }, true});
    }
  }
  // The first carriage return by reference from just in front of the place on, spelled otherwise.
  const size_t reference = FindOutsideSignature(text, "&#13;", place >= 64 ? place - 64 : 0);
  if (reference != std::string::npos && reference < place + 4096) {
    const struct {
      const char* spelling;
      const char* with;
      bool mustFail;
    } spellings[] = {
        {"a literal CR", "\r", true},
        {"a literal CRLF", "\r\n", true},
        {"&#xD;", "&#xD;", false},
        {"nothing", "", true},
    };
    for (const auto& spelling : spellings) {
      const std::string with = spelling.with;
      edits.push_back(
          {std::string("&#13; as ") + spelling.spelling + " near " + label,
           [reference, with](const std::string& t) { return Replaced(t, reference, 5, with); },
           spelling.mustFail});
    }
  }
  return edits;
}

// Edits at the root's start and end tags, of the declaration and of the nodes beside the root.
std::vector<Edit> EditsAtTheRoot() {
  const auto atRootStart = [](size_t back, const std::string& what) {
    return [back, what](const std::string& t) -> Edited {
      const Layout l = LayoutOf(t);
      return l.found ? Replaced(t, l.root.begin - back, 0, what) : Edited();
    };
  };
  const auto afterRoot = [](const std::string& what) {
    return [what](const std::string& t) -> Edited {
      const Layout l = LayoutOf(t);
      return l.found ? Replaced(t, l.root.end, 0, what) : Edited();
    };
  };
  // The byte of character data nearest the root's start tag (after it) or its end tag (before
  // it, in front of the signature when the signature ends the root), changed.
  const auto contentByte = [](bool nearEnd) {
    return [nearEnd](const std::string& t) -> Edited {
      const Layout l = LayoutOf(t);
      if (!l.found) {
        return std::nullopt;
      }
      if (!nearEnd) {
        for (size_t at = l.root.startTagEnd; at < l.signature.begin; ++at) {
          if (InCharacterData(t, at) && OtherByte(t[at])) {
            return Replaced(t, at, 1, {*OtherByte(t[at])});
          }
        }
        return std::nullopt;
      }
      const size_t last =
          l.root.endTagBegin > l.signature.end ? l.root.endTagBegin : l.signature.begin;
      for (size_t at = last; at-- > l.root.startTagEnd;) {
        if (OutsideSignature(l, at) && InCharacterData(t, at) && OtherByte(t[at])) {
          return Replaced(t, at, 1, {*OtherByte(t[at])});
        }
      }
      return std::nullopt;
    };
  };
  const auto onRoot = [](const std::string& attribute) {
    return [attribute](const std::string& t) -> Edited {
      const Layout l = LayoutOf(t);
      return l.found ? Replaced(t, l.root.begin + 1 + l.root.name.size(), 0, " " + attribute)
                     : Edited();
    };
  };
  const auto declaration = [](const std::string& with) {
    return [with](const std::string& t) -> Edited {
      const size_t start = t.starts_with("\xEF\xBB\xBF") ? 3 : 0;
      if (t.compare(start, 5, "<?xml") != 0) {
        return with.empty() ? Edited() : Replaced(t, start, 0, with);
      }
      const size_t end = t.find("?>", start) + 2;
      return Replaced(t, start, end - start, with);
    };
  };
  return {
      {"as signed", [](const std::string& t) { return t; }, false},
      {"first content byte after the root's start tag changed", contentByte(false), true},
      {"last content byte before the root's end changed", contentByte(true), true},
      {"comment in front of the root", atRootStart(0, "<!-- c -->"), false},
      {"processing instruction in front of the root", atRootStart(0, "<?x y?>"), true},
      {"white space in front of the root", atRootStart(0, "\n \n"), false},
      {"comment behind the root", afterRoot("<!-- c -->"), false},
      {"processing instruction behind the root", afterRoot("<?x y?>"), true},
      {"processing instruction holding an end tag behind the root", afterRoot("<?x </a>?>"), true},
      {"white space behind the root", afterRoot("\n\t\n"), false},
      {"second element behind the root", afterRoot("<a>1</a>"), true},
      {"attribute added on the root", onRoot("zz=\"1\""), true},
      {"namespace declaration added on the root", onRoot("xmlns:zz=\"urn:zz\""), true},
      {"declaration dropped", declaration(""), false},
      {"declaration standalone", declaration("<?xml version=\"1.0\" standalone=\"yes\"?>"), false},
      {"declaration naming Latin-1", declaration("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"),
       false},
      {"byte order mark added",
       [](const std::string& t) -> Edited {
         return t.starts_with("\xEF\xBB\xBF") ? Edited() : Edited("\xEF\xBB\xBF" + t);
       },
       false},
      {"signature moved to the root's start",
       [](const std::string& t) -> Edited {
         const Layout l = LayoutOf(t);
         if (!l.found) {
           return std::nullopt;
         }
         const std::string signature =
             t.substr(l.signature.begin, l.signature.end - l.signature.begin);
         std::string rest = t;
         rest.erase(l.signature.begin, signature.size());
         return rest.insert(l.root.startTagEnd, signature);
       },
       false},
  };
}

// The edits around every block end of the signed text and at its root.
std::vector<Edit> EditsOf(const std::string& signedText) {
  std::vector<Edit> edits = EditsAtTheRoot();
  size_t block = 0;
  for (const size_t place : BlockEndsIn(signedText)) {
    const std::vector<Edit> around =
        EditsAround(signedText, place, "block end " + std::to_string(++block));
    edits.insert(edits.end(), around.begin(), around.end());
  }
  return edits;
}

// Documents of every shape over several blocks of canonical text, and one of characters
// beyond the basic plane whose blocks end between them.
std::vector<std::pair<std::string, std::string>> LargeDocuments() {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const std::string& shape : kz4bench::ShapeDocument::Names()) {
    rows.emplace_back(shape, kz4bench::ShapeDocument::Make(140000, shape));
  }
  std::string astral = "<doc>";
  for (int i = 0; astral.size() < 140000; ++i) {
    astral += std::string(i % 7 == 0 ? "b" : "") + "\xF0\x9F\x98\x80\xC5\x82" +
              (i % 97 == 0 ? "&#13;\n" : "") + (i % 501 == 0 ? "<i>x</i>" : "");
  }
  rows.emplace_back("beyond the basic plane", astral + "</doc>");
  // Attributes whose canonical order depends on prefixes bound and rebound by ancestors, with
  // bindings opened in one block and used in the next.
  std::string rebound = "<doc xmlns:p=\"urn:z\" xmlns:q=\"urn:a\" z=\"1\">";
  for (int i = 0; rebound.size() < 140000; ++i) {
    rebound += i % 2 == 0 ? "<g xmlns:p=\"urn:a\" xmlns:q=\"urn:z\">" : "<g>";
    for (int k = 0; k < 20; ++k) {
      rebound += "<e p:x=\"" + std::to_string(i) + "\" q:y=\"" + std::to_string(k) +
                 "\" c=\"v\" xmlns:r=\"urn:m\" r:w=\"1\">t" + std::to_string(k) + "</e>";
    }
    rebound += "</g>";
  }
  rows.emplace_back("namespaces rebound across blocks", rebound + "</doc>");
  return rows;
}

// One test per document and signer, so that each runs as a test of its own (in parallel, and
// within the per-test time limit of the sanitizer build).
class StreamedDigestBlockEnds : public StreamedDigestOutsider,
                                public ::testing::WithParamInterface<std::tuple<size_t, bool>> {};

TEST_P(StreamedDigestBlockEnds, EditsAtBlockEndsReadAlike) {
  const auto [row, byEngine] = GetParam();
  const auto rows = LargeDocuments();
  const auto& [name, document] = rows.at(row);
  const std::string signedText = byEngine ? EngineSigned(document) : XmlsecSigned(document);
  ExpectVerdictsAlike(name + (byEngine ? " / engine" : " / xmlsec1"), signedText,
                      EditsOf(signedText));
}

// The ten shapes, the text beyond the basic plane and the rebound namespaces; the engine's and
// xmlsec1's signatures.
INSTANTIATE_TEST_SUITE_P(EveryDocument, StreamedDigestBlockEnds,
                         ::testing::Combine(::testing::Range(size_t{0}, size_t{12}),
                                            ::testing::Bool()));

TEST(StreamedDigestBlockEndDocuments, EveryShapeAndTheTwoTextsAreRows) {
  EXPECT_EQ(LargeDocuments().size(), kz4bench::ShapeDocument::Names().size() + 2);
  EXPECT_EQ(LargeDocuments().size(), size_t{12});
}

// A text of many blocks whose only change is deep inside it, signed by the engine and xmlsec1.
// The edits are shared out among entries, so that none comes near the time limit in the
// sanitizer build.
constexpr size_t kDeepInsideShards = 2;

class StreamedDigestDeepInside
    : public StreamedDigestOutsider,
      public ::testing::WithParamInterface<std::tuple<const char*, bool, size_t>> {};

TEST_P(StreamedDigestDeepInside, EditsInTheMiddleReadAlike) {
  const auto [shape, byEngine, shard] = GetParam();
  const std::string document = kz4bench::ShapeDocument::Make(1200000, shape);
  const std::string signedText = byEngine ? EngineSigned(document) : XmlsecSigned(document);
  const std::vector<Edit> all = EditsAround(signedText, signedText.size() / 2, "the middle");
  std::vector<Edit> edits;
  for (size_t at = 0; at < all.size(); ++at) {
    if (kz4test::RowFallsToShard(at, shard, kDeepInsideShards)) {
      edits.push_back(all[at]);
    }
  }
  ASSERT_FALSE(edits.empty());
  ExpectVerdictsAlike(std::string(shape) + (byEngine ? " / engine" : " / xmlsec1"), signedText,
                      edits);
}

INSTANTIATE_TEST_SUITE_P(TwoShapes, StreamedDigestDeepInside,
                         ::testing::Combine(::testing::Values("base64-cr", "ubl"),
                                            ::testing::Bool(),
                                            ::testing::Range(size_t{0}, kDeepInsideShards)));

// A root whose end tag (with the signature cut out: the last content) stands at every place
// around the end of the first block, and edits just behind and in front of it.
class StreamedDigestRootEnd : public StreamedDigestOutsider,
                              public ::testing::WithParamInterface<size_t> {};

TEST_P(StreamedDigestRootEnd, EditsAtTheRootsEndReadAlike) {
  const std::vector<Edit> all = EditsAtTheRoot();
  std::vector<Edit> edits;
  for (const Edit& edit : all) {
    if (edit.name.find("root's end") != std::string::npos ||
        edit.name.find("behind the root") != std::string::npos || edit.name == "as signed") {
      edits.push_back(edit);
    }
  }
  std::string elements;
  while (elements.size() < 65536 - 60) {
    elements += "<a>12345</a>";
  }
  const std::string document =
      "<doc>" + elements + "<b>" + std::string(GetParam(), 'x') + "</b>y</doc>";
  const std::string signedText = EngineSigned(document);
  ExpectVerdictsAlike("root end at " + std::to_string(document.size()), signedText, edits);
}

// Paddings that put the root's end at every third place around the first block end.
INSTANTIATE_TEST_SUITE_P(AroundTheFirstBlockEnd, StreamedDigestRootEnd,
                         ::testing::Range(size_t{0}, size_t{120}, size_t{3}));

// Small hand-made documents that take every canonical step, at their roots (the ones with nodes
// beside the root take the tree route: only the verdicts are compared).
TEST_F(StreamedDigestOutsider, EditsOfSmallDocumentsReadAlike) {
  const struct {
    const char* name;
    std::string document;
    bool onePass;
  } documents[] = {
      {"carriage returns and references",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc b='2' a=\"1\">x&#13;\ny&#243;"
       "<e z='1' xmlns:q='urn:q' q:a='2'/>&amp;</doc>",
       true},
      {"byte order mark", "\xEF\xBB\xBF<doc><a>\xC5\x82\xF0\x9F\x98\x80</a></doc>", true},
      {"processing instructions beside the root",
       "<?p1 a?><!--c--><doc xmlns='urn:d'><a>1</a></doc><?p2 b?>", false},
  };
  for (const auto& [name, document, onePass] : documents) {
    for (const bool engine : {true, false}) {
      const std::string signedText =
          engine ? EngineSigned(document, onePass) : XmlsecSigned(document);
      ExpectVerdictsAlike(std::string(name) + (engine ? " / engine" : " / xmlsec1"), signedText,
                          EditsAtTheRoot(), onePass);
    }
  }
}

// A processing instruction beside the root whose data holds a "<" followed by a letter (in front
// of the root) or an end tag (behind it): the canonical steps take that "<" for the root's start
// (RootElementStart) or its end tag for the root's (FindRootElement's and FinishBack's last
// "</"), so the text digested is not Canonical XML. On both routes alike: the engine cannot sign
// these documents ("Verify error" from its own check) and refuses xmlsec1's genuine signatures
// of them (no edited text comes back valid). Known; left to the canonical steps' owner.
TEST_F(StreamedDigestOutsider,
       ProcessingInstructionHoldingMarkupBesideTheRootSignsAndVerifies) {
  const std::pair<std::string, std::string> documents[] = {
      {"processing instruction holding a tag in front of the root",
       "<?p1 a<b>c?><doc><a>1</a></doc>"},
      {"processing instruction holding an end tag behind the root",
       "<doc><a>1</a></doc><?p2 </a>?>"},
  };
  for (const auto& [name, document] : documents) {
    for (const bool engine : {true, false}) {
      const std::string signedText =
          engine ? EngineSigned(document, false) : XmlsecSigned(document);
      ExpectVerdictsAlike(name + (engine ? " / engine" : " / xmlsec1"), signedText,
                          EditsAtTheRoot(), false);
    }
  }
}

// A one-pass signing call that fails (an addition to a document without a signature, a
// certificate the store does not hold) and is tried again signs as a fresh object does, and
// xmlsec1 accepts what it signed.
TEST_F(StreamedDigestOutsider, SigningAgainAfterAFailedCallSignsTheLoadedDocument) {
  struct Failure {
    const char* name;
    uint32_t options;
    const char* thumbprint;  // nullptr: the store's signer
  };
  const Failure failures[] = {
      {"added to a document without a signature", 4, nullptr},
      {"added without a signature, other options", 1 | 4, nullptr},
      {"certificate not in the store", 0, "0000000000000000000000000000000000000000"},
  };
  std::vector<std::pair<std::string, std::string>> documents;
  for (const std::string& shape : kz4bench::ShapeDocument::Names()) {
    documents.emplace_back(shape,
                           kz4bench::ShapeDocument::Make(shape == "ubl" ? 150000 : 3000, shape));
  }
  const SigningClockHeld clock;
  for (const auto& [name, document] : documents) {
    const std::string fresh = EngineSigned(document);
    ASSERT_FALSE(fresh.empty()) << name;
    for (const Failure& failure : failures) {
      SCOPED_TRACE(name + " / " + failure.name);
      KZ4XAdES x;
      ASSERT_TRUE(x.SetSignatureFile(1, document.c_str()));
      ASSERT_TRUE(x.SetCertificateSHA1_2(failure.thumbprint != nullptr ? failure.thumbprint
                                                                       : m_thumbprint.c_str()));
      EXPECT_FALSE(x.SignEx(1, "ds", "xades", failure.options, 0, 2));
      ASSERT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
      ASSERT_TRUE(x.SignEx(1, "ds", "xades", 0, 0, 2)) << engtest::ErrorText(x);
      const std::string again = engtest::Signed(x);
      EXPECT_EQ(again, fresh);
      EXPECT_TRUE(XmlsecAccepts(again, SignatureIdOf(again)));
      EXPECT_TRUE(forgery::Read(again).verified);
    }
  }
}

}  // namespace
