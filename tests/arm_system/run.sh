#!/usr/bin/env bash
# The Arm product on a real arm64 kernel: packs the arm64 .deb's contents,
# the arm64 libraries they need, the test plug-ins and guest-init into an
# initramfs, boots Debian's arm64 kernel on it in qemu-system-aarch64 (TCG,
# -M virt), reads each call's report back from the console and compares it
# with what the x86_64 build reports for the same call (tests/arm_system/cases).
# Exits 77, saying why, where the emulator, the kernel or a build is missing.
#
# Usage: run.sh ARM_BUILD REFERENCE_BUILD SYSTEM_DIR SCRATCH READELF
#   SYSTEM_DIR  vmlinuz and busybox (scripts/fetch-arm64-system puts them there)
set -euo pipefail
arm_build=$(realpath "$1")
reference=$(realpath "$2")
system=$3
scratch=$(realpath -m "$4")
readelf=$5
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)

skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for tool in qemu-system-aarch64 cpio jq xz cpack; do
  command -v "$tool" >/dev/null || skip "no $tool (scripts/bootstrap --aarch64 installs it)"
done
for file in vmlinuz busybox; do
  [ -s "$system/$file" ] || skip "no $system/$file (scripts/bootstrap --aarch64 fetches it)"
done
[ -x "$reference/bin/zelk" ] || skip "no x86_64 build to compare with in $reference"
[ -d /usr/lib/aarch64-linux-gnu ] || skip "no arm64 libraries (scripts/bootstrap --aarch64)"

rm -rf "$scratch"
mkdir -p "$scratch/root" "$scratch/host"
root=$scratch/root

# ---- The initramfs: the package as installed, its libraries, busybox.
cpack --config "$arm_build/CPackConfig.cmake" -B "$scratch/deb" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
dpkg -x "$(ls "$scratch"/deb/zelk_*_arm64.deb)" "$root"
mkdir -p "$root/bin" "$root/lib/aarch64-linux-gnu" "$root/plugins" "$root/inputs"
install -m 755 "$system/busybox" "$root/bin/busybox"
ln -s busybox "$root/bin/sh"
install -m 755 "$here/guest-init" "$root/init"
install -m 755 "$here/run-cases" "$root/run-cases"
cp "$here/cases" "$root/cases"
cp "$arm_build"/lib/libzelk_test_*.so "$root/plugins/"
example=$source/examples/random-3sat-300.cnf
cp "$example" "$root/inputs/example.cnf"
xz -c "$example" >"$root/inputs/example.cnf.xz"

# Every arm64 library an ELF file of the root needs, from the one arm64 C
# library the build linked against; the loader finds them in its default
# folder, as on an arm64 Debian.
needed_of() {
  "$readelf" --dynamic "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
}
queue=$(find "$root" -type f -name '*.so*' -o -type f -path '*/bin/zelk')
declare -A copied=()
while [ -n "$queue" ]; do
  next=""
  for elf in $queue; do
    for library in $(needed_of "$elf"); do
      [ -z "${copied[$library]:-}" ] || continue
      found=/usr/lib/aarch64-linux-gnu/$library
      [ -e "$found" ] || fail "$elf needs $library, which is not in /usr/lib/aarch64-linux-gnu"
      cp -L "$found" "$root/lib/aarch64-linux-gnu/$library"
      copied[$library]=1
      next+=" $root/lib/aarch64-linux-gnu/$library"
    done
  done
  queue=$next
done
interpreter=$("$readelf" --program-headers "$root/usr/bin/zelk" |
  sed -n 's/.*Requesting program interpreter: \(.*\)\]/\1/p')
mkdir -p "$root$(dirname "$interpreter")"
cp -L "$interpreter" "$root$interpreter"
# The guest runs zelk as this test's user runs the x86_64 one.
if [ "$(id -u)" -eq 0 ]; then echo root >"$root/user"; else echo unprivileged >"$root/user"; fi

(cd "$root" && find . | cpio -o -H newc --quiet) | gzip -1 >"$scratch/initramfs.gz"

