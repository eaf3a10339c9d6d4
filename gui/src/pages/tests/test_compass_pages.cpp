// The compass pages: the switch and the shot angle, the links that switch
// the compass on and stop ranging, the two calibration stages and every
// way out of them, the declination editor, the level page, and the screens.
#include "image_pages_test.h"
#include "ui_model.h"
#include "vesk_settings_limits.h"

using namespace image_pages_test;

namespace {

/* As the main menu opens it (row 1), or as the pages below return to it. */
void open_compass(int32_t row)
{
    // The shot angle and range mode stay as each test sets them, and only the compass switch and
    // menu row change.
    boot_to_home();
    // The index is set to row 1 here, so the checks that it reads 2 or 3 after leaving a sub-page
    // prove that the sub-page moved it.
    compass_menu_index = 1;
    // Row 1 is passed as 0, the way the main menu opens the page. Rows 2 and 3 are passed as
    // themselves, the way the calibration and declination pages return to it.
    menu_test::open("compass_menu", row == 1 ? 0 : (intptr_t)row);
    ASSERT_EQ(top(), "compass_menu");
    // This drains every request sent while booting and opening. Each later sent() then holds only
    // what the test's own keys caused.
    sent();
}

// The two switch requests differ only in their last field: 1 turns the compass on and 0 turns it
// off.
const request compass_on = {0, 0, 33, 1};
const request compass_off = {0, 0, 33, 0};

// Steps as these tests see them: 0 on entering calibration, 1 and 2 together on leaving the
// horizontal stage, 3 on finishing the vertical stage, and 4 on leaving it any other way.
request correct(int step) { return {6, 6, 0, step}; }

} // namespace

/* The switch sends itself and nothing else: a shot angle the shooter typed
 * stands (in the mirror and in sightd) whichever way it goes, with the
 * ballistics on or off. */
TEST(CompassMenu, TheSwitchLeavesTheShotAngleAlone)
{
    // Each starting switch state is tried with the ballistics both on and off, so neither flag can
    // make the switch touch the angle.
    struct Case {
        int from, ballistics;
        request want;
    } cases[] = {
        {0, 0, compass_on},
        {0, 1, compass_on},
        {1, 1, compass_off},
        {1, 0, compass_off},
    };
    for (const Case &c : cases) {
        in_gui_child([&] {
            stDevStatus.s8CompassSwitch = (char)c.from;
            info[0].ballistics_sw = (char)c.ballistics;
            // The angle is set before the page opens, so any rewrite by the toggle would show as a
            // change from -45.
            info[0].target.shootingAngle = -45;
            open_compass(1);
            press('[');
            EXPECT_EQ(stDevStatus.s8CompassSwitch, c.from ? 0 : 1);
            // sent() returns and clears the queue, so the vector must hold exactly one request:
            // the switch's new state.
            EXPECT_EQ(sent(), std::vector<request>{c.want}) << c.from << " " << c.ballistics;
            EXPECT_EQ(info[0].target.shootingAngle, -45.0);
            EXPECT_EQ(node("label_compass_Switch_State").text, c.from ? "OFF" : "ON");
        });
    }
}

TEST(CompassMenu, LinksSwitchTheCompassOnAndCalibrationStopsRanging)
{
    // Row 2 is the calibration link and row 3 the declination link. Range mode 3 is the state that
    // calibration has to stop.
    struct Case {
        int32_t row;
        char key;
        int compass, range_mode;
        const char *top;
        std::vector<request> want;
    } cases[] = {
        {2, ',', 0, 3, "compass_correction", {compass_on, {4, 0, 0xFF, 0}, correct(0)}},
        {2, ']', 1, 0, "compass_correction", {correct(0)}},
        {2, '[', 0, 3, "compass_menu", {}},
        {3, ',', 0, 3, "magnetic_declination", {compass_on}},
        {3, '[', 1, 0, "compass_menu", {}},
    };
    // For row 2 with the compass off in range mode 3, ',' sends in order: compass on, the
    // {4,0,0xFF,0} request that stops ranging, then correct(0). With the compass already on in
    // mode 0, only correct(0) goes out. ']' also enters calibration. Row 3 sends only compass on,
    // even in range mode 3, so ranging is left alone. '[' on either link stays on the menu and
    // sends nothing.
    for (const Case &c : cases) {
        in_gui_child([&] {
            stDevStatus.s8CompassSwitch = (char)c.compass;
            stUIStatus.s8RangeMode = (char)c.range_mode;
            open_compass(c.row);
            press((uint32_t)c.key);
            EXPECT_EQ(top(), c.top) << c.row << c.key;
            EXPECT_EQ(sent(), c.want) << c.row << c.key;
        });
    }
}

