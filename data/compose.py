#!/usr/bin/env python3
"""Writes data/song.mid, the notes and controller lanes of the embedded song "Glimmer".

A minor, 128 beats per minute, 4/4, 80 bars (about 2:30). Run it after editing and commit the
MIDI file it writes; the build compiles song.toml + song.mid and needs no Python.

    python3 data/compose.py            # writes data/song.mid next to this script

Arrangement (bars counted from 0):
    0-7    intro: pad swelling in with its filter opening, bell calls, arpeggio from bar 4
    8-15   build: kick and bass enter softly and grow, then hats, then snare, a roll and a riser
    16-31  section A: Am F C G, lead motif four times with variations, gated pad from bar 24
    32-47  section B: Dm7 Em7 Fmaj7 G, bell counter-melody, plucks, driving bass
    48-59  break: the pad alone with the voice singing over it twice; the second time a soft
           kick and then bass come back under it, and the riser and roll wait for its last word
    60-75  climax: the motif an octave up and doubled, everything playing, the loudest part
    76-79  ending: a last A minor chord fading out inside the song

Levels: controller 7 is each channel's volume. LEVELS gives it per section, so the song grows
through the intro and build, breathes in the break and peaks in the climax; the master limiter
in song.toml only catches the rare coincident peaks.
"""

import os
import random
import struct

TICKS = 96                 # ticks per quarter note
STEP = TICKS // 4          # one 16th note
BAR = 16 * STEP
TEMPO = 468750             # microseconds per quarter: 128 beats per minute
BARS = 80

rng = random.Random(1977)


class Track:
    """One MIDI channel's events at absolute ticks."""

    def __init__(self, name, channel, program):
        self.name = name
        self.channel = channel
        self.events = []   # (tick, order, bytes); order puts offs before ons at one tick
        self.program = program

    def note(self, bar, step, length, pitch, velocity, gap=2):
        """A note from 16th step `step` of `bar` lasting `length` 16ths (minus `gap` ticks)."""
        start = bar * BAR + int(step * STEP)
        end = start + max(int(length * STEP) - gap, 2)
        velocity = max(1, min(127, int(velocity)))
        self.events.append((start, 1, bytes([0x90 | self.channel, pitch, velocity])))
        self.events.append((end, 0, bytes([0x80 | self.channel, pitch, 0])))

    def cc(self, bar, step, controller, value):
        tick = bar * BAR + int(step * STEP)
        self.events.append((tick, 0, bytes([0xB0 | self.channel, controller, max(0, min(127, int(value)))])))

    def ramp(self, controller, bar0, bar1, v0, v1, every=1):
        """Controller from v0 at the start of bar0 to v1 at the start of bar1, every `every` 16ths."""
        steps = (bar1 - bar0) * 16
        for s in range(0, steps + 1, every):
            self.cc(bar0, s, controller, v0 + (v1 - v0) * s / steps)

    def chunk(self):
        data = bytearray()
        name = self.name.encode()
        data += b"\x00\xff\x03" + bytes([len(name)]) + name
        # The program first, then the lanes: a program change clears controllers 1 to 6.
        data += bytes([0, 0xC0 | self.channel, self.program])
        last = 0
        for tick, _, message in sorted(self.events, key=lambda e: (e[0], e[1])):
            data += vlq(tick - last) + message
            last = tick
        data += b"\x00\xff\x2f\x00"
        return b"MTrk" + struct.pack(">I", len(data)) + data


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def human(velocity, spread=6):
    return velocity + rng.randint(-spread, spread)


# ---------------------------------------------------------------------------------------------
# Harmony

A_SECTION = ["Am", "F", "C", "G"]
B_SECTION = ["Dm7", "Em7", "Fmaj7", "G"]
PAD = {      # voicings kept close for smooth voice leading
    "Am": [57, 60, 64, 71], "F": [57, 60, 65, 69], "C": [55, 60, 64, 67], "G": [55, 59, 62, 67],
    "Dm7": [57, 60, 62, 65], "Em7": [55, 59, 62, 64], "Fmaj7": [57, 60, 64, 65], "E": [56, 59, 64, 68],
}
ROOT = {"Am": 33, "F": 29, "C": 36, "G": 31, "Dm7": 38, "Em7": 40, "Fmaj7": 29, "E": 40}
ARP = {      # chord tones the arpeggio climbs through
    "Am": [69, 72, 76, 81], "F": [65, 69, 72, 77], "C": [67, 72, 76, 79], "G": [67, 71, 74, 79],
    "Dm7": [62, 65, 69, 72], "Em7": [64, 67, 71, 74], "Fmaj7": [65, 69, 72, 76], "E": [64, 68, 71, 76],
}


