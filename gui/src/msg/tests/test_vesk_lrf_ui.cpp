// The rangefinder reports keep what they do not carry; a frame too short
// for its fields is rejected without an event.
#include <gtest/gtest.h>

#include "sightui_test.h"
#include "vesk_lrf_ui.h"

using namespace sightui_test;

namespace {

// Report 2 is taken below with 16 payload bytes and report 0 with two, so 12 and 15 bytes for
// report 2 and one byte for report 0 are each too short.
TEST(LrfUi, ShortReportsAreRejectedAndRaiseNothing)
{
    in_gui_child([] {
        EventTap tap;
        deliver(report(4, 2, 0xFF, bytes(12, 1)));
        deliver(report(4, 2, 0xFF, bytes(15, 1)));
        deliver(report(4, 8, 0xFF, bytes(10, 1)));
        deliver(report(4, 0, 0xFF, bytes(1, 1)));
        EXPECT_EQ(vesk_lrf_ui.has_result, 0);
        EXPECT_EQ(vesk_lrf_ui.set_target, 0);
        EXPECT_EQ(vesk_lrf_ui.state, 0);
        // None of the four rejected frames may raise an event, so the tap must come back empty.
        EXPECT_EQ(tap.take(), std::vector<int>{});
    });
}

TEST(LrfUi, ReportsLeaveOtherFieldsAsTheyWere)
{
    in_gui_child([] {
        // Report 2 sets has_result and the distance, and report 0 sets only state; the checks show
        // that neither report overwrote the other's fields.
        deliver(report(4, 2, 0xFF, unhex("01 02 03 04 01 00 0A 03 00 00 00 00 00 00 00 00")));
        deliver(report(4, 0, 0xFF, {5, 6}));
        EXPECT_EQ(vesk_lrf_ui.has_result, 1);
        EXPECT_EQ(vesk_lrf_ui.dm[0], 103u);
        EXPECT_EQ(vesk_lrf_ui.state, 5);
        // A later report 2 updates count but leaves state at the 5 that only report 0 wrote.
        deliver(report(4, 2, 0xFF, unhex("01 03 03 04 00 00 00 00 00 00 00 00 00 00 00 00")));
        EXPECT_EQ(vesk_lrf_ui.count, 0);
        EXPECT_EQ(vesk_lrf_ui.state, 5);
    });
}

TEST(LrfUi, DistanceFormatsAsMetresAndTenths)
{
    char buf[16];
    // 1234 decimetres splits into 1234 / 10 = 123 whole metres and 1234 % 10 = 4 tenths; 7 gives 0
    // and 7.
    vesk_lrf_ui_format_dm(1234, "m", buf, sizeof(buf));
    EXPECT_STREQ(buf, "123.4 m");
    vesk_lrf_ui_format_dm(7, "m", buf, sizeof(buf));
    EXPECT_STREQ(buf, "0.7 m");
    /* The unit in the screen's language, cut whole or not at all. */
    vesk_lrf_ui_format_dm(1234, "\u043c", buf, sizeof(buf));
    EXPECT_STREQ(buf, "123.4 \u043c");
    // "123.4 " takes 6 bytes and the unit 3 more in UTF-8, so 10 with the terminator do not fit in
    // 9, and the unit is dropped whole rather than split.
    vesk_lrf_ui_format_dm(1234, "\u7c73", buf, 9);
    EXPECT_STREQ(buf, "123.4 ");
    vesk_lrf_ui_format_dm(99999, "m", buf, 5);
    EXPECT_STREQ(buf, "9999");
    // A NULL buffer or a size of 0 writes nothing, so buf[0] keeps its 'x'.
    vesk_lrf_ui_format_dm(1, "m", NULL, 4);
    buf[0] = 'x';
    vesk_lrf_ui_format_dm(1, "m", buf, 0);
    EXPECT_EQ(buf[0], 'x');
}

} // namespace
