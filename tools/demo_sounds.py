#!/usr/bin/env python3
"""Writes the demo's sounds (demo/sound/*.wav) from code: a looping tune of four chords and a bell-like chime.

Usage: tools/demo_sounds.py [output folder]   (default: demo/sound)
Both are 22,050 Hz mono 16-bit PCM WAV files. The tune holds only notes from C3 to C5 (below 530 Hz); the chime rings
at 1,568 Hz and 2,093 Hz (G6 and C7), so the program test can tell the chime from the tune by its pitch.
"""
import math
import os
import struct
import sys
import wave

RATE = 22050

# Each chord lasts one second; the notes are given in Hz (C major, A minor, F major, G major).
CHORDS = (
    (130.81, 261.63, 329.63, 392.00),
    (110.00, 261.63, 329.63, 440.00),
    (87.31, 261.63, 349.23, 440.00),
    (98.00, 246.94, 293.66, 392.00),
)
CHORD_SECONDS = 1.0
# Peak amplitude of one note, as a fraction of full scale; four notes together stay well below clipping.
NOTE_LEVEL = 0.11

CHIME_NOTES = ((1568.0, 1.0), (2093.0, 0.6))
CHIME_SECONDS = 0.9
CHIME_LEVEL = 0.35


def envelope(t, length, attack, release):
    # A linear attack, a level that sinks slowly, and a release that ends at zero exactly at `length`.
    if t < attack:
        level = t / attack
    else:
        level = 1.0 - 0.3 * (t - attack) / (length - attack)
    if t > length - release:
        level *= max(0.0, (length - t) / release)
    return level


def tune():
    # Every chord's envelope ends at zero at its boundary, so the loop joins without a click.
    per_chord = int(RATE * CHORD_SECONDS)
    samples = []
    for notes in CHORDS:
        for i in range(per_chord):
            t = i / RATE
            e = envelope(t, CHORD_SECONDS, 0.08, 0.15)
            v = sum(math.sin(2 * math.pi * f * t) for f in notes)
            samples.append(NOTE_LEVEL * e * v)
    return samples


def chime():
    count = int(RATE * CHIME_SECONDS)
    samples = []
    for i in range(count):
        t = i / RATE
        decay = math.exp(-t * 5.0)
        attack = min(1.0, t / 0.004)
        tail = min(1.0, (CHIME_SECONDS - t) / 0.05)
        v = sum(w * math.sin(2 * math.pi * f * t) for f, w in CHIME_NOTES) / sum(w for _, w in CHIME_NOTES)
        samples.append(CHIME_LEVEL * attack * decay * tail * v)
    return samples


def write_wav(path, samples):
    data = b"".join(struct.pack("<h", max(-32767, min(32767, int(round(s * 32767))))) for s in samples)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(data)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "demo", "sound")
    os.makedirs(folder, exist_ok=True)
    write_wav(os.path.join(folder, "tune.wav"), tune())
    write_wav(os.path.join(folder, "chime.wav"), chime())


if __name__ == "__main__":
    main()
