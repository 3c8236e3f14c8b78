// ControllerStats: the KLV100 family's statistics over raw frames and noise
// reports. Part of the library's public header (include kelctrl.h).
#pragma once

#include "kelctrl.h"

#include <ctime>
#include <map>
#include <string>
#include <vector>

// One collected frame with its maxima and threshold flags.
struct FrameEntry {
    RawFrame frame;
    int maxX;
    int maxY;
    int max;
    bool over70;
    bool over50;
    bool over30;
};

// One snapshot of the noise counters; seconds 0 means no valid snapshot.
struct NoiseRecord {
    time_t seconds;
    u16 milliseconds;
    NoiseReport report;
};

class ControllerStats
{
public:
    // Record types.
    enum {
        RecordInitial = 0,
        RecordLatest = 1,
        RecordBaseline = 2,
        RecordDelta = 3,
        RecordCount = 4
    };
    // Polls for which a detected rise stays lit.
    enum { EventHoldPolls = 16 };

    // Reads the wire counts, the firmware version and the unique id.
    ControllerStats();

    // Frames.
    int setRawMode(bool on); // set_raw_mode's result
    bool rawMode() const { return rawMode_; }
    void clearFrames();
    void collectRawFrame();
    // Appends a frame as collectRawFrame does after its read (X count 0: ignored).
    void addFrame(const RawFrame &frame);
    // Fills the entry's maxima and flags from its frame and counts it.
    void addFrameStats(FrameEntry &entry);
    int readRawFrame();
    int frameCount() const { return int(frames_.size()); }
    const std::vector<FrameEntry> &frames() const { return frames_; }
    const RawFrame &currentFrame() const { return currentFrame_; }
    void setCurrentFrame(const RawFrame &frame);
    int over70Count() const { return over70Count_; }
    int over50Count() const { return over50Count_; }
    int over30Count() const { return over30Count_; }
    u16 touchThreshold() const { return touchThreshold_; }

    int peakValue();
    int peakXIndex();
    int peakYIndex();
    float meanX() const;
    float meanY() const;
    bool computeStdDev();
    float stdDevX() const { return stdDevX_; }
    float stdDevY() const { return stdDevY_; }

    // Identity.
    const char *uniqueId() const { return uniqueId_; }
    int numX() const { return numX_; }
    int numY() const { return numY_; }
    int totalWires() const { return numX_ + numY_; }
    const char *firmwareVersion() const { return firmwareVersion_; }
    void refreshFirmwareVersion();
    int configParamCount() const;
    int reserved() const { return 0; }

    // Noise records.
    const NoiseRecord *record(int type) const;
    // Puts a recorded snapshot in place (type 0 to 3; others are ignored).
    void setRecord(int type, const NoiseRecord &rec);
    void captureRecord(int type);
    int recordNae(int type, int index, int *out) const;
    int recordNre(int type, int *out) const;
    int recordEqe(int type, int *out) const;
    int formatRecord(int type, char *buf, int size) const;

    // Event detectors of the status lights (one poll each).
    bool naeEvent();
    bool nreEvent();
    bool eqeEvent();
    // The hold counters are shared by every instance.
    static int naeHold() { return s_naeHold; }
    static int nreHold() { return s_nreHold; }
    static int eqeHold() { return s_eqeHold; }
    static void resetEventHolds();

    bool pollingEnabled() const { return pollingEnabled_; }
    void setPollingEnabled(bool on) { pollingEnabled_ = on; }

private:
    void computePeak();

    int over70Count_ = 0;
    int over50Count_ = 0;
    int over30Count_ = 0;
    u16 touchThreshold_ = 0;
    RawFrame currentFrame_{};
    std::vector<FrameEntry> frames_;
    bool rawMode_ = false;
    int cachedPeak_ = 0;
    int numX_ = 0;
    int numY_ = 0;
    int peakXIndex_ = 0;
    int peakYIndex_ = 0;
    float sumMeanX_ = 0;
    float sumMeanY_ = 0;
    float stdDevX_ = 0;
    float stdDevY_ = 0;
    bool pollingEnabled_ = false;
    char firmwareVersion_[60] = {};
    std::map<std::string, int> paramCounts_;
    char uniqueId_[25] = {};
    NoiseRecord records_[RecordCount] = {};
    NoiseRecord previous_ = {};

    static int s_naeHold;
    static int s_nreHold;
    static int s_eqeHold;
};
