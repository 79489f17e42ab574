# SPDX-License-Identifier: GPL-3.0-or-later
"""Just enough DER to find, in a PKCS#7 signature, the certificate of its
signer: the signature names its signer by issuer and serial number, and the
certificate with that issuer and serial number among those it carries is the
one whose key made it."""


class Malformed(Exception):
    pass


def element(data, offset=0):
    """(tag, start of the value, end of the value) of the DER element at
    OFFSET."""
    if offset + 2 > len(data):
        raise Malformed("truncated")
    tag = data[offset]
    if tag & 0x1F == 0x1F:
        raise Malformed("multi-byte tags are not used here")
    length = data[offset + 1]
    start = offset + 2
    if length & 0x80:
        count = length & 0x7F
        if count == 0 or count > 4:
            raise Malformed("not a definite length")
        length = int.from_bytes(data[start:start + count], "big")
        start += count
    end = start + length
    if end > len(data):
        raise Malformed("truncated")
    return tag, start, end


def children(data, start, end):
    """The (tag, start, end, whole element) of each element from START to END."""
    items = []
    offset = start
    while offset < end:
        tag, value, after = element(data, offset)
        items.append((tag, value, after, data[offset:after]))
        offset = after
    if offset != end:
        raise Malformed("elements overrun their container")
    return items


SEQUENCE, SET, INTEGER = 0x30, 0x31, 0x02
SIGNED_DATA = bytes.fromhex("2a864886f70d010702")  # 1.2.840.113549.1.7.2


def issuer_and_serial_of_certificate(certificate):
    _, start, end = element(certificate)
    tbs = children(certificate, start, end)[0]
    fields = children(certificate, tbs[1], tbs[2])
    if fields and fields[0][0] == 0xA0:  # [0] version
        fields = fields[1:]
    serial, issuer = fields[0], fields[2]
    if serial[0] != INTEGER or issuer[0] != SEQUENCE:
        raise Malformed("not a certificate")
    return issuer[3], serial[3]


def signers(signature):
    """[(issuer and serial of each signer, [certificates carried])]: the
    signature's signer infos, each as the DER of its issuer and serial
    number, and the DER of every certificate the signature carries."""
    tag, start, end = element(signature)
    if tag != SEQUENCE or end != len(signature):
        raise Malformed("not one DER element")
    content_type, explicit = children(signature, start, end)[:2]
    if signature[content_type[1]:content_type[2]] != SIGNED_DATA or explicit[0] != 0xA0:
        raise Malformed("not a signed-data signature")
    signed_data = children(signature, explicit[1], explicit[2])[0]
    parts = children(signature, signed_data[1], signed_data[2])
    certificates = []
    for part in parts:
        if part[0] == 0xA0:  # [0] IMPLICIT SET OF Certificate
            certificates = [item[3] for item in children(signature, part[1], part[2])]
    signer_infos = parts[-1]
    if signer_infos[0] != SET:
        raise Malformed("no signer infos")
    named = []
    for info in children(signature, signer_infos[1], signer_infos[2]):
        fields = children(signature, info[1], info[2])
        issuer_and_serial = fields[1]
        if issuer_and_serial[0] != SEQUENCE:
            raise Malformed("a signer named otherwise than by issuer and serial number")
        issuer, serial = children(signature, issuer_and_serial[1], issuer_and_serial[2])[:2]
        named.append((issuer[3], serial[3]))
    return named, certificates


# A PE file's certificate table entry: dwLength, wRevision 2.0, and
# wCertificateType PKCS_SIGNED_DATA, then the signature, padded to 8 bytes.
# osslsigncode before 2.6 takes and gives a PE signature in this form.
WIN_CERTIFICATE = b"\x00\x02\x02\x00"


def unwrapped(signature):
    """SIGNATURE as one DER element: without the header of a PE certificate
    table entry, if it has one, and without the zeros that pad it."""
    if len(signature) >= 8 and signature[4:8] == WIN_CERTIFICATE:
        length = int.from_bytes(signature[:4], "little")
        if 8 < length <= len(signature):
            signature = signature[8:length]
    _, _, end = element(signature)
    if signature[end:].strip(b"\0"):
        raise Malformed("bytes after the signature")
    return signature[:end]


def wrapped(signature):
    """SIGNATURE (DER) as a PE certificate table entry."""
    padded = signature + b"\0" * (-len(signature) % 8)
    return (len(padded) + 8).to_bytes(4, "little") + WIN_CERTIFICATE + padded


def signer_certificate(signature):
    """The DER of the certificate of the one signer of SIGNATURE."""
    named, certificates = signers(unwrapped(signature))
    if len(named) != 1:
        raise Malformed(f"{len(named)} signers, not one")
    matching = [certificate for certificate in certificates
                if issuer_and_serial_of_certificate(certificate) == named[0]]
    if len(matching) != 1:
        raise Malformed(f"{len(matching)} certificates carried for its signer, not one")
    return matching[0]
