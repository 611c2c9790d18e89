#!/usr/bin/env bash
# Packages a build with CPack and checks the .deb files: architecture,
# dependencies, contents, and that zelk extracted from the package into a
# scratch root (dpkg -x) solves the shipped example with the packaged
# plug-in. A native build's zelk-dev is extracted too, and a plain-C plug-in
# is built against it there.
#
# Usage: check_deb.sh BUILD_DIR SCRATCH ARCHITECTURE READELF C_COMPILER [EMULATOR...]
#   ARCHITECTURE  the Debian architecture the build targets (amd64, arm64)
#   EMULATOR      what runs the target's programs (empty for a native build)
set -euo pipefail
build=$1
scratch=$2
architecture=$3
readelf=$4
cc=$5
shift 5
emulator=("$@")
here=$(cd "$(dirname "$0")" && pwd)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch"
cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }

# package | files it holds (under /usr), one per line
runtime_files="bin/zelk
lib/zelk/libzelk_mt_sat.so
lib/zelk/libzelk_mt_sat_profile.so
lib/zelk/libzelk_mt_sat_unmetered.so
share/bash-completion/completions/zelk
share/doc/zelk/changelog.gz
share/doc/zelk/copyright
share/doc/zelk/examples/random-3sat-300.cnf
share/man/man1/zelk.1.gz
share/zsh/vendor-completions/_zelk"
sdk_files="include/zelk/plugin.h
include/zelk/profile.h
include/zelk/support/array.h
include/zelk/support/buffer.h
include/zelk/support/call_heap.h
include/zelk/support/counting_allocator.h
include/zelk/support/error_value.h
include/zelk/support/fault.h
include/zelk/support/slice.h
lib/cmake/Zelk/ZelkConfig.cmake
lib/cmake/Zelk/ZelkConfigVersion.cmake
lib/cmake/Zelk/ZelkPluginRules.cmake
lib/cmake/Zelk/ZelkTargets.cmake
lib/pkgconfig/zelk.pc
lib/zelk/libzelk_metering_pass.so
lib/zelk/zelk_metering_runtime.o
lib/zelk/zelk_profile_runtime.o
share/doc/zelk-dev/changelog.gz
share/doc/zelk-dev/copyright
share/doc/zelk/examples/probsat/CMakeLists.txt
share/doc/zelk/examples/probsat/README.md
share/doc/zelk/examples/probsat/entry_point.cpp
share/doc/zelk/examples/probsat/formula.cpp
share/doc/zelk/examples/probsat/formula.h
share/doc/zelk/examples/probsat/random.h
share/doc/zelk/examples/probsat/search.cpp
share/doc/zelk/examples/probsat/search.h
share/zelk/plugin.map
share/zelk/src/support/error_value.cpp
share/zelk/src/support/fault.cpp"

