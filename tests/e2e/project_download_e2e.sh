#!/usr/bin/env bash
# A download from a saved project sends what the same job given directly
# sends. A Series-2 job with a main image, user data and a lock page, the
# three keys, the secure-boot flags, an SE firmware pair, serial numbers and
# a handful of options is downloaded to three simulated units; the job is
# saved as a project and downloaded from it to three fresh units. The units'
# settings blocks, key bytes and SE records must agree byte for byte except
# for the random bytes, and so must the chips each unit programs on its own
# afterwards. A changed option after --project must show up in exactly its
# settings byte, so the comparison is not vacuous.
set -u
SIM=$(realpath "$1")
CLI=$(realpath "$2")
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
SIM_PID=
UNITS=3
PART=EFR32MG21A010F1024IM32
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- cli:"; tail -30 "$WORK/cli.out" 2>/dev/null
  echo "--- sim:"; cat "$WORK/sim.err" 2>/dev/null
  exit 1
}
cd "$WORK" || exit 1

# --- the job's files ------------------------------------------------------------------
python3 "$HERE/../../scripts/make_sample_hex.py" main.hex 24 --random 3 --record 32
python3 - <<'PY' || fail "cannot write the job's files"
import random
r = random.Random(9)
def hexbytes(n): return "".join("%02X" % r.getrandbits(8) for _ in range(n))
# User data (1 KiB) and, at 0x4000, lock-page bytes.
u = bytearray(b"\xff" * 0x4800)
u[0:1024] = bytes(r.getrandbits(8) for _ in range(1024))
u[0x4000:0x4010] = b"\xf0" * 16
open("user.bin", "wb").write(u)
open("aes.txt", "w").write("# AES key\nTOKEN_MFG_SECURE_BOOTLOADER_KEY: %s\n" % hexbytes(16))
for name in ("sign.txt", "command.txt"):
    open(name, "w").write("MFG_SIGNED_BOOTLOADER_KEY_X: %s\nMFG_SIGNED_BOOTLOADER_KEY_Y: %s\n"
                          % (hexbytes(32), hexbytes(32)))
open("flags.json", "w").write(
    '{\n "mcu_flags": {\n  "SECURE_BOOT_ENABLE": true,\n  "SECURE_BOOT_VERIFY_CERTIFICATE": false,\n'
    '  "SECURE_BOOT_ANTI_ROLLBACK": true,\n  "SECURE_BOOT_PAGE_LOCK_NARROW": false,\n'
    '  "SECURE_BOOT_PAGE_LOCK_FULL": true\n }\n}\n')
# The SE pair: the upgrade image (binary, version words at 12..15) beside
# the application (Intel HEX).
up = bytearray(r.getrandbits(8) for _ in range(6000))
up[12:16] = bytes([0x34, 0x12, 0x02, 0x00])
open("fw_se_1.seu", "wb").write(up)
app = bytes(r.getrandbits(8) for _ in range(5000))
lines = []
for a in range(0, len(app), 32):
    c = app[a:a + 32]
    b = [len(c), (a >> 8) & 0xFF, a & 0xFF, 0] + list(c)
    lines.append(":" + "".join("%02X" % x for x in b) + "%02X" % ((-sum(b)) & 0xFF))
lines.append(":00000001FF")
open("fw_se_app_1.hex", "w").write("\n".join(lines) + "\n")
PY
JOB=(--part "$PART" --load main.hex --user-data user.bin
     --aes-key aes.txt --sign-key sign.txt --command-key command.txt --mcu-flags flags.json
     --se-firmware fw_se_app_1.hex --sn 0x3000:0x1000:2
     --chip-in-delay 300 --chip-off-delay 600 --power-on-delay 200 --erase-user-data --lock-debug
     --count-limit 50 --lock-main 2-2)

