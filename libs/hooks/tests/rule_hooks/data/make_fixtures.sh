#!/usr/bin/env bash
# Rebuilds the .wasm fixtures from their sources: wabt's wat2wasm for the
# .wat files, clang's wasm32 target with wasm-ld for the C hook.
set -euo pipefail
cd "$(dirname "$0")"
for wat in *.wat; do
    case "$wat" in
        invalid.wat) wat2wasm --no-check "$wat" -o "${wat%.wat}.wasm" ;;
        *) wat2wasm "$wat" -o "${wat%.wat}.wasm" ;;
    esac
done
clang --target=wasm32 -O2 -nostdlib -fno-builtin -Wl,--no-entry -o town_report.wasm town_report.c
