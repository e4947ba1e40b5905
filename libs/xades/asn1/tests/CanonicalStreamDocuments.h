// Documents that take every step between the re-serialiser and the digest of a canonical text
// (declaration, attribute order, nodes outside the root element, carriage returns, character
// references, comments, processing instructions, non-ASCII text, empty-element tags, text long
// enough to cross many blocks), and the whole text those steps make of a re-serialisation held
// whole: the reference a text written a piece at a time must equal byte for byte.
#pragma once

#include <string>
#include <vector>

#include "CanonicalTextForm.h"
#include "KZ4XML.h"

namespace canonicalstream {

struct Document {
  const char* name;
  std::string text;
};

// Lines of base64-like text, each with a two-byte and a four-byte UTF-8 character and the
// given line end; the line's length (61 bytes, 59 UTF-16 units) shares no factor with the
// parser's and the drain's block sizes, so that over many lines every kind of character, a
// surrogate pair and a carriage return fall across block boundaries.
inline std::string LongText(size_t lines, const std::string& lineEnd) {
  std::string text;
  for (size_t line = 0; line < lines; ++line) {
    text += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY\xC5\xBCWVo0NTY3ODkw\xF0\x9F\x98\x80YWJjZGVm" + lineEnd;
  }
  return text;
}

inline std::vector<Document> Documents() {
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  return {
      {"declaration present", declaration + "<doc a=\"1\">x</doc>"},
      {"declaration absent", "<doc a=\"1\">x</doc>"},
      {"carriage returns as references", "<doc><b>" + LongText(40, "&#13;\n") + "</b></doc>"},
      {"literal CRLF line ends", "<doc>\r\n<b>a\r\nb</b>\r\n</doc>"},
      {"character references", "<doc t=\"&#243;&#322;&apos;\">&#243;&#322;&apos;&#x1F600;&#65;</doc>"},
      {"comments", "<!-- head --><doc><!-- in -->x<a/><!-- c - d --></doc><!-- tail -->"},
      {"processing instructions inside and beside the root",
       declaration + "<?front one?><?front two?><doc><?in x?>t</doc><?back y?><?back z?>"},
      {"non-ASCII names and text",
       "<do\xC5\xBC n=\"Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\">\xD0\x96\xD0\xB8\xF0\x9F\x98\x80"
       "g\xC4\x99\xC5\x9Bl\xC4\x85</do\xC5\xBC>"},
      {"empty-element tags", "<doc><a/><b x=\"1\"/><c><d/></c></doc>"},
      {"attributes and declarations out of order",
       "<doc xmlns:b=\"urn:b\" z=\"3\" xmlns:a=\"urn:a\" b:x=\"1\" a:y=\"2\">"
       "<c xmlns:a=\"urn:a2\" p=\"2\" a:q=\"1\" xml:lang=\"pl\"/><a:e b:f=\"g&gt;h\"/></doc>"},
      {"long text with carriage return references across blocks",
       declaration + "<doc xmlns=\"urn:d\"><b>" + LongText(6000, "&#13;\n") + "</b><c/></doc>"},
      {"long text with line feeds across blocks, elements between",
       "<doc><b>" + LongText(3000, "\n") + "</b><c q=\"1\" p=\"2\">" + LongText(3000, "&#xD;") +
           "</c></doc>"},
      {"long text with literal CRLF across blocks", "<doc>" + LongText(4000, "\r\n") + "</doc>"},
  };
}

// The re-serialisation held whole, then the canonical steps over the whole text, each as it
// stands: the text the streamed steps must equal.
inline std::string WholeCanonicalText(const std::string& document, bool s1, bool s2, bool s3,
                                      bool s4, bool s5) {
  KZ4XML serialiser;
  if (serialiser.Parse3(document.c_str(), s1, s2, s3, s4, s5) != 0) {
    return {};
  }
  std::string text = serialiser.TakeResult();
  PutAttributesInCanonicalOrder(text);
  SeparateTopLevelNodes(text);
  WriteCarriageReturnsAsReferences(text);
  return text;
}

}  // namespace canonicalstream
