#!/usr/bin/env bash
# Gathers starting inputs for the fuzz targets into fuzz/corpus/<target>/ (or
# $PLYNDRA_FUZZ_CORPUS/<target>/): a few small texts and INI files written
# here, the stored regression inputs, and the shared RTF corpus (not kept in
# the repository). Each text and INI seed carries the leading bytes its entry
# function reads as parameters.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
corpus=${PLYNDRA_FUZZ_CORPUS:-$here/corpus}
shared=${PLYNDRA_CORPUS_DIR:-$root/../shared/corpus}

seed() { # target name bytes...
    mkdir -p "$corpus/$1"
    printf "$3" >"$corpus/$1/$2"
}

# text: code-page index, block size, then the text.
seed text utf8-lines '\x00\x03one\r\ntwo\nthree\rfour\r'
seed text utf8-malformed '\x00\x05caf\xc3\xa9 \xe2\x82 \xed\xa0\x80 \xf0\x9f\x98\x80 \xc0\xaf \xff\r'
seed text utf16le-pair '\x01\x02=\xd8\x00\xde\r\x00\n\x00a\x00\x00\xdc'
seed text utf16be '\x02\x07\x00h\x00i\x00\r\x00\n\xd8\x3d'
seed text gbk-lines '\x03\x04\xd6\xd0\xce\xc4\r\n\xb5\xda\xb6\xfe\x81\x30\xff\n\xd6'
seed text sjis '\x04\x01\x82\xa0\x83\x41\x0d\x0a\x81\x7f\xa0\x82'
seed text gb18030-four '\x08\x03\x81\x30\x81\x30\xd6\xd0\x81\x30\r\n'
seed text cp1251 '\x0a\x0f\xcf\xf0\xe8\xe2\xe5\xf2\r\x98\n'
seed text cp1258-combining '\x0c\x02a\xcc\xcc\xec\r\nx'
for f in "$shared"/rtf/*.rtf; do
    [ -e "$f" ] || continue
    { printf '\x00\xff'; head -c 65536 "$f"; } >"$corpus/text/rtf-$(basename "$f")"
done

# ini: lengths of section, key and value, those three, then the file.
seed ini config '\x04\x0a\x03MainLastFolder/tmp[Main]\nLastFolder=/home\nKeepOnTop=1\nAddFileName=0\n'
seed ini crlf-new-section '\x05\x03\x02Other key1 [Main]\r\nKeepOnTop=1\r\n; note\r\nlast'
seed ini quoted-blanks '\x04\x01\x05main k " x "\n[ MAIN ]\n  K =  "old"  \n[main]\nk=second\n'
seed ini utf16 '\x04\x03\x01MainKey\xc3\xa9\xff\xfe[\x00M\x00a\x00i\x00n\x00]\x00\r\x00\n\x00K\x00e\x00y\x00=\x00\x01\xd8\r\x00\n\x00'
seed ini utf8-mark '\x01\x01\x01sk\xe2\x80\x8b\xef\xbb\xbf[s]\nk=\xff\xfe\nno-equals\n[s\nk=v'

# rtf_lexer: block size, read size, then the document.
# rtf_merge: options, read size, the length of the first input (16 bits, low
# byte first), then both inputs: each corpus file with the next one, and with
# a plain text.
# rtf_text: read size, then the document.
mkdir -p "$corpus/rtf_lexer" "$corpus/rtf_merge" "$corpus/rtf_text"
files=("$shared"/rtf/*.rtf)
for i in "${!files[@]}"; do
    f=${files[$i]}
    [ -e "$f" ] || continue
    name=$(basename "$f" .rtf)
    { printf "\\x0$((i % 8))\\x$(printf %02x $((i * 37 % 256)))"; cat "$f"; } \
        >"$corpus/rtf_lexer/$name"
    { printf "\\x$(printf %02x $((i * 13 % 256)))"; cat "$f"; } >"$corpus/rtf_text/$name"
    size=$(stat -c %s "$f")
    [ "$size" -lt 65536 ] || continue
    next=${files[$(((i + 1) % ${#files[@]}))]}
    split=$(printf '\\x%02x\\x%02x' $((size % 256)) $((size / 256)))
    { printf "\\x0$((i % 8))\\x40$split"; cat "$f" "$next"; } >"$corpus/rtf_merge/$name+next"
    { printf "\\x07\\x11$split"; cat "$f"; printf 'plain \xd6\xd0\xce\xc4\r\n\r\nlast'; } \
        >"$corpus/rtf_merge/$name+text"
done

# rtf_merge: inputs with pages of their own (paper, orientation, headers,
# several sections) and section words no reader could lay out.
rtf_seed() { # name options input1 input2 (the split as two bytes, low first)
    local size=${#3}
    { printf "\\x$2\\x40\\x$(printf %02x $((size % 256)))\\x$(printf %02x $((size / 256)))"
      printf '%s%s' "$3" "$4"; } >"$corpus/rtf_merge/$1"
}
rtf_seed sections-portrait-landscape 03 \
    '{\rtf1\paperw11906\paperh16838{\header \pard A\par}one\par}' \
    '{\rtf1\paperw16838\paperh11906\landscape\sectd\lndscpsxn{\footer F\par}two\sect\sectd\cols2{\header B\par} three}'
rtf_seed sections-facing-title 00 \
    '{\rtf1\facingp\margmirror{\headerl L\par}{\headerr R\par}one\page two}' \
    '{\rtf1\sectd\titlepg{\headerf T\par}{\header H\par}{\b{\header deep\par}}x{\footnote n\sect}}'
rtf_seed sections-absurd 05 \
    '{\rtf1\paperw-5\paperh99999999999\margl-1\margr2147483647\sectd\pgwsxn0\cols-3\pgnstarts-7 a' \
    '{\rtf1{\header\sect\sectd}\sect\sect\sectd\sbkodd\pgbrdrl\brdrs\brdrcf9\brsp80 b\sect}'

# Deep groups in picture and object data (taken by a loop, not by recursion)
# with \bin in the innermost, and a picture made only of the PNG mark.
nested() { # count: that many "{", a \bin group, that many "}"
    head -c "$1" /dev/zero | tr '\0' '{'
    printf '\\bin2 \xff{'
    head -c "$1" /dev/zero | tr '\0' '}'
}
{ printf '\x03\x50'; printf '{\\rtf1 a{\\pict\\pngblip '; nested 100000; printf '}b}'; } \
    >"$corpus/rtf_lexer/deep-groups-in-picture"
{ printf '\x00\x40\x0d\x00{\\rtf1 first}{\\rtf1 a{\\object{\\*\\objdata '; nested 100000
  printf '}}b{\\pict\\pngblip 89504e47}c}'; } >"$corpus/rtf_merge/deep-groups-in-object-data"
{ printf '\x01\x40\x26\x00{\\rtf1 a{\\pict\\pngblip 89504e470d0a}b}'
  printf '{\\rtf1 c{\\pict\\jpegblip ffd8ffe0}d{\\pict\\emfblip 01000000}e}'; } \
    >"$corpus/rtf_merge/pictures-of-marks-alone"

# Stored regression inputs.
for dir in "$root"/tests/fuzz-regressions/*/; do
    [ -d "$dir" ] || continue
    target=$(basename "$dir")
    mkdir -p "$corpus/$target"
    cp "$dir"* "$corpus/$target/" 2>/dev/null || true
done