# ---- Boot, on two processors (TCG gives each a thread of this machine);
# the kernel's messages stay off the console, so that it carries the
# reports only.
timeout 270 qemu-system-aarch64 -M virt -cpu cortex-a57 -smp 2 -m 1024 \
  -nographic -no-reboot -nic none -monitor none -serial stdio \
  -kernel "$system/vmlinuz" -initrd "$scratch/initramfs.gz" \
  -append "console=ttyAMA0 rdinit=/init quiet loglevel=0 audit=0 panic=-1" \
  </dev/null >"$scratch/console.log" 2>&1 || true
tr -d '\r' <"$scratch/console.log" >"$scratch/console.txt"
grep -q '^@@ all done$' "$scratch/console.txt" ||
  fail "the guest did not finish; its console:"$'\n'"$(tail -40 "$scratch/console.txt")"

# ---- The same calls on x86_64.
mkdir -p "$scratch/host/inputs"
cp "$root/inputs/"* "$scratch/host/inputs/"
(
  cd "$scratch/host"
  export EXAMPLE=$scratch/host/inputs/example.cnf EXAMPLE_XZ=$scratch/host/inputs/example.cnf.xz
  export PLUGINS=$reference/lib PRODUCT=$reference/lib/libzelk_mt_sat.so
  export MARK=$scratch/host/planted PATH=$reference/bin:$PATH
  "$here/run-cases" "$here/cases" >"$scratch/host.txt"
)

# ---- Compare, case by case.
block() { # block FILE NAME PLUGINS: the case's output lines, naming $PLUGINS
  awk -v name="$2" '$0 == "@@ case " name {on = 1; next} $1 == "@@" {on = 0} on' "$1" |
    sed "s|$3/|\$PLUGINS/|g"
}
status_of() {
  sed -n "s/^@@ status $2 \([0-9]*\)$/\1/p" "$1"
}
# What the two targets must agree on: everything but the figures the target
# (fuel, signature, in numbers and text) or the clock decides; a bench
# summary keeps its counts.
stable='if has("summary") then .summary | {calls, solved, unsolved, error, out_of_fuel,
    timeout, memory_limit, sandbox, crashed, solve_rate, peak_memory}
  else with_entries(select(.key |
    test("^((fuel_used|fuel_remaining|signature)(_text)?|resources|seconds)$") | not)) end'
outcome='{outcome, error, reports}'
containment='.'
# A human report's containment line, as JSON; JSON reports as they are.
as_json() {
  if [ "$1" = containment ]; then
    grep '^c containment: ' | jq -R '{containment: .}'
  else
    cat
  fi
}
failures=0
while read -r name compared _; do
  case $name in '' | '#'*) continue ;; esac
  case $compared in
    outcome) filter=$outcome ;;
    containment) filter=$containment ;;
    *) filter=$stable ;;
  esac
  # Output that is no JSON differs, even where both sides print the same.
  json=yes
  arm=$(block "$scratch/console.txt" "$name" /plugins | as_json "$compared" |
    jq -c "$filter" 2>&1) || json=no
  x86=$(block "$scratch/host.txt" "$name" "$reference/lib" | as_json "$compared" |
    jq -c "$filter" 2>&1) || json=no
  arm_status=$(status_of "$scratch/console.txt" "$name")
  x86_status=$(status_of "$scratch/host.txt" "$name")
  if [ "$json" = no ] || [ -z "$arm" ] || [ "$arm" != "$x86" ] ||
    [ "$arm_status" != "$x86_status" ]; then
    echo "DIFFERS: $name (exit $arm_status on arm64, $x86_status on x86_64)"
    echo "  arm64:  $arm"
    echo "  x86_64: $x86"
    failures=$((failures + 1))
  else
    echo "same: $name (exit $arm_status): $(head -c 160 <<<"$arm")"
  fi
done <"$here/cases"
[ "$failures" -eq 0 ] || fail "$failures calls differ between arm64 and x86_64"
echo "$(sed -n 's/^@@ kernel //p' "$scratch/console.txt"): every call reports as on x86_64"
