// What Canonical XML writes differently from the SAX re-serialisation, applied to its text.
#pragma once

#include <string>
#include <string_view>

class KZ4XML;

// Rewrites each start tag of text, which must be in the re-serialiser's form (every attribute as
// name="value" after one blank, values escaped, no empty-element tags, no comments), with its
// namespace declarations first, sorted by prefix (the default namespace first), then its other
// attributes sorted by namespace URI and local name, attributes without a namespace first. Names
// and URIs compare byte for byte, which for UTF-8 is code point order. Processing instructions
// and character data are left alone; text that is not in that form is left as it is from the
// first place it departs from it.
void PutAttributesInCanonicalOrder(std::string& text);

// KZ4XML::Parse3 of text with the given switches on serialiser, then the attribute order, the
// separation of nodes outside the root element and the escaped carriage returns that Canonical
// XML gives. Every text the
// signature engine digests or stores is re-serialised through here. The serialiser's result text
// is handed over to output, not copied (the serialiser's result is left empty). 0, or -1 with
// output empty.
int ReserialiseCanonically(KZ4XML& serialiser, const std::string& text, bool s1, bool s2, bool s3,
                           bool s4, bool s5, std::string& output);
// The same through KZ4XML::Parse3Checked: the text must also be namespace-well-formed; with
// keepComments its comments are written back as they were read.
int ReserialiseCheckedCanonically(KZ4XML& serialiser, const std::string& text, bool s2, bool s3,
                                  bool s4, bool s5, std::string& output, bool keepComments = false);
// The same of a text read where it stands, up to its terminating zero.
int ReserialiseCheckedCanonically(KZ4XML& serialiser, const char* text, bool s2, bool s3, bool s4,
                                  bool s5, std::string& output, bool keepComments = false);

// Puts a line feed after each processing instruction in front of the root element and before each
// one behind it, as Canonical XML separates the nodes outside the root element. text is in the
// re-serialiser's form, optionally beginning with its declaration line, which stays as it is.
void SeparateTopLevelNodes(std::string& text);

// The span of the root element in text of that form: its "<" and the position behind the ">" of
// the last end tag. Both npos when there is no element.
void FindRootElement(const std::string& text, size_t& start, size_t& end);

// Writes each carriage return of text as "&#xD;", in time linear in the text's length.
void WriteCarriageReturnsAsReferences(std::string& text);

// How many times c occurs in text (memchr's speed: std::count goes byte by byte).
size_t CountOf(std::string_view text, char c);
