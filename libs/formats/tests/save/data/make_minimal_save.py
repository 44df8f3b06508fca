#!/usr/bin/env python3
"""Writes minimal.sav: a small saved town made without the project's own
writers, from the layout alone, so that the reader is checked against a
second, independent producer.

Standard library only: zlib.crc32 for type ids and the check value, and an
LZF encoder that emits literal runs only (valid LZF, never shorter).

    python3 make_minimal_save.py [OUT]   (default: minimal.sav beside this file)
"""
import os
import struct
import sys
import zlib


def u8(v): return struct.pack('<B', v)
def i16(v): return struct.pack('<h', v)
def u16(v): return struct.pack('<H', v)
def i32(v): return struct.pack('<i', v)
def u32(v): return struct.pack('<I', v)
def i64(v): return struct.pack('<q', v)
def u64(v): return struct.pack('<Q', v)
def f32(v): return struct.pack('<f', v)


def text(s):
    """8-bit string: (byte length + 1) with bit 31 set, the bytes, a zero."""
    b = s.encode('utf-8')
    return u32((len(b) + 1) | 0x80000000) + b + b'\0'


def block(version, body):
    return u32(0xAAAAAAAA) + u32(4 + len(body)) + u32(version) + body + u32(0xBBBBBBBB)


def type_id(name):
    return zlib.crc32(name.encode('utf-16-le')) & 0xFFFFFFFF


def ref(index, type_name, fields=None):
    """An object reference; the object's fields follow at its first occurrence."""
    return u8(1) + u32(index) + u32(index) + u32(type_id(type_name)) + (fields or b'')


NONE = u8(0)
NO_EXT = u32(0xFFFFFFFF)

REFERENCES = [
    (1, 'Game/Climate/Temperate.rsc:resource'),
    (2, 'Game/Start/Normal.rsc:resource'),
    (3, 'Game/Terrain/Valleys.rsc:resource'),
    (4, 'Template/House.rsc:resource'),
    (5, 'Achievement/FirstHouse.rsc:resource'),
    (9, 'Template/Tree.rsc:resource'),
]


