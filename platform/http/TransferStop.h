// Lets a worker stop the HTTP exchanges it runs, wherever in the libraries they are made: while
// a TransferStop lives on a thread, every exchange that thread runs ends (failing with
// kErrorInternetOperationCancelled) soon after the stop word it watches reads non-zero, also
// while the server is silent. The stop word stays owned by the caller and must outlive the
// object.
#pragma once

#include <atomic>
#include <cstdint>

namespace kz4::http {

class TransferStop {
 public:
  explicit TransferStop(const std::atomic<int32_t>& stopWord);
  // Restores the word the thread watched before (none for the outermost one).
  ~TransferStop();
  TransferStop(const TransferStop&) = delete;
  TransferStop& operator=(const TransferStop&) = delete;

  // True when the calling thread watches a stop word that reads non-zero.
  static bool Requested();

 private:
  const std::atomic<int32_t>* m_previous;
};

}  // namespace kz4::http
