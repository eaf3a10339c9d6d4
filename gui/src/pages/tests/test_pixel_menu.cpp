// Bad-pixel correction: what the page clears and restores, the cursor
// moves and held steps, the automatic search that locks the keys for at
// most 30 s, every way out with and without the save report, and the list
// page. Timers run on the virtual clock.
#include "image_pages_test.h"

#include "home_page.h"
#include "ui_model.h"
#include "vesk_settings_limits.h"

using namespace image_pages_test;

namespace {

// Requests named for what they do, shared by the cases below; each case compares a whole sent()
// list against them, so both the fields and their order count.
const request cursor_on = {24, 0, 0xFF, 1};
const request cursor_off = {24, 0, 0xFF, 0};
const request save = {24, 3, 0xFF, 0};
const request reticle_on = {22, 1, 0xFF, 1};

/* The home page first, then the state the case sets, then the page. */
void open_pixel(const std::function<void()> &setup = [] {})
{
    boot_to_home();
    // setup runs after boot but before the page opens, so the opening finds the state the case
    // wrote and has that to clear and later give back.
    setup();
    open("pixel_menu");
    ASSERT_EQ(top(), "pixel_menu");
    // sent() hands over and forgets what boot and opening queued, so each case sees only what its
    // own keys send.
    sent();
}

// Advances the virtual clock by ms, then pumps so every timer and queued event due by then has run
// before the case asserts.
void step(uint32_t ms)
{
    awtk_test_step(ms);
    awtk_test_pump();
}

void save_report()
{
    // Delivers a report carrying the save request's first three fields and the payload {1}, then
    // pumps so the page handles it at once; both the search and the exits below wait on this
    // report.
    sightui_test::deliver(sightui_test::report(24, 3, 0xFF, {1}));
    awtk_test_pump();
}

} // namespace

TEST(PixelMenu, OpeningClearsTheDisplayAndTurnsTheCursorOn)
{
    in_gui_child([] {
        // Every element the page takes off the picture is set on first, so the opening has each
        // one to clear.
        boot_to_home();
        info[0].ballistics_sw = 1;
        stDevStatus.s8VideoMode = vesk_settings_video_mode_pip;
        stUIStatus.s8LaserSwitch = 1;
        stDevStatus.s8RangeSwitch = 1;
        stUIStatus.s8RangeMode = 3;
        stDevStatus.s8ReticleMenuSwitch = 1;
        stUIStatus.s8WindSwitch = 1;
        open("pixel_menu");
        // The check comes 150 ms after opening, so whatever the opening sends within that span is
        // in the list.
        step(150);
        std::vector<request> got = sent();
        // The whole list is compared in order: calculation off, laser off, the reticle off among
        // the others, then cursor_on; a request added, dropped or moved on opening fails here.
        std::vector<request> want = {{27, 0, 0, 2},    {0, 0, 22, 0}, {4, 0, 0xFF, 0}, {4, 7, 0xFF, 0},
                                     {22, 1, 0xFF, 0}, {0, 0, 34, 0}, cursor_on,       {0, 0, 0, 0}};
        EXPECT_EQ(got, want);
        // The corner information is hidden while the page is open; the exit cases check that it is
        // 1 again afterwards.
        EXPECT_EQ(is_corner_info_visible, 0);
        EXPECT_FALSE(node("view_waiting").visible);
        EXPECT_EQ(node("image_btn_exit").image, "ic_exit_def");
        EXPECT_NE(field("view_btn_exit", "overrides").find("bg_image=ic_key_bg_long"), std::string::npos);
    });
}

