#!/usr/bin/env python3
"""Writes the small seed inputs of the fuzz targets into fuzz/seeds/: valid songs, descriptions
and MIDI files, and the reproducers of faults found before (each must now be refused cleanly
or play finite). The embedded song as compiled (song_image/embedded-song), data/song.toml and
data/song.mid are copied in beside them."""
import os
import struct

SEEDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def word(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def planes(events, value_count):
    """events: (tick delta, value deltas...) records -> byte planes."""
    out = bytearray()
    for shift in (0, 8, 16):
        out += bytes((e[0] >> shift) & 0xFF for e in events)
    for v in range(value_count):
        out += bytes(e[1 + v] & 0xFF for e in events)
    return out


def deltas(events):
    """(tick, value...) absolute -> (tick delta, value deltas...)."""
    out, last_tick, last = [], 0, None
    for e in events:
        values = e[1:]
        if last is None:
            last = [0] * len(values)
        out.append((e[0] - last_tick,) + tuple((v - l) & 0xFF for v, l in zip(values, last)))
        last_tick, last = e[0], list(values)
    return out


def patch(voice=None, channel=None, polyphony=4, modulation=()):
    v = bytearray([64] * 59)
    c = bytearray([64] * 29)
    for i, x in (voice or {}).items():
        v[i] = x
    for i, x in (channel or {}).items():
        c[i] = x
    return bytes(v) + bytes(c) + bytes([polyphony, len(modulation)]) + b"".join(bytes(m) for m in modulation)


def patch_map(patches):
    table = bytearray()
    body = bytearray()
    base = 4 * len(patches)
    for p in patches:
        table += word(base + len(body))
        body += p
    return bytes(table + body)


def image(division=96, max_time=96, globals_=((0, 500000, 4, 4, 8),), channels=None, global_block=bytes(22),
          patches=None, speech=None):
    out = bytearray(word(division) + word(max_time) + word(len(globals_)))
    ticks, last = [], 0
    for g in globals_:
        ticks.append(g[0] - last)
        last = g[0]
    for shift in (0, 8, 16):
        out += bytes((t >> shift) & 0xFF for t in ticks)
    for g in globals_:
        out += word(g[1])
    for k in (2, 3, 4):
        out += bytes(g[k] for g in globals_)
    channels = channels or {}
    for ch in range(16):
        c = channels.get(ch)
        if not c or not c.get("notes"):
            out += word(0)
            continue
        notes = deltas(c["notes"])
        out += word(len(notes)) + planes(notes, 2)
        for key, count in (("programs", 1), ("bends", 2)):
            ev = deltas(c.get(key, []))
            out += word(len(ev)) + planes(ev, count)
        for lane in range(7):
            ev = deltas(c.get("cc%d" % (lane + 1), []))
            out += word(len(ev)) + planes(ev, 1)
    out += word(len(global_block)) + global_block
    pm = patch_map(patches if patches is not None else [patch(voice={2: 1, 7: 100})])
    out += word(len(pm)) + pm
    if speech is None:
        out += word(0)
    else:
        block = bytearray(word(len(speech)))
        offset = 4 + 4 * len(speech)
        texts = bytearray()
        for t in speech:
            block += word(offset + len(texts))
            texts += t.encode() + b"\0"
        block += texts
        out += word(len(block)) + block
    return bytes(out)


def write(kind, name, data):
    with open(os.path.join(SEEDS, kind, name), "wb") as f:
        f.write(data)


three_notes = {0: {"notes": [(0, 60, 100), (0, 64, 100), (96, 60, 0), (96, 64, 0)], "programs": [(0, 0)],
                   "bends": [(0, 0, 64)], "cc7": [(0, 100)]}}
ladder_saw = patch(voice={2: 1, 7: 127, 20: 6, 21: 120, 22: 120})
fm_into_ladder = patch(voice={2: 3, 7: 127, 8: 5, 13: 127, 20: 6, 21: 127, 22: 127})
noise_high = patch(voice={2: 4, 4: 127, 5: 127, 6: 0, 7: 127})

write("song_image", "three-notes", image(channels=three_notes, patches=[ladder_saw]))
write("song_image", "speech", image(channels={15: three_notes[0]}, patches=[noise_high], speech=["hello", "world"]))
write("song_image", "fm-into-ladder", image(channels=three_notes, patches=[fm_into_ladder]))
write("song_image", "tempo-changes", image(max_time=400, globals_=((0, 500000, 4, 4, 8), (96, 250000, 3, 4, 8),
                                                                   (200, 900000, 7, 8, 8)), channels=three_notes))
# Reproducers: a running note of 128, global bytes beyond 128, a short global block, a huge
# song length with time division 1.
write("song_image", "running-note-128", image(channels={0: {"notes": [(0, 60, 100), (0, 128, 100), (96, 60, 0)]}}))
write("song_image", "low-cut-160", image(channels=three_notes, global_block=bytes([42, 112, 160] + [64] * 19)))
write("song_image", "output-gain-255", image(channels=three_notes, global_block=bytes([64] * 21 + [255])))
write("song_image", "short-global-block", image(channels=three_notes, global_block=bytes(10)))
write("song_image", "endless", image(division=1, max_time=0xFFFFFF,
                                      channels={0: {"notes": [(0, 60, 100), (0xFFFFFF, 60, 0)]}}))


def midi(tracks, division=96, header_length=6, fmt=1):
    out = bytearray(b"MThd" + struct.pack(">I", header_length) + struct.pack(">HHH", fmt, len(tracks), division))
    out += bytes(header_length - 6)
    for t in tracks:
        out += b"MTrk" + struct.pack(">I", len(t)) + t
    return bytes(out)


conductor = bytes([0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0, 0xFF, 0x58, 4, 3, 2, 24, 8, 0, 0xFF, 0x2F, 0])
melody = bytes([0, 0xC0, 1, 0, 0xB0, 7, 100, 0, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0, 0x90, 64, 90, 0x60, 64, 0,
                0, 0xE0, 0, 0x40, 0, 0xFF, 0x2F, 0])
write("midi_file", "two-tracks", midi([conductor, melody]))
write("midi_file", "format-0", midi([melody], fmt=0))
header100 = bytearray(midi([conductor, melody + bytes([0x7F] * 120)]))
header100[7] = 100
write("midi_file", "header-length-100", bytes(header100))
write("midi_file", "junk-chunk", b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"JUNK" + struct.pack(">I", 0x7F000000)
      + b"abc")

write("description", "small.toml", b"""[programs]
0 = "lead"
1 = "bass"
[patch.lead]
polyphony = 8
modulation = [{ source = "velocity", amount = 100, destination = "env1.amplification" }]
[patch.lead.osc1]
mode = "saw"
[patch.lead.filter1]
mode = "ladderLow"
cutoff = 100
resonance = 90
[patch.bass]
inherit = "lead"
[patch.bass.osc1]
mode = "pulse"
[globals]
reverbTime = 60
[speech]
texts = ["hello"]
""")
write("description", "inherit-cycle.toml", b"""[programs]
0 = "a"
[patch.a]
inherit = "b"
[patch.b]
inherit = "c"
[patch.c]
inherit = "a"
""")
