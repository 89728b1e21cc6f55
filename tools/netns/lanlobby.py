#!/usr/bin/env python3
"""LAN lobbies of separate machines, each in a network namespace of its own
on one bridge (tools/netns/netns.py), driven through tools/lobby_peer.

    lanlobby.py --peer BIN --case NAME [--python NETPEER]

Cases:
  join      a host and two players: the first lists the game within 1.1 s
            and gets slot 1, the second slot 2; every player's key tables
            end equal to the host's (keys set by one reach the host and the
            other).
  full      an 8-slot game and eight joiners: seven get slots 1 to 7, the
            last one result 2.
  stop      a host that stops answering leaves the player's list 2,000 ms
            after its last answer (about 1,000 to 2,000 ms after it stopped).
  loss      "join" with 10 % loss on every machine's sends.
  python    a Python player (netpeer.py lan-join) joins a C++ host, and a
            C++ player joins a Python host (netpeer.py lan-host).
Exit codes: 0 passed, 1 failed, 77 skipped (not root, or no namespaces).
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns  # noqa: E402

PORT = 26500


def wait_for(process, word, limit=20.0):
    """Reads the machine's lines until one begins with the word (a host is
    up once it prints "hosting"); the lines read are kept for lines_of."""
    process.early = []
    start = time.monotonic()
    while time.monotonic() - start < limit:
        line = process.stdout.readline()
        if not line:
            break
        process.early.append(line.rstrip("\n"))
        if line.split()[:1] == [word]:
            return
    text = "\n".join(process.early)
    if not line:
        # The machine ended: its error output says why.
        process.wait()
        text += "\n" + process.stderr.read()
    raise SystemExit("lanlobby: no %r line from a machine (exit %s):\n%s" % (word, process.poll(), text))


def lines_of(process, limit):
    early = getattr(process, "early", [])
    try:
        out, err = process.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        raise SystemExit("lanlobby: a machine ran over its time:\n" + out + err)
    if process.returncode != 0:
        raise SystemExit("lanlobby: a machine failed (%d):\n%s%s" % (process.returncode, out, err))
    return early + out.splitlines()


def field(lines, word):
    return [line.split() for line in lines if line.split()[:1] == [word]]


def tables(lines):
    return sorted(tuple(parts[1:]) for parts in field(lines, "table"))


def check(condition, text, failures):
    if not condition:
        failures.append(text)


def case_join(ns, peer, env, failures, lossy=False):
    # Under loss a listing or a join can take a few tries more, so the
    # machines run longer and the players may meet the host in either order.
    extra = 3000 if lossy else 0
    host = ns.popen(0, [peer, "host", "--port", str(PORT), "--max", "8", "--name", "Ann", "--ms", str(6000 + extra)],
                    env)
    wait_for(host, "hosting")
    one = ns.popen(1, [peer, "join", "--port", str(PORT), "--key", "1=alpha", "--key", "4=one",
                       "--ms", str(6500 + extra)], env)
    time.sleep(1.5)
    two = ns.popen(2, [peer, "join", "--port", str(PORT), "--key", "2=beta", "--ms", str(5000 + extra)], env)
    host_lines, one_lines, two_lines = lines_of(host, 40), lines_of(one, 40), lines_of(two, 40)
    slot_one = [j[2] for j in field(one_lines, "joined")]
    slot_two = [j[2] for j in field(two_lines, "joined")]
    if not lossy:
        browsing = int(field(one_lines, "browsing")[0][1])
        listed = field(one_lines, "listed")
        check(listed and int(listed[0][1]) - browsing <= 1100, "the game is listed within 1.1 s: %s" % listed,
              failures)
        check(slot_one == ["1"], "the first player gets slot 1: %s" % slot_one, failures)
        check(slot_two == ["2"], "the second player gets slot 2: %s" % slot_two, failures)
    check(sorted(slot_one + slot_two) == ["1", "2"], "the players get slots 1 and 2: %s %s" % (slot_one, slot_two),
          failures)
    if failures:
        return
    expected = sorted([(slot_one[0], "1", b"alpha".hex()), (slot_one[0], "4", b"one".hex()),
                       (slot_two[0], "2", b"beta".hex())])
    check(tables(host_lines) == expected, "the host's tables: %s" % tables(host_lines), failures)
    check(tables(one_lines) == expected, "the first player's tables: %s" % tables(one_lines), failures)
    check(tables(two_lines) == expected, "the second player's tables: %s" % tables(two_lines), failures)


def case_full(ns, peer, env, failures):
    host = ns.popen(0, [peer, "host", "--port", str(PORT), "--max", "8", "--ms", "7000"], env)
    wait_for(host, "hosting")
    players = [ns.popen(1 + i % 2, [peer, "join", "--port", str(PORT), "--ms", "6000"], env) for i in range(8)]
    lines_of(host, 30)
    results = []
    for p in players:
        lines = lines_of(p, 30)
        results += ["slot " + j[2] for j in field(lines, "joined")] + ["refused " + r[2] for r in field(lines, "refused")]
    check(sorted(results) == sorted(["slot %d" % i for i in range(1, 8)] + ["refused 2"]),
          "seven slots and one refusal with 2: %s" % sorted(results), failures)


def case_stop(ns, peer, env, failures):
    host = ns.popen(0, [peer, "host", "--port", str(PORT), "--max", "4", "--ms", "2500"], env)
    wait_for(host, "hosting")
    one = ns.popen(1, [peer, "browse", "--port", str(PORT), "--ms", "6000"], env)
    host_lines, one_lines = lines_of(host, 30), lines_of(one, 30)
    stopped = int(field(host_lines, "stopping")[0][1])
    unlisted = field(one_lines, "unlisted")
    check(unlisted, "the game leaves the list", failures)
    if unlisted:
        gone = int(unlisted[0][1]) - stopped
        # 2,000 ms after the last answer, which came at most a query
        # interval before the host stopped (a little slack for a loaded
        # machine's scheduling).
        check(900 <= gone <= 2500, "removed %d ms after the host stopped" % gone, failures)


def case_python(ns, peer, netpeer, env, failures):
    # Generous times: a Python process on a loaded machine starts slowly,
    # and the player stays until after the host has written its tables.
    host = ns.popen(0, [peer, "host", "--port", str(PORT), "--max", "4", "--ms", "7000"], env)
    wait_for(host, "hosting")
    py = ns.popen(1, [sys.executable, netpeer, "lan-join", "--port", str(PORT), "--key", "3=py",
                      "--max-seconds", "10"], env)
    host_lines, py_lines = lines_of(host, 30), lines_of(py, 30)
    check(("1", "3", b"py".hex()) in tables(host_lines), "the Python player's key at the host: %s"
          % tables(host_lines), failures)
    check(any(line.startswith("joined 1") for line in py_lines), "the Python player gets slot 1: %s" % py_lines,
          failures)
    pyhost = ns.popen(0, [sys.executable, netpeer, "lan-host", "--port", str(PORT), "--max", "4",
                          "--max-seconds", "8"], env)
    wait_for(pyhost, "hosting")
    one = ns.popen(1, [peer, "join", "--port", str(PORT), "--key", "5=cpp", "--ms", "6000"], env)
    pyhost_lines, one_lines = lines_of(pyhost, 30), lines_of(one, 30)
    check([j[2] for j in field(one_lines, "joined")] == ["1"], "the C++ player gets slot 1 of the Python host",
          failures)
    check("key 1 5 %s" % b"cpp".hex() in pyhost_lines, "the C++ player's key at the Python host: %s"
          % pyhost_lines, failures)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--peer", required=True)
    parser.add_argument("--case", required=True, choices=["join", "full", "stop", "loss", "python"])
    parser.add_argument("--python")
    args = parser.parse_args()
    if not netns.available():
        print("lanlobby: network namespaces are not available here (needs root); skipped")
        return 77
    failures = []
    with netns.Namespaces(3) as ns:
        env = {}
        if args.case == "loss":
            env["QUANDOR_NET_FAULTS"] = "seed=%d,loss=10" % (os.getpid() % 1000 + 1)
            case_join(ns, args.peer, env, failures, lossy=True)
        elif args.case == "join":
            case_join(ns, args.peer, env, failures)
        elif args.case == "full":
            case_full(ns, args.peer, env, failures)
        elif args.case == "stop":
            case_stop(ns, args.peer, env, failures)
        else:
            case_python(ns, args.peer, args.python, env, failures)
    for text in failures:
        print("FAILED: " + text)
    print("lanlobby %s: %s" % (args.case, "failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