def game_state():
    version = 3
    body = block(0, i32(len(REFERENCES)) + b''.join(u32(i) + text(n) for i, n in REFERENCES))
    body += block(0, u32(5))                                   # next free object index
    body += b''.join(u32(w) for w in (1, 2, 3, 40, 50, 60, 70, 624))
    body += b''.join(u32(w * 7 + 1) for w in range(624))       # generator words
    body += text('Riverford')
    body += u8(1)                                              # root flag
    # Root object: an entity whose one component refers back to it.
    map_component = block(0, ref(1, 'ComponentEntity') + u32(0) + u32(4)) \
        + block(0, i16(3) + i16(4) + i16(1) + i16(2) + i32(90))
    entity = block(0, u32(4) + i32(1) + ref(2, 'MapComponent', map_component) + u32(7))
    body += ref(1, 'ComponentEntity', entity)
    # Achievements: one instance with one goal.
    goal = block(0, u32(5) + i32(3))
    instance = block(1, u32(5) + block(0, i32(1) + ref(4, 'GoalInstance', goal)))
    body += block(0, i32(1) + ref(3, 'AchievementInstance', instance))
    body += block(0, i32(0))                                   # animations: no entries
    body += block(0, bytes((i * 31) & 0xFF for i in range(600)))  # retained, opaque
    body += block(0, b''.join(f32(v) for v in (0, 0, 0, 1, 0, 0, 10, 1, 2, 3, 45, 30, 100)))
    # Scheduler: the entity, in class list 0, with its scheduling entry.
    scheduler = u64(123) + i32(1) + ref(1, 'ComponentEntity')
    scheduler += i32(1) + ref(1, 'ComponentEntity') + i32(0) * 4
    scheduler += b''.join(u32(w) for w in range(10))
    scheduler += u32(0) + u32(0) + u32(0) + u64(99)
    body += block(1, scheduler)
    # Terrain map, version 6, 2 x 2 cells.
    terrain = i32(2) + b''.join(u32(w) for w in (1, 2, 3, 4, 5))
    terrain += i32(9) + b''.join(u16(256) for _ in range(9))   # heights
    terrain += u32(3) + bytes(range(16))                       # terrain, cells
    terrain += i32(0) + i32(0) + NO_EXT + NO_EXT               # water mesh and materials
    terrain += i32(0) + i32(0) + i32(1) + u32(1) + u32(6) + u32(7)  # water lists, one pair list
    terrain += i32(0)                                          # decals
    terrain += i32(1) + u32(11)                                # words (version 4)
    terrain += i32(1) + u32(9)                                 # resource names (version 6)
    body += block(6, terrain)
    # The town, version 6.
    town = i32(0) * 13 + i32(0)                                # role lists, diseases
    town += i32(0) * 2                                         # populations, sites
    town += i32(2) + u32(10) + u32(11) + i32(0)                # known materials, known
    town += i64(1000) + i64(2000)                              # commute time, time_198
    town += i32(1) + i32(2) + u32(5) + u32(6)                  # history: one series of 2
    town += i32(0) + i32(0) + i32(0) + i32(0)                  # zones, wells, water sources, values_140
    town += i32(1) + i32(5) + i32(4) + i32(100) + i32(1) + i32(2) + i64(30)  # stock
    town += i32(0)                                             # capacity records
    town += f32(0.25) + i64(500) + i32(12) + i32(3)
    body += block(6, town)
    body += block(4, u32(8) + i32(0) + b''.join(i16(-v) for v in range(9)))  # spawners
    # The component list of a version-3 root.
    jobs = i32(0) * 15 + i32(0) + i32(20) + i32(21) + u32(22)
    tools = u8(1) + i32(1) + f32(1) + f32(2) + f32(3) + i32(0) + i32(0) + i32(0)
    calendar = i32(2) + i64(3_600_000)
    event_log = u8(1) * 6 + i32(1) + u32(0xFF00FF00) + text('A house is built') + i32(1) * 5
    effects = u8(1) + f32(0.5) + f32(2.0) + u8(0)
    environment = u32(1) + NO_EXT + i32(0) + i32(1) + f32(12.5) + f32(1) * 4 + f32(0) * 4 + i32(3) + effects
    minimap = i32(2) + u32(0xFF000000) + u32(0xFFFFFFFF) + i32(0) + i32(64)
    body += block(3, jobs) + block(2, tools) + block(0, calendar) + block(1, event_log)
    body += block(0, environment) + block(0, minimap)
    return block(version, body)


def summary():
    body = text('Riverford') + i32(2) + i32(1) + bytes(range(8)) + u32(2)
    body += i32(1) + text('Rule hook: rain') + text('Hooks/rain.wasm') + u32(0xC0FFEE) + u32(0) + u32(0)
    return block(3, body)


def lzf_literals(data):
    """LZF of literal runs only: control byte (run length - 1), then the run."""
    out = bytearray()
    for at in range(0, len(data), 32):
        run = data[at:at + 32]
        out += bytes([len(run) - 1]) + run
    return bytes(out)


def chunk_stream(data):
    chunks = [data[at:at + 32768] for at in range(0, len(data), 32768)]
    stored = [lzf_literals(c) for c in chunks]
    out = u32(len(chunks))
    offset = 4 + 8 * len(chunks)
    for raw, packed in zip(chunks, stored):
        out += u32(offset) + u16(len(packed)) + u16(len(raw))
        offset += len(packed)
    return out + b''.join(stored)


def check_value(table, *sections):
    v = zlib.crc32(table) & 0xFFFFFFFF
    for section in sections:
        for at in range(0, len(section), 32768):
            # The running value is the register as it is: zlib inverts on entry.
            v = zlib.crc32(section[at:at + 32768], v ^ 0xFFFFFFFF) & 0xFFFFFFFF
    return v


def container(summary_bytes, state_bytes):
    s1, s2 = chunk_stream(summary_bytes), chunk_stream(state_bytes)
    table = u32(0) + u32(36) + u32(len(s1)) + u32(1) + u32(36 + len(s1)) + u32(len(s2))
    return u16(2) + u16(2) + u32(0x80808080) + u32(check_value(table, s1, s2)) + table + s1 + s2


if __name__ == '__main__':
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), 'minimal.sav')
    with open(out, 'wb') as f:
        f.write(container(summary(), game_state()))
