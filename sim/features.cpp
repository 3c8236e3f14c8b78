// Every feature registers its attributes, table keywords and control
// commands here. Add a feature: one file with a register_* function, one line.
#include "sim.h"

namespace klvsim
{

void registerInfo(Registry &reg);
void registerParams(Registry &reg);
void registerEeprom(Registry &reg);
void registerRecords(Registry &reg);
void registerVersions(Registry &reg);
void registerSettings(Registry &reg);
void registerBootloader(Registry &reg);
void registerCalibration(Registry &reg);
void registerLive(Registry &reg);
void registerTableAttrs(Registry &reg);

void registerFeatures(Registry &reg)
{
    registerInfo(reg);
    registerParams(reg);
    registerEeprom(reg);
    registerRecords(reg);
    registerVersions(reg);
    registerSettings(reg);
    registerBootloader(reg);
    registerCalibration(reg);
    registerLive(reg);
    registerTableAttrs(reg);
}

} // namespace klvsim
