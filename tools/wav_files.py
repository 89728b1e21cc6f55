"""The shared half of the tools that write the default data's sounds: a
22,050 Hz mono 16-bit WAV file from samples, and the command line that
writes every file under the checkout's data/ or one file's bytes to
standard output (--stdout PATH, relative to data/)."""
import io
import os
import struct
import sys
import wave

RATE = 22050


def wav_bytes(samples):
    buffer = io.BytesIO()
    with wave.open(buffer, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", s) for s in samples))
    return buffer.getvalue()


def main(files):
    """files: data-relative path -> function making the file's bytes."""
    args = sys.argv[1:]
    if "--stdout" in args:
        name = " ".join(args[args.index("--stdout") + 1:])
        if name not in files:
            sys.stderr.write("name a file: %s\n" % ", ".join(files))
            return 1
        sys.stdout.buffer.write(files[name]())
        return 0
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for name, make in files.items():
        path = os.path.join(root, "data", *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(make())
    return 0
