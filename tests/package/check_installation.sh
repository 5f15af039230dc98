#!/usr/bin/env bash
# Installs Tonlark from a build folder into a temporary root and checks what arrives there:
# the exact file list, valid desktop entries and icons, the language table, a compressed
# manual page for every program that renders without warnings (tonlark-cli's documents every
# option), the copyright notice and change log, installed programs that behave like the
# build tree's, and for the package its control fields and lintian's verdict.
#   check_installation.sh package SOURCE BUILD VERSION   through scripts/package and dpkg-deb
#   check_installation.sh install SOURCE BUILD VERSION   through cmake --install --prefix
set -uo pipefail
# The checks read the tools' output with ASCII ranges and sort lists for comparison: the same
# bytes under every user locale (a Turkish one has no 'i' in [a-z]).
export LC_ALL=C.UTF-8

if [ $# -ne 4 ] || { [ "$1" != package ] && [ "$1" != install ]; }; then
  echo "usage: $0 package|install SOURCE BUILD VERSION" >&2
  exit 2
fi
mode="$1"
source_dir="$2"
build_dir="$3"
version="$4"

failures=0
fail() {
  echo "FAIL ($mode): $*" >&2
  failures=$((failures + 1))
}
die() {
  echo "FAIL ($mode): $*" >&2
  exit 1
}

for tool in cmake dpkg dpkg-deb desktop-file-validate xmllint groff man md5sum gzip; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps installs it)"
done

work="$(mktemp -d "${TMPDIR:-/tmp}/tonlark-install-check.XXXXXX")" || die "no temporary folder"
# Installing writes install_manifest.txt into the build folder; whatever was there before is
# put back, so the check leaves the build folder as it found it.
manifest="$build_dir/install_manifest.txt"
if [ -e "$manifest" ]; then cp -p "$manifest" "$work/manifest.saved"; fi
cleanup() {
  if [ -e "$work/manifest.saved" ]; then
    cp -p "$work/manifest.saved" "$manifest"
  else
    rm -f "$manifest"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

window_programs=(tonlark zvei_tx fms_tx pocsag_tx)
programs=("${window_programs[@]}" tonlark-cli)

# What an installation holds, relative to its prefix.
expected_files() {
  local program
  for program in "${programs[@]}"; do echo "bin/$program"; done
  for program in "${window_programs[@]}"; do
    echo "share/applications/$program.desktop"
    echo "share/icons/hicolor/scalable/apps/$program.svg"
  done
  echo "share/tonlark/language.df"
  for program in "${programs[@]}"; do echo "share/man/man1/$program.1.gz"; done
  echo "share/doc/tonlark/copyright"
  echo "share/doc/tonlark/changelog.gz"
  echo "share/tonlark/monitor.example.toml"
  echo "lib/systemd/system/tonlark-monitor@.service"
}

# --- Install into $work/root; $prefix is where bin/ and share/ end up. ---
root="$work/root"
mkdir -p "$root"
if [ "$mode" = package ]; then
  # The build is what ctest tests: package it as it is.
  deb="$("$source_dir/scripts/package" --build-dir "$build_dir" --output-dir "$work/out" \
    --no-build 2>"$work/package.log")" || {
    cat "$work/package.log" >&2
    die "scripts/package failed"
  }
  arch="$(dpkg --print-architecture)"
  [ "$deb" = "$work/out/tonlark_${version}_${arch}.deb" ] ||
    fail "scripts/package printed '$deb', expected $work/out/tonlark_${version}_${arch}.deb"
  [ -f "$deb" ] || die "the package $deb is not there"
  dpkg-deb -x "$deb" "$root" || die "dpkg-deb -x cannot unpack $deb"
else
  cmake --install "$build_dir" --prefix "$root/usr" >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    die "cmake --install failed"
  }
fi
prefix="$root/usr"

