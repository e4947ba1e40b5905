// The browser's native-messaging framing over a pair of file descriptors: each message is a
// 32-bit length in the machine's byte order followed by that many bytes of UTF-8 JSON. Replies
// longer than the browser accepts are sent as numbered chunks of the reply's text that the
// extension joins again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QJsonValue>

namespace kz4::webhost {

// The browser refuses a message from the host above 1 MB.
inline constexpr size_t kBrowserMessageLimit = 1024 * 1024;
// Requests above this size are skipped unread and answered with an error.
inline constexpr size_t kRequestLimit = 64 * 1024 * 1024;
// Text per chunk: JSON escaping can make a character six bytes, and the chunk must stay within
// the browser's limit with its envelope.
inline constexpr size_t kChunkText = 128 * 1024;

struct Frame {
  enum class Kind { Message, TooLarge, End } kind;
  std::string bytes;  // the message (Kind::Message)
};

class FrameChannel {
 public:
  FrameChannel(int input, int output) : m_input(input), m_output(output) {}

  // The next frame; End when the input closed (also in the middle of a frame).
  Frame Read();
  // Writes one reply: whole when it fits the browser's limit, else as chunks
  // {"id":…,"chunk":k,"chunks":n,"data":"…"} whose data texts joined give the reply. False when
  // the output is gone.
  bool Send(std::string_view json, const QJsonValue& id);

 private:
  bool ReadExactly(char* buffer, size_t size);
  bool SkipExactly(size_t size);
  bool WriteFrame(std::string_view bytes);

  int m_input;
  int m_output;
};

}  // namespace kz4::webhost
