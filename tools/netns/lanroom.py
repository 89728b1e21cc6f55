#!/usr/bin/env python3
"""Two LAN lobbies' staging room through the real notification path, each
machine in a network namespace of its own (tools/netns/netns.py), driven by
tools/simrun/lan/lobby_host.lua and lobby_join.lua through `simrun --lan`.

    lanroom.py --simrun BIN --scripts DIR

The host ("Host", lobby slot 0) takes race 2 and colour 3 and says "hi";
the guest ("Guest1", lobby slot 1) joins, takes race 3 and colour 5, asks
for position 4 and says "hello"; both get ready. Each machine's staging
chat events must be exactly the expected list below, and its slot views
(the fields of its GL_SLOTCHANGED events merged per position, the last
value winning) the expected table.
Exit codes: 0 passed, 1 failed, 77 skipped (not root, or no namespaces).
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns  # noqa: E402

CHAT_HOST = ["GLCHAT_PLAYERJOIN argId=1 argPlayer=Guest1",
             "GLCHAT_MESSAGE argText=hi argPlayer=Host argId=0",
             "GLCHAT_MESSAGE argText=hello argPlayer=Guest1 argId=1"]
CHAT_GUEST = ["GLCHAT_PLAYERJOIN argId=0 argPlayer=Host",
              "GLCHAT_MESSAGE argText=hi argPlayer=Host argId=0",
              "GLCHAT_MESSAGE argText=hello argPlayer=Guest1 argId=1"]


def views(host_is_local):
    """The expected view of positions 1 and 2 (colours are 1-based)."""
    return {
        "1": {"id": "0", "type": "player", "name": "Host", "race": "2", "color": "3", "ready": "true",
              "slotchangeindicator": "false", "localplayer": "true" if host_is_local else "false"},
        "2": {"id": "1", "type": "player", "name": "Guest1", "race": "3", "color": "5", "ready": "true",
              "slotchangeindicator": "true", "localplayer": "false" if host_is_local else "true"},
    }


def merged_views(lines):
    out = {}
    for line in lines:
        if not line.startswith("event GL_SLOTCHANGED argData={"):
            continue
        fields = dict(f.split("=", 1) for f in line[len("event GL_SLOTCHANGED argData={"):-1].split(","))
        out.setdefault(fields["slot"], {}).update(fields)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--simrun", required=True)
    parser.add_argument("--scripts", required=True)
    args = parser.parse_args()
    if not netns.available():
        print("lanroom: network namespaces are not available here (needs root); skipped")
        return 77
    with netns.Namespaces(2) as ns:
        host = ns.popen(0, [args.simrun, "--lan", "host", os.path.join(args.scripts, "lobby_host.lua"),
                            "--name", "Host", "--limit", "100000"])
        time.sleep(1.0)
        guest = ns.popen(1, [args.simrun, "--lan", "join", os.path.join(args.scripts, "lobby_join.lua"),
                             "--name", "Guest1", "--limit", "100000"])
        results = [netns.finish(host, 120), netns.finish(guest, 120)]
    failures = []
    for who, (code, out, _), chat, local in (("host", results[0], CHAT_HOST, True),
                                          ("guest", results[1], CHAT_GUEST, False)):
        lines = out.splitlines()
        if code != 0 or "done" not in lines:
            failures.append("the %s ended with %s" % (who, code))
        got = [line[len("event "):] for line in lines if line.startswith("event GLCHAT_")]
        if got != chat:
            failures.append("the %s's chat events: %s" % (who, got))
        seen = merged_views(lines)
        for position, expected in views(local).items():
            view = {k: v for k, v in seen.get(position, {}).items() if k in expected}
            if view != expected:
                failures.append("the %s's view of position %s: %s" % (who, position, seen.get(position)))
    if failures:
        print("lanroom: FAILED\n  " + "\n  ".join(failures))
        for who, (_, out, err) in zip(("host", "guest"), results):
            print(netns.report(who, out, err, 50))
        return 1
    print("lanroom: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
