// Basic Setup's MT and KLV100 flows: the states' lengths and order, and
// what each flow reads and writes where the two differ.
#include "k2setupsteps.h"

#include "controllerstats.h"
#include "familyprofile.h"
#include "kelctrl.h"

namespace
{

// Fills the MT flow's lastPeak slot. It always returns 0, the value SetupFlow documents for a flow
// that has no frames.
int noPeak(K2SetupSensDialog &)
{
    return 0;
}

// Empty hook for slots a flow does not use: the MT flow's enterNotifyChange and the KLV100 flow's
// leaveEqualize.
void nothing(K2SetupSensDialog &) {}

// The empty string means no threshold text is drawn under the GetTouch target for the MT families.
QString noInfo(K2SetupSensDialog &)
{
    return QString();
}

// Plain table lookup. The state must lie in 0..NotfyChgSen100, because steps has exactly that many
// entries.
int tableTicks(const SetupFlow &flow, int state)
{
    return flow.steps[state].ticks;
}

} // namespace

// ---------------------------------------------------------------------------
// The MT families
// ---------------------------------------------------------------------------

const SetupFlow &SetupMtSteps::flow()
{
    // Rows are indexed by BasicSetupState in declaration order, each as {ticks, next}. This flow
    // goes through SaveSettings, RestoreDefaults, the white and black measurements and
    // EqualizeSensor, then alternates GetTouch and ReleaseTouch. The function pointers are bound
    // by position in SetupFlow's member order. Several of them share a signature, so a reordering
    // would swap hooks without a compile error.
    static const SetupFlow s_flow = {
        false,
        {
            /* SaveSettings */ {60, RestoreDefaults},
            /* RestoreDefaults */ {40, FirstTouchMeasureW},
            /* FirstTouchMeasureW */ {40, FirstTouchMeasureB},
            /* FirstTouchMeasureB */ {40, EqualizeSensor},
            /* EqualizeSensor */ {20, GetTouch},
            /* GetNoiseProfile */ {60, GetTouch},
            /* GetTouch */ {80, ReleaseTouch},
            /* ReleaseTouch */ {200, GetTouch},
            /* Confirm */ {20, Finished},
            /* Finished */ {12000, FailedNoTouch},
            /* FailedNoTouch */ {80, FailedNoRelease},
            /* FailedNoRelease */ {200, FailedCommsError},
            /* FailedCommsError */ {60, RestoreSettings},
            /* RestoreSettings */ {60, RestoreSettings},
            /* Tapscope */ {60, ChangeSens100},
            /* ChangeSens100 */ {60, NotfyChgSen100},
            /* NotfyChgSen100 */ {60, NotfyChgSen100 + 1},
        },
        ticks,
        sample,
        sampleWires,
        touchPresent,
        noPeak,
        enterEqualize,
        leaveEqualize,
        startTouches,
        nothing,
        noInfo,
    };
    return s_flow;
}

// Only RestoreDefaults takes its length from the family profile, which bypasses the table's 40.
// Every other state reads its row.
int SetupMtSteps::ticks(const SetupFlow &flow, int state)
{
    if (state == RestoreDefaults) return familyProfile().setupRestoreTicks;
    return tableTicks(flow, state);
}

int SetupMtSteps::sample(K2SetupSensDialog &d)
{
    return d.status(STATUS_PEAK_SIGNAL);
}

bool SetupMtSteps::sampleWires(K2SetupSensDialog &d, int &xi, int &yi)
{
    int x = d.status(STATUS_TOUCH_X);
    int y = d.status(STATUS_TOUCH_Y);
    // Without a wire count the position cannot be mapped to a wire.
    if (d.xWires_ <= 0 || d.yWires_ <= 0) return false;
    // Integer division gives the width of one wire. With 80 x wires the step is 4096/80 = 51, so a
    // reading of 2000 maps to wire 39. The positivity check above keeps this from dividing by
    // zero.
    xi = x / (4096 / d.xWires_);
    yi = y / (4096 / d.yWires_);
    return true;
}

bool SetupMtSteps::touchPresent(K2SetupSensDialog &)
{
    u16 n = 0;
    // A failed status read counts as no touch, so a communication error looks the same as a lifted
    // finger.
    if (get_status_param(STATUS_ACTIVE_TOUCH_COUNT, &n) != 0) return false;
    return n != 0;
}

void SetupMtSteps::enterEqualize(K2SetupSensDialog &)
{
    set_touch_threshold_upper(999);
}

void SetupMtSteps::leaveEqualize(K2SetupSensDialog &d)
{
    d.status(STATUS_PRE_EQUALIZE);
    d.status(STATUS_PEAK_SIGNAL);
    d.sensorSizeFromStatus();
}

