#!/usr/bin/env python3
"""The LAN chat of three machines, each in a network namespace of its own on
one bridge (tools/netns/netns.py), driven through tools/lanchat_peer.

    lanchat.py --peer BIN --case NAME

Machines: "Ann", "Bo", and a second "Ann" started later. Ann and Bo enter
#red, the later Ann enters #blue; Ann leads a party and invites Bo, says
something in #red and sends Bo a private message.
Cases:
  basic  the later Ann becomes "Ann (1)"; the #red message reaches Bo and
         not the later Ann; the private message reaches Bo only; Bo ends in
         Ann's party (notification 26); every lobby ends with the same
         channel membership.
  loss   the same with 10 % loss on every machine's sends: the membership
         still ends equal everywhere.
Exit codes: 0 passed, 1 failed, 77 skipped (not root, or no namespaces).
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns  # noqa: E402

PORT = 26501


def finish(process, limit):
    try:
        out, err = process.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        raise SystemExit("lanchat: a machine ran over its time:\n" + out + err)
    if process.returncode != 0:
        raise SystemExit("lanchat: a machine failed (%d):\n%s%s" % (process.returncode, out, err))
    return out.splitlines()


def words(lines, word):
    return [line.split(" ", 3)[1:] for line in lines if line.split(" ")[:1] == [word]]


def members(lines):
    return sorted(tuple(line.split(" ", 2)[1:]) for line in lines if line.startswith("member "))


def run(ns, peer, env, lossy):
    # Every machine writes its membership at about the same moment, before
    # any of them shuts its chat down.
    extra = 4000 if lossy else 0
    dump, end = 8000 + extra, 9500 + extra
    ann = ns.popen(0, [peer, "--name", "Ann", "--port", str(PORT), "--ms", str(end), "--dump", str(dump),
                       "--at", "2500", "enter", "#red", "--at", "2600", "party",
                       "--at", "4000", "invite", "Bo", "--at", "5000", "say", "#red", "hello",
                       "--at", "5000", "private", "Bo", "psst"], env)
    time.sleep(0.3)
    bo = ns.popen(1, [peer, "--name", "Bo", "--port", str(PORT), "--ms", str(end - 300), "--dump", str(dump - 300),
                      "--at", "2200", "enter", "#red"], env)
    time.sleep(1.5)
    later = ns.popen(2, [peer, "--name", "Ann", "--port", str(PORT), "--ms", str(end - 1800),
                         "--dump", str(dump - 1800), "--at", "1500", "enter", "#blue"], env)
    return finish(ann, 60), finish(bo, 60), finish(later, 60)


def names(lines):
    return [line[len("name "):] for line in lines if line.startswith("name ")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--peer", required=True)
    parser.add_argument("--case", required=True, choices=["basic", "loss"])
    args = parser.parse_args()
    if not netns.available():
        print("lanchat: network namespaces are not available here (needs root); skipped")
        return 77
    failures = []

    def check(condition, text):
        if not condition:
            failures.append(text)

    with netns.Namespaces(3) as ns:
        env = {}
        if args.case == "loss":
            env["QUANDOR_NET_FAULTS"] = "seed=%d,loss=10" % (os.getpid() % 1000 + 1)
        ann, bo, later = run(ns, args.peer, env, args.case == "loss")
    expected = sorted([("#red", "Ann"), ("#red", "Bo"), ("#LANPartyAnn", "Ann"), ("#LANPartyAnn", "Bo"),
                       ("#blue", "Ann (1)")])
    check(names(later) == ["Ann (1)"], "the later Ann's name: %s" % names(later))
    check(names(ann) == ["Ann"], "the first Ann keeps her name: %s" % names(ann))
    for name, lines in (("Ann", ann), ("Bo", bo), ("the later Ann", later)):
        check(members(lines) == expected, "%s's channel membership: %s" % (name, members(lines)))
    if args.case == "basic":
        check(words(bo, "chat") == [["#red", "Ann", "hello"]], "Bo's chat: %s" % words(bo, "chat"))
        check(words(later, "chat") == [], "the later Ann hears no #red chat: %s" % words(later, "chat"))
        check(words(bo, "private") == [["Ann", "psst"]], "Bo's private messages: %s" % words(bo, "private"))
        check(words(later, "private") == [] and words(ann, "private") == [],
              "nobody else shows the private message")
        check(["partyjoined"] in [line.split() for line in bo], "Bo joined Ann's party")
    if failures:
        print("lanchat: FAILED\n  " + "\n  ".join(failures))
        print("Ann:\n  " + "\n  ".join(ann) + "\nBo:\n  " + "\n  ".join(bo) + "\nlater Ann:\n  " + "\n  ".join(later))
        return 1
    print("lanchat: %s passed" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
