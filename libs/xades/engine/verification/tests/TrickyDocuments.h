// Documents that exercise every corner of the engine's text handling: declarations, a document
// type with an internal subset and entities, CDATA, comments and processing instructions around
// and inside the root, default, prefixed and emptied namespaces, attribute values with single
// quotes and character references for tabs, line breaks and carriage returns, text outside
// ASCII, white space between elements, a byte order mark. "@SIG@" marks where a signature goes
// when a test puts one into the document.
#pragma once

#include <string>
#include <vector>

namespace tricky {

struct TrickyDocument {
  const char* name;
  std::string text;
  // False where the DOM serialiser writes a text that does not load again (an entity value
  // holding both kinds of quote), and where the text is no XML at all.
  bool reloads = true;
  // False where no XML reader takes the text (a character XML 1.0 refuses): nothing is read,
  // selected or digested.
  bool reads = true;
};

inline std::vector<TrickyDocument> Documents() {
  return {
      {"plain, no declaration", "<doc><a>jeden</a>@SIG@</doc>"},
      {"declaration and default namespace",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc xmlns=\"urn:d\"><a>jeden</a>@SIG@</doc>"},
      {"declaration without encoding, standalone",
       "<?xml version='1.0' standalone='yes'?><doc><a>x</a>@SIG@</doc>"},
      {"document type with an internal subset and entities",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE doc [\n<!ENTITY ent \"zażółć &#233; gęślą\">\n"
       "<!ATTLIST a kind CDATA \"given\">\n]>\n"
       "<doc><a>&ent; and more</a><a kind=\"own\">&ent;</a>@SIG@</doc>"},
      {"entity value with an escaped markup character",
       "<!DOCTYPE doc [<!ENTITY lt2 \"a &#38;#60; b\">]><doc><a>&lt2;</a>@SIG@</doc>", false},
      {"entity value holding both kinds of quote",
       "<!DOCTYPE doc [<!ENTITY both 'say \"hi\" and &#39;bye&#39;'>]><doc><a>&both;</a>@SIG@</doc>",
       false},
      {"document type without a subset", "<!DOCTYPE doc SYSTEM \"doc.dtd\"><doc><a/>@SIG@</doc>"},
      {"CDATA sections", "<doc><a><![CDATA[<x> & </y> ]]]]><![CDATA[>]]>after</a><b><![CDATA[]]></b>@SIG@</doc>"},
      {"comments and processing instructions around and inside",
       "<?xml version=\"1.0\"?>\n<!-- before -->\n<?app one?>\n<doc><!-- in --><?inner x=\"1\"?>"
       "<a>t<!--c-->u</a>@SIG@</doc>\n<!-- after --><?tail?>"},
      {"prefixed namespaces redeclared below",
       "<p:doc xmlns:p=\"urn:p\" xmlns:q=\"urn:q\"><q:a xmlns:p=\"urn:p\" p:at=\"1\">"
       "<p:b xmlns:q=\"urn:other\" q:at=\"2\"/></q:a>@SIG@</p:doc>"},
      {"empty default namespace declarations",
       "<doc xmlns=\"urn:d\"><a xmlns=\"\"><b>x</b><c xmlns=\"urn:c\"><d xmlns=\"\"/></c></a>"
       "<e xmlns=\"\"/>@SIG@</doc>"},
      {"attribute values with quotes, tabs, line breaks and carriage returns",
       "<doc a='single \"double\"' b=\"tab&#9;lf&#10;cr&#13;end\" c=\"raw\ttab\nlf\"\n\td='&lt;&amp;&gt;'>"
       "<x e=\"&#x9;&#xA;&#xD;\" f='it&apos;s'/>@SIG@</doc>"},
      {"carriage returns in text", "<doc>\r\n<a>one\r\ntwo&#13;three&#xD;</a>\r\n@SIG@</doc>\r\n"},
      {"text outside ASCII and character references",
       "<doc><a>Zażółć gęślą jaźń — €</a><b>&#x1F600;&#233;&#x41;</b><c t=\"ą&#x20AC;\"/>@SIG@</doc>"},
      {"white space between elements and attribute order",
       "<doc  z=\"1\"   a=\"2\" >\n  <a  >x</a >\n\n\t<b\n c=\"3\"\n/>\n  @SIG@\n</doc>\n\n"},
      {"byte order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc><a>x</a>@SIG@</doc>"},
      {"xml attributes and nested signature-like elements",
       "<doc xml:lang=\"pl\" xml:space=\"preserve\"><a xml:lang=\"en\"> spaced  </a>"
       "<ds:Object xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">obj</ds:Object>@SIG@<z/></doc>"},
      {"character the XML 1.0 text refuses", "<doc><a>bad\x01byte</a>@SIG@</doc>", false, false},
  };
}

// The shapes of documents users sign that both routes serve alike: the signature namespaces
// declared on the root (as e-invoices do), a byte order mark, character references of every
// kind, comments and processing instructions inside the root; and one shape beside them that
// keeps the route of the whole document's tree (a comment holding a carriage return).
inline std::vector<TrickyDocument> SignedShapes() {
  return {
      {"invoice declaring the XML-DSig namespace on its root",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fe:Facturae "
       "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" xmlns:fe=\"urn:test:facturae\">"
       "<FileHeader><SchemaVersion>3.2.2</SchemaVersion></FileHeader><Invoices><Invoice>"
       "<a>FV/1/2026</a><TotalAmount>121.00</TotalAmount></Invoice></Invoices>@SIG@"
       "</fe:Facturae>"},
      {"root declaring the XAdES and XML-DSig namespaces",
       "<doc xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\" "
       "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><a>x</a><b>http://uri.etsi.org/01903/"
       "v1.3.2#</b>@SIG@</doc>"},
      {"byte order mark without a declaration", "\xEF\xBB\xBF<doc><a>x</a>@SIG@</doc>"},
      {"byte order mark, declaration and CRLF line ends",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<doc>\r\n<a>x y</a>\r\n@SIG@"
       "</doc>\r\n"},
      {"character references of letters and predefined entities",
       "<doc><a>Pag&#243; &#322;&#xF3;d&#x142; &apos;q&apos; &quot;&#34;&#x1D11E;</a>"
       "<b t=\"&#243;&apos;&#x142;&#34;&#9;\">&#38;&#60;&#62;&#x3E;</b>@SIG@</doc>"},
      {"base64 text with carriage returns as references",
       "<doc><att>QUJDREVG&#13;\nR0hJSktM&#13;\nTU5P&#xD;\n</att>"
       "<b c=\"x&#13;&#10;y\"/>@SIG@</doc>"},
      {"comments inside the root",
       "<doc><!-- header --><a>x<!-- inner > <b z=\"1\" a=\"2\"> & \xC5\xBC --></a><!---->\n"
       "<!-- <r Id=\"ZOLM-Signature-Id-1\"/> --><c z=\"1\" a=\"2\"/>@SIG@</doc>"},
      {"processing instructions inside the root",
       "<doc><?app one two?><a>x<?inner <c z='1' a='2'> &amp; ?></a><?e?>"
       "<?p Id=\"ZOLM-SignatureValue-Id-1\"?>@SIG@</doc>"},
      {"processing instructions holding a comment's opening and end",
       "<doc><?p <!-- ?><a>x</a><?q -->?>@SIG@</doc>"},
      {"every shape at once",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc "
       "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><!--c-->"
       "<a>&#243;<?p q?>&#13;</a>@SIG@</doc>"},
      {"comment holding a carriage return", "<doc><!-- one\r\ntwo --><a>x</a>@SIG@</doc>"},
  };
}

// The shapes again with Ids on their elements named "a", one of them an Id the engine makes.
inline std::vector<TrickyDocument> SignedShapesWithIds() {
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> names;
    for (const TrickyDocument& shape : SignedShapes()) {
      names.push_back(std::string(shape.name) + ", with Ids");
    }
    return names;
  }();
  std::vector<TrickyDocument> shapes = SignedShapes();
  for (size_t k = 0; k < shapes.size(); ++k) {
    std::string& text = shapes[k].text;
    const size_t at = text.find("<a>");
    if (at != std::string::npos) {
      text.replace(at, 3, "<a Id=\"ZOLM-Reference-Id-1\"><r id=\"r1\"/><r ID=\"r2\"/>");
    }
    shapes[k].name = kNames[k].c_str();
  }
  return shapes;
}

// The text with every "@SIG@" replaced by signature.
inline std::string WithSignature(const std::string& text, const std::string& signature) {
  std::string out = text;
  for (size_t at = out.find("@SIG@"); at != std::string::npos; at = out.find("@SIG@", at)) {
    out.replace(at, 5, signature);
    at += signature.size();
  }
  return out;
}

}  // namespace tricky