void SetupMtSteps::startTouches(K2SetupSensDialog &d)
{
    // These are the starting values for the touch phase, kept in the shared g_basicSetupValues:
    // noise level 50, touch threshold 120, palm threshold 0.
    BasicSetupValues &v = g_basicSetupValues;
    v.noiseLevel = 50;
    v.touchThreshold = 120;
    v.palmThreshold = 0;
    d.sensorSizeFromStatus();
}

// ---------------------------------------------------------------------------
// The KLV100 family
// ---------------------------------------------------------------------------

const SetupFlow &SetupKlvSteps::flow()
{
    // Unlike the MT table, RestoreDefaults goes straight to EqualizeSensor and skips the white and
    // black screen measurements. GetTouch lasts 10 ticks instead of 80. NotfyChgSen100 leads back
    // to EqualizeSensor. The plain tableTicks serves as ticks here, so every length comes from the
    // rows.
    static const SetupFlow s_flow = {
        true,
        {
            /* SaveSettings */ {60, RestoreDefaults},
            /* RestoreDefaults */ {40, EqualizeSensor},
            /* FirstTouchMeasureW */ {60, FirstTouchMeasureB},
            /* FirstTouchMeasureB */ {60, EqualizeSensor},
            /* EqualizeSensor */ {40, GetTouch},
            /* GetNoiseProfile */ {60, GetTouch},
            /* GetTouch */ {10, ReleaseTouch},
            /* ReleaseTouch */ {200, GetTouch},
            /* Confirm */ {20, Finished},
            /* Finished */ {12000, FailedNoTouch},
            /* FailedNoTouch */ {80, FailedNoRelease},
            /* FailedNoRelease */ {200, FailedCommsError},
            /* FailedCommsError */ {60, RestoreSettings},
            /* RestoreSettings */ {60, RestoreSettings},
            /* Tapscope */ {60, ChangeSens100},
            /* ChangeSens100 */ {60, NotfyChgSen100},
            /* NotfyChgSen100 */ {20, EqualizeSensor},
        },
        tableTicks,
        sample,
        sampleWires,
        touchPresent,
        lastPeak,
        enterEqualize,
        nothing,
        startTouches,
        enterNotifyChange,
        info,
    };
    return s_flow;
}

int SetupKlvSteps::sample(K2SetupSensDialog &d)
{
    // Reads a fresh raw frame before taking its peak; lastPeak then reuses that frame without
    // reading again. stats_ must be set, and the header ties this flow to the presence of a
    // statistics object.
    d.stats_->readRawFrame();
    return d.stats_->peakValue();
}

bool SetupKlvSteps::sampleWires(K2SetupSensDialog &d, int &xi, int &yi)
{
    xi = d.stats_->peakXIndex();
    yi = d.stats_->peakYIndex();
    return true;
}

bool SetupKlvSteps::touchPresent(K2SetupSensDialog &)
{
    SingleTouchData t{};
    // The value-initialised struct is filled as raw bytes. A failed read counts as no touch, and
    // only a status of 7 is taken as a touch present.
    if (get_single_touch_data(reinterpret_cast<u8 *>(&t)) != 0) return false;
    return t.status == 7;
}

int SetupKlvSteps::lastPeak(K2SetupSensDialog &d)
{
    return d.stats_->peakValue();
}

void SetupKlvSteps::enterEqualize(K2SetupSensDialog &)
{
    BasicSetupValues &v = g_basicSetupValues;
    // Sensitivity, thresholds, the equalize config and the cleared above/below counters are all
    // written before force_equalization is requested last.
    set_controller_sensitivity(v.coarseLevel);
    set_touch_thresholds(10, 100);
    v.touchThreshold = 50;
    set_config_param(CONFIG_SETUP_EQUALIZE, 0);
    v.aboveCount = v.belowCount = 0;
    force_equalization();
}

void SetupKlvSteps::startTouches(K2SetupSensDialog &)
{
    BasicSetupValues &v = g_basicSetupValues;
    v.touchThreshold = 50;
    v.noiseLevel = 10;
}

void SetupKlvSteps::enterNotifyChange(K2SetupSensDialog &d)
{
    // Zeroing the count makes the touches start over after NotfyChgSen100 leads back to
    // EqualizeSensor.
    d.touchCount_ = 0;
}

QString SetupKlvSteps::info(K2SetupSensDialog &d)
{
    BasicSetupValues &v = g_basicSetupValues;
    // The peak read here is discarded. The shown values derive from the touch threshold: with 50
    // the activation shown is 46 and the deactivation 44.
    d.stats_->peakValue();
    return QString("\nCoarse Sensitivity: %1  Activation Threshold: %2  Deactivation Threshold: "
                   "%3\n")
        .arg(v.coarseLevel)
        .arg(int(v.touchThreshold) - 4)
        .arg(int(v.touchThreshold) - 6);
}
