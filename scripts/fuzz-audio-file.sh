#!/usr/bin/env bash
# Fuzzes loading damaged audio files into a track for QUILLMERE_FUZZ_SECONDS (120 by default);
# also fails on a loaded loop that is empty, too long or not finite.
exec "$(dirname "$0")/fuzz-loader.sh" audio-file quillmere_fuzz_audio_file quillmere_fuzz_audio_seeds 16384
