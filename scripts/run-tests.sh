#!/usr/bin/env bash
# Builds and runs every test: the release build, then the sanitizer builds (AddressSanitizer
# with UndefinedBehaviorSanitizer, and ThreadSanitizer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-deps.sh
cmake --workflow --preset release
cmake --workflow --preset asan
cmake --workflow --preset tsan
