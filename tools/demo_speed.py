#!/usr/bin/env python3
"""The demo's speed: its start beside an empty SDL window, its peak memory and its frame times.

Usage: tools/demo_speed.py [--runs N] [--seconds S]

Builds the bench flavour (tools/build.sh bench), then
1. starts bench_empty_window and bench_demo_run --first-frame N times each (alternating) and takes the median time
   from the start of the process to its first presented frame, measured from here, and their ratio;
2. runs the packed demo headless on the real clock for S seconds (60 by default), clicking through the story, and
   prints its frame statistics and its peak resident memory.
Both programs need a display: without DISPLAY the script runs itself under xvfb-run. Goals: start within 1.5 x the
empty window, peak memory under 150 MB, no frame over 16.7 ms after the first.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
BUILD = os.path.join(ROOT, "build", "bench")


def first_frame(command):
    # Wall time from the spawn to the line that reports the first presented frame; the child's peak memory.
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    elapsed = None
    for line in child.stdout:
        if line.startswith("first-frame"):
            elapsed = (time.perf_counter() - start) * 1000
    _, status, usage = os.wait4(child.pid, 0)
    if elapsed is None or status != 0:
        sys.exit("%s did not present a frame (status %d)" % (command[0], status))
    return elapsed, usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        if not shutil.which("xvfb-run"):
            sys.exit("no DISPLAY and no xvfb-run")
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", sys.executable] + sys.argv)
    subprocess.run([os.path.join(ROOT, "tools", "build.sh"), "bench", "bench_demo_run", "bench_empty_window",
                    "demo_game"], check=True)
    # A runtime folder of its own, so a demo running elsewhere does not count as this game already running.
    os.environ["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="halvorn-speed-")
    demo = os.path.join(BUILD, "demo")
    empty_cmd = [os.path.join(BUILD, "bench", "bench_empty_window")]
    demo_cmd = [os.path.join(BUILD, "bench", "bench_demo_run"), demo, "--first-frame"]
    empty, game, peak, empty_peak = [], [], 0, 0
    for _ in range(args.runs):
        ms, rss = first_frame(empty_cmd)
        empty.append(ms)
        empty_peak = max(empty_peak, rss)
        ms, rss = first_frame(demo_cmd)
        game.append(ms)
        peak = max(peak, rss)
    e, g = statistics.median(empty), statistics.median(game)
    print("start to first presented frame: empty SDL window %.1f ms, demo %.1f ms, ratio %.2f (goal <= 1.5)"
          % (e, g, g / e))
    print("peak memory while starting in a window: demo %.1f MB, empty SDL window %.1f MB"
          % (peak / 1024, empty_peak / 1024))
    print("headless, real clock, %g s through the story:" % args.seconds)
    out = subprocess.run([os.path.join(BUILD, "bench", "bench_demo_run"), demo, "--seconds", str(args.seconds)],
                         stdout=subprocess.PIPE, text=True, check=True).stdout
    for line in out.splitlines():
        if line.startswith("peak-rss-kb"):
            print("  peak memory: %.1f MB (goal < 150)" % (int(line.split()[1]) / 1024))
        else:
            print("  " + line)


if __name__ == "__main__":
    main()
