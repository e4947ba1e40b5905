/*
 * Builds a tree of nodes in memory and turns it into XML text in one recursive pass. AddElem hangs
 * a node below the level's node, SetAttrib fills the current one, and IntoElem and OutOfElem move
 * the level. GetDoc writes the children of m_root, which itself never appears. Nodes are owned
 * through unique_ptr, so the plain pointers to them stay valid while the child vectors grow.
 */
#include "MarkupWriter.h"

namespace {

std::string Escape(std::string_view text, bool attribute) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      case '\'':
        out += attribute ? "&apos;" : "'";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

MarkupWriter::MarkupWriter() = default;
MarkupWriter::~MarkupWriter() = default;

void MarkupWriter::AddElem(std::string_view name, std::string_view text) {
  auto node = std::make_unique<Node>();
  node->name = name;
  node->text = text;
  node->parent = m_level;
  m_current = node.get();
  m_level->children.push_back(std::move(node));
}

void MarkupWriter::SetAttrib(std::string_view name, std::string_view value) {
  // Right after IntoElem there is no current element, and the attribute is dropped.
  if (m_current != nullptr) {
    m_current->attributes.emplace_back(std::string(name), std::string(value));
  }
}

void MarkupWriter::IntoElem() {
  if (m_current != nullptr) {
    m_level = m_current;
    m_current = nullptr;
  }
}

void MarkupWriter::OutOfElem() {
  // m_root has no parent, so surplus calls change nothing.
  if (m_level->parent != nullptr) {
    m_current = m_level;
    m_level = m_level->parent;
  }
}

std::string MarkupWriter::GetDoc() const {
  std::string out;
  for (const auto& child : m_root.children) {
    Write(*child, out);
  }
  return out;
}

void MarkupWriter::Write(const Node& node, std::string& out) {
  out += '<';
  out += node.name;
  for (const auto& [name, value] : node.attributes) {
    out += ' ' + name + "=\"" + Escape(value, true) + '"';
  }
  if (node.children.empty()) {
    if (node.text.empty()) {
      out += "/>\r\n";
    } else {
      out += '>' + Escape(node.text, false) + "</" + node.name + ">\r\n";
    }
    return;
  }
  // A parent's own text stands before its children, on the line of its start tag.
  out += '>' + Escape(node.text, false) + "\r\n";
  for (const auto& child : node.children) {
    Write(*child, out);
  }
  out += "</" + node.name + ">\r\n";
}
