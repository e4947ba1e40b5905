// How the main window creates its pages: one factory per dialog id, with the frame the page is
// placed on. The program registers its pages once at start-up; tests register their own.
#pragma once

#include <functional>
#include <map>

#include "PageIds.h"

class KorvandelPage;
class PageHost;
class QWidget;

class PageRegistry {
 public:
  // Makes the page as a child of `parent`; the host is the main window (pages that do not need
  // it ignore it). Null when the page cannot be made.
  using Factory = std::function<KorvandelPage*(PageHost& host, QWidget* parent)>;

  struct Entry {
    PagePlacement placement = PagePlacement::PageFrame;
    Factory factory;
  };

  // A later registration of the same id replaces the earlier one.
  void Register(int dialogId, PagePlacement placement, Factory factory);
  // The entry of the id, or null when no page is registered for it.
  const Entry* Find(int dialogId) const;

 private:
  std::map<int, Entry> m_entries;
};
