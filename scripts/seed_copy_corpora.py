#!/usr/bin/env python3
"""Seeds the fuzz corpora of the readers of the further resolution copies.

Takes JPEG files (or folders of them) and writes into tests/jpeg/fuzz/:
  xmp_xml_corpus/          every XMP packet of the files, plus hand-made packets of every form
  resource_blocks_corpus/  per file the run of its APP13 segments (other segments shortened to an
                           empty stand-in, so that what follows what stays as it was), behind the
                           wanted resolution; plus hand-made blocks (split, other signatures, ...)
  extended_xmp_corpus/     a file's XMP packet cut into extension pieces, in and out of order

Real inputs are named after the SHA-1 of their content, as libFuzzer names what it adds; the
hand-made ones after what they hold. Run from anywhere:
  scripts/seed_copy_corpora.py samples tests/jpeg/copies
"""
import hashlib
import pathlib
import struct
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent / "tests" / "jpeg" / "fuzz"
XMP_ID = b"http://ns.adobe.com/xap/1.0/\0"
EXTENSION_ID = b"http://ns.adobe.com/xmp/extension/\0"
BLOCK_ID = b"Photoshop 3.0\0"
STAND_IN = b"\xff\xe1\x00\x02"
WANTED = struct.pack(">HH", 300, 300)


def segments(data):
    """The segments from SOI to SOS as (marker, bytes from the 0xFF)."""
    found, at = [], 2
    while at + 4 <= len(data):
        if data[at] != 0xFF:
            at += 1
            continue
        marker = data[at + 1]
        if marker == 0xFF:
            at += 1
            continue
        if marker in (0x00, 0x01) or 0xD0 <= marker <= 0xD8:
            at += 2
            continue
        if marker in (0xD9, 0xDA):
            break
        size = 2 + (data[at + 2] << 8 | data[at + 3])
        found.append((marker, data[at:at + size]))
        at += size
    return found


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def resource(signature, ident, data, name=b""):
    field = bytes([len(name)]) + name
    if len(field) % 2:
        field += b"\0"
    padded = data + (b"\0" if len(data) % 2 else b"")
    return signature + struct.pack(">H", ident) + field + struct.pack(">I", len(data)) + padded


RECORD = struct.pack(">IHHIHH", 72 << 16, 1, 2, 72 << 16, 1, 2)


def handmade_blocks():
    listing = resource(b"8BIM", 0x0404, b"\x1c\x02\x00\x00\x02\x00\x02") + \
        resource(b"8BIM", 0x03ED, RECORD) + resource(b"PHUT", 0x03ED, b"other") + \
        resource(b"AgHg", 0x0001, b"ab") + resource(b"DCSR", 0x0002, b"x", b"n") + \
        resource(b"MeSa", 0x0003, b"odd")
    cut = 12 + 20 + 8  # inside the resolution record
    return {
        "signatures-after-record": segment(0xED, BLOCK_ID + listing),
        "record-across-two-segments": segment(0xED, BLOCK_ID + listing[:cut]) +
        segment(0xED, BLOCK_ID + listing[cut:]),
        "blocks-apart": segment(0xED, BLOCK_ID + resource(b"8BIM", 0x03ED, RECORD)) + STAND_IN +
        segment(0xED, BLOCK_ID + resource(b"8BIM", 0x03ED, RECORD)),
        "unknown-signature": segment(0xED, BLOCK_ID + resource(b"ABCD", 1, b"") +
                                     resource(b"8BIM", 0x03ED, RECORD)),
        "last-pad-missing": segment(0xED, BLOCK_ID + resource(b"8BIM", 0x03ED, RECORD) +
                                    resource(b"8BIM", 0x0400, b"abc")[:-1]),
        "runs-past-end": segment(0xED, BLOCK_ID + resource(b"8BIM", 0x03ED, RECORD)[:-4]),
    }


PACKET = ('<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
          '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF '
          'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">{}</rdf:RDF></x:xmpmeta>\n'
          '{}<?xpacket end="w"?>')
