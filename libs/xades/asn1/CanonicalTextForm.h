// What Canonical XML writes differently from the SAX re-serialisation, applied to its text.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "CanonicalTextStream.h"

class KZ4XML;

// Rewrites each start tag of text, which must be in the re-serialiser's form (every attribute as
// name="value" after one blank, values escaped, no empty-element tags, no comments), with its
// namespace declarations first, sorted by prefix (the default namespace first), then its other
// attributes sorted by namespace URI and local name, attributes without a namespace first. Names
// and URIs compare byte for byte, which for UTF-8 is code point order. Processing instructions
// and character data are left alone; text that is not in that form is left as it is from the
// first place it departs from it.
void PutAttributesInCanonicalOrder(std::string& text);

// What write hands its sink, collected into text, whose room (room bytes, on huge pages where
// large) is taken at once so that it is never moved as it grows; text may be one write reads, as
// it is replaced only at the end. False, with text empty, when write answers false.
bool CollectWhole(size_t room, const std::function<bool(const CanonicalTextStream::Sink&)>& write,
                  std::string& text);

// KZ4XML::Parse3 of text with the given switches on serialiser, then the attribute order, the
// separation of nodes outside the root element and the escaped carriage returns that Canonical
// XML gives. Every text the signature engine digests or stores is re-serialised through here.
// The serialiser's result text is left empty. 0, or -1 with output empty.
int ReserialiseCanonically(KZ4XML& serialiser, const std::string& text, bool s1, bool s2, bool s3,
                           bool s4, bool s5, std::string& output);
// The same text handed to sink a piece at a time as it is written, never held whole (see
// CanonicalTextStream). 0, or -1 when the text is refused (sink may have had part of it then).
int ReserialiseCanonicallyInto(KZ4XML& serialiser, const std::string& text, bool s1, bool s2,
                               bool s3, bool s4, bool s5, const CanonicalTextStream::Sink& sink);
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
// Its pieces: where the declaration line at the head of text ends (behind its line feed; 0 when
// text does not begin with one), and what stands between that line and the root element (front)
// or behind the root element (back) appended to out with its line feeds.
size_t DeclarationLineEnd(std::string_view text);
void AppendSeparatedFront(std::string_view front, std::string& out);
void AppendSeparatedBack(std::string_view back, std::string& out);

// The span of the root element in text of that form: its "<" and the position behind the ">" of
// its end tag. Both are found by walking the markup construct by construct, as the parser reads
// it: a processing instruction, comment or CDATA section is skipped whole, so that markup in its
// text is never taken for the root's start or end. Both npos when there is no element; end npos
// when no end tag follows the start.
void FindRootElement(const std::string& text, size_t& start, size_t& end);
// Its start alone: the first "<" that opens neither a processing instruction nor a comment (nor
// anything else beginning "<!"), those skipped whole; npos when there is none.
size_t RootElementStart(std::string_view text);
// Behind the ">" of the last end tag met walking text from from on (which must stand outside
// any tag or construct), constructs skipped whole; npos when there is none. In text whose only
// nodes behind the root element are processing instructions and comments, that is where the
// root element ends.
size_t LastEndTagEnd(std::string_view text, size_t from);

// Just behind the ">" that closes the "<!" declaration opening at open, read as XML's grammar
// reads a document type declaration: quoted literals of either kind, and in the internal subset
// declarations with their literals, comments and processing instructions, are passed over whole,
// whatever they hold; a comment ends at its "-->". npos when it never closes.
size_t MarkupDeclarationEnd(std::string_view text, size_t open);

// Writes each carriage return of text as "&#xD;", in time linear in the text's length.
void WriteCarriageReturnsAsReferences(std::string& text);

// How many times c occurs in text (memchr's speed: std::count goes byte by byte).
size_t CountOf(std::string_view text, char c);