TEST(PixelMenu, MovesMarksAndHeldSteps)
{
    in_gui_child([] {
        open_pixel();
        // The four keys 3, 5, [ and ] each send one move request, the fourth field running 0 to 3
        // in that order; the last, ], leaves the right button lit.
        press("35[]");
        EXPECT_EQ(sent(),
                  (std::vector<request>{{24, 1, 0xFF, 0}, {24, 1, 0xFF, 1}, {24, 1, 0xFF, 2}, {24, 1, 0xFF, 3}}));
        EXPECT_EQ(node("image_btn_right").image, "ic_move_right_sel");
        EXPECT_NE(field("view_btn_right", "overrides").find("bg_image=ic_key_bg_sel"), std::string::npos);
        // The lit image lasts only a moment: 200 ms later the right button is back to its default.
        step(200);
        EXPECT_EQ(node("image_btn_right").image, "ic_move_right_def");
        press(',');
        EXPECT_EQ(sent(), (std::vector<request>{{24, 2, 0xFF, 1}}));
        EXPECT_EQ(node("image_btn_fix").image, "ic_badpix_fix_sel");

        // < sends one request at once and keeps the left button lit for as long as it is held.
        press('<');
        EXPECT_EQ(sent(), (std::vector<request>{{24, 4, 0xFF, 2}}));
        EXPECT_EQ(node("image_btn_left").image, "ic_move_left_sel");
        // Each 500 ms of holding repeats the request: two steps give two more, the first having
        // been drained above.
        step(500);
        step(500);
        EXPECT_EQ(sent(), (std::vector<request>{{24, 4, 0xFF, 2}, {24, 4, 0xFF, 2}}));
        // k ends the hold: the image returns and, as the 1500 ms of silence after shows, the
        // repeat timer stops too.
        press('k');
        EXPECT_EQ(node("image_btn_left").image, "ic_move_left_def");
        step(1500);
        EXPECT_TRUE(sent().empty());
    });
}

/* The buttons whose background is not their own (lit: the one key shown
 * selected): exit and auto are long keys, the others short. */
std::string backgrounds_not_their_own(const char *lit)
{
    // Each button paired with the background it must show when it is not lit.
    const struct {
        const char *view, *bg;
    } own[] = {{"view_btn_exit", "ic_key_bg_long"}, {"view_btn_auto", "ic_key_bg_long"},
               {"view_btn_left", "ic_key_bg_def"},  {"view_btn_right", "ic_key_bg_def"},
               {"view_btn_up", "ic_key_bg_def"},    {"view_btn_down", "ic_key_bg_def"},
               {"view_btn_fix", "ic_key_bg_def"}};
    std::string wrong;
    for (const auto &o : own) {
        std::string overrides = field(o.view, "overrides");
        // Only the button named by lit must show the selected background; with lit null every
        // button must show its own.
        const char *want = lit != nullptr && strcmp(lit, o.view) == 0 ? "ic_key_bg_sel" : o.bg;
        // A substring search, so other entries in the overrides text do not matter.
        if (overrides.find(std::string("bg_image=") + want) == std::string::npos)
            wrong += std::string(o.view) + ": " + overrides + "\n";
    }
    // Empty when every button is right; otherwise one line per wrong button with its overrides, so
    // a failure names which.
    return wrong;
}

TEST(PixelMenu, EveryKeyTakesBackItsOwnBackgroundAfterAPress)
{
    struct Row {
        const char *keys;
        uint32_t then_ms;
        const char *lit;
    } rows[] = {
        {"7", 0, "view_btn_exit"},
        {"7", 200, nullptr}, /* exit, while the save is awaited */
        {"a", 200, nullptr}, /* auto, while the search runs */
        {",7", 0, "view_btn_exit"}, /* fix's moment ended by exit */
        {",7", 200, nullptr},
        {"]", 200, nullptr},
        {"]a", 200, nullptr},
        {"<", 0, "view_btn_left"},
        {"<k", 0, nullptr},
        {"6R", 0, nullptr},
        {"3[5],", 200, nullptr},
    };
    // Each row opens the page anew, presses its keys and, where then_ms is set, lets the clock run
    // before checking; e.g. "7" with 200 ms checks after an exit whose save is still awaited.
    for (const Row &r : rows) {
        in_gui_child([&] {
            open_pixel();
            press(r.keys);
            // then_ms 0 checks right away, while the lit button is still lit.
            if (r.then_ms != 0) step(r.then_ms);
            EXPECT_EQ(backgrounds_not_their_own(r.lit), "") << r.keys << " +" << r.then_ms << " ms";
        });
    }
}

