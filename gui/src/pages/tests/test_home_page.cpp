// The home page against the widget-tree dump: what sightd's reports make it
// show, and which frames each key sends.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "awtk_host.h"
#include "booted_device.h"
#include "general_reticle.h"
#include "home_page.h"
#include "navigator.h"
#include "sightui_test.h"
#include "sim_tree.h"
#include "page_screenshot.h"
#include "ui_model.h"
#include "ui_status.h"
#include "vesk_lrf_ui.h"
#include "vesk_page.h"
#include "vesk_settings_limits.h"

using namespace sightui_test;

namespace {

/* The widget of that name in the home window, from a fresh dump. */
sim_widget node(const std::string &name) { return sim_tree_widget(tree_dump(), name); }

/* A device as the boot push leaves it: on battery, charged, 1x zoom, the
 * zero at the centre, reticle shown, ready. */
void device_defaults()
{
    // The boot push's state comes first and the three fields below override it, so a test that
    // changes a field after device_defaults and before open_home sees its own value win.
    booted_device_defaults();
    // Type 0 is the battery: the battery test shows type 1 bringing up the USB icon and keeping
    // even a reading of 500 from opening the low-power page.
    stUIStatus.s8BatteryType = 0;
    // The key cases show '6' and '7' leaving the home page alone when this switch is 0, so it is
    // on for every test that doesn't turn it off itself.
    stDevStatus.s8ReticleMenuSwitch = 1;
    // Only profile 0's switch is set here, and the ballistic tests flip this same entry to hide
    // and show the box.
    info[0].ballistics_sw = 1;
}

/* Opens the home page over defaults the caller may change first. */
void open_home()
{
    /* As the program's start-up does before the first window. */
    ASSERT_EQ(general_reticle_register(), RET_OK);
    // The reticle widget type is registered just above, before the window that holds a
    // general_reticle is created, in the same order as start-up.
    ASSERT_EQ(navigator_to(VESK_HOME_PAGE), RET_OK);
    // Pumping lets the window finish opening before the dump, top_name or a widget lookup reads
    // it.
    awtk_test_pump();
    // A test expecting another page on top, such as the low-power page, still first needs the home
    // page to have opened.
    ASSERT_EQ(top_name(), VESK_HOME_PAGE);
}

/* The home page with the queue client running and its first frames and
 * the menu-level watch's first look behind it. */
void open_home_on_queues()
{
    // The queue client runs before the page opens, so the page's opening frames go out through it
    // and can be drained below.
    start_queues();
    open_home();
    // A 100 ms step gives the menu-level watch its first look before any key is pressed.
    awtk_test_step(100);
    // Draining here drops the opening's own frames, so a key case counts only what its key sends;
    // InitShowsTheDevicesStateAndAsksForACalculation shows two such frames.
    sent_frames();
}

// The home window is looked up on each call because other pages may be pushed over it while a test
// runs.
widget_t *home() { return navigator_find_window(VESK_HOME_PAGE); }

void press(uint32_t key)
{
    // Every key is followed by a pump, so the handler and any navigation it starts have run before
    // a test reads the dump or the sent frames.
    awtk_test_key(key);
    awtk_test_pump();
}

/* ---- ballistic result ---- */

TEST(HomePage, BallisticResultShowsHoldsInMilWithTheirArrowsAndTheDistance)
{
    in_gui_child([] {
        device_defaults();
        open_home();
        // Results arrive in MOA, 3.44 to the mil: 3.44 reads 1.00 and -6.88 reads 2.00, shown
        // without a sign, with the sign carried by the arrow (positive vertical is down, negative
        // horizontal is right).
        deliver(ballistic_result(3.44f, -6.88f, 345.6f));
        EXPECT_EQ(node("label_MOA_V").text, "1.00");
        EXPECT_EQ(node("image_ballistic_result_v").image, "ic_down_sel");
        EXPECT_TRUE(node("image_ballistic_result_v").visible);
        EXPECT_EQ(node("label_MOA_H").text, "2.00");
        EXPECT_EQ(node("image_ballistic_result_h").image, "ic_right_sel");
        EXPECT_TRUE(node("image_ballistic_result_h").visible);
        // The ballistic distance is written with one decimal and "m" with no space, unlike the
        // range read-out's "523.4 m".
        EXPECT_EQ(node("label_distance_ballistic").text, "345.6m");
        EXPECT_TRUE(node("view_ballistics").visible);
        EXPECT_TRUE(node("view_bg_ballistic").visible);
    });
}

TEST(HomePage, HoldsRoundingToZeroHideTheirArrow)
{
    // Each row is a vertical hold in mil, turned into MOA with the same 3.44 factor, the text it
    // must show, whether the arrow shows, and which image it uses.
    struct Row {
        double mrad;
        const char *text;
        bool arrow;
        const char *image;
    } rows[] = {
        {-0.004, "0.00", false, ""},       {0.005, "0.01", true, "ic_down_sel"}, {-0.0, "0.00", false, ""},
        {-1.5, "1.50", true, "ic_up_sel"}, {12.3, "12.30", true, "ic_down_sel"},
    };
    in_gui_child([&] {
        device_defaults();
        open_home();
        // The arrow follows the rounded text, not the raw sign: -0.004 rounds to 0.00 and hides
        // it, 0.005 rounds up to 0.01 and points down, and -0.0 shows neither a minus nor an
        // arrow.
        for (const Row &r : rows) {
            deliver(ballistic_result((float)(r.mrad * 3.44), 0, 100));
            EXPECT_EQ(node("label_MOA_V").text, r.text) << r.mrad;
            EXPECT_EQ(node("image_ballistic_result_v").visible, r.arrow) << r.mrad;
            // The image is checked only where the arrow shows; a hidden arrow's image is left
            // unchecked.
            if (r.arrow) {
                EXPECT_EQ(node("image_ballistic_result_v").image, r.image) << r.mrad;
            }
        }
    });
}

TEST(HomePage, BallisticBoxFollowsTheSwitchScanningAndRecovery)
{
    in_gui_child([] {
        device_defaults();
        // The switch is off before the page opens, so the point starts hidden rather than being
        // hidden later.
        info[0].ballistics_sw = 0;
        open_home();
        /* The ballistic point goes with the box: no point at the centre
         * while ballistics are off. */
        EXPECT_FALSE(node("image_point").visible);
        deliver(ballistic_result(3.44f, 0, 200));
        EXPECT_FALSE(node("view_ballistics").visible);
        EXPECT_FALSE(node("image_point").visible);
        // The same result is delivered again after the switch goes on, and the box and point are
        // checked against that next report.
        info[0].ballistics_sw = 1;
        deliver(ballistic_result(3.44f, 0, 200));
        EXPECT_TRUE(node("view_ballistics").visible);
        EXPECT_TRUE(node("image_point").visible);
        /* Scanning hides it until the rangefinder stops. */
        deliver(report(4, 0, 0xFF, {2, 0}));
        EXPECT_FALSE(node("view_ballistics").visible);
        EXPECT_FALSE(node("image_point").visible);
        // Report (4, 0, 0xFF) with first byte 2 leaves the range mode at 3, scanning, and the box
        // and point hide; first byte 0 sets the mode back to 0 and both return with no new result.
        EXPECT_EQ(stUIStatus.s8RangeMode, 3);
        deliver(report(4, 0, 0xFF, {0, 0}));
        EXPECT_EQ(stUIStatus.s8RangeMode, 0);
        EXPECT_TRUE(node("view_ballistics").visible);
        EXPECT_TRUE(node("image_point").visible);
    });
}

/* A result frame with numbers no calculation gives (reachable from the
 * phone's exchange file) shows no number and no mark; before, 1e9 MOA read
 * "290697674.42" mil and put the mark at x = -2147483016. */
TEST(HomePage, ResultWithoutASolutionShowsNoHoldAndNoMark)
{
    // Four results no calculation gives: a huge hold, a NaN hold, an infinite windage and a NaN
    // distance; each must dash the whole read-out.
    const struct {
        const char *what;
        float moa_v, moa_h, distance;
    } rows[] = {
        {"a billion MOA", 1e9f, 0, 300},
        {"NaN hold", NAN, 0, 300},
        {"infinite windage", 0, -INFINITY, 300},
        {"NaN distance", 3.44f, 0, NAN},
    };
    in_gui_child([&] {
        device_defaults();
        open_home();
        // Each row starts from a good result so the point is known to be shown; the bad frame must
        // then hide it and dash every number.
        for (const auto &r : rows) {
            deliver(ballistic_result(3.44f, 0, 200));
            ASSERT_TRUE(node("image_point").visible) << r.what;
            deliver(ballistic_result(r.moa_v, r.moa_h, r.distance));
            EXPECT_EQ(node("label_MOA_V").text, "----") << r.what;
            EXPECT_EQ(node("label_MOA_H").text, "----") << r.what;
            EXPECT_FALSE(node("image_ballistic_result_v").visible) << r.what;
            EXPECT_FALSE(node("image_ballistic_result_h").visible) << r.what;
            EXPECT_EQ(node("label_distance_ballistic").text, "----m") << r.what;
            EXPECT_FALSE(node("image_point").visible) << r.what;
            // Only the box's contents go; the box itself stays on screen.
            EXPECT_TRUE(node("view_ballistics").visible) << r.what;
        }
    });
}

/* A hold stands only beside the distance it was solved for: none before
 * the first result, and none from the moment the read-out loses its
 * distance (the range key starts a measurement, or one fails) until sightd
 * solves for a new one. */
TEST(HomePage, TheHoldLeavesWithTheReadOutsDistance)
{
    // Three ways the read-out loses its distance: the range key 'a', an lrf result with status 1,
    // and a frame with NaN holds at a real distance.
    const struct {
        const char *what;
        void (*lose)();
    } rows[] = {
        {"the range key", [] { press('a'); }},
        {"a failed measurement", [] { deliver(lrf_result(1, 0, 0, {})); }},
        {"sightd's no-solution frame", [] { deliver(ballistic_result(NAN, NAN, 523.4f)); }},
    };
    in_gui_child([&] {
        device_defaults();
        open_home();
        // Before any result the range read-out shows "---- m" and the hold shows dashes.
        EXPECT_EQ(node("label_RngeValue").text, "---- m");
        EXPECT_EQ(node("label_MOA_V").text, "----") << "no hold before the first result";
        EXPECT_FALSE(node("image_point").visible);
        for (const auto &r : rows) {
            // 5234 in tenths of a metre is 523.4 m, the result's own distance, and -15.4 MOA is
            // 15.4 / 3.44 = 4.477, shown as 4.48, so each round starts from a shown hold.
            deliver(lrf_result(0, 0, 0, {5234}));
            deliver(ballistic_result(-15.4f, 0, 523.4f));
            ASSERT_EQ(node("label_MOA_V").text, "4.48") << r.what;
            ASSERT_TRUE(node("image_point").visible) << r.what;
            r.lose();
            EXPECT_EQ(node("label_MOA_V").text, "----") << r.what;
            EXPECT_EQ(node("label_MOA_H").text, "----") << r.what;
            EXPECT_FALSE(node("image_point").visible) << r.what;
        }
    });
}

/* The point marks where the bullet goes: where the hold puts it, hidden
 * when that lies off the screen (never at a wrapped position). */
TEST(HomePage, BallisticPointFollowsTheHoldAndHidesOffTheScreen)
{
    // Zoom is in hundredths (100 is 1x, 200 is 2x) and the rect is x, y, w, h of the 14-pixel
    // mark, whose centre starts at 639, less 7, giving 632.
    struct Row {
        const char *what;
        float mil_v, mil_h;
        int zoom;
        bool shown;
        const char *rect;
    } rows[] = {
        /* Ten pixels a mil at 1x, twenty at 2x, about the zero at the
         * centre: x + moveX, y - moveY. */
        {"centre", 0, 0, 100, true, "632,632,14,14"}, {"holds of 3 and 2 mil", 3, 2, 100, true, "652,602,14,14"},
        {"at 2x", 3, 2, 200, true, "672,572,14,14"},  {"off the top", 70, 0, 100, false, ""},
        {"off the top at 2x", 35, 0, 200, false, ""}, {"off the bottom", -40, 0, 100, false, ""},
        {"off the right", 0, 70, 100, false, ""},     {"off the left", 0, -70, 100, false, ""},
        {"far off", 1500, 1500, 250, false, ""},
    };
    in_gui_child([&] {
        device_defaults();
        open_home();
        for (const Row &r : rows) {
            // The zoom report (1, 0, 16) carries the zoom as a little-endian 16-bit value and goes
            // before the result, so the point is placed for that zoom.
            deliver(report(1, 0, 16, le16(r.zoom)));
            deliver(ballistic_result(r.mil_v * 3.44f, r.mil_h * 3.44f, 300));
            sim_widget point = node("image_point");
            EXPECT_EQ(point.visible, r.shown) << r.what;
            if (r.shown) {
                EXPECT_EQ(point.rect, r.rect) << r.what;
            }
            // Even a hidden point's rect must parse and stay within ±100000, so a far-off hold
            // such as 1500 mil at 2.5x never leaves a wrapped coordinate in the tree.
            int x = 0, y = 0;
            ASSERT_EQ(sscanf(point.rect.c_str(), "%d,%d", &x, &y), 2) << point.rect;
            EXPECT_TRUE(x > -100000 && x < 100000 && y > -100000 && y < 100000) << r.what << " " << point.rect;
        }

    });
}

/* ---- battery ---- */

TEST(HomePage, BatteryIconsAndTheLowPowerPage)
{
    // value is the battery reading and type is 0 for the battery, 1 for external power.
    struct Row {
        int value;
        int type;
        const char *icon;
        // Each pair straddles a step: 791 shows four bars and 790 three, down to 571, which is
        // empty but on, and 570, which opens the low-power page.
        bool low_power;
    } rows[] = {
        {791, 0, "ic_status_battery4", false}, {790, 0, "ic_status_battery3", false},
        {745, 0, "ic_status_battery3", false}, {744, 0, "ic_status_battery2", false},
        {666, 0, "ic_status_battery2", false}, {665, 0, "ic_status_battery1", false},
        {607, 0, "ic_status_battery1", false}, {606, 0, "ic_status_battery0", false},
        {571, 0, "ic_status_battery0", false}, {570, 0, "ic_status_battery0", true},
        {500, 1, "ic_status_battery0", false}, /* on external power */
    };
    // Each row runs in a fresh child because the low-power page replaces the home page and would
    // spoil the rows after it.
    for (const Row &r : rows) {
        in_gui_child([&] {
            device_defaults();
            open_home();
            // The type report goes before the value, so the value is judged with the power source
            // already known.
            deliver(report(15, 0, 1, {(uint8_t)r.type}));
            deliver(report(15, 0, 0, le16(r.value)));
            // The extra pump lets a navigation started by the value report finish before top_name
            // is read.
            awtk_test_pump();
            EXPECT_EQ(node("lable_QZ_battery_value").image, r.icon) << r.value;
            EXPECT_EQ(node("image_QZ_usb_connect").visible, r.type == 1) << r.value;
            EXPECT_EQ(top_name(), r.low_power ? "shut_down_low_power" : VESK_HOME_PAGE) << r.value;
        });
    }
}

TEST(HomePage, NoBatteryReadingYetDoesNotPowerOff)
{
    in_gui_child([] {
        device_defaults();
        // A reading of 0 counts as none yet: the icon is empty but the page stays, unlike 570
        // above.
        stUIStatus.s16BatteryValue = 0;
        open_home();
        EXPECT_EQ(node("lable_QZ_battery_value").image, "ic_status_battery0");
        EXPECT_EQ(top_name(), VESK_HOME_PAGE);
    });
}

/* ---- zoom, reticle, marks ---- */

TEST(HomePage, ZoomTextAndReticleProperties)
{
    // Values 101 to 104 all show 3.1X and 0 shows as 3.0X, as 100 does, while the reticle's zoom
    // property below takes the raw value, 0 included.
    struct Row {
        int zoom;
        const char *text;
    } rows[] = {{0, "3.0X"},   {100, "3.0X"}, {101, "3.1X"}, {102, "3.1X"},
                {103, "3.1X"}, {104, "3.1X"}, {150, "4.5X"}, {250, "7.5X"}};
    in_gui_child([&] {
        device_defaults();
        stDevStatus.s8ReticleType = 2;
        stDevStatus.s8ReticleColour = 3;
        open_home();
        // The reticle is looked up once; the loop reads its properties after each zoom report.
        widget_t *reticle = widget_lookup(home(), "general_reticle", TRUE);
        ASSERT_NE(reticle, nullptr);
        for (const Row &r : rows) {
            deliver(report(1, 0, 16, le16(r.zoom)));
            EXPECT_EQ(node("label_zoom_value").text, r.text) << r.zoom;
            EXPECT_EQ(widget_get_prop_int(reticle, "zoom", -1), r.zoom);
        }
        EXPECT_EQ(widget_get_prop_int(reticle, "reticle_type", -1), 2);
        EXPECT_EQ(widget_get_prop_int(reticle, "reticle_color", -1), 3);
        EXPECT_EQ(widget_get_prop_int(reticle, "resolution_x", -1), 1000);
        EXPECT_EQ(widget_get_prop_int(reticle, "resolution_y", -1), 1000);
        /* The reticle's centre lies on the zero: (639, 639) less 839. */
        EXPECT_EQ(node("general_reticle").rect, "-200,-200,1680,1680");

        /* Colour 5 follows the temporary colour of the reticle report. */
        stDevStatus.s8ReticleColour = vesk_settings_reticle_colour_scene;
        // Report 22 item 0 carries the temporary colour, and with the reticle colour at the scene
        // value the reticle takes 1 and then 0 from it.
        deliver(report(22, 0, 0, {1}));
        EXPECT_EQ(widget_get_prop_int(reticle, "reticle_color", -1), 1);
        deliver(report(22, 0, 0, {0}));
        EXPECT_EQ(widget_get_prop_int(reticle, "reticle_color", -1), 0);
    });
}

TEST(HomePage, PictureInPictureZoomsTheReticleToOneAndShowsTheInset)
{
    in_gui_child([] {
        device_defaults();
        stDevStatus.s8VideoMode = vesk_settings_video_mode_pip;
        // An IR zoom of 102 would show 3.1X on its own; in picture-in-picture the main label stays
        // at 3.0X and the reticle's zoom at 100.
        stUIStatus.s8IRZoom = 102;
        open_home();
        EXPECT_EQ(node("label_zoom_value").text, "3.0X");
        EXPECT_EQ(node("label_PIP_zoom_value").text, "6.2X"); /* (3.12 to one decimal) x 2 */
        EXPECT_TRUE(node("label_PIP_zoom_value").visible);
        EXPECT_TRUE(node("view_pip_border").visible);
        EXPECT_TRUE(node("view_pip_reticle").visible);
        // A zoom property of 100 is 1x, whatever the IR zoom.
        EXPECT_EQ(widget_get_prop_int(widget_lookup(home(), "general_reticle", TRUE), "zoom", -1), 100);
    });
}

TEST(HomePage, ZeroOffsetAndRangeMarkMoveWithTheZoom)
{
    in_gui_child([] {
        device_defaults();
        // Group 0, zero 0 is the slot these values are read from here; the group label reads
        // "A100m".
        Qel_Cursor_Zero &z = IR_Cursor.group[0].zero[0];
        z.s8IrCursorCurrentX = 650;
        z.s8IrCursorCurrentY = 630;
        z.flIrCursorOffsetX = 10.4f;
        z.flIrCursorOffsetY = -5.5f;
        stDevStatus.s16RangeOffsetX = 700;
        stDevStatus.s16RangeOffsetY = 600;
        stUIStatus.s8IRZoom = 200;
        open_home();
        /* 650 + [2 x 10.4] - 839 and 630 + [2 x -5.5] - 839. */
        EXPECT_EQ(node("general_reticle").rect, "-168,-220,1680,1680");
        /* 650 + (700 - 650) x 2 - 7 and 630 + (600 - 630) x 2 - 7. */
        EXPECT_EQ(node("image_reticle_range").rect, "743,563,14,14");
        // The offsets' MIL labels carry no sign: the -5.5 offset reads "1.45 MIL".
        EXPECT_EQ(node("label_x_diff_mil_value").text, "2.14 MIL");
        EXPECT_EQ(node("label_y_diff_mil_value").text, "1.45 MIL");
        EXPECT_EQ(node("label_group_value").text, "A100m");
    });
}

TEST(HomePage, MarkImagesByColourAndShape)
{
    in_gui_child([] {
        device_defaults();
        // Ballistic colour 3 with shape 1 picks the red cross, and with ballistics on the range
        // mark takes the ballistic colour.
        stDevStatus.s8BallisticReticleColor = 3;
        stDevStatus.s8BallisticReticle = 1;
        stDevStatus.s8ReticleColour = 4;
        open_home();
        EXPECT_EQ(node("image_ballistic_reticle").image, "reticle_cross_red.png");
        EXPECT_EQ(node("image_reticle_range").image, "LRF_reticle_red"); /* ballistics on */
        EXPECT_NE(node("view_pip_reticle_2_2").overrides.find("normal:border_color=#ff1100ff"), std::string::npos)
            << node("view_pip_reticle_2_2").overrides;
        // With ballistics off, the reticle report redraws the range mark in the reticle's colour
        // 4, shown as the blue image.
        info[0].ballistics_sw = 0;
        deliver(report(22, 0, 0, {0}));
        EXPECT_EQ(node("image_reticle_range").image, "LRF_reticle_blue");
    });
}

/* The colour that follows the scene draws the range mark and the inset's
 * border black or white as the reticle report says, for the ballistic
 * mark's colour as for the reticle's. */
TEST(HomePage, TheSceneColourFollowsTheReticleReport)
{
    // With ballistics on, report item 1 drives the scene colour; with them off, item 0; a report
    // of 1 draws black and 0 draws white, for the range mark and the inset border alike.
    const struct {
        int ballistics, report_item, report;
        const char *image, *border;
    } rows[] = {
        {1, 1, 1, "LRF_reticle_black", "#00000000"},
        {1, 1, 0, "LRF_reticle_white", "#ffffffff"},
        {0, 0, 1, "LRF_reticle_black", "#00000000"},
        {0, 0, 0, "LRF_reticle_white", "#ffffffff"},
    };
    for (const auto &r : rows) {
        // Each row takes its own child, since the switch and both colours are set before the page
        // opens.
        in_gui_child([&r] {
            device_defaults();
            info[0].ballistics_sw = (uint8_t)r.ballistics;
            stDevStatus.s8BallisticReticleColor = (char)vesk_settings_reticle_colour_scene;
            stDevStatus.s8ReticleColour = (char)vesk_settings_reticle_colour_scene;
            open_home();
            deliver(report(22, 0, r.report_item, {(uint8_t)r.report}));
            EXPECT_EQ(node("image_reticle_range").image, r.image) << r.ballistics << r.report;
            EXPECT_NE(node("view_pip_reticle_2_2").overrides.find(std::string("normal:border_color=") + r.border),
                      std::string::npos)
                << node("view_pip_reticle_2_2").overrides;
        });
    }
}

/* The rectangle of a widget on the screen. */
rect_t screen_rect(widget_t *w)
{
    // The widget's own offset is added on the loop's first pass, then each parent's up to the
    // root, which gives the rect in screen coordinates.
    rect_t r = rect_init(0, 0, w->w, w->h);
    for (widget_t *p = w; p != nullptr; p = p->parent) {
        r.x += p->x;
        r.y += p->y;
    }
    return r;
}

/* In black hot the sky is white: the status bar's white figures and icons
 * and the compass scale must stand out from it. The screen is laid over a
 * white picture (its colours are premultiplied by their alpha) and each
 * widget's lightest and darkest pixels must differ by a good part of the
 * range. */
TEST(HomePage, StatusBarAndCompassStayReadableOverAWhiteSky)
{
    in_gui_child([] {
        device_defaults();
        // The compass switch is on so label_azimuth, azimuth_scale and label_pitch are among the
        // widgets measured.
        stDevStatus.s8CompassSwitch = 1;
        open_home();
        // A 100 ms step lets timed updates run before the one render that is measured.
        awtk_test_step(100);
        ASSERT_EQ(awtk_host_render(), RET_OK);
        wh_t w = 0, h = 0;
        // The framebuffer holds four bytes a pixel, w pixels a row; channel 3 is alpha.
        const uint8_t *fb = awtk_host_framebuffer(&w, &h);
        ASSERT_NE(fb, nullptr);
        for (const char *name : {"label_zoom_value", "label_group_value", "lable_QZ_battery_value", "image_QZ_colormap",
                                 "label_azimuth", "azimuth_scale", "label_pitch"}) {
            widget_t *wd = widget_lookup(home(), name, TRUE);
            ASSERT_NE(wd, nullptr) << name;
            rect_t r = screen_rect(wd);
            int lightest = 0, darkest = 255;
            // The widget's rect is clipped to the framebuffer on both sides, so a widget partly
            // off screen is measured only where it is drawn.
            for (int y = r.y < 0 ? 0 : r.y; y < r.y + r.h && y < h; y++) {
                for (int x = r.x < 0 ? 0 : r.x; x < r.x + r.w && x < w; x++) {
                    const uint8_t *p = fb + ((size_t)y * w + x) * 4;
                    int sum = 0;
                    // Adding 255 - alpha to each premultiplied channel lays the pixel over white:
                    // a transparent (0, 0, 0, 0) pixel reads 255, the sky itself.
                    for (int c = 0; c < 3; c++) sum += p[c] + (255 - p[3]);
                    // Only the mean of the three channels is kept, once as the lightest and once
                    // as the darkest seen.
                    lightest = sum / 3 > lightest ? sum / 3 : lightest;
                    darkest = sum / 3 < darkest ? sum / 3 : darkest;
                }
            }
            // Each widget must span at least 96 of the 255 levels over white.
            EXPECT_GE(lightest - darkest, 96) << name << " over white: " << darkest << ".." << lightest;
        }
    });
}

/* The inset's zoom stands clear of the inset's frame lines. */
TEST(HomePage, PictureInPictureZoomStandsClearOfTheFrame)
{
    in_gui_child([] {
        device_defaults();
        stDevStatus.s8VideoMode = vesk_settings_video_mode_pip;
        open_home();
        rect_t frame = screen_rect(widget_lookup(home(), "view_pip_border", TRUE));
        rect_t label = screen_rect(widget_lookup(home(), "label_PIP_zoom_value", TRUE));
        const int clear = 6; /* the 2-pixel line and a margin */
        // The label passes only if it lies inside the frame at least 6 pixels from every side, or
        // wholly outside it; any overlap with the lines fails.
        bool inside = label.x >= frame.x + clear && label.x + label.w <= frame.x + frame.w - clear &&
                      label.y >= frame.y + clear && label.y + label.h <= frame.y + frame.h - clear;
        bool outside = label.x >= frame.x + frame.w || label.x + label.w <= frame.x || label.y >= frame.y + frame.h ||
                       label.y + label.h <= frame.y;
        EXPECT_TRUE(inside || outside) << node("label_PIP_zoom_value").rect << " against "
                                       << node("view_pip_border").rect;
        // page_screenshot::clipped must also give an empty string for the whole home window.
        EXPECT_EQ(page_screenshot::clipped(home()), "");
    });
}

/* ---- range ---- */

TEST(HomePage, RangeResultsAndTheTargetChoice)
{
    in_gui_child([] {
        device_defaults();
        start_queues();
        open_home();
        // The open's frames are drained so the checks below see only what the results send.
        sent_frames();
        // The lrf result's list holds distances in tenths of a metre: 5234 reads 523.4 m, and one
        // target leaves the multi-target box hidden.
        deliver(lrf_result(0, 0, 0, {5234}));
        EXPECT_EQ(node("label_RngeValue").text, "523.4 m");
        EXPECT_FALSE(node("vesk_range_multi").visible);

        /* Several targets: the others are listed. */
        deliver(lrf_result(0, 1, 1, {1500, 2250, 4010}));
        EXPECT_EQ(node("label_RngeValue").text, "150.0 m");
        EXPECT_EQ(node("label_vesk_range_2").text, "225.0 m");
        EXPECT_EQ(node("label_vesk_range_3").text, "401.0 m");
        EXPECT_TRUE(node("vesk_range_multi").visible);
        // Listing three targets outside multiple-target mode sends nothing.
        EXPECT_TRUE(sent_frames().empty());

        /* A failed measurement resets the read-out. */
        deliver(lrf_result(1, 0, 0, {}));
        EXPECT_EQ(node("label_RngeValue").text, "---- m");
        EXPECT_FALSE(node("vesk_range_multi").visible);

        /* Multiple-target mode with ballistics on: one target is accepted at
         * once, three open the choice. */
        deliver(lrf_result(0, 0, 3, {5234}));
        std::vector<bytes> sent = sent_frames();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(hex(sent[0]), hex(frame(4, 9, 0xFF, 0, {0, 0x02, 0x0B, 4})));
        EXPECT_EQ(top_name(), VESK_HOME_PAGE);
        // Three targets open the choice page instead of sending.
        deliver(lrf_result(0, 0x81, 3, {1500, 2250, 4010}));
        EXPECT_EQ(top_name(), "vesk_lrf_select");
    });
}

/* After the shooter chose the second of three targets, the read-out shows
 * the distance the new hold-over was solved for, as the ballistic box does,
 * and the box of the other targets lists the two left. */
TEST(HomePage, ChosenTargetIsTheDistanceTheReadOutShows)
{
    in_gui_child([] {
        device_defaults();
        start_queues();
        open_home();
        deliver(ballistic_result(1.0f, 0, 100));
        sent_frames();
        deliver(lrf_result(0, 0, 3, {1200, 3000, 5000}));
        ASSERT_EQ(top_name(), "vesk_lrf_select");
        EXPECT_EQ(node("label_RngeValue").text, "120.0 m");
        // '5' moves to the second target and ',' accepts it: index 1 and 0x012C = 300 m go out,
        // and the choice page closes.
        press('5');
        press(',');
        std::vector<bytes> sent = sent_frames();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(hex(sent[0]), hex(frame(4, 9, 0xFF, 0, {1, 0x01, 0x2C, 0})));
        EXPECT_EQ(top_name(), VESK_HOME_PAGE);

        /* sightd solves for 300 m. */
        deliver(ballistic_result(5.2f, 0.3f, 300.0f));
        EXPECT_EQ(node("label_distance_ballistic").text, "300.0m");
        EXPECT_EQ(node("label_RngeValue").text, "300.0 m");
        EXPECT_EQ(node("label_vesk_range_2").text, "120.0 m");
        EXPECT_EQ(node("label_vesk_range_3").text, "500.0 m");

        /* A hold for a distance that is none of the targets (the profile's
         * own) leaves the read-out on the measured one. */
        deliver(ballistic_result(5.2f, 0.3f, 250.0f));
        EXPECT_EQ(node("label_RngeValue").text, "300.0 m");

        /* A new measurement starts from its first target again. */
        deliver(lrf_result(0, 0, 1, {4321, 6000}));
        // The new list's first entry, 4321, reads 432.1 m, and with two targets the third label is
        // left empty.
        EXPECT_EQ(node("label_RngeValue").text, "432.1 m");
        EXPECT_EQ(node("label_vesk_range_2").text, "600.0 m");
        EXPECT_EQ(node("label_vesk_range_3").text, "");
    });
}

/* ---- keys ---- */

struct KeyCase {
    // what names the case and its generated test; setup runs after the page is open and its
    // opening frames are drained; frames is every frame the key must send, in order; top is the
    // window expected on top afterwards.
    const char *what;
    uint32_t key;
    void (*setup)();
    std::vector<bytes> frames;
    const char *top;
};

// A 25-byte payload whose first byte is the operation, sent as frame (23, 1): the cases use 2 for
// a photo, 0 to start recording and 1 to stop.
bytes tap(uint8_t operation)
{
    bytes p(25, 0);
    p[0] = operation;
    return frame(23, 1, 0, 0, p);
}

// The wrapping rows go from the last value to the first: colour 5 sends 0, palette 4 sends 0, USB
// mode 2 sends 0, and brightness 10 and 0 both send 1.
const KeyCase KEY_CASES[] = {
    {"reticle colour", '3', [] { stDevStatus.s8ReticleColour = 2; }, {frame(22, 0, 0xFF, 0, {3})}, VESK_HOME_PAGE},
    {"reticle colour wraps",
     '3',
     [] { stDevStatus.s8ReticleColour = 5; },
     {frame(22, 0, 0xFF, 0, {0})},
     VESK_HOME_PAGE},
    {"palette wraps", '5', [] { stDevStatus.s8IrPolarity = 4; }, {frame(1, 1, 4, 0, {0, 0})}, VESK_HOME_PAGE},
    {"screen off", '1', [] {}, {frame(0, 0, 14, 0, {1})}, VESK_HOME_PAGE},
    {"screen stays on while scanning", '1', [] { stUIStatus.s8RangeMode = 3; }, {}, VESK_HOME_PAGE},
    {"brightness wraps", ']', [] { stDevStatus.s8ScreenBrightness = 10; }, {frame(0, 0, 7, 0, {1})}, VESK_HOME_PAGE},
    {"brightness from 0", ']', [] { stDevStatus.s8ScreenBrightness = 0; }, {frame(0, 0, 7, 0, {1})}, VESK_HOME_PAGE},
    {"shutter correction", '>', [] {}, {frame(1, 15, 0, 0, {1, 0})}, VESK_HOME_PAGE},
    {"single range", 'a', [] {}, {frame(4, 0, 0xFF, 0, {1})}, VESK_HOME_PAGE},
    {"range accepts a scan", 'a', [] { stUIStatus.s8RangeMode = 3; }, {frame(4, 0, 0xFF, 0, {4})}, VESK_HOME_PAGE},
    {"range hidden", 'a', [] { press('A'); }, {}, VESK_HOME_PAGE},
    {"scan", 'b', [] {}, {frame(4, 0, 0xFF, 0, {3})}, VESK_HOME_PAGE},
    {"scan cancelled", 'b', [] { stUIStatus.s8RangeMode = 3; }, {frame(4, 0, 0xFF, 0, {0})}, VESK_HOME_PAGE},
    {"read-out hidden cancels a scan",
     'A',
     [] { stUIStatus.s8RangeMode = 3; },
     {frame(4, 0, 0xFF, 0, {0})},
     VESK_HOME_PAGE},
    {"read-out hidden", 'A', [] {}, {}, VESK_HOME_PAGE},
    {"photo", '[', [] {}, {tap(2)}, VESK_HOME_PAGE},
    {"record", '<', [] {}, {tap(0)}, VESK_HOME_PAGE},
    {"usb mode wraps", 'e', [] { stUIStatus.s8UsbMode = 2; }, {frame(0, 0, 18, 0, {0})}, VESK_HOME_PAGE},
    {"range mark during a scan",
     'c',
     [] { stUIStatus.s8RangeMode = 3; },
     {frame(27, 0, 0, 0, {VESK_BALLISTICS_REST, 0, 0, 0})},
     "lrf_reticle_move"},
    {"range mark needs a scan", 'c', [] {}, {}, VESK_HOME_PAGE},
    {"quick menu", ',', [] {}, {}, "QZ_shortcut_menu"},
    {"main menu", '.', [] {}, {}, "main_menu"},
    {"ballistic quick menu", '6', [] {}, {}, "ballistic_quickmenu"},
    {"ballistic quick menu off", '6', [] { stDevStatus.s8ReticleMenuSwitch = 0; }, {}, VESK_HOME_PAGE},
    /* The settings menu asks sightd about the dynamic coefficient. */
    {"ballistic settings", '7', [] {}, {frame(0, 0, 43, 0, {0xFF})}, "ballistic_setting_menu"},
    {"ballistic settings off", '7', [] { stDevStatus.s8ReticleMenuSwitch = 0; }, {}, VESK_HOME_PAGE},
    {"screen off ignores others", ',', [] { stDevStatus.s8ScreenOff = 1; }, {}, VESK_HOME_PAGE},
    {"recovery ignores keys", '3', [] { vesk_non_operational = 1; }, {}, VESK_HOME_PAGE},
    {"unlisted key", 'x', [] {}, {}, VESK_HOME_PAGE},
};

class HomeKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(HomeKeys, SendsTheFramesOfItsAction)
{
    const KeyCase &c = GetParam();
    in_gui_child([&] {
        device_defaults();
        // The page opens on the queues so the key's frames are captured, and open_home_on_queues
        // has already drained the open's frames.
        open_home_on_queues();
        // setup runs after the open, so what it sets is seen by the key handler and not by the
        // page's own start-up.
        c.setup();
        press(c.key);
        std::vector<bytes> sent = sent_frames();
        // Sizes are compared first, so a missing or extra frame fails before the pairwise hex
        // comparison.
        ASSERT_EQ(sent.size(), c.frames.size()) << c.what;
        for (size_t i = 0; i < sent.size(); i++) EXPECT_EQ(hex(sent[i]), hex(c.frames[i])) << c.what;
        EXPECT_EQ(top_name(), c.top) << c.what;
    });
}

/* The row by its name, not its bytes (ctest shows it in the test's name). */
void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.what; }

