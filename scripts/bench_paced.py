"""The Python side of the paced-unit benchmarks (scripts/bench-common.sh):
the simulator's line counters and a velcor-cli --json run's channel times."""
import json
import re
import resource
import subprocess
import time


def line_stats(work, units):
    """Each unit's (rx, tx) byte counters so far, from the simulator's `stats`."""
    with open(work + "/sim.out") as f:
        mark = sum(1 for _ in f)
    with open(work + "/console", "w") as c:
        c.write("stats\n")
    stats = {}
    for _ in range(50):
        time.sleep(0.1)
        for l in open(work + "/sim.out").read().splitlines()[mark:]:
            m = re.match(r"unit (\d+):.*rx bytes (\d+), tx bytes (\d+)", l)
            if m:
                stats[int(m.group(1))] = (int(m.group(2)), int(m.group(3)))
        if len(stats) >= units:
            break
    return stats


class Run:
    """One velcor-cli --json run: per channel its first start and last end
    (monotonic, stamped on arrival), the end's wall time, the bytes its line
    carried, the whole time and the CPU time the process took."""

    def __init__(self, work, units, cmd, on_end=None, env=None):
        before = line_stats(work, units)
        cpu0 = resource.getrusage(resource.RUSAGE_CHILDREN)
        t0 = time.monotonic()
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
        self.first_start, self.last_end, self.end_wall = {}, {}, {}
        for line in p.stdout:
            now, wall = time.monotonic(), time.time()
            try:
                ev = json.loads(line)
            except ValueError:
                continue
            if ev.get("event") == "start":
                self.first_start.setdefault(ev["channel"], now)
            elif ev.get("event") == "end":
                self.last_end[ev["channel"]] = now
                self.end_wall[ev["channel"]] = wall
                if on_end:
                    on_end(self)
        self.rc = p.wait()
        self.wall = time.monotonic() - t0
        cpu1 = resource.getrusage(resource.RUSAGE_CHILDREN)
        self.cpu = (cpu1.ru_utime - cpu0.ru_utime) + (cpu1.ru_stime - cpu0.ru_stime)
        after = line_stats(work, units)
        self.line = {u: (after[u][0] - before.get(u, (0, 0))[0], after[u][1] - before.get(u, (0, 0))[1]) for u in after}

    def busy(self, ch):
        return self.last_end[ch] - self.first_start[ch]

    def line_s(self, ch):
        rx, tx = self.line.get(ch, (0, 0))
        return (rx + tx) * 11e-6  # 11 bits a byte at 1,000,000 baud

    def host_share(self, ch):
        """The part of the channel's time its line was not busy, in percent."""
        b = self.busy(ch)
        return 100.0 * (b - self.line_s(ch)) / b if b > 0 else 100.0

    def worst_share(self):
        return max((self.host_share(ch) for ch in self.last_end), default=100.0)
