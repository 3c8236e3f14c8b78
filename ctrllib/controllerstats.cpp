// KLV100 statistics: frame maxima and threshold counts, means and deviations,
// the strongest wire, noise snapshots and the status-light event detectors.
#include "controllerstats.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/time.h>

// The hold countdowns are static, so every ControllerStats object shares them; resetEventHolds
// zeroes all three.
int ControllerStats::s_naeHold = 0;
int ControllerStats::s_nreHold = 0;
int ControllerStats::s_eqeHold = 0;

namespace
{

// Levels of an axis that a frame really carries, whatever it claims.
int axis_levels(u8 count)
{
    // A frame that claims more levels than its arrays hold is read only up to RAW_FRAME_AXIS_MAX.
    return std::min<int>(count, RAW_FRAME_AXIS_MAX);
}

// Returns the largest level (0 for an empty axis) and stores the sum of the levels in *sum when
// one is given.
int max_level(const u8 *levels, int count, long *sum)
{
    int best = 0;
    long total = 0;
    for (int i = 0; i < count; ++i) {
        best = std::max<int>(best, levels[i]);
        total += levels[i];
    }
    if (sum) *sum = total;
    return best;
}

bool valid_type(int type)
{
    return type >= 0 && type < ControllerStats::RecordCount;
}

} // namespace

// A wire count whose read fails keeps its default value. The id is terminated by hand in case the
// read fills the whole buffer. paramCounts_ maps exact firmware version texts to what
// configParamCount reports.
ControllerStats::ControllerStats()
{
    u8 wires;
    if (get_num_x_wires(&wires) == 0) numX_ = wires;
    if (get_num_y_wires(&wires) == 0) numY_ = wires;
    refreshFirmwareVersion();
    get_unique_id(uniqueId_, sizeof uniqueId_);
    uniqueId_[sizeof uniqueId_ - 1] = '\0';
    paramCounts_ = {{"401.73", 0}, {"401.89", 25}, {"402.31", 45}, {"402.43", 46}, {"501.18", 55}};
}

// The flags change before the switch and whatever its result, so polling stays off while raw mode
// is on. Switching on also drops the collected frames and re-reads the threshold.
int ControllerStats::setRawMode(bool on)
{
    rawMode_ = on;
    pollingEnabled_ = !on;
    const int result = set_raw_mode(on);
    // The caller's reason is the switch's, not the threshold read's.
    const int err = errno;
    if (on) clearFrames();
    errno = err;
    return result;
}

// When the threshold read fails, the previous threshold stays in use.
void ControllerStats::clearFrames()
{
    u16 threshold;
    if (get_touch_threshold_upper(&threshold) == 0) touchThreshold_ = threshold;
    frames_.clear();
    over70Count_ = over50Count_ = over30Count_ = 0;
    sumMeanX_ = sumMeanY_ = 0;
}

// The bands use integer arithmetic. For example, with threshold 100 the limits are 70, 50 and 30,
// so a frame whose maximum is 60 counts as over50 and over30 but not over70.
void ControllerStats::addFrameStats(FrameEntry &entry)
{
    long sumX = 0, sumY = 0;
    int nx = axis_levels(entry.frame.xCount), ny = axis_levels(entry.frame.yCount);
    entry.maxX = max_level(entry.frame.x, nx, &sumX);
    entry.maxY = max_level(entry.frame.y, ny, &sumY);
    entry.max = std::max(entry.maxX, entry.maxY);
    int t = touchThreshold_;
    entry.over70 = entry.max > t * 7 / 10;
    entry.over50 = entry.max > t / 2;
    entry.over30 = entry.max > t * 3 / 10;
    over70Count_ += entry.over70;
    over50Count_ += entry.over50;
    over30Count_ += entry.over30;
    // An empty axis adds no mean rather than a NaN.
    if (nx > 0) sumMeanX_ += float(sumX) / float(nx);
    if (ny > 0) sumMeanY_ += float(sumY) / float(ny);
}

void ControllerStats::addFrame(const RawFrame &frame)
{
    // A frame with no x levels is dropped, even if it carries y levels.
    if (frame.xCount == 0) return;
    FrameEntry entry{};
    entry.frame = frame;
    addFrameStats(entry);
    frames_.push_back(entry);
}

void ControllerStats::collectRawFrame()
{
    // After a failed read, nothing is added and currentFrame_ keeps its previous contents.
    if (get_raw_data(reinterpret_cast<u8 *>(&currentFrame_)) != 0) return;
    addFrame(currentFrame_);
}

int ControllerStats::readRawFrame()
{
    int r = get_single_raw_data(reinterpret_cast<u8 *>(&currentFrame_));
    // The cached peak is cleared even when the read fails, so the next peak query recomputes it.
    cachedPeak_ = 0;
    return r;
}

