#!/usr/bin/python3
"""Puts an attribute certificate into the certificates set of a CMS SignedData (a time-stamp
token), as some authorities send their tokens. The certificates set is not signed, so the
token's signature still verifies.

Usage: attribute_certificate.py TOKEN HOLDER ISSUER ISSUER_KEY TAG PLACE OUT [CERTIFICATE]
  TOKEN       the token, DER ContentInfo holding a SignedData
  HOLDER      PEM certificate the attribute certificate is about (its holder)
  ISSUER      PEM certificate of the attribute authority that signs it
  ISSUER_KEY  PEM private key (RSA) of ISSUER
  TAG         1 (v1AttrCert) or 2 (v2AttrCert): the CertificateChoices tag it is stored under
  PLACE       first or last: where in the certificates set it goes; alone: OUT gets the
              attribute certificate itself (DER), the token is not read
  OUT         the token written with it
  CERTIFICATE an attribute certificate (DER) to put in instead of a new one
"""
import datetime
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

SEQUENCE = 0x30


def length_octets(n):
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def tlv(tag, content):
    return bytes([tag]) + length_octets(len(content)) + content


def read_tlv(data, at):
    """(tag, content start, end) of the TLV at offset at (definite lengths, one-byte tags)."""
    tag = data[at]
    first = data[at + 1]
    if first < 0x80:
        return tag, at + 2, at + 2 + first
    count = first & 0x7F
    length = int.from_bytes(data[at + 2:at + 2 + count], "big")
    start = at + 2 + count
    return tag, start, start + length


def children(data, start, end):
    items = []
    while start < end:
        tag, content, after = read_tlv(data, start)
        items.append((tag, data[start:after], data[content:after]))
        start = after
    return items


def oid(dotted):
    parts = [int(p) for p in dotted.split(".")]
    body = bytes([40 * parts[0] + parts[1]])
    for value in parts[2:]:
        chunk = [value & 0x7F]
        value >>= 7
        while value:
            chunk.insert(0, 0x80 | (value & 0x7F))
            value >>= 7
        body += bytes(chunk)
    return tlv(0x06, body)


def integer(value):
    body = value.to_bytes((value.bit_length() + 8) // 8, "big")
    return tlv(0x02, body)


def generalized(moment):
    return tlv(0x18, moment.strftime("%Y%m%d%H%M%SZ").encode())


def attribute_certificate(holder, issuer, key):
    sha256_rsa = tlv(SEQUENCE, oid("1.2.840.113549.1.1.11") + b"\x05\x00")
    directory_name = lambda name: tlv(0xA4, name.public_bytes())  # GeneralName [4]
    # Holder: baseCertificateID [0] IssuerSerial of the holder's certificate.
    issuer_serial = tlv(SEQUENCE, directory_name(holder.issuer)) + integer(holder.serial_number)
    holder_field = tlv(SEQUENCE, tlv(0xA0, issuer_serial))
    # AttCertIssuer: v2Form [0] with the authority's name.
    issuer_field = tlv(0xA0, tlv(SEQUENCE, directory_name(issuer.subject)))
    now = datetime.datetime.utcnow()
    validity = tlv(SEQUENCE, generalized(now - datetime.timedelta(days=1)) +
                   generalized(now + datetime.timedelta(days=365)))
    # One role attribute (id-at-role) naming a time-stamping role.
    role_value = tlv(SEQUENCE, tlv(0xA1, tlv(0x86, b"urn:kz4:test:role:tsa")))
    attributes = tlv(SEQUENCE, tlv(SEQUENCE, oid("2.5.4.72") + tlv(0x31, role_value)))
    info = tlv(SEQUENCE, integer(1) + holder_field + issuer_field + sha256_rsa +
               integer(0x4B5A34) + validity + attributes)
    signature = key.sign(info, padding.PKCS1v15(), hashes.SHA256())
    return tlv(SEQUENCE, info + sha256_rsa + tlv(0x03, b"\x00" + signature))


def main():
    token_path, holder_path, issuer_path, key_path, tag, place, out = sys.argv[1:8]
    if len(sys.argv) > 8:
        certificate = open(sys.argv[8], "rb").read()
    else:
        holder = x509.load_pem_x509_certificate(open(holder_path, "rb").read())
        issuer = x509.load_pem_x509_certificate(open(issuer_path, "rb").read())
        key = serialization.load_pem_private_key(open(key_path, "rb").read(), password=None)
        certificate = attribute_certificate(holder, issuer, key)
    if place == "alone":
        open(out, "wb").write(certificate)
        return
    token = open(token_path, "rb").read()
    # Stored under the choice's implicit tag: the SEQUENCE tag becomes [1] or [2] constructed.
    choice = bytes([0xA0 | int(tag)]) + certificate[1:]

    _, start, end = read_tlv(token, 0)
    content_type, explicit = children(token, start, end)
    _, inner_start, inner_end = read_tlv(explicit[1], 0)
    _, data_start, data_end = read_tlv(explicit[1], inner_start)
    signed_data = explicit[1]
    rebuilt = b""
    for member_tag, whole, content in children(signed_data, data_start, data_end):
        if member_tag == 0xA0:
            members = [item[1] for item in children(content, 0, len(content))]
            members = [choice] + members if place == "first" else members + [choice]
            whole = tlv(0xA0, b"".join(members))
        rebuilt += whole
    token = tlv(SEQUENCE, content_type[1] + tlv(0xA0, tlv(SEQUENCE, rebuilt)))
    open(out, "wb").write(token)


if __name__ == "__main__":
    main()
