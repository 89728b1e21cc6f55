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
import threading
import time


def run(*args):
    subprocess.run(list(args), check=True, capture_output=True)


def available():
    """True when namespaces can be made and entered here (root with
    iproute2; in a chroot whose root is no mount point one can be made but
    not entered)."""
    if os.geteuid() != 0:
        return False
    name = "qprobe%d" % os.getpid()
    try:
        run("ip", "netns", "add", name)
    except (OSError, subprocess.CalledProcessError):
        return False
    try:
        run("ip", "netns", "exec", name, "true")
    except (OSError, subprocess.CalledProcessError):
        return False
    finally:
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


    def machine(self, index, argv, env=None):
        """A Machine running argv inside machine index, its standard input a
        pipe."""
        full = dict(os.environ)
        full["QUANDOR_NET_ALLOW"] = self.prefixes()
        full.update(env or {})
        return Machine(subprocess.Popen(["ip", "netns", "exec", self.names[index]] + list(argv), env=full,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True))


def sanitized(err):
    """True when a sanitizer reported in the error output."""
    return "runtime error:" in err or "Sanitizer" in err


# A machine's end within limit seconds: (its exit code, its output, its error
# output), with None for one that ran over and was killed and "sanitizer" for
# one whose sanitizer reported (which fails it even where it went on).
def finish(process, limit):
    try:
        out, err = process.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        return None, out, err
    if sanitized(err):
        return "sanitizer", out, err
    return process.returncode, out, err


def report(name, out, err, lines=60):
    """The last lines of a machine's output and error output, for a failure
    message."""
    text = "%s:\n  %s" % (name, "\n  ".join(out.splitlines()[-lines:]))
    if err.strip():
        text += "\n%s (errors):\n  %s" % (name, "\n  ".join(err.splitlines()[-lines:]))
    return text


class Machine:
    """A process whose output lines are read as they come, so that a run can
    wait for one of them while the process goes on."""

    def __init__(self, process):
        self.process = process
        self.out = []
        self.err = []
        self.changed = threading.Condition()
        self.readers = [threading.Thread(target=self._read, args=(process.stdout, self.out), daemon=True),
                        threading.Thread(target=self._read, args=(process.stderr, self.err), daemon=True)]
        for reader in self.readers:
            reader.start()

    def _read(self, stream, lines):
        for line in stream:
            with self.changed:
                lines.append(line.rstrip("\n"))
                self.changed.notify_all()
        with self.changed:
            self.changed.notify_all()

    def wait_line(self, word, limit):
        """True once a line beginning with word came, within limit seconds;
        false when the process ended or the time passed first."""
        end = time.monotonic() + limit
        with self.changed:
            while True:
                if any(line.split(" ")[:1] == [word] for line in self.out):
                    return True
                left = end - time.monotonic()
                if left <= 0 or not self.readers[0].is_alive():
                    return False
                self.changed.wait(min(left, 1.0))

    def send(self, text):
        try:
            self.process.stdin.write(text)
            self.process.stdin.flush()
        except (BrokenPipeError, ValueError):
            pass

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()

    def finish(self, limit):
        """(exit code, output, error output) as finish() gives them."""
        try:
            self.process.wait(timeout=limit)
            code = self.process.returncode
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            code = None
        for reader in self.readers:
            reader.join(10)
        try:
            self.process.stdin.close()
        except (BrokenPipeError, OSError):
            pass
        out, err = "\n".join(self.out), "\n".join(self.err)
        if code is not None and sanitized(err):
            code = "sanitizer"
        return code, out, err
