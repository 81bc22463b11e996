#!/usr/bin/python3
"""Start and Stop pressed many times in a row while audio flows: the real
sonvire.exe must neither crash nor hang, and must not grow.

Wine answers 0 for GetProcessHandleCount, GetGuiResources and the private
bytes of a process, so growth is read from the Linux side of the Wine
process: anonymous resident memory, open file descriptors and threads.
One ring at 60/512 is about 250 KB, so a ring leaked per cycle would grow
the process by 12 MB over 50 cycles; the bound allows 1 MB of allocator
slack. Descriptors and threads may move by a few while Wine's own audio
threads come and go.

  start_stop_cycles_test.py SOURCE_DIR BUILD_DIR PULSE_DIR [CYCLES]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from reliability_probe import bus_rate, windows_path

MEMORY_SLACK_KB = 1024
DESCRIPTOR_SLACK = 4
THREAD_SLACK = 4


def find_wine_process(program_dir):
    """The live Wine process of the sonvire.exe started in program_dir: told
    apart by its working folder, so another Sonvire on the machine (or a
    zombie of one) is never taken for it."""
    for _ in range(300):
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read().replace(b"\0", b" ").decode(errors="replace").lower()
                folder = os.readlink(f"/proc/{pid}/cwd")
                with open(f"/proc/{pid}/status") as f:
                    alive = "RssAnon" in f.read()
            except OSError:
                continue
            if alive and folder == program_dir and "sonvire.exe" in command \
                    and not any(word in command for word in ("probe", "wine-run", "setsid")):
                return int(pid)
        time.sleep(0.1)
    return None


def figures(pid):
    with open(f"/proc/{pid}/status") as f:
        status = dict(line.split(":", 1) for line in f if ":" in line)
    return {"memory_kb": int(status["RssAnon"].split()[0]),
            "descriptors": len(os.listdir(f"/proc/{pid}/fd")),
            "threads": len(os.listdir(f"/proc/{pid}/task"))}


def main():
    source, build, pulse = sys.argv[1:4]
    cycles = int(sys.argv[4]) if len(sys.argv) > 4 else 50
    env = dict(os.environ, PULSE_SERVER=f"unix:{pulse}/pulse/native")
    work = tempfile.mkdtemp(prefix="sonvire cycles ")
    shutil.copy(os.path.join(build, "bin", "sonvire.exe"), work)
    env["SONVIRE_PROBE_PROGRAM"] = windows_path(os.path.join(work, "sonvire.exe"))  # this one's window only
    wine = os.path.join(build, "wine-run.sh")
    probe_exe = os.path.join(build, "tests", "support", "sonvire-probe.exe")

    def probe(*args):
        return subprocess.run([wine, probe_exe, *args], capture_output=True, text=True, timeout=60,
                              env=env).stdout.strip()

    rate = bus_rate(source, pulse)
    feed = subprocess.Popen(["bash", "-c", f"/usr/bin/python3 '{source}/tools/audio/testsignal.py' --seconds 600 "
                             f"--rate {rate} -o - | "
                             f"pacat --playback --device=feed --format=s16le --rate={rate} --channels=2 --raw"],
                            env=env, start_new_session=True)
    sonvire = subprocess.Popen([wine, "./sonvire.exe", "-start"], cwd=work, env=env)
    failures = []
    try:
        if subprocess.run([wine, probe_exe, "wait", "60"], env=env).returncode != 0:
            failures.append("no window")
            return report(failures)
        pid = find_wine_process(work)
        if pid is None:
            failures.append("the Wine process of sonvire.exe was not found")
            return report(failures)

        def cycle():
            probe("press-start")  # Stop
            probe("press-start")  # Start again
            if sonvire.poll() is not None:
                failures.append(f"Sonvire ended during the cycles (exit {sonvire.returncode})")

        for _ in range(5):  # warm-up: Wine's audio threads and the allocator settle
            cycle()
        time.sleep(1)
        before = figures(pid)
        started = time.time()
        for _ in range(cycles):
            cycle()
            if failures:
                return report(failures)
        time.sleep(1)
        after = figures(pid)
        seconds = time.time() - started
        state = probe("status")
        print(f"{cycles} Stop/Start cycles in {seconds:.1f} s; before {before}; after {after}; {state}")
        if not state.startswith("start=Stop"):
            failures.append(f"not relaying after the cycles: {state!r}")
        if after["memory_kb"] - before["memory_kb"] > MEMORY_SLACK_KB:
            failures.append(f"memory grew by {after['memory_kb'] - before['memory_kb']} KB")
        if after["descriptors"] - before["descriptors"] > DESCRIPTOR_SLACK:
            failures.append(f"descriptors grew from {before['descriptors']} to {after['descriptors']}")
        if after["threads"] - before["threads"] > THREAD_SLACK:
            failures.append(f"threads grew from {before['threads']} to {after['threads']}")
        probe("press-start")
        probe("close")
        try:
            code = sonvire.wait(timeout=30)
            if code != 0:
                failures.append(f"exit code {code} after the close")
        except subprocess.TimeoutExpired:
            failures.append("Sonvire did not end after the close")
    finally:
        if sonvire.poll() is None:
            sonvire.kill()
        os.killpg(feed.pid, 15)
        shutil.rmtree(work, ignore_errors=True)
    return report(failures)


def report(failures):
    for failure in failures:
        print(f"FAIL: {failure}")
    print("1 passed, 0 failed" if not failures else "0 passed, 1 failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
