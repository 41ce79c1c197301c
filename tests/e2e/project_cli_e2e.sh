#!/usr/bin/env bash
# velcor-cli with project files and secure-boot material, on the core alone:
# save-project writes a private file when it holds a key, project-info reads
# it back (text and JSON), --project restores it and later options override
# it (the log says which), a damaged file is refused with its result.
set -u
CLI=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; cat "$WORK/out" 2>/dev/null; exit 1; }
cd "$WORK" || exit 1

printf ':10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n' > m.hex
printf 'TOKEN_MFG_SECURE_BOOTLOADER_KEY: 00112233445566778899AABBCCDDEEFF\n' > aes.txt
printf '{\n  "SECURE_BOOT_ENABLE": true,\n  "SECURE_BOOT_PAGE_LOCK_FULL": false\n}\n' > flags.json

"$CLI" --part EFR32MG21A010F512IM32 --load m.hex --aes-key aes.txt --mcu-flags flags.json \
  --chip-in-delay 300 save-project job.PJV > out 2>&1 || fail "save-project exited $?"
[ "$(stat -c %a job.PJV)" = 600 ] || fail "a project holding a key is not private"
grep -q "Created Project File : job.PJV" out || fail "no creation line"
grep -q "00112233445566778899AABBCCDDEEFF" out && fail "the AES key reached the log"
grep -q "> Load Encrypt Key are : 16 bytes, first 00, last FF, SHA-256 " out || fail "no masked key line"

"$CLI" project-info job.PJV > out 2>&1 || fail "project-info exited $?"
grep -qx "PartName = EFR32MG21A010F512IM3" out || fail "part name"
grep -qx "KeyMaterial = 1" out || fail "key material"
grep -qx "ChipInDelayMs = 300" out || fail "chip-in delay"
grep -qx "KeyFlagBits = 0x01" out || fail "key flag bits"
"$CLI" project-info job.PJV --json > out 2>&1 || fail "project-info --json exited $?"
python3 - out <<'PY' || fail "JSON"
import json, sys
o = json.load(open(sys.argv[1]))
assert o["Result"] == 0 and o["ModelName"] == "Velcor200EFM" and o["MainFlashLength"] == 4096, o
assert o["SeOptionBits"] == "0xC0", o
PY

"$CLI" --project job.PJV --chip-in-delay 600 save-project job2.PJV > out 2>&1 || fail "--project save exited $?"
grep -q "> --chip-in-delay 600 overrides the project's setting" out || fail "override not logged"
"$CLI" project-info job2.PJV > out 2>&1 || fail "project-info of the restored job"
grep -qx "KeyMaterial = 1" out || fail "the restored job lost its key"
grep -qx "ChipInDelayMs = 600" out || fail "the later option did not override the project"
[ "$(stat -c %a job2.PJV)" = 600 ] || fail "the restored job is not private"

head -c 3000 job.PJV > cut.PJV
"$CLI" project-info cut.PJV > out 2>&1; rc=$?
[ $rc -eq 2 ] || fail "a cut file exited $rc"
grep -qx "Result = 13" out || fail "a cut file inside the settings image is code 13"
"$CLI" --project cut.PJV save-project x.PJV > out 2>&1; rc=$?
[ $rc -eq 2 ] || fail "--project with a damaged file exited $rc"
[ -e x.PJV ] && fail "a refused project still saved"
printf 'garbage' > bad.txt
"$CLI" --part EFR32MG21A010F512IM32 --load m.hex --sign-key aes.txt save-project y.PJV > out 2>&1; rc=$?
[ $rc -eq 0 ] || fail "a key file without a record line is not an error ($rc)"
"$CLI" --part EFR32MG21A010F512IM32 --load m.hex --mcu-flags bad.txt save-project z.PJV > out 2>&1; rc=$?
[ $rc -eq 2 ] || fail "a file without options exited $rc"
grep -q "请检查文件是否为芯片配置文件！" out || fail "no flag-file message"
echo "project cli: ok"
