// The keys of the town's rule tables: every number of the citizen description
// that a rule reads, under one name each. The tables are keyed by this type,
// so a bare number cannot reach them by mistake.
#pragma once

#include <cstdint>

namespace hm::game {

enum class RuleKey : std::uint32_t {
    // A new citizen's lifespan: base + draw × spread (years).
    LifespanBase = 56,
    LifespanSpread = 60,
    AgePerSecond = 64,
    AdultAge = 68,
    MarriageAge = 72,
    AgeDifference = 76,
    // Also the age range of newcomers.
    FertileFrom = 80,
    FertileTo = 84,
    Pregnancy = 88,
    RestBase = 92,
    RestRandom = 96,
    BirthDeathHealthy = 100,
    BirthDeathFrail = 104,
    // Also the health a citizen made by a command starts with.
    NewbornHealth = 108,
    MaxHealth = 112,
    // Months; also the medicine trip's cooldown factor.
    HealthPeriod = 120,
    CatchHealthyTime = 124,
    CatchHealthyRate = 128,
    CatchFrailTime = 132,
    CatchFrailRate = 136,
    CatchVisitorTime = 140,
    CatchVisitorRate = 144,
    DiseaseLength = 148,
    DiseaseSpread = 152,
    Immunity = 156,
    HappinessPeriod = 160,
    // Also the happiness every new citizen starts with.
    MaxHappiness = 164,
    FoodVarietyLow = 168,
    FoodVarietyHigh = 172,
    WorkLimit = 176,
    HungerPerHour = 192,
    // Food units a home keeps per family member.
    FoodPerMember = 196,
    // Hunger from which a citizen counts as hungry: one meaning wherever it is
    // read, although the goal thinking calls the same level "starving".
    Hungry = 204,
    MaxHunger = 208,
    FuelPerFamily = 212,
    // The home trips' cooldown factor.
    HomeSupplyFactor = 216,
    // Cold gained per month with clothing 0, 1, and 2 or more.
    ColdPerMonth = 220,
    ColdPerMonthClothed = 224,
    ColdPerMonthWellClothed = 228,
    // Cold from which a citizen counts as cold ("freezing" in the goal thinking).
    Cold = 236,
    MaxCold = 240,
    WarmthLimit = 244,
    // A hunter without tools kills in four times this many seconds.
    ToollessFactor = 276,
    LessonsNeeded = 280,
    LongestSchooling = 284,
    // The waits at school and at the doctor.
    SchoolWait = 288,
    RecoverWait = 292,
    TreatedDeathDivisor = 296,
    // Months of disease time one medicine takes away.
    MedicineMonths = 300,
    // The clothing lifetime, in months of 300 s.
    ClothingMonths = 304,
};

}  // namespace hm::game
