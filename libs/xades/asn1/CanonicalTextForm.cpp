#include "CanonicalTextForm.h"

#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "CanonicalAttributeOrder.h"
#include "HugePageRoom.h"
#include "KZ4XML.h"

void PutAttributesInCanonicalOrder(std::string& text) { CanonicalAttributeOrder().Apply(text); }

bool CollectWhole(size_t room, const std::function<bool(const CanonicalTextStream::Sink&)>& write,
                  std::string& text) {
  std::string written;
  // A large text is written into room on huge pages (see HugePageRoom.h).
  kz4::core::ReserveLargeText(written, room);
  if (!write([&written](std::string_view piece) { written.append(piece); })) {
    text.clear();
    return false;
  }
  text = std::move(written);
  return true;
}

namespace {

// Just behind the first terminator at or after from; npos when there is none.
size_t PastTerminator(std::string_view text, size_t from, std::string_view terminator) {
  const size_t found = text.find(terminator, from);
  return found == std::string_view::npos ? found : found + terminator.size();
}

// Just behind the quoted literal opening at at; npos when it never closes.
size_t PastLiteral(std::string_view text, size_t at) {
  return PastTerminator(text, at + 1, text.substr(at, 1));
}

// Just behind the ">" that closes the declaration opening at open, quoted literals passed over;
// npos when it never closes.
size_t PastDeclaration(std::string_view text, size_t open) {
  for (size_t at = text.find_first_of(">\"'", open + 2); at != std::string_view::npos;
       at = text.find_first_of(">\"'", at)) {
    if (text[at] == '>') {
      return at + 1;
    }
    at = PastLiteral(text, at);
    if (at == std::string_view::npos) {
      break;
    }
  }
  return std::string_view::npos;
}

// Just behind the "]" that closes the internal subset whose content starts at from: its
// declarations with their literals, comments and processing instructions passed over whole,
// whatever they hold. npos when it never closes.
size_t PastInternalSubset(std::string_view text, size_t from) {
  for (size_t at = text.find_first_of("]<\"'", from); at != std::string_view::npos;
       at = text.find_first_of("]<\"'", at)) {
    if (text[at] == ']') {
      return at + 1;
    }
    if (text[at] != '<') {
      at = PastLiteral(text, at);
    } else if (text.substr(at, 4) == "<!--") {
      at = PastTerminator(text, at + 4, "-->");
    } else if (text.substr(at, 2) == "<?") {
      at = PastTerminator(text, at + 2, "?>");
    } else {
      at = PastDeclaration(text, at);
    }
    if (at == std::string_view::npos) {
      break;
    }
  }
  return std::string_view::npos;
}

}  // namespace

size_t MarkupDeclarationEnd(std::string_view text, size_t open) {
  if (text.substr(open, 4) == "<!--") {
    return PastTerminator(text, open + 4, "-->");
  }
  // The declaration's own literals (a system or public identifier) and its internal subset.
  for (size_t at = text.find_first_of(">[\"'", open + 2); at != std::string_view::npos;
       at = text.find_first_of(">[\"'", at)) {
    if (text[at] == '>') {
      return at + 1;
    }
    at = text[at] == '[' ? PastInternalSubset(text, at + 1) : PastLiteral(text, at);
    if (at == std::string_view::npos) {
      break;
    }
  }
  return std::string_view::npos;
}

