#!/usr/bin/env bash
# Builds and runs every test: the release build with the checks of the installed library and
# package, then the sanitizer builds (AddressSanitizer with UndefinedBehaviorSanitizer, and
# ThreadSanitizer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-deps.sh
cmake --workflow --preset release
scripts/test-consumers.sh build/release
cmake --workflow --preset asan
cmake --workflow --preset tsan
