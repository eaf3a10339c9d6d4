// The keys of the host's SDL window, typed as the window types them
// (awtk_host_type), headless: every row of the README's two key tables
// reaches the pages as the key sightd reports for that scope key, with the
// rules of the whole GUI around it, and does what the tables say.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "awtk_host.h"
#include "menu_test.h"
#include "sightui_test.h"
#include "ui_keys.h"
#include "ui_status.h"

using namespace menu_test;
using sightui_test::hex;
using sightui_test::in_gui_child;
using sightui_test::KeyTap;
using sightui_test::sent_frames;
using sightui_test::stdout_of;

namespace {

/* Types one character into the window and lets what it queued run. */
void type(char c)
{
    const char text[2] = {c, '\0'};
    ASSERT_EQ(awtk_host_type(text), RET_OK);
    awtk_test_pump();
}

/* A window of no page: keys reach it and nothing reacts to them. */
widget_t *probe_window()
{
    widget_t *win = window_create(NULL, 0, 0, 1280, 1024);
    widget_set_name(win, "probe");
    awtk_test_pump();
    return win;
}

struct WindowKey {
    char typed;
    const char *trace; /* the line the GUI prints for sightd's key frame */
};

/* The README's table of the window's keys, row by row (short, long,
 * release after long), and the key sightd reports for each. Power long is
 * the countdown's, below. */
const WindowKey k_single_keys[] = {
    {'3', "up short"},    {'4', "up long"},        {'W', "up long pop"},      {'5', "down short"},
    {'6', "down long"},   {'R', "down long pop"},  {'[', "left short"},       {'<', "left long"},
    {'k', "left long pop"}, {']', "right short"}, {'>', "right long"},       {'l', "right long pop"},
    {',', "mid short"},   {'.', "mid long"},       {'/', "mid long pop"},     {'1', "power short"},
    {'O', "power long pop"}, {'7', "fuction short"}, {'8', "fuction long"}, {'I', "fuction long pop"},
    {'a', "range short"}, {'b', "range long"},     {'U', "range long POP"},
};

/* The shutter correction sightd is asked for (infrared item 0, type 0). */
const char *const k_correction = "AA 08 01 0F 00 00 00 00 C2 EB AA";
/* The save-all request of function long. */
const char *const k_save_all = "AA 07 10 03 00 00 00 C4 EB AA";

TEST(WindowKeys, EverySingleKeyIsTheKeySightdReports)
{
    in_gui_child([] {
        sightui_test::start_queues();
        stUIStatus.s8InterfaceState = INTERFACE_OBSERVE;
        KeyTap tap(probe_window());
        for (const WindowKey &k : k_single_keys) {
            std::string out = stdout_of([&] { type(k.typed); });
            EXPECT_EQ(out, std::string(k.trace) + "\n") << k.typed;
            EXPECT_EQ(tap.take(), std::vector<uint32_t>{(uint32_t)k.typed}) << k.typed;
            std::vector<std::string> want;
            if (k.typed == '8') want.push_back(k_save_all);
            std::vector<std::string> sent;
            for (const auto &f : sent_frames()) sent.push_back(hex(f));
            EXPECT_EQ(sent, want) << k.typed;
        }
    });
}

TEST(WindowKeys, PowerLongOpensTheCountdownAsTheScopesKeyDoes)
{
    in_gui_child([] {
        boot_to_home();
        open("main_menu");
        type('2');
        EXPECT_EQ(top(), VESK_SHUTDOWN_PAGE);
        EXPECT_STREQ(stUIStatus.temp_window, "main_menu");
        /* Any other key while it counts takes the shooter back. */
        type('3');
        EXPECT_EQ(top(), "main_menu");
    });
}

TEST(WindowKeys, FirstKeyOnASleepingScreenOnlyWakesIt)
{
    in_gui_child([] {
        sightui_test::start_queues();
        stUIStatus.s8InterfaceState = INTERFACE_AOD;
        stDevStatus.s8ScreenOff = 2;
        KeyTap tap(probe_window());
        type('3');
        EXPECT_EQ(tap.take(), std::vector<uint32_t>{});
        std::vector<std::string> sent;
        for (const auto &f : sent_frames()) sent.push_back(hex(f));
        EXPECT_EQ(sent, std::vector<std::string>{"AA 07 00 00 0E 00 02 C1 EB AA"});
        type('3');
        EXPECT_EQ(tap.take(), std::vector<uint32_t>{'3'});
    });
}

/* The README's table of double and combined presses: each row on the page
 * it names, and what it does there. */
struct PressRow {
    const char *what;
    void (*run)();
};

const PressRow k_presses[] = {
    {"range_double_hides_and_shows_the_read_out",
     [] {
         boot_to_home();
         type('A');
         type('a');
         EXPECT_EQ(sent_hex(), std::vector<std::string>{}) << "the range key rests while the read-out is hidden";
         type('A');
         type('a');
         EXPECT_EQ(sent_hex(), std::vector<std::string>{request_hex(4, 0, 0xFF, {1})});
     }},
    {"power_double_corrects_the_shutter_once",
     [] {
         boot_to_home();
         stDevStatus.s8CorrectType = 2;
         type('d');
         EXPECT_EQ(sent_hex(), std::vector<std::string>{k_correction});
         EXPECT_EQ(stDevStatus.s8CorrectType, 0);
         EXPECT_EQ(top(), VESK_HOME_PAGE);
     }},
    {"left_down_steps_the_usb_mode",
     [] {
         boot_to_home();
         stUIStatus.s8UsbMode = 0;
         type('e');
         EXPECT_EQ(sent_hex(), std::vector<std::string>{request_hex(0, 0, 18, {1})});
     }},
    {"left_right_opens_the_aim_mark_page_while_scanning",
     [] {
         boot_to_home();
         type('c');
         EXPECT_EQ(top(), VESK_HOME_PAGE) << "not without a continuous measurement";
         stUIStatus.s8RangeMode = 3;
         type('c');
         EXPECT_EQ(top(), "lrf_reticle_move");
     }},
    {"up_ok_down_switches_the_reticle_menu",
     [] {
         stDevStatus.s8ReticleMenuSwitch = 0;
         boot_to_home();
         open("main_menu");
         sent_hex();
         type('P');
         EXPECT_EQ(top(), VESK_HOME_PAGE);
         EXPECT_EQ(stDevStatus.s8ReticleMenuSwitch, 1);
         EXPECT_EQ(sent_hex(), std::vector<std::string>{request_hex(22, 4, 0xFF, {1})});
     }},
    {"keys_the_scope_never_makes_do_nothing",
     [] {
         boot_to_home();
         KeyTap tap(navigator_find_window(VESK_HOME_PAGE));
         for (char c : {'9', '0', 'T', 'S', 'q'}) {
             type(c);
             EXPECT_EQ(tap.take(), std::vector<uint32_t>{(uint32_t)c}) << c;
             EXPECT_EQ(sent_hex(), std::vector<std::string>{}) << c;
             EXPECT_EQ(top(), VESK_HOME_PAGE) << c;
         }
     }},
};

class WindowPresses : public ::testing::TestWithParam<PressRow> {};

TEST_P(WindowPresses, DoWhatTheKeyTableSays) { in_gui_child(GetParam().run); }

void PrintTo(const PressRow &r, std::ostream *os) { *os << r.what; }

INSTANTIATE_TEST_SUITE_P(KeyTable, WindowPresses, ::testing::ValuesIn(k_presses),
                         [](const ::testing::TestParamInfo<PressRow> &info) { return std::string(info.param.what); });

} // namespace
