#!/bin/sh
# Makes the decoder's reference fixtures with Debian's ffmpeg (5.1): for each
# case a fifth of a second of a sine, encoded as WMA version 2 into a RIFF
# WAVE file (its "fmt " chunk is the wave format header, its "data" chunk the
# packets), and ffmpeg's own decode of that file as raw 16-bit little-endian
# PCM (NAME.s16). Bit-exact flags keep the output the same from run to run.
set -eu
cd "$(dirname "$0")"
make() {  # name rate channels bitrate frequency
    ffmpeg -hide_banner -loglevel error -y \
        -f lavfi -i "sine=frequency=$5:sample_rate=$2:duration=0.2" \
        -ac "$3" -c:a wmav2 -b:a "$4" -fflags +bitexact -flags:a +bitexact -map_metadata -1 \
        -f wav "$1.wav"
    ffmpeg -hide_banner -loglevel error -y -i "$1.wav" -f s16le -c:a pcm_s16le "$1.s16"
}
make m8k_low 8000 1 24k 300
make s11k_low 11025 2 24k 500
make m16k_high 16000 1 64k 700
make s22k_low 22050 2 32k 440
make m32k_low 32000 1 32k 1000
make s44k_high 44100 2 128k 1000
make s44k_low 44100 2 48k 440
