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
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns  # noqa: E402

PORT = 26501
# Seconds for a machine to start its chat, and to end after "go".
START_LIMIT = 60
RUN_LIMIT = 60


def words(lines, word):
    return [line.split(" ", 3)[1:] for line in lines if line.split(" ")[:1] == [word]]


def members(lines):
    return sorted(tuple(line.split(" ", 2)[1:]) for line in lines if line.startswith("member "))


def run(ns, peer, env, lossy):
    """The three machines' (exit code, output, error output). Each starts once
    the one before it runs its chat (a sanitized build takes a second or more
    to start), so that the later Ann is the younger one of her name; their
    timelines then begin together at "go"."""
    extra = 4000 if lossy else 0
    dump, end = 8000 + extra, 9500 + extra
    plans = [["--name", "Ann", "--at", "2500", "enter", "#red", "--at", "2600", "party",
              "--at", "4000", "invite", "Bo", "--at", "5000", "say", "#red", "hello",
              "--at", "5000", "private", "Bo", "psst"],
             ["--name", "Bo", "--at", "2200", "enter", "#red"],
             ["--name", "Ann", "--at", "1500", "enter", "#blue"]]
    machines = []
    try:
        for index, plan in enumerate(plans):
            machine = ns.machine(index, [peer, "--port", str(PORT), "--ms", str(end), "--dump", str(dump),
                                         "--go"] + plan, env)
            machines.append(machine)
            if not machine.wait_line("started", START_LIMIT):
                for other in machines:
                    other.kill()
                break
        else:
            for machine in machines:
                machine.send("go\n")
        return [machine.finish(RUN_LIMIT) for machine in machines]
    finally:
        for machine in machines:
            machine.kill()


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
        results = run(ns, args.peer, env, args.case == "loss")
    titles = ("Ann", "Bo", "the later Ann")
    for title, (code, out, err) in zip(titles, results):
        if code != 0:
            failures.append("%s ended with %s" % (title, code))
    if len(results) < 3:
        failures.append("%s did not start its chat" % titles[len(results) - 1])
    if failures:
        print("lanchat: FAILED\n  " + "\n  ".join(failures))
        for title, (_, out, err) in zip(titles, results):
            print(netns.report(title, out, err))
        return 1
    ann, bo, later = [out.splitlines() for _, out, _ in results]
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
        for title, (_, out, err) in zip(titles, results):
            print(netns.report(title, out, err))
        return 1
    print("lanchat: %s passed" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