namespace {

// Just behind the ">" of the tag opening at open, quoted values skipped; npos when it does not
// close.
size_t TagEnd(std::string_view text, size_t open) {
  for (size_t at = text.find_first_of(">\"'", open); at != std::string_view::npos;
       at = text.find_first_of(">\"'", at + 1)) {
    if (text[at] == '>') {
      return at + 1;
    }
    at = text.find(text[at], at + 1);
    if (at == std::string_view::npos) {
      break;
    }
  }
  return std::string_view::npos;
}

// Just behind the construct opening at open with "<?" or "<!": a processing instruction ends at
// its first "?>", a comment at its first "-->", a CDATA section at its first "]]>" (none of them
// can hold its terminator), a declaration at the ">" that closes it, nested "<" and quoted
// literals counted. Whatever markup their text holds is not markup. npos when it does not close.
size_t ConstructEnd(std::string_view text, size_t open) {
  for (const auto& [start, terminator] : {std::pair<std::string_view, std::string_view>{"<?", "?>"},
                                          {"<!--", "-->"},
                                          {"<![CDATA[", "]]>"}}) {
    if (text.substr(open, start.size()) == start) {
      const size_t close = text.find(terminator, open + start.size());
      return close == std::string_view::npos ? close : close + terminator.size();
    }
  }
  return MarkupDeclarationEnd(text, open);
}

bool OpensConstruct(std::string_view text, size_t open) {
  return open + 1 < text.size() && (text[open + 1] == '?' || text[open + 1] == '!');
}

}  // namespace

size_t RootElementStart(std::string_view text) {
  for (size_t at = text.find('<'); at != std::string_view::npos;) {
    if (at + 1 >= text.size()) {
      return std::string_view::npos;
    }
    if (!OpensConstruct(text, at)) {
      return at;
    }
    const size_t end = ConstructEnd(text, at);
    at = end == std::string_view::npos ? end : text.find('<', end);
  }
  return std::string_view::npos;
}

size_t LastEndTagEnd(std::string_view text, size_t from) {
  size_t lastEnd = std::string_view::npos;
  for (size_t at = text.find('<', from); at != std::string_view::npos;) {
    const bool construct = OpensConstruct(text, at);
    const size_t end = construct ? ConstructEnd(text, at) : TagEnd(text, at);
    if (end == std::string_view::npos) {
      // An end tag cut off at the text's end still ends the root element there.
      return !construct && text.substr(at, 2) == "</" ? text.size() : lastEnd;
    }
    if (!construct && text.substr(at, 2) == "</") {
      lastEnd = end;
    }
    at = text.find('<', end);
  }
  return lastEnd;
}

void FindRootElement(const std::string& text, size_t& start, size_t& end) {
  start = RootElementStart(text);
  end = start == std::string::npos ? std::string::npos : LastEndTagEnd(text, start);
}

size_t DeclarationLineEnd(std::string_view text) {
  if (!text.starts_with("<?xml ")) {
    return 0;
  }
  const size_t close = text.find("?>");
  size_t end = close == std::string_view::npos ? text.size() : close + 2;
  if (end < text.size() && text[end] == '\n') {
    ++end;
  }
  return end;
}

namespace {

// Appends the processing instructions and comments of nodes (only they stand beside the root
// element) to out, each with a line feed behind it (in front of the root) or in front of it
// (behind the root). Each node is read whole, as the parser read it: a comment may hold "?>".
void AppendSeparated(std::string_view nodes, bool feedBehind, std::string& out) {
  for (size_t at = 0; at < nodes.size();) {
    const size_t end = nodes[at] == '<' ? ConstructEnd(nodes, at) : std::string_view::npos;
    const size_t next = end == std::string_view::npos ? nodes.size() : end;
    if (!feedBehind) {
      out += '\n';
    }
    out.append(nodes, at, next - at);
    if (feedBehind) {
      out += '\n';
    }
    at = next;
  }
}

}  // namespace

void AppendSeparatedFront(std::string_view front, std::string& out) {
  AppendSeparated(front, true, out);
}

void AppendSeparatedBack(std::string_view back, std::string& out) {
  AppendSeparated(back, false, out);
}

void SeparateTopLevelNodes(std::string& text) {
  const size_t begin = DeclarationLineEnd(text);
  size_t rootStart = 0;
  size_t rootEnd = 0;
  FindRootElement(text, rootStart, rootEnd);
  if (rootStart == std::string::npos || rootEnd == std::string::npos || rootStart < begin) {
    return;
  }
  if (rootStart == begin && rootEnd == text.size()) {
    return;  // nothing stands beside the root element
  }
  const std::string_view in(text);
  std::string out(in.substr(0, begin));
  AppendSeparatedFront(in.substr(begin, rootStart - begin), out);
  out.append(in, rootStart, rootEnd - rootStart);
  AppendSeparatedBack(in.substr(rootEnd), out);
  text = std::move(out);
}

