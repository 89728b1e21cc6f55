#!/usr/bin/env python3
"""A peer of the datagram session and the lockstep queue, written from their
record and packet tables (not from the C++ code), for tests of separate
processes on the loopback network.

  netpeer.py echo-test --sim BIN --port P [--messages N]
      starts `BIN --echo` on slot 0 (127.0.0.1:P; 0 picks one) and, as slot
      1 (P + 1), sends it N
      reliable messages of 1 to 5,000 bytes; checks that every echo comes
      back once and in order. Faults apply to both directions.
  netpeer.py lockstep --classes-from BIN --slot S --players N --port P
      [--steps K] [--seed X] [--max-seconds T]
      plays one slot of a tools/lockstep_sim game and prints the same lines.
  netpeer.py lan-join --port P [--key K=TEXT]... [--max-seconds T]
      a LAN player written from the UDP lobby's datagram and lobby message
      tables: broadcasts queries to port P, joins the first game that
      answers, sets its keys and prints "joined <slot>" and "key <slot>
      <key> <hex>" lines; leaves after T seconds.
  netpeer.py lan-host --port P --max N [--max-seconds T]
      a LAN host on port P: answers queries and join requests, gives
      newcomers the lowest free slot, relays their keys and prints
      "hosting <id hex>", "slot <n>" and "key <slot> <key> <hex>" lines.

Faults (the socket layer's text form): the environment variable
QUANDOR_NET_FAULTS, e.g. "seed=3,loss=10,delay=20,jitter=10,dup=1,reorder=1".
Destinations outside QUANDOR_NET_ALLOW (when set) are refused.
"""
import argparse
import os
import random
import select
import socket
import struct
import subprocess
import sys
import time

SEQ_NONE = 0xFFFFFFFF
FRAGMENT = 1024


def now_ms():
    return int(time.monotonic() * 1000) & 0xFFFFFFFF


def after(a, b):
    """a lies after b on the wrapping 32-bit clock."""
    d = (a - b) & 0xFFFFFFFF
    return 0 < d < 0x80000000


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def f32_bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def bits_f32(u):
    return struct.unpack("<f", struct.pack("<I", u))[0]


class Faults:
    """Seeded loss, delay with jitter, duplication and reordering of sends."""

    def __init__(self, text):
        self.loss = self.dup = self.reorder = 0.0
        self.delay = self.jitter = 0
        seed = 1
        for item in filter(None, (text or "").split(",")):
            key, _, value = item.partition("=")
            value = value.rstrip("%")
            if key == "seed":
                seed = int(value)
            elif key in ("loss", "dup", "reorder"):
                setattr(self, key, float(value) / 100.0)
            elif key in ("delay", "jitter"):
                setattr(self, key, int(value))
        self.random = random.Random(seed)
        self.held = []

    def send(self, sock, data, address):
        lost = self.random.random() < self.loss
        dup = self.random.random() < self.dup
        reorder = self.random.random() < self.reorder
        if lost:
            return
        for copy in range(2 if dup else 1):
            delay = self.delay + self.random.randint(-self.jitter, self.jitter)
            if reorder and copy == 0:
                delay += self.delay + self.jitter + 20
            if delay <= 0:
                sock.sendto(data, address)
            else:
                self.held.append((time.monotonic() + delay / 1000.0, bytes(data), address))

    def pump(self, sock):
        if not self.held:
            return
        t = time.monotonic()
        due = [h for h in self.held if h[0] <= t]
        self.held = [h for h in self.held if h[0] > t]
        for _, data, address in due:
            try:
                sock.sendto(data, address)
            except OSError:
                pass


def allowed(host):
    prefixes = os.environ.get("QUANDOR_NET_ALLOW")
    if not prefixes:
        return True
    address = struct.unpack(">I", socket.inet_aton(host))[0]
    for prefix in prefixes.split(","):
        net, _, bits = prefix.partition("/")
        bits = int(bits or 32)
        mask = (0xFFFFFFFF << (32 - bits)) & 0xFFFFFFFF if bits else 0
        if address & mask == struct.unpack(">I", socket.inet_aton(net))[0] & mask:
            return True
    return False


