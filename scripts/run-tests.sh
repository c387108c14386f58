#!/usr/bin/env bash
# Builds and runs every test: the release build with the checks of the installed library and
# package, the Python module's tests, the sanitizer builds (AddressSanitizer with
# UndefinedBehaviorSanitizer, and ThreadSanitizer), then the best-node search's tests on ARM64
# under qemu.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-deps.sh
cmake --workflow --preset release
scripts/test-consumers.sh build/release
scripts/test-python.sh
cmake --workflow --preset asan
cmake --workflow --preset tsan
scripts/test-arm64.sh
