// What Basic Setup writes to the controller: the results of a run, and the
// factory settings with what the run keeps when it is cancelled or fails.
#include "k2setupsensdialog.h"
#include "processstate.h"

#include <cerrno>

// With a statistics object, the touch threshold becomes the upper value of a pair whose lower
// value is two less, so 50 writes (48, 50). Above 98 nothing is written and the update is reported
// failed. Every write is attempted even after an earlier one fails, and any failure sets
// updateFailed_.
void K2SetupSensDialog::writeResults()
{
    BasicSetupValues &v = g_basicSetupValues;
    bool failed = false;
    if (stats_) {
        if (v.touchThreshold > 98) {
            updateFailed_ = true;
            emit APIResult(KelAPIResult::ControllerUpdateFailed);
            return;
        }
        failed |= set_touch_thresholds(u8(v.touchThreshold - 2), u8(v.touchThreshold)) == -1;
        failed |= set_axis_swap(v.swapAxes) == -1;
        failed |= set_axis_flip(v.flipX, v.flipY) == -1;
    } else {
        failed |= set_touch_threshold_upper(v.touchThreshold) == -1;
        failed |= set_palm_reject_threshold(v.palmThreshold) == -1;
        failed |= set_axis_swap(v.swapAxes) == -1;
        failed |= set_axis_flip(v.flipX, v.flipY) == -1;
    }
    updateFailed_ = failed;
    emit APIResult(failed ? KelAPIResult::ControllerUpdateFailed : KelAPIResult::ControllerUpdated);
}

int K2SetupSensDialog::switchToDefaults()
{
    BasicSetupValues &v = g_basicSetupValues;
    // Every write is made; the first that failed gives the reason.
    int err = 0;
    // errno is captured right after the failed call, before a later write can change it. A failure
    // that leaves errno at 0 is reported as EIO.
    auto note = [&err](bool took) {
        if (!took && !err) err = errno ? errno : EIO;
    };
    if (stats_) {
        // Read before restoreSettings, which writes the device mode back only when this read
        // succeeded.
        deviceModeRead_ = get_device_mode(&savedDeviceMode_) == 0;
        note(restoreSettings());
        note(set_controller_sensitivity(v.coarseLevel) == 0);
        v.aboveCount = v.belowCount = 0;
    } else {
        u16 touches = 0;
        touchCountRead_ = get_config_param(CONFIG_NUM_TOUCHES, &touches) == 0;
        if (touchCountRead_) v.savedTouchCount = touches;
        // Zeroing the FTM thresholds makes restoreSettings skip those writes, so only the touch
        // count is put back on this path.
        v.newFtmOn = v.newFtmOff = 0;
        note(restoreSettings());
        // Read after the factory restore, passing the previous value as the fallback.
        savedFtmMode_ = config(CONFIG_FTM_MODE, savedFtmMode_);
        note(set_config_param(CONFIG_FTM_MODE, 1) == 0);
    }
    // Hands the first failure's code to the caller through errno; -1 marks that at least one write
    // failed.
    errno = err;
    return err ? -1 : 0;
}

bool K2SetupSensDialog::restoreSettings()
{
    BasicSetupValues &v = g_basicSetupValues;
    // Combined with &=, so each later write still runs after an earlier one failed.
    bool ok = restore_factory_settings() == 0;
    if (stats_) {
        if (deviceModeRead_) ok &= set_device_mode(savedDeviceMode_) == 0;
    } else {
        if (touchCountRead_ && v.savedTouchCount != 0)
            ok &= set_config_param(CONFIG_NUM_TOUCHES, v.savedTouchCount) == 0;
        if (v.newFtmOn != 0) ok &= set_config_param(CONFIG_FTM_ON_THRESHOLD, v.newFtmOn) == 0;
        if (v.newFtmOff != 0) ok &= set_config_param(CONFIG_FTM_OFF_THRESHOLD, v.newFtmOff) == 0;
    }
    return ok;
}
