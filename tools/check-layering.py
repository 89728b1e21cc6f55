#!/usr/bin/env python3
"""Checks that the code's includes run one way, by the rules of a layering file
(tools/layering.txt unless given). Names each include that breaks a rule by
its file and line and exits 1; exits 0 when none does.

    check-layering.py [--root DIR] [--rules FILE]

The rules file:
    group <name> <folder>...       a named set of folders (lines of one name add up)
    <folder or group> ! <prefix or group>...
                                   no source under the folder (or the group's
                                   folders) includes a header whose path starts
                                   with the prefix (or lies in the group)
Paths are from the tree's root, as the includes write them; '#' starts a
comment.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = ('.c', '.cpp', '.h', '.inl', '.inc')


def folder_prefix(path):
    return path.rstrip('/') + '/'


def read_rules(path):
    groups, rules = {}, []
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            words = line.split('#', 1)[0].split()
            if not words:
                continue
            if words[0] == 'group' and len(words) >= 3:
                groups.setdefault(words[1], []).extend(folder_prefix(w) for w in words[2:])
            elif len(words) >= 3 and words[1] == '!':
                rules.append((words[0], words[2:], number))
            else:
                sys.exit('%s:%d: neither a group nor a rule' % (path, number))
    resolved = []
    for source, targets, number in rules:
        froms = groups.get(source, [folder_prefix(source)])
        tos = []
        for t in targets:
            # A group forbids its folders; anything else is a path prefix.
            tos.extend((g, t) for g in groups[t]) if t in groups else tos.append((t, t))
        resolved.append((source, froms, tos, number))
    return resolved


def check(root, rules):
    faults = []
    for source, froms, tos, _ in rules:
        for base in froms:
            top = os.path.join(root, base)
            if not os.path.isdir(top):
                faults.append('%s: the folder of rule "%s" does not exist' % (base, source))
                continue
            for folder, _, files in sorted(os.walk(top)):
                for name in sorted(files):
                    if not name.endswith(SOURCES):
                        continue
                    path = os.path.join(folder, name)
                    rel = os.path.relpath(path, root)
                    with open(path, encoding='utf-8', errors='replace') as f:
                        for number, line in enumerate(f, 1):
                            m = INCLUDE.match(line)
                            if not m:
                                continue
                            header = m.group(1)
                            for prefix, named in tos:
                                if header.startswith(prefix):
                                    faults.append('%s:%d: includes "%s", which %s may not (%s)'
                                                  % (rel, number, header, source, named))
                                    break
    return faults


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--root', default=os.path.dirname(here))
    parser.add_argument('--rules', default=os.path.join(here, 'layering.txt'))
    args = parser.parse_args()
    rules = read_rules(args.rules)
    faults = check(args.root, rules)
    for fault in faults:
        print(fault)
    if faults:
        print('%d includes break the layering of %s' % (len(faults), os.path.basename(args.rules)))
        return 1
    print('every include keeps the layering of %s (%d rules)' % (os.path.basename(args.rules), len(rules)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
