"""Sample synthesis helpers and the writer of 8-bit mono PCM WAVE files.

Samples are lists of floats in -1..1 at RATE samples per second. The files
have exactly the 44-byte canonical head (RIFF, WAVE, a 16-byte "fmt " chunk,
then "data") that the game's loader accepts.
"""

import math
import random
import struct

RATE = 22050
MAX_BYTES = 65535


def seconds(n):
    return int(round(n * RATE))


def silence(duration):
    return [0.0] * seconds(duration)


def _blep(phase, step):
    """PolyBLEP correction that rounds off a wave's jump at phase 0 (less aliasing)."""
    if phase < step:
        x = phase / step
        return x + x - x * x - 1.0
    if phase > 1.0 - step:
        x = (phase - 1.0) / step
        return x * x + x + x + 1.0
    return 0.0


def oscillator(freq_at, duration, shape="sine", phase=0.0):
    """A tone whose frequency may change: freq_at(t) in Hz for t in seconds.

    Saw and square waves are band-limited with PolyBLEP so that fast sweeps
    do not fold back into audible whistles.
    """
    out = []
    for i in range(seconds(duration)):
        step = freq_at(i / RATE) / RATE
        phase = (phase + step) % 1.0
        if shape == "sine":
            out.append(math.sin(2 * math.pi * phase))
        elif shape == "saw":
            out.append(2.0 * phase - 1.0 - _blep(phase, step))
        elif shape == "square":
            value = 1.0 if phase < 0.5 else -1.0
            out.append(value + _blep(phase, step) - _blep((phase + 0.5) % 1.0, step))
        else:
            raise ValueError(shape)
    return out


def noise(duration, seed):
    rng = random.Random(seed)
    return [rng.uniform(-1.0, 1.0) for _ in range(seconds(duration))]


def envelope(samples, attack, decay, sustain, release):
    """ADSR: rise over attack, fall to sustain over decay, fade out over the last release seconds."""
    n = len(samples)
    a, d, r = seconds(attack), seconds(decay), seconds(release)
    out = []
    for i, s in enumerate(samples):
        if i < a:
            g = i / max(1, a)
        elif i < a + d:
            g = 1.0 - (1.0 - sustain) * (i - a) / max(1, d)
        else:
            g = sustain
        if i >= n - r:
            g *= (n - i) / max(1, r)
        out.append(s * g)
    return out


def exp_decay(samples, half_life):
    k = math.log(2) / (half_life * RATE)
    return [s * math.exp(-k * i) for i, s in enumerate(samples)]


def lowpass(samples, cutoff_at):
    """One-pole low-pass; cutoff_at(t) in Hz may change over time."""
    out, y = [], 0.0
    for i, s in enumerate(samples):
        c = cutoff_at(i / RATE)
        alpha = 1.0 - math.exp(-2 * math.pi * c / RATE)
        y += alpha * (s - y)
        out.append(y)
    return out


def highpass(samples, cutoff):
    low = lowpass(samples, lambda t: cutoff)
    return [s - l for s, l in zip(samples, low)]


def bandpass(samples, centre, q):
    """Two-pole resonant band-pass (constant peak gain)."""
    w = 2 * math.pi * centre / RATE
    alpha = math.sin(w) / (2 * q)
    b0, b2 = alpha, -alpha
    a0, a1, a2 = 1 + alpha, -2 * math.cos(w), 1 - alpha
    x1 = x2 = y1 = y2 = 0.0
    out = []
    for x in samples:
        y = (b0 * x + b2 * x2 - a1 * y1 - a2 * y2) / a0
        x2, x1, y2, y1 = x1, x, y1, y
        out.append(y)
    return out


def mix(*parts, offsets=None):
    """Sum of (samples, gain) pairs, each started at its offset in seconds."""
    offsets = offsets or [0.0] * len(parts)
    length = max(seconds(o) + len(p) for (p, _), o in zip(parts, offsets))
    out = [0.0] * length
    for (samples, gain), offset in zip(parts, offsets):
        start = seconds(offset)
        for i, s in enumerate(samples):
            out[start + i] += gain * s
    return out


def echo(samples, delay, feedback, count=4):
    parts, offsets = [(samples, 1.0)], [0.0]
    for k in range(1, count + 1):
        parts.append((samples, feedback ** k))
        offsets.append(delay * k)
    return mix(*parts, offsets=offsets)


def fade_out(samples, duration):
    n = seconds(duration)
    out = list(samples)
    for i in range(max(0, len(out) - n), len(out)):
        out[i] *= (len(out) - i) / n
    return out


def soft_clip(samples, drive):
    norm = math.tanh(drive)
    return [math.tanh(drive * s) / norm for s in samples]


def active_rms(samples, window=0.05):
    """Loudness of the parts that sound: RMS over the windows within 20 dB of the loudest."""
    n = seconds(window)
    levels = []
    for start in range(0, len(samples), n):
        chunk = samples[start:start + n]
        levels.append(math.sqrt(sum(s * s for s in chunk) / len(chunk)))
    top = max(levels)
    loud = [v for v in levels if v >= top * 0.1]
    return math.sqrt(sum(v * v for v in loud) / len(loud))


def normalise(samples, loudness, peak=0.94):
    """Scale to the given active RMS, unless that would push a peak beyond `peak`."""
    gain = min(loudness / active_rms(samples), peak / max(abs(s) for s in samples))
    return [s * gain for s in samples]


def encode_wav(samples):
    """8-bit unsigned mono PCM at RATE with the 44-byte canonical head."""
    data = bytes(max(0, min(255, int(round(128 + 127 * s)))) for s in samples)
    if len(data) > MAX_BYTES:
        raise ValueError("sample too long for the game's loader: %d bytes" % len(data))
    head = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16,
                       1, 1, RATE, RATE, 1, 8, b"data", len(data))
    return head + data
