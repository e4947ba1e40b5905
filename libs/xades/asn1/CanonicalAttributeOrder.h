// Canonical XML's order of attributes, put into the start tags of re-serialiser text one piece
// of the text at a time: the namespace scope and the depth carry over from one piece to the next.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CanonicalAttributeOrder {
 public:
  // Rewrites each start tag of text from `from` on, which must be in the re-serialiser's form
  // (every attribute as name="value" after one blank, values escaped, no empty-element tags, no
  // comments), with its namespace declarations first, sorted by prefix (the default namespace
  // first), then its other attributes sorted by namespace URI and local name, attributes without
  // a namespace first. Names and URIs compare byte for byte, which for UTF-8 is code point order.
  // Processing instructions and character data are left alone; every piece of markup from
  // `from` on must stand whole in text. From the first place the text departs from that form,
  // it and every later piece are left as they are.
  void Apply(std::string& text, size_t from = 0);
  // Where the end tag that closed the outermost element begins in the text the last Apply
  // walked; npos when that tag was not in it (or the walk had departed before it).
  size_t RootEndTag() const { return m_rootEndTag; }
  bool Departed() const { return m_departed; }

 private:
  struct Attribute {
    std::string_view text;  // from the blank in front of the name to the closing quote
    bool declaration = false;
    std::string_view uri;
    std::string_view localName;
    std::string_view declared;  // the URI a declaration binds
  };
  // Owned: a binding outlives the piece of text that declared it.
  struct Binding {
    std::string prefix;
    std::string uri;
    size_t depth;
  };

  static bool ReadStartTag(std::string_view text, size_t open, size_t& nameEnd,
                           std::vector<Attribute>& attributes, size_t& close);
  std::string_view UriOf(std::string_view prefix) const;
  void Bind(const std::vector<Attribute>& attributes);
  void Unbind();
  // The start tag opening at open put in order; false when it is not in the form.
  bool OrderStartTag(std::string& text, size_t open, size_t& close);

  std::vector<Binding> m_scope;
  size_t m_depth = 0;
  bool m_departed = false;
  size_t m_rootEndTag = std::string::npos;
  std::vector<Attribute> m_attributes;
  std::vector<Attribute> m_sorted;
  std::string m_reordered;
};
