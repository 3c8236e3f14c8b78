// Basic Setup's two flows as tables: the KLV100's, which reads the sensor
// through the statistics object, and the MT families', which read status
// words. The dialog is given the KLV100's with a statistics object. Private
// to Basic Setup.
#pragma once

#include <QString>

#include "k2setupsensdialog.h"

struct SetupStep {
    int ticks; // the state's length
    int next;  // the state that follows it (the fifth ReleaseTouch is decided in code)
};

struct SetupFlow {
    bool klv100; // the analysis's KLV100 rules
    SetupStep steps[NotfyChgSen100 + 1];
    // A state's length (a family may lengthen one).
    int (*ticks)(const SetupFlow &flow, int state);
    // The tick's signal once the measurements are done.
    int (*sample)(K2SetupSensDialog &d);
    // The wires under the sample; false when it cannot be placed.
    bool (*sampleWires)(K2SetupSensDialog &d, int &xi, int &yi);
    bool (*touchPresent)(K2SetupSensDialog &d);
    // The last frame's peak, which the tick has read already; 0 without frames.
    int (*lastPeak)(K2SetupSensDialog &d);
    void (*enterEqualize)(K2SetupSensDialog &d);
    void (*leaveEqualize)(K2SetupSensDialog &d);
    // Leaving EqualizeSensor: the threshold and noise floor the touches start from.
    void (*startTouches)(K2SetupSensDialog &d);
    void (*enterNotifyChange)(K2SetupSensDialog &d);
    // The thresholds under a GetTouch target; empty for none.
    QString (*info)(K2SetupSensDialog &d);
};

struct SetupMtSteps {
    static const SetupFlow &flow();

private:
    static int ticks(const SetupFlow &flow, int state);
    static int sample(K2SetupSensDialog &d);
    static bool sampleWires(K2SetupSensDialog &d, int &xi, int &yi);
    static bool touchPresent(K2SetupSensDialog &d);
    static void enterEqualize(K2SetupSensDialog &d);
    static void leaveEqualize(K2SetupSensDialog &d);
    static void startTouches(K2SetupSensDialog &d);
};

struct SetupKlvSteps {
    static const SetupFlow &flow();

private:
    static int sample(K2SetupSensDialog &d);
    static bool sampleWires(K2SetupSensDialog &d, int &xi, int &yi);
    static bool touchPresent(K2SetupSensDialog &d);
    static int lastPeak(K2SetupSensDialog &d);
    static void enterEqualize(K2SetupSensDialog &d);
    static void startTouches(K2SetupSensDialog &d);
    static void enterNotifyChange(K2SetupSensDialog &d);
    static QString info(K2SetupSensDialog &d);
};