TIFF = 'xmlns:tiff="http://ns.adobe.com/tiff/1.0/"'
HANDMADE_PACKETS = {
    "attributes": f'<rdf:Description rdf:about="" {TIFF} tiff:XResolution="72/1" '
                  "tiff:YResolution='72/1' tiff:ResolutionUnit=\"2\"/>",
    "elements-other-prefix": '<rdf:Description xmlns:t="http://ns.adobe.com/tiff/1.0/">'
                             '<t:XResolution>72/1</t:XResolution><t:ResolutionUnit>2'
                             '</t:ResolutionUnit></rdf:Description>',
    "mentioned-in-description": f'<rdf:Description {TIFF} '
                                'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:description>'
                                '<rdf:Alt><rdf:li xml:lang="x-default">tiff:XResolution="72/1"'
                                '</rdf:li></rdf:Alt></dc:description><tiff:YResolution>72/1'
                                '</tiff:YResolution></rdf:Description>',
    "references-and-cdata": f'<rdf:Description {TIFF} tiff:XResolution="&#55;2/1">'
                            '<tiff:YResolution><![CDATA[72/1]]></tiff:YResolution>'
                            '<!-- tiff:ResolutionUnit="3" --></rdf:Description>',
    "qualified-values": f'<rdf:Description {TIFF}><tiff:XResolution rdf:parseType="Resource">'
                        '<rdf:value>72/1</rdf:value></tiff:XResolution><tiff:YResolution>'
                        '<rdf:Description rdf:value="72/1"/></tiff:YResolution>'
                        '</rdf:Description>',
    "extended-note": f'<rdf:Description {TIFF} xmlns:xmpNote="http://ns.adobe.com/xmp/note/" '
                     'xmpNote:HasExtendedXMP="0123456789ABCDEF0123456789ABCDEF" '
                     'tiff:XResolution="72/1"/>',
    "array-value": f'<rdf:Description {TIFF}><tiff:XResolution><rdf:Seq><rdf:li>72/1</rdf:li>'
                   '</rdf:Seq></tiff:XResolution></rdf:Description>',
    "nested-description": f'<rdf:Description {TIFF} xmlns:m="http://ns.adobe.com/xap/1.0/mm/">'
                          '<m:History><rdf:Seq><rdf:li><rdf:Description tiff:XResolution="9/1"/>'
                          '</rdf:li></rdf:Seq></m:History></rdf:Description>',
}


def write(folder, name, data):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / (name or hashlib.sha1(data).hexdigest())).write_bytes(data)


def extension_pieces(packet, order, name=None):
    name = name or hashlib.md5(packet).hexdigest().upper().encode()
    third = len(packet) // 3 + 1
    cuts = [(at, packet[at:at + third]) for at in range(0, len(packet), third)]
    return b"".join(segment(0xE1, EXTENSION_ID + name + struct.pack(">II", len(packet), cuts[i][0])
                            + cuts[i][1]) for i in order if i < len(cuts))


def seed_file(path, with_extension):
    data = path.read_bytes()
    run = b""
    for marker, seg in segments(data):
        payload = seg[4:]
        if marker == 0xE1 and payload.startswith(XMP_ID):
            packet = payload[len(XMP_ID):]
            write(ROOT / "xmp_xml_corpus", None, packet)
            if with_extension and b"tiff:" in packet:
                write(ROOT / "extended_xmp_corpus", None, extension_pieces(packet, [2, 0, 1]))
        run += seg if marker == 0xED else STAND_IN
    while run.endswith(STAND_IN):
        run = run[:-len(STAND_IN)]
    if run:
        write(ROOT / "resource_blocks_corpus", None, WANTED + run)


def main(arguments):
    files = []
    for argument in arguments:
        path = pathlib.Path(argument)
        files += sorted(p for p in path.iterdir() if p.suffix.lower() == ".jpg") \
            if path.is_dir() else [path]
    for path in files:
        seed_file(path, with_extension=True)
    for name, block in handmade_blocks().items():
        write(ROOT / "resource_blocks_corpus", name, WANTED + block)
    for name, body in HANDMADE_PACKETS.items():
        write(ROOT / "xmp_xml_corpus", name, PACKET.format(body, " " * 40).encode())
    packet = PACKET.format(HANDMADE_PACKETS["attributes"], "").encode()
    write(ROOT / "extended_xmp_corpus", "pieces-in-order", extension_pieces(packet, [0, 1, 2]))
    write(ROOT / "extended_xmp_corpus", "piece-missing", extension_pieces(packet, [2, 0]))
    write(ROOT / "extended_xmp_corpus", "other-name-between",
          extension_pieces(packet, [1]) + extension_pieces(packet, [0], b"F" * 32) +
          extension_pieces(packet, [0, 2]))


if __name__ == "__main__":
    main(sys.argv[1:] or ["samples", "tests/jpeg/copies"])
