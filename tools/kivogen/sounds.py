"""The ten sound effects of a match, synthesised, plus the spoken colour names.

The colour announcements are spoken by espeak-ng at generation time (a
Debian package; the game itself never needs it). Every effect is normalised
to the same loudness of its sounding parts, with its peaks kept below
clipping, then written as 8-bit unsigned mono at 22050 Hz.
"""

import io
import math
import os
import subprocess
import tempfile
import wave

from . import wav
from .wav import RATE

LOUDNESS = 0.30

# Equal-tempered note frequencies by name, for the tunes.
NOTE = {name: 440.0 * 2 ** ((k - 9) / 12 + octave - 4)
        for octave in range(2, 7)
        for k, name in enumerate(["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"])
        for name in [name + str(octave)]}


def start_signal():
    """Three rising blips and an engine-like sweep upward: get ready, faster!"""
    parts, offsets = [], []
    for k, name in enumerate(["C5", "E5", "G5"]):
        f = NOTE[name]
        blip = wav.envelope(wav.oscillator(lambda t, f=f: f, 0.07, "square"), 0.003, 0.02, 0.6, 0.02)
        parts.append((wav.lowpass(blip, lambda t: 3500), 0.5))
        offsets.append(0.085 * k)
    sweep = wav.oscillator(lambda t: 220 * 2 ** (t * 7.0) * (1 + 0.02 * math.sin(2 * math.pi * 30 * t)),
                           0.42, "saw")
    sweep = wav.lowpass(sweep, lambda t: 900 + 6000 * t)
    sweep = wav.envelope(sweep, 0.02, 0.1, 0.8, 0.12)
    parts.append((sweep, 0.6))
    offsets.append(0.26)
    return wav.mix(*parts, offsets=offsets)


def crash():
    """A smash of noise with a falling, buzzing tone and a low thump."""
    burst = wav.exp_decay(wav.noise(0.9, seed=101), 0.09)
    burst = wav.lowpass(burst, lambda t: 300 + 5000 * math.exp(-t * 6))
    fall = wav.oscillator(lambda t: 520 * math.exp(-t * 3.2) + 40, 0.9, "square")
    fall = wav.lowpass(wav.envelope(fall, 0.005, 0.2, 0.45, 0.35), lambda t: 1400)
    thump = wav.exp_decay(wav.oscillator(lambda t: 90 * math.exp(-t * 4) + 35, 0.5, "sine"), 0.1)
    return wav.mix((burst, 1.0), (fall, 0.35), (thump, 0.8))