void ControllerStats::setCurrentFrame(const RawFrame &frame)
{
    currentFrame_ = frame;
    cachedPeak_ = 0;
}

// Ties keep the first index. For example, an x best of 40 and a y best of 25 give a peak of 25.
void ControllerStats::computePeak()
{
    const RawFrame &f = currentFrame_;
    int bestX = 0, bestY = 0;
    peakXIndex_ = peakYIndex_ = 0;
    for (int i = 0; i < axis_levels(f.xCount); ++i) {
        if (f.x[i] > bestX) {
            bestX = f.x[i];
            peakXIndex_ = i;
        }
    }
    for (int i = 0; i < axis_levels(f.yCount); ++i) {
        if (f.y[i] > bestY) {
            bestY = f.y[i];
            peakYIndex_ = i;
        }
    }
    // A touch shows on both axes: the weaker axis is the touch's strength.
    cachedPeak_ = std::min(bestX, bestY);
}

int ControllerStats::peakValue()
{
    // Zero means "not computed", so a frame whose peak really is 0 is scanned again on every call.
    if (cachedPeak_ > 0) return cachedPeak_;
    computePeak();
    return cachedPeak_;
}

int ControllerStats::peakXIndex()
{
    if (cachedPeak_ <= 0) computePeak();
    return peakXIndex_;
}

int ControllerStats::peakYIndex()
{
    if (cachedPeak_ <= 0) computePeak();
    return peakYIndex_;
}

float ControllerStats::meanX() const
{
    // This is the mean of the per-frame axis means, not of all levels together.
    return frames_.empty() ? 0.0f : sumMeanX_ / float(frames_.size());
}

float ControllerStats::meanY() const
{
    return frames_.empty() ? 0.0f : sumMeanY_ / float(frames_.size());
}

// Each level's deviation is taken from the mean of frame means, and squares are averaged over
// every level counted. It returns false, with both deviations 0, when there is no threshold or no
// frame.
bool ControllerStats::computeStdDev()
{
    stdDevX_ = stdDevY_ = 0;
    if (touchThreshold_ == 0 || frames_.empty()) return false;
    float mx = meanX(), my = meanY();
    double sx = 0, sy = 0;
    long nx = 0, ny = 0;
    for (const FrameEntry &e : frames_) {
        // The controller's wire counts, but never past what the frame carries.
        int cx = std::min(numX_, axis_levels(e.frame.xCount));
        int cy = std::min(numY_, axis_levels(e.frame.yCount));
        for (int i = 0; i < cx; ++i)
            sx += (e.frame.x[i] - mx) * (e.frame.x[i] - mx);
        for (int i = 0; i < cy; ++i)
            sy += (e.frame.y[i] - my) * (e.frame.y[i] - my);
        // Clamping at 0 keeps a negative wire count from lowering the totals.
        nx += std::max(cx, 0);
        ny += std::max(cy, 0);
    }
    if (nx > 0) stdDevX_ = float(std::sqrt(sx / double(nx)));
    if (ny > 0) stdDevY_ = float(std::sqrt(sy / double(ny)));
    return true;
}

void ControllerStats::refreshFirmwareVersion()
{
    get_firmware_version(firmwareVersion_, sizeof firmwareVersion_);
}

// An exact version match wins. Otherwise a version read as a number of at least 501.18 gives 55
// (for example "502.00"), and any other version, or text that is no number, gives 0.
int ControllerStats::configParamCount() const
{
    auto it = paramCounts_.find(firmwareVersion_);
    if (it != paramCounts_.end()) return it->second;
    float version;
    if (sscanf(firmwareVersion_, "%f", &version) == 1 && double(version) >= 501.18) return 55;
    return 0;
}

const NoiseRecord *ControllerStats::record(int type) const
{
    return valid_type(type) ? &records_[type] : nullptr;
}

void ControllerStats::setRecord(int type, const NoiseRecord &rec)
{
    if (valid_type(type)) records_[type] = rec;
}

