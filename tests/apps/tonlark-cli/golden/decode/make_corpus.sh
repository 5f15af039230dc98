#!/usr/bin/env bash
# Rebuilds the decoder's golden inputs from the encoders' output: calls of every format at
# several rates, mixed with seeded Gaussian noise (and one set through a 300 Hz low-pass, as
# a receiver's line output delivers them). Only needed when the corpus itself is to change.
#   make_corpus.sh TONLARK_CLI
set -euo pipefail
cli="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$cli" encode pocsag --rate 1200 --call 12345:alpha:3:'Brand Wohnhaus, Hauptstr. 5' \
  --call 234567:numeric:0:'0171-2345' --call 8:tone:1 --seed 1 -o p1200.wav
"$cli" encode pocsag --rate 512 --call 1000000:alpha:2:'Probealarm {|}~' --seed 2 -o p512.wav
"$cli" encode pocsag --rate 2400 --call 4321:alpha:0:'Skyper-Test 123' --call 2097151:numeric:1:'112' \
  --seed 3 -o p2400.wav
"$cli" encode fms --org 6 --state 9 --place 21 --vehicle 1A2B --status 5 \
  --text 'Einsatz: Verkehrsunfall B27, 2 PKW' --seed 4 -o fms1.wav
"$cli" encode fms --org 2 --state 3 --place 7F --vehicle 0042 --status 3 --tki 1 --direction 1 \
  --seed 5 -o fms2.wav
"$cli" encode zvei --symbols 12345 --seed 6 -o z1.wav
"$cli" encode zvei --symbols 21E13 --seed 7 -o z2.wav
"$cli" encode zvei --table ccir --symbols 67890 --seed 8 -o c1.wav
python3 "$here/mix.py"
cp mixed_*.wav line_11025.wav "$here/"