class Peer:
    def __init__(self, slot, address):
        self.slot = slot
        self.address = address
        self.queue = []  # entries: dict(seq, first, next, count, record)
        self.next_seq = 1
        self.rtt = [0] * 10
        self.rtt_index = 0
        self.average = 200
        self.local_close = 0
        self.remote_close = 0
        self.close_start = None
        self.incoming = {}  # seq -> [count, {index: payload}]
        self.last_delivered = 0
        self.timed = True
        self.last_receive = now_ms()
        self.last_send = now_ms()


class Session:
    """The datagram session's reliable kind on channel 0xFFFF."""

    def __init__(self, port, session_id, own_slot, faults, host="127.0.0.1"):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        self.sock.bind((host, port))
        # Datagrams whose first byte is 0x7C go here (the LAN lobby's).
        self.raw = None
        self.sock.setblocking(False)
        self.id = session_id
        self.own = own_slot
        self.peers = {}
        self.faults = faults
        self.longest = 1000
        self.timeout = 10000
        self.largest = 100
        self.largest_time = now_ms()

    def header(self, kind, receiver, length):
        return struct.pack("<IBBBH", self.id, kind, self.own, receiver, length)

    def add_peer(self, slot, address):
        if not allowed(address[0]):
            raise SystemExit("netpeer: %s is outside the allowed prefixes" % address[0])
        self.peers[slot] = Peer(slot, address)

    def transmit(self, peer, data):
        self.faults.send(self.sock, data, peer.address)

    def send(self, slot, data):
        slots = list(self.peers) if slot == -1 else [slot]
        count = (len(data) + FRAGMENT - 1) // FRAGMENT
        t = now_ms()
        for s in slots:
            peer = self.peers.get(s)
            if not peer or peer.local_close:
                continue
            for index in range(count):
                payload = data[index * FRAGMENT:(index + 1) * FRAGMENT]
                record = bytearray(self.header(1, s, 21 + len(payload)))
                record += struct.pack("<IHHHH", peer.next_seq, index, count, 0xFFFF, 0) + payload
                peer.queue.append(dict(seq=peer.next_seq, first=t, next=t, count=0, record=record))
            peer.next_seq += 1

    def average(self, peer):
        samples = [r for r in peer.rtt if r]
        peer.average = sum(samples) // len(samples) if samples else 200
        return peer.average

    def disconnect(self, slot):
        peer = self.peers.get(slot)
        if peer and peer.local_close == 0 and peer.remote_close == 0:
            peer.local_close = 1
            peer.close_start = now_ms()

    def is_closed(self, slot):
        peer = self.peers.get(slot)
        if not peer:
            return True
        if peer.close_start is not None and (now_ms() - peer.close_start) & 0xFFFFFFFF > 5000:
            return True
        return peer.local_close == 3 and peer.remote_close == 2

    def receive(self, slot):
        peer = self.peers.get(slot)
        if not peer:
            return None
        message = peer.incoming.get(peer.last_delivered + 1)
        if not message or len(message[1]) < message[0]:
            return None
        del peer.incoming[peer.last_delivered + 1]
        peer.last_delivered += 1
        return b"".join(message[1][i] for i in range(message[0]))

    def poll(self):
        t = now_ms()
        if (t - self.largest_time) & 0xFFFFFFFF > 1000:
            self.largest = max([self.average(p) for p in self.peers.values()] or [0])
            self.largest_time = t
        self.faults.pump(self.sock)
        acked = set()
        while True:
            try:
                data, source = self.sock.recvfrom(2048)
            except BlockingIOError:
                break
            except OSError:
                break
            if data[:1] == b"\x7c" and self.raw:
                self.raw(data, source)
                continue
            self.walk(data, source, acked)
        self.transmit_phase()
        return any(p.incoming for p in self.peers.values())

    def walk(self, data, source, acked):
        at = 0
        while len(data) - at >= 9:
            sid, kind, sender, receiver, length = struct.unpack_from("<IBBBH", data, at)
            if sid != self.id or kind >= 6 or length < 9 or length > len(data) - at or receiver != self.own:
                return
            record = data[at:at + length]
            at += length
            peer = self.peers.get(sender)
            if sender >= 8 or not peer or peer.address != source:
                continue
            peer.last_receive = now_ms()
            if kind == 1:
                self.on_data(peer, record, acked)
                continue
            if kind == 2 and length >= 19:
                seq, channel, channel_seq, index = struct.unpack_from("<IHHH", record, 9)
                for entry in peer.queue:
                    r = entry["record"]
                    if r[4] == 1 and struct.unpack_from("<H", r, 13)[0] == index and entry["seq"] == seq:
                        peer.rtt[peer.rtt_index] = (now_ms() - entry["first"]) & 0xFFFFFFFF
                        peer.rtt_index = (peer.rtt_index + 1) % 10
                        peer.queue.remove(entry)
                        break
            elif kind == 3:
                if peer.local_close == 0:
                    peer.local_close = 1
                if peer.remote_close <= 1:
                    peer.remote_close = 2
                self.transmit(peer, self.header(4, peer.slot, 9))
            elif kind == 4:
                peer.local_close = 3
                if peer.remote_close == 0:
                    peer.remote_close = 1
                peer.queue = [e for e in peer.queue if e["record"][4] != 3]
            return

    def on_data(self, peer, record, acked):
        if len(record) < 21:
            return
        seq, index, count, channel, channel_seq = struct.unpack_from("<IHHHH", record, 9)
        if count == 0 or seq == SEQ_NONE:
            return
        if seq > peer.last_delivered:
            message = peer.incoming.get(seq)
            if message is None:
                if index >= count:
                    return
                message = peer.incoming[seq] = [count, {}]
            if count != message[0] or index >= message[0]:
                return
            message[1].setdefault(index, bytes(record[21:]))
        key = (peer.slot, seq, channel, channel_seq, index)
        if key in acked:
            return
        if len(acked) < 100:
            acked.add(key)
        ack = self.header(2, peer.slot, 19) + struct.pack("<IHHH", seq, channel, channel_seq, index)
        self.transmit(peer, ack)
        peer.last_send = now_ms()

    def transmit_phase(self):
        restart = True
        while restart:
            restart = False
            for slot in sorted(self.peers):
                peer = self.peers[slot]
                t = now_ms()
                if peer.timed and (t - peer.last_receive) & 0xFFFFFFFF > self.timeout:
                    del self.peers[slot]
                    continue
                for position, entry in enumerate(peer.queue):
                    if after(entry["next"], t) or (position >= 1 and entry["count"] >= 2):
                        continue
                    self.transmit(peer, entry["record"])
                    peer.last_send = t
                    delay = peer.average * 3 // 2
                    if entry["count"]:
                        delay *= entry["count"] + 1
                    entry["next"] = (t + min(delay, self.longest)) & 0xFFFFFFFF
                    entry["count"] += 1
                if peer.timed and (t - peer.last_send) & 0xFFFFFFFF > self.longest:
                    self.transmit(peer, self.header(5, slot, 9))
                    peer.last_send = t
                if peer.local_close == 1 and not peer.queue:
                    peer.queue.append(dict(seq=0, first=t, next=t, count=0, record=self.header(3, slot, 9)))
                    peer.local_close = 2
                    restart = True
                    break

    def wait(self, seconds):
        select.select([self.sock], [], [], seconds)


