"""What the benchmarks share: timing a command under /usr/bin/time, and racing
plyndra-merge against cat over the same inputs."""

import os
import re
import subprocess
import tempfile
import time
from dataclasses import dataclass, field


def timed(command, stdout=None):
    """Runs command under /usr/bin/time -v; returns (seconds, CPU seconds, peak RSS in KiB).

    CPU seconds (user + system) say less about the disk but are far steadier
    than wall time when other work shares the processors."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-v", "-o", report.name] + command,
                       stdout=stdout if stdout is not None else subprocess.DEVNULL, check=True)
        seconds = time.perf_counter() - start
        text = report.read()
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
    cpu = sum(float(re.search(rf"{kind} time \(seconds\): ([0-9.]+)", text).group(1))
              for kind in ("User", "System"))
    return seconds, cpu, rss


@dataclass
class Runs:
    """The figures of one command over repeated runs."""
    seconds: list = field(default_factory=list)
    cpu: list = field(default_factory=list)
    rss_kib: int = 0

    def add(self, figures):
        seconds, cpu, rss = figures
        self.seconds.append(seconds)
        self.cpu.append(cpu)
        self.rss_kib = max(self.rss_kib, rss)

    @property
    def best(self):
        return min(self.seconds)

    @property
    def best_cpu(self):
        return min(self.cpu)


def race(paths, merge_command, merged, catted, repeat):
    """Runs `cat paths > catted` and `merge_command` (which writes `merged`)
    `repeat` times each, alternately; returns (cat Runs, merge Runs)."""
    subprocess.run(["cat"] + paths, stdout=subprocess.DEVNULL, check=True)  # warm the cache
    cat, merge = Runs(), Runs()
    for _ in range(repeat):
        for target in (merged, catted):
            if os.path.exists(target):
                os.remove(target)
        # Each run starts with no dirty pages, so that neither pays for the
        # other's write-back.
        os.sync()
        with open(catted, "wb") as out:
            cat.add(timed(["cat"] + paths, stdout=out))
        os.sync()
        merge.add(timed(merge_command))
    return cat, merge
