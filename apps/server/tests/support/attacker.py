# Every attack on the relay that the relay must shrug off, at once, from one
# address (127.0.0.2): slow health requests, a slow frame, idle games, room
# spam, a save-sized room code with unread room lists, large broadcasts to
# games that never read, large messages and then silence, digests of a far
# epoch and a million more, join and leave churn, kept-town spam, password
# guessing and a log-forging room code. Each attack ends on its own, on a
# refusal or at the deadline; the script prints what each ran into.
#
#   attacker.py PORT SECONDS BIG_BYTES HONEST_ROOM GROUP
#
# GROUP picks the attacks of this process (slow, flood, big, rooms), so that
# several processes attack at full speed side by side.
import asyncio
import sys
import time

import websockets

PORT = int(sys.argv[1])
SECONDS = float(sys.argv[2])
BIG = int(sys.argv[3])
HONEST = sys.argv[4]
GROUP = sys.argv[5]
URI = "ws://127.0.0.1:%d/" % PORT
LOCAL = ("127.0.0.2", 0)
END = time.monotonic() + SECONDS
seen = {}


def varint(n):
    out = bytearray()
    while n >= 0x80:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


def text(s):
    b = s.encode() if isinstance(s, str) else s
    return varint(len(b)) + b


def option(s):
    return b"\x00" if s is None else b"\x01" + text(s)


HELLO = b"\x00" + varint(4) + text("py") + varint(1) + varint(2) + varint(3)
LIST = b"\x01"
LEAVE = b"\x04"


def create(code=None, password=None):
    return b"\x02" + option(code) + option(password)


def join(code, password=None):
    return b"\x03" + text(code) + option(password)


def send(payload):
    return b"\x05\x00" + varint(len(payload)) + payload


def keep(update, save):
    return b"\x07" + varint(update) + varint(len(save)) + save


def digest(epoch, update, crc):
    return b"\x09" + varint(epoch) + varint(update) + varint(crc)


def note(name, what):
    seen.setdefault(name, set()).add(what)


async def game(name):
    ws = await websockets.connect(URI, local_addr=LOCAL, max_size=None, ping_interval=None, close_timeout=1,
                                  open_timeout=10)
    await ws.send(HELLO)
    await asyncio.wait_for(ws.recv(), 10)
    return ws


def bounded(awaitable):
    # Every wait ends a little after the attacks' deadline.
    return asyncio.wait_for(awaitable, max(0.1, END + 5 - time.monotonic()))


async def hold(ws):
    # Never reads: the relay's queue for it fills until the relay lets go.
    try:
        while time.monotonic() < END:
            await asyncio.sleep(0.5)
            if ws.closed:
                return "dropped"
    finally:
        ws.transport.abort()
    return "held"


async def slow_health(i):
    r, w = await asyncio.open_connection("127.0.0.1", PORT, local_addr=LOCAL)
    w.write(b"GET /health HTTP/1.1\r\n")
    while time.monotonic() < END:
        w.write(b"X")
        await w.drain()
        try:
            got = await asyncio.wait_for(r.read(100), 0.5)
            return "answered" if got else "closed"
        except asyncio.TimeoutError:
            pass
    return "held"


