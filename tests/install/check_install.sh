#!/usr/bin/env bash
# Installs a build into a scratch prefix, moves the prefix (nothing may point
# back at the build or at the install location), then builds plug-ins out of
# tree against it with find_package(Zelk) alone: the README's four-line
# project and the probsat example (C++, Zelk::support), each configured as
# the README says (no build type) with every generator a user may pick, and
# a plain-C plug-in with only entry_point and help, with CMake and by hand
# with pkg-config's flags. Each must be metered
# when run through the installed zelk and export exactly the plug-in
# symbols; what cannot be metered must be refused at configure time.
#
# Usage: check_install.sh BUILD_DIR SOURCE_DIR SCRATCH C_COMPILER CXX_COMPILER NM
set -euo pipefail
build=$1
source=$2
scratch=$3
cc=$4
cxx=$5
nm=$6
here=$(cd "$(dirname "$0")" && pwd)
challenge=$source/examples/random-3sat-300.cnf

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$scratch/staged" >/dev/null
mv "$scratch/staged" "$scratch/zelk"
prefix=$scratch/zelk

# ---- Relocatable: no installed file names the build, the checkout or the
# place it was installed to.
for path in "$build" "$source" "$scratch/staged"; do
  if found=$(grep -rlF "$path" "$prefix"); then
    fail "installed files name $path: $found"
  fi
done

configure() { # configure SOURCE BINARY [cmake arguments...]
  local project=$1 binary=$2
  shift 2
  cmake -S "$project" -B "$binary" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "$@"
}

build_project() { # build_project SOURCE BINARY
  configure "$1" "$2" >"$2.log" 2>&1 || { cat "$2.log" >&2; fail "configuring $1"; }
  cmake --build "$2" >>"$2.log" 2>&1 || { cat "$2.log" >&2; fail "building $1"; }
}

build_project "$here/c_plugin" "$scratch/c_plugin"
# Out of tree, plug-ins check their fuel on loop back edges by default.
grep -q -- '-zelk-fuel-checks=loops' "$scratch/c_plugin/build.ninja" ||
  fail "the installed zelk_add_plugin does not check fuel on loops by default"

# ---- The README's recipe, as written: its CMakeLists.txt (the lines after
# "project needs only:") beside a solver.cpp, and the shipped probsat
# example, configured without a generator or build type of ours.
readme_project=$scratch/readme_project
mkdir -p "$readme_project"
awk '/project needs only:/ {found = 1; next}
     found && /^    / {print substr($0, 5); printed = 1; next}
     found && printed {exit}' "$source/README.md" >"$readme_project/CMakeLists.txt"
grep -q '^zelk_add_plugin(mysolver' "$readme_project/CMakeLists.txt" ||
  fail "no four-line project in the README: $(cat "$readme_project/CMakeLists.txt")"
cp "$here/readme_plugin/solver.cpp" "$readme_project/"

# ---- A metered plug-in built by hand, with pkg-config's flags only.
mkdir -p "$scratch/by_hand"
PKG_CONFIG_PATH=$prefix/lib/pkgconfig sh -c '
  "$1" $(pkg-config --variable=plugin_cflags zelk) -O2 -Wall -Werror -c "$2" -o "$3/plugin.o" &&
  "$1" "$3/plugin.o" $(pkg-config --variable=plugin_ldflags zelk) -o "$3/libc_plugin.so"' \
  _ "$cc" "$here/c_plugin/plugin.c" "$scratch/by_hand" >"$scratch/by_hand.log" 2>&1 ||
  { cat "$scratch/by_hand.log" >&2; fail "building the plain-C plug-in with pkg-config's flags"; }