def echo_test(args):
    faults = os.environ.get("QUANDOR_NET_FAULTS", "")
    env = dict(os.environ)
    echo = subprocess.Popen([args.sim, "--echo", "--slot", "0", "--players", "2", "--port", str(args.port),
                             "--max-seconds", str(args.max_seconds)], env=env, stdout=subprocess.PIPE, text=True)
    time.sleep(0.3)
    session = Session(args.port + 1, 0x4C53494D, 1, Faults(faults))
    session.add_peer(0, ("127.0.0.1", args.port))
    rng = random.Random(args.seed)
    sent = []
    received = 0
    start = time.monotonic()
    while received < args.messages:
        if time.monotonic() - start > args.max_seconds:
            print("netpeer: time out after %d of %d echoes" % (received, args.messages))
            echo.kill()
            return 3
        # Up to 16 messages on their way at once.
        while len(sent) < args.messages and len(sent) - received < 16:
            size = rng.randint(1, 5000)
            data = bytes(rng.getrandbits(8) for _ in range(size))
            sent.append(data)
            session.send(0, data)
        session.poll()
        while True:
            data = session.receive(0)
            if data is None:
                break
            if data != sent[received]:
                print("netpeer: echo %d differs (%d bytes, sent %d)" % (received, len(data), len(sent[received])))
                echo.kill()
                return 1
            received += 1
        session.wait(0.002)
    session.disconnect(0)
    while not session.is_closed(0) and time.monotonic() - start < args.max_seconds:
        session.poll()
        session.wait(0.002)
    # Linger: the echo's own close request may come again if our answer
    # was lost.
    linger = time.monotonic()
    while time.monotonic() - linger < 2.0 and echo.poll() is None:
        session.poll()
        session.wait(0.002)
    out, _ = echo.communicate(timeout=30)
    echoed = int(out.split()[-1]) if out.split() else -1
    print("netpeer: %d messages echoed once and in order in %.1f s (echo counted %d, code %d)" %
          (received, time.monotonic() - start, echoed, echo.returncode))
    return 0 if echo.returncode == 0 and echoed == args.messages else 1