# --- the simulated units ------------------------------------------------------------------
start_sim() {
  mkdir -p dump
  rm -f ConfigRtq.ini dump/*
  rm -f console
  mkfifo console
  "$SIM" --units "$UNITS" --config-out ConfigRtq.ini --dump-dir dump <console >sim.out 2>sim.err &
  SIM_PID=$!
  exec 3>console
  for _ in $(seq 100); do [ -s ConfigRtq.ini ] && break; sleep 0.05; done
  [ -s ConfigRtq.ini ] || fail "simulator did not start"
}
stop_sim() { echo quit >&3; exec 3>&-; wait "$SIM_PID" 2>/dev/null; SIM_PID=; }
# Sends a console command and waits until `count` answer lines matching
# `word` have come after it; they are left in answer.txt.
ask() {
  local command=$1 word=$2 count=$3
  local from=$(($(wc -l <sim.out) + 1))
  echo "$command" >&3
  for _ in $(seq 300); do
    tail -n +"$from" sim.out | grep "$word" >answer.txt
    [ "$(wc -l <answer.txt)" -ge "$count" ] && return 0
    sleep 0.05
  done
  return 1
}

# One download (CLI arguments as given), then one stand-alone cycle on every
# unit; the units' files end up in the folder named first.
run_download() {
  local keep=$1
  shift
  start_sim
  timeout 120 "$CLI" --app-dir "$WORK" "$@" download >cli.out 2>&1 || fail "download ($keep) exited $?"
  echo key all >&3
  local polls=0
  while :; do
    ask stats '^unit' "$UNITS" || fail "no stats ($keep)"
    [ "$(grep -c ', ok 1, ng 0' answer.txt)" -eq "$UNITS" ] && break
    grep -q ', ng [1-9]' answer.txt && { cat answer.txt; fail "a stand-alone cycle failed ($keep)"; }
    polls=$((polls + 1))
    [ $polls -lt 200 ] || { cat answer.txt; fail "the stand-alone cycles did not end ($keep)"; }
    sleep 0.05
  done
  ask dump '^dumped' 1 || fail "no dump ($keep)"
  stop_sim
  rm -rf "$keep"
  mv dump "$keep"
}

# The offsets at which two files differ, one a line ("size" when their
# sizes differ).
diff_offsets() {
  cmp -l "$1" "$2" | awk '{ print $1 - 1 }'
  [ "$(stat -c %s "$1")" = "$(stat -c %s "$2")" ] || echo "size"
}
# Fails unless two files agree byte for byte outside the offsets given.
same_except() {  # file1 file2 allowed-offsets...
  local a=$1 b=$2
  shift 2
  local off bad=
  for off in $(diff_offsets "$a" "$b"); do
    case " $* " in *" $off "*) ;; *) bad="$bad $off" ;; esac
  done
  [ -z "$bad" ] || fail "$a and $b differ at offsets$bad"
}

# The random bytes, which differ from one download to the next:
# settings block: header bytes 6, 10 and 11 at block offsets 10, 14, 15, and
# the block's CRC and sum at 508..511, which cover them (the unit checks both
# before it accepts the block);
# SE records: first record bytes 14, 15 and second record bytes 10, 11.
SETTINGS_RANDOM="10 14 15 508 509 510 511"
SE_RANDOM="14 15 26 27"

# compare_runs folder1 folder2 [settings offsets [-- key offsets [-- SE offsets]]]:
# the offsets beyond the random bytes that may differ.
compare_runs() {
  local one=$1 two=$2
  shift 2
  local -a extra=("" "" "")
  local i=0 a
  for a in "$@"; do
    if [ "$a" = -- ]; then i=$((i + 1)); else extra[$i]="${extra[$i]} $a"; fi
  done
  local u f
  for u in $(seq "$UNITS"); do
    for f in settings keyarea se main user lock bsl; do
      [ -f "$one/unit$u.$f.bin" ] || fail "$one/unit$u.$f.bin missing"
      [ -f "$two/unit$u.$f.bin" ] || fail "$two/unit$u.$f.bin missing"
    done
    same_except "$one/unit$u.settings.bin" "$two/unit$u.settings.bin" $SETTINGS_RANDOM ${extra[0]}
    same_except "$one/unit$u.keyarea.bin" "$two/unit$u.keyarea.bin" ${extra[1]}
    same_except "$one/unit$u.se.bin" "$two/unit$u.se.bin" $SE_RANDOM ${extra[2]}
    for f in main user lock bsl; do
      same_except "$one/unit$u.$f.bin" "$two/unit$u.$f.bin"
    done
  done
}

# --- run 1: the job given directly --------------------------------------------------------
run_download direct "${JOB[@]}"
[ "$(stat -c %s direct/unit1.settings.bin)" = 512 ] || fail "settings block size"
[ "$(stat -c %s direct/unit1.keyarea.bin)" = 204 ] || fail "key bytes size"
[ "$(stat -c %s direct/unit1.se.bin)" = 32 ] || fail "SE records size"
# The download carried what the job holds, not an empty frame: the keys, the
# SE records, the serial number, the chip with its image.
python3 - direct "$UNITS" <<'PY' || fail "the direct download does not carry the job"
import struct, sys
d, units = sys.argv[1], int(sys.argv[2])
def key_bytes(path):  # the bytes of a key file's record lines, in file order
    return bytes.fromhex("".join(l.split(":", 1)[1].strip() for l in open(path) if ":" in l and l[0] != "#"))
sign, command, aes = key_bytes("sign.txt"), key_bytes("command.txt"), key_bytes("aes.txt")
user = open("user.bin", "rb").read()
main = bytes.fromhex("".join(l[9:-2] for l in open("main.hex").read().split() if l[7:9] == "00"))
for u in range(1, units + 1):
    s = open(f"{d}/unit{u}.settings.bin", "rb").read()
    k = open(f"{d}/unit{u}.keyarea.bin", "rb").read()
    se = open(f"{d}/unit{u}.se.bin", "rb").read()
    assert s[0:4] == b"KTVB" and s[304:508] == k, u
    assert k[0:64] == sign and k[64:128] == command and k[128:144] == aes, u
    assert k[162] == 0x15, hex(k[162])                      # the three flags that are on
    assert (0x10000 - sum(k[0:200])) & 0xFFFF == struct.unpack_from("<H", k, 200)[0]
    assert s[4 + 37] & 0xF2 == 0xF2, hex(s[4 + 37])         # four key kinds and the SE image
    assert s[4 + 44] == 10 and s[4 + 45] == 0, s[48:50]      # 300 ms in units of 30 ms
    assert s[64] == 15 and struct.unpack_from("<I", s, 68)[0] == 0x3000, s[64:72]
    assert s[84] == 15 and struct.unpack_from("<I", s, 86)[0] == 50
    up_len, _, _, up_units = struct.unpack_from("<IHHH", se, 0)
    app_len, app_units = struct.unpack_from("<IH", se, 16)
    assert up_len == 8192 and up_units == 32 and app_len == 8192 and app_units == 32, (up_len, app_len)
    assert struct.unpack_from("<HH", se, 4) == (0x1234, 0x0002)
    chip = open(f"{d}/unit{u}.main.bin", "rb").read()
    sn = struct.unpack_from("<I", chip, 0x3000)[0]
    assert chip[:0x3000] == main[:0x3000] and chip[0x3004:len(main)] == main[0x3004:], u
    assert open(f"{d}/unit{u}.user.bin", "rb").read() == user[:1024], u   # the part's 1 KiB user page
    assert sn == 0x1000, hex(sn)                            # every unit starts at the number typed
    assert struct.unpack_from("<H", s, 66)[0] == 2 * units   # and steps by the gain times the units
PY

# --- run 2: the same job from a project file ----------------------------------------------
timeout 60 "$CLI" "${JOB[@]}" save-project job.PJV >cli.out 2>&1 || fail "save-project exited $?"
# The project carries the whole job, the SE upgrade application and a
# one-page lock range included: its download is the same bytes.
run_download project --project job.PJV
grep -q "SE upgrade application" cli.out && fail "a note on the SE application although the project holds it"
python3 - project <<'PY' || fail "the project download lost the page range"
import sys
s = open(f"{sys.argv[1]}/unit1.settings.bin", "rb").read()
assert s[112] == 0xFB and all(b == 0xFF for b in s[113:240]), s[112:120].hex()   # page 2 only
PY
compare_runs direct project

# --- run 3: the project with its files given again: identical ----------------------------
FILES=(--mcu-flags flags.json --se-firmware fw_se_app_1.hex)
run_download project_files --project job.PJV "${FILES[@]}"
compare_runs direct project_files

# --- a changed option after --project: exactly its byte differs ---------------------------
run_download changed --project job.PJV "${FILES[@]}" --chip-in-delay 600
changed=$(diff_offsets direct/unit1.settings.bin changed/unit1.settings.bin | grep -vxE "${SETTINGS_RANDOM// /|}" | tr '\n' ' ')
[ "$changed" = "48 " ] || fail "a changed chip-in delay moved the settings at [$changed], expected 48 only"
[ "$(od -An -tu1 -j 48 -N 1 changed/unit1.settings.bin | tr -d ' ')" = 20 ] || fail "chip-in delay 600 ms is not 20 units"
compare_runs direct changed 48
echo "e2e project download: ok"
