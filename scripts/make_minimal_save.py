#!/usr/bin/env python3
"""Writes small_town.sav: a small saved town made without the project's own
writers, from the layout alone, so that the town loader is checked against a
second, independent producer. The town stands on the test kit's new-game
package (a map of 16 x 16 cells): a house, a storehouse holding six logs and an oak,
with the generator at position 0 (its words are regenerated before the next
draw, the position a running game stores).

Standard library only; the container's primitives are those of the formats
module's own save generator (libs/formats/tests/save/data/make_minimal_save.py).

    python3 scripts/make_minimal_save.py [OUT]
        (default: libs/sim/tests/persist/data/small_town.sav)
"""
import importlib.util
import os
import sys


# The container's primitives (numbers, texts, blocks, references, the LZF chunk
# streams, the check value and the container itself) are the format's own
# generator's, which writes the formats module's minimal save the same way.
_formats_generator = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'libs', 'formats', 'tests', 'save',
                                  'data', 'make_minimal_save.py')
_spec = importlib.util.spec_from_file_location('formats_minimal_save', _formats_generator)
_primitives = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_primitives)
u8, i16, u16, i32, u32, i64, u64, f32 = (_primitives.u8, _primitives.i16, _primitives.u16, _primitives.i32,
                                         _primitives.u32, _primitives.i64, _primitives.u64, _primitives.f32)
text, block, ref, container = _primitives.text, _primitives.block, _primitives.ref, _primitives.container


NONE = u8(0)
NO_EXT = u32(0xFFFFFFFF)

REFERENCES = [
    (1, 'Game/Climate/Temperate.rsc:resource'),
    (2, 'Game/StartCondition/Medium.rsc:resource'),
    (3, 'Game/Terrain/Valleys.rsc:resource'),
    (4, 'Template/House.rsc'),
    (5, 'Template/Storehouse.rsc'),
    (6, 'Template/Oak.rsc'),
    (7, 'Template/Logs.rsc'),
]
MAP_SIZE = 16


def base(entity, flags=0):
    """The common base block: owning entity, flags, no description."""
    return block(0, ref(entity, 'ComponentEntity') + u32(flags) + NO_EXT)


def map_component(index, entity, x, y, w, h):
    return ref(index, 'MapComponent', base(entity) + block(0, i16(x) + i16(y) + i16(w) + i16(h) + i32(0)))


def storage_component(index, entity, items, capacity):
    listed = b''.join(i32(count) + i32(0) + u32(material) for material, count in items)
    return ref(index, 'StorageComponent',
               base(entity) + block(1, i32(len(items)) + listed + i32(capacity) + u32(0)))


def machine_component(index, entity, state):
    return ref(index, 'StateMachineComponent', base(entity) + block(0, u8(state) + u8(0) + u8(0) + u8(0)))


# Entities: (object index, template reference, components as (object index, bytes)).
HOUSE, STORE, OAK = 1, 3, 6
ENTITIES = [
    (HOUSE, 4, [map_component(2, HOUSE, 2, 2, 2, 2), machine_component(8, HOUSE, 2)]),
    (STORE, 5, [map_component(4, STORE, 6, 2, 3, 3), storage_component(5, STORE, [(7, 6)], 40),
                machine_component(9, STORE, 2)]),
    (OAK, 6, [map_component(7, OAK, 12, 12, 1, 1)]),
]
NEXT_INDEX = 10


def entity_object(index, template, components):
    fields = block(0, u32(template) + i32(len(components)) + b''.join(components) + u32(0))
    return ref(index, 'ComponentEntity', fields)


# Each entity's rectangle on the map, for the cells it occupies.
RECTS = {HOUSE: (2, 2, 2, 2), STORE: (6, 2, 3, 3), OAK: (12, 12, 1, 1)}


def occupant(x, y):
    for entity, (ex, ey, w, h) in RECTS.items():
        if ex <= x < ex + w and ey <= y < ey + h:
            return entity
    return None


def town_cells():
    """The town map: its size, then per cell (row by row) the occupying entity,
    no ground entity, no resource name, a value, a byte and a short, the word
    of floor, kind (0), road and road data, and a short; then the nine-short tail."""
    out = u32(MAP_SIZE) + i32(MAP_SIZE * MAP_SIZE)
    for y in range(MAP_SIZE):
        for x in range(MAP_SIZE):
            e = occupant(x, y)
            out += (ref(e, 'ComponentEntity') if e else NONE) + NONE + NO_EXT + u64(0) + u8(0) + i16(0)
            out += u32(0) + i16(0)
    return out + i16(0) * 9


