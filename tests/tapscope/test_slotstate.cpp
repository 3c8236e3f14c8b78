// The start-up and overrun query of the device's slots, on the FUSE device.
// The grab shim is linked in: its EVIOCGMTSLOTS form is what reaches the
// device, as it does for Tapscope in the end-to-end tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fakeevdev.h"
#include "tapscopecore.h"

namespace
{

// One contact to put on the fake device: its slot, tracking id and position.
struct Contact {
    int slot, id, x, y;
};

// Each contact becomes a slot select followed by its id and position, in that order, because the
// later records apply to the slot just selected; no SYN_REPORT is added.
std::vector<input_event> putDown(const std::vector<Contact> &contacts)
{
    std::vector<input_event> events;
    for (const Contact &c : contacts) {
        events.push_back(FakeEvdev::event(EV_ABS, ABS_MT_SLOT, c.slot));
        events.push_back(FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, c.id));
        events.push_back(FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, c.x));
        events.push_back(FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, c.y));
    }
    return events;
}

TEST(SlotState, ReadFromTheDevice)
{
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    // slotMaximum becomes the ABS_MT_SLOT maximum; answered and error set how the fake answers
    // EVIOCGMTSLOTS; told is what readSlotState must return; contactBeyond is the slot of a
    // contact past the table, or -1.
    struct Row {
        const char *name;
        int slotMaximum;
        int answered; // -1: all of them
        int error;
        std::vector<Contact> down;
        int currentSlot; // set after the contacts
        bool told;
        std::vector<Contact> expected; // the table's slots; the others free
        int contactBeyond;
    };
    // Traced cases: with maximum 63 and contacts in slots 1, 61 and 62, only slot 1 fits the table
    // and contactBeyond is 61; with four slots answered out of 60, the contact in slot 10 must
    // read as free; a slot maximum of -1 or a refused query gives false.
    const std::vector<Row> rows = {
        {"contacts in the first and the last slot",
         59,
         -1,
         0,
         {{0, 3, 100, 200}, {59, 4, 4095, 4000}},
         59,
         true,
         {{0, 3, 100, 200}, {59, 4, 4095, 4000}},
         -1},
        {"64 slots, idle, current slot 61", 63, -1, 0, {}, 61, true, {}, -1},
        {"64 slots, contacts past the table",
         63,
         -1,
         0,
         {{1, 8, 10, 20}, {62, 9, 5, 5}, {61, 7, 5, 5}},
         61,
         true,
         {{1, 8, 10, 20}},
         61},
        // The rest of the table is free, not what the buffer held before.
        {"fewer slots answered than its maximum",
         59,
         4,
         0,
         {{2, 6, 300, 400}, {10, 7, 500, 600}},
         2,
         true,
         {{2, 6, 300, 400}},
         -1},
        {"slot maximum -1, slots answered all the same", -1, 60, 0, {}, 0, false, {}, -1},
        {"slot maximum -1, no slots answered", -1, 0, 0, {}, 0, false, {}, -1},
        {"slot query refused", 59, -1, ENOTTY, {{0, 1, 2, 3}}, 0, false, {}, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeEvdevDescription d = FakeEvdevDescription::touchScreen();
        d.axes[ABS_MT_SLOT].maximum = row.slotMaximum;
        d.mtSlotsAnswered = row.answered;
        d.mtSlotsError = row.error;
        FakeEvdev dev(d);
        ASSERT_TRUE(dev.mounted());
        std::vector<input_event> changes = putDown(row.down);
        // The last slot record sets the device's current slot, so it goes after the contacts.
        changes.push_back(FakeEvdev::event(EV_ABS, ABS_MT_SLOT, row.currentSlot));
        dev.changeState(changes);

        // Opened non-blocking.
        const int fd = open(dev.path().c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        SlotState state;
        const bool told = readSlotState(fd, state);
        close(fd);
        ASSERT_EQ(told, row.told);
        // When readSlotState reports false, the state's fields are not checked at all.
        if (!told) continue;
        EXPECT_EQ(state.currentSlot, row.currentSlot);
        // slotCount is always kSlotCount, even for a device with 64 slots or one that answered
        // only 4.
        EXPECT_EQ(state.slotCount, kSlotCount);
        EXPECT_EQ(state.contactBeyond, row.contactBeyond);
        // Every slot of the table is checked: one missing from expected must read as free (-1),
        // and its position is only compared when it holds a contact.
        for (int i = 0; i < kSlotCount; ++i) {
            Contact want{i, -1, 0, 0};
            for (const Contact &c : row.expected)
                if (c.slot == i) want = c;
            SCOPED_TRACE(i);
            EXPECT_EQ(state.trackingId[i], want.id);
            if (want.id != -1) {
                EXPECT_EQ(state.x[i], want.x);
                EXPECT_EQ(state.y[i], want.y);
            }
        }
    }
}

} // namespace
