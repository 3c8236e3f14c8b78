// Grab and query of the evdev device, with the optional report.
#include <linux/input.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tapscopecore.h"

// A nonzero on takes the device for this descriptor alone and zero gives it back; the ioctl's own
// result, -1 with errno set on failure, is passed straight back.
int grabDevice(int fd, int on)
{
    // EVIOCGRAB takes the flag by value, not through a pointer.
    return ioctl(fd, EVIOCGRAB, static_cast<unsigned long>(on));
}

// A null or empty text prints only the errno message, with no leading colon.
void reportError(FILE *err, const char *text, int errnum)
{
    if (text && *text)
        fprintf(err, "%s: %s\n", text, strerror(errnum));
    else
        fprintf(err, "%s\n", strerror(errnum));
}

namespace
{

// One entry of a name table: an event type or code and its display text. Each table ends with a
// {-1, nullptr} entry, which is where lookup stops.
struct Name {
    int code;
    const char *name;
};

// clang-format off
const Name kEventNames[] = {{0, "Sync"},   {1, "Key"},    {2, "Relative"},       {3, "Absolute"},
                            {4, "Misc"},   {5, "Switch"}, {17, "LED"},           {18, "Sound"},
                            {20, "Repeat"}, {21, "ForceFeedback"}, {22, "Power"},
                            {23, "ForceFeedbackStatus"}, {-1, nullptr}};
const Name kRelativeNames[] = {{0, "X"},      {1, "Y"},    {2, "Z"},     {3, "Rx"},
                               {4, "Ry"},     {5, "Rz"},   {6, "HWheel"}, {7, "Dial"},
                               {8, "Wheel"},  {9, "Misc"}, {-1, nullptr}};
const Name kAbsoluteNames[] = {
    {0, "X"},           {1, "Y"},           {2, "Z"},           {3, "Rx"},
    {4, "Ry"},          {5, "Rz"},          {6, "Throttle"},    {7, "Rudder"},
    {8, "Wheel"},       {9, "Gas"},         {10, "Brake"},      {16, "Hat0X"},
    {17, "Hat0Y"},      {18, "Hat1X"},      {19, "Hat1Y"},      {20, "Hat2X"},
    {21, "Hat2Y"},      {22, "Hat3X"},      {23, "Hat3Y"},      {24, "Pressure"},
    {25, "Distance"},   {26, "XTilt"},      {27, "YTilt"},      {28, "Tool Width"},
    {32, "Volume"},     {40, "Misc"},       {47, "Slot"},       {48, "Touch Major"},
    {49, "Touch Minor"}, {50, "Width Major"}, {51, "Width Minor"}, {52, "Orientation"},
    {53, "Position X"}, {54, "Position Y"}, {55, "Tool Type"},  {56, "Blob ID"},
    {57, "Tracking ID"}, {58, "Pressure"},  {-1, nullptr}};
const Name kMiscNames[] = {{0, "Serial"},  {1, "Pulseled"}, {2, "Gesture"},
                           {3, "RawData"}, {4, "ScanCode"}, {-1, nullptr}};
const Name kLedNames[] = {{0, "NumLock"}, {1, "CapsLock"}, {2, "ScrollLock"},
                          {3, "Compose"}, {4, "Kana"},     {5, "Sleep"},
                          {6, "Suspend"}, {7, "Mute"},     {8, "Misc"},
                          {-1, nullptr}};
const Name kSoundNames[] = {{0, "Click"}, {1, "Bell"}, {2, "Tone"}, {-1, nullptr}};
const Name kRepeatNames[] = {{0, "Delay"}, {1, "Period"}, {-1, nullptr}};
// clang-format on

const Name *codeNames(int type)
{
    // Only these types have a code table; for any other type, such as Key or Switch, this returns
    // nullptr, and lookup then answers "?" for every code.
    switch (type) {
    case EV_REL:
        return kRelativeNames;
    case EV_ABS:
        return kAbsoluteNames;
    case EV_MSC:
        return kMiscNames;
    case EV_LED:
        return kLedNames;
    case EV_SND:
        return kSoundNames;
    case EV_REP:
        return kRepeatNames;
    default:
        return nullptr;
    }
}

// A linear scan up to the closing entry; a null table or a code that isn't listed gives "?", so
// the report never prints a null name.
const char *lookup(const Name *names, int code)
{
    for (; names && names->name; ++names)
        if (names->code == code) return names->name;
    return "?";
}

// Bits are packed lowest first within each byte, so bit 10 is bit 2 of byte 1. The caller keeps
// bit below eight times the array's size.
bool testBit(const unsigned char *bits, int bit)
{
    return (bits[bit / 8] >> (bit % 8)) & 1;
}

constexpr int kTypeCount = 31;  // event types 0 to 30
constexpr int kCodeBytes = 767; // codes 0 to 766 of one type

// The six ints follow the kernel's absinfo order. The ioctl result is ignored, so on failure the
// zeroed array prints as zeros. Value, Min and Max always print; the last three print only when
// nonzero.
void queryAxis(int fd, int code, bool report, FILE *out)
{
    int abs[6] = {0, 0, 0, 0, 0, 0};
    static const char *const kNames[6] = {"Value", "Min", "Max", "Fuzz", "Flat", "Resolution "};
    ioctl(fd, EVIOCGABS(code), abs);
    if (!report) return;
    for (int i = 0; i < 6; ++i)
        if (i < 3 || abs[i]) fprintf(out, "\t%s:%d", kNames[i], abs[i]);
    fputc('\n', out);
}

} // namespace