recipe_plugins=""
for generator in "Unix Makefiles" Ninja; do
  tag=${generator// /_}
  for project in readme_project:libmysolver.so probsat:libprobsat.so; do
    name=${project%%:*}
    binary=$scratch/$tag/$name
    mkdir -p "$scratch/$tag"
    if [ "$name" = probsat ]; then project_dir=$source/examples/probsat; else project_dir=$readme_project; fi
    CMAKE_GENERATOR=$generator cmake -S "$project_dir" -B "$binary" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_COMPILER="$cxx" >"$binary.log" 2>&1 &&
      CMAKE_GENERATOR=$generator cmake --build "$binary" >>"$binary.log" 2>&1 ||
      { cat "$binary.log" >&2; fail "the README's recipe for $name with $generator"; }
    recipe_plugins+="$tag/$name/${project#*:}|yes|"
    if [ "$name" = probsat ]; then recipe_plugins+=$'solved\n'; else recipe_plugins+=$'unsolved\n'; fi
  done
  # No build type given: the plug-in is optimised all the same, and says so.
  grep -qF "compiled with the Release flags" "$scratch/$tag/readme_project.log" ||
    fail "$generator: no word on the missing build type: $(cat "$scratch/$tag/readme_project.log")"
done

json_number() { # json_number KEY JSON
  grep -o "\"$1\":[0-9-]*" <<<"$2" | cut -d: -f2
}

# The signature an unmetered plug-in leaves alone: the one it loads with.
unmetered=$("$prefix/bin/zelk" solve "$challenge" --plugin "$scratch/Ninja/probsat/libprobsat_unmetered.so" \
  --json || true)
initial_signature=$(json_number signature "$unmetered")
[ -n "$initial_signature" ] || fail "no signature in: $unmetered"

# plug-in | metered | outcome on the example
plugins="
Ninja/probsat/libprobsat_unmetered.so|no|solved
c_plugin/libc_plugin.so|yes|unsolved
c_plugin/libc_plugin_unmetered.so|no|unsolved
by_hand/libc_plugin.so|yes|unsolved
$recipe_plugins"
while IFS='|' read -r plugin metered outcome; do
  [ -n "$plugin" ] || continue
  library=$scratch/$plugin
  "$source/tests/check_exports.sh" "$nm" "$library" >/dev/null || fail "exports of $plugin"
  # Fault places name files relative to the project and the installation.
  for path in "$source" "$scratch"; do
    ! grep -qF "$path" "$library" || fail "$plugin holds the path $path"
  done
  report=$("$prefix/bin/zelk" solve "$challenge" --plugin "$library" --json || true)
  grep -q "\"outcome\":\"$outcome\"" <<<"$report" || fail "$plugin: expected $outcome: $report"
  fuel=$(json_number fuel_used "$report")
  signature=$(json_number signature "$report")
  if [ "$metered" = yes ]; then
    [ "$fuel" -gt 0 ] || fail "$plugin charged no fuel: $report"
    [ "$signature" != "$initial_signature" ] || fail "$plugin left the signature alone: $report"
    # A budget smaller than the call's work stops the call with status 87.
    small=$("$prefix/bin/zelk" solve "$challenge" --plugin "$library" --fuel 20 --json || true)
    grep -q '"outcome":"out_of_fuel"' <<<"$small" || fail "$plugin ran on 20 fuel units: $small"
  else
    [ "$fuel" -eq 0 ] || fail "$plugin is unmetered but charged $fuel: $report"
  fi
done <<<"$plugins"

# The profiling flavour built against the installation: one more export, and
# a profile that adds up to the call's fuel.
profiled=$scratch/Ninja/probsat/libprobsat_profile.so
"$source/tests/check_exports.sh" "$nm" "$profiled" __fuel_profile >/dev/null ||
  fail "exports of $profiled"
profile=$("$prefix/bin/zelk" profile "$challenge" --plugin "$profiled" --json || true)
grep -q '"equals_fuel_used":true' <<<"$profile" || fail "zelk profile on $profiled: $profile"

# The default plug-in of the installed zelk is the installed product.
default_run=$("$prefix/bin/zelk" solve "$challenge" || true)
grep -qxF "c plug-in: $prefix/lib/zelk/libzelk_mt_sat.so" <<<"$default_run" ||
  fail "the installed zelk does not load the installed product by default: $default_run"

# ---- pkg-config: the same installation, found from the .pc file's place.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
cflags=$(pkg-config --cflags zelk)
[[ $cflags == -I* ]] && [ "$(realpath ${cflags#-I})" = "$(realpath "$prefix/include")" ] ||
  fail "pkg-config --cflags zelk: $cflags"
for variable in zelk plugin metering_pass metering_runtime profile_runtime version_script \
  support_sources; do
  for file in $(pkg-config --variable="$variable" zelk); do
    [ -f "$file" ] || fail "pkg-config variable $variable names a missing file: $file"
  done
done
echo '#include <zelk/plugin.h>' | "$cc" $(pkg-config --cflags zelk) -fsyntax-only -x c - ||
  fail "zelk/plugin.h through pkg-config"

# ---- What cannot be metered is refused, with the reason.
cp -a "$prefix" "$scratch/no_pass"
rm "$scratch/no_pass/lib/zelk/libzelk_metering_pass.so"
other_compiler=""
build_major=$("$cc" -dumpversion | cut -d. -f1)
for candidate in gcc clang-19 clang-18 clang-16 clang-15 clang-14; do
  if command -v "$candidate" >/dev/null &&
     ! { [[ $candidate == clang-* ]] && [ "${candidate#clang-}" = "$build_major" ]; }; then
    other_compiler=$candidate
    break
  fi
done

# name | prefix | cmake arguments | expected message
refusals="
lto property|$prefix|-DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON|c_plugin is to be metered, but its INTERPROCEDURAL_OPTIMIZATION is on, and the metering pass does not see the code that link-time optimisation links
lto flag|$prefix|-DCMAKE_C_FLAGS=-flto=thin|c_plugin is to be metered, but its flags ask for link-time optimisation (-flto), and the metering pass does not see
no pass|$scratch/no_pass||c_plugin is to be metered, but the metering pass is not installed
fuel checks|$prefix|-DZELK_FUEL_CHECKS=sometimes|zelk_add_plugin(c_plugin): FUEL_CHECKS is \`exits\` or \`loops\`, not \`sometimes\`
other compiler|$prefix|-DCMAKE_C_COMPILER=$other_compiler|is built for LLVM $build_major, so only clang $build_major loads it: configure with -DCMAKE_C_COMPILER=clang-$build_major
"
while IFS='|' read -r name refusal_prefix arguments expected; do
  [ -n "$name" ] || continue
  if [ "$name" = "other compiler" ] && [ -z "$other_compiler" ]; then
    echo "skipped '$name': no compiler but clang $build_major on this machine"
    continue
  fi
  binary=$scratch/refused
  rm -rf "$binary"
  # shellcheck disable=SC2086 # one argument or none
  if output=$(prefix=$refusal_prefix configure "$here/c_plugin" "$binary" $arguments 2>&1); then
    fail "$name: configured, expected: $expected"
  fi
  grep -qF "$expected" <<<"$(tr '\n' ' ' <<<"$output" | tr -s ' ')" ||
    fail "$name: expected '$expected' in: $output"
done <<<"$refusals"

echo "install: relocatable, plug-ins built out of tree are metered, refusals as expected"