def speak(text, voice, pitch, speed, amplitude=120):
    """Speech from espeak-ng as floats at RATE, with the silence around it trimmed."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "speech.wav")
        subprocess.run(["espeak-ng", "-v", voice, "-p", str(pitch), "-s", str(speed),
                        "-a", str(amplitude), "-w", path, text], check=True)
        with open(path, "rb") as f:
            raw = f.read()
    with wave.open(io.BytesIO(raw)) as w:
        if w.getframerate() != RATE or w.getsampwidth() != 2 or w.getnchannels() != 1:
            raise RuntimeError("unexpected espeak-ng output format")
        frames = w.readframes(w.getnframes())
    samples = [int.from_bytes(frames[i:i + 2], "little", signed=True) / 32768.0
               for i in range(0, len(frames), 2)]
    return trim(samples)


def trim(samples, threshold=0.01):
    loud = [i for i, s in enumerate(samples) if abs(s) > threshold]
    return samples[max(0, loud[0] - 50):loud[-1] + 200]


def cheer():
    """A small crowd shouting "yeah!" over a rush of applause."""
    voices = [("en-us+m3", 45, 0.0), ("en-us+f2", 70, 0.03), ("en+m1", 35, 0.05),
              ("en-us+f4", 85, 0.02), ("en+m7", 55, 0.07), ("en-us+m5", 60, 0.045)]
    parts, offsets = [], []
    for voice, pitch, offset in voices:
        parts.append((speak("yeeah!", voice, pitch, 105), 0.5))
        offsets.append(offset)
    crowd = wav.mix(*parts, offsets=offsets)
    clap = wav.highpass(wav.noise(len(crowd) / RATE, seed=202), 1500)
    clap = wav.envelope(clap, 0.08, 0.2, 0.5, 0.3)
    return wav.fade_out(wav.mix((crowd, 1.0), (clap, 0.12)), 0.15)


def announcement(colour):
    """The colour name spoken by an announcer, with a little hall echo."""
    voice = speak(colour + "!", "en-us+announcer", 42, 125, 160)
    return wav.echo(voice, 0.085, 0.28, 3)


def brass(freq, duration, vibrato=0.0):
    """A brassy note: a saw wave whose brightness opens with the attack."""
    tone = wav.oscillator(lambda t: freq * (1 + vibrato * math.sin(2 * math.pi * 5.5 * t) * min(1, t * 3)),
                          duration, "saw")
    tone = wav.lowpass(tone, lambda t: 600 + 3800 * min(1.0, t / 0.05) * math.exp(-t * 1.5))
    return wav.envelope(tone, 0.015, 0.08, 0.75, min(0.12, duration / 3))


def fanfare():
    """A victory fanfare: ta-ta-ta taaa, ta-ta taaaaa, ending on a full chord with a drum roll."""
    beat = 0.13
    tune = [("G4", 1), ("G4", 1), ("G4", 1), ("C5", 3), ("G4", 1), ("C5", 1), ("E5", 6)]
    lead, t = [], 0.0
    for name, length in tune:
        lead.append((brass(NOTE[name], beat * length * 0.95, 0.004 if length > 2 else 0.0), t))
        t += beat * length
    chord_start = t
    chord = ["C4", "E4", "G4", "C5", "E5", "G5"]
    parts = [(samples, 0.35) for samples, _ in lead]
    offsets = [offset for _, offset in lead]
    for name in chord:
        parts.append((brass(NOTE[name], 0.95, 0.006), 0.2))
        offsets.append(chord_start)
    bass = brass(NOTE["C3"], 0.95)
    parts.append((bass, 0.3))
    offsets.append(chord_start)
    roll = wav.noise(1.2, seed=909)
    roll = [s * (0.6 + 0.4 * math.sin(2 * math.pi * 24 * i / RATE)) for i, s in enumerate(roll)]
    roll = wav.envelope(wav.lowpass(roll, lambda t: 2500), 0.3, 0.1, 0.9, 0.5)
    parts.append((roll, 0.15))
    offsets.append(chord_start - 0.6)
    return wav.fade_out(wav.mix(*parts, offsets=offsets), 0.3)


# File, maker, and the drive of the soft saturation that lifts quiet parts
# toward the peaks, so all effects sound about equally loud.
SOUND_FILES = [
    ("speeding.WAV", start_signal, 1.0),
    ("dieing.wav", crash, 2.5),
    ("ah-y-bas.wav", cheer, 2.0),
    ("g_red.wav", lambda: announcement("red"), 2.0),
    ("g_blue.wav", lambda: announcement("blue"), 2.0),
    ("g_green.wav", lambda: announcement("green"), 2.0),
    ("g_yellow.wav", lambda: announcement("yellow"), 2.0),
    ("g_purple.wav", lambda: announcement("purple"), 2.0),
    ("g_cyan.wav", lambda: announcement("cyan"), 2.0),
    ("winning.wav", fanfare, 2.0),
]


def build_sounds():
    """File name -> bytes of every WAVE file, in the order of the game's sound numbers."""
    out = {}
    for name, make, drive in SOUND_FILES:
        samples = wav.normalise(make(), 1.0, peak=1.0)
        out[name] = wav.encode_wav(wav.normalise(wav.soft_clip(samples, drive), LOUDNESS))
    return out
