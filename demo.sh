#!/usr/bin/env bash
# Builds Quibex and opens it on a ready demo target: a 1.44 MB FAT12 floppy image with a few
# files on it, mapped as drive A:. Extra arguments go to quibex instead of "A:".
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target quibex
export PATH="$PATH:/sbin:/usr/sbin"
mkdir -p demo
image=demo/floppy.img
if [ ! -f "$image" ]; then
  rm -f "$image"
  mkfs.fat -C -n QUIBEXDEMO "$image" 1440 >/dev/null
  printf 'Hello from the Quibex demo floppy.\r\nEdit me with F3, write me back with F4.\r\n' > demo/HELLO.TXT
  for i in $(seq 1 40); do printf 'Record %04d: the quick brown fox jumps over the lazy dog\r\n' "$i"; done > demo/RECORDS.TXT
  head -c 4096 /dev/urandom > demo/RANDOM.BIN
  mcopy -i "$image" demo/HELLO.TXT ::HELLO.TXT
  mcopy -i "$image" demo/RECORDS.TXT ::RECORDS.TXT
  mcopy -i "$image" demo/RANDOM.BIN ::RANDOM.BIN
  mcopy -i "$image" README.md ::README.MD
fi
export QUIBEX_DRIVE_A="$PWD/$image"
if [ $# -eq 0 ]; then set -- A:; fi
exec build/quibex "$@"
