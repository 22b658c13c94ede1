#!/usr/bin/python3
"""Writes the program's sounds Sounds/sound1.wav ... sound9.wav: short tones of our own.

Sound N is a sine tone of its own pitch (the C major scale from C5 upwards, one note per number),
16-bit mono PCM at 22050 Hz, 0.2 s long, with 10 ms fades so that it starts and ends without a
click. The output is the same on every run.

Usage: make_sounds.py OUTPUT_FOLDER
"""
import math
import os
import struct
import sys
import wave

RATE = 22050
SECONDS = 0.2
FADE = 0.01
AMPLITUDE = 0.4 * 32767
# C5 D5 E5 F5 G5 A5 B5 C6 D6, equal temperament from A4 = 440 Hz.
SEMITONES_FROM_A4 = [3, 5, 7, 8, 10, 12, 14, 15, 17]


def tone(frequency):
    count = int(RATE * SECONDS)
    fade = int(RATE * FADE)
    samples = []
    for i in range(count):
        envelope = min(1.0, i / fade, (count - 1 - i) / fade)
        samples.append(round(AMPLITUDE * envelope * math.sin(2 * math.pi * frequency * i / RATE)))
    return struct.pack(f"<{count}h", *samples)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for number, semitones in enumerate(SEMITONES_FROM_A4, start=1):
        frequency = 440.0 * 2 ** (semitones / 12)
        path = os.path.join(folder, f"sound{number}.wav")
        with wave.open(path + ".tmp", "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(RATE)
            out.writeframes(tone(frequency))
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
