// The states of the two integration-test sequences, one small function each,
// looked up by state id. Private to the integration tests.
#pragma once

#include <map>
#include <string>

#include "k2integtests.h"

class TestResultRow;

// One tick of a state.
struct IntegTick {
    IntegRunEntry *entry; // null for a state without an entry
    TestResultRow *row;   // the entry's row, or null
    int count;            // ticks done in this state, this one included
    int remaining;        // ticks left after this one
};

// A state's action; false when it left the tick early (no advance, no repaint).
using IntegStep = bool (*)(K2IntegTests &dialog, const IntegTick &tick);

// States 0 to 11, the MT families.
struct IntegMtSteps {
    static const std::map<int, IntegStep> &table();
    // Before a check is judged: false when the controller has gone, which
    // fails the check, names the loss and ends the run.
    static bool controllerThere(K2IntegTests &d, const IntegTick &t);

private:
    static bool initDelay(K2IntegTests &d, const IntegTick &t);
    static bool sensorDetected(K2IntegTests &d, const IntegTick &t);
    static bool fullSensor(K2IntegTests &d, const IntegTick &t);
    static bool sensorIntegrity(K2IntegTests &d, const IntegTick &t);
    static bool noiseDetection1(K2IntegTests &d, const IntegTick &t);
    static bool noiseDetection2(K2IntegTests &d, const IntegTick &t);
    static bool noiseDetection3(K2IntegTests &d, const IntegTick &t);
    static bool noiseRejection(K2IntegTests &d, const IntegTick &t);
    static bool frameRate(K2IntegTests &d, const IntegTick &t);
    static bool controllerFaults(K2IntegTests &d, const IntegTick &t);
    // The test mode Noise Detection 2 switched: "" when it is put back.
    static Failure putBackTestMode(K2IntegTests &d);
};

// States 13 to 27, the KLV100 family.
struct IntegKlvSteps {
    static const std::map<int, IntegStep> &table();
    // A pause state that finds the collection still running ends it.
    static void endCollection(K2IntegTests &d);

private:
    static bool initialise(K2IntegTests &d, const IntegTick &t);
    static bool captureWhite(K2IntegTests &d, const IntegTick &t);
    static bool captureBlack(K2IntegTests &d, const IntegTick &t);
    static bool captureTest(K2IntegTests &d, const IntegTick &t);
    static bool threshold70(K2IntegTests &d, const IntegTick &t);
    static bool threshold50(K2IntegTests &d, const IntegTick &t);
    static bool threshold30(K2IntegTests &d, const IntegTick &t);
    static bool signalMean(K2IntegTests &d, const IntegTick &t);
    static bool signalActivity(K2IntegTests &d, const IntegTick &t);
    static bool noiseCounters(K2IntegTests &d, const IntegTick &t);
    static bool equalisationCount(K2IntegTests &d, const IntegTick &t);
    static bool noiseRecoveries(K2IntegTests &d, const IntegTick &t);
    // The raw mode of the captures off: "" when it is.
    static Failure putBackRawMode(K2IntegTests &d);
    // A screen without a single frame leaves nothing to judge: every test of
    // the frames fails rather than passing on counts and means of 0.
    static bool noFrames(const K2IntegTests &d);
    static void failNoFrames(TestResultRow *row);
    // Whether the baseline and the delta noise reports were both read.
    static bool countersRead(const K2IntegTests &d);
    static void judgeThreshold(K2IntegTests &d, TestResultRow *row, int pct, int white, int black,
                               bool *failed);
    static bool counterTest(K2IntegTests &d, const IntegTick &t, bool eqe);
};