TEST(CompassCorrection, WalksBothStagesAndEveryWayOutCancels)
{
    in_gui_child([] {
        stDevStatus.s8CompassSwitch = 1;
        open_compass(2);
        press(',');
        ASSERT_EQ(top(), "compass_correction");
        EXPECT_EQ(sent(), (std::vector<request>{correct(0)}));
        // Calibration opens on the horizontal (level) stage, with the vertical view hidden.
        EXPECT_TRUE(node("view_level").visible);
        EXPECT_FALSE(node("view_vert").visible);
        // The steppers and '[' do nothing in the horizontal stage: no request and no change of
        // stage.
        press('5');
        press('[');
        EXPECT_TRUE(sent().empty());
        // ',' ends the horizontal stage. Views swap to the vertical stage, and steps 1 and 2 go
        // out together in that order.
        press(',');
        EXPECT_FALSE(node("view_level").visible);
        EXPECT_TRUE(node("view_vert").visible);
        EXPECT_EQ(sent(), (std::vector<request>{correct(1), correct(2)}));
        // A second ',' finishes calibration with step 3. The menu comes back on row 2, with its
        // selection frame at y 56, one row of height 56 below the first.
        press(',');
        EXPECT_EQ(sent(), (std::vector<request>{correct(3)}));
        EXPECT_EQ(top(), "compass_menu");
        EXPECT_EQ(compass_menu_index, 2);
        EXPECT_EQ(field("view_compass_sel", "rect"), "0,56,364,56");
    });
    // '.' (back) and '1' (home) out of the vertical stage both cancel with step 4. Only '.'
    // returns to the menu row.
    for (char out : {'.', '1'}) {
        in_gui_child([&] {
            stDevStatus.s8CompassSwitch = 1;
            open_compass(2);
            press(',');
            press(',');
            // This clears steps 0 to 2 sent on the way in, so only the cancel is compared.
            sent();
            press((uint32_t)out);
            EXPECT_EQ(sent(), (std::vector<request>{correct(4)})) << out;
            EXPECT_EQ(top(), out == '.' ? "compass_menu" : "QZ_home_page_1");
            if (out == '.') {
                EXPECT_EQ(compass_menu_index, 2);
            }
        });
    }
}

TEST(CompassLevel, TheHorizontalStageLeadsOnToTheVerticalOne)
{
    in_gui_child([] {
        // In picture-in-picture mode the level page shows its border. The second child, left in
        // the default mode, checks that the border is hidden.
        stDevStatus.s8VideoMode = vesk_settings_video_mode_pip;
        boot_to_home();
        // Opening the level page directly sends step 0, just as entering calibration from the menu
        // does.
        open("compass_level");
        EXPECT_TRUE(node("view_pip_border").visible);
        EXPECT_EQ(sent(), (std::vector<request>{correct(0)}));
        // ',' on the level page hands on to the correction page's vertical stage, sending steps 1
        // and 2.
        press(',');
        EXPECT_EQ(top(), "compass_correction");
        EXPECT_EQ(sent(), (std::vector<request>{correct(1), correct(2)}));
        EXPECT_TRUE(node("view_vert").visible);
        press(',');
        EXPECT_EQ(sent(), (std::vector<request>{correct(3)}));
        EXPECT_EQ(top(), "compass_menu");
    });
    in_gui_child([] {
        boot_to_home();
        open("compass_level");
        EXPECT_FALSE(node("view_pip_border").visible);
        sent();
        // Home from the horizontal stage cancels with step 4 as well.
        press('1');
        EXPECT_EQ(sent(), (std::vector<request>{correct(4)}));
        EXPECT_EQ(top(), "QZ_home_page_1");
    });
}

