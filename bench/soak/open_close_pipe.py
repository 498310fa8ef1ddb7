#!/usr/bin/env python3
"""Opens and closes one box again and again in tzhost, its output read
through a pipe, and measures tzhost's resident memory: at cycle 50, at the
end, and its highest value after cycle 50 (the kernel's high-water mark,
reset at cycle 50). Each cycle is `1 open`, `wait 40`, `1 bang`, `1 close`.

  bench/soak/open_close_pipe.py [CYCLES] [TZHOST]

(default 2000 cycles, build/x64/bin/tzhost) on a box with every output,
faces, sound and speech on (the default recognisers: en-US decodes). Prints
one line of figures; exits 1 when an open did not answer `open 1`."""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CYCLES = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
TZHOST = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build/x64/bin/tzhost")
BOX = ("new tz.orvane @depthmap 1 @colormap 1 @irmap 1 @playermap 1 @pointcloud 1 @skeleton 2 @skelcolor 1 "
       "@skeldepth 1 @bodyprop 1 @faces 1 @faceprop 1 @soundinfooutput 2 @speech 1 "
       "@grammarfile Z:" + os.path.join(ROOT, "examples/colours.grxml"))
MARK = 50


def kib(pid, key):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(key):
                return int(line.split()[1])
    return -1


def main():
    host = subprocess.Popen([TZHOST, "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    host.stdin.write(BOX + "\n")
    opened = 0
    at_mark = None
    for cycle in range(1, CYCLES + 1):
        host.stdin.write("1 open\nwait 40\n1 bang\n1 close\n")
        host.stdin.flush()
        # The cycle is over when the close has answered.
        while True:
            line = host.stdout.readline()
            if not line:
                sys.exit("open_close_pipe: tzhost ended early")
            if line.startswith("#1 out") and " open 1" in line:
                opened += 1
            if line.startswith("#1 out") and " close " in line:
                break
        if cycle == MARK:
            at_mark = kib(host.pid, "VmRSS:")
            with open(f"/proc/{host.pid}/clear_refs", "w") as clear:
                clear.write("5")  # restarts the high-water mark
    end = kib(host.pid, "VmRSS:")
    highest = kib(host.pid, "VmHWM:") if at_mark is not None else -1
    host.stdin.close()
    host.stdout.read()
    host.wait()
    print(f"open_close_pipe: {CYCLES} cycles, {opened} answered open 1; resident memory at cycle {MARK} "
          f"{at_mark} KiB, at the end {end} KiB (+{(end - at_mark) / 1024:.1f} MiB), highest after cycle {MARK} "
          f"{highest} KiB (+{(highest - at_mark) / 1024:.1f} MiB); exit {host.returncode}")
    sys.exit(0 if opened == CYCLES and host.returncode == 0 else 1)


if __name__ == "__main__":
    main()
