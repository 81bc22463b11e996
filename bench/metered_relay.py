#!/usr/bin/python3
"""Runs a relay command and meters what it costs the machine.

A relay command for tools/audio/relay-session.sh: it starts COMMAND in a
session of its own, and reads from /proc, once the relay has settled and
again when it is told to stop (TERM), the CPU time (utime + stime, all
threads) of every process that takes part in relaying:

- relay: COMMAND and its descendants, less the shells and sleeps that only
  start and watch it (for Sonvire: the Wine process of sonvire.exe);
- wine_helpers: the Wine prefix's own processes (explorer.exe, services.exe,
  ...), which are not descendants;
- wineserver: the prefix's wine server;
- daemon: the sound server;
- display: the X server of $DISPLAY (Sonvire's window is drawn there).

Each process's threads are also read from /proc/PID/task/TID/schedstat, whose
first figure is the thread's time on a CPU in nanoseconds (utime and stime
count whole clock ticks, 10 ms each, too coarse for a few ms per second):
"threads_ns", tid -> ns, for the threads alive at the snapshot (a thread
that ended in between is missing there; the ticks still hold it).

It also keeps each process's anonymous resident memory, open descriptors and
threads (Wine answers 0 for a process's handle count and private bytes, so
the Linux side is read). Only then is COMMAND stopped (TERM to its session),
so that nothing it does while stopping is counted.

  metered_relay.py --out FILE --pulse-dir DIR [--wine-prefix DIR] [--settle S]
                   [--every S] -- COMMAND [ARGS...]

--every S adds a snapshot every S seconds between the two (the soak's memory
series). The JSON file holds the snapshots; sum the roles' ticks with
role_ticks(). Exits with COMMAND's status if it ends by itself, else 0.
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import time

TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")
# Processes that only start, wait for or watch the relay: not the relay.
HARNESS_COMMANDS = {"bash", "sh", "dash", "sleep", "setsid", "timeout", "cat", "xvfb-run"}
X_SERVERS = {"Xvfb", "Xorg", "Xwayland"}
# relay-session.sh kills the group 5 s after its TERM: stop well before.
STOP_GRACE_S = 4.0


def read_stat(pid):
    """(comm, ppid, utime + stime in ticks) from /proc/PID/stat, or None."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    # comm is in parentheses and may hold spaces or parentheses itself.
    comm = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return comm, int(fields[1]), int(fields[11]) + int(fields[12])


def resources(pid):
    """Anonymous resident memory (kB), open descriptors and threads."""
    figures = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("RssAnon:"):
                    figures["rss_anon_kb"] = int(line.split()[1])
        figures["descriptors"] = len(os.listdir(f"/proc/{pid}/fd"))
        figures["threads"] = len(os.listdir(f"/proc/{pid}/task"))
    except OSError:
        pass
    return figures


def processes():
    """pid -> (comm, ppid, ticks) for every process still there."""
    table = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            stat = read_stat(int(name))
            if stat:
                table[int(name)] = stat
    return table


