#!/usr/bin/env python3
"""A LAN game started from the staging room on separate machines, each in a
network namespace of its own on one bridge (tools/netns/netns.py), every
machine a `simrun --lan` process driven by tools/simrun/lan/host.lua or
join.lua.

    lanstart.py --simrun BIN --scripts DIR [--players N] [--steps S] [--faults SPEC]

Every machine must record GL_STARTING, GL_PLAYERSET and GL_START, print the
same start parameters ("map" and "player" lines) with its own number, open the game session
with the same id (the host lobby's id + 1) at its own queue index, play the
skirmish map with every machine's scripted commands to the steps with the
same map checksums and commands run everywhere, and end without a
desynchronisation. Every run ends by itself
within its limit and removes its namespaces.
Exit codes: 0 passed, 1 failed, 77 skipped (not root, or no namespaces).
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--simrun", required=True)
    parser.add_argument("--scripts", required=True)
    parser.add_argument("--players", type=int, default=2)
    parser.add_argument("--steps", type=int, default=200)
    parser.add_argument("--faults", default="")
    parser.add_argument("--limit", type=int, default=240)
    parser.add_argument("--kill-at", type=int, default=0,
                        help="the last machine ends at this step without a word")
    parser.add_argument("--other-version", action="store_true",
                        help="the last machine's game data has another checksum")
    args = parser.parse_args()
    if not netns.available():
        print("lanstart: network namespaces are not available here (needs root); skipped")
        return 77
    env = {"QUANDOR_NET_FAULTS": args.faults} if args.faults else {}
    common = ["--players", str(args.players), "--steps", str(args.steps), "--limit", str(args.limit * 1000 - 20000)]
    with netns.Namespaces(args.players) as ns:
        machines = [ns.popen(0, [args.simrun, "--lan", "host", os.path.join(args.scripts, "host.lua"),
                                 "--name", "Host"] + common, env)]
        time.sleep(1.0)
        for i in range(1, args.players):
            extra = []
            if i == args.players - 1 and args.kill_at:
                extra += ["--die-at", str(args.kill_at)]
            if i == args.players - 1 and args.other_version:
                extra += ["--checksum", "2"]
            machines.append(ns.popen(i, [args.simrun, "--lan", "join", os.path.join(args.scripts, "join.lua"),
                                         "--name", "Guest%d" % i] + common + extra, env))
        results = [netns.finish(p, args.limit) for p in machines]
    failures = []
    outputs = [out.splitlines() for _, out, _ in results]

    def lines(out, word):
        return [line for line in out if line.split(" ")[:1] == [word]]

    last = args.players - 1
    for i, (code, _, _) in enumerate(results):
        expected = 3 if args.kill_at and i == last else 0
        if code != expected:
            failures.append("machine %d ended with %s" % (i, code))
    if args.kill_at:
        if lines(outputs[last], "dying") != ["dying %d" % args.kill_at]:
            failures.append("the last machine did not end at step %d" % args.kill_at)
        # Every survivor drops it (by its queue index) and removes it at one
        # and the same step.
        own = lines(outputs[last], "session")
        index = own[0].split()[2] if own else "?"
        removed = [lines(out, "removed") for out in outputs[:last]]
        if any(r != removed[0] for r in removed) or len(removed[0]) != 1 or \
                removed[0][0].split()[1] != index:
            failures.append("the removal of the killed machine: %s" % removed)
        for i, out in enumerate(outputs[:last]):
            if lines(out, "drop") != ["drop %s" % index]:
                failures.append("machine %d's drops: %s" % (i, lines(out, "drop") + lines(out, "dropped")))
    else:
        # Nobody is dropped: a machine that ends first stays until the others
        # have its last events.
        for i, out in enumerate(outputs):
            if lines(out, "dropped"):
                failures.append("machine %d's drops: %s" % (i, lines(out, "dropped")))
    if args.other_version:
        # Every other machine names the one of another version in its chat
        # and the game goes on.
        for i, out in enumerate(outputs[:last]):
            chat = [line for line in out if line.startswith("chat ")]
            if chat != ["chat net_checksumdifferent Guest%d" % last]:
                failures.append("machine %d's chat: %s" % (i, chat))
    for i, out in enumerate(outputs):
        if args.kill_at and i == last:
            continue
        events = [line[len("event "):] for line in lines(out, "event")]
        for name in ("GL_STARTING", "GL_PLAYERSET", "GL_START"):
            if name not in events:
                failures.append("machine %d recorded no %s" % (i, name))
        reached = [int(line.split()[1]) for line in lines(out, "reached")]
        if not reached or reached[0] < args.steps:
            failures.append("machine %d reached %s of %d steps" % (i, reached, args.steps))
        if "done" not in out:
            failures.append("machine %d did not finish" % i)
    # The map played on every machine alike: the same checksums every 50
    # steps up to the steps asked for, and the same scripted commands run.
    survivors = [out for i, out in enumerate(outputs) if not (args.kill_at and i == last)]
    sums = [lines(out, "sum") for out in survivors]
    if len(sums[0]) != args.steps // 50 or any(s != sums[0] for s in sums):
        failures.append("the map checksums: %s" % sums)
    commands = [lines(out, "commands") for out in survivors]
    if any(c != commands[0] for c in commands) or len(commands[0]) != 1 or commands[0][0] == "commands 0":
        failures.append("the commands run: %s" % commands)
    for i, out in enumerate(outputs):
        if lines(out, "map") and any(line.startswith("map failed") for line in out):
            failures.append("machine %d's map failed" % i)
    starts = [[line for line in lines(out, "map") if not line.startswith("map failed")] + lines(out, "player")
              for out in outputs]
    if any(s != starts[0] for s in starts) or not starts[0]:
        failures.append("the start parameters differ: %s" % starts)
    locals_ = sorted(int(line.split()[1]) for out in outputs for line in lines(out, "local"))
    if locals_ != list(range(1, args.players + 1)):
        failures.append("the local numbers: %s" % locals_)
    sessions = [lines(out, "session") for out in outputs]
    ids = set(s[0].split()[1] for s in sessions if s)
    slots = sorted(int(s[0].split()[2]) for s in sessions if s)
    if len(ids) != 1 or slots != list(range(args.players)):
        failures.append("the game sessions: %s" % sessions)
    if failures:
        print("lanstart: FAILED\n  " + "\n  ".join(failures))
        for i, (_, out, err) in enumerate(results):
            print(netns.report("machine %d" % i, out, err))
        return 1
    print("lanstart: %d machines passed" % args.players)
    return 0


if __name__ == "__main__":
    sys.exit(main())
