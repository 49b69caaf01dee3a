#!/usr/bin/env python3
# Times a key in a tmux pane to the moment the pane shows what it should, without the cost of a
# tmux client started for every look at the pane: a control-mode client sends the key and is told
# of every output of the pane as the tmux server reads it; after each, the pane is looked at
# through the same client. A benchmark's tool, not a test.
#
#   pane_clock.py SOCKET TARGET KEY ROW REGEX [TIMEOUT_S]
#       SOCKET: the tmux -L name; TARGET: the pane; KEY: as send-keys takes it; ROW: the pane's
#       row (1 the top one) whose text must match REGEX. Prints the milliseconds from the key to
#       the first look that matched; exit 1 when none did within TIMEOUT_S (600).
import os
import re
import select
import subprocess
import sys
import time


def main() -> int:
    socket, target, key, row, pattern = sys.argv[1:6]
    timeout = float(sys.argv[6]) if len(sys.argv) > 6 else 600.0
    want = re.compile(pattern)
    row = int(row)
    client = subprocess.Popen(["tmux", "-L", socket, "-C", "attach", "-t", target],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    out = client.stdout.fileno()
    pending = b""

    def lines(deadline):
        nonlocal pending
        while True:
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                yield line
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([out], [], [], left)[0]:
                return
            chunk = os.read(out, 1 << 16)
            if not chunk:
                return
            pending += chunk

    replies = []        # what each command sent and not yet answered is, in order

    def send(command, kind):
        replies.append(kind)
        client.stdin.write(command.encode() + b"\n")

    # The client is attached once it has answered a first command.
    send("display-message -p ready", "other")
    deadline = time.monotonic() + 10
    for line in lines(deadline):
        if line == b"ready":
            replies.clear()
            break
    else:
        return 1

    looking = False     # a capture asked for and not answered yet
    again = False       # output came meanwhile: look once more after it
    reply = None        # the kind of the reply being read, None between replies
    captured = []
    started = time.monotonic()
    send(f"send-keys -t {target} {key}", "other")
    deadline = started + timeout
    for line in lines(deadline):
        if reply is not None:
            if line.startswith(b"%end") or line.startswith(b"%error"):
                kind, reply = reply, None
                if kind != "capture":
                    continue
                text = captured[row - 1].decode("utf-8", "replace") if len(captured) >= row else ""
                if want.search(text):
                    print(f"{(time.monotonic() - started) * 1000:.1f}")
                    client.stdin.close()
                    client.wait()
                    return 0
                looking = False
                if again:
                    again = False
                    looking = True
                    send(f"capture-pane -p -t {target}", "capture")
            else:
                captured.append(line)
            continue
        if line.startswith(b"%begin"):
            # (flags 1: the reply to a command of this client)
            reply = replies.pop(0) if replies and line.endswith(b" 1") else "other"
            captured = []
            continue
        if line.startswith(b"%output"):
            if looking:
                again = True
            else:
                looking = True
                send(f"capture-pane -p -t {target}", "capture")
    client.kill()
    return 1


if __name__ == "__main__":
    sys.exit(main())