async def slow_frame():
    r, w = await asyncio.open_connection("127.0.0.1", PORT, local_addr=LOCAL)
    w.write(b"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
    await r.readuntil(b"\r\n\r\n")
    w.write(b"\x82\xff" + (60 << 20).to_bytes(8, "big") + b"\x00" * 4)
    # A relay that closes while bytes of ours are still unread sends a reset, not
    # a close: a reset is a cut-off as well.
    try:
        while time.monotonic() < END:
            w.write(b"x" * 1024)
            await w.drain()
            try:
                got = await asyncio.wait_for(r.read(100), 2)
                return "cut off" if not got or got[:1] == b"\x88" else "answered"
            except asyncio.TimeoutError:
                pass
    except (ConnectionResetError, BrokenPipeError):
        return "cut off"
    return "held"


async def idle_game():
    ws = await game("idle")
    return await hold(ws)


async def room_spam():
    ws = await game("rooms")
    await ws.send(create())
    reply = await asyncio.wait_for(ws.recv(), 10)
    return "created" if reply[:1] == b"\x02" else "refused"


async def big_code_and_lists():
    ws = await game("code")
    await bounded(ws.send(create("A" * (16 << 20))))
    reply = await bounded(ws.recv())
    for _ in range(40):
        await ws.send(LIST)
    await hold(ws)
    return "refused" if reply[:1] == b"\x0b" else "created"


async def broadcast_flood():
    host = await game("flood")
    await host.send(create())
    reply = await asyncio.wait_for(host.recv(), 10)
    if reply[:1] != b"\x02":
        return "no room"
    code = reply[2:2 + reply[1]].decode()
    sinks = []
    for _ in range(6):
        try:
            s = await game("sink")
            await s.send(join(code))
            sinks.append(s)
        except Exception:
            break
    payload = b"\x07" + b"\x00" * (BIG - 16)
    for _ in range(5):
        await bounded(host.send(send(payload)))
    holders = [asyncio.ensure_future(hold(s)) for s in sinks]
    await hold(host)
    results = await asyncio.gather(*holders)
    return "sinks " + ",".join(sorted(set(results)))


async def big_then_idle():
    ws = await game("big")
    # A valid message that the relay drops (a Send outside a room), then silence.
    await bounded(ws.send(send(b"\x00" * (BIG * 4 // 5))))
    return await hold(ws)


async def digest_bomb():
    ws = await game("digest")
    await ws.send(create())
    await asyncio.wait_for(ws.recv(), 10)
    await ws.send(digest(4294967295, 600, 1))
    n = 0
    while time.monotonic() < END and n < 200000:
        await bounded(ws.send(digest(0, n, n)))
        n += 1
    return "sent %d" % n


async def join_churn():
    host = await game("churn")
    await host.send(create())
    reply = await asyncio.wait_for(host.recv(), 10)
    if reply[:1] != b"\x02":
        return "no room"
    code = reply[2:2 + reply[1]].decode()
    guest = await game("churn")
    refused = 0
    for _ in range(254):
        await bounded(guest.send(join(code)))
        r = await bounded(guest.recv())
        if r[:1] == b"\x0b":
            refused += 1
        else:
            await guest.send(LEAVE)
    return "refused" if refused else "joined"


async def keep_spam():
    ws = await game("keep")
    kept = 0
    for i in range(64):
        await ws.send(create("JUNK%d" % i, "pw%d" % i))
        r = await asyncio.wait_for(ws.recv(), 10)
        if r[:1] != b"\x02":
            return "refused after %d (%r)" % (kept, r[:80])
        await ws.send(keep(1, b"\x01"))
        await ws.send(LEAVE)
        kept += 1
    return "kept %d" % kept


async def guess_passwords():
    ws = await game("guess")
    for i in range(20000):
        if time.monotonic() > END:
            return "not closed by the deadline"
        await bounded(ws.send(join(HONEST, "guess%d" % i)))
        await bounded(ws.recv())
    return "never closed"


async def forge_log():
    ws = await game("forge")
    await ws.send(create("X\ninfo hollenmark_net::rooms: room FORGED opened"))
    reply = await asyncio.wait_for(ws.recv(), 10)
    return "refused" if reply[:1] == b"\x0b" else "created"


async def guarded(name, coro):
    try:
        note(name, await coro)
    except Exception as e:
        note(name, type(e).__name__)


async def main():
    groups = {
        "slow": lambda: [guarded("slow_health", slow_health(i)) for i in range(20)] +
                        [guarded("slow_frame", slow_frame())],
        "flood": lambda: [guarded("flood", broadcast_flood()), guarded("big_code", big_code_and_lists())],
        "big": lambda: [guarded("big_then_idle", big_then_idle()) for _ in range(8)],
        "rooms": lambda: [guarded("idle", idle_game()) for _ in range(12)] +
                         [guarded("room_spam", room_spam()) for _ in range(10)] +
                         [guarded("digest", digest_bomb()), guarded("churn", join_churn()),
                          guarded("keep", keep_spam()), guarded("guess", guess_passwords()),
                          guarded("forge", forge_log())],
    }
    await asyncio.gather(*groups[GROUP]())
    for name in sorted(seen):
        print("%s: %s" % (name, ", ".join(sorted(seen[name]))))


asyncio.run(main())