# The x86_64 SDK also builds Arm plug-ins (ZELK_SDK_AARCH64=1 where the
# build made their runtime).
if [ "${ZELK_SDK_AARCH64:-0}" = 1 ]; then
  sdk_files=$(sort <<<"$sdk_files
lib/zelk/aarch64-linux-gnu/zelk_metering_runtime.o
lib/zelk/aarch64-linux-gnu/zelk_profile_runtime.o
share/zelk/aarch64-linux-gnu.cmake")
fi

packages=(zelk)
if [ ${#emulator[@]} -eq 0 ]; then
  packages+=(zelk-dev)
fi
built=$(cd "$scratch/out" && ls ./*.deb | sed 's|^\./||' | sort)
expected_debs=$(for package in "${packages[@]}"; do
  echo "${package}_$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' \
    "$build/CPackConfig.cmake")_$architecture.deb"
done | sort)
[ "$built" = "$expected_debs" ] || fail "cpack built [$built], expected [$expected_debs]"

# The machine the ELF files are built for, as readelf names it.
case $architecture in
  amd64) machine="Advanced Micro Devices X86-64" ;;
  arm64) machine="AArch64" ;;
  *) fail "no ELF machine known for $architecture" ;;
esac

# The newest C library symbol version the files need.
newest_glibc() {
  "$readelf" --dyn-syms --wide "$@" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -1
}

for package in "${packages[@]}"; do
  deb=$(ls "$scratch/out/${package}"_*.deb)
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] || fail "$package: architecture"
  depends=$(dpkg-deb -f "$deb" Depends)
  files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)
  if [ "$package" = zelk ]; then expected=$runtime_files; else expected=$sdk_files; fi
  [ "$files" = "$expected" ] ||
    fail "$package holds other files:"$'\n'"$(diff <(echo "$expected") <(echo "$files"))"

  root=$scratch/unpacked
  dpkg -x "$deb" "$root"
  elf_files=$(cd "$root/usr" && for f in $files; do
    if [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ]; then echo "$root/usr/$f"; fi
  done)
  for elf in $elf_files; do
    header=$("$readelf" -h "$elf")
    # An SDK's runtime for another target is built for that target.
    expected_machine=$machine
    case $elf in */aarch64-linux-gnu/*) expected_machine=AArch64 ;; esac
    grep -qF "$expected_machine" <<<"$header" ||
      fail "$package: $elf is not built for $expected_machine"
  done
  # The declared C library bound covers every symbol version the files use.
  needed=$(newest_glibc $elf_files)
  declared=$(sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p' <<<"$depends")
  dpkg --compare-versions "$declared" ge "$needed" ||
    fail "$package declares libc6 (>= $declared) but needs GLIBC_$needed"
  # dpkg-shlibdeps derives what the ELF files need (for arm64 from the
  # multiarch arm64 libraries); each of its bounds must be met by what the
  # package declares.
  if [ "$package" = zelk ]; then
    mkdir -p "$scratch/shlibdeps/debian" && touch "$scratch/shlibdeps/debian/control"
    derived=$(cd "$scratch/shlibdeps" && dpkg-shlibdeps -O $elf_files 2>/dev/null |
      sed 's/^shlibs:Depends=//')
    IFS=',' read -ra bounds <<<"$derived"
    for bound in "${bounds[@]}"; do
      name=$(awk '{print $1}' <<<"$bound")
      version=$(sed -n 's/.*(>= \(.*\))/\1/p' <<<"$bound")
      entry=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//' | grep "^$name\( \|$\)" || true)
      [ -n "$entry" ] || fail "$package does not depend on $name (dpkg-shlibdeps: $derived)"
      declared=$(sed -n 's/.*(>= \(.*\))/\1/p' <<<"$entry")
      [ -z "$version" ] || { [ -n "$declared" ] && dpkg --compare-versions "$declared" ge "$version"; } ||
        fail "$package declares $entry, dpkg-shlibdeps derives $bound"
    done
  fi
done

# ---- lintian: no tag but those the README explains (the maintainer's
# address is a placeholder until the project has one; the .pc file of the
# SDK, which only a native build ships, lies outside the multiarch folder).
explained='bogus-mail-host|bogus-mail-host-in-debian-changelog|pkg-config-unavailable-for-cross-compilation'
if command -v lintian >/dev/null; then
  # zelk-dev's Arm runtimes are built for arm64 on purpose.
  arm_runtime='binary-from-other-architecture \[usr/lib/zelk/aarch64-linux-gnu/zelk_(metering|profile)_runtime.o\]$'
  tags=$(lintian --tag-display-limit 0 "$scratch"/out/*.deb 2>&1 |
    grep -E '^[EWI]: ' | grep -vE "^[EWI]: [^ ]+ ($explained) " |
    grep -vE "^E: zelk-dev: $arm_runtime" || true)
  [ -z "$tags" ] || fail "lintian tags not explained in the README:"$'\n'"$tags"
else
  echo "no lintian: the packages' tags not checked"
fi

# zelk from the package, on the packaged example, with the packaged plug-in
# (under an emulator, which cannot apply the sandbox, without it).
usr=$scratch/unpacked/usr
unsandboxed=()
if [ ${#emulator[@]} -gt 0 ]; then
  unsandboxed=(--no-sandbox)
fi
status=0
output=$("${emulator[@]}" "$usr/bin/zelk" solve "$usr/share/doc/zelk/examples/random-3sat-300.cnf" \
  "${unsandboxed[@]}") || status=$?
[ "$status" -eq 10 ] || fail "zelk solve from the package exited $status: $output"
grep -qxF "c plug-in: $usr/lib/zelk/libzelk_mt_sat.so" <<<"$output" || fail "plug-in: $output"
grep -qxF "c verified: yes" <<<"$output" || fail "not verified: $output"

# The packaged SDK, extracted elsewhere than /usr, still builds a metered
# plug-in that the packaged zelk runs.
if [[ " ${packages[*]} " == *" zelk-dev "* ]]; then
  cmake -S "$here/c_plugin" -B "$scratch/c_plugin" -G Ninja -DCMAKE_PREFIX_PATH="$usr" \
    -DCMAKE_C_COMPILER="$cc" >"$scratch/c_plugin.log" 2>&1 &&
    cmake --build "$scratch/c_plugin" >>"$scratch/c_plugin.log" 2>&1 ||
    { cat "$scratch/c_plugin.log" >&2; fail "building against the packaged SDK"; }
  report=$("$usr/bin/zelk" solve "$usr/share/doc/zelk/examples/random-3sat-300.cnf" \
    --plugin "$scratch/c_plugin/libc_plugin.so" --json || true)
  grep -q '"fuel_used":[1-9]' <<<"$report" || fail "plug-in against the packaged SDK: $report"
fi

echo "packages for $architecture: ${packages[*]} as expected"