// Delta subtracts the baseline counters with 16-bit wraparound; for example, 5 against a baseline
// of 65534 gives 7. Initial also becomes Latest and Baseline, and capturing Baseline copies the
// Initial record into Latest.
void ControllerStats::captureRecord(int type)
{
    if (!valid_type(type)) return;
    NoiseRecord &rec = records_[type];
    NoiseReport report;
    if (get_noise_report(reinterpret_cast<u8 *>(&report)) != 0) {
        // The counters stay as they were; only the snapshot is marked invalid.
        rec.seconds = 0;
        return;
    }
    struct timeval now;
    gettimeofday(&now, nullptr);
    rec.seconds = now.tv_sec;
    rec.milliseconds = u16(now.tv_usec / 1000);
    rec.report = report;
    switch (type) {
    case RecordInitial:
        records_[RecordLatest] = rec;
        records_[RecordBaseline] = rec;
        break;
    case RecordDelta: {
        const NoiseReport &base = records_[RecordBaseline].report;
        for (int i = 0; i < 8; ++i)
            rec.report.nae[i] = u16(rec.report.nae[i] - base.nae[i]);
        rec.report.nre = u16(rec.report.nre - base.nre);
        rec.report.eqe = u16(rec.report.eqe - base.eqe);
        break;
    }
    case RecordBaseline:
        records_[RecordLatest] = records_[RecordInitial];
        break;
    default:
        break;
    }
}

// Any out-of-range argument returns -1 and leaves *out untouched.
int ControllerStats::recordNae(int type, int index, int *out) const
{
    if (!valid_type(type) || index < 0 || index > 7 || !out) return -1;
    *out = records_[type].report.nae[index];
    return 0;
}

int ControllerStats::recordNre(int type, int *out) const
{
    if (!valid_type(type) || !out) return -1;
    *out = records_[type].report.nre;
    return 0;
}

int ControllerStats::recordEqe(int type, int *out) const
{
    if (!valid_type(type) || !out) return -1;
    *out = records_[type].report.eqe;
    return 0;
}

// Sizes below 30 are refused; a longer report is cut to size by snprintf.
int ControllerStats::formatRecord(int type, char *buf, int size) const
{
    if (size < 30 || !valid_type(type) || !buf) return -1;
    const NoiseRecord &rec = records_[type];
    struct tm tm;
    time_t seconds = rec.seconds;
    // A time that cannot be converted prints as "1900/01/00 00:00:00".
    if (!localtime_r(&seconds, &tm)) memset(&tm, 0, sizeof tm);
    char date[64];
    snprintf(date, sizeof date, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    const NoiseReport &r = rec.report;
    snprintf(buf, size_t(size), "%s FPS: %d #NRE: %d #EqE: %d #NAE[ %d %d %d %d  %d %d %d %d ]",
             date, r.fps, r.nre, r.eqe, r.nae[0], r.nae[1], r.nae[2], r.nae[3], r.nae[4], r.nae[5],
             r.nae[6], r.nae[7]);
    return 0;
}

// The first call only takes the Latest record as the comparison point. If Latest has never been
// captured, its seconds are 0, so the priming repeats. A rise in any of the eight counters returns
// true and starts a hold of EventHoldPolls calls. With a hold of 3, the rise and the next two
// calls return true, the third of them also refreshing the comparison point, and the fourth
// returns false.
bool ControllerStats::naeEvent()
{
    const NoiseRecord &latest = records_[RecordLatest];
    if (previous_.seconds == 0) {
        previous_ = latest;
        return false;
    }
    if (s_naeHold != 0) {
        --s_naeHold;
        // Refresh once near the end, so a counter that keeps rising lights again.
        if (s_naeHold == 1)
            memcpy(previous_.report.nae, latest.report.nae, sizeof latest.report.nae);
        return s_naeHold != 0;
    }
    for (int i = 0; i < 8; ++i) {
        if (latest.report.nae[i] > previous_.report.nae[i]) {
            memcpy(previous_.report.nae, latest.report.nae, sizeof latest.report.nae);
            s_naeHold = EventHoldPolls;
            return true;
        }
    }
    return false;
}

namespace
{

// The single-counter detector of nreEvent and eqeEvent.
bool counter_event(int &hold, u16 latest, u16 &previous)
{
    // This works the same way as naeEvent's hold, but for one counter and its own hold count.
    if (hold != 0) {
        --hold;
        if (hold == 1) previous = latest;
        return hold != 0;
    }
    if (latest > previous) {
        previous = latest;
        hold = ControllerStats::EventHoldPolls;
        return true;
    }
    return false;
}

} // namespace

bool ControllerStats::nreEvent()
{
    // Priming goes through naeEvent, which copies the whole Latest record, so the nre and eqe
    // counters get their comparison point too.
    if (previous_.seconds == 0) {
        naeEvent();
        return false;
    }
    return counter_event(s_nreHold, records_[RecordLatest].report.nre, previous_.report.nre);
}

bool ControllerStats::eqeEvent()
{
    if (previous_.seconds == 0) {
        naeEvent();
        return false;
    }
    return counter_event(s_eqeHold, records_[RecordLatest].report.eqe, previous_.report.eqe);
}

// Without this reset, a new object would keep lighting for polls left from an earlier one.
void ControllerStats::resetEventHolds()
{
    s_naeHold = s_nreHold = s_eqeHold = 0;
}
