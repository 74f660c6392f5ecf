#!/usr/bin/env python3
"""Makes resources/pes/AC3_5_1_PES: one AC-3 3/2+LFE frame of 448 kbit/s in a PES in ten 188-byte packets.

The audio is ffmpeg's encoding of digital silence at 112 kbit/s (no coupling); its audio blocks are kept, the
frame is zero-filled to the 1,792 bytes of 448 kbit/s, restamped and given fresh CRCs. Run once by hand:
    python3 tests/repair/tools/make_ac3_5_1_pes.py resources/pes/AC3_5_1_PES
"""
import subprocess
import sys
import tempfile

FRAME_SIZE = 1792   # 448 kbit/s at 48 kHz
SOURCE_SIZE = 448   # 112 kbit/s at 48 kHz


def crc16(data, crc=0):
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
    return crc


def set_crcs(frame):
    size = len(frame)
    words = size // 2
    f58 = ((words >> 1) + (words >> 3)) * 2
    # crc1 is the word that makes the CRC of bytes 2 .. f58 - 1 zero; the CRC is linear in it.
    frame[2] = frame[3] = 0
    base = crc16(frame[2:f58])
    columns = []
    for bit in range(16):
        probe = bytearray(f58 - 2)
        probe[0] = (1 << bit) >> 8
        probe[1] = (1 << bit) & 0xFF
        columns.append(crc16(probe))
    # Solve sum(x_bit * columns[bit]) == base over GF(2).
    rows = [(columns[b], 1 << b) for b in range(16)]
    basis = {}
    for value, combo in rows:
        for top in sorted(basis, reverse=True):
            if value & (1 << top):
                value ^= basis[top][0]
                combo ^= basis[top][1]
        if value:
            basis[value.bit_length() - 1] = (value, combo)
    target, x = base, 0
    for top in sorted(basis, reverse=True):
        if target & (1 << top):
            target ^= basis[top][0]
            x ^= basis[top][1]
    assert target == 0
    frame[2], frame[3] = x >> 8, x & 0xFF
    assert crc16(frame[2:f58]) == 0
    crc2 = crc16(frame[f58:size - 2])
    frame[size - 2], frame[size - 1] = crc2 >> 8, crc2 & 0xFF
    assert crc16(frame[f58:]) == 0


def silent_frame():
    with tempfile.NamedTemporaryFile(suffix=".ac3") as out:
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                        "-i", "anullsrc=r=48000:cl=5.1", "-t", "0.1", "-c:a", "ac3", "-channel_coupling", "0",
                        "-b:a", "112k", out.name], check=True)
        source = open(out.name, "rb").read()[:SOURCE_SIZE]
    assert source[0:2] == b"\x0b\x77" and source[4] == 0x0E          # fscod 0, frmsizecod 14
    assert source[5] == 0x40                                          # bsid 8, bsmod 0
    assert source[6] >> 5 == 7                                        # acmod 3/2
    data_end = max(i for i in range(SOURCE_SIZE - 2) if source[i]) + 1
    frame = bytearray(FRAME_SIZE)
    frame[:data_end] = source[:data_end]
    frame[4] = 0x1E                                                   # fscod 0, frmsizecod 30
    set_crcs(frame)
    return bytes(frame)


def pes_packets(frame):
    pts = b"\x21\x00\x01\x00\x01"                                     # PTS 0, PTS-only prefix, markers
    header = b"\x00\x00\x01\xFD\x07\x0B\x84\x81\x08" + pts + b"\x01\x81\x71"
    assert len(header) == 17
    payload = header + frame
    packets = [b"\x47\x51\x00\x11" + payload[:184]]
    pos = 184
    for cc in range(2, 10):
        packets.append(bytes([0x47, 0x11, 0x00, 0x10 | cc]) + payload[pos:pos + 184])
        pos += 184
    packets.append(b"\x47\x11\x00\x3A" + b"\x1E\x00" + b"\xFF" * 29 + payload[pos:])
    assert all(len(p) == 188 for p in packets) and len(payload) - pos == 153
    return b"".join(packets)


if __name__ == "__main__":
    data = pes_packets(silent_frame())
    assert len(data) == 1880
    open(sys.argv[1], "wb").write(data)
