// One node of a DER (or BER) structure read into a tree, and the reader that builds the tree.
// The reader never reads past the bytes it is given, refuses children that run past their
// parent's definite length, and stops at kAsn1MaxDepth levels of nesting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Nesting levels the reader accepts, the root being level 1. PKI structures (certificates, CRLs,
// OCSP, time stamps, CMS) stay well below 20; the bound keeps hostile input off the stack.
inline constexpr unsigned kAsn1MaxDepth = 64;

class Asn1Node {
 public:
  Asn1Node() = default;
  Asn1Node(const Asn1Node&) = delete;
  Asn1Node& operator=(const Asn1Node&) = delete;
  Asn1Node(Asn1Node&&) = default;
  Asn1Node& operator=(Asn1Node&&) = default;

  // Appends a new empty child and returns it; the child belongs to this node.
  Asn1Node& AddChild();

  // Sets tag number (byte AND 0x1F), class (byte AND 0xC0) and constructed (byte AND 0x20).
  void SetIdentifier(unsigned char identifier);

  uint32_t TagNumber() const { return m_tagNumber; }
  // 0x00 universal, 0x40 application, 0x80 context-specific, 0xC0 private.
  uint32_t TagClass() const { return m_tagClass; }
  bool Constructed() const { return m_constructed; }
  // Contents of a primitive node; empty for a constructed one.
  const std::vector<unsigned char>& Value() const { return m_value; }
  std::vector<unsigned char>& MutableValue() { return m_value; }
  const std::vector<std::unique_ptr<Asn1Node>>& Children() const { return m_children; }

  // The node's original bytes are input[Offset(), Offset() + Consumed()) of the input the reader
  // was given: identifier, length and contents, so callers can hand on the exact encoding.
  size_t Offset() const { return m_offset; }
  uint32_t Consumed() const { return m_consumed; }
  void SetOffset(size_t offset) { m_offset = offset; }
  // Adds n to the consumed count; false (count unchanged) when the total would pass 32 bits.
  bool AddConsumed(uint64_t n);

 private:
  uint32_t m_tagNumber = 0;
  uint32_t m_tagClass = 0;
  bool m_constructed = false;
  std::vector<unsigned char> m_value;
  std::vector<std::unique_ptr<Asn1Node>> m_children;
  size_t m_offset = 0;
  uint32_t m_consumed = 0;
};

// The whole input the reader was given and the index of the next byte to read in it.
struct Asn1ReadPosition {
  std::span<const unsigned char> input;
  size_t next = 0;
};

// Takes the byte at position.next into `out`, advances and counts it in the node's consumed
// count. -1 (nothing taken) at `end` or at the end of the input, else 0.
int Asn1ReadByte(Asn1Node& node, Asn1ReadPosition& position, size_t end, unsigned char& out);

// Reads one node and its subtree from position.next into `node` (a new node), never reading at
// or past `end`. `depth` is the node's nesting level (1 for a root). 0 on success with the
// position after the node; -1 when the bytes end before the node is complete, a child runs past
// its parent's definite length, a length passes what is left before `end` or 32 bits, a NULL has
// contents, the identifier uses the multi-byte tag form, or the nesting passes kAsn1MaxDepth.
// On failure the partial subtree stays in `node` and the position is left where reading stopped.
int Asn1ParseNode(Asn1Node& node, Asn1ReadPosition& position, size_t end, unsigned depth);

// Reads the first node of `der` into `root`, which is emptied first. 0 on success (bytes after
// the first node are ignored), -1 as Asn1ParseNode fails; callers discard the root then.
int Asn1ParseDer(Asn1Node& root, std::span<const unsigned char> der);
