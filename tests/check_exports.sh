#!/usr/bin/env bash
# Checks that a plug-in exports exactly its ABI (entry_point, help and the
# five metering globals, and any further symbols named, such as a profiling
# flavour's profile) and never calls the default allocator (operator new /
# delete): all its storage goes through the counting allocator.
# Usage: check_exports.sh NM PLUGIN.so [SYMBOL...]
set -euo pipefail
nm=$1
plugin=$2
shift 2

expected=$(printf '%s\n' __curr_memory_usage __fuel_remaining __max_memory_usage \
  __runtime_signature __total_memory_usage entry_point help "$@" | sort)
exported=$("$nm" -D --defined-only "$plugin" | awk '{print $3}' | sort)
if [ "$exported" != "$expected" ]; then
  echo "unexpected exports of $plugin:" >&2
  diff <(echo "$expected") <(echo "$exported") >&2 || true
  exit 1
fi

allocator=$("$nm" -D --undefined-only "$plugin" | awk '{print $2}' | grep -E '^_Zn[wa]|^_Zd[la]' || true)
if [ -n "$allocator" ]; then
  echo "$plugin uses the default allocator:" >&2
  echo "$allocator" >&2
  exit 1
fi
echo "$plugin: exports and allocator references are as expected"
