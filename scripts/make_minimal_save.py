#!/usr/bin/env python3
"""Writes small_town.sav: a small saved town made without the project's own
writers, from the layout alone, so that the town loader is checked against a
second, independent producer. The town stands on the test kit's new-game
package (a map of 16 x 16 cells) and three wildlife templates the load test
adds: a house with a family of two, a storehouse holding six logs, an oak, a
pile of four logs, and deer land with one herd of two deer; the generator is
at position 0 (its words are regenerated before the next draw, the position a
running game stores).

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
    (8, 'Template/Citizen.rsc'),
    (9, 'Wild/DeerLand.rsc'),
    (10, 'Wild/DeerHerd.rsc'),
    (11, 'Wild/Deer.rsc'),
]
MAP_SIZE = 16

# Object indices. Every object is written in full where it first occurs in the
# stream and as a bare reference after that, as the game writes them.
HOUSE, STORE, OAK = 1, 3, 6
RESIDENCE = 10
ADA, ADA_CITIZEN, BERT, BERT_CITIZEN = 11, 12, 13, 14
PILE, PILE_MAP, PILE_RAW = 15, 16, 17
LAND, LAND_POPULATION = 18, 19
HERD, HERD_COMPONENT = 20, 21
DOE, DOE_ANIMAL, DOE_WILD, STAG, STAG_ANIMAL, STAG_WILD = 22, 23, 24, 25, 26, 27
NEXT_INDEX = 28

OBJECTS = {}   # index -> (type name, function writing its fields)
_written = set()


def obj(index):
    """The reference to an object, with its fields at its first occurrence."""
    type_name, fields = OBJECTS[index]
    if index in _written:
        return ref(index, type_name)
    _written.add(index)
    return ref(index, type_name, fields())


def ptr(index):
    return obj(index) if index is not None else NONE


def ptr_list(indices):
    return i32(len(indices)) + b''.join(obj(i) for i in indices)


def define(index, type_name, fields):
    OBJECTS[index] = (type_name, fields)


def base(entity, flags=0):
    """The common base block: owning entity, flags, no description."""
    return block(0, ptr(entity) + u32(flags) + NO_EXT)


def component(index, type_name, entity, *blocks):
    define(index, type_name, lambda: base(entity) + b''.join(b() for b in blocks))


def map_component(index, entity, x, y, w, h):
    component(index, 'MapComponent', entity, lambda: block(0, i16(x) + i16(y) + i16(w) + i16(h) + i32(0)))


def storage_component(index, entity, items, capacity):
    listed = b''.join(i32(count) + i32(0) + u32(material) for material, count in items)
    component(index, 'StorageComponent', entity, lambda: block(1, i32(len(items)) + listed + i32(capacity) + u32(0)))


def machine_component(index, entity, state):
    component(index, 'StateMachineComponent', entity, lambda: block(0, u8(state) + u8(0) + u8(0) + u8(0)))


def residence_component(index, entity, families, fuel):
    """Families as lists of citizen component objects; the fuel left in us."""
    def residence():
        body = i32(len(families)) + b''.join(ptr_list(members) for members in families)
        return block(0, body + i64(fuel))
    component(index, 'ResidenceComponent', entity, lambda: block(0, b''), residence)


def citizen_component(index, entity, name, sex, age, home, spouse, ring_head, ring_next, ring_prev):
    """A version-3 citizen: its needs, health and happiness, no disease, no
    profession (a laborer), living in `home` (slot 0)."""
    def citizen():
        body = text(name) + i32(sex) + f32(age) + f32(60.0)
        body += f32(0.25) + f32(0.5) + f32(0.0) + f32(0.9)          # hunger, cold, reproduction, health
        body += u32(0) + i64(0) + i64(0) + NO_EXT + i64(0) + i64(0)  # health events and timers, no disease
        body += f32(0.75) + u32(0) + i64(0)                         # happiness, flags, happiness timer
        body += i32(0)                                              # no foods
        body += NO_EXT + i32(0) + i32(0) + i32(0)                   # profession, tool uses, value_1d8, tool status
        body += i32(0) + i64(0) + i32(0)                            # clothing, remaining, clothing status
        body += u32(0) + i32(-1)                                    # supply activity, no job
        body += ptr(home) + i32(0) + ptr(spouse) + NONE             # home and slot, spouse, no guardian
        body += ptr(ring_head) + ptr(ring_next) + ptr(ring_prev)
        body += NONE + NO_EXT + NONE + i32(0) + i64(0) + u8(0)      # workplace, accident, school, education
        body += NONE + NONE + NONE + NONE + NO_EXT + i32(0)         # doctor, priest, character, icon, kind, look
        return block(3, body)
    component(index, 'CitizenComponent', entity, citizen)


def raw_material_component(index, entity, count, age):
    component(index, 'RawMaterialComponent', entity, lambda: block(2, i32(count) + i64(age) + NO_EXT))


def population_component(index, entity, width, herd_width, cells, herds):
    """Cells as (capacity, level, level copy), written in the saved order a, c, b."""
    def population():
        body = NO_EXT + i32(width) + i32(herd_width)
        body += i32(len(cells)) + b''.join(i32(a) + i32(c) + i32(b) for a, b, c in cells)
        body += ptr_list(herds) + i64(0) + i32(0) + i32(0)
        return block(0, body)
    component(index, 'PopulationComponent', entity, population)


def herd_component(index, entity, animals, population, target):
    component(index, 'HerdComponent', entity,
              lambda: block(0, ptr_list(animals) + u8(0) + i64(0) + i64(0) + i32(target) + ptr(population) + i32(0)))


def animal_components(animal, wild, entity, age, male, herd):
    component(animal, 'AnimalComponent', entity,
              lambda: block(1, i64(0) + i32(0) + f32(age) + f32(30.0) + u8(male) + i64(0) + i16(0) * 4))
    component(wild, 'WildAnimalComponent', entity, lambda: block(0, ptr(herd)))


def entity(index, template, components):
    define(index, 'ComponentEntity',
           lambda: block(0, u32(template) + ptr_list(components) + u32(0)))


# The house (the root object) with its family of two, the storehouse with six
# logs, the oak, a pile of four logs, and deer land with a herd of two deer.
entity(HOUSE, 4, [2, 8, RESIDENCE])
map_component(2, HOUSE, 2, 2, 2, 2)
machine_component(8, HOUSE, 2)
residence_component(RESIDENCE, HOUSE, [[ADA_CITIZEN, BERT_CITIZEN]], 90_000_000)
entity(ADA, 8, [ADA_CITIZEN])
citizen_component(ADA_CITIZEN, ADA, 'Ada', 1, 3.0, HOUSE, BERT_CITIZEN, ADA_CITIZEN, BERT_CITIZEN, BERT_CITIZEN)
entity(BERT, 8, [BERT_CITIZEN])
citizen_component(BERT_CITIZEN, BERT, 'Bert', 0, 4.0, HOUSE, ADA_CITIZEN, ADA_CITIZEN, ADA_CITIZEN, ADA_CITIZEN)
entity(STORE, 5, [4, 5, 9])
map_component(4, STORE, 6, 2, 3, 3)
storage_component(5, STORE, [(7, 6)], 40)
machine_component(9, STORE, 2)
entity(OAK, 6, [7])
map_component(7, OAK, 12, 12, 1, 1)
entity(PILE, 7, [PILE_MAP, PILE_RAW])
map_component(PILE_MAP, PILE, 10, 8, 1, 1)
raw_material_component(PILE_RAW, PILE, 4, 250_000)
entity(LAND, 9, [LAND_POPULATION])
population_component(LAND_POPULATION, LAND, 2, 1, [(3, 1, 1)] * 4, [HERD_COMPONENT])
entity(HERD, 10, [HERD_COMPONENT])
herd_component(HERD_COMPONENT, HERD, [DOE_ANIMAL, STAG_ANIMAL], LAND_POPULATION, 5 * MAP_SIZE + 8)
entity(DOE, 11, [DOE_ANIMAL, DOE_WILD])
animal_components(DOE_ANIMAL, DOE_WILD, DOE, 1.0, 0, HERD_COMPONENT)
entity(STAG, 11, [STAG_ANIMAL, STAG_WILD])
animal_components(STAG_ANIMAL, STAG_WILD, STAG, 3.0, 1, HERD_COMPONENT)

# The scheduler's entities and each one's class: the buildings, the pile and
# the citizens in list 1, the deer land, herd and deer in list 2.
SCHEDULED = [(HOUSE, 1), (STORE, 1), (OAK, 1), (PILE, 1), (ADA, 1), (BERT, 1),
             (LAND, 2), (HERD, 2), (DOE, 2), (STAG, 2)]


# Each map entity's rectangle, for the cells it occupies.
RECTS = {HOUSE: (2, 2, 2, 2), STORE: (6, 2, 3, 3), OAK: (12, 12, 1, 1), PILE: (10, 8, 1, 1)}


def occupant(x, y):
    for e, (ex, ey, w, h) in RECTS.items():
        if ex <= x < ex + w and ey <= y < ey + h:
            return e
    return None


def town_cells():
    """The town map: its size, then per cell (row by row) the occupying entity,
    no ground entity, no resource name, a value, a byte and a short, the word
    of floor, kind (0), road and road data, and a short; then the nine-short tail."""
    out = u32(MAP_SIZE) + i32(MAP_SIZE * MAP_SIZE)
    for y in range(MAP_SIZE):
        for x in range(MAP_SIZE):
            e = occupant(x, y)
            out += ptr(e) + NONE + NO_EXT + u64(0) + u8(0) + i16(0)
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
    body += obj(HOUSE)                                         # the root: the house, its family with it
    body += block(0, i32(0))                                   # achievements: none
    body += block(0, i32(0))                                   # animations: no entries
    body += block(0, i32(0) + bytes((0, 0, 1, 1, 1)))          # retained: no entries and the five tail bytes
    body += block(0, b''.join(f32(v) for v in (0, 0, 0, 1, 0, 0, 10, 1, 2, 3, 45, 30, 100)))
    # Scheduler: the entities (those not met yet first appear here), then the
    # five class lists, ten words and each entity's scheduling entry.
    scheduler = u64(123) + ptr_list([e for e, _ in SCHEDULED])
    for c in range(5):
        scheduler += ptr_list([e for e, k in SCHEDULED if k == c])
    scheduler += b''.join(u32(w) for w in range(10))
    scheduler += b''.join(u32(0) + u32(0) + u32(k) + u64(0) for _, k in SCHEDULED)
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
    # Role lists: storages, markets, trading posts, residences, healers,
    # citizens, workplaces, pastures, cemeteries, happiness, attendance,
    # livestock, herds; then diseases, populations and sites.
    town = ptr_list([STORE]) + i32(0) * 2 + ptr_list([RESIDENCE]) + i32(0)
    town += ptr_list([ADA_CITIZEN, BERT_CITIZEN]) + i32(0) * 6 + ptr_list([HERD_COMPONENT])
    town += i32(0) + ptr_list([LAND_POPULATION]) + i32(0)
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
