#!/usr/bin/python3
"""Writes the Canonical XML 1.0 (inclusive, or exclusive when asked) of one element of a
document to standard output.

Usage: c14n.py FILE INDEX COMMENTS [exclusive]
  INDEX     the element's number in document order, 0 for the root element, -1 for the whole
            document
  COMMENTS  1 to keep comments, 0 to drop them
  exclusive Exclusive XML Canonicalization 1.0 without an InclusiveNamespaces prefix list

The document is read as xmllint --c14n reads it: internal entities expanded, default attributes
from the internal subset added; nothing is fetched from the network.
"""
import sys

from lxml import etree


def main():
    path, index, comments = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
    exclusive = len(sys.argv) > 4 and sys.argv[4] == "exclusive"
    parser = etree.XMLParser(resolve_entities=True, attribute_defaults=True, load_dtd=True,
                             no_network=True)
    tree = etree.parse(path, parser)
    if index < 0:
        node = tree
    else:
        node = [node for node in tree.getroot().iter() if isinstance(node.tag, str)][index]
    sys.stdout.buffer.write(
        etree.tostring(node, method="c14n", exclusive=exclusive, with_comments=comments))


if __name__ == "__main__":
    main()