def descendants(table, root):
    children = {}
    for pid, (_, ppid, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().decode(errors="replace").split("\0")
    except OSError:
        return []


def is_harness(pid, comm):
    """A shell (a script runs under its interpreter, whatever its name) or
    one of the small tools that start and watch the relay."""
    try:
        program = os.path.basename(os.readlink(f"/proc/{pid}/exe"))
    except OSError:
        program = comm
    return program in HARNESS_COMMANDS or comm in HARNESS_COMMANDS


def cwd_of(pid):
    try:
        return os.readlink(f"/proc/{pid}/cwd")
    except OSError:
        return ""


def wineserver_directory(prefix):
    """The wine server of a prefix works in a directory named after the
    prefix's device and inode: server-<dev>-<inode>, both in hex."""
    info = os.stat(prefix)
    return f"server-{info.st_dev:x}-{info.st_ino:x}"


def roles(table, child, pulse_dir, prefix):
    """pid -> role for the processes that take part in relaying."""
    found = {}
    # The command itself may become the relay (a script that execs it).
    for pid in [child] + descendants(table, child):
        if pid in table and not is_harness(pid, table[pid][0]):
            found[pid] = "relay"
    try:
        with open(os.path.join(pulse_dir, "pulse", "pid")) as f:
            found[int(f.read().split()[0])] = "daemon"
    except (OSError, ValueError, IndexError):
        pass
    display = os.environ.get("DISPLAY", "")
    for pid, (comm, _, _) in table.items():
        if display and comm in X_SERVERS and display in command_line(pid):
            found[pid] = "display"
    if prefix:
        prefix = os.path.realpath(prefix)
        server_dir = wineserver_directory(prefix)
        for pid, (comm, _, _) in table.items():
            if pid in found:
                continue
            cwd = cwd_of(pid)
            if comm.startswith("wineserver") and os.path.basename(cwd) == server_dir:
                found[pid] = "wineserver"
            elif cwd == prefix or cwd.startswith(prefix + os.sep):
                found[pid] = "wine_helpers"
    return found


def thread_ticks(pid):
    """tid -> [name, ticks] for each thread of a process."""
    threads = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return threads
    for tid in tids:
        stat = read_stat(f"{pid}/task/{tid}")
        if stat:
            threads[tid] = [stat[0], stat[2]]
    return threads


def thread_nanoseconds(pid):
    """tid -> nanoseconds on a CPU, for each thread of a process (schedstat's
    first field), or {} where the kernel keeps no schedstat."""
    threads = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return threads
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                threads[tid] = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return threads


def snapshot(child, pulse_dir, prefix):
    table = processes()
    taken = {"time": time.monotonic(), "processes": {}}
    for pid, role in roles(table, child, pulse_dir, prefix).items():
        if pid in table:
            comm, _, ticks = table[pid]
            taken["processes"][str(pid)] = dict(role=role, comm=comm, ticks=ticks,
                                                threads_ns=thread_nanoseconds(pid), **resources(pid))
            if role == "relay":  # where in the relay the time goes
                taken["processes"][str(pid)]["threads_ticks"] = thread_ticks(pid)
    return taken


def role_ticks(first, last):
    """CPU ticks per role between two snapshots; a process that appeared in
    between counts from its start."""
    totals = {}
    for pid, process in last["processes"].items():
        before = first["processes"].get(pid, {}).get("ticks", 0)
        totals[process["role"]] = totals.get(process["role"], 0) + process["ticks"] - before
    return totals


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True)
    parser.add_argument("--pulse-dir", required=True)
    parser.add_argument("--wine-prefix")
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds after the start before the first snapshot (default 3)")
    parser.add_argument("--every", type=float, help="a snapshot every S seconds in between")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no relay command")

    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(True))
    signal.signal(signal.SIGINT, lambda *_: stop.append(True))
    child = subprocess.Popen(command, start_new_session=True)
    started = time.monotonic()
    record = {"command": command, "ticks_per_second": TICKS_PER_SECOND, "snapshots": []}
    next_snapshot = started + args.settle
    while not stop and child.poll() is None:
        if time.monotonic() >= next_snapshot:
            record["snapshots"].append(snapshot(child.pid, args.pulse_dir, args.wine_prefix))
            next_snapshot = time.monotonic() + args.every if args.every else float("inf")
        time.sleep(0.05)
    ended_by_itself = child.poll() is not None
    if not ended_by_itself:
        record["snapshots"].append(snapshot(child.pid, args.pulse_dir, args.wine_prefix))
        try:
            os.killpg(child.pid, signal.SIGTERM)
            child.wait(timeout=STOP_GRACE_S)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
        except ProcessLookupError:
            child.wait()
    record["ended_by_itself"] = ended_by_itself
    record["exit_status"] = child.returncode
    if len(record["snapshots"]) >= 2:
        first, last = record["snapshots"][0], record["snapshots"][-1]
        record["seconds"] = round(last["time"] - first["time"], 3)
        record["ticks"] = role_ticks(first, last)
    with open(args.out, "w") as f:
        json.dump(record, f, indent=1)
    return child.returncode if ended_by_itself else 0


if __name__ == "__main__":
    sys.exit(main())
