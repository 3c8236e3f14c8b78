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
    void setRawMode(bool on);
    bool rawMode() const { return m_rawMode; }
    void clearFrames();
    void collectRawFrame();
    // Appends a frame as collectRawFrame does after its read (X count 0: ignored).
    void addFrame(const RawFrame &frame);
    // Fills the entry's maxima and flags from its frame and counts it.
    void addFrameStats(FrameEntry &entry);
    int readRawFrame();
    int frameCount() const { return int(m_frames.size()); }
    const std::vector<FrameEntry> &frames() const { return m_frames; }
    const RawFrame &currentFrame() const { return m_currentFrame; }
    void setCurrentFrame(const RawFrame &frame);
    int over70Count() const { return m_over70Count; }
    int over50Count() const { return m_over50Count; }
    int over30Count() const { return m_over30Count; }
    u16 touchThreshold() const { return m_touchThreshold; }

    int peakValue();
    int peakXIndex();
    int peakYIndex();
    float meanX() const;
    float meanY() const;
    bool computeStdDev();
    float stdDevX() const { return m_stdDevX; }
    float stdDevY() const { return m_stdDevY; }

    // Identity.
    const char *uniqueId() const { return m_uniqueId; }
    int numX() const { return m_numX; }
    int numY() const { return m_numY; }
    int totalWires() const { return m_numX + m_numY; }
    const char *firmwareVersion() const { return m_firmwareVersion; }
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

    bool pollingEnabled() const { return m_pollingEnabled; }
    void setPollingEnabled(bool on) { m_pollingEnabled = on; }

private:
    void computePeak();

    int m_over70Count = 0;
    int m_over50Count = 0;
    int m_over30Count = 0;
    u16 m_touchThreshold = 0;
    RawFrame m_currentFrame{};
    std::vector<FrameEntry> m_frames;
    bool m_rawMode = false;
    int m_cachedPeak = 0;
    int m_numX = 0;
    int m_numY = 0;
    int m_peakXIndex = 0;
    int m_peakYIndex = 0;
    float m_sumMeanX = 0;
    float m_sumMeanY = 0;
    float m_stdDevX = 0;
    float m_stdDevY = 0;
    bool m_pollingEnabled = false;
    char m_firmwareVersion[60] = {};
    std::map<std::string, int> m_paramCounts;
    char m_uniqueId[25] = {};
    NoiseRecord m_records[RecordCount] = {};
    NoiseRecord m_previous = {};

    static int s_naeHold;
    static int s_nreHold;
    static int s_eqeHold;
};
