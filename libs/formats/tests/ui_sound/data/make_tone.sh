#!/bin/sh
# Makes tone_wmav2.wav: a quarter second of a 440 Hz sine, 22050 Hz mono,
# encoded as WMA version 2 at 32 kb/s by Debian's ffmpeg (5.1) and stored in a
# RIFF WAVE file, whose "fmt " chunk is the wave format header and whose
# "data" chunk is the encoded packets (185 bytes each). Bit-exact flags keep
# the output the same from run to run.
set -eu
cd "$(dirname "$0")"
ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=0.25" \
    -ac 1 -c:a wmav2 -b:a 32k -fflags +bitexact -flags:a +bitexact -map_metadata -1 \
    -f wav tone_wmav2.wav
