// An outsider respells a character reference of a genuinely signed document (the engine's
// one-pass signature and xmlsec1's): a reference is only "&#" decimal digits ";" or "&#x"
// hexadecimal digits ";". Any other text that begins with "&#" and runs to some later ";" (markup
// between them included) is not one, so the file is not well-formed and no route verifies it;
// every spelling XML allows of the same character verifies on both routes, as with xmlsec1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/StreamedDigestOutsider.h"

namespace {

using outsider::Edit;
using outsider::Edited;
using outsider::Replaced;

// A carriage return in character data, a tab, a line feed and a carriage return in an attribute.
constexpr char kDocument[] =
    "<doc><a>pay 100&#13;PLN</a><b v=\"x&#9;y&#10;z&#13;w\">t</b></doc>";

struct Respelling {
  const char* name;
  const char* anchor;  // what stands in front of the respelled reference, its "&#" included
  const char* with;
  bool valid;  // another spelling of the same character
};

constexpr Respelling kRespellings[] = {
    // Spellings XML has.
    {"CR in text as &#13;", "100&#", "&#13;", true},
    {"CR in text as &#xD;", "100&#", "&#xD;", true},
    {"CR in text as &#x0d;", "100&#", "&#x0d;", true},
    {"CR in text as &#0013;", "100&#", "&#0013;", true},
    {"tab in an attribute as &#9;", "x&#", "&#9;", true},
    {"tab in an attribute as &#x09;", "x&#", "&#x09;", true},
    {"line feed in an attribute as &#10;", "y&#", "&#10;", true},
    {"line feed in an attribute as &#xa;", "y&#", "&#xa;", true},
    {"CR in an attribute as &#xD;", "z&#", "&#xD;", true},
    // Text beginning "&#" that is no reference, up to a later ";".
    {"elements and a comment's start between &#xD and ;", "100&#",
     "&#xD</a><a>pay 900 PLN</a><!--;", false},
    {"&#xD=; in text", "100&#", "&#xD=;", false},
    {"&#13#; in text", "100&#", "&#13#;", false},
    {"&#x0D, text, ; in text", "100&#", "&#x0D 900 PLN;", false},
    {"&#XD; (capital X) in text", "100&#", "&#XD;", false},
    {"&#x; in text", "100&#", "&#x;", false},
    {"&#9#; in an attribute", "x&#", "&#9#;", false},
    {"&#x9=; in an attribute", "x&#", "&#x9=;", false},
    {"&#x09, an attribute, ; in an attribute", "x&#", "&#x09\" w=\"2;", false},
    {"&#10, text, ; in an attribute", "y&#", "&#10 z;", false},
    {"&#xD, a tag's end, ; in an attribute", "z&#", "&#xD\"><c/><b v=\";", false},
};

class CharacterReferenceOutsider : public outsider::StreamedDigestOutsider {};

TEST_F(CharacterReferenceOutsider, OnlyXmlsSpellingsAreReferencesOnBothRoutes) {
  std::vector<Edit> edits;
  for (const Respelling& row : kRespellings) {
    const std::string anchor = row.anchor;
    const std::string with = row.with;
    edits.push_back({row.name,
                     [anchor, with](const std::string& t) -> Edited {
                       const size_t found = t.find(anchor);
                       if (found == std::string::npos) {
                         return std::nullopt;
                       }
                       const size_t reference = found + anchor.size() - 2;
                       return Replaced(t, reference, t.find(';', reference) + 1 - reference, with);
                     },
                     !row.valid});
  }
  for (const bool engine : {true, false}) {
    const std::string signedText = engine ? EngineSigned(kDocument) : XmlsecSigned(kDocument);
    ExpectVerdictsAlike(engine ? "engine" : "xmlsec1", signedText, edits);
    for (size_t k = 0; k < edits.size(); ++k) {
      SCOPED_TRACE(std::string(engine ? "engine / " : "xmlsec1 / ") + kRespellings[k].name);
      const Edited text = edits[k].change(signedText);
      ASSERT_TRUE(text.has_value());
      // The verdicts are alike and a broken spelling fails (above); a good one verifies.
      if (kRespellings[k].valid) {
        const forgery::Reading reading = forgery::Read(*text);
        EXPECT_TRUE(reading.verified) << reading.error;
      }
      EXPECT_EQ(XmlsecAccepts(*text, SignatureIdOf(*text)), kRespellings[k].valid);
    }
  }
}

}  // namespace
