// The memory manager of the suite's parsers. Xerces gives each document a parser reads a reader
// of about 160 KiB and frees it when the document ends. Through malloc such a block lands at the
// top of the heap, which glibc then hands back to the system and takes again, page by page, for
// the next document: a signature reads a dozen small texts, each paying for system calls and
// page faults. Freed blocks of that size are kept here (a few, for the whole process) and given
// to the next reader; everything else goes to operator new and delete as with Xerces' own
// manager. Safe for several threads; never destroyed, as documents made with it may outlive
// everything else.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>
#include <xercesc/framework/MemoryManager.hpp>

namespace kz4::xml {

class ReaderBlockReuse final : public xercesc::MemoryManager {
 public:
  static ReaderBlockReuse& Instance();

  xercesc::MemoryManager* getExceptionMemoryManager() override { return this; }
  void* allocate(XMLSize_t size) override;
  void deallocate(void* block) override;

  // Tests only: how many freed blocks are kept now, and giving them all back to the heap.
  size_t KeptForTests();
  void ForgetKeptForTests();

 private:
  ReaderBlockReuse() = default;

  struct Kept {
    size_t size;
    void* start;  // as operator new gave it, size header included
  };
  std::mutex m_mutex;
  std::vector<Kept> m_kept;
};

}  // namespace kz4::xml
