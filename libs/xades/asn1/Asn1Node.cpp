#include "Asn1Node.h"

#include <limits>

namespace {

constexpr unsigned char kIndefiniteLength = 0x80;
constexpr uint32_t kUniversal = 0x00;
constexpr uint32_t kNullTag = 5;
constexpr uint32_t kMultiByteTag = 0x1F;

// The length of a node: definite (with its value) or the indefinite form.
struct Length {
  bool indefinite = false;
  uint64_t value = 0;
};

// Reads the length bytes after the identifier. A long form whose value needs more than 32 bits
// fails: no input can hold that many bytes within a node whose size is counted in 32 bits.
int ReadLength(Asn1Node& node, Asn1ReadPosition& position, size_t end, Length& out) {
  unsigned char first = 0;
  if (Asn1ReadByte(node, position, end, first) != 0) {
    return -1;
  }
  if (first < 0x80) {
    out.value = first;
    return 0;
  }
  if (first == kIndefiniteLength) {
    out.indefinite = true;
    return 0;
  }
  const unsigned count = first & 0x7F;
  for (unsigned i = 0; i < count; ++i) {
    unsigned char byte = 0;
    if (Asn1ReadByte(node, position, end, byte) != 0) {
      return -1;
    }
    out.value = (out.value << 8) | byte;
    if (out.value > std::numeric_limits<uint32_t>::max()) {
      return -1;
    }
  }
  return 0;
}

// Reads one child into a new node appended to `node` and counts its bytes in `node`.
int ParseChild(Asn1Node& node, Asn1ReadPosition& position, size_t end, unsigned depth,
               const Asn1Node*& child) {
  Asn1Node& added = node.AddChild();
  child = &added;
  if (Asn1ParseNode(added, position, end, depth + 1) != 0) {
    return -1;
  }
  return node.AddConsumed(added.Consumed()) ? 0 : -1;
}

bool IsEndOfContents(const Asn1Node& node) {
  return node.TagClass() == kUniversal && node.TagNumber() == 0 && !node.Constructed();
}

}  // namespace

Asn1Node& Asn1Node::AddChild() {
  m_children.push_back(std::make_unique<Asn1Node>());
  return *m_children.back();
}

void Asn1Node::SetIdentifier(unsigned char identifier) {
  m_tagNumber = identifier & 0x1F;
  m_tagClass = identifier & 0xC0;
  m_constructed = (identifier & 0x20) != 0;
}

bool Asn1Node::AddConsumed(uint64_t n) {
  if (n > std::numeric_limits<uint32_t>::max() - m_consumed) {
    return false;
  }
  m_consumed += static_cast<uint32_t>(n);
  return true;
}

int Asn1ReadByte(Asn1Node& node, Asn1ReadPosition& position, size_t end, unsigned char& out) {
  if (position.next >= end || position.next >= position.input.size()) {
    return -1;
  }
  if (!node.AddConsumed(1)) {
    return -1;
  }
  out = position.input[position.next];
  ++position.next;
  return 0;
}

int Asn1ParseNode(Asn1Node& node, Asn1ReadPosition& position, size_t end, unsigned depth) {
  if (depth > kAsn1MaxDepth) {
    return -1;
  }
  if (end > position.input.size()) {
    end = position.input.size();
  }
  node.SetOffset(position.next);
  unsigned char identifier = 0;
  if (Asn1ReadByte(node, position, end, identifier) != 0) {
    return -1;
  }
  node.SetIdentifier(identifier);
  // The next bytes would continue the tag number; read as a length they would be misread.
  if (node.TagNumber() == kMultiByteTag) {
    return -1;
  }
  Length length;
  if (ReadLength(node, position, end, length) != 0) {
    return -1;
  }
  // Checked before anything is allocated for the claimed length.
  if (!length.indefinite && length.value > end - position.next) {
    return -1;
  }

  if (node.TagClass() == kUniversal && node.TagNumber() == kNullTag) {
    // A NULL has no contents; any it claimed would be misread as the next node.
    return length.value == 0 ? 0 : -1;
  }

  if (!node.Constructed()) {
    if (length.indefinite) {
      return 0;
    }
    const auto contents = position.input.subspan(position.next, static_cast<size_t>(length.value));
    if (!node.AddConsumed(length.value)) {
      return -1;
    }
    node.MutableValue().assign(contents.begin(), contents.end());
    position.next += contents.size();
    return 0;
  }

  if (length.indefinite) {
    // Children follow until an end-of-contents marker, which stays as the last child.
    for (;;) {
      const Asn1Node* child = nullptr;
      if (ParseChild(node, position, end, depth, child) != 0) {
        return -1;
      }
      if (IsEndOfContents(*child)) {
        return 0;
      }
    }
  }

  // Children fill the definite length exactly: none may read past it.
  const size_t contentsEnd = position.next + static_cast<size_t>(length.value);
  while (position.next < contentsEnd) {
    const Asn1Node* child = nullptr;
    if (ParseChild(node, position, contentsEnd, depth, child) != 0) {
      return -1;
    }
  }
  return 0;
}

int Asn1ParseDer(Asn1Node& root, std::span<const unsigned char> der) {
  root = Asn1Node();
  Asn1ReadPosition position{der, 0};
  return Asn1ParseNode(root, position, der.size(), 1);
}
