// Builds a small XML document and writes it as the settings files keep it: no declaration, no
// indentation, every element on a line of its own and every line ended by CR LF. An element
// without text and children takes the empty-element form; one with text keeps its start tag,
// text and end tag on one line; a parent's tags stand on lines of their own around its children.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class MarkupWriter {
 public:
  MarkupWriter();
  ~MarkupWriter();
  MarkupWriter(const MarkupWriter&) = delete;
  MarkupWriter& operator=(const MarkupWriter&) = delete;

  // Adds an element after the current one at the current level; it becomes the current one.
  void AddElem(std::string_view name, std::string_view text = {});
  // Sets an attribute of the current element (attributes keep the order they were set in).
  void SetAttrib(std::string_view name, std::string_view value);
  // The current element becomes the parent of the elements added next.
  void IntoElem();
  // Back to the parent's level; the parent becomes the current element again.
  void OutOfElem();

  std::string GetDoc() const;

 private:
  struct Node {
    std::string name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<Node>> children;
    Node* parent = nullptr;
  };
  static void Write(const Node& node, std::string& out);

  Node m_root;  // holds the top-level elements
  Node* m_level = &m_root;
  Node* m_current = nullptr;
};