TEST(PixelMenu, KeysWaitForTheSearchReportOrThirtySeconds)
{
    for (bool report : {true, false}) {
        in_gui_child([&] {
            open_pixel();
            // a starts the search: one request, the waiting view shown and the auto button lit.
            press('a');
            EXPECT_EQ(sent(), (std::vector<request>{{24, 2, 0xFF, 0}}));
            EXPECT_TRUE(node("view_waiting").visible);
            EXPECT_EQ(node("image_btn_auto").image, "ic_badpix_auto_sel");
            // 20 s into the search, keys that otherwise move, fix or leave send nothing and the
            // page stays on top.
            step(20000);
            press("3,.1");
            EXPECT_TRUE(sent().empty());
            EXPECT_EQ(top(), "pixel_menu");
            // The lock ends either on the report, here about 20 s in, or without it at 20000 +
            // 10000 = 30000 ms.
            if (report)
                save_report();
            else
                step(10000);
            EXPECT_FALSE(node("view_waiting").visible);
            EXPECT_EQ(top(), "pixel_menu");
            // Once unlocked, the 3 key sends its one move request again.
            press('3');
            EXPECT_EQ(sent(), (std::vector<request>{{24, 1, 0xFF, 0}})) << report;
        });
    }
}

TEST(PixelMenu, EveryWayOutWithAndWithoutTheSaveReport)
{
    struct Case {
        char key;
        bool first_report, second_report;
        uint32_t wait_ms; /* before the page may leave at the latest */
        // want is the exact list sent from the key on, top the window on top at the end.
        std::vector<request> want;
        const char *top;
    } cases[] = {
        {'.', true, true, 0, {save, cursor_off, reticle_on}, "main_menu"},
        {'7', true, false, 500, {save, cursor_off, reticle_on}, "main_menu"},
        {'.', false, false, 1000, {save, cursor_off, reticle_on}, "main_menu"},
        {'1', true, false, 0, {cursor_off, reticle_on}, "QZ_home_page_1"},
        {'1', false, false, 500, {cursor_off, reticle_on}, "QZ_home_page_1"},
    };
    // Reading the table: . with both reports leaves at once; 7 with one report leaves at 500 ms; .
    // with none at 1000 ms; 1 sends no save and leaves once a report is in, or at 500 ms without
    // one.
    for (const Case &c : cases) {
        in_gui_child([&] {
            stDevStatus.s8ReticleMenuSwitch = 1;
            open_pixel();
            press((uint32_t)c.key);
            // No key leaves at once; the page is still on top right after the press.
            EXPECT_EQ(top(), "pixel_menu");
            // Only the saving keys, . and 7, show the waiting view.
            EXPECT_EQ(node("view_waiting").visible, c.key != '1');
            if (c.first_report) save_report();
            if (c.second_report) save_report();
            // The page must still be there 10 ms before wait_ms and gone at wait_ms, which pins
            // the timeout: for . with no report, still up at 990 ms and main_menu at 1000.
            if (c.wait_ms > 0) {
                step(c.wait_ms - 10);
                EXPECT_EQ(top(), "pixel_menu") << c.key;
                step(10);
            }
            EXPECT_EQ(top(), c.top) << c.key << c.first_report << c.second_report;
            EXPECT_EQ(sent(), c.want) << c.key << c.first_report << c.second_report;
            // Every way out shows the corner information again and leaves the reticle on.
            EXPECT_EQ(is_corner_info_visible, 1);
            EXPECT_EQ(stDevStatus.s8ReticleSwitch, 1);
        });
    }
    in_gui_child([] {
        /* Without the reticle menu the reticle stays off. */
        open_pixel([] {
            stDevStatus.s8ReticleMenuSwitch = 0;
            stDevStatus.s8ReticleSwitch = 0;
        });
        press('1');
        step(500);
        EXPECT_EQ(sent(), (std::vector<request>{cursor_off}));
        EXPECT_EQ(stDevStatus.s8ReticleSwitch, 0);
    });
}

