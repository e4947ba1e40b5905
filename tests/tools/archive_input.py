#!/usr/bin/python3
"""Writes the octets an XAdES 1.3.2 archive time stamp of one signature covers to standard output.

Usage: archive_input.py FILE SIGNATURE ARCHIVE
  SIGNATURE  the signature's number among the document's ds:Signature elements in document order
  ARCHIVE    the number of the xades:ArchiveTimeStamp whose input is wanted (the unsigned signature
             properties before it are taken); -1 for a new stamp after all of them

The data of each ds:Reference (same-document URIs: "" and "#Id"; transforms: enveloped signature,
the four canonicalisations, base64; any other URI names a file beside FILE, whose octets are
taken through its transforms: base64 decodes them, a canonicalisation reads them as an XML
document, entities expanded and the internal subset's default attributes added, and writes it
whole) in SignedInfo order, then ds:SignedInfo, ds:SignatureValue,
ds:KeyInfo, the unsigned signature properties, then the signature's ds:Object children that no
"#Id" ds:Reference names, other than the one holding xades:QualifyingProperties, each in
inclusive Canonical XML 1.0 without comments (lxml), concatenated.
"""
import base64
import copy
import os
import re
import sys
import urllib.parse

from lxml import etree

DS = "http://www.w3.org/2000/09/xmldsig#"
XADES = "http://uri.etsi.org/01903/v1.3.2#"
ENVELOPED = DS + "enveloped-signature"
BASE64 = DS + "base64"
EXCLUSIVE = "http://www.w3.org/2001/10/xml-exc-c14n#"
OUTSIDE_PARSER = etree.XMLParser(no_network=True, resolve_entities=True, attribute_defaults=True,
                                 load_dtd=False)
CANONICAL = {
    "http://www.w3.org/TR/2001/REC-xml-c14n-20010315": (False, False),
    "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments": (False, True),
    "http://www.w3.org/2001/10/xml-exc-c14n#": (True, False),
    "http://www.w3.org/2001/10/xml-exc-c14n#WithComments": (True, True),
}


def c14n(node, exclusive=False, comments=False):
    return etree.tostring(node, method="c14n", exclusive=exclusive, with_comments=comments)


def without(root, signature_number):
    """A copy of the document without the signature (its following text stays)."""
    other = copy.deepcopy(root)
    signature = [s for s in other.iter("{%s}Signature" % DS)][signature_number]
    parent = signature.getparent()
    tail = signature.tail or ""
    previous = signature.getprevious()
    if previous is not None:
        previous.tail = (previous.tail or "") + tail
    else:
        parent.text = (parent.text or "") + tail
    parent.remove(signature)
    return other


def referenced(root, signature, signature_number, reference):
    uri = reference.get("URI")
    algorithms = [t.get("Algorithm") for t in reference.findall("{%s}Transforms/{%s}Transform" % (DS, DS))]
    if uri == "":
        node = without(root, signature_number) if ENVELOPED in algorithms else root
    elif uri.startswith("#"):
        found = root.xpath("//*[@Id=$id]", id=uri[1:])
        if len(found) != 1:
            raise SystemExit("reference %s names %d elements" % (uri, len(found)))
        node = found[0]
    else:
        return outside(uri, reference.findall("{%s}Transforms/{%s}Transform" % (DS, DS)))
    data = None
    for algorithm in algorithms:
        if algorithm == ENVELOPED:
            continue
        if algorithm in CANONICAL:
            data = c14n(node, *CANONICAL[algorithm])
        elif algorithm == BASE64:
            text = data.decode() if data is not None else "".join(node.itertext())
            data = base64.b64decode(re.sub(r"\s", "", text))
        else:
            raise SystemExit("transform %s" % algorithm)
    return data if data is not None else c14n(node)


def outside(uri, transforms):
    """The octets of the file a relative or file: URI names beside the document, through the
    transforms."""
    parsed = urllib.parse.urlparse(uri)
    if parsed.scheme not in ("", "file"):
        raise SystemExit("outside reference %s" % uri)
    name = urllib.parse.unquote(parsed.path)
    with open(name if os.path.isabs(name) else os.path.join(FOLDER, name), "rb") as handle:
        data = handle.read()
    for transform in transforms:
        algorithm = transform.get("Algorithm")
        if algorithm == BASE64:
            data = base64.b64decode(re.sub(rb"\s", b"", data))
        elif algorithm in CANONICAL:
            exclusive, comments = CANONICAL[algorithm]
            document = etree.fromstring(data, OUTSIDE_PARSER).getroottree()
            inclusive = transform.find("{%s}InclusiveNamespaces" % EXCLUSIVE)
            prefixes = inclusive.get("PrefixList").split() if inclusive is not None else None
            data = etree.tostring(document, method="c14n", exclusive=exclusive,
                                  with_comments=comments, inclusive_ns_prefixes=prefixes)
        else:
            raise SystemExit("transform %s on outside octets" % algorithm)
    return data


FOLDER = "."


def main():
    global FOLDER
    path, signature_number, archive_number = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    FOLDER = os.path.dirname(os.path.abspath(path))
    root = etree.parse(path, etree.XMLParser(no_network=True)).getroot()
    signature = [s for s in root.iter("{%s}Signature" % DS)][signature_number]
    out = b""
    for reference in signature.findall("{%s}SignedInfo/{%s}Reference" % (DS, DS)):
        out += referenced(root, signature, signature_number, reference)
    for name in ("SignedInfo", "SignatureValue", "KeyInfo"):
        element = signature.find("{%s}%s" % (DS, name))
        if element is not None:
            out += c14n(element)
    properties = signature.find(
        "{%s}Object/{%s}QualifyingProperties/{%s}UnsignedProperties/{%s}UnsignedSignatureProperties"
        % (DS, XADES, XADES, XADES))
    named = set()
    for reference in signature.findall("{%s}SignedInfo/{%s}Reference" % (DS, DS)):
        uri = reference.get("URI") or ""
        if uri.startswith("#"):
            named.update(root.xpath("//*[@Id=$id]", id=uri[1:]))
    archives = 0
    for child in properties if properties is not None else []:
        if not isinstance(child.tag, str):
            continue
        if child.tag == "{%s}ArchiveTimeStamp" % XADES:
            if archives == archive_number:
                break
            archives += 1
        out += c14n(child)
    for obj in signature.findall("{%s}Object" % DS):
        if obj not in named and obj.find("{%s}QualifyingProperties" % XADES) is None:
            out += c14n(obj)
    sys.stdout.buffer.write(out)


if __name__ == "__main__":
    main()
