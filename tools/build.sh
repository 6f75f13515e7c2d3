#!/usr/bin/env bash
# Configures and builds one flavour into build/<flavour>.
# Usage: tools/build.sh [release|asan|tsan|bench|fuzz] [ninja targets...]
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
shift || true

args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
[ "${CI:-}" = "true" ] && args+=(-DHALVORN_WERROR=ON)
case "$flavour" in
  release) ;;
  asan) args+=(-DHALVORN_ASAN=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  tsan) args+=(-DHALVORN_TSAN=ON) ;;
  bench) args+=(-DHALVORN_BENCH=ON -DCMAKE_BUILD_TYPE=Release -DHALVORN_TESTS=OFF) ;;
  fuzz) args+=(-DHALVORN_FUZZ=ON -DHALVORN_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac

dir=build/$flavour
cmake -S . -B "$dir" "${args[@]}" >/dev/null
cmake --build "$dir" -- "$@"
