"""Network namespaces for tests of separate machines on one host: one
namespace per machine, each with a veth pair into a bridge of its own, on
10.200.K.0/24 (K from the process id, so parallel runs do not meet). The
default route of every namespace points at its veth, so broadcasts to
255.255.255.255 reach the bridge and nothing else. Needs root (CAP_NET_ADMIN).

    with Namespaces(3) as ns:
        p = ns.popen(0, ["prog", "args"])      # runs inside machine 0
        ns.address(1)                          # "10.200.K.2"
"""
import os
import subprocess


def run(*args):
    subprocess.run(list(args), check=True, capture_output=True)


def available():
    """True when namespaces can be made here (root with iproute2)."""
    if os.geteuid() != 0:
        return False
    name = "qprobe%d" % os.getpid()
    try:
        run("ip", "netns", "add", name)
    except (OSError, subprocess.CalledProcessError):
        return False
    subprocess.run(["ip", "netns", "del", name], capture_output=True)
    return True


class Namespaces:
    def __init__(self, count):
        self.count = count
        tag = os.getpid() % 100000
        self.subnet = 1 + os.getpid() % 250
        self.bridge = "qbr%d" % tag
        self.names = ["q%d-%d" % (tag, i) for i in range(count)]
        self.links = ["qv%d-%d" % (tag, i) for i in range(count)]
        self.made = []

    def address(self, index):
        return "10.200.%d.%d" % (self.subnet, index + 1)

    def prefixes(self):
        """The destination guard's prefixes: the bridge's subnet and the
        limited broadcast address."""
        return "10.200.%d.0/24,255.255.255.255/32" % self.subnet

    def __enter__(self):
        try:
            run("ip", "link", "add", self.bridge, "type", "bridge")
            self.made.append(("link", self.bridge))
            run("ip", "link", "set", self.bridge, "up")
            for i, (name, link) in enumerate(zip(self.names, self.links)):
                run("ip", "netns", "add", name)
                self.made.append(("netns", name))
                run("ip", "link", "add", link, "type", "veth", "peer", "name", "eth0", "netns", name)
                run("ip", "link", "set", link, "master", self.bridge, "up")
                inside = ["ip", "netns", "exec", name]
                run(*inside, "ip", "addr", "add", self.address(i) + "/24", "dev", "eth0")
                run(*inside, "ip", "link", "set", "eth0", "up")
                run(*inside, "ip", "link", "set", "lo", "up")
                run(*inside, "ip", "route", "add", "default", "dev", "eth0")
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for kind, name in reversed(self.made):
            if kind == "netns":
                subprocess.run(["ip", "netns", "del", name], capture_output=True)
            else:
                subprocess.run(["ip", "link", "del", name], capture_output=True)
        self.made = []

    def popen(self, index, argv, env=None):
        full = dict(os.environ)
        full["QUANDOR_NET_ALLOW"] = self.prefixes()
        full.update(env or {})
        return subprocess.Popen(["ip", "netns", "exec", self.names[index]] + list(argv), env=full,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


# A machine's end within limit seconds: (its exit code, its output), with
# None for one that ran over and was killed and "sanitizer" for one whose
# sanitizer reported, both with its error output too.
def finish(process, limit):
    try:
        out, err = process.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        return None, out + err
    # A sanitizer's report fails the machine even where it went on.
    if "runtime error:" in err or "Sanitizer" in err:
        return "sanitizer", out + err
    return process.returncode, out