def chord_at(bar):
    if 32 <= bar < 48:
        if bar >= 44:
            return ["Dm7", "Em7", "Fmaj7", "E"][bar - 44]
        return B_SECTION[(bar - 32) % 4]
    if bar >= 76:
        return "Am"
    return A_SECTION[bar % 4]


# ---------------------------------------------------------------------------------------------
# Instruments: MIDI channel (0-based) and program, matching song.toml

kick = Track("kick", 0, 0)
snare = Track("snare", 1, 1)
hats = Track("hats", 2, 2)
bass = Track("bass", 3, 3)
pad = Track("pad", 4, 4)
arp = Track("arpeggio", 5, 5)
lead = Track("lead", 6, 6)
bell = Track("bell", 7, 7)
pluck = Track("pluck", 8, 8)
gate = Track("gated pad", 9, 9)
riser = Track("riser", 10, 10)
voice = Track("voice", 15, 11)
tracks = [kick, snare, hats, bass, pad, arp, lead, bell, pluck, gate, riser, voice]

# Mix: channel volumes through controller 7 (each patch maps it onto the channel volume), set at
# the first bar of each section: intro, build, A, B, break, climax. None leaves the level as it
# was; ramps inside sections are written where the part is.
SECTION_BARS = (0, 8, 16, 32, 48, 60)
LEVELS = {
    kick:  (96, 72, 96, 80, 70, 82),
    snare: (112, 100, 112, 100, None, 124),
    hats:  (90, 70, 92, 72, 60, 120),
    bass:  (110, 84, 104, 84, 84, 114),
    pad:   (44, 44, 40, 36, 26, 44),
    arp:   (20, 70, 100, 78, 60, 127),
    lead:  (110, 110, 110, 104, 110, 127),
    bell:  (40, 40, 38, 34, 40, 56),
    pluck: (100, 100, 100, 78, 100, 127),
    gate:  (46, 46, 46, 46, 46, 84),
    riser: (32, 32, 32, 32, 28, 32),
    voice: (92, 92, 92, 92, 92, 92),
}
MIX = {track: levels[0] for track, levels in LEVELS.items()}
for track, levels in LEVELS.items():
    for bar, level in zip(SECTION_BARS, levels):
        if level is not None:
            track.cc(bar, 0, 7, level)

# ---------------------------------------------------------------------------------------------
# Pad: whole-bar chords; controller 1 opens its filter, controller 7 swells and fades it

for bar in range(0, 80):
    name = chord_at(bar)
    velocity = 70 if bar < 48 or bar >= 60 else 56
    length = 16
    for pitch in PAD[name]:
        pad.note(bar, 0, length, pitch, human(velocity, 3), gap=1)
pad.ramp(7, 0, 4, 24, MIX[pad], every=2)
pad.ramp(1, 0, 8, 34, 76, every=2)
pad.ramp(1, 8, 16, 76, 100, every=2)
pad.ramp(1, 16, 17, 100, 80, every=4)
pad.ramp(1, 32, 48, 60, 110, every=4)
pad.ramp(1, 48, 50, 110, 44, every=2)
pad.ramp(1, 50, 56, 44, 64, every=4)
pad.ramp(1, 56, 60, 60, 120, every=2)
pad.ramp(1, 60, 61, 120, 90, every=4)
pad.ramp(7, 76, 79, MIX[pad], 0, every=2)

# Gated pad: short notes that open a window onto the pad's aux send
for bar in list(range(24, 32)) + list(range(60, 76)):
    for step in range(16):
        if step % 4 == 3:
            continue
        gate.note(bar, step, 1, 60, 100 if step % 4 == 0 else 70, gap=6)

# ---------------------------------------------------------------------------------------------
# Drums

def kick_bar(bar, velocity=118):
    for beat in range(4):
        kick.note(bar, beat * 4, 2, 33, human(velocity, 4))


def snare_bar(bar, fill=False):
    snare.note(bar, 4, 2, 50, human(110, 5))
    snare.note(bar, 12, 2, 50, human(112, 5))
    if fill:
        for step in (13, 14, 15):
            snare.note(bar, step, 1, 50, 60 + 15 * (step - 13))