def lobby_messages(data):
    """The lobby messages of one session message: (type, body after the
    5-byte header); a length of 0 or past the end ends the walk."""
    at = 0
    while len(data) - at >= 5:
        kind, length = struct.unpack_from("<BI", data, at)
        if length == 0 or length > len(data) - at:
            return
        yield kind, data[at + 5:at + length]
        at += length


def key_message(slot, key, value):
    return struct.pack("<BIBBI", 3, 11 + len(value), slot, key, len(value)) + value


def slot_message(slot, value, record=b""):
    return struct.pack("<BIBB", 0, 39, slot, value) + record[:32].ljust(32, b"\0")


def ipv4_record(address):
    """The 16-byte SOCKADDR_IN of an (host, port) pair."""
    return struct.pack("<H", 2) + struct.pack(">H", address[1]) + socket.inet_aton(address[0]) + bytes(8)


def record_address(record):
    if len(record) < 16 or record[:2] != b"\x02\x00" or any(record[16:32]):
        return None
    port = struct.unpack(">H", record[2:4])[0]
    if not port or record[4:8] == bytes(4):
        return None
    return socket.inet_ntoa(record[4:8]), port


def parse_keys(items):
    keys = {}
    for item in items or []:
        number, _, text = item.partition("=")
        keys[int(number)] = text.encode()
    return keys


def lan_join(args):
    faults = Faults(os.environ.get("QUANDOR_NET_FAULTS", ""))
    session = Session(0, 0x7D, 0, faults, host="0.0.0.0")
    member = random.Random(os.getpid() ^ int(time.time() * 1000)).getrandbits(32)
    state = dict(query=1, game=None, slot=None, joined=False)

    def on_raw(data, source):
        if len(data) >= 81 and data[1] == 1 and state["game"] is None:
            if struct.unpack_from("<I", data, 6)[0] == state["query"]:
                state["game"] = (struct.unpack_from("<I", data, 12)[0], source)
        elif len(data) == 11 and data[1] == 3 and state["game"] and not state["joined"]:
            result, transport, slot = struct.unpack_from("<IIB", data, 2)
            if source == state["game"][1] and transport == state["game"][0] and result == 0:
                state["joined"] = True
                state["slot"] = slot
                session.id = transport
                session.own = slot
                session.peers = {}
                session.add_peer(0, source)
                print("joined %d" % slot, flush=True)
            elif source == state["game"][1] and transport == state["game"][0]:
                print("refused %d" % result, flush=True)
                state["game"] = False

    session.raw = on_raw
    keys = parse_keys(args.key)
    start = time.monotonic()
    last_ask = -10.0
    sent_keys = False
    while time.monotonic() - start < args.max_seconds:
        t = time.monotonic()
        if state["game"] is None and t - last_ask >= 1.0:
            faults.send(session.sock, b"\x7c\x00" + struct.pack("<II", 0, state["query"]),
                        ("255.255.255.255", args.port))
            last_ask = t
        elif state["game"] and not state["joined"] and t - last_ask >= 1.0:
            faults.send(session.sock, b"\x7c\x02" + struct.pack("<II", state["game"][0], member) + bytes(32),
                        state["game"][1])
            last_ask = t
        session.poll()
        while state["joined"]:
            data = session.receive(0)
            if data is None:
                break
            for kind, body in lobby_messages(data):
                if kind == 0 and len(body) == 34 and body[0] == state["slot"] and not sent_keys:
                    # Our own slot is ours now: send the keys.
                    for number, value in sorted(keys.items()):
                        session.send(0, key_message(state["slot"], number, value))
                    sent_keys = True
                elif kind == 0 and len(body) == 34 and body[1] == 0 and body[0] not in (0, state["slot"]):
                    address = record_address(body[2:34])
                    if address and body[0] < 8:
                        session.add_peer(body[0], address)
                elif kind == 3 and len(body) >= 6:
                    n = struct.unpack_from("<I", body, 2)[0]
                    if n <= len(body) - 6:
                        print("key %d %d %s" % (body[0], body[1], body[6:6 + n].hex()), flush=True)
        session.wait(0.002)
    if state["joined"]:
        session.disconnect(0)
        linger = time.monotonic()
        while not session.is_closed(0) and time.monotonic() - linger < 6.0:
            session.poll()
            session.wait(0.002)
    return 0 if state["joined"] else 1


