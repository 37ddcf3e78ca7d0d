#!/usr/bin/env python3
"""Measures the song in data/: loudness per section, the singing voice against its backing per
frequency band, and the depth, rate and onset of the lead's vibrato, and draws spectrograms.

    python3 scripts/measure_song.py [--build build] [--out /tmp/glimmer-measure]

It compiles data/song.toml and data/song.mid with build/bin/glimmer-compile and renders with
build/bin/glimmer-render (fixed LFO seed, so two runs agree). Solo renders come from copies of
the description in which the [channels] table maps every other MIDI channel to 0. Needs sox and
ffmpeg; Python standard library only. Prints a plain-text report and leaves the WAV and PNG
files in the output folder.
"""

import argparse
import array
import importlib.util
import math
import os
import re
import subprocess
import sys
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE = 44100
SEED = "1"

# Sections of the arrangement in bars (see data/compose.py).
SECTIONS = [("intro", 0, 8), ("build", 8, 16), ("section A", 16, 32), ("section B", 32, 48),
            ("break", 48, 60), ("climax", 60, 76), ("ending", 76, 80)]
BANDS = [("0.2-1 kHz", 200, 1000), ("1-4 kHz", 1000, 4000), ("4-10 kHz", 4000, 10000)]
LEAD_CHANNEL = 7
VOICE_CHANNEL = 16
DATA = os.path.join(ROOT, "data")
REUSE = False