def hat_bar(bar, sixteenths=False, open_hat=True):
    for step in range(16):
        if step % 4 == 2:
            hats.note(bar, step, 2, 60 if open_hat and step == 14 else 42, human(100, 6))
        elif sixteenths or step % 2 == 0:
            hats.note(bar, step, 1, 42, human(60 if step % 4 == 0 else 48, 6))


for bar in range(8, 48):
    kick_bar(bar, 96 + 3 * (bar - 8) if bar < 16 else 116)
kick.ramp(7, 8, 16, LEVELS[kick][1], LEVELS[kick][2], every=4)
for bar in range(10, 48):
    hat_bar(bar, sixteenths=bar >= 32, open_hat=bar >= 16)
hats.ramp(7, 10, 16, LEVELS[hats][1], LEVELS[hats][2], every=4)
for bar in range(12, 48):
    if bar in (14, 15):
        continue
    snare_bar(bar, fill=(bar % 8 == 7))
# the roll into section A: 16ths rising, then 32nds rising
for step in range(16):
    snare.note(14, step, 1, 50, 35 + step * 2, gap=1)
for step in range(32):
    snare.note(15, step / 2, 0.5, 50, 50 + step * 2, gap=1)
# the roll into the climax waits for the voice's last word: 32nds rising through the last bar
for step in range(32):
    snare.note(59, step / 2, 0.5, 50, 40 + step * 2.5, gap=1)
# break: a soft hat on the off-beats only; in the second sung pass a soft kick on one and three
# comes back (the bass two bars later), and the full beat only once the voice has sung its
# last word
for bar in range(50, 58):
    for step in (6, 14):
        hats.note(bar, step, 1, 42, human(36, 4))
for bar in (56, 57, 58):
    for step in (0, 8):
        kick.note(bar, step, 2, 33, human(80 + (bar - 56) * 6, 3))
kick_bar(59, 106)
kick.ramp(7, 59, 60, LEVELS[kick][4], LEVELS[kick][5], every=4)
for bar in range(60, 76):
    kick_bar(bar)
    hat_bar(bar, sixteenths=True)
    snare_bar(bar, fill=(bar % 8 == 7))
    hats.note(bar, 0, 4, 60, human(112, 4))     # an open hat on every downbeat of the climax
kick.note(76, 0, 4, 33, 120)

# ---------------------------------------------------------------------------------------------
# Bass

def bass_offbeat(bar):
    root = ROOT[chord_at(bar)]
    bass.note(bar, 0, 2, root, human(110, 4))
    for step in (2, 6, 10, 14):
        bass.note(bar, step, 2, root + 12, human(96, 6))
    bass.note(bar, 11, 1, root, human(80, 5))


def bass_driving(bar):
    root = ROOT[chord_at(bar)]
    for step in range(16):
        pitch = root + (12 if step % 4 == 2 else 0)
        if step == 14:
            pitch = root + 7
        bass.note(bar, step, 1, pitch, human(100 if step % 4 == 0 else 82, 5), gap=4)


for bar in range(8, 16):
    root = ROOT[chord_at(bar)]
    grow = 2 * (bar - 8)
    bass.note(bar, 0, 6, root, 92 + grow)
    bass.note(bar, 6, 2, root + 12, 78 + grow)
    bass.note(bar, 10, 4, root, 84 + grow)
bass.ramp(7, 8, 16, LEVELS[bass][1], LEVELS[bass][2], every=4)
for bar in range(16, 32):
    bass_offbeat(bar)
for bar in range(32, 48):
    bass_driving(bar)
for bar in (58, 59):
    root = ROOT[chord_at(bar)]
    for step in (0, 8):
        bass.note(bar, step, 6, root, 64 + (bar - 58) * 12)  # soft, so its filter stays dark
bass.ramp(7, 59, 60, LEVELS[bass][4], LEVELS[bass][5], every=4)
for bar in range(60, 76):
    bass_offbeat(bar) if bar % 8 < 4 else bass_driving(bar)
bass.note(76, 0, 24, 33, 110)

# ---------------------------------------------------------------------------------------------
# Arpeggio: 16ths climbing the chord, controller 1 brightening it

def arp_bar(bar, velocity, pattern=(0, 1, 2, 3, 2, 1)):
    tones = ARP[chord_at(bar)]
    for step in range(16):
        index = pattern[(bar * 16 + step) % len(pattern)]
        arp.note(bar, step, 1, tones[index], human(velocity + (10 if step % 4 == 0 else 0), 5), gap=3)