def lan_host(args):
    faults = Faults(os.environ.get("QUANDOR_NET_FAULTS", ""))
    session_id = (random.Random(os.getpid()).getrandbits(32) & 0xFFFFFF00) | 0x7D
    session = Session(args.port, session_id, 0, faults, host="0.0.0.0")
    slots = {0: dict(member=0, keys={})}

    def on_raw(data, source):
        if len(data) == 10 and data[1] == 0:
            name = b"python".ljust(64, b"\0")
            answer = b"\x7c\x01" + struct.pack("<I", 0) + data[6:10] + bytes([len(slots), args.max])
            answer += struct.pack("<I", session_id) + b"\x00" + name
            faults.send(session.sock, answer, source)
        elif len(data) == 42 and data[1] == 2 and struct.unpack_from("<I", data, 2)[0] == session_id:
            member = struct.unpack_from("<I", data, 6)[0]
            for n, slot in slots.items():
                if slot["member"] == member and n:
                    faults.send(session.sock, b"\x7c\x03" + struct.pack("<IIB", 0, session_id, n), source)
                    return
            free = [n for n in range(args.max) if n not in slots]
            if not free:
                faults.send(session.sock, b"\x7c\x03" + struct.pack("<IIB", 2, session_id, 0), source)
                return
            n = free[0]
            faults.send(session.sock, b"\x7c\x03" + struct.pack("<IIB", 0, session_id, n), source)
            for other in slots:
                if other:
                    session.send(other, slot_message(n, 0, ipv4_record(source)))
            session.add_peer(n, source)
            slots[n] = dict(member=member, keys={})
            print("slot %d" % n, flush=True)
            news = b""
            for m in sorted(slots):
                record = ipv4_record(session.peers[m].address) if m in session.peers else b""
                news += slot_message(m, 0, record)
            for m in sorted(slots):
                if m != n:
                    for key, value in sorted(slots[m]["keys"].items()):
                        news += key_message(m, key, value)
            session.send(n, news)

    session.raw = on_raw
    print("hosting %08x" % session_id, flush=True)
    start = time.monotonic()
    while time.monotonic() - start < args.max_seconds:
        session.poll()
        for n in sorted(slots):
            if not n:
                continue
            while True:
                data = session.receive(n)
                if data is None:
                    break
                for kind, body in lobby_messages(data):
                    if kind == 3 and len(body) >= 6:
                        count = struct.unpack_from("<I", body, 2)[0]
                        if count > len(body) - 6:
                            continue
                        value = bytes(body[6:6 + count])
                        slots[n]["keys"][body[1]] = value
                        print("key %d %d %s" % (n, body[1], value.hex()), flush=True)
                        for other in slots:
                            if other not in (0, n):
                                session.send(other, key_message(n, body[1], value))
        session.wait(0.002)
    for n in slots:
        if n:
            session.disconnect(n)
    linger = time.monotonic()
    while any(not session.is_closed(n) for n in slots if n) and time.monotonic() - linger < 6.0:
        session.poll()
        session.wait(0.002)
    return 0


