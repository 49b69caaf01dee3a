#!/usr/bin/env python3
# Times a key in a tmux pane to the moment the pane shows what it should, without the cost of a
# tmux client started for every look at the pane: a control-mode client sends the key and is told
# of every output of the pane as the tmux server reads it; after each, the pane is looked at
# through the same client. A benchmark's tool, not a test.
#
#   pane_clock.py SOCKET TARGET KEY ROW REGEX [--start KEY2 --when REGEX2] [--timeout S]
#       SOCKET: the tmux -L name; TARGET: the pane; KEY: as send-keys takes it; ROW: the pane's
#       row (1 the top one) whose text must match REGEX. Prints the milliseconds from the key to
#       the first look that matched; exit 1 when none did within the timeout (600 s).
#       --start/--when: first KEY2 is sent, and KEY only once some row matches REGEX2 (so that
#       KEY comes while what KEY2 started is seen running); exit 2 when that never shows or ends
#       before KEY is sent.
import os
import re
import select
import subprocess
import sys
import time


class Pane:
    def __init__(self, socket, target):
        self.target = target
        self.client = subprocess.Popen(["tmux", "-L", socket, "-C", "attach", "-t", target],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.out = self.client.stdout.fileno()
        self.pending = b""
        self.replies = []           # the kind of each command sent and not yet answered, in order

    def lines(self, deadline):
        while True:
            while b"\n" in self.pending:
                line, self.pending = self.pending.split(b"\n", 1)
                yield line
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.out], [], [], left)[0]:
                return
            chunk = os.read(self.out, 1 << 16)
            if not chunk:
                return
            self.pending += chunk

    def send(self, command, kind="other"):
        self.replies.append(kind)
        self.client.stdin.write(command.encode() + b"\n")

    def attach(self):
        """The client is attached once it has answered a first command."""
        self.send("display-message -p ready")
        for line in self.lines(time.monotonic() + 10):
            if line == b"ready":
                self.replies.clear()
                return True
        return False

    def watch(self, test, deadline):
        """Looks at the pane now and after every output until test(rows) holds: True then."""
        looking, again, reply, captured = True, False, None, []
        self.send(f"capture-pane -p -t {self.target}", "capture")
        for line in self.lines(deadline):
            if reply is not None:
                if line.startswith(b"%end") or line.startswith(b"%error"):
                    kind, reply = reply, None
                    if kind != "capture":
                        continue
                    if test([row.decode("utf-8", "replace") for row in captured]):
                        return True
                    looking = again
                    again = False
                    if looking:
                        self.send(f"capture-pane -p -t {self.target}", "capture")
                else:
                    captured.append(line)
                continue
            if line.startswith(b"%begin"):
                # (flags 1: the reply to a command of this client)
                reply = self.replies.pop(0) if self.replies and line.endswith(b" 1") else "other"
                captured = []
            elif line.startswith(b"%output"):
                if looking:
                    again = True
                else:
                    looking = True
                    self.send(f"capture-pane -p -t {self.target}", "capture")
        return False

    def close(self):
        self.client.stdin.close()
        self.client.wait(timeout=10)


def main() -> int:
    args = sys.argv[1:]
    options = {}
    while len(args) >= 2 and args[-2] in ("--start", "--when", "--timeout"):
        options[args[-2]] = args[-1]
        args = args[:-2]
    for name in ("--start", "--when", "--timeout"):   # also given in any order before the end
        if name in args:
            i = args.index(name)
            options[name] = args[i + 1]
            del args[i:i + 2]
    socket, target, key, row, pattern = args[:5]
    row = int(row)
    want = re.compile(pattern)
    timeout = float(options.get("--timeout", 600))
    pane = Pane(socket, target)
    if not pane.attach():
        return 1
    if "--start" in options:
        running = re.compile(options["--when"])
        pane.send(f"send-keys -t {target} {options['--start']}")
        if not pane.watch(lambda rows: any(running.search(r) for r in rows), time.monotonic() + timeout):
            return 2
    started = time.monotonic()
    pane.send(f"send-keys -t {target} {key}")
    if not pane.watch(lambda rows: len(rows) >= row and bool(want.search(rows[row - 1])), started + timeout):
        pane.client.kill()
        return 1
    print(f"{(time.monotonic() - started) * 1000:.1f}")
    pane.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