def load_compose():
    """compose.py builds all tracks when imported; only running it as a script writes the file."""
    found = importlib.util.spec_from_file_location("compose", os.path.join(DATA, "compose.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("%s failed:\n%s%s" % (" ".join(command), result.stdout, result.stderr))
    return result.stdout + result.stderr


def description_with(text, keep, overrides=None):
    """The description with every [channels] entry whose MIDI channel is not in `keep` set to 0,
    and with the values in `overrides` ({(table, key): value}) put into their tables."""
    overrides = dict(overrides or {})
    out, table = [], None

    def flush():
        for (t, key), value in list(overrides.items()):
            if t == table:
                out.append("%s = %s" % (key, value))
                del overrides[(t, key)]

    for line in text.splitlines():
        stripped = line.strip()
        if stripped.startswith("["):
            flush()
            table = stripped.strip("[]")
        match = re.match(r"\s*(\w+)\s*=", line)
        if match and table == "channels" and int(match.group(1)) not in keep:
            line = "%s = 0" % match.group(1)
        elif match and (table, match.group(1)) in overrides:
            line = "%s = %s" % (match.group(1), overrides.pop((table, match.group(1))))
        out.append(line)
    flush()
    if overrides:
        sys.exit("no table for %s" % overrides)
    return "\n".join(out) + "\n"


def render(tools, out, name, keep=None, overrides=None):
    """Compiles the description (only the MIDI channels in `keep`, or all) and renders it."""
    toml = os.path.join(DATA, "song.toml")
    if keep is not None:
        with open(toml) as f:
            text = description_with(f.read(), keep, overrides)
        toml = os.path.join(out, name + ".toml")
        with open(toml, "w") as f:
            f.write(text)
    image = os.path.join(out, name + ".img")
    wav = os.path.join(out, name + ".wav")
    if REUSE and os.path.exists(wav):
        return wav
    run([os.path.join(tools, "glimmer-compile"), toml, os.path.join(DATA, "song.mid"), "-o", image])
    run([os.path.join(tools, "glimmer-render"), "--lfo-seed", SEED, "--format", "s16", image, wav])
    return wav


def read_mono(path):
    with wave.open(path) as w:
        assert w.getsampwidth() == 2 and w.getframerate() == RATE
        channels = w.getnchannels()
        data = array.array("h", w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        data.byteswap()
    if channels == 1:
        return [x / 32768.0 for x in data]
    return [(data[i] + data[i + 1]) / 65536.0 for i in range(0, len(data), channels)]


def ebur128(path, start=None, duration=None):
    """Integrated loudness (LUFS) and true peak (dBTP) of the file or of a part of it."""
    command = ["ffmpeg", "-hide_banner", "-nostats"]
    if start is not None:
        command += ["-ss", "%.3f" % start, "-t", "%.3f" % duration]
    command += ["-i", path, "-af", "ebur128=peak=true", "-f", "null", "-"]
    text = run(command)
    summary = text[text.rfind("Summary:"):]
    loudness = float(re.search(r"I:\s+(-?[\d.]+|-inf) LUFS", summary).group(1))
    peak = re.search(r"Peak:\s+(-?[\d.]+|-inf) dBFS", summary)
    return loudness, float(peak.group(1)) if peak else float("nan")


def rms_db(samples, start, end):
    start, end = max(0, int(start)), min(len(samples), int(end))
    if end <= start:
        return float("-inf")
    power = sum(x * x for x in samples[start:end]) / (end - start)
    return 10 * math.log10(power) if power > 0 else float("-inf")


def band_file(path, low, high):
    banded = path[:-4] + "-%d-%d.wav" % (low, high)
    run(["sox", "-V1", path, banded, "sinc", "%d-%d" % (low, high)])
    return banded


def seconds(module, tick):
    return tick * module.TEMPO / 1e6 / module.TICKS


def notes_of(module, track):
    """(start tick, end tick, pitch) of every note of a track, in time order."""
    ons, notes = {}, []
    for tick, _, message in sorted(track.events, key=lambda e: (e[0], e[1])):
        kind, pitch = message[0] & 0xF0, message[1]
        if kind == 0x90 and message[2] > 0:
            ons[pitch] = tick
        elif kind in (0x80, 0x90) and pitch in ons:
            notes.append((ons.pop(pitch), tick, pitch))
    return sorted(notes)


# ---------------------------------------------------------------------------------------------
# Timing of the sung text against the voice's notes

FRAME = 128 / RATE         # one control frame
FRAMES_PER_STEP = 3
# Phoneme names in search order with the durations (steps) of their rows; the pause is last.
PHONEMES = [
    ("sil", [6]), ("ng", [8]), ("th", [15]), ("sh", [12]), ("dh", [4, 0, 4]), ("zh", [4, 0, 4]),
    ("ch", [4, 8]), ("ih", [6]), ("eh", [4]), ("ae", [5]), ("ah", [6]), ("oh", [6]), ("uh", [4]),
    ("ax", [4]), ("iy", [7]), ("er", [16]), ("aa", [15]), ("ao", [10]), ("uw", [9]), ("ey", [6, 6]),
    ("ay", [6, 6]), ("oy", [6, 6]), ("aw", [6, 6]), ("ow", [6, 6]), ("ia", [6, 6]), ("ea", [6, 6]),
    ("ua", [6, 6]), ("ll", [8]), ("wh", [8]), ("ix", [4]), ("el", [8]), ("rx", [10]), ("h", [5]),
    ("p", [8, 1, 2]), ("t", [6, 1, 2]), ("k", [8, 1, 4]), ("b", [12, 1, 0]), ("d", [8, 1, 1]),
    ("g", [12, 1, 2]), ("m", [8]), ("n", [8]), ("f", [12]), ("s", [12]), ("v", [4, 0, 4]),
    ("z", [4, 0, 4]), ("w", [8]), ("q", [0]), ("y", [7]), ("j", [4, 3, 0, 3])]
PAUSE = [5]


def text_segments(text):
    """The text cut at its wait marks: a list of (mark, seconds of sound up to the next mark)."""
    segments, position, mark, length = [], 0, None, 0.0
    while position < len(text):
        c = text[position]
        if c in "!_":
            segments.append((mark, length))
            mark, length, position = c, 0.0, position + 1
            continue
        digits = re.match(r"\d*", text[position:]).group(0)
        factor = int(digits) if digits and int(digits) else 1
        position += len(digits)
        rows = PAUSE
        for name, durations in PHONEMES:
            if text[position:position + len(name)].lower() == name:
                rows, position = durations, position + len(name)
                break
        else:
            position += 1
        length += sum(max(1, round(factor * d)) for d in rows) * FRAMES_PER_STEP * FRAME
    # At the end the text starts again with a pause before its first wait mark.
    segments.append((mark, length + PAUSE[0] * FRAMES_PER_STEP * FRAME))
    return segments[1:]


def text_timing(module):
    """Slack (s) of every stretch of the text: the sound after a note-on must end before that
    note's note-off (or the next note-on), the sound after a note-off before the next note-on.
    A negative slack makes the text miss a note and run out of step with the melody."""
    with open(os.path.join(DATA, "song.toml")) as f:
        text = re.search(r'texts\s*=\s*\["([^"]*)"', f.read()).group(1)
    events = []
    for a, b, _ in notes_of(module, module.voice):
        events += [("!", seconds(module, a)), ("_", seconds(module, b))]
    segments = text_segments(text)
    marks = [m for m, _ in segments]
    rows = []
    e = 0
    for i, (mark, length) in enumerate(segments * (len(events) // 2)):
        while e < len(events) and events[e][0] != mark:
            e += 1               # a note-off that the text does not wait for
        if e >= len(events):
            break
        start = events[e][1]
        following = next((t for m, t in events[e + 1:] if m == marks[(i + 1) % len(marks)]), None)
        if following is not None:
            rows.append((start, mark, length, following - start - length))
        e += 1
    return rows

# ---------------------------------------------------------------------------------------------
# Pitch of the lead, frame by frame

def pitch_track(samples, start, end, nominal, hop=220, size=1200):
    """Frequency every `hop` samples between two sample positions, by normalised autocorrelation
    searched within a whole tone of the written pitch and refined by a parabola."""
    period = RATE / nominal
    low, high = int(period / 1.13), int(period * 1.13) + 2
    track = []
    position = start
    while position + size + high < end:
        x = samples[position:position + size + high]
        best, best_lag, scores = -2.0, 0, {}
        for lag in range(low - 1, high + 2):
            a, b = x[:size], x[lag:lag + size]
            num = sum(p * q for p, q in zip(a, b))
            den = math.sqrt(sum(p * p for p in a) * sum(q * q for q in b)) or 1.0
            scores[lag] = num / den
        for lag in range(low, high + 1):
            if scores[lag] > best:
                best, best_lag = scores[lag], lag
        if best > 0.5:
            s0, s1, s2 = scores[best_lag - 1], scores[best_lag], scores[best_lag + 1]
            shift = 0.5 * (s0 - s2) / (s0 - 2 * s1 + s2) if s0 - 2 * s1 + s2 != 0 else 0.0
            track.append(((position - start) / RATE, RATE / (best_lag + shift)))
        position += hop
    return track


def vibrato(track, nominal, settle=0.05):
    """Depth (+- semitones), rate (Hz) and onset (s) of the vibrato in a pitch track.

    The track is smoothed, then cut at its turning points; a swing is the pitch change from one
    turning point to the next. Depth is half the widest swing, the rate comes from the spacing of
    the turning points, and the onset is the time of the first turning point that starts a swing
    of at least 0.1 semitone. The release of the previous note, which still sounds under the new
    one for a moment, only glides in one direction and so forms no swing."""
    track = [(t, f) for t, f in track if t >= settle]
    if len(track) < 10:
        return None
    raw = [1200 * math.log2(f / nominal) for _, f in track]
    # A five-point moving average (about 25 ms) keeps the vibrato and drops frame-to-frame jitter.
    cents = [sum(raw[max(0, i - 2):i + 3]) / len(raw[max(0, i - 2):i + 3]) for i in range(len(raw))]
    turns = [(track[0][0], cents[0])]
    for i in range(1, len(cents) - 1):
        if (cents[i] - cents[i - 1]) * (cents[i + 1] - cents[i]) < 0 and abs(cents[i] - turns[-1][1]) > 3:
            turns.append((track[i][0], cents[i]))
    swings = [(turns[i][0], abs(turns[i + 1][1] - turns[i][1])) for i in range(1, len(turns) - 1)]
    real = [(t, w) for t, w in swings if w >= 10]
    if not real:
        return 0.0, 0.0, float("nan")
    depth = max(w for _, w in real) / 200
    times = [t for t, _ in real]
    rate = (len(times) - 1) / 2 / (times[-1] - times[0]) if len(times) > 2 else 0.0
    return depth, rate, times[0]


# ---------------------------------------------------------------------------------------------

def main():
    global DATA, REUSE
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--out", default="/tmp/glimmer-measure")
    parser.add_argument("--data", default=DATA, help="folder with compose.py, song.toml and song.mid")
    parser.add_argument("--verbose", action="store_true", help="list every measured lead note")
    parser.add_argument("--reuse", action="store_true", help="analyse the renders already in --out")
    parser.add_argument("--skip", default="", help="comma list of parts to skip: loudness,voice,text,lead")
    args = parser.parse_args()
    DATA = os.path.abspath(args.data)
    REUSE = args.reuse
    tools = os.path.join(args.build, "bin")
    os.makedirs(args.out, exist_ok=True)
    skip = set(filter(None, args.skip.split(",")))
    module = load_compose()
    bar_seconds = seconds(module, module.BAR)
    status = 0

    if not {"loudness", "voice"} <= skip:
        full = render(tools, args.out, "full")
        run(["sox", "-V1", full, "-n", "spectrogram", "-x", "1600", "-y", "513", "-z", "90",
             "-t", "whole song", "-o", os.path.join(args.out, "full.png")])

    if "loudness" not in skip:
        loudness, peak = ebur128(full)
        print("whole song: %.1f LUFS integrated, true peak %.1f dBTP" % (loudness, peak))
        print("%-10s %6s %9s %9s %9s" % ("section", "bars", "LUFS", "RMS dB", "dBTP"))
        samples = read_mono(full)
        for name, b0, b1 in SECTIONS:
            s, e = b0 * bar_seconds, b1 * bar_seconds
            lufs, true_peak = ebur128(full, s, e - s)
            print("%-10s %2d-%-3d %9.1f %9.1f %9.1f" % (name, b0, b1, lufs, rms_db(samples, s * RATE, e * RATE),
                                                      true_peak))
        print("RMS dB per two bars:")
        row = []
        for b in range(0, module.BARS, 2):
            row.append("%d:%.0f" % (b, rms_db(samples, b * bar_seconds * RATE, (b + 2) * bar_seconds * RATE)))
        for i in range(0, len(row), 10):
            print("  " + "  ".join(row[i:i + 10]))

    if "voice" not in skip:
        everything = set(range(1, 17))
        voice = render(tools, args.out, "voice", {VOICE_CHANNEL})
        backing = render(tools, args.out, "backing", everything - {VOICE_CHANNEL})
        run(["sox", "-V1", full, os.path.join(args.out, "break.wav"), "trim", "%.3f" % (48 * bar_seconds),
             "%.3f" % (12 * bar_seconds)])
        run(["sox", "-V1", os.path.join(args.out, "break.wav"), "-n", "spectrogram", "-x", "1600", "-y", "513",
             "-z", "90", "-t", "break, full mix", "-o", os.path.join(args.out, "break.png")])
        run(["sox", "-V1", voice, "-n", "trim", "%.3f" % (48 * bar_seconds), "%.3f" % (12 * bar_seconds),
             "spectrogram", "-x", "1600", "-y", "513", "-z", "90", "-t", "break, voice alone",
             "-o", os.path.join(args.out, "break-voice.png")])
        sung = notes_of(module, module.voice)
        words = [(seconds(module, a), seconds(module, b) + 0.15) for a, b, _ in sung]
        passes = [("first pass", [w for w in words if w[0] < 54 * bar_seconds]),
                  ("second pass", [w for w in words if w[0] >= 54 * bar_seconds])]
        print("voice against backing while it sings (dB, voice minus backing; worst syllable in brackets):")
        for band, low, high in BANDS:
            v = read_mono(band_file(voice, low, high))
            b = read_mono(band_file(backing, low, high))
            cells = []
            for name, windows in passes:
                diffs = [rms_db(v, s * RATE, e * RATE) - rms_db(b, s * RATE, e * RATE) for s, e in windows]
                vp = sum(10 ** (rms_db(v, s * RATE, e * RATE) / 10) for s, e in windows)
                bp = sum(10 ** (rms_db(b, s * RATE, e * RATE) / 10) for s, e in windows)
                cells.append("%s %+5.1f (%+5.1f)" % (name, 10 * math.log10(vp / bp), min(diffs)))
            print("  %-10s %s" % (band, "   ".join(cells)))

    if "text" not in skip:
        rows = text_timing(module)
        print("sung text against the notes: tightest stretches (slack = time to spare, s):")
        for start, mark, length, slack in sorted(rows, key=lambda r: r[3])[:5]:
            print("  at %6.2fs after %s: %.3fs of sound, slack %+.3fs" % (start, mark, length, slack))
        if any(r[3] < 0 for r in rows):
            print("  THE TEXT RUNS OUT OF STEP WITH THE NOTES")
            status = 1

    if "lead" not in skip:
        # One oscillator, no flanger and no echoes: what is left of the pitch movement is the
        # vibrato, not beating between the detuned saws or the tails of earlier notes.
        dry = {("patch.lead.osc2", "mode"): '"off"', ("patch.lead.modDelay", "amount"): 64,
               ("patch.lead.channel", "reverbSend"): 0, ("patch.lead.channel", "delaySend"): 0}
        lead = read_mono(render(tools, args.out, "lead", {LEAD_CHANNEL}, dry))
        print("lead vibrato, lead alone and dry, on notes of a dotted eighth or longer (+- semitones):")
        rows = []
        for a, b, pitch in notes_of(module, module.lead):
            if b - a < 3 * module.STEP - 2:
                continue
            nominal = 440 * 2 ** ((pitch - 69) / 12)
            start, end = seconds(module, a), seconds(module, b)
            result = vibrato(pitch_track(lead, int(start * RATE), int(end * RATE), nominal), nominal)
            if result is not None:
                rows.append((a / module.BAR, pitch, end - start) + result)
        if args.verbose:
            print("  %-6s %5s %6s %7s %7s %7s" % ("bar", "pitch", "length", "depth", "rate", "onset"))
            for row in rows:
                print("  %-6.2f %5d %5.2fs %7.2f %6.1fHz %6.2fs" % row)
        print("  %-10s %5s %8s %14s %14s %9s %12s" % ("section", "notes", "widest", "long (>0.6 s)",
                                                      "short (<0.4 s)", "rate", "first swing"))
        for name, b0, b1 in SECTIONS:
            part = [r for r in rows if b0 <= r[0] < b1]
            if not part:
                continue

            def median(values, unit="", form="%.2f"):
                values = sorted(values)
                return (form % values[len(values) // 2]) + unit if values else "-"

            long = [r for r in part if r[2] > 0.6]
            short = [r for r in part if r[2] < 0.4]
            print("  %-10s %5d %8.2f %14s %14s %9s %12s" % (
                name, len(part), max(r[3] for r in part), median(r[3] for r in long),
                median(r[3] for r in short), median((r[4] for r in long if r[4] > 0), " Hz", "%.1f"),
                median((r[5] for r in long if r[5] == r[5]), " s")))
    return status


if __name__ == "__main__":
    sys.exit(main())
