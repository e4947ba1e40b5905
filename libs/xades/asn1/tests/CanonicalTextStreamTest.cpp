// The canonical steps taken a block at a time as the re-serialiser writes (CanonicalTextStream)
// against the same steps over the re-serialisation held whole.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "CanonicalStreamDocuments.h"
#include "CanonicalTextForm.h"
#include "CanonicalTextStream.h"
#include "KZ4XML.h"

namespace {

struct Streamed {
  int result = -1;
  std::string text;
  size_t pieces = 0;
  size_t longestPiece = 0;
};

// The document re-serialised with the enveloped check's switches, drained every blockBytes
// through the stream.
Streamed StreamedText(const std::string& document, size_t blockBytes) {
  Streamed streamed;
  CanonicalTextStream stream([&streamed](std::string_view piece) {
    ++streamed.pieces;
    streamed.longestPiece = std::max(streamed.longestPiece, piece.size());
    streamed.text.append(piece);
  });
  KZ4XML serialiser;
  streamed.result = serialiser.Parse3Into(
      document.c_str(), false, true, false, true, true,
      [&stream](std::string_view block) { stream.Write(block); }, blockBytes);
  if (streamed.result == 0) {
    stream.Finish();
  }
  return streamed;
}

// Every block size, from a drain after each event to the default, gives the text the whole-text
// steps give, and the string route (ReserialiseCanonically) gives it too.
TEST(CanonicalTextStream, EveryBlockSizeGivesTheWholeTextsBytes) {
  for (const canonicalstream::Document& d : canonicalstream::Documents()) {
    SCOPED_TRACE(d.name);
    const std::string whole =
        canonicalstream::WholeCanonicalText(d.text, false, true, false, true, true);
    ASSERT_FALSE(whole.empty());
    for (const size_t blockBytes : {size_t{1}, size_t{7}, size_t{4096}, KZ4XML::kDrainBlockBytes}) {
      SCOPED_TRACE(blockBytes);
      const Streamed streamed = StreamedText(d.text, blockBytes);
      ASSERT_EQ(streamed.result, 0);
      EXPECT_EQ(streamed.text, whole);
    }
    KZ4XML serialiser;
    std::string viaString;
    ASSERT_EQ(ReserialiseCanonically(serialiser, d.text, false, true, false, true, true, viaString),
              0);
    EXPECT_EQ(viaString, whole);
  }
}

// The namespace-checked pass that keeps comments: comments in front of, inside and behind the
// root element (tag-like text in them included) come out as the whole-text steps write them.
TEST(CanonicalTextStream, CheckedPassKeepingCommentsGivesTheWholeTextsBytes) {
  const std::string documents[] = {
      "<!-- head --><doc><!-- in -->x<a/></doc><!-- tail -->",
      "<?pi one?><!-- <a> --><doc><!-- </doc> --><b x=\"1\"/></doc><!-- </b> --><?pi two?>",
      "<doc xmlns:p=\"urn:p\" z=\"1\" p:a=\"2\"><!--\n-->" + canonicalstream::LongText(3000, "\n") +
          "<!-- end --></doc>",
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(document.substr(0, 60));
    KZ4XML whole;
    ASSERT_EQ(whole.Parse3Checked(document.c_str(), false, true, true, true, true), 0);
    std::string expected = whole.TakeResult();
    PutAttributesInCanonicalOrder(expected);
    SeparateTopLevelNodes(expected);
    WriteCarriageReturnsAsReferences(expected);
    for (const size_t blockBytes : {size_t{1}, size_t{5}, KZ4XML::kDrainBlockBytes}) {
      SCOPED_TRACE(blockBytes);
      std::string streamed;
      CanonicalTextStream stream([&streamed](std::string_view piece) { streamed.append(piece); });
      KZ4XML serialiser;
      ASSERT_EQ(serialiser.Parse3CheckedInto(
                    document.c_str(), false, true, true, true, true,
                    [&stream](std::string_view block) { stream.Write(block); }, blockBytes),
                0);
      stream.Finish();
      EXPECT_EQ(streamed, expected);
    }
    KZ4XML serialiser;
    std::string viaString;
    ASSERT_EQ(ReserialiseCheckedCanonically(serialiser, document, false, true, true, true,
                                            viaString, true),
              0);
    EXPECT_EQ(viaString, expected);
  }
}

// Processing instructions and comments beside the root whose text holds markup: a tag, an end
// tag, "<?" or "?>". The root element is where the parser has it, not where the first "<" or the
// last "</" of the text stands; each node beside it gets its own line, on the string route and
// a block at a time, with comments kept and without.
TEST(CanonicalTextStream, MarkupInsideNodesBesideTheRootIsNotTheRoot) {
  constexpr char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const struct {
    const char* name;
    std::string document;
    std::string expected;           // behind the declaration line, comments dropped
    std::string expectedWithComments;
    std::string root;
  } rows[] = {
      {"tag in an instruction in front", "<?p <e>?><doc><a>1</a></doc>",
       "<?p <e>?>\n<doc><a>1</a></doc>", "<?p <e>?>\n<doc><a>1</a></doc>", "<doc><a>1</a></doc>"},
      {"end tag in an instruction behind", "<doc><a>1</a></doc><?p </a x?>",
       "<doc><a>1</a></doc>\n<?p </a x?>", "<doc><a>1</a></doc>\n<?p </a x?>", "<doc><a>1</a></doc>"},
      {"the root's end tag and an instruction's start in an instruction behind",
       "<doc>t</doc><?p </doc><?q x?>", "<doc>t</doc>\n<?p </doc><?q x?>",
       "<doc>t</doc>\n<?p </doc><?q x?>", "<doc>t</doc>"},
      {"both sides", "<?p <doc>?><doc b=\"2\" a=\"1\">t</doc><?q </doc>?><?r ?>",
       "<?p <doc>?>\n<doc a=\"1\" b=\"2\">t</doc>\n<?q </doc>?>\n<?r?>",
       "<?p <doc>?>\n<doc a=\"1\" b=\"2\">t</doc>\n<?q </doc>?>\n<?r?>",
       "<doc a=\"1\" b=\"2\">t</doc>"},
      {"comments holding markup and \"?>\"", "<!-- <e> ?> --><doc>t</doc><!-- </doc> ?> --><?p x?>",
       "<doc>t</doc>\n<?p x?>",
       "<!-- <e> ?> -->\n<doc>t</doc>\n<!-- </doc> ?> -->\n<?p x?>", "<doc>t</doc>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(canonicalstream::WholeCanonicalText(row.document, false, true, false, true, true),
              kHead + row.expected);
    for (const size_t blockBytes : {size_t{1}, size_t{7}, KZ4XML::kDrainBlockBytes}) {
      SCOPED_TRACE(blockBytes);
      const Streamed streamed = StreamedText(row.document, blockBytes);
      ASSERT_EQ(streamed.result, 0);
      EXPECT_EQ(streamed.text, kHead + row.expected);
      std::string withComments;
      CanonicalTextStream stream([&withComments](std::string_view piece) {
        withComments.append(piece);
      });
      KZ4XML serialiser;
      ASSERT_EQ(serialiser.Parse3CheckedInto(
                    row.document.c_str(), false, true, true, true, true,
                    [&stream](std::string_view block) { stream.Write(block); }, blockBytes),
                0);
      stream.Finish();
      EXPECT_EQ(withComments, kHead + row.expectedWithComments);
    }
    std::string text = kHead + row.expectedWithComments;
    size_t start = 0;
    size_t end = 0;
    FindRootElement(text, start, end);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(text.substr(start, end - start), row.root);
  }
}

// A large document reaches the sink in pieces of about a block: the canonical text is never held
// whole on its way.
TEST(CanonicalTextStream, LargeDocumentGoesOnInBlockSizedPieces) {
  const std::string document =
      "<doc><b>" + canonicalstream::LongText(40000, "&#13;\n") + "</b></doc>";  // 2.4 MB
  const Streamed streamed = StreamedText(document, KZ4XML::kDrainBlockBytes);
  ASSERT_EQ(streamed.result, 0);
  EXPECT_EQ(streamed.text.size(), canonicalstream::WholeCanonicalText(document, false, true, false,
                                                                     true, true)
                                      .size());
  EXPECT_GT(streamed.pieces, document.size() / (4 * KZ4XML::kDrainBlockBytes));
  EXPECT_LT(streamed.longestPiece, 4 * KZ4XML::kDrainBlockBytes);
}

// A text the parser refuses gives -1 and no end from the stream.
TEST(CanonicalTextStream, RefusedTextGivesMinusOne) {
  for (const char* broken : {"<doc><a></doc>", "<doc a='1' a='2'/>", "", "text only"}) {
    SCOPED_TRACE(broken);
    EXPECT_EQ(StreamedText(broken, 1).result, -1);
  }
}

}  // namespace