size_t CountOf(std::string_view text, char c) {
  size_t count = 0;
  const char* const end = text.data() + text.size();
  for (const char* at = text.data(); at < end; ++count, ++at) {
    at = static_cast<const char*>(std::memchr(at, c, static_cast<size_t>(end - at)));
    if (at == nullptr) {
      break;
    }
  }
  return count;
}

void WriteCarriageReturnsAsReferences(std::string& text) {
  constexpr std::string_view kReference = "&#xD;";
  const size_t count = CountOf(text, '\r');
  if (count == 0) {
    return;
  }
  // The text grows once, to its final length, and is filled from its end: each byte moves once,
  // where replacing each carriage return in place would move the whole rest of the text for
  // every one of them.
  size_t from = text.size();
  text.resize(text.size() + count * (kReference.size() - 1));
  char* const data = text.data();
  size_t to = text.size();
  while (from > 0) {
    const auto* const found = static_cast<const char*>(memrchr(data, '\r', from));
    const size_t carriageReturn =
        found == nullptr ? std::string_view::npos : static_cast<size_t>(found - data);
    const size_t runStart = carriageReturn == std::string_view::npos ? 0 : carriageReturn + 1;
    const size_t run = from - runStart;
    to -= run;
    std::memmove(data + to, data + runStart, run);
    if (carriageReturn == std::string_view::npos) {
      break;
    }
    to -= kReference.size();
    std::memcpy(data + to, kReference.data(), kReference.size());
    from = carriageReturn;
  }
}

namespace {

// One re-serialising pass (handed the drain it writes to) through the canonical steps to sink.
using Pass = std::function<int(const KZ4XML::Drain&)>;
int StreamCanonically(const Pass& pass, const CanonicalTextStream::Sink& sink) {
  CanonicalTextStream stream(sink);
  if (pass([&stream](std::string_view block) { stream.Write(block); }) != 0) {
    return -1;
  }
  stream.Finish();
  return 0;
}

// The same into output (which may be the text itself: it is written only at the end).
int CanonicalTextOf(const char* text, const Pass& pass, std::string& output) {
  if (text == nullptr) {
    output.clear();
    return -1;
  }
  const auto write = [&pass](const CanonicalTextStream::Sink& sink) {
    return StreamCanonically(pass, sink) == 0;
  };
  return CollectWhole(KZ4XML::ReserialisedRoomOf(text), write, output) ? 0 : -1;
}

}  // namespace

int ReserialiseCanonicallyInto(KZ4XML& serialiser, const std::string& text, bool s1, bool s2,
                               bool s3, bool s4, bool s5, const CanonicalTextStream::Sink& sink) {
  return StreamCanonically(
      [&](const KZ4XML::Drain& drain) {
        return serialiser.Parse3Into(text.c_str(), s1, s2, s3, s4, s5, drain);
      },
      sink);
}

int ReserialiseCanonically(KZ4XML& serialiser, const std::string& text, bool s1, bool s2, bool s3,
                           bool s4, bool s5, std::string& output) {
  return CanonicalTextOf(
      text.c_str(),
      [&](const KZ4XML::Drain& drain) {
        return serialiser.Parse3Into(text.c_str(), s1, s2, s3, s4, s5, drain);
      },
      output);
}

int ReserialiseCheckedCanonically(KZ4XML& serialiser, const std::string& text, bool s2, bool s3,
                                  bool s4, bool s5, std::string& output, bool keepComments) {
  return ReserialiseCheckedCanonically(serialiser, text.c_str(), s2, s3, s4, s5, output,
                                       keepComments);
}

int ReserialiseCheckedCanonically(KZ4XML& serialiser, const char* text, bool s2, bool s3, bool s4,
                                  bool s5, std::string& output, bool keepComments) {
  return CanonicalTextOf(
      text,
      [&](const KZ4XML::Drain& drain) {
        return serialiser.Parse3CheckedInto(text, s2, s3, s4, s5, keepComments, drain);
      },
      output);
}