for bar in range(4, 48):
    arp_bar(bar, 60 if bar < 16 else 72, (0, 1, 2, 3, 2, 1) if bar < 32 else (0, 2, 1, 3))
for bar in range(59, 76):
    arp_bar(bar, 80)
arp.ramp(7, 4, 8, 20, 70, every=2)
arp.ramp(7, 8, 16, 70, LEVELS[arp][2], every=4)
arp.ramp(1, 4, 16, 0, 90, every=4)
arp.ramp(1, 32, 48, 40, 100, every=4)
arp.ramp(7, 59, 60, LEVELS[arp][4], LEVELS[arp][5], every=2)
arp.ramp(1, 59, 60, 20, 110, every=2)

# ---------------------------------------------------------------------------------------------
# Lead: a two-bar motif (question, answer) that returns with variations

E5, D5, C5, B4, A4, G4, G5, A5, F5, E4, C6, B5, D6 = 76, 74, 72, 71, 69, 67, 79, 81, 77, 64, 84, 83, 86
MOTIF_Q = [(0, 3, E5), (3, 3, D5), (6, 2, C5), (8, 4, A4), (12, 2, C5), (14, 2, D5),
           (16, 6, C5), (22, 2, A4), (24, 6, A4)]
MOTIF_A = [(0, 3, E5), (3, 3, G5), (6, 2, E5), (8, 4, D5), (12, 2, C5), (14, 2, D5),
           (16, 6, B4), (22, 2, G4), (24, 6, A4)]
MOTIF_Q2 = [(0, 2, E5), (2, 2, E5), (4, 2, D5), (6, 2, C5), (8, 4, A4), (12, 2, C5), (14, 2, E5),
            (16, 4, F5), (20, 2, E5), (22, 2, C5), (24, 8, A4)]
MOTIF_A2 = [(0, 3, G5), (3, 3, A5), (6, 2, G5), (8, 4, E5), (12, 2, D5), (14, 2, C5),
            (16, 6, D5), (22, 2, B4), (24, 8, A4)]


