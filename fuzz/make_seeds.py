#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/. Run again after changing the input layout of a
fuzz target; the seeds are committed so scripts/fuzz.sh needs no Python."""

import math
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent


def state_block(xml: str) -> bytes:
    text = xml.encode("utf-8")
    return struct.pack("<II", 0x21324356, len(text)) + text + b"\0"


def params(mud="0.0", tightness="0.0", focus="50.0", mix="100.0", gain="0.0"):
    return (f'<PARAM id="focus" value="{focus}"/><PARAM id="mix" value="{mix}"/>'
            f'<PARAM id="mud" value="{mud}"/><PARAM id="outputGain" value="{gain}"/>'
            f'<PARAM id="tightness" value="{tightness}"/>')


DECL = '<?xml version="1.0" encoding="UTF-8"?> '

STATE_SEEDS = {
    "defaults": DECL + '<VelmoraTessaly targetMode="0">' + params() + "</VelmoraTessaly>",
    "non_default": DECL + '<VelmoraTessaly targetMode="2">'
    + params("37.5", "12.30000019073486", "80.0", "64.20000457763672", "-6.5") + "</VelmoraTessaly>",
    "other_root_tag": DECL + '<SomethingElse targetMode="1">' + params("10.0") + "</SomethingElse>",
    "out_of_range": DECL + '<VelmoraTessaly targetMode="7">'
    + params("250.0", "-3.0", "nan", "inf", "-1e39") + "</VelmoraTessaly>",
    "missing_and_extra": DECL + '<VelmoraTessaly targetMode="x" extra="kept"><PARAM id="mud"/>'
    '<PARAM id="unknown" value="3"/><CHILD><PARAM id="mix" value="5"/></CHILD></VelmoraTessaly>',
}


class Fdp:
    """Builds input for LLVM's FuzzedDataProvider: integers are taken from the end of the
    data (most significant byte last), byte strings from the front."""

    def __init__(self):
        self.front = bytearray()
        self.tail = bytearray()  # in consumption order

    def integral(self, value, lo, hi):
        span = hi - lo
        value -= lo
        assert 0 <= value <= span
        nbytes = 0
        while nbytes < 8 and (span >> (8 * nbytes)) > 0:
            nbytes += 1
        for i in reversed(range(nbytes)):
            self.tail.append((value >> (8 * i)) & 0xFF)

    def boolean(self, value):
        self.tail.append(1 if value else 0)

    def probability32(self, p):
        self.integral(round(p * 0xFFFFFFFF), 0, 0xFFFFFFFF)

    def probability64(self, p):
        self.integral(min(round(p * 0xFFFFFFFFFFFFFFFF), 0xFFFFFFFFFFFFFFFF), 0, 0xFFFFFFFFFFFFFFFF)

    def raw(self, data: bytes):
        self.front += data

    def bytes(self):
        return bytes(self.front) + bytes(reversed(self.tail))


RATES = [22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000]
SIZES = [1, 2, 31, 32, 33, 64, 128, 441, 512, 1024, 2048, 4096, 4097, 8192, 8193, 16384]
SPECIALS = ["0", "-0", "nan", "-nan", "inf", "-inf", "dmin", "-dmin", "halfmin", "min", "max", "-max",
            "1e30", "1e-30", "1", "-1", "1e6", "0.999"]
AMPS = [0.0, 1e-20, 1e-6, 1e-3, 0.1, 0.5, 1.0, 2.0, 100.0, 1e6, 1e30]
SIGNALS = ["silence", "sine", "noise", "constant", "raw"]
STEREO = ["same", "inverted", "rightSilent", "rightNoise"]


class Process:
    def __init__(self, rate, size):
        self.f = Fdp()
        self.prepare(rate, size)

    def prepare(self, rate, size):
        self.f.integral(RATES.index(rate), 0, len(RATES) - 1)
        self.f.boolean(True)
        self.f.integral(SIZES.index(size), 0, len(SIZES) - 1)
        self.max = size

    def op(self, code):
        self.f.integral(code, 0, 9)

    def block(self, n, repeats, signal="sine", stereo="same", amp=0.5, hz=100.0, const="0",
              raw=b"", spikes=()):
        self.op(0)
        self.f.integral(n, 0, self.max)
        self.f.integral(repeats, 1, 64)
        self.f.integral(SIGNALS.index(signal), 0, len(SIGNALS) - 1)
        self.f.integral(STEREO.index(stereo), 0, len(STEREO) - 1)
        self.f.integral(AMPS.index(amp), 0, len(AMPS) - 1)
        self.f.probability64((hz - 10.0) / 3990.0)
        self.f.integral(SPECIALS.index(const), 0, len(SPECIALS) - 1)
        if signal == "raw":
            self.f.integral(len(raw), 4, 1024)
            self.f.raw(raw)
        self.f.integral(len(spikes), 0, 4)
        for channel, index, value in spikes:
            self.f.integral(channel, 0, 1)
            self.f.integral(index, 0, max(0, n - 1))
            self.f.boolean(True)
            self.f.integral(SPECIALS.index(value), 0, len(SPECIALS) - 1)

    def parameter(self, index, normalised):
        self.op(5)
        self.f.integral(index, 0, 4)
        self.f.probability32(normalised)

    def correction(self, hz, db, q):
        self.op(6)
        self.f.probability32(hz / 300.0)
        self.f.probability32((db + 24.0) / 30.0)
        self.f.probability32((q - 0.3) / 5.7)

    def target(self, mode):
        self.op(7)
        self.f.integral(mode, 0, 3)

    def apply(self):
        self.op(8)

    def reprepare(self, rate, size):
        self.op(9)
        self.prepare(rate, size)

    def bytes(self):
        return self.f.bytes()


def process_seeds():
    seeds = {}

    # Two and a half seconds of a bassy mix at 44.1 kHz: enough for an analysis, then Apply.
    p = Process(44100, 512)
    p.target(0)
    for _ in range(4):
        p.block(512, 64, "sine", "same", 0.5, 60.0)
    p.apply()
    p.block(512, 8, "noise", "rightNoise", 0.1)
    seeds["analyse_and_apply_44k"] = p.bytes()

    # NaN, Inf and denormal spikes in odd-sized blocks at 48 kHz, with moving parameters.
    p = Process(48000, 441)
    p.parameter(0, 1.0)
    p.parameter(1, 0.5)
    p.block(441, 4, "noise", "same", 0.5, spikes=[(0, 10, "nan"), (1, 440, "inf"), (0, 3, "dmin")])
    p.parameter(3, 0.3)
    p.block(100, 8, "sine", "inverted", 1.0, 250.0)
    p.block(441, 2, "constant", const="dmin")
    seeds["spikes_48k"] = p.bytes()

    # A resonance correction and a raw float pattern at 192 kHz, then a move to 22.05 kHz
    # with the largest block the host may announce.
    p = Process(192000, 4096)
    p.correction(45.0, -6.0, 2.0)
    p.parameter(4, 1.0)
    pattern = b"".join(struct.pack("<f", 0.8 * math.sin(i * 0.3)) for i in range(64))
    p.block(4096, 4, "raw", raw=pattern)
    p.reprepare(22050, 16384)
    p.block(16384, 4, "sine", "rightSilent", 1.0, 45.0)
    p.block(33, 3, "constant", const="max")
    seeds["correction_192k_then_22k"] = p.bytes()

    # Kick target, a loud low sine long enough to fill the capture at 32 kHz.
    p = Process(32000, 1024)
    p.target(2)
    for _ in range(5):
        p.block(1024, 64, "sine", "same", 1.0, 50.0)
    p.apply()
    seeds["kick_32k"] = p.bytes()
    return seeds


def main():
    state_dir = HERE / "corpus" / "state_fuzzer"
    process_dir = HERE / "corpus" / "process_fuzzer"
    state_dir.mkdir(parents=True, exist_ok=True)
    process_dir.mkdir(parents=True, exist_ok=True)
    for name, xml in STATE_SEEDS.items():
        (state_dir / name).write_bytes(state_block(xml))
    for name, data in process_seeds().items():
        (process_dir / name).write_bytes(data)


if __name__ == "__main__":
    main()
