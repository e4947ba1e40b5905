/*
 * Puts wrappers in front of Xerces's global file manager and network accessor that ask a
 * per-thread counter before they open anything. The constructor installs the wrappers if needed
 * and raises the counter; the destructor lowers it. While it is above zero, file opens give a null
 * handle and network requests throw; otherwise calls pass straight through. The wrappers serve the
 * whole process, but the refusal follows the thread that holds the scope.
 */
#include "OutsideReadsRefused.h"

#include <mutex>
#include <xercesc/util/XMLExceptMsgs.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLFileMgr.hpp>
#include <xercesc/util/XMLNetAccessor.hpp>

namespace kz4::xml {
namespace {

// A count and not a flag, so that scopes nest: two open give 2, closing the inner one leaves 1,
// and the thread still refuses.
thread_local int t_depth = 0;

using xercesc::MemoryManager;
using xercesc::FileHandle;
using xercesc::XMLFileMgr;

// Xerces's file manager, with opening for reading refused inside a scope: the file cannot be
// opened, as Xerces reports a missing one. Everything else goes to the manager it wraps.
class RefusingFileMgr final : public XMLFileMgr {
 public:
  explicit RefusingFileMgr(XMLFileMgr* inner) : m_inner(inner) {}
  ~RefusingFileMgr() override { delete m_inner; }

  FileHandle fileOpen(const XMLCh* path, bool toWrite, MemoryManager* const manager) override {
    return OutsideReadsRefused::Active() ? nullptr : m_inner->fileOpen(path, toWrite, manager);
  }
  FileHandle fileOpen(const char* path, bool toWrite, MemoryManager* const manager) override {
    return OutsideReadsRefused::Active() ? nullptr : m_inner->fileOpen(path, toWrite, manager);
  }
  FileHandle openStdIn(MemoryManager* const manager) override {
    return OutsideReadsRefused::Active() ? nullptr : m_inner->openStdIn(manager);
  }
  // From here on calls pass through even inside a scope, so a file opened before the scope began
  // can still be read and closed.
  void fileClose(FileHandle f, MemoryManager* const manager) override {
    m_inner->fileClose(f, manager);
  }
  void fileReset(FileHandle f, MemoryManager* const manager) override {
    m_inner->fileReset(f, manager);
  }
  XMLFilePos curPos(FileHandle f, MemoryManager* const manager) override {
    return m_inner->curPos(f, manager);
  }
  XMLFilePos fileSize(FileHandle f, MemoryManager* const manager) override {
    return m_inner->fileSize(f, manager);
  }
  XMLSize_t fileRead(FileHandle f, XMLSize_t byteCount, XMLByte* buffer,
                     MemoryManager* const manager) override {
    return m_inner->fileRead(f, byteCount, buffer, manager);
  }
  void fileWrite(FileHandle f, XMLSize_t byteCount, const XMLByte* buffer,
                 MemoryManager* const manager) override {
    m_inner->fileWrite(f, byteCount, buffer, manager);
  }
  XMLCh* getFullPath(const XMLCh* const srcPath, MemoryManager* const manager) override {
    return m_inner->getFullPath(srcPath, manager);
  }
  XMLCh* getCurrentDirectory(MemoryManager* const manager) override {
    return m_inner->getCurrentDirectory(manager);
  }
  bool isRelative(const XMLCh* const toCheck, MemoryManager* const manager) override {
    return m_inner->isRelative(toCheck, manager);
  }

 private:
  XMLFileMgr* m_inner;
};

// Xerces's network access, refused inside a scope as an address that cannot be reached.
class RefusingNetAccessor final : public xercesc::XMLNetAccessor {
 public:
  explicit RefusingNetAccessor(xercesc::XMLNetAccessor* inner) : m_inner(inner) {}
  ~RefusingNetAccessor() override { delete m_inner; }

  const XMLCh* getId() const override { return m_inner->getId(); }
  xercesc::BinInputStream* makeNew(const xercesc::XMLURL& url,
                                   const xercesc::XMLNetHTTPInfo* info) override {
    if (OutsideReadsRefused::Active()) {
      // Thrown before the wrapped accessor is asked, so no connection is attempted.
      ThrowXML(xercesc::NetAccessorException, xercesc::XMLExcepts::NetAcc_ConnSocket);
    }
    return m_inner->makeNew(url, info);
  }

 private:
  xercesc::XMLNetAccessor* m_inner;
};

}  // namespace

// Xerces deletes what these point to when it terminates, the wrapped ones with them; after a new
// initialisation its own are back, and are wrapped again.
void OutsideReadsRefused::HookXercesAccess() {
  // Without the lock, two threads opening their first scopes together could both find an unwrapped
  // manager and wrap it twice.
  static std::mutex hooking;
  const std::lock_guard<std::mutex> lock(hooking);
  using xercesc::XMLPlatformUtils;
  if (dynamic_cast<RefusingFileMgr*>(XMLPlatformUtils::fgFileMgr) == nullptr) {
    XMLPlatformUtils::fgFileMgr = new RefusingFileMgr(XMLPlatformUtils::fgFileMgr);
  }
  // dynamic_cast of a null pointer gives null too, so without the first test a wrapper around
  // nothing would be installed, and its getId would call through null.
  if (XMLPlatformUtils::fgNetAccessor != nullptr &&
      dynamic_cast<RefusingNetAccessor*>(XMLPlatformUtils::fgNetAccessor) == nullptr) {
    XMLPlatformUtils::fgNetAccessor = new RefusingNetAccessor(XMLPlatformUtils::fgNetAccessor);
  }
}

OutsideReadsRefused::OutsideReadsRefused() {
  // Hooking comes before the count: if it throws, no destructor runs, and a count already raised
  // would leave the thread refusing for good.
  HookXercesAccess();
  ++t_depth;
}

// Must run on the thread that constructed the object, since it lowers the calling thread's own
// count.
OutsideReadsRefused::~OutsideReadsRefused() { --t_depth; }

bool OutsideReadsRefused::Active() { return t_depth > 0; }

}  // namespace kz4::xml
