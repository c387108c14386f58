import os
import shutil
from pathlib import Path

import numpy as np
import pytest

# Makes tests/reference.py importable as `reference` wherever pytest runs from.
import sys

sys.path.insert(0, str(Path(__file__).resolve().parent))

SOURCE = Path(__file__).resolve().parents[2]


@pytest.fixture
def rng():
    return np.random.default_rng(20240611)


@pytest.fixture(scope="session")
def kartlo_train():
    """The kartlo-train program to compare training with: KARTLO_TRAIN, else the release
    build's. Without it the comparisons are skipped, unless KARTLO_REQUIRE_TRAIN is set."""
    named = os.environ.get("KARTLO_TRAIN")
    path = Path(named) if named else SOURCE / "build" / "release" / "kartlo-train"
    if not (path.is_file() and os.access(path, os.X_OK)):
        path = Path(shutil.which("kartlo-train") or "")
        if not path.name:
            if os.environ.get("KARTLO_REQUIRE_TRAIN"):
                pytest.fail("no kartlo-train program: set KARTLO_TRAIN")
            pytest.skip("no kartlo-train program (set KARTLO_TRAIN)")
    return str(path)


@pytest.fixture(scope="session")
def examples():
    return SOURCE / "examples"


@pytest.fixture
def interrupt():
    """Runs a Python script that prints "ready" and then makes one long call, sends it SIGINT
    half a second later, and returns (seconds from the signal to the end, exit status,
    output). A script whose call ended before the signal prints "finished": skipped."""
    import signal
    import subprocess
    import time

    def run(script: str, grace: float = 20.0):
        child = subprocess.Popen(
            [sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True,
        )
        try:
            assert child.stdout.readline() == "ready\n", child.stderr.read()
            time.sleep(0.5)
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
            try:
                out, err = child.communicate(timeout=grace)
            except subprocess.TimeoutExpired:
                pytest.fail(f"the call went on for {grace} s after SIGINT")
            seconds = time.monotonic() - sent
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()
        if "finished" in out:
            pytest.skip("the call ended before the signal came")
        return seconds, child.returncode, out + err

    return run