/* The reticle, the laser mark and the calculation go off while the page is
 * open and come back as they were, on every way out: what was off stays
 * off, what was on is on again. */
TEST(PixelMenu, EveryWayOutGivesBackWhatTheOpeningTurnedOff)
{
    // The requests that give the laser mark and the calculation back, in the same form the window
    // test below sees.
    const request laser_on = {0, 0, 22, 1}, calculation_on = {27, 0, 0, 1};
    struct State {
        char reticle, laser, calculation;
    };
    // All off, each one on alone, and all on.
    const State states[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    const struct {
        char key;
        bool report;
        std::vector<request> first; /* before what is given back */
    } ways[] = {
        {'1', true, {cursor_off}},
        {'.', false, {save, cursor_off}},
        {'7', true, {save, cursor_off}},
    };
    // Each state is tried with each way out: 5 × 3 = 15 runs.
    for (const State &st : states) {
        for (const auto &way : ways) {
            // Labels every failure with the state and key, since the loop body gives no other
            // clue.
            SCOPED_TRACE(testing::Message() << "reticle " << int(st.reticle) << ", laser " << int(st.laser)
                                            << ", calculation " << int(st.calculation) << ", key " << way.key);
            in_gui_child([&] {
                open_pixel([&] {
                    stDevStatus.s8ReticleMenuSwitch = 1;
                    stDevStatus.s8ReticleSwitch = st.reticle;
                    stUIStatus.s8LaserSwitch = st.laser;
                    info[0].ballistics_sw = st.calculation;
                });
                // Whatever was on, the opening has turned all three off.
                EXPECT_EQ(stDevStatus.s8ReticleSwitch, 0);
                EXPECT_EQ(stUIStatus.s8LaserSwitch, 0);
                EXPECT_EQ(info[0].ballistics_sw, 0);
                press((uint32_t)way.key);
                // Two reports for the ways that take them; the 1000 ms after covers the longest
                // wait of the previous test.
                if (way.report) save_report();
                if (way.report) save_report();
                step(1000);
                EXPECT_NE(top(), "pixel_menu");
                // What is given back follows first, in the order reticle, laser, calculation, and
                // only for what was on: state {1, 1, 1} with 1 wants cursor_off, reticle_on,
                // laser_on, calculation_on.
                std::vector<request> want = way.first;
                if (st.reticle) want.push_back(reticle_on);
                if (st.laser) want.push_back(laser_on);
                if (st.calculation) want.push_back(calculation_on);
                EXPECT_EQ(sent(), want);
                EXPECT_EQ(stDevStatus.s8ReticleSwitch, st.reticle);
                EXPECT_EQ(stUIStatus.s8LaserSwitch, st.laser);
                EXPECT_EQ(info[0].ballistics_sw, st.calculation);
            });
        }
    }
}

/* A window over the page (the shutdown countdown saves every setting)
 * finds the reticle, the laser mark and the calculation as the shooter had
 * them; back on top, the page takes them off the picture again. */
TEST(PixelMenu, AWindowOverThePageFindsTheDisplayAsTheShooterHadIt)
{
    in_gui_child([] {
        open_pixel([] {
            stDevStatus.s8ReticleMenuSwitch = 1;
            stDevStatus.s8ReticleSwitch = 1;
            stUIStatus.s8LaserSwitch = 1;
            info[0].ballistics_sw = 1;
        });
        // Covering the page with DataTime gives all three back, sent in the order calculation,
        // reticle, laser, unlike the order of the exits.
        ASSERT_EQ(navigator_to("DataTime"), RET_OK);
        awtk_test_pump();
        EXPECT_EQ(stDevStatus.s8ReticleSwitch, 1);
        EXPECT_EQ(stUIStatus.s8LaserSwitch, 1);
        EXPECT_EQ(info[0].ballistics_sw, 1);
        EXPECT_EQ(sent(), (std::vector<request>{{27, 0, 0, 1}, reticle_on, {0, 0, 22, 1}}));
        // Back on top, the page clears them again, sending calculation off, reticle off and laser
        // off.
        ASSERT_EQ(navigator_back(), RET_OK);
        awtk_test_pump();
        EXPECT_EQ(top(), "pixel_menu");
        EXPECT_EQ(stDevStatus.s8ReticleSwitch, 0);
        EXPECT_EQ(stUIStatus.s8LaserSwitch, 0);
        EXPECT_EQ(info[0].ballistics_sw, 0);
        EXPECT_EQ(sent(), (std::vector<request>{{27, 0, 0, 2}, {22, 1, 0xFF, 0}, {0, 0, 22, 0}}));
    });
}

TEST(PixelChild, RepairsSavesAndLeavesForTheMainMenu)
{
    in_gui_child([] {
        boot_to_home();
        stDevStatus.s8ReticleMenuSwitch = 1;
        stDevStatus.s8ReticleSwitch = 0;
        open("pixel_child");
        // The selection bar starts on the first row, 56 high; the next row sits at y 64.
        EXPECT_EQ(field("view_pix_sel", "rect"), "0,0,196,56");
        // , on the first row sends the fix request with 1, and on the second row with 0, as
        // checked below.
        press(',');
        press('5');
        EXPECT_EQ(field("view_pix_sel", "rect"), "0,64,196,56");
        press(',');
        EXPECT_EQ(sent(), (std::vector<request>{{24, 2, 0xFF, 1}, {24, 2, 0xFF, 0}}));
        // The third row saves and leaves: save is the only request.
        press('5');
        press(',');
        EXPECT_EQ(sent(), (std::vector<request>{save})) << "it turned no reticle off, so it turns none on";
        EXPECT_EQ(stDevStatus.s8ReticleSwitch, 0);
        EXPECT_EQ(stUIStatus.s8BlindSwitch, 0);
        EXPECT_EQ(top(), "main_menu");
    });
    in_gui_child([] {
        boot_to_home();
        open("pixel_child");
        // 3 from the first row reaches the row whose , sends cursor_off and returns to main_menu.
        press('3');
        press(',');
        EXPECT_EQ(sent(), (std::vector<request>{cursor_off}));
        EXPECT_EQ(top(), "main_menu");
        open("pixel_child");
        // . and 1 leave at once, for main_menu and home.
        press('.');
        EXPECT_EQ(top(), "main_menu");
        open("pixel_child");
        press('1');
        EXPECT_EQ(top(), "QZ_home_page_1");
    });
}

TEST(PixelPages, Screens)
{
    struct Shot {
        const char *window, *name, *keys;
        uint32_t then_ms;
    } shots[] = {{"pixel_menu", "pixel_menu", "", 0},
                 {"pixel_menu", "pixel_menu_searching", "a", 0},
                 {"pixel_menu", "pixel_menu_after_exit", "7", 200}, /* the long keys whole again */
                 {"pixel_child", "pixel_child_save", "55", 0}};
    // Each shot boots, opens its window, presses its keys, waits then_ms if set, checks that every
    // resource resolved, then compares the named screenshot.
    for (const Shot &s : shots) {
        in_gui_child([&] {
            boot_to_home();
            open(s.window);
            press(s.keys);
            if (s.then_ms != 0) step(s.then_ms);
            expect_resolved(s.window);
            EXPECT_TRUE(page_screenshot::matches(s.name));
        });
    }
}
