// Exact re-serialisation (Parse3, ParseSha1) and the textual normaliser (mySHA1).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "HugePageAdvice.h"
#include "HugePageRoom.h"
#include "KZ4XML.h"
#include "KZ4XMLTestAccess.h"
#include "RunProcess.h"
#include "TempDir.h"

namespace {

// Expected texts for Parse3 and ParseSha1 start with this line, line feed included, whether or not
// the input carries a declaration. mySHA1 does not add it, so its expectations stand without it.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// This URI and the XAdES one below are the two whose repeated declarations survive when s5 is off,
// so tables that test s5 must use exactly these strings.
const std::string kDs = "http://www.w3.org/2000/09/xmldsig#";
const std::string kXades = "http://uri.etsi.org/01903/v1.3.2#";

// The values go to the calls by position, so the order of the members matters. ParseSha1 takes
// four switches, so s5 has no effect in rows that run it.
struct Switches {
  bool s1, s2, s3, s4, s5;
};

// Parse3's result; "<fail>" when it answered -1 (its result text must then be empty).
std::string Parse3(const std::string& text, Switches s) {
  // A fresh object for each call keeps one row's result or state from reaching the next.
  KZ4XML xml;
  const int rc = xml.Parse3(text.c_str(), s.s1, s.s2, s.s3, s.s4, s.s5);
  if (rc != 0) {
    // EXPECT is used here because the fatal ASSERT macros need a function returning void. The
    // marker returned below cannot equal an expected text that begins with the declaration, so a
    // failed parse also fails the caller's comparison.
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(xml.Result(), "");
    return "<fail>";
  }
  return xml.Result();
}

// Same contract as the Parse3 helper above: -1 must come with an empty result text. The fifth
// switch of the set is left unused.
std::string ParseSha1(const std::string& text, Switches s) {
  KZ4XML xml;
  const int rc = xml.ParseSha1(text.c_str(), s.s1, s.s2, s.s3, s.s4);
  if (rc != 0) {
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(xml.Result(), "");
    return "<fail>";
  }
  return xml.Result();
}

// Runs xmllint with one option on the document, written to a file first, and returns its standard
// output. A non-zero exit code is recorded as a test failure with the program's error text, but
// the output is still returned, so the caller's comparison runs as well.
std::string Xmllint(const std::string& args0, const std::string& document) {
  // Must stay in scope until the process has ended, since xmllint reads the file from this
  // directory.
  kz4test::TempDir dir;
  const auto file = dir.WriteFile("doc.xml", document);
  const auto run = kz4test::RunProcess({"xmllint", args0, file.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return run.out;
}

// Exit code 0 of a version query counts as installed. Tests ask this before any comparison with
// xmllint and skip when it is false.
bool HaveXmllint() { return kz4test::RunProcess({"xmllint", "--version"}).exitCode == 0; }

TEST(KZ4XMLSerialiseTest, WorkedExamples) {
  // The inner element repeats both declarations of its parent. With s5 on both are dropped; with
  // s5 off xmlns:ds comes back because its URI is XML-DSig's, while the repeated default urn:x is
  // still dropped.
  const std::string sigNs =
      "<a xmlns='urn:x' xmlns:ds='" + kDs + "'><ds:b xmlns:ds='" + kDs + "' xmlns='urn:x'/></a>";
  // The sha1 flag picks the function. In the ParseSha1 row the apex uses the prefix xades before
  // anything binds it; the binding stands on the child and is moved up, together with ds, in front
  // of the Id attribute.
  const struct {
    const char* name;
    bool sha1;
    Switches s;
    std::string input;
    std::string expected;
  } rows[] = {
      {"s4 and s5",
       false,
       {0, 0, 0, 1, 1},
       "<e b='2' xml:lang='pl' a='1' xmlns:z='urn:z' z:c='3'/>",
       "<e xmlns:z=\"urn:z\" a=\"1\" b=\"2\" z:c=\"3\" xml:lang=\"pl\"></e>"},
      {"s5 true",
       false,
       {0, 0, 0, 0, 1},
       sigNs,
       "<a xmlns=\"urn:x\" xmlns:ds=\"" + kDs + "\"><ds:b></ds:b></a>"},
      {"s5 false",
       false,
       {0, 0, 0, 0, 0},
       sigNs,
       "<a xmlns=\"urn:x\" xmlns:ds=\"" + kDs + "\"><ds:b xmlns:ds=\"" + kDs + "\"></ds:b></a>"},
      {"ParseSha1",
       true,
       {0, 0, 0, 0, 0},
       "<xades:SignedProperties Id='P'><xades:X xmlns:xades='" + kXades + "' xmlns:ds='" + kDs +
           "'><ds:Y/></xades:X></xades:SignedProperties>",
       "<xades:SignedProperties xmlns:ds=\"" + kDs + "\" xmlns:xades=\"" + kXades +
           "\" Id=\"P\"><xades:X><ds:Y></ds:Y></xades:X></xades:SignedProperties>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.sha1 ? ParseSha1(row.input, row.s) : Parse3(row.input, row.s),
              kDecl + row.expected);
  }

  // The first example holds for any switches.
  const std::string first =
      "<?xml version='1.0'?><!-- c --><doc x='1 &amp; 2'><e/>T &lt; U &gt; V<![CDATA[<z>]]></doc>";
  // Bit k of the counter sets switch k+1, so the 32 values cover each combination once. A trace of
  // 9 (1 + 8) means s1 and s4 were on.
  for (int bits = 0; bits < 32; ++bits) {
    SCOPED_TRACE(bits);
    const Switches s{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0,
                     (bits & 16) != 0};
    EXPECT_EQ(Parse3(first, s),
              kDecl + "<doc x=\"1 &amp; 2\"><e></e>T &lt; U &gt; V&lt;z&gt;</doc>");
  }
}

// Where declarations and attributes go, and which declarations are written at all.
TEST(KZ4XMLSerialisePlacementTest, NamespaceDeclarationsAndAttributes) {
  const std::string w3 = kDs;
  // The expected order comes from placing attributes one after another, so it depends on input
  // order. On p:e, z arriving after q:a goes in front of it as an unprefixed name, yet q:a
  // arriving after z also goes in front, by name. Replacing this with a plain sort would break one
  // of those two rows.
  const struct {
    const char* name;
    bool s4, s5;
    std::string input;
    std::string expected;
  } rows[] = {
      {"declarations first, by name", 1, 1,
       "<e b='1' xmlns:b='urn:b' xmlns='urn:d' xmlns:a='urn:a'/>",
       "<e xmlns=\"urn:d\" xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" b=\"1\"></e>"},
      {"ordinary attributes by name", 1, 1, "<e c='3' a='1' b='2'/>",
       "<e a=\"1\" b=\"2\" c=\"3\"></e>"},
      {"xml attributes last, by name", 1, 1, "<e xml:space='preserve' z='1' xml:lang='pl'/>",
       "<e z=\"1\" xml:lang=\"pl\" xml:space=\"preserve\"></e>"},
      {"rule 1: prefixed attributes by namespace URI", 1, 1,
       "<e xmlns:b='urn:a' xmlns:a='urn:b' a:x='1' b:y='2'/>",
       "<e xmlns:a=\"urn:b\" xmlns:b=\"urn:a\" b:y=\"2\" a:x=\"1\"></e>"},
      {"rule 1: URI of a prefix declared later in the tag is not known yet", 1, 1,
       "<e a:x='1' b:y='2' xmlns:a='urn:b' xmlns:b='urn:a'/>",
       "<e xmlns:a=\"urn:b\" xmlns:b=\"urn:a\" a:x=\"1\" b:y=\"2\"></e>"},
      {"rule 1: a prefix keeps its URI after its element closed", 1, 1,
       "<r><s xmlns:p='urn:z'/><u xmlns:b='urn:m' b:y='1' p:x='2'/></r>",
       "<r><s xmlns:p=\"urn:z\"></s><u xmlns:b=\"urn:m\" b:y=\"1\" p:x=\"2\"></u></r>"},
      {"rule 1: an undeclaration, even a dropped one, forgets the URI", 1, 1,
       "<r><s xmlns:p='urn:z'/><t xmlns:p=''/><u xmlns:b='urn:m' b:y='1' p:x='2'/></r>",
       "<r><s xmlns:p=\"urn:z\"></s><t></t><u xmlns:b=\"urn:m\" p:x=\"2\" b:y=\"1\"></u></r>"},
      {"rule 1: unprefixed before a foreign prefix on a prefixed element", 1, 1,
       "<p:e xmlns:p='urn:p' xmlns:q='urn:q' q:a='1' z='2'/>",
       "<p:e xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" z=\"2\" q:a=\"1\"></p:e>"},
      {"input order matters: same attributes the other way round", 1, 1,
       "<p:e xmlns:p='urn:p' xmlns:q='urn:q' z='2' q:a='1'/>",
       "<p:e xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" q:a=\"1\" z=\"2\"></p:e>"},
      {"no rule 1 on an unprefixed element", 1, 1, "<e xmlns:q='urn:q' q:a='1' z='2'/>",
       "<e xmlns:q=\"urn:q\" q:a=\"1\" z=\"2\"></e>"},
      {"no rule 1 for the element's own prefix", 1, 1, "<q:e xmlns:q='urn:q' q:a='1' z='2'/>",
       "<q:e xmlns:q=\"urn:q\" q:a=\"1\" z=\"2\"></q:e>"},
      {"rule 5: attributes of a W3C prefix go behind", 1, 1,
       "<e xmlns:ds='" + w3 + "' ds:a='1' z='2'/>",
       "<e xmlns:ds=\"" + w3 + "\" z=\"2\" ds:a=\"1\"></e>"},
      {"rule 5: not while the W3C prefix is re-bound, again after", 1, 1,
       "<e xmlns:ds='" + w3 + "'><f xmlns:ds='urn:o' ds:a='1' z='2'/><g ds:a='1' z='2'/></e>",
       "<e xmlns:ds=\"" + w3 +
           "\"><f xmlns:ds=\"urn:o\" ds:a=\"1\" z=\"2\"></f><g z=\"2\" ds:a=\"1\"></g></e>"},
      {"rule 5: unprefixed name beginning xmlns", 1, 1, "<e a='1' xmlnsq='2'/>",
       "<e xmlnsq=\"2\" a=\"1\"></e>"},
      {"rule 5: prefixed name beginning xmlns with the greater URI", 1, 1,
       "<e xmlns:p='urn:a' xmlns:xmlnsx='urn:b' p:k='1' xmlnsx:y='2'/>",
       "<e xmlns:p=\"urn:a\" xmlns:xmlnsx=\"urn:b\" xmlnsx:y=\"2\" p:k=\"1\"></e>"},
      {"declaration in force dropped, changed one written", 1, 1,
       "<a xmlns='urn:x' xmlns:p='urn:p'><b xmlns='urn:x' xmlns:p='urn:p2'/></a>",
       "<a xmlns=\"urn:x\" xmlns:p=\"urn:p\"><b xmlns:p=\"urn:p2\"></b></a>"},
      {"declaration out of scope is written again", 1, 1,
       "<a><b xmlns:p='urn:p'/><c xmlns:p='urn:p'/></a>",
       "<a><b xmlns:p=\"urn:p\"></b><c xmlns:p=\"urn:p\"></c></a>"},
      {"xml attribute repeated on every element", 1, 1, "<a xml:lang='pl'><b xml:lang='pl'/></a>",
       "<a xml:lang=\"pl\"><b xml:lang=\"pl\"></b></a>"},
      {"s4: undeclaration of nothing dropped", 1, 1, "<a><b xmlns=''/></a>", "<a><b></b></a>"},
      {"s4 off: undeclaration of nothing written", 0, 1, "<a><b xmlns=''/></a>",
       "<a><b xmlns=\"\"></b></a>"},
      {"s4: undeclaration of a declared default written", 1, 1,
       "<a xmlns='urn:x'><b xmlns=''/></a>", "<a xmlns=\"urn:x\"><b xmlns=\"\"></b></a>"},
      {"s4: repeated undeclaration dropped", 1, 1,
       "<a xmlns='urn:x'><b xmlns=''><c xmlns=''/></b></a>",
       "<a xmlns=\"urn:x\"><b xmlns=\"\"><c></c></b></a>"},
      {"s4: prefix undeclaration under its declaration", 1, 1,
       "<a xmlns:p='urn:p'><b xmlns:p=''/></a>", "<a xmlns:p=\"urn:p\"><b xmlns:p=\"\"></b></a>"},
      {"s4: undeclaration after the declaring element closed", 1, 1,
       "<a><b xmlns='urn:x'/><c xmlns=''/></a>", "<a><b xmlns=\"urn:x\"></b><c></c></a>"},
      {"s5 false: XAdES and XML-DSig repeated, others not", 1, 0,
       "<a xmlns:x='" + kXades + "' xmlns:o='urn:o'><b xmlns:x='" + kXades +
           "' xmlns:o='urn:o'/></a>",
       "<a xmlns:o=\"urn:o\" xmlns:x=\"" + kXades + "\"><b xmlns:x=\"" + kXades + "\"></b></a>"},
      {"s5 true: XAdES dropped like any other", 1, 1,
       "<a xmlns:x='" + kXades + "' xmlns:o='urn:o'><b xmlns:x='" + kXades +
           "' xmlns:o='urn:o'/></a>",
       "<a xmlns:o=\"urn:o\" xmlns:x=\"" + kXades + "\"><b></b></a>"},
      {"s5 false: default namespace of XML-DSig repeated", 1, 0,
       "<a xmlns='" + kDs + "'><b xmlns='" + kDs + "'/></a>",
       "<a xmlns=\"" + kDs + "\"><b xmlns=\"" + kDs + "\"></b></a>"},
  };
  // Some inputs use a prefix that is not bound at that point, or undeclare one with xmlns:p='', so
  // the parse must not insist on namespace well-formedness. In the row where p keeps its URI, b:y
  // (urn:m) precedes p:x (urn:z) although p is out of scope; once p is undeclared, p:x comes first
  // again.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // s1 is on and s2 and s3 are off throughout; the rows vary just s4 and s5.
    EXPECT_EQ(Parse3(row.input, {1, 0, 0, row.s4, row.s5}), kDecl + row.expected);
  }
}

// What the writer makes of each kind of event and of the escaping.
TEST(KZ4XMLSerialiseTest, EventsAndEscaping) {
  // Two results here differ from canonical XML on purpose of the comparison tests further down: a
  // carriage return reference in text comes out as the raw byte, and processing instructions
  // outside the root get no line feed between them and the root. Inputs compared with xmllint must
  // avoid both.
  const struct {
    const char* name;
    std::string input;
    std::string expected;
  } rows[] = {
      {"empty element and empty content", "<r><e/><e></e></r>", "<r><e></e><e></e></r>"},
      {"doctype and comments gone",
       "<!DOCTYPE r [<!ELEMENT r ANY>]><!-- c --><r><!--i-->x</r><!-- t -->", "<r>x</r>"},
      {"processing instructions, also outside the root", "<?a x  y?><r><?b?></r><?c d?>",
       "<?a x  y?><r><?b?></r><?c d?>"},
      {"whitespace outside the root gone", "\n<r>\n</r>\n", "<r>\n</r>"},
      {"line ends normalised", "<r>a\r\nb\rc</r>", "<r>a\nb\nc</r>"},
      {"character data escapes & < > only", "<r>&quot;'&gt;]]&gt;&amp;&lt;\t</r>",
       "<r>\"'&gt;]]&gt;&amp;&lt;\t</r>"},
      {"carriage return reference in text stays raw", "<r>a&#13;b</r>", "<r>a\rb</r>"},
      {"attribute escapes", "<r a='&lt;&amp;&gt;\"&apos;&#9;&#10;&#13;'/>",
       "<r a=\"&lt;&amp;>&quot;'&#x9;&#xA;&#xD;\"></r>"},
      {"literal whitespace in attributes normalised", "<r a='x\ty\nz'/>", "<r a=\"x y z\"></r>"},
      {"input declaration replaced, Latin-1 to UTF-8",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>", "<r>\xC3\xA9</r>"},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF<r>\xC4\x85</r>", "<r>\xC4\x85</r>"},
      {"ignorable whitespace kept",
       "<!DOCTYPE r [<!ELEMENT r (e)*><!ELEMENT e EMPTY>]><r>\n <e/>\n</r>", "<r>\n <e></e>\n</r>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Whitespace in attributes depends on how it was written. A literal tab or line feed is turned
    // into a space by the parser, so 'x\ty\nz' gives "x y z", while a reference such as &#9;
    // survives parsing and must be written as &#x9; to survive the next one.
    EXPECT_EQ(Parse3(row.input, {1, 0, 0, 1, 1}), kDecl + row.expected);
  }
}

// The switch sets the signature engine uses, on one XAdES-like fragment: undeclaration under
// SignedSignatureProperties (s4), repeated XAdES and XML-DSig declarations (s5), and for ParseSha1
// the declarations moved onto the apex.
TEST(KZ4XMLSerialiseTest, EngineSwitchSets) {
  // Three things are redundant in this fragment: xmlns="" where no default namespace is in force,
  // xmlns:xades repeated on SigningCertificate, and xmlns:ds repeated on DigestMethod right under
  // CertDigest. Each expected text below keeps or drops a different selection of them.
  const std::string fragment =
      "<xades:SignedProperties xmlns:xades=\"" + kXades +
      "\" Id=\"SP\">"
      "<xades:SignedSignatureProperties xmlns=\"\">"
      "<xades:SigningTime>2024-05-01T10:00:00Z</xades:SigningTime>\n"
      "<xades:SigningCertificate xmlns:xades=\"" +
      kXades + "\"><xades:CertDigest xmlns:ds=\"" + kDs +
      "\">"
      "<ds:DigestMethod xmlns:ds=\"" +
      kDs + "\" Algorithm=\"" + kDs +
      "sha1\"/>"
      "<ds:DigestValue>AAAA</ds:DigestValue></xades:CertDigest></xades:SigningCertificate>"
      "</xades:SignedSignatureProperties></xades:SignedProperties>";
  const std::string time = "<xades:SigningTime>2024-05-01T10:00:00Z</xades:SigningTime>\n";
  // The form without its own xmlns:ds, shared by the expectations in which the repeated
  // declaration is dropped or moved. The lenient text spells out its own start tag instead.
  const std::string method = "<ds:DigestMethod Algorithm=\"" + kDs + "sha1\"></ds:DigestMethod>";
  const std::string tail =
      "<ds:DigestValue>AAAA</ds:DigestValue></xades:CertDigest></xades:SigningCertificate>"
      "</xades:SignedSignatureProperties></xades:SignedProperties>";
  // s4 and s5 on: the undeclaration is gone and each prefix is declared once, ds at CertDigest
  // where it first appears.
  const std::string strict = kDecl + "<xades:SignedProperties xmlns:xades=\"" + kXades +
                             "\" Id=\"SP\"><xades:SignedSignatureProperties>" + time +
                             "<xades:SigningCertificate><xades:CertDigest xmlns:ds=\"" + kDs +
                             "\">" + method + tail;
  // s5 off: the repeated xades and ds declarations return, while s4 still removes the
  // undeclaration.
  const std::string lenient = kDecl + "<xades:SignedProperties xmlns:xades=\"" + kXades +
                              "\" Id=\"SP\"><xades:SignedSignatureProperties>" + time +
                              "<xades:SigningCertificate xmlns:xades=\"" + kXades +
                              "\"><xades:CertDigest xmlns:ds=\"" + kDs +
                              "\"><ds:DigestMethod xmlns:ds=\"" + kDs + "\" Algorithm=\"" + kDs +
                              "sha1\"></ds:DigestMethod>" + tail;
  // s4 off and s5 on: only xmlns="" comes back compared with the strict text.
  const std::string keepsUndeclaration =
      kDecl + "<xades:SignedProperties xmlns:xades=\"" + kXades +
      "\" Id=\"SP\"><xades:SignedSignatureProperties xmlns=\"\">" + time +
      "<xades:SigningCertificate><xades:CertDigest xmlns:ds=\"" + kDs + "\">" + method + tail;
  // ParseSha1 lifts xmlns:ds from CertDigest to the apex, where it sorts before xmlns:xades, and
  // the lower elements then carry no declarations at all.
  const std::string apex = kDecl + "<xades:SignedProperties xmlns:ds=\"" + kDs +
                           "\" xmlns:xades=\"" + kXades +
                           "\" Id=\"SP\"><xades:SignedSignatureProperties>" + time +
                           "<xades:SigningCertificate><xades:CertDigest>" + method + tail;
  // The expected member is a reference, which avoids copying the long texts but requires the
  // strings above to outlive the table. Four different settings of s1 to s3 share the strict text,
  // which pins that they do not change the output for this fragment.
  const struct {
    bool sha1;
    Switches s;
    const std::string& expected;
  } rows[] = {
      {false, {1, 0, 0, 1, 1}, strict}, {false, {0, 0, 1, 1, 1}, strict},
      {false, {0, 1, 0, 1, 1}, strict}, {false, {1, 1, 0, 1, 0}, lenient},
      {false, {1, 1, 0, 1, 1}, strict}, {false, {1, 0, 0, 0, 1}, keepsUndeclaration},
      {true, {0, 1, 0, 1, 0}, apex},    {true, {1, 1, 0, 1, 0}, apex},
  };
  for (const auto& row : rows) {
    // The rows have no names, so the trace identifies them by function and by the five switches in
    // order.
    SCOPED_TRACE(testing::Message() << (row.sha1 ? "ParseSha1 " : "Parse3 ") << row.s.s1 << row.s.s2
                                    << row.s.s3 << row.s.s4 << row.s.s5);
    EXPECT_EQ(row.sha1 ? ParseSha1(fragment, row.s) : Parse3(fragment, row.s), row.expected);
  }

  // With s4 and s5 on, this fragment comes out as its inclusive canonical form.
  if (!HaveXmllint()) {
    // The skip comes after the table, so the rows above are checked even without xmllint and just
    // the cross-check is lost.
    GTEST_SKIP() << "xmllint not installed";
  }
  // Canonical form has no XML declaration, so it is put in front before comparing.
  EXPECT_EQ(kDecl + Xmllint("--c14n", fragment), strict);
}

TEST(KZ4XMLSerialiseTest, ParseSha1MovesFirstDeclarationsToTheApex) {
  // The first value met for a name in document order wins the place on the apex. In the first row
  // p='urn:1' moves up from a, 'urn:2' on b differs and stays where it is, and 'urn:1' on c now
  // equals what is in force and is dropped.
  const struct {
    const char* name;
    std::string input;
    std::string expected;
  } rows[] = {
      {"same name, other value stays; same value again dropped",
       "<r><a xmlns:p='urn:1'/><b xmlns:p='urn:2'/><c xmlns:p='urn:1'/></r>",
       "<r xmlns:p=\"urn:1\"><a></a><b xmlns:p=\"urn:2\"></b><c></c></r>"},
      {"xml attributes move too, the first met wins", "<r><a xml:lang='pl'/><b xml:lang='en'/></r>",
       "<r xml:lang=\"pl\"><a></a><b xml:lang=\"en\"></b></r>"},
      {"collected values are escaped",
       "<a><b xmlns:p='urn:a&amp;b&lt;c&quot;d' xml:lang='x&#9;y'/></a>",
       "<a xmlns:p=\"urn:a&amp;b&lt;c&quot;d\" xml:lang=\"x&#x9;y\"><b></b></a>"},
      {"apex name that also occurs in the declaration line", "<e><f xmlns:a='urn:a'/></e>",
       "<e xmlns:a=\"urn:a\"><f></f></e>"},
      {"apex name inside an earlier processing instruction", "<?e e?><e><f xmlns:a='urn:a'/></e>",
       "<?e e?><e xmlns:a=\"urn:a\"><f></f></e>"},
      {"nothing collected", "<r a='1'><s/></r>", "<r a=\"1\"><s></s></r>"},
  };
  // The two rows with apex e guard the place of insertion. The letter e already occurs in the
  // declaration line, and in one row also in a processing instruction, so finding the apex by the
  // first match of its name would put the declarations into the wrong markup.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ParseSha1(row.input, {0, 1, 0, 1, 0}), kDecl + row.expected);
  }
}

// Xerces-C 3.2 counts these as fatal errors without throwing, so nothing reaches standard output.
TEST(KZ4XMLSerialiseTest, MalformedTextFailsWithEmptyResult) {
  // Inputs are plain pointers so that the null row can be passed on. The Parse3 and ParseSha1
  // helpers take a std::string, which cannot be built from null, hence the direct calls below.
  const struct {
    const char* name;
    const char* input;
  } rows[] = {
      {"wrong end tag after output", "<a><b>text</b><c xmlns:p='urn:p'>more</a>"},
      {"undefined entity", "<a>x&undefined;</a>"},
      {"forbidden character reference", "<a>x&#0;</a>"},
      {"text after the root", "<a>x</a>y"},
      {"broken UTF-8", "<a>x\xC3</a>"},
      {"unknown encoding", "<?xml version='1.0' encoding='no-such-code'?><a/>"},
      {"empty text", ""},
      {"null text", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const bool sha1 : {false, true}) {
      SCOPED_TRACE(sha1 ? "ParseSha1" : "Parse3");
      KZ4XML xml;
      // A marker value: a failing parse reports through its return code alone and must leave the
      // stored error as it was.
      xml.SetLastError(KZ4ER_FILE_NOT_FOUND);
      // Fills the result first, so the empty result checked afterwards shows that the failing call
      // cleared it rather than that nothing was ever written.
      ASSERT_EQ(xml.Parse3("<ok/>", false, false, false, true, true), 0);
      ASSERT_FALSE(xml.Result().empty());
      // Each capture has to be ended by GetCapturedStdout before the next one starts, or gtest
      // aborts. No ASSERT may stand between the two, since its early return would leave the
      // capture running.
      testing::internal::CaptureStdout();
      const int rc = sha1 ? xml.ParseSha1(row.input, false, true, false, true)
                          : xml.Parse3(row.input, true, false, false, true, true);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
      EXPECT_EQ(rc, -1);
      // In the first row the wrong end tag is met after elements and text have already been
      // handled, so output gathered up to that point must be discarded too.
      EXPECT_EQ(xml.Result(), "");
      EXPECT_EQ(xml.GetLastError(), KZ4ER_FILE_NOT_FOUND);
    }
  }
}

TEST(KZ4XMLSerialiseTest, SuccessPrintsNothingAndKeepsTheObject) {
  KZ4XML xml;
  // Stores a document in the object, which lets the last check show that the three calls below
  // work on their own argument and leave the stored one alone.
  ASSERT_TRUE(xml.SetXMLDocument(KZ4XML_XMLCONTENT, "<stored/>", false, false));
  xml.SetLastError(KZ4ER_FILE_NOT_FOUND);
  testing::internal::CaptureStdout();
  // These are EXPECT rather than ASSERT, so a failure still reaches the end of the capture. The
  // XML passed in differs from the stored text, so an overwritten document would be noticed.
  EXPECT_EQ(xml.Parse3("<a/>", true, false, false, true, true), 0);
  EXPECT_EQ(xml.ParseSha1("<a><b xmlns:p='urn:p'/></a>", false, true, false, true), 0);
  EXPECT_EQ(xml.mySHA1("<a/>", false), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(xml.GetLastError(), KZ4ER_FILE_NOT_FOUND);
  EXPECT_STREQ(KZ4XMLTestAccess::NarrowDocument(xml), "<stored/>");
}

// For documents without namespace subtleties the result, less its declaration line, is the
// inclusive canonical form. Comments are checked against a twin without them: xmllint --c14n
// keeps comments, the re-serialiser drops them like canonicalisation without comments.
TEST(KZ4XMLSerialiseC14nTest, CorpusMatchesXmllint) {
  // Here the skip comes first, because each row's check needs xmllint's output.
  if (!HaveXmllint()) {
    GTEST_SKIP() << "xmllint not installed";
  }
  // Two rows are worth tracing. The entity value 'world &#38;amp; co' becomes "world &amp; co"
  // when declared and the text "world & co" when used, so it is written with &amp; again. The
  // adjoining CDATA sections join to "<z> & ]]> tail", whose markup characters must come out
  // escaped.
  const struct {
    const char* name;
    std::string document;
    std::string withoutComments;  // empty: the document has none
  } rows[] = {
      {"attributes already in order", "<doc a=\"1\" b=\"2\"><x c=\"3\"/><y/></doc>", ""},
      {"attributes out of order, xml:lang",
       "<doc z='26' xml:lang='pl' a='1' m='13'><x q='2' p='1'/></doc>", ""},
      {"internal entities and a default attribute",
       "<!DOCTYPE doc [<!ENTITY who 'world &#38;amp; co'><!ATTLIST doc v CDATA 'def'>]><doc>Hello "
       "&who;!</doc>",
       ""},
      {"character references",
       "<doc t='&#9;a&#10;b&#13;c&quot;&lt;&gt;&amp;&apos;'>&#65;&#x20AC;&#xE9; &amp; "
       "&lt; &gt; \"q\" 'a'</doc>",
       ""},
      {"CDATA sections", "<doc><![CDATA[<z> & ]]]]><![CDATA[>]]> tail</doc>", ""},
      {"processing instructions inside the root",
       "<doc><?pi data  here?><?empty?><a><?x y?></a></doc>", ""},
      {"UTF-8 text",
       "<?xml version='1.0' encoding='UTF-8'?><doc name='Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87'>"
       "g\xC4\x99\xC5\x9Bl\xC4\x85 \xE2\x82\xAC \xF0\x9D\x84\x9E</doc>",
       ""},
      {"Latin-1 input", "<?xml version='1.0' encoding='ISO-8859-1'?><doc a='\xE9'>\xF3</doc>", ""},
      {"nested default namespace declared once", "<doc xmlns='urn:d'><a><b x='1'/></a><c/></doc>",
       ""},
      {"line ends and whitespace", "\n<doc>\r\n  <a>  </a>\r  <b\n c = '1'\t/>\n</doc>\n", ""},
      {"comments", "<!-- head --><doc><!-- in -->x<a><!--deep--></a></doc><!-- tail -->",
       "<doc>x<a></a></doc>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string ours = Parse3(row.document, {1, 0, 0, 1, 1});
    // Must be an ASSERT: for "<fail>", which is shorter than the declaration, the substr below
    // would start past the end and throw std::out_of_range.
    ASSERT_EQ(ours.substr(0, kDecl.size()), kDecl);
    // Documents without comments serve as their own reference. For the others xmllint gets the
    // twin, since it would keep the comments.
    const std::string& reference = row.withoutComments.empty() ? row.document : row.withoutComments;
    EXPECT_EQ(ours.substr(kDecl.size()), Xmllint("--c14n", reference));
  }
}

// Every ASCII character in an attribute value, alone and all together, in text (also at every
// place of a run of units written eight at a time), and names and values beyond ASCII: written
// as xmllint's canonical form writes them (names, markup, plain values and plain text are written
// apart from the formatter, the rest through it).
TEST(KZ4XMLSerialiseC14nTest, EveryAsciiCharacterMatchesXmllint) {
  if (!HaveXmllint()) {
    GTEST_SKIP() << "xmllint not installed";
  }
  // Gives the source form of a character for an attribute value. Tab, line feed and carriage
  // return must be references, because the parser turns the literal characters into spaces; > and
  // the apostrophe may stand as they are.
  const auto written = [](char c) -> std::string {
    switch (c) {
      case '&':
        return "&amp;";
      case '<':
        return "&lt;";
      case '"':
        return "&quot;";
      case '\t':
        return "&#9;";
      case '\n':
        return "&#10;";
      case '\r':
        return "&#13;";
      default:
        return std::string(1, c);
    }
  };
  std::string all;
  std::string document = "<doc>";
  // Covers the 95 characters from space to tilde. The bound lies below the largest value of a
  // signed char, so the increment cannot overflow; 0x7F itself is tested as a reference in the
  // runs below.
  for (char c = 0x20; c < 0x7F; ++c) {
    // Text needs escapes for < and & alone, so a quote gives the element <e v="&quot;">"</e>,
    // escaped in the value and raw in the text.
    document += "<e v=\"" + written(c) + "\">" + (c == '<' || c == '&' ? written(c) : std::string(1, c)) + "</e>";
    all += written(c);
  }
  // These three go into attributes with no text beside them, since a carriage return in text is
  // not written as canonical form writes it.
  for (const char c : {'\t', '\n', '\r'}) {
    document += "<e v=\"" + written(c) + "\"/>";
    all += written(c);
  }
  // One value holding all 98 characters mixes escaped and plain stretches, while the plain value
  // next to it has nothing to escape.
  document += "<e all=\"" + all + "\" b=\"plain value\"/>";
  // Each escaped or multi-byte character at every place of runs written eight units at a time (a
  // carriage return in text stays raw here, see EventsAndEscaping).
  for (const std::string special :
       {"&amp;", "&lt;", "&gt;", "\xC4\x85", "\xF0\x9D\x84\x9E", "\t", "&#x7F;"}) {
    // Each run has 17 plain letters and the special character at place k, from 0 to 17. Counted in
    // eights from the start, that covers each place of two full groups and the remainder. The
    // four-byte character takes two UTF-16 units, so at k = 7 its halves fall on either side of a
    // group boundary.
    for (size_t k = 0; k < 18; ++k) {
      document += "<t>" + std::string(k, 'a') + special + std::string(17 - k, 'b') + "</t>";
    }
  }
  // A name beyond ASCII for the element and for one attribute. The attribute named a stands second
  // in the input and has to be written first, so ordering is tested with such names too.
  document += "<za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \xC4\x85=\"\xC4\x99 x\" a=\"\xF0\x9D\x84\x9E\">"
              "\xE2\x82\xAC</za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87></doc>";
  const std::string ours = Parse3(document, {1, 0, 0, 1, 1});
  ASSERT_EQ(ours.substr(0, kDecl.size()), kDecl);
  EXPECT_EQ(ours.substr(kDecl.size()), Xmllint("--c14n", document));
}

TEST(KZ4XMLSerialiseMySha1Test, TextualNormaliser) {
  // The function works on the text as it stands and does not demand well-formed XML: e=f without
  // quotes and a start tag that is never closed both pass. In the insertion row b is put before e,
  // the last greater name already placed, and not before c, so the result reads a, c, b, e.
  const struct {
    const char* name;
    const char* input;
    bool keepComments;
    const char* expected;
  } rows[] = {
      {"no tag at all", "just text", false, ""},
      {"byte-order mark and blanks before the first tag", "\xEF\xBB\xBF  <a/>", false, "<a></a>"},
      {"declaration copied, ?> inside a quoted value", "x<?xml version='1.0' v=\"?>\"?><a/>", false,
       "<?xml version='1.0' v=\"?>\"?><a></a>"},
      {"comment kept", "<a><!-- c <b/> --></a>", true, "<a><!-- c <b/> --></a>"},
      {"comment dropped", "<a><!-- c <b/> --></a>", false, "<a></a>"},
      {"declarations first, quotes normalised, blanks around =",
       "<a z='1' xmlns:b=\"u\" b = 'x y' xmlns='d' e=f/>", false,
       "<a xmlns=\"d\" xmlns:b=\"u\" b=\"x y\" e=\"f\" z=\"1\"></a>"},
      {"insertion in front of the last greater name", "<t a='1' c='2' e='3' b='4'>", false,
       "<t a=\"1\" c=\"2\" b=\"4\" e=\"3\">"},
      {"empty values dropped", "<a x='' y='1'></a>", false, "<a y=\"1\"></a>"},
      {"blank before />", "<a />", false, "<a></a>"},
      {"apostrophe inside a double-quoted value", "<a x=\"it's\"/>", false, "<a x=\"it's\"></a>"},
      {"character data and end tags unchanged", "<a>&amp; x > y\n<b>t</b></a>", false,
       "<a>&amp; x > y\n<b>t</b></a>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XML xml;
    // Returns 0 for each row, including the text without any tag, where the result is simply
    // empty.
    EXPECT_EQ(xml.mySHA1(row.input, row.keepComments), 0);
    EXPECT_EQ(xml.Result(), row.expected);
  }
}

// Whether text's last UTF-8 character stands whole at its end.
bool EndsOnCharacter(std::string_view text) {
  // One past the position of the last character's first byte. The loop steps back over
  // continuation bytes, those of the form 10xxxxxx.
  size_t lead = text.size();
  while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
    --lead;
  }
  // Reached with an empty text, which counts as whole, or with nothing but continuation bytes,
  // which does not.
  if (lead == 0) {
    return text.empty();
  }
  const auto first = static_cast<unsigned char>(text[lead - 1]);
  // The first byte tells how many bytes the character needs, and the return compares that with the
  // bytes present. For "a\xC5\xBC" both are 2; for "a\xC5" one byte is present where two are
  // needed, so the answer is false.
  const size_t length = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
  return text.size() - (lead - 1) == length;
}

// The result handed on in blocks: joined, the blocks are Parse3's and Parse3Checked's result
// text, each block is at least the block size but the last, and none ends inside a tag or
// inside a character's UTF-8 bytes.
TEST(KZ4XMLSerialiseDrainTest, BlocksJoinToTheResultAndEndBetweenEvents) {
  // Each line mixes characters of one, two and four bytes with an escape and a carriage return
  // reference, so block ends have many chances to fall inside one of them. A line takes 24 bytes
  // as input and 20 as output, because &#13; becomes a single byte.
  std::string longText;
  for (int line = 0; line < 4000; ++line) {
    longText += "abc \xC5\xBC \xF0\x9D\x84\x9E &amp; &#13;\n";
  }
  const std::string documents[] = {
      "<a z='1' xmlns:p='urn:p' p:y='2'><b/><?pi x?>t\xC3\xB3</a>",
      "<doc><t>" + longText + "</t><u q='&lt;'>" + longText + "</u></doc>",
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(document.substr(0, 40));
    KZ4XML whole;
    ASSERT_EQ(whole.Parse3(document.c_str(), false, true, false, true, true), 0);
    // Takes the text before the same object is used for the checked run. The two runs use
    // different switches, so each drained run below must repeat those of its own counterpart.
    const std::string plain = whole.TakeResult();
    ASSERT_EQ(whole.Parse3Checked(document.c_str(), true, false, true, true, true), 0);
    const std::string checked = whole.TakeResult();
    // A block size of 1 asks for a hand-over as early as possible, 100 falls in the middle of the
    // long text, and the last is the class's own constant.
    for (const size_t blockBytes : {size_t{1}, size_t{100}, KZ4XML::kDrainBlockBytes}) {
      SCOPED_TRACE(blockBytes);
      std::vector<std::string> blocks;
      // Copies each block on arrival, so the test does not depend on the view staying valid after
      // the call. The vector is captured by reference and must be cleared before the second run.
      const KZ4XML::Drain drain = [&blocks](std::string_view block) { blocks.emplace_back(block); };
      KZ4XML drained;
      ASSERT_EQ(drained.Parse3Into(document.c_str(), false, true, false, true, true, drain,
                                   blockBytes),
                0);
      // With a drain the text goes out through the blocks alone and none of it is left in the
      // object.
      EXPECT_TRUE(drained.Result().empty());
      std::string joined;
      for (size_t k = 0; k < blocks.size(); ++k) {
        const std::string& block = blocks[k];
        joined += block;
        // The last block holds whatever remains and may be shorter, so the size check leaves it
        // out.
        if (k + 1 < blocks.size()) {
          EXPECT_GE(block.size(), blockBytes);
        }
        // Behind the block's last "<" stands its ">"; its last byte ends a character.
        const size_t open = block.rfind('<');
        EXPECT_TRUE(open == std::string::npos || block.find('>', open) != std::string::npos);
        EXPECT_TRUE(EndsOnCharacter(block));
      }
      EXPECT_EQ(joined, plain);
      // The same object and vector serve the checked run, which also shows that a drained object
      // can be used again.
      blocks.clear();
      ASSERT_EQ(drained.Parse3CheckedInto(document.c_str(), true, false, true, true, true, drain,
                                          blockBytes),
                0);
      joined.clear();
      for (const std::string& block : blocks) {
        joined += block;
      }
      EXPECT_EQ(joined, checked);
    }
  }
}

// A whole-document text of several MiB is written into room asked onto huge pages (where the
// system offers them), and reads exactly as the same text written line by line would: base64
// lines with line feeds and with "&#13;" line ends, empty-element tags, non-ASCII text, escapes.
TEST(KZ4XMLSerialiseTest, LargeTextsOnHugePagesAreWrittenUnchanged) {
  // Each line is paired with its output, so both texts can be built side by side. Sizes differ: a
  // line with &#13; shrinks from 38 to 34 bytes, while the empty-element line grows from 22 to 34,
  // so that result outgrows its input to well over 7 MiB.
  const struct {
    const char* name;
    std::string line;
    std::string expected;
  } rows[] = {
      {"base64 lines, line feeds", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9w\n",
       "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9w\n"},
      {"base64 lines, carriage return references", "cXJzdHV2d3h5ejAxMjM0NTY3ODkrLw==&#13;\n",
       "cXJzdHV2d3h5ejAxMjM0NTY3ODkrLw==\r\n"},
      {"empty-element tags", "<Flag/><Item n='1'/>x\n", "<Flag></Flag><Item n=\"1\"></Item>x\n"},
      {"non-ASCII text and escapes", "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 &amp; &lt;g\xC4\x99\xC5\x9Bl&gt;\n",
       "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 &amp; &lt;g\xC4\x99\xC5\x9Bl&gt;\n"},
  };
  const size_t documentBytes = size_t{5} << 20;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>";
    std::string expected = kDecl + "<r>";
    // Adds whole lines until the input reaches 5 MiB, so no line is cut and the input may run over
    // by less than one line.
    while (document.size() < documentBytes) {
      document += row.line;
      expected += row.expected;
    }
    document += "</r>";
    expected += "</r>";
    KZ4XML xml;
    ASSERT_EQ(xml.Parse3(document.c_str(), false, false, false, false, false), 0);
    // Compared as a bool because EXPECT_EQ would print both texts of several MiB on a failure.
    EXPECT_TRUE(xml.Result() == expected) << "the large text differs from the one expected";
    // The memory check is left out where the system has no huge pages, but the comparison above
    // runs in either case.
    if (kz4test::SystemOffersHugePages()) {
      // Needs the address of the text held by the object, which must stay alive until the check
      // below is done.
      const auto text = reinterpret_cast<std::uintptr_t>(xml.Result().data());
      // Rounds up to the next huge page boundary, which works for page sizes that are a power of
      // two. With pages of 0x200000 bytes, 0x300000 becomes 0x400000 and an address already on a
      // boundary stays. The text has to be longer than a page for the rounded address to lie
      // inside it.
      const std::uintptr_t firstHugePage =
          (text + kz4::core::kHugePageBytes - 1) & ~(kz4::core::kHugePageBytes - 1);
      EXPECT_TRUE(kz4test::MarkedForHugePages(firstHugePage));
    }
  }
}

}  // namespace