# --- The file list: exactly the expected files, nothing else anywhere under the root. ---
expected_files | sed 's|^|usr/|' | sort >"$work/expected.txt"
(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$work/installed.txt"
if ! diff -u "$work/expected.txt" "$work/installed.txt" >"$work/files.diff"; then
  fail "installed files differ from the expected list (- missing, + unexpected):"
  sed -n '3,$p' "$work/files.diff" | grep '^[-+]' >&2
fi
for program in "${programs[@]}"; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not an executable file"
done

# --- Desktop entries: valid, German names, pointing at an installed program and icon. ---
desktop_value() { sed -n "s/^$2=//p" "$1" | head -n 1; }
icons=()
for program in "${window_programs[@]}"; do
  entry="$prefix/share/applications/$program.desktop"
  [ -f "$entry" ] || continue
  if ! desktop-file-validate "$entry" >"$work/validate.log" 2>&1 || [ -s "$work/validate.log" ]; then
    fail "$program.desktop does not validate:"
    cat "$work/validate.log" >&2
  fi
  for key in 'Name\[de\]' 'GenericName\[de\]' 'Comment\[de\]'; do
    [ -n "$(desktop_value "$entry" "$key")" ] || fail "$program.desktop has no German ${key//\\/}"
  done
  [ "$(desktop_value "$entry" Exec)" = "$program" ] ||
    fail "$program.desktop runs '$(desktop_value "$entry" Exec)', not $program"
  [ "$(desktop_value "$entry" Terminal)" = false ] || fail "$program.desktop does not say Terminal=false"
  icon="$(desktop_value "$entry" Icon)"
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
    fail "$program.desktop names the icon '$icon', which is not installed"
  icons+=("$icon")
done
if [ "$(printf '%s\n' "${icons[@]}" | sort -u | wc -l)" -ne "${#window_programs[@]}" ]; then
  fail "the desktop entries do not name ${#window_programs[@]} different icons: ${icons[*]}"
fi

# --- Icons: well-formed SVG documents, one drawing per program. ---
for program in "${window_programs[@]}"; do
  svg="$prefix/share/icons/hicolor/scalable/apps/$program.svg"
  [ -f "$svg" ] || continue
  xmllint --noout "$svg" 2>"$work/xmllint.log" || {
    fail "$program.svg is not well-formed XML:"
    cat "$work/xmllint.log" >&2
  }
  [ "$(xmllint --xpath 'local-name(/*)' "$svg" 2>/dev/null)" = svg ] || fail "$program.svg is not an SVG document"
done
if [ "$(cat "$prefix"/share/icons/hicolor/scalable/apps/*.svg 2>/dev/null | wc -c)" -gt 0 ] &&
  [ "$(md5sum "$prefix"/share/icons/hicolor/scalable/apps/*.svg | cut -d' ' -f1 | sort -u | wc -l)" -ne "${#window_programs[@]}" ]; then
  fail "the icons are not ${#window_programs[@]} different drawings"
fi

# --- Data files as in the source tree. ---
cmp -s "$source_dir/encoders/pocsag/language.df" "$prefix/share/tonlark/language.df" ||
  fail "share/tonlark/language.df is not the example language table"

# --- Compressed files as Debian's policy has them: gzip at its best compression, the header
# without the file's name or time (the same page always gives the same bytes). ---
check_gzip() { # $1 the installed file, relative to the prefix
  local file="$prefix/$1" header
  [ -f "$file" ] || return 1
  gzip -t "$file" 2>/dev/null || { fail "$1 is not a sound gzip file"; return 1; }
  header="$(head -c 10 "$file" | od -An -tx1 | tr -d ' \n')"
  # Bytes 4 to 7 hold the time, byte 3 the flags (08: a name follows), byte 8 02 for -9.
  [ "${header:8:8}" = 00000000 ] || fail "$1 carries a time in its gzip header (not gzip -n)"
  [ $((0x${header:6:2} & 0x08)) -eq 0 ] || fail "$1 carries a file name in its gzip header (not gzip -n)"
  [ "${header:16:2}" = 02 ] || fail "$1 is not compressed with gzip -9"
}

# --- A manual page for every program, as in its source folder, that renders without
# warnings and has the sections a reader looks for. ---
for program in "${programs[@]}"; do
  page="share/man/man1/$program.1.gz"
  check_gzip "$page" || continue
  gzip -dc "$prefix/$page" >"$work/$program.1"
  cmp -s "$source_dir/apps/$program/$program.1" "$work/$program.1" ||
    fail "$page is not apps/$program/$program.1"
  groff -man -Tutf8 -ww -z "$work/$program.1" >"$work/groff.log" 2>&1
  [ ! -s "$work/groff.log" ] || {
    fail "groff warns about the manual page of $program:"
    cat "$work/groff.log" >&2
  }
  # man finds the page by name in the installed tree and reads it compressed, as a user's would.
  MANWIDTH=80 man --warnings -M "$prefix/share/man" "$program" >"$work/$program.txt" 2>"$work/man.log"
  [ ! -s "$work/man.log" ] || {
    fail "man warns about the manual page of $program:"
    cat "$work/man.log" >&2
  }
  for title in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
    grep -q "^$title" "$work/$program.txt" || fail "man $program renders no $title section"
  done
done
# Where the windows keep their settings and look for their files, in their own pages.
for program in "${window_programs[@]}"; do
  grep -qF -- "XDG_CONFIG_HOME/tonlark/$program.ini" "$work/$program.txt" 2>/dev/null ||
    fail "man $program does not name its settings file"
done
for text in language.df 'XDG_CONFIG_HOME/tonlark/language.df' /usr/share/tonlark/language.df; do
  grep -qF -- "$text" "$work/pocsag_tx.txt" 2>/dev/null || fail "man pocsag_tx does not name $text"
done
for text in 'XDG_STATE_HOME/tonlark/log' '<program folder>/log' '~/.local/state/tonlark/log'; do
  grep -qF -- "$text" "$work/tonlark.txt" 2>/dev/null || fail "man tonlark does not name $text"
done
man_page="$work/tonlark-cli.1"

# --- The copyright notice in the machine-readable format, and the change log, whose newest
# entry is this version. ---
copyright="$prefix/share/doc/tonlark/copyright"
if [ -f "$copyright" ]; then
  [ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "share/doc/tonlark/copyright does not start with the Format line of the machine-readable format"
  for field in Upstream-Name Files Copyright License; do
    grep -q "^$field: ." "$copyright" || fail "share/doc/tonlark/copyright has no $field field"
  done
fi
if check_gzip share/doc/tonlark/changelog.gz; then
  first="$(gzip -dc "$prefix/share/doc/tonlark/changelog.gz" | head -n 1)"
  [[ "$first" == "tonlark ($version) "* ]] ||
    fail "the change log's newest entry is '$first', not version $version"
fi

# --- tonlark-cli's manual page documents every command and option. ---
cli="$prefix/bin/tonlark-cli"
built_cli="$build_dir/bin/tonlark-cli"
if [ -f "$man_page" ]; then
  # Each command's --help names its options (--x) and subcommands. The page must document
  # each option in the command's own section (an encoder's also in the section of the
  # options every encoder takes, --help in GLOBAL OPTIONS), in its troff spelling (\-\-x),
  # and have a section for each subcommand.
  section() { # the lines of the section titled $1, up to the next section
    awk -v title="$1" '
      /^\.S[SH] / { line = $0; sub(/^\.S[SH] /, "", line); gsub(/"/, "", line); inside = line == title; next }
      inside' "$man_page"
  }
  commands=("" decode devices encode "encode zvei" "encode fms" "encode pocsag" monitor history)
  for command in "${commands[@]}"; do
    # shellcheck disable=SC2086 # the command words are separate arguments
    if ! "$cli" $command --help >"$work/help.txt" 2>&1; then
      fail "tonlark-cli $command --help fails"
      continue
    fi
    {
      section "GLOBAL OPTIONS"
      [ -z "$command" ] || section "$command"
      case "$command" in "encode "*) section "Options of every encode command" ;; esac
    } >"$work/section.txt"
    for option in $(grep -oE -- '(^|[ ,])--[a-z][a-z0-9-]*' "$work/help.txt" | tr -d ' ,' | sort -u); do
      grep -qF -- "${option//-/\\-}" "$work/section.txt" ||
        fail "the manual page does not document $option in its section of 'tonlark-cli $command'"
    done
    subcommands="$(sed -n '/^Subcommands:/,$p' "$work/help.txt" | sed -n 's/^  \([a-z][a-z_-]*\) .*/\1/p')"
    for sub in $subcommands; do
      title="${command:+$command }$sub"
      [ -n "$(section "$title")" ] || fail "the manual page has no section for 'tonlark-cli $title'"
    done
  done
  # Options that the help of a build in progress may not show yet.
  section decode >"$work/section.txt"
  for text in '\-\-json' '\-\-receiver' exact sensitive; do
    grep -qF -- "$text" "$work/section.txt" || fail "the manual page's decode section does not mention ${text//\\/}"
  done
  for title in SYNOPSIS DESCRIPTION "EXIT STATUS" FILES EXAMPLES; do
    [ -n "$(section "$title")" ] || fail "the manual page has no $title section"
  done
fi

# --- The installed command-line tool runs and behaves like the build tree's. ---
version_output="$("$cli" --version 2>&1)"
status=$?
[ "$status" -eq 0 ] || fail "tonlark-cli --version exits with $status"
[ "$version_output" = "tonlark-cli $version" ] ||
  fail "tonlark-cli --version prints '$version_output', expected 'tonlark-cli $version'"

demo="$source_dir/samples/demo.wav"
# A fixed dither seed: both runs must then print exactly the same lines.
"$cli" decode "$demo" --clock file --seed 7 >"$work/decode.installed" 2>"$work/decode.installed.err" ||
  fail "the installed tonlark-cli cannot decode $demo: $(cat "$work/decode.installed.err")"
"$built_cli" decode "$demo" --clock file --seed 7 >"$work/decode.built" 2>"$work/decode.built.err" ||
  fail "the build tree's tonlark-cli cannot decode $demo: $(cat "$work/decode.built.err")"
[ -s "$work/decode.built" ] || fail "the build tree's tonlark-cli decodes nothing from $demo"
if ! diff -u "$work/decode.built" "$work/decode.installed" >"$work/decode.diff"; then
  fail "the installed tonlark-cli decodes $demo differently from the build tree's:"
  head -n 40 "$work/decode.diff" >&2
fi

# The installed example language table is found beside the program (../share/tonlark) when
# neither the current folder nor the configuration folder has one: a "Deutsch" call then
# encodes exactly as with the build tree's program and table.
mkdir -p "$work/empty/config" "$work/empty/home"
encode_german_call() {
  (cd "$work/empty" && env XDG_CONFIG_HOME="$work/empty/config" HOME="$work/empty/home" \
    "$1" encode pocsag --call '1234567:alpha:3:Grüße aus Köln' --language Deutsch --seed 3 -o "$2")
}
if ! encode_german_call "$cli" "$work/german.installed.wav" >/dev/null 2>"$work/encode.err"; then
  fail "the installed tonlark-cli does not find the installed language table: $(cat "$work/encode.err")"
elif ! encode_german_call "$built_cli" "$work/german.built.wav" >/dev/null 2>"$work/encode.err"; then
  fail "the build tree's tonlark-cli does not find its language table: $(cat "$work/encode.err")"
elif ! cmp -s "$work/german.built.wav" "$work/german.installed.wav"; then
  fail "the installed tonlark-cli encodes a German call differently from the build tree's"
fi

# --- The package's control fields; dependencies come from the programs' libraries. ---
if [ "$mode" = package ]; then
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = tonlark ] || fail "package name is '$(field Package)', not tonlark"
  [ "$(field Version)" = "$version" ] || fail "package version is '$(field Version)', not $version"
  [ "$(field Section)" = hamradio ] || fail "package section is '$(field Section)', not hamradio"
  [ "$(field Architecture)" = "$arch" ] || fail "package architecture is '$(field Architecture)', not $arch"
  [ -n "$(field Maintainer)" ] || fail "the package names no maintainer"
  [ -n "$(field Description)" ] || fail "the package has no description"
  depends="$(field Depends)"
  [ -n "$depends" ] || fail "the package has no Depends"
  for library in libc6 libportaudio2 libqt6widgets6 libsndfile1 libsoxr0; do
    grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends does not name $library: $depends"
  done
fi

# --- lintian, pedantic and with its informational tags, finds nothing but the placeholder
# maintainer address of a build that was not given a real one (README, "Install"), and in a
# sanitizer build, which nobody ships, the hardening that such a build leaves to the
# sanitizers. ---
if [ "$mode" = package ]; then
  if ! command -v lintian >/dev/null; then
    fail "lintian is missing (scripts/install-deps installs it)"
  else
    accepted='^E: tonlark: bogus-mail-host(-in-debian-changelog)? (.* )?[^ ]*@localhost( |$)'
    if grep -qE '^TONLARK_SANITIZE:[^=]*=.' "$build_dir/CMakeCache.txt"; then
      accepted="$accepted|^I: tonlark: hardening-"
    fi
    lintian --pedantic --display-info --no-tag-display-limit "$deb" >"$work/lintian.txt" 2>"$work/lintian.err"
    grep -E '^[EWIPXOC]: ' "$work/lintian.txt" | grep -vE "$accepted" >"$work/lintian.tags"
    if [ -s "$work/lintian.tags" ]; then
      fail "lintian reports:"
      cat "$work/lintian.tags" >&2
    fi
    if ! grep -qE '^[EWIPXOC]: ' "$work/lintian.txt" && grep -qiE 'error|fail' "$work/lintian.err"; then
      fail "lintian did not run: $(head -n 3 "$work/lintian.err")"
    fi
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "check_installation ($mode): $failures check(s) failed" >&2
  exit 1
fi
echo "check_installation ($mode): all checks passed"
