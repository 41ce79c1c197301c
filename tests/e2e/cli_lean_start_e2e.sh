#!/usr/bin/env bash
# velcor-cli loads only what a command needs: the commands run by the core
# alone load no Qt, no records store, no network or TLS library and no
# libcrypto; an AES key file loads libcrypto when its fingerprint is logged,
# and the fingerprint is the key's SHA-256.
set -u
CLI=$(realpath "$1")
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; echo "--- err:"; grep -v '^ *[0-9]*:' "$WORK/err" 2>/dev/null | head -20; exit 1; }
cd "$WORK" || exit 1

PART=EFM32GG990F1024
python3 "$HERE/../../scripts/make_sample_hex.py" img.hex 8 --random 5 --record 32 --bin img.bin
printf 'TOKEN_MFG_SECURE_BOOTLOADER_KEY: 00112233445566778899AABBCCDDEEFF\n' > aes.txt
"$CLI" --part $PART --load img.hex save-project job.PJV >/dev/null 2>&1 || fail "save-project"

# The libraries the dynamic loader brought in for a command (file names).
loaded() { LD_DEBUG=libs "$CLI" "$@" >"$WORK/out" 2>"$WORK/err"; local rc=$?
           sed -n 's/^ *[0-9]*:[[:space:]]*calling init: .*\/\([^/]*\)$/\1/p' "$WORK/err" | sort -u | tr '\n' ' '
           return $rc; }

# arguments of a command the core runs alone
CORE=(
  "--version"
  "--help"
  "parts"
  "--part $PART chip"
  "--part $PART --load img.hex --save-main out.bin image"
  "project-info job.PJV"
  "--project job.PJV --save-main out2.bin image"
)
for c in "${CORE[@]}"; do
  # shellcheck disable=SC2086
  libs=$(loaded $c) || fail "velcor-cli $c exited non-zero"
  case $libs in *libc.so*) ;; *) fail "velcor-cli $c: the loader's list is not readable ($libs)" ;; esac
  for bad in libcrypto libssl libQt6 libpq libsqlite libftdi libgssapi; do
    case $libs in *"$bad"*) fail "velcor-cli $c loads $bad: $libs" ;; esac
  done
done

# A key file: libcrypto is loaded for its fingerprint, which is the first four
# bytes of the key's SHA-256.
libs=$(loaded --part $PART --load img.hex --aes-key aes.txt save-project keyed.PJV) || fail "save-project with a key"
case $libs in *libcrypto*) ;; *) fail "the key's fingerprint did not load libcrypto: $libs" ;; esac
want=$(printf '00112233445566778899AABBCCDDEEFF' | xxd -r -p | sha256sum | cut -c1-8 | tr a-f A-F)
grep -q "> Load Encrypt Key are : 16 bytes, first 00, last FF, SHA-256 $want\$" out err ||
  fail "the key's fingerprint is not its SHA-256 ($want): $(grep -h 'Encrypt Key' out err)"
echo "velcor-cli loads only what each command needs"
