#!/usr/bin/env bash
# Installs what is missing, builds the engine and runs the bundled demo game (or GAME_DIR) in a window.
# Usage: tools/run.sh [halvorn options] [GAME_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
tools/build.sh release halvorn demo_game
exec build/release/halvorn "$@"
