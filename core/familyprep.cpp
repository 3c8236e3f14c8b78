// Family preparation at start-up: every found family starts from a known
// controller state, and the KLV100 family gets its statistics object.
#include "familydetection.h"

#include "familyprofile.h"

void prepareFamily(int family)
{
    familyProfile(family).prepare();
}