// Each test name is the case's what with every non-alphanumeric character turned to '_', so
// "reticle colour wraps" becomes reticle_colour_wraps; the what strings must stay distinct after
// that mapping.
INSTANTIATE_TEST_SUITE_P(EveryKey, HomeKeys, ::testing::ValuesIn(KEY_CASES),
                         [](const ::testing::TestParamInfo<KeyCase> &info) {
                             std::string name;
                             for (const char *p = info.param.what; *p; p++)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

TEST(HomePage, VideoModeKeyTogglesPictureInPicture)
{
    in_gui_child([] {
        device_defaults();
        open_home_on_queues();
        press('4');
        awtk_test_step(100); /* the sender waits for the media process */
        std::vector<bytes> sent = sent_frames();
        ASSERT_EQ(sent.size(), 1u);
        // A payload of 3 turns picture-in-picture on; the second press sends 0 to turn it off.
        EXPECT_EQ(hex(sent[0]), hex(frame(0, 0, 0, 0, {3})));
        EXPECT_TRUE(node("view_pip_border").visible);
        press('4');
        awtk_test_step(100);
        sent = sent_frames();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(hex(sent[0]), hex(frame(0, 0, 0, 0, {0})));
    });
}

TEST(HomePage, RecordingClockRunsAndStops)
{
    in_gui_child([] {
        device_defaults();
        open_home_on_queues();
        press('<');
        EXPECT_TRUE(node("video_view").visible);
        EXPECT_EQ(stUIStatus.s8RecordingState, 1);
        // 61.2 seconds on, the clock reads 00:01:01.
        awtk_test_step(61 * 1000 + 200);
        EXPECT_EQ(node("minute").text, "01");
        EXPECT_EQ(node("second").text, "01");
        EXPECT_EQ(node("hour").text, "00");
        press('<');
        EXPECT_FALSE(node("video_view").visible);
        EXPECT_EQ(stUIStatus.s8RecordingState, 0);
        std::vector<bytes> sent = sent_frames();
        // At least two frames are required and only the first (start) and last (stop) are checked,
        // so other frames sent while recording do not fail the test.
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(hex(sent.front()), hex(tap(0)));
        EXPECT_EQ(hex(sent.back()), hex(tap(1)));
    });
}

TEST(HomePage, RecordingEndsByItselfAfterEightHours)
{
    in_gui_child([] {
        device_defaults();
        open_home_on_queues();
        press('<');
        // 28799 s is one second short of eight hours, so the hour still shows 07; the next 1.4 s
        // passes eight hours and the recording stops itself.
        awtk_test_step(28799 * 1000);
        EXPECT_TRUE(node("video_view").visible);
        EXPECT_EQ(node("hour").text, "07");
        awtk_test_step(1400);
        EXPECT_FALSE(node("video_view").visible);
        EXPECT_EQ(stUIStatus.s8RecordingState, 0);
        std::vector<bytes> sent = sent_frames();
        // Exactly the start and the self-issued stop go out, the stop second.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(hex(sent[1]), hex(tap(1)));
    });
}

TEST(HomePage, ScreenOffKeepsOnlyThePowerKey)
{
    in_gui_child([] {
        device_defaults();
        open_home();
        press('1');
        EXPECT_TRUE(node("view_standby").visible);
        // With the screen off, ',' would open the quick menu but is ignored; after '1' again the
        // same key opens it.
        press(',');
        EXPECT_EQ(top_name(), VESK_HOME_PAGE);
        press('1');
        EXPECT_FALSE(node("view_standby").visible);
        press(',');
        EXPECT_EQ(top_name(), "QZ_shortcut_menu");
    });
}

TEST(HomePage, ColourAndPaletteCycleBackToTheirStart)
{
    in_gui_child([] {
        device_defaults();
        stDevStatus.s8ReticleColour = 2;
        stDevStatus.s8IrPolarity = 1;
        open_home();
        // Six presses run the six reticle colours, 0 to 5, back to 2, and five presses run the
        // five palettes, 0 to 4, back to 1.
        for (int i = 0; i < 6; i++) press('3');
        EXPECT_EQ(stDevStatus.s8ReticleColour, 2);
        for (int i = 0; i < 5; i++) press('5');
        EXPECT_EQ(stDevStatus.s8IrPolarity, 1);
        // Palette 1 shows the black-hot icon; palette 2 shows red-hot in the init test.
        EXPECT_EQ(node("image_QZ_colormap").image, "ic_status_blackhot_def");
    });
}

/* ---- lifecycle banners ---- */

const char *banner_key()
{
    // The label's translation key is returned rather than its shown text, or "" when the label or
    // key is absent, so EXPECT_STREQ never gets a null.
    widget_t *label = widget_lookup(home(), "vesk_label_save_error", TRUE);
    return label != nullptr && label->tr_text != nullptr ? label->tr_text : "";
}

// Report (0, 0, 42) carries a reason byte and then an outcome byte.
bytes lifecycle(uint8_t reason, uint8_t outcome) { return report(0, 0, 42, {reason, outcome}); }

TEST(HomePage, LifecycleBannersAndRecovery)
{
    in_gui_child([] {
        device_defaults();
        open_home();
        // Reason 1, outcome 1 shows the save-failed banner, which goes after five seconds.
        deliver(lifecycle(1, 1));
        EXPECT_TRUE(node("vesk_label_save_error").visible);
        EXPECT_STREQ(banner_key(), "vesk_save_failed");
        awtk_test_step(5000);
        EXPECT_FALSE(node("vesk_label_save_error").visible);

        /* Powering off unsaved stays until another outcome replaces it. */
        deliver(lifecycle(1, 4));
        awtk_test_step(20000);
        EXPECT_TRUE(node("vesk_label_save_error").visible);

        /* Recovery: the box goes, keys are ignored, later banners too. */
        ASSERT_EQ(navigator_to("main_menu"), RET_OK);
        awtk_test_pump();
        // Reason 5, outcome 2 puts the device into recovery: the main menu closes back to the home
        // page, vesk_non_operational becomes 1 and the ballistic box hides.
        deliver(lifecycle(5, 2));
        EXPECT_EQ(top_name(), VESK_HOME_PAGE);
        EXPECT_EQ(vesk_non_operational, 1);
        EXPECT_FALSE(node("view_ballistics").visible);
        deliver(lifecycle(1, 1));
        // Five seconds after a later save failure the banner is still up and still names recovery,
        // so in recovery a later outcome does not replace it.
        awtk_test_step(5000);
        EXPECT_TRUE(node("vesk_label_save_error").visible);
        EXPECT_STREQ(banner_key(), "vesk_recovery_required");
        press(',');
        EXPECT_EQ(top_name(), VESK_HOME_PAGE);
    });
}

TEST(HomePage, RecoveryAwareWindowsStayUnlessEveryWindowMustGo)
{
    in_gui_child([] {
        device_defaults();
        open_home();
        ASSERT_EQ(navigator_to("shut_down_low_power"), RET_OK);
        awtk_test_pump();
        // Outcome 3 leaves the low-power page on top; only the user event EVT_USER_START + 78 sent
        // to the window manager brings the home page back, banner shown.
        deliver(lifecycle(1, 3));
        EXPECT_EQ(top_name(), "shut_down_low_power");
        widget_dispatch_simple_event(window_manager(), EVT_USER_START + 78);
        awtk_test_pump();
        EXPECT_EQ(top_name(), VESK_HOME_PAGE);
        EXPECT_TRUE(node("vesk_label_save_error").visible);
    });
}

/* ---- compass and other icons ---- */

TEST(HomePage, CompassScalesFollowTheReports)
{
    in_gui_child([] {
        device_defaults();
        stDevStatus.s8CompassSwitch = 1;
        open_home();
        awtk_test_step(100);
        EXPECT_TRUE(node("compass_azimuth").visible);
        /* Azimuth 90.5: int16 90 and 5 tenths. */
        deliver(report(6, 0, 0, cat({{0}, le16(90), {5}})));
        EXPECT_EQ(node("label_azimuth").text, "90.5°");
        // The heading's tick falls at -431 + 365 + 90.5 × 1220 / 360 ≈ 241 in the view, by the
        // scale's model in the next test.
        EXPECT_EQ(node("azimuth_scale").rect, "-431,0,1830,28");
        deliver(report(6, 0, 1, cat({{1}, le16(12), {3}})));
        EXPECT_EQ(node("label_pitch").text, "-12.3°");
        EXPECT_EQ(node("pitch_scale").rect, "0,-909,84,1892");
        /* Over a menu the compass hides. */
        ASSERT_EQ(navigator_to("main_menu"), RET_OK);
        awtk_test_step(100);
        EXPECT_FALSE(node("compass_azimuth").visible);
    });
}

/* The azimuth scale's labels are widgets over the tick strip: a label at
 * an edge of the window is shown whole or not at all (a cut "15" reads as
 * "5"), each stands centred on its tick (1220 pixels a turn, 0 degrees 365
 * pixels from the strip's left end), every tick whose label has room has
 * it, and the one at the pointer names the heading's nearest labelled
 * direction. */
TEST(HomePage, AzimuthScaleLabelsAreWholeAndCentredOnTheirTicks)
{
    // Both tables list the eight directions in 45-degree steps, so index d is d × 45 degrees.
    static const char *const en[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    static const char *const ru[] = {"С", "СВ", "В", "ЮВ", "Ю", "ЮЗ", "З", "СЗ"};
    struct Row {
        int degrees, tenths, language;
        const char *at_pointer;
    } rows[] = {{0, 0, 0, "N"}, {87, 0, 0, "E"}, {180, 0, 0, "S"}, {359, 9, 0, "N"}, {87, 0, 2, "В"}};
    for (const Row &row : rows) {
        in_gui_child([&] {
            device_defaults();
            stDevStatus.s8CompassSwitch = 1;
            stDevStatus.s8Language = (char)row.language;
            open_home();
            awtk_test_step(100);
            deliver(report(6, 0, 0, cat({{0}, le16((uint16_t)row.degrees), {(uint8_t)row.tenths}})));
            double heading = row.degrees + row.tenths / 10.0;
            char at[32];
            // at labels every failure message with the heading and, for Russian, " ru".
            snprintf(at, sizeof at, "%.1f%s", heading, row.language == 2 ? " ru" : "");
            widget_t *view = widget_lookup(home(), "compass_azimuth", TRUE);
            widget_t *strip = widget_lookup(home(), "azimuth_scale", TRUE);
            widget_t *pointer = widget_lookup(home(), "azimuth_pointer", TRUE);
            ASSERT_TRUE(view != nullptr && strip != nullptr && pointer != nullptr);
            ASSERT_TRUE(view->visible);
            EXPECT_EQ(page_screenshot::clipped(view), "") << at;
            const char *const *directions = row.language == 2 ? ru : en;
            // 1220 / 360 is about 3.39 pixels a degree, and the pointer is taken at its centre.
            double px_per_degree = 1220 / 360.0, pointer_x = pointer->x + pointer->w / 2.0;
            std::map<int, std::string> shown; /* by tick x */
            std::string nearest;
            double nearest_off = 1e9;
            WIDGET_FOR_EACH_CHILD_BEGIN(view, w, i)
            if (!w->visible || w->name == nullptr || strncmp(w->name, "azimuth_label_", 14) != 0) continue;
            char text[16];
            widget_get_text_utf8(w, text, sizeof text);
            int label_degrees = -1;
            // A text that is a direction name counts as d × 45 degrees; any other is parsed as a
            // number, which must not fall on a multiple of 45.
            for (int d = 0; d < 8; d++)
                if (strcmp(text, directions[d]) == 0) label_degrees = d * 45;
            if (label_degrees < 0) {
                /* A number never stands where a direction belongs. */
                label_degrees = atoi(text);
                EXPECT_NE(label_degrees % 45, 0) << at << " \"" << text << "\"";
            }
            // Direction or number, every label stands on a multiple of 15 degrees.
            EXPECT_EQ(label_degrees % 15, 0) << at << " \"" << text << "\"";
            /* The tick of that label nearest the heading, on the strip. */
            double off = fmod(label_degrees - heading + 540, 360) - 180;
            // The offset is signed in [-180, 180): label 0 at heading 359.9 gives fmod(180.1, 360)
            // - 180 = 0.1, so N's tick is the one at 360 on the strip, just right of the pointer.
            double tick = strip->x + 365 + (heading + off) * px_per_degree;
            EXPECT_GE(w->x, 0) << at << " \"" << text << "\"";
            EXPECT_LE(w->x + w->w, view->w) << at << " \"" << text << "\"";
            // The label's centre must lie within a pixel of its tick, and the two checks before it
            // keep it wholly inside the view.
            EXPECT_NEAR(w->x + w->w / 2.0, tick, 1.0) << at << " \"" << text << "\"";
            shown[(int)lround(tick)] = text;
            if (fabs(w->x + w->w / 2.0 - pointer_x) < nearest_off) {
                nearest_off = fabs(w->x + w->w / 2.0 - pointer_x);
                nearest = text;
            }
            WIDGET_FOR_EACH_CHILD_END();
            EXPECT_EQ(nearest, row.at_pointer) << at;
            /* Every tick with room for the widest label ("255", under 30
             * pixels) carries its label. */
            for (int d = (int)heading - 90; d <= (int)heading + 90; d++) {
                if (((d % 15) + 15) % 15 != 0) continue;
                int tick = (int)lround(strip->x + 365 + d * px_per_degree);
                // Ticks within 15 pixels of either edge are skipped, since half a 30-pixel label
                // would not fit there.
                if (tick < 15 || tick > view->w - 15) continue;
                bool found = false;
                // The ±1 pixel allows for the tick being rounded both here and where the shown
                // labels were keyed.
                for (int dx = -1; dx <= 1; dx++) found = found || shown.count(tick + dx) != 0;
                EXPECT_TRUE(found) << at << ": no label at " << d << " (x " << tick << ")";
            }
        });
    }
}

TEST(HomePage, InitShowsTheDevicesStateAndAsksForACalculation)
{
    in_gui_child([] {
        device_defaults();
        stDevStatus.s8IrPolarity = 2;
        stDevStatus.s8IrEnchance = 1;
        stDevStatus.s8WiFiSwitch = 1;
        stDevStatus.s8MicroSwitch = 1;
        stDevStatus.s8AutoShutter = 1;
        stDevStatus.s8ReticleBrightness = 1;
        start_queues();
        open_home();
        // Palette 2 shows the red-hot icon, and each switch set above shows its status icon.
        EXPECT_EQ(node("image_QZ_colormap").image, "ic_status_redhot_def");
        EXPECT_TRUE(node("image_QZ_enchane").visible);
        EXPECT_TRUE(node("image_QZ_wifi").visible);
        EXPECT_TRUE(node("image_QZ_mic").visible);
        EXPECT_TRUE(node("image_QZ_shutter").visible);
        // Reticle brightness 1 leaves the reticle at opacity 100.
        EXPECT_EQ(node("general_reticle").opacity, 100);
        std::vector<bytes> sent = sent_frames();
        // Opening sends exactly these two frames, in this order, and leaves the distance unit at
        // 0.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(hex(sent[0]), hex(frame(27, 0, 1, 0, {1, 0, 0, 0})));
        EXPECT_EQ(hex(sent[1]), hex(frame(4, 8, 0xFF, 0, {0, 0, 0, 0})));
        EXPECT_EQ(stDevStatus.s8DistanceUint, 0);
    });
}

/* ---- helpers ---- */

TEST(HomeHelpers, FloatTextLosesTheSignOfMinusZeroOnly)
{
    // -0.04 at one decimal loses its minus as "0.0", while -0.05 at two keeps "-0.05"; 12.25 is an
    // exact half and goes to the even 12.2.
    struct Row {
        const char *format;
        double value;
        const char *text;
    } rows[] = {{"%.1f", -0.04, "0.0"},   {"%.2f", -0.05, "-0.05"},   {"%.1f", -0.0, "0.0"},
                {"%.02f", -1.0, "-1.00"}, {"%.1f m", -0.01, "0.0 m"}, {"%.1f", 12.25, "12.2"}};
    for (const Row &r : rows) {
        char buf[32];
        int n = tk_snprintf_float(buf, sizeof buf, r.format, r.value);
        EXPECT_STREQ(buf, r.text) << r.format << " " << r.value;
        // The return value is the length of the text written.
        EXPECT_EQ(n, (int)strlen(r.text));
    }
    char small[4];
    // With four bytes the text is cut to three characters and the return is 3, the count written,
    // not the full length snprintf would report.
    EXPECT_EQ(tk_snprintf_float(small, sizeof small, "%.2f", -123.456), 3);
    EXPECT_STREQ(small, "-12");
    // -0.001 is first cut to "-0.", which is all zeros, so the minus goes and 2 characters remain.
    EXPECT_EQ(tk_snprintf_float(small, sizeof small, "%.2f", -0.001), 2);
    EXPECT_STREQ(small, "0.");
}

TEST(HomeHelpers, MarkPositionsAndDecimals)
{
    int x = 0, y = 0;
    // Range mark: 650 + (700 - 650) × 2 - 7 = 743 and 630 + (600 - 630) × 2 - 7 = 563, the same as
    // in the zero-offset test, with a return of 1.
    EXPECT_EQ(Set_ZoomRangeMove(&x, &y, 700, 600, 650, 630, 2.0f), 1);
    EXPECT_EQ(x, 743);
    EXPECT_EQ(y, 563);
    // An all-zero input returns -1 and still writes the position, x = -7.
    EXPECT_EQ(Set_ZoomRangeMove(&x, &y, 0, 0, 0, 0, 1.0f), -1);
    EXPECT_EQ(x, -7);
    /* Halves round away from zero. */
    EXPECT_EQ(Set_ZoomBallisticMove(&x, &y, 639, 639, 1.0f, 2.5f, -2.5f, 0, 0), 1);
    // 2.5 rounds to 3 pixels each way, so x = 639 + 3 - 7 and y = 639 - 3 - 7, the 7 being half
    // the 14-pixel mark.
    EXPECT_EQ(x, 639 + 3 - 7);
    EXPECT_EQ(y, 639 - 3 - 7);
    // A hold of -10 from a zero at (5, 5) returns -1.
    EXPECT_EQ(Set_ZoomBallisticMove(&x, &y, 5, 5, 1.0f, -10, 0, 0, 0), -1);
    EXPECT_EQ(Set_Zoom_Pip_BallisticMove(&x, &y, 10, -5, 1.5f), 1);
    // The inset mark works from (639, 235): 10 and -5 at 1.5 come out as +30 and -15, less 19 for
    // half the mark.
    EXPECT_EQ(x, 639 + 30 - 19);
    EXPECT_EQ(y, 235 - 15 - 19);
    // One decimal is kept: 3.12 goes to 3.1 and 3.15 to 3.2.
    EXPECT_FLOAT_EQ(Keep_decimal_place(3.12f), 3.1f);
    EXPECT_FLOAT_EQ(Keep_decimal_place(3.15f), 3.2f);
}

} // namespace
