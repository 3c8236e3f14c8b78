/*
 * Finds which controller families are present by selecting each in turn and probing the device or
 * its bootloader, keeping the driver version texts of the first two. It then selects the found
 * ones again from 300 down to 100, so the lowest found family ends current in the library.
 * prepareFoundFamilies repeats that order once the lock is held.
 */
#include "familydetection.h"

#include "kelctrl.h"
#include "processstate.h"

#include <cstdio>
#include <cstring>

namespace
{

void readDriverVersion(char *buf)
{
    memset(buf, 0, 20);
    get_driver_version(buf, 20);
    // buf must hold 20 bytes; a driver that gives no version leaves it zeroed, and "Missing" is
    // shown in its place.
    if (buf[0] == '\0') strcpy(buf, "Missing");
}

bool controllerPresent(int family)
{
    // A controller sitting in its bootloader counts as present too.
    return probe_device(family) == 0 || probe_bootloader(family) == 0;
}

bool reselect(int family)
{
    if (select_device_family(unsigned(family)) != 0) {
        fprintf(stderr, "Failed to detect the KLV%d, Terminating.\n", family);
        return false;
    }
    return true;
}

} // namespace

bool detectFamilies(FamilyProbe *probe)
{
    FamilyProbe p;
    if (select_device_family(FAMILY_100) == 0) {
        readDriverVersion(g_driverVersion100);
        p.found100 = controllerPresent(FAMILY_100);
    }
    if (select_device_family(FAMILY_200) == 0) {
        readDriverVersion(g_driverVersionMT);
        p.found200 = controllerPresent(FAMILY_200);
    }
    if (select_device_family(FAMILY_300) == 0) {
        p.found300 = controllerPresent(FAMILY_300);
        if (p.found300 && !reselect(FAMILY_300)) return false;
    }
    if (p.found200 && !reselect(FAMILY_200)) return false;
    if (p.found100 && !reselect(FAMILY_100)) return false;
    if (probe) *probe = p;
    return true;
}

bool prepareFoundFamilies(const FamilyProbe &probe)
{
    // The same order as the detection, so the same family ends current.
    const struct {
        bool found;
        int family;
    } order[] = {
        {probe.found300, FAMILY_300}, {probe.found200, FAMILY_200}, {probe.found100, FAMILY_100}};
    for (const auto &f : order) {
        if (!f.found) continue;
        if (!reselect(f.family)) return false;
        prepareFamily(f.family);
    }
    return true;
}
