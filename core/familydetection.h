// Which controller families are present: found before the lock is taken,
// each prepared once it is held.
#pragma once

struct FamilyProbe {
    bool found100 = false;
    bool found200 = false;
    bool found300 = false;
};

// Steps 1-3 of start-up: probe 100, 200, 300, then select the found ones again
// in the order 300, 200, 100 (the last one wins). Reads only: nothing is
// written to a controller before the lock is held. Returns false, after the
// message on standard error, when a re-selection fails.
bool detectFamilies(FamilyProbe *probe);

// Once the lock is held: selects each found family again, in the same order,
// and prepares it. False, after the same message, when a selection fails.
bool prepareFoundFamilies(const FamilyProbe &probe);

// Prepares a family right after its re-selection (raw modes off, statistics).
void prepareFamily(int family);
