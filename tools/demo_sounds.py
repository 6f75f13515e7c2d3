#!/usr/bin/env python3
"""Writes the demo's sounds from code: a looping tune of four chords and a bell-like chime, a slower night tune, a
wind that loops, a click for the buttons (demo/sound/*.wav) and the heroine's voiced lines (demo/voice/*.wav): a
sung vowel line whose pitch and vowels move like speech.

Usage: tools/demo_sounds.py [game folder]   (default: demo)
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


NIGHT_NOTES = (220.00, 261.63, 329.63, 261.63, 196.00, 246.94, 293.66, 246.94)  # A minor and G, as an arpeggio
NIGHT_NOTE_SECONDS = 0.5


def night_tune():
    per_note = int(RATE * NIGHT_NOTE_SECONDS)
    samples = []
    for f in NIGHT_NOTES:
        for i in range(per_note):
            t = i / RATE
            e = envelope(t, NIGHT_NOTE_SECONDS, 0.02, 0.1)
            v = math.sin(2 * math.pi * f * t) + 0.3 * math.sin(2 * math.pi * 2 * f * t)
            samples.append(0.22 * e * v)
    return samples


def wind(seconds=4.0):
    # Low-passed noise whose strength swells and falls twice; the ends meet at the same level, so it loops.
    rnd = 12345
    low = 0.0
    count = int(RATE * seconds)
    samples = []
    for i in range(count):
        rnd = (rnd * 1103515245 + 12345) & 0x7FFFFFFF
        white = rnd / 0x3FFFFFFF - 1.0
        low += 0.04 * (white - low)
        swell = 0.6 + 0.4 * math.sin(2 * math.pi * 2 * i / count)
        samples.append(1.6 * low * swell)
    return samples


def click():
    count = int(RATE * 0.06)
    return [0.4 * math.exp(-i / RATE * 80) * math.sin(2 * math.pi * 1200 * i / RATE) for i in range(count)]


# Vowel formants (Hz): a, i, u, e, o.
FORMANTS = {"a": (800, 1200), "i": (300, 2300), "u": (350, 1300), "e": (500, 1900), "o": (500, 800)}


def voice(vowels, base_pitch):
    # A buzz at a gliding pitch through two resonances per vowel: 0.16 s a syllable, soft onsets, a falling end.
    samples = []
    phase = 0.0
    syllable = int(RATE * 0.16)
    total = syllable * len(vowels)
    y1 = [0.0, 0.0]
    y2 = [0.0, 0.0]
    for n, vowel in enumerate(vowels):
        f1, f2 = FORMANTS[vowel]
        for i in range(syllable):
            k = n * syllable + i
            pitch = base_pitch * (1.1 - 0.25 * k / total + 0.04 * math.sin(2 * math.pi * 5 * k / RATE))
            phase += pitch / RATE
            source = (phase % 1.0) * 2 - 1  # a sawtooth buzz
            out = 0.0
            for j, f in enumerate((f1, f2)):
                # A two-pole resonator at f with a 90 Hz bandwidth.
                r = math.exp(-math.pi * 90 / RATE)
                c = 2 * r * math.cos(2 * math.pi * f / RATE)
                y = source * (1 - r) + c * y1[j] - r * r * y2[j]
                y2[j], y1[j] = y1[j], y
                out += y
            gate = min(1.0, i / (0.02 * RATE)) * min(1.0, (syllable - i) / (0.02 * RATE))
            samples.append(0.15 * out * (0.4 + 0.6 * gate))
    tail = int(RATE * 0.05)
    return samples + [0.0] * tail


def write_wav(path, samples):
    data = b"".join(struct.pack("<h", max(-32767, min(32767, int(round(s * 32767))))) for s in samples)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(data)


def main():
    game = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "demo")
    sound = os.path.join(game, "sound")
    voices = os.path.join(game, "voice")
    os.makedirs(sound, exist_ok=True)
    os.makedirs(voices, exist_ok=True)
    write_wav(os.path.join(sound, "tune.wav"), tune())
    write_wav(os.path.join(sound, "chime.wav"), chime())
    write_wav(os.path.join(sound, "night.wav"), night_tune())
    write_wav(os.path.join(sound, "wind.wav"), wind())
    write_wav(os.path.join(sound, "click.wav"), click())
    write_wav(os.path.join(voices, "mio01.wav"), voice("oaeiaoa", 310))
    write_wav(os.path.join(voices, "mio02.wav"), voice("aiueoa", 330))
    write_wav(os.path.join(voices, "mio03.wav"), voice("eaoiuaea", 300))


if __name__ == "__main__":
    main()
