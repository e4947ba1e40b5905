// What the embedded browser tells its parent about a navigation: one record per event, valid
// only while the parent handles it (the parent copies what it keeps).
#pragma once

#include <cstdint>
#include <string>

class QWidget;

// The events, by the codes the parent receives.
enum SimpleBrowserCode : uint32_t {
  kBrowserBeforeNavigate = 0,    // address, frame, post data, headers; a non-zero answer cancels
  kBrowserDocumentComplete = 1,  // address
  kBrowserDownloadBegin = 2,
  kBrowserProgressChange = 3,  // progress, progress maximum
  kBrowserDownloadComplete = 4,
  kBrowserNavigateComplete = 5,  // address
  kBrowserStatusTextChange = 6,  // text
  kBrowserTitleChange = 7,       // text
};

struct SimpleBrowserNotification {
  QWidget* window = nullptr;  // the browser
  uintptr_t id = 0;           // the browser's control id
  uint32_t code = 0;
  std::u16string address;
  std::u16string frame;
  const uint8_t* postData = nullptr;
  int32_t postDataSize = 0;
  std::u16string headers;
  int32_t progress = 0;
  int32_t progressMax = 0;
  std::u16string text;  // status text or title
};