def game_state():
    version = 3
    body = block(0, i32(len(REFERENCES)) + b''.join(u32(i) + text(n) for i, n in REFERENCES))
    body += block(0, u32(NEXT_INDEX))                          # next free object index
    body += b''.join(u32(w) for w in (1, 2, 3, 40, 50, 60, 70, 0))  # climate, start, terrain, ..., position 0
    body += b''.join(u32(w * 7 + 1) for w in range(624))       # generator words
    body += text('Riverford')
    body += u8(1)                                              # root flag
    body += entity_object(*ENTITIES[0])                        # the root: the house
    body += block(0, i32(0))                                   # achievements: none
    body += block(0, i32(0))                                   # animations: no entries
    body += block(0, i32(0) + bytes((0, 0, 1, 1, 1)))                   # retained: no entries and the five tail bytes
    body += block(0, b''.join(f32(v) for v in (0, 0, 0, 1, 0, 0, 10, 1, 2, 3, 45, 30, 100)))
    # Scheduler: the three entities (the others first appear here), all in class list 1.
    scheduler = u64(123) + i32(len(ENTITIES)) + ref(HOUSE, 'ComponentEntity')
    scheduler += b''.join(entity_object(*e) for e in ENTITIES[1:])
    scheduler += i32(0) + i32(len(ENTITIES)) + b''.join(ref(e[0], 'ComponentEntity') for e in ENTITIES)
    scheduler += i32(0) * 3
    scheduler += b''.join(u32(w) for w in range(10))
    scheduler += b''.join(u32(0) + u32(0) + u32(1) + u64(0) for _ in ENTITIES)
    body += block(1, scheduler)
    # Terrain map, version 6.
    n = MAP_SIZE
    terrain = i32(n) + b''.join(u32(w) for w in (1, 2, 3, 4, 5))
    terrain += i32((n + 1) ** 2) + b''.join(u16(256) for _ in range((n + 1) ** 2))  # heights
    terrain += u32(3) + bytes(4 * n * n)                       # terrain, cells
    terrain += i32(0) + i32(0) + NO_EXT + NO_EXT               # water mesh and materials
    terrain += i32(0) + i32(0) + i32(0)                        # water lists, pair lists
    terrain += i32(0)                                          # decals
    terrain += i32(0)                                          # words (version 4)
    terrain += i32(0)                                          # resource names (version 6)
    body += block(6, terrain)
    # The town, version 6.
    town = i32(0) * 13 + i32(0)                                # role lists, diseases
    town += i32(0) * 2                                         # populations, sites
    town += i32(0) + i32(0)                                    # known materials, known
    town += i64(1000) + i64(2000)                              # commute time, time_198
    town += i32(0)                                             # history
    town += i32(0) + i32(0) + i32(0) + i32(0)                  # zones, wells, water sources, values_140
    town += i32(0)                                             # stock
    town += i32(0)                                             # capacity records
    town += f32(0.25) + i64(500) + i32(12) + i32(3)
    body += block(6, town)
    body += block(4, town_cells())
    # The component list of a version-3 root.
    jobs = i32(0) * 15 + i32(0) + i32(20) + i32(21) + u32(22)
    tools = u8(1) + i32(1) + f32(1) + f32(2) + f32(3) + i32(0) + i32(0) + i32(0)
    calendar = i32(2) + i64(3_600_000)
    event_log = u8(1) * 6 + i32(0)                              # switches, no entries
    effects = u8(1) + f32(0.5) + f32(2.0) + u8(0)
    environment = u32(1) + NO_EXT + i32(0) + i32(1) + f32(12.5) + f32(1) * 4 + f32(0) * 4 + i32(3) + effects
    minimap = i32(0) + i32(0) + i32(64)
    body += block(3, jobs) + block(2, tools) + block(0, calendar) + block(1, event_log)
    body += block(0, environment) + block(0, minimap)
    return block(version, body)


def summary():
    body = text('Riverford') + i32(2) + i32(1) + bytes(range(8)) + u32(2)
    body += i32(1) + text('Rule hook: rain') + text('Hooks/rain.wasm') + u32(0xC0FFEE) + u32(0) + u32(0)
    return block(3, body)


if __name__ == '__main__':
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'libs', 'sim', 'tests', 'persist', 'data',
                                                                 'small_town.sav')
    with open(out, 'wb') as f:
        f.write(container(summary(), game_state()))
