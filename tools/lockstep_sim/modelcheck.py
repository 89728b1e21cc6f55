#!/usr/bin/env python3
"""Model checks of the lockstep game on the loopback network.

Starts one lockstep_sim process per slot (or the Python peer of
tools/netpeer for the slots given with --python), lets them play with the
socket layer's fault shim set, and checks what every process printed:
the same state hash at every step, no desync (code 7), and for the cases
with a failing player that the survivors heard it silent (code 6) from the
silence threshold on, dropped it, removed it at the same step and went on
equal. Every run ends by itself within --limit seconds.

  modelcheck.py --sim BIN[,BIN...] --players N --steps K [--case CASE]
                [--python SLOT] [--faults TEXT] [--port P] [--limit S]

CASE: plain, sigstop, sigkill or withhold (SIGKILL after the dying slot's
last packets were kept from some peers). With several binaries the slots
take them in turn (mixed builds in one game).
"""
import argparse
import os
import signal
import subprocess
import sys
import threading
import time

SILENT_MS = 2000


class Player:
    def __init__(self, slot, argv, env):
        self.slot = slot
        self.lines = []
        self.steps = {}
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     env=env, text=True, bufsize=1)
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.proc.stdout:
            line = line.strip()
            self.lines.append(line)
            parts = line.split()
            if parts and parts[0] == "step" and len(parts) >= 3:
                self.steps[int(parts[1])] = parts[2]

    def last_step(self):
        return max(self.steps) if self.steps else 0

    def events(self, kind):
        return [line.split() for line in self.lines if line.startswith(kind + " ")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True)
    parser.add_argument("--players", type=int, default=2)
    parser.add_argument("--steps", type=int, default=3000)
    parser.add_argument("--case", default="plain", choices=["plain", "sigstop", "sigkill", "withhold"])
    parser.add_argument("--python", type=int, action="append", default=[])
    parser.add_argument("--faults", default="loss=5,delay=50,jitter=20,dup=1,reorder=1")
    parser.add_argument("--seed", type=int, default=11)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--limit", type=int, default=280)
    args = parser.parse_args()

    sims = args.sim.split(",")
    port = args.port or 20000 + (os.getpid() * 16) % 40000
    victim = args.players - 1 if args.case != "plain" else -1
    fail_step = max(10, args.steps // 3)
    here = os.path.dirname(os.path.abspath(__file__))
    netpeer = os.path.join(here, "..", "netpeer", "netpeer.py")

    for attempt in range(3):
        players = start_players(args, sims, port + attempt * 16, victim, fail_step, netpeer)
        time.sleep(1.0)
        # A port taken by someone else stops a player at once (code 2): try
        # the next ports.
        if not any(p.proc.poll() == 2 for p in players):
            break
        for p in players:
            if p.proc.poll() is None:
                p.proc.kill()
            p.proc.wait()
    return check(args, players, victim, fail_step)


def start_players(args, sims, port, victim, fail_step, netpeer):
    players = []
    for slot in range(args.players):
        env = dict(os.environ)
        env.setdefault("QUANDOR_NET_ALLOW", "127.0.0.0/8")
        env["QUANDOR_NET_FAULTS"] = "seed=%d,%s" % (args.seed * 31 + slot, args.faults)
        common = ["--slot", str(slot), "--players", str(args.players), "--port", str(port),
                  "--steps", str(args.steps), "--seed", str(args.seed),
                  "--max-seconds", str(args.limit - 20)]
        if slot == victim and args.case in ("sigkill", "withhold"):
            common += ["--die-at-step", str(fail_step)]
            if args.case == "withhold":
                # The last packets go only to the lower half of the others.
                common += ["--withhold-from", str(fail_step - 2),
                           "--withhold-to", ",".join(str(s) for s in range(victim // 2, victim))]
        if slot in args.python:
            argv = [sys.executable, netpeer, "lockstep", "--classes-from", sims[0]] + common
        else:
            argv = [sims[slot % len(sims)]] + common
        players.append(Player(slot, argv, env))
    return players


def check(args, players, victim, fail_step):
    start = time.monotonic()
    stopped = False
    while any(p.proc.poll() is None for p in players):
        if time.monotonic() - start > args.limit:
            break
        if args.case == "sigstop" and not stopped and players[victim].last_step() >= fail_step:
            players[victim].proc.send_signal(signal.SIGSTOP)
            stopped = True
        survivors = [p for p in players if p.slot != victim]
        if stopped and all(p.proc.poll() is not None for p in survivors):
            break
        time.sleep(0.05)
    for p in players:
        if p.proc.poll() is None:
            p.proc.kill()
    for p in players:
        p.proc.wait()
        p.reader.join(timeout=5)
    elapsed = time.monotonic() - start

    errors = []
    survivors = [p for p in players if p.slot != victim]
    reference = survivors[0].steps
    # The failing player agrees up to the step the others removed it at;
    # past it, its own machine still counts itself in.
    removal = [int(e[2]) for e in survivors[0].events("removed") if int(e[1]) == victim]
    for p in players:
        code = p.proc.returncode
        if p.slot != victim and code != 0:
            errors.append("slot %d ended with %s" % (p.slot, code))
        if p.events("desync"):
            errors.append("slot %d reported a desync: %s" % (p.slot, p.events("desync")))
        wanted = args.steps if p.slot != victim else min([p.last_step(), args.steps] + removal)
        for step in range(1, wanted + 1):
            if step not in p.steps:
                errors.append("slot %d printed no step %d" % (p.slot, step))
                break
            if p.steps[step] != reference.get(step):
                errors.append("slot %d differs at step %d" % (p.slot, step))
                break
    if victim >= 0:
        removed = set()
        for p in survivors:
            silent = [e for e in p.events("silent") if int(e[1]) == victim]
            if not silent or int(silent[0][2]) < SILENT_MS:
                errors.append("slot %d: no silence report of slot %d from %d ms: %s" %
                              (p.slot, victim, SILENT_MS, silent))
            gone = [e for e in p.events("removed") if int(e[1]) == victim]
            if not gone:
                errors.append("slot %d never removed slot %d" % (p.slot, victim))
            else:
                removed.add(int(gone[0][2]))
        if args.case == "withhold":
            # Relays are taken only once a machine's drop has begun (on its
            # own silence or on another's request, whichever comes first),
            # so what it held then came from the victim alone.
            relayed = 0
            for p in survivors:
                held = [e for e in p.events("dropping") if int(e[1]) == victim]
                done = [e for e in p.events("resolved") if int(e[1]) == victim]
                if held and done and int(done[0][2]) > int(held[0][3]):
                    relayed += 1
            if relayed == 0:
                errors.append("no survivor needed the others' relays")
        if len(removed) > 1:
            errors.append("slot %d was removed at different steps: %s" % (victim, sorted(removed)))
    label = "%s %d players %d steps%s" % (args.case, args.players, args.steps,
                                          " python %s" % args.python if args.python else "")
    if errors:
        print("FAIL %s (%.1f s)" % (label, elapsed))
        for e in errors[:20]:
            print("  " + e)
        for p in players:
            print("  slot %d last lines: %s" % (p.slot, [l for l in p.lines if not l.startswith("step")][-6:]))
        return 1
    notes = []
    for p in survivors:
        held = [e for e in p.events("dropping") if int(e[1]) == victim]
        done = [e for e in p.events("resolved") if int(e[1]) == victim]
        if held and done:
            notes.append("slot %d held %s, after the relays %s" % (p.slot, held[0][3], done[0][2]))
    print("ok %s in %.1f s%s" % (label, elapsed, ("; " + "; ".join(notes)) if notes else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