def phrase(bar, notes, shift=0, velocity=96):
    for step, length, pitch in notes:
        lead.note(bar + step // 16, step % 16, length, pitch + shift, human(velocity, 6))


for bar, motif in ((16, MOTIF_Q), (18, MOTIF_A), (20, MOTIF_Q), (22, MOTIF_A),
                   (24, MOTIF_Q2), (26, MOTIF_A2), (28, MOTIF_Q2), (30, MOTIF_A)):
    phrase(bar, motif)
# section B: the lead answers the bell in its second half
ANSWER = [(0, 4, A4), (4, 4, C5), (8, 8, D5), (16, 4, E5), (20, 4, D5), (24, 8, B4)]
ANSWER2 = [(0, 4, A4), (4, 4, C5), (8, 8, D5), (16, 4, E5), (20, 4, F5), (24, 8, 80)]  # ends on G#5
phrase(40, ANSWER)
phrase(42, ANSWER)
phrase(44, ANSWER)
phrase(46, ANSWER2)
# climax: the motif and its variations an octave up, doubled an octave below, the last answer
# coming home at the written pitch
for bar, motif, shift in ((60, MOTIF_Q, 12), (62, MOTIF_A, 12), (64, MOTIF_Q2, 12), (66, MOTIF_A2, 0),
                          (68, MOTIF_Q, 12), (70, MOTIF_A, 12), (72, MOTIF_Q2, 12), (74, MOTIF_A2, 0)):
    phrase(bar, motif, shift, 116)
    if shift:
        phrase(bar, motif, 0, 90)
lead.note(76, 0, 32, A4, 96)
# Controller 2 is the vibrato's delay (see the lead patch): 29 holds it off for a quarter second
# and gives +-0.3 semitone; in the climax 22 lets it in a little sooner and deeper (+-0.35).
# Controller 1 opens the lead's filter: brighter section by section, darker on the last note.
lead.cc(0, 0, 2, 29)
lead.cc(60, 0, 2, 22)
lead.cc(76, 0, 2, 29)
lead.cc(16, 0, 1, 16)
lead.cc(32, 0, 1, 26)
lead.cc(60, 0, 1, 46)
lead.ramp(1, 76, 78, 46, 0, every=2)

# ---------------------------------------------------------------------------------------------
# Bell: calls in the intro, counter-melody in section B, downbeats in the climax

for bar in (0, 2, 4, 6):
    bell.note(bar, 0, 8, [E5, C5, E5, D5][bar // 2], 90)
    bell.note(bar, 10, 6, A4 if bar < 6 else B4, 70)
COUNTER = {0: [(0, 6, A5), (6, 2, G5), (8, 8, F5)], 1: [(0, 6, G5), (6, 2, F5), (8, 8, E5)],
           2: [(0, 6, C6), (6, 2, B5), (8, 8, A5)], 3: [(0, 4, B5), (4, 4, D6), (8, 8, G5)]}
for bar in range(32, 48):
    for step, length, pitch in COUNTER[(bar - 32) % 4]:
        if bar >= 44 and bar % 4 == 3:
            pitch = {B5: 80 + 12, D6: D6, G5: 80}[pitch]   # E major: G# instead of G
        bell.note(bar, step, length, pitch, human(88, 5))
for bar in range(60, 76, 2):
    bell.note(bar, 0, 8, ARP[chord_at(bar)][3] + 12, 80)
bell.note(76, 0, 16, A5, 90)
bell.note(76, 4, 16, E5 + 12, 70)

# ---------------------------------------------------------------------------------------------
# Pluck: syncopated chord stabs through the lo-fi strip in section B and the climax

STABS = (0, 3, 6, 10, 12)
for bar in list(range(32, 48)) + list(range(60, 76)):
    tones = PAD[chord_at(bar)]
    for step in STABS:
        for pitch in tones[1:]:
            pluck.note(bar, step, 1.5, pitch + 12, human(84 if step == 0 else 70, 5), gap=2)

# ---------------------------------------------------------------------------------------------
# Riser: a noise band swept upward by controller 1 before the big entries

# The one into the climax waits until the voice has sung its last word and sweeps in one bar.
for start, bars in ((4, 4), (12, 4), (28, 4), (44, 4), (59, 1)):
    riser.note(start, 0, bars * 16, 60, 100)
    riser.ramp(1, start, start + bars, 0, 120, every=1)
riser.note(76, 0, 16, 60, 90)
riser.ramp(1, 76, 77, 110, 0, every=1)

# ---------------------------------------------------------------------------------------------
# Voice: the sentence over the break. Each syllable is one note; the text waits for its
# note-on, holds the vowel until the note-off and sings the consonants after it, so every
# note leaves room before the next for its closing consonants.
#   the  quick  brown  fox  jumps  o-ver  the  la-zy  dog
# (step, length in 16ths, pitch), bars 49 to 56 over Am F C G twice
A3, B3, C4, D4, E4, F4, G4_ = 57, 59, 60, 62, 64, 65, 67
SUNG = [
    (49, 2, 2, E4), (49, 6, 3, A4), (49, 12, 10, G4_),        # the quick brown
    (50, 8, 6, E4), (51, 2, 4, D4),                            # fox jumps
    (51, 10, 2, C4), (51, 13, 3, D4),                          # o- ver
    (52, 2, 2, E4), (52, 6, 3, E4), (52, 10, 4, D4),           # the la- zy
    (53, 2, 12, C4),                                           # dog
]
for bar, step, length, pitch in SUNG:
    voice.note(bar, step, length, pitch, 124, gap=8)
# and once more, a third higher, as the break turns toward the climax
THIRD_UP = {A3: C4, B3: D4, C4: E4, D4: F4, E4: G4_, F4: A4, G4_: 71, A4: 72}
for bar, step, length, pitch in SUNG:
    voice.note(bar + 5, step, length, THIRD_UP[pitch], 127, gap=8)
# Controller 2 is the vibrato's delay (see the voice patch); controller 5 lifts the formants.
voice.cc(0, 0, 2, 19)
voice.cc(0, 0, 5, 70)


# ---------------------------------------------------------------------------------------------

def conductor():
    data = bytearray()
    data += b"\x00\xff\x03\x07Glimmer"
    data += b"\x00\xff\x51\x03" + TEMPO.to_bytes(3, "big")
    data += b"\x00\xff\x58\x04\x04\x02\x18\x08"
    data += vlq(BARS * BAR) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def write(path):
    body = b"MThd" + struct.pack(">IHHH", 6, 1, 1 + len(tracks), TICKS) + conductor()
    for track in tracks:
        body += track.chunk()
    temporary = path + ".tmp"
    with open(temporary, "wb") as f:
        f.write(body)
    os.replace(temporary, path)


if __name__ == "__main__":
    write(os.path.join(os.path.dirname(os.path.abspath(__file__)), "song.mid"))
