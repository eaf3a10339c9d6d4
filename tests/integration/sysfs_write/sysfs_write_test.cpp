// The ADC's channels changed with the simulator's generic write (scope-sim's
// `write`), which a person uses for any /sys value: sightd keeps each
// channel's file open, so the write must reach that very file, as a write
// reaches a kernel attribute on the board.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "home_road.h"
#include "sim_iio.h"

namespace {

std::string battery_text(double volts) { return std::to_string(sim_adc_battery_counts(volts)) + "\n"; }

struct SysfsWrite : ::testing::Test {
    HomeRoad road;
    std::string tree;

    void SetUp() override { ASSERT_TRUE(road.start(HomeRoadImage{}, 64ull << 20)) << road.why; }

    bool shows(const char *widget, const std::function<bool(const sim_widget &)> &pred, int timeout_ms)
    {
        return road.wait_tree([&](const std::string &t) { return pred(sim_tree_widget(t, widget)); }, timeout_ms,
                              &tree);
    }
    bool battery_shows(const char *image)
    {
        /* The battery module averages five readings 2 s apart before it
         * reports a change. */
        return shows(
            "lable_QZ_battery_value", [&](const sim_widget &w) { return w.image == image; }, 30000 * SIM_SLOW);
    }
};

/* Text the channel cannot give is logged; a voltage written after it is
 * read again and shown, and a flat one powers the scope off. */
TEST_F(SysfsWrite, TheBatteryChannelTakesGarbageThenAVoltageThenAFlatBattery)
{
    EXPECT_TRUE(battery_shows("ic_status_battery4")) << "8.00 V at boot\n" << tree;
    ASSERT_TRUE(road.write(SIM_BATTERY_RAW, "garbage\n")) << road.why;
    EXPECT_TRUE(road.wait(10000 * SIM_SLOW, [&] {
        for (const std::string &line : road.log_lines("errors", " tag=battery "))
            if (line.find(SIM_BATTERY_RAW) != std::string::npos) return true;
        return false;
    })) << "no error for the unreadable channel";

    ASSERT_TRUE(road.write(SIM_BATTERY_RAW, battery_text(7.0))) << road.why;
    EXPECT_TRUE(battery_shows("ic_status_battery2")) << "7.00 V\n" << tree;

    ASSERT_TRUE(road.write(SIM_BATTERY_RAW, battery_text(5.6))) << road.why;
    EXPECT_TRUE(road.wait_top("shut_down_low_power", 30000 * SIM_SLOW)) << road.why;
    sim_outcome out;
    road.wait(SIM_REPLY_MS * 2, [&] { return road.ended(road.sightd, &out); });
    road.sightd = -1;
    EXPECT_EQ(out.end, SIM_POWER_OFF) << sim_outcome_text(out);
}

/* The ring's position written as counts moves the magnification shown,
 * away from its end and back. */
TEST_F(SysfsWrite, TheZoomRingChannelMovesTheMagnificationShown)
{
    ASSERT_TRUE(shows(
        "label_zoom_value", [](const sim_widget &w) { return w.text == "3.0X"; }, SIM_REPLY_MS))
        << tree;
    const struct {
        const char *counts, *shown;
    } rows[] = {
        {"6420", "9.0X"},  /* 180 steps of 31 counts from the ring's end at 12000 */
        {"12000", "3.0X"}, /* the end again */
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.counts);
        ASSERT_TRUE(road.write(SIM_ZOOM_RAW, std::string(r.counts) + "\n")) << road.why;
        const std::string shown = r.shown;
        EXPECT_TRUE(shows(
            "label_zoom_value", [&](const sim_widget &w) { return w.text == shown; }, 10000 * SIM_SLOW))
            << tree;
    }
}

} // namespace
