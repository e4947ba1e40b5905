/*
 * Moves length-prefixed messages over blocking descriptors, looping until each count of bytes is
 * complete. Read takes the length first and then the body, or discards the body when it is too
 * long. Send picks between one frame and a series of chunk frames, both written by WriteFrame.
 */
#include "FrameChannel.h"

#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kz4::webhost {

bool FrameChannel::ReadExactly(char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(m_input, buffer + done, size - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // Zero means the input closed; it ends the read just as an error does.
    if (got <= 0) {
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

bool FrameChannel::SkipExactly(size_t size) {
  // Discarded through a fixed buffer, so an oversized length never becomes an allocation of that
  // size.
  char buffer[64 * 1024];
  while (size > 0) {
    const size_t part = std::min(size, sizeof buffer);
    if (!ReadExactly(buffer, part)) {
      return false;
    }
    size -= part;
  }
  return true;
}

Frame FrameChannel::Read() {
  uint32_t length = 0;
  if (!ReadExactly(reinterpret_cast<char*>(&length), sizeof length)) {
    return {Frame::Kind::End, {}};
  }
  if (length > kRequestLimit) {
    // The body must be consumed even though it is refused, or its bytes would be taken for the
    // next frame's length.
    return SkipExactly(length) ? Frame{Frame::Kind::TooLarge, {}} : Frame{Frame::Kind::End, {}};
  }
  std::string bytes(length, '\0');
  if (!ReadExactly(bytes.data(), length)) {
    return {Frame::Kind::End, {}};
  }
  return {Frame::Kind::Message, std::move(bytes)};
}

bool FrameChannel::WriteFrame(std::string_view bytes) {
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  std::string frame(reinterpret_cast<const char*>(&length), sizeof length);
  frame.append(bytes);
  size_t done = 0;
  while (done < frame.size()) {
    // A write may take only part of the frame; the loop goes on from where it stopped.
    const ssize_t written = ::write(m_output, frame.data() + done, frame.size() - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

bool FrameChannel::Send(std::string_view json, const QJsonValue& id) {
  if (json.size() <= kBrowserMessageLimit) {
    return WriteFrame(json);
  }
  // Chunks split the text on whole UTF-8 characters, so each is valid JSON text on its own.
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (at < json.size()) {
    size_t end = std::min(json.size(), at + kChunkText);
    // Bytes of the form 10xxxxxx continue a character. If a two-byte character starts at byte
    // 131071, the cut at 131072 falls on its second byte and moves back by one, leaving the
    // character whole for the next chunk.
    while (end < json.size() && (static_cast<unsigned char>(json[end]) & 0xC0) == 0x80) {
      --end;
    }
    parts.push_back(json.substr(at, end - at));
    at = end;
  }
  // Each chunk carries the total count, so the splitting has to be finished before the first one
  // is sent.
  for (size_t k = 0; k < parts.size(); ++k) {
    QJsonObject chunk;
    chunk["chunk"] = static_cast<int>(k);
    chunk["chunks"] = static_cast<int>(parts.size());
    chunk["data"] = QString::fromUtf8(parts[k].data(), static_cast<qsizetype>(parts[k].size()));
    chunk["id"] = id;
    if (!WriteFrame(QJsonDocument(chunk).toJson(QJsonDocument::Compact).toStdString())) {
      return false;
    }
  }
  return true;
}

}  // namespace kz4::webhost
