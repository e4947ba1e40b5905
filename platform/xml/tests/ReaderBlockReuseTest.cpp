// The parsers' memory manager: a freed block of a reader's size is given to the next reader of
// that size instead of going back to the heap, at most a few are kept, and a document outlives
// the parser that read it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>

#include "ReaderBlockReuse.h"
#include "XmlParserSafety.h"
#include "XmlText.h"

namespace {

using kz4::xml::ReaderBlockReuse;

constexpr size_t kReaderSize = 164040;  // Xerces 3.2's reader on x86-64

TEST(ReaderBlockReuseTest, AFreedReaderBlockIsGivenToTheNextReaderOfItsSize) {
  ReaderBlockReuse& manager = ReaderBlockReuse::Instance();
  // Blocks of earlier parses may be kept.
  manager.ForgetKeptForTests();
  void* first = manager.allocate(kReaderSize);
  std::memset(first, 0x5A, kReaderSize);
  manager.deallocate(first);
  EXPECT_EQ(manager.KeptForTests(), 1u);
  EXPECT_EQ(manager.allocate(kReaderSize), first) << "the kept block again";
  EXPECT_EQ(manager.KeptForTests(), 0u);
  void* small = manager.allocate(100);
  manager.deallocate(small);
  EXPECT_EQ(manager.KeptForTests(), 0u) << "small blocks go back to the heap";
  void* large = manager.allocate(1024 * 1024);
  manager.deallocate(large);
  EXPECT_EQ(manager.KeptForTests(), 0u) << "a large DOM block goes back to the heap";

  std::vector<void*> many;
  for (int i = 0; i < 8; ++i) {
    many.push_back(manager.allocate(kReaderSize));
  }
  many.push_back(first);
  for (void* block : many) {
    manager.deallocate(block);
  }
  EXPECT_EQ(manager.KeptForTests(), 4u) << "at most a few lie idle";
}

TEST(ReaderBlockReuseTest, ParsersReadAgainAndTheirDocumentsOutliveThem) {
  const std::string text = "<a xmlns=\"urn:x\"><b>text</b></a>";
  xercesc::DOMDocument* kept = nullptr;
  for (int round = 0; round < 3; ++round) {
    auto parser = kz4::xml::CreateSafeDomParser();
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                                      "doc");
    parser->parse(source);
    ASSERT_EQ(parser->getErrorCount(), 0u);
    EXPECT_GE(ReaderBlockReuse::Instance().KeptForTests(), 1u) << "the reader kept";
    if (round == 0) {
      kept = parser->adoptDocument();
    }
  }
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kz4::xml::FromXml(kept->getDocumentElement()->getTextContent()), "text");
  kept->release();
}

}  // namespace