// Only a failed version query returns -1. Every later ioctl result is ignored, so a failure there
// leaves the defaults in place: "Unknown", zero IDs, and no bits set.
int queryDevice(int fd, bool report, FILE *out, FILE *err)
{
    int version;
    if (ioctl(fd, EVIOCGVERSION, &version) < 0) {
        reportError(err, "tapcheck: can't get version", errno);
        return -1;
    }
    char name[256] = "Unknown";
    ioctl(fd, EVIOCGNAME(sizeof name), name);
    // The kernel does not terminate a name that fills the buffer.
    name[sizeof name - 1] = '\0';
    if (report) {
        // The version packs one part per byte; 0x010001 prints as 1.0.1.
        fprintf(out, "Input driver version is %d.%d.%d\n", version >> 16, (version >> 8) & 0xff,
                version & 0xff);
        fprintf(out, "Input device name: \"%s\"\n", name);
        unsigned short id[4] = {0, 0, 0, 0};
        ioctl(fd, EVIOCGID, id);
        fprintf(out, "Input device ID: bus 0x%x vendor 0x%x product 0x%x version 0x%x\n",
                id[ID_BUS], id[ID_VENDOR], id[ID_PRODUCT], id[ID_VERSION]);
    }

    unsigned char types[kTypeCount];
    memset(types, 0, sizeof types);
    // Type 0 asks for the bitmap of supported event types, not of codes.
    ioctl(fd, EVIOCGBIT(0, sizeof types), types);
    if (report) fputs("Supported events:\n", out);

    unsigned char codes[kCodeBytes];
    for (int type = 0; type < kTypeCount; ++type) {
        if (!testBit(types, type)) continue;
        if (report) fprintf(out, "  Event type %d (%s)\n", type, lookup(kEventNames, type));
        // Sync (type 0) has no code list to show.
        if (type == 0) continue;
        // Cleared each time: a type the kernel refuses must not show the last one's codes.
        memset(codes, 0, sizeof codes);
        ioctl(fd, EVIOCGBIT(type, sizeof codes), codes);
        for (int code = 0; code < kCodeBytes; ++code) {
            if (!testBit(codes, code)) continue;
            if (report)
                fprintf(out, "    Event code %d (%s)\n", code, lookup(codeNames(type), code));
            // Past ABS_MAX the request number would run into other requests.
            if (type == EV_ABS && code <= ABS_MAX) queryAxis(fd, code, report, out);
        }
    }
    return 0;
}

// Fails if the device has no slot axis, if its slot count isn't positive, or if any slot request
// fails. Tracking IDs are fetched for every slot asked; positions only for the slots that fit the
// table.
bool readSlotState(int fd, SlotState &state)
{
    input_absinfo slotAxis{};
    if (ioctl(fd, EVIOCGABS(ABS_MT_SLOT), &slotAxis) < 0) return false;
    // Slots past the table are asked only whether they hold a contact; a
    // device of more than this many is not one we can follow anyway.
    constexpr int kSlotsAsked = 1024;
    // The sum is taken as long long so that a maximum of INT_MAX can't overflow. For example, a
    // maximum of 9 gives 10 slots.
    const int count = static_cast<int>(
        std::min<long long>(static_cast<long long>(slotAxis.maximum) + 1, kSlotsAsked));
    if (count <= 0) return false;
    const int inTable = std::min(count, kSlotCount);
    // The kernel's input_mt_request_layout.
    struct {
        __u32 code;
        __s32 values[kSlotsAsked];
    } request;
    const struct {
        int code;
        int32_t *into;
        int32_t unset;
        int slots;
    } wanted[] = {{ABS_MT_TRACKING_ID, state.trackingId, -1, count},
                  {ABS_MT_POSITION_X, state.x, 0, inTable},
                  {ABS_MT_POSITION_Y, state.y, 0, inTable}};
    // Stays -1 unless a slot at or past kSlotCount holds a tracking ID other than -1; the loop
    // below keeps the first such slot.
    state.contactBeyond = -1;
    for (const auto &w : wanted) {
        request.code = static_cast<__u32>(w.code);
        // A device with fewer slots than it claims leaves the rest as they are.
        std::fill(request.values, request.values + w.slots, w.unset);
        // The size covers the code word plus only the slots asked for, so the kernel fills no
        // further than that.
        const size_t size = sizeof request.code + static_cast<size_t>(w.slots) * sizeof(__s32);
        if (ioctl(fd, EVIOCGMTSLOTS(size), &request) < 0) return false;
        // Only the first inTable values reach the caller's arrays; the rest are used only in the
        // contact check below.
        std::copy(request.values, request.values + inTable, w.into);
        if (w.code != ABS_MT_TRACKING_ID) continue;
        for (int i = kSlotCount; i < count && state.contactBeyond < 0; ++i)
            if (request.values[i] != -1) state.contactBeyond = i;
    }
    // slotCount is the number of slots copied, not the count the device reports.
    state.currentSlot = slotAxis.value;
    state.slotCount = inTable;
    return true;
}
