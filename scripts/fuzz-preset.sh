#!/usr/bin/env bash
# Fuzzes loading damaged preset files of every version, with and without their sample folder, for
# QUILLMERE_FUZZ_SECONDS (120 by default).
exec "$(dirname "$0")/fuzz-loader.sh" preset quillmere_fuzz_preset quillmere_fuzz_preset_seeds 65536
