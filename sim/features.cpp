// Every feature registers its attributes, table keywords and control
// commands here. Add a feature: one file with a register_* function, one line.
#include "sim.h"

namespace klvsim
{

void register_info(Registry &reg);
void register_params(Registry &reg);
void register_eeprom(Registry &reg);
void register_records(Registry &reg);
void register_versions(Registry &reg);
void register_settings(Registry &reg);
void register_bootloader(Registry &reg);
void register_calibration(Registry &reg);
void register_live(Registry &reg);
void register_table_attrs(Registry &reg);

void register_features(Registry &reg)
{
    register_info(reg);
    register_params(reg);
    register_eeprom(reg);
    register_records(reg);
    register_versions(reg);
    register_settings(reg);
    register_bootloader(reg);
    register_calibration(reg);
    register_live(reg);
    register_table_attrs(reg);
}

} // namespace klvsim
