#!/usr/bin/env bash
# An Arm plug-in from the x86_64 SDK: installs the x86_64 build, builds the
# probsat example out of tree for aarch64 with the installed toolchain file
# (share/zelk/aarch64-linux-gnu.cmake) and zelk_add_plugin, and runs it
# under the emulator with this Arm build's zelk: it must be an arm64 plug-in
# that is metered (its unmetered twin not) and whose solution verifies.
# Exits 77, saying why, where the x86_64 build has no Arm runtime.
#
# Usage: check_arm_sdk.sh X86_BUILD ARM_BUILD SOURCE_DIR SCRATCH READELF EMULATOR...
set -euo pipefail
x86=$1
arm=$2
source=$3
scratch=$4
readelf=$5
shift 5
emulator=("$@")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ -f "$x86/cmake_install.cmake" ] || { echo "skipped: no x86_64 build in $x86"; exit 77; }
rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/zelk
cmake --install "$x86" --prefix "$prefix" >/dev/null
toolchain=$prefix/share/zelk/aarch64-linux-gnu.cmake
if [ ! -f "$toolchain" ]; then
  echo "skipped: the x86_64 build has no Arm metering runtime (configured without the arm64" \
    "headers of scripts/bootstrap --aarch64)"
  exit 77
fi

cmake -S "$prefix/share/doc/zelk/examples/probsat" -B "$scratch/probsat" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_TOOLCHAIN_FILE="$toolchain" >"$scratch/probsat.log" 2>&1 &&
  cmake --build "$scratch/probsat" >>"$scratch/probsat.log" 2>&1 ||
  { cat "$scratch/probsat.log" >&2; fail "building probsat for aarch64 against the SDK"; }

for plugin in probsat probsat_unmetered; do
  library=$scratch/probsat/lib$plugin.so
  # Read whole before matching: grep -q closing the pipe would fail readelf.
  header=$("$readelf" -h "$library")
  grep -q AArch64 <<<"$header" || fail "$library is not an arm64 plug-in"
done

# The emulator cannot apply the sandbox.
solve() { # solve PLUGIN: zelk's JSON report
  "${emulator[@]}" "$arm/bin/zelk" solve "$source/examples/random-3sat-300.cnf" \
    --plugin "$scratch/probsat/lib$1.so" --no-sandbox --json || true
}
metered=$(solve probsat)
grep -q '"fuel_used":[1-9]' <<<"$metered" || fail "the Arm probsat is not metered: $metered"
grep -q '"outcome":"solved".*"verified":true' <<<"$metered" ||
  fail "the Arm probsat's solution: $metered"
unmetered=$(solve probsat_unmetered)
grep -q '"fuel_used":0,' <<<"$unmetered" || fail "the unmetered twin charged fuel: $unmetered"

# Benched against the Arm product, seed by seed (their reports differ, as
# two solvers' do: exit status 1).
status=0
compared=$("${emulator[@]}" "$arm/bin/zelk" bench --track num_variables=100,clause_ratio_permille=4000 \
  --seeds 4 --jobs 2 --no-sandbox --plugin "$scratch/probsat/libprobsat.so" \
  --compare "$arm/lib/libzelk_mt_sat.so" --json) || status=$?
[ "$status" -le 1 ] || fail "zelk bench --compare exited $status"
for plugin in "$scratch/probsat/libprobsat.so" "$arm/lib/libzelk_mt_sat.so"; do
  calls=$(grep -c "\"plugin\":\"$plugin\",\"outcome\":\"solved\".*\"verified\":true" \
    <<<"$compared" || true)
  [ "$calls" -eq 4 ] || fail "$plugin solved $calls of 4 seeds in the comparison: $compared"
done
echo "probsat for aarch64 from the x86_64 SDK: metered, solves and benches under the Arm zelk"