TEST(MagneticDeclination, EditsSignAndDigitsAndEveryWayOutSaves)
{
    // The cursor starts on the sign. ']' moves right and '[' moves left, both wrapping around. On
    // the sign, '3' flips it. On a digit, '3' steps up and '5' steps down, wrapping between 9 and
    // 0. Traces: -125 with "]5" gives -025; 35 with "3" gives -35; 999 with three "]3" gives +000;
    // -7 with "[5" wraps left to the last digit, giving -006; four '[' come back to the sign, so
    // "3" gives +7.
    struct Case {
        int stored;
        const char *keys;
        char out;
        int saved;
        const char *shown; /* sign and digits at opening */
    } cases[] = {
        {-125, "]5", ',', -25, "-125"},  {0, "", '.', 0, "+000"},     {35, "3", '1', -35, "+035"},
        {999, "]3]3]3", ',', 0, "+999"}, {-7, "[5", '.', -6, "-007"}, {-7, "[[[[3", ',', 7, "-007"},
    };
    for (const Case &c : cases) {
        in_gui_child([&] {
            stDevStatus.s16CompassMagnetic = (short)c.stored;
            boot_to_home();
            open("magnetic_declination");
            sent();
            // The sign and three single digits are read back as one string, such as "-125".
            std::string shown = node("label_signal").text + node("label_number1").text + node("label_number2").text +
                                node("label_number3").text;
            EXPECT_EQ(shown, c.shown) << c.stored;
            press(c.keys);
            press((uint32_t)c.out);
            EXPECT_EQ(stDevStatus.s16CompassMagnetic, c.saved) << c.stored << " " << c.keys;
            // Worked example: -25 is framed as {1, 2, 0, 5}, meaning negative, 25/10, a zero
            // field, then 25%10. Zero is framed as {0,0,0,0}.
            int mag = c.saved < 0 ? -c.saved : c.saved;
            std::vector<sightui_test::bytes> frames = sightui_test::sent_frames();
            // Each of the three exits (',', '.', '1') saves exactly one frame, even when the value
            // is unchanged, as in the 0 case.
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0],
                      sightui_test::frame(6, 1, 0, 0x00,
                                          {(uint8_t)(c.saved < 0), (uint8_t)(mag / 10), 0, (uint8_t)(mag % 10)}));
            // Home leaves for the home page. The other exits return to the compass menu on row 3.
            EXPECT_EQ(top(), c.out == '1' ? "QZ_home_page_1" : "compass_menu");
            if (c.out != '1') {
                EXPECT_EQ(compass_menu_index, 3);
            }
        });
    }
}

TEST(MagneticDeclination, TheCursorCarriesTheHighlightAndTheSteppers)
{
    in_gui_child([] {
        stDevStatus.s16CompassMagnetic = 52;
        boot_to_home();
        open("magnetic_declination");
        // The frame starts on the sign at x 256, and only the selected field is drawn in the
        // highlight colour 00E6BB.
        EXPECT_EQ(field("view_sel", "rect"), "256,204,30,50");
        EXPECT_EQ(field("label_signal", "style"), "00E6BB_36_Regular_center");
        // '[' from the sign wraps to the last digit at x 364. The arrow column and the highlight
        // follow it, and the sign goes back to white.
        press('[');
        EXPECT_EQ(field("view_sel", "rect"), "364,204,30,50");
        EXPECT_EQ(field("view_arrow", "rect"), "367,177,20,104");
        EXPECT_EQ(field("label_number3", "style"), "00E6BB_36_Regular_center");
        EXPECT_EQ(field("label_signal", "style"), "FFFFFF_36_Regular_center");
        // An up step marks the up arrow as selected. A down step swaps the marks. Moving the
        // cursor clears both and, from the last digit, wraps right to the sign.
        press('3');
        EXPECT_EQ(node("image_arrow_up").image, "ic_stepper2_up_sel");
        EXPECT_EQ(node("label_number3").text, "3");
        press('5');
        EXPECT_EQ(node("image_arrow_up").image, "ic_stepper2_up_def");
        EXPECT_EQ(node("image_arrow_down").image, "ic_stepper2_down_sel");
        press(']');
        EXPECT_EQ(node("image_arrow_down").image, "ic_stepper2_down_def");
        EXPECT_EQ(field("view_sel", "rect"), "256,204,30,50");
    });
}

TEST(CompassPages, Screens)
{
    struct Shot {
        const char *window, *name;
        int32_t row;
    } shots[] = {{"compass_menu", "compass_menu_switch", 1},
                 {"compass_menu", "compass_menu_declination", 3},
                 {"compass_correction", "compass_correction_level", 0},
                 {"magnetic_declination", "magnetic_declination", 0},
                 {"compass_level", "compass_level", 0}};
    for (const Shot &s : shots) {
        in_gui_child([&] {
            // The switch is on and the declination is -125, so the screens show a set state and a
            // negative sign.
            stDevStatus.s8CompassSwitch = 1;
            stDevStatus.s16CompassMagnetic = -125;
            // Menu shots go through open_compass to reach their row. The sub-pages, with row 0,
            // open directly from home.
            if (s.row != 0) {
                open_compass(s.row);
            } else {
                boot_to_home();
                open(s.window);
            }
            expect_resolved(s.window);
            EXPECT_TRUE(page_screenshot::matches(s.name));
        });
    }
}