class Lockstep:
    """One slot of a lockstep_sim game: the queue's packets and the toy."""

    def __init__(self, args, classes):
        self.args = args
        self.idle, self.exit_id, self.pause = (classes["CQMPEventQueue::CMPIdleEvent"],
                                              classes["CQMPEventQueue::CMPExitEvent"],
                                              classes["CQMPEventQueue::CMPPauseEvent"])
        self.command = classes["CLockstepSimCommand"]
        self.own = args.slot
        faults = Faults(os.environ.get("QUANDOR_NET_FAULTS", ""))
        self.session = Session(args.port + args.slot, 0x4C53494D, args.slot, faults)
        self.players = {}
        for slot in range(args.players):
            if slot != self.own:
                self.session.add_peer(slot, ("127.0.0.1", args.port + slot))
            self.players[slot] = dict(events=[], finished=False, latest=-1e30, last_seq=SEQ_NONE)
        self.time = -1.0
        self.checksum_time = -1.0
        self.ring = [0] * 256
        self.index = 0
        self.next_stamp = f32(0.001)
        self.min_offset = f32(0.5)
        self.hash = 2166136261
        self.steps = 0
        self.desync = False

    @staticmethod
    def mix(h, value):
        for i in range(4):
            h ^= (value >> (8 * i)) & 0xFF
            h = (h * 16777619) & 0xFFFFFFFF
        return h

    def draw(self, step):
        u = ((self.args.seed * 2654435761) ^ (self.own * 40503) ^ (step * 2246822519)) & 0xFFFFFFFF
        u ^= u >> 15
        u = (u * 2246822519) & 0xFFFFFFFF
        u ^= u >> 13
        return u

    def control(self, class_id):
        return class_id in (self.idle, self.exit_id, self.pause)

    def accept(self, slot, class_id, when, player):
        record = self.players.get(slot)
        expected = slot if self.control(class_id) else slot + 1
        return record is not None and player == expected and when > record["latest"]

    def enqueue(self, slot, event):
        record = self.players[slot]
        record["events"].append(event)
        record["latest"] = max(record["latest"], event[0])

    def add_event(self, class_id, player, payload):
        latency = max(0, min(1000, self.session.largest))
        offset = max(f32(f32(latency) / 1000.0), self.min_offset)
        stamp = offset if self.time < 0 else f32(self.time + offset)
        stamp = max(stamp, self.next_stamp)
        self.next_stamp = f32(stamp + f32(0.001))
        event = (stamp, player, class_id, payload)
        if not self.accept(self.own, class_id, stamp, player):
            return
        self.enqueue(self.own, event)
        record = self.players[self.own]
        record["last_seq"] = (record["last_seq"] + 1) & 0xFFFFFFFF
        body = struct.pack("<IB", f32_bits(stamp), player) + payload
        self.session.send(-1, struct.pack("<BII", 0, class_id, record["last_seq"]) + body)
        self.session.poll()

    def handle(self, slot, packet):
        if not packet or packet[0] != 0 or len(packet) < 14:
            return
        class_id, seq = struct.unpack_from("<II", packet, 1)
        bits, player = struct.unpack_from("<IB", packet, 9)
        when = bits_f32(bits)
        record = self.players[slot]
        record["last_seq"] = seq
        payload = bytes(packet[14:])
        sizes = {self.idle: 9, self.command: 4, self.exit_id: 0, self.pause: 4}
        if class_id not in sizes or len(payload) < sizes[class_id] or not self.accept(slot, class_id, when, player):
            return
        self.enqueue(slot, (when, player, class_id, payload))
        if class_id == self.exit_id:
            record["finished"] = True
            self.session.disconnect(slot)

    def update(self):
        if self.session.poll():
            for slot in sorted(self.players):
                record = self.players.get(slot)
                while record is not None and slot != self.own and not record["finished"] and slot in self.players:
                    packet = self.session.receive(slot)
                    if packet is None:
                        break
                    self.handle(slot, packet)

    def can_advance(self):
        if self.time < 0:
            return True
        for record in self.players.values():
            if not record["events"]:
                if not record["finished"]:
                    return False
            elif not record["events"][0][0] > self.time:
                return False
        return True

    def get_event(self):
        """(ok, event): ok is False when the queue cannot tell yet."""
        best = None
        for slot in sorted(self.players):
            record = self.players[slot]
            if not record["events"]:
                if not record["finished"]:
                    return False, None
                continue
            if best is None or record["events"][0][0] < self.players[best]["events"][0][0]:
                best = slot
        if best is not None and not self.players[best]["events"][0][0] > self.time:
            return True, self.players[best]["events"].pop(0)
        return True, None

    def execute(self, event):
        when, player, class_id, payload = event
        if class_id == self.command:
            value = struct.unpack_from("<i", payload)[0]
            self.hash = self.mix(self.hash, value & 0xFFFFFFFF)
            self.hash = self.mix(self.hash, player)
            self.hash = self.mix(self.hash, f32_bits(when))
        elif class_id == self.idle:
            checksum, index = struct.unpack_from("<IB", payload)
            if self.ring[index] != checksum and not self.desync:
                self.desync = True
                print("desync %d %d" % (player, self.steps))
        elif class_id == self.exit_id:
            print("removed %d %d" % (player, self.steps))
            self.players.pop(player, None)

    def run(self):
        start = time.monotonic()
        taken = []
        while self.steps < self.args.steps and not self.desync:
            if time.monotonic() - start > self.args.max_seconds:
                print("timeout %d" % self.steps)
                return 3
            self.update()
            run = self.can_advance()
            while not run:
                ok, event = self.get_event()
                if not ok or event is None:
                    break
                taken.append(event)
                run = self.can_advance()
            if not run:
                self.session.wait(0.001)
                continue
            self.steps += 1
            step_time = f32(f32(0.05) * self.steps)
            if step_time > self.time:
                previous = self.time
                self.time = step_time
                payload = struct.pack("<IBI", self.ring[self.index], self.index, f32_bits(previous))
                self.add_event(self.idle, self.own, payload)
            for event in taken:
                self.execute(event)
            taken = []
            self.hash = self.mix(self.hash, f32_bits(step_time))
            if self.time != self.checksum_time:
                self.index = (self.index + 1) & 0xFF
                self.ring[self.index] = self.hash
                self.checksum_time = self.time
            print("step %d %08x %08x" % (self.steps, self.hash, self.hash), flush=True)
            draw = self.draw(self.steps)
            if draw % 6 == 0:
                value = struct.unpack("<i", struct.pack("<I", draw >> 8))[0]
                self.add_event(self.command, self.own + 1, struct.pack("<i", value))
        if self.desync:
            return 7
        print("done %d" % self.steps, flush=True)
        self.add_event(self.exit_id, self.own, b"")
        for slot in list(self.session.peers):
            self.session.disconnect(slot)
        leave = time.monotonic()
        while time.monotonic() - leave < 7.0:
            self.update()
            if all(self.session.is_closed(s) for s in list(self.session.peers)):
                break
            self.session.wait(0.001)
        return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["echo-test", "lockstep", "lan-join", "lan-host"])
    parser.add_argument("--sim")
    parser.add_argument("--classes-from")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--messages", type=int, default=1000)
    parser.add_argument("--slot", type=int, default=0)
    parser.add_argument("--players", type=int, default=2)
    parser.add_argument("--steps", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--max-seconds", type=int, default=240)
    parser.add_argument("--key", action="append")
    parser.add_argument("--max", type=int, default=8)
    args, _ = parser.parse_known_args()
    if args.mode == "lan-join":
        return lan_join(args)
    if args.mode == "lan-host":
        return lan_host(args)
    if args.mode == "echo-test":
        if args.port == 0:
            args.port = 20000 + (os.getpid() * 8) % 40000
        return echo_test(args)
    out = subprocess.run([args.classes_from, "--classes"], capture_output=True, text=True, check=True).stdout
    classes = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "class":
            classes[parts[1]] = int(parts[2])
    return Lockstep(args, classes).run()


if __name__ == "__main__":
    sys.exit(main())
