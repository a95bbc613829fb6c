"""Reading the 32-bit float WAV files torvex-host and the hosts under test write, for the Python
test stages (Windows under Wine, ARM under emulation, the DAW)."""

import array
import struct
from pathlib import Path


def read_wav_float(path):
    """(channels as arrays of float, sample rate) of a WAV file of 32-bit float samples."""
    data = Path(path).read_bytes()
    assert data[0:4] == b"RIFF" and data[8:12] == b"WAVE", f"{path} is not a WAV file"
    position = 12
    channels = rate = bits = audio_format = samples = None
    while position + 8 <= len(data):
        chunk_id, size = struct.unpack_from("<4sI", data, position)
        body = data[position + 8:position + 8 + size]
        if chunk_id == b"fmt ":
            audio_format, channels, rate = struct.unpack_from("<HHI", body, 0)
            bits = struct.unpack_from("<H", body, 14)[0]
            if audio_format == 0xFFFE:
                audio_format = struct.unpack_from("<H", body, 24)[0]
        elif chunk_id == b"data":
            samples = body
        position += 8 + size + (size & 1)
    assert audio_format == 3 and bits == 32, f"{path}: expected 32-bit float samples"
    values = array.array("f")
    values.frombytes(samples[:len(samples) // 4 * 4])
    return [values[c::channels] for c in range(channels)], rate


def write_wav_float(path, channels, rate):
    """Writes channels (sequences of float, all one length) as a WAV file of 32-bit float samples."""
    frames = len(channels[0])
    interleaved = array.array("f", (channels[c][n] for n in range(frames) for c in range(len(channels))))
    data = interleaved.tobytes()
    block = 4 * len(channels)
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 3,
                         len(channels), rate, rate * block, block, 32, b"data", len(data))
    Path(path).write_bytes(header + data)
