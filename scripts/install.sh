#!/usr/bin/env bash
# Installs what is missing, builds Quillmere.vst3 in Release, installs it into ~/.vst3 (where
# Linux hosts look) and loads the installed bundle once through a VST 3 host.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

build_dir=build/release
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_BUILD_BENCH=OFF
cmake --build "$build_dir" --target Quillmere_VST3 quillmere_probe

bundle="$build_dir/Quillmere_artefacts/Release/VST3/Quillmere.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Quillmere.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Quillmere.vst3"

"$build_dir/tests/quillmere_probe" "$HOME/.vst3/Quillmere.vst3"
