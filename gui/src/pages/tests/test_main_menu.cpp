// The main menu: its key table (wrap with and without the second page,
// left on each row, the media browser refused while recording, back from a
// sub-menu, the reticle-menu switch) and its screens.
#include "menu_test.h"
#include "page_screenshot.h"

#include <string.h>

#include <algorithm>

#include "home_page.h"
#include "ui_events.h"
#include "ui_model.h"

using namespace menu_test;
using sightui_test::EventTap;
using sightui_test::in_gui_child;

namespace {

// Sets menu_index before opening, so the menu opens on that row.
void open_main(int32_t row)
{
    boot_to_home();
    menu_index = row;
    open("main_menu");
    ASSERT_EQ(top(), "main_menu");
}

} // namespace

TEST(MainMenu, UpAndDownWrapOverTheRowsTheSwitchAllows)
{
    // switch_on is the reticle-menu switch. With it off, rows 1 to 6 wrap and there is no page
    // mark. With it on, rows 1 to 8 wrap, and rows 7 and 8 are on page 2.
    struct Row {
        int switch_on;
        int32_t from;
        char key;
        int32_t to;
        bool page2;
    } rows[] = {
        {0, 6, '5', 1, false}, {0, 1, '3', 6, false}, {0, 3, '5', 4, false}, {0, 4, '3', 3, false},
        {1, 6, '5', 7, true},  {1, 8, '5', 1, false}, {1, 1, '3', 8, true},  {1, 7, '3', 6, false},
    };
    for (const Row &r : rows) {
        in_gui_child([&] {
            stDevStatus.s8ReticleMenuSwitch = (char)r.switch_on;
            open_main(r.from);
            press((uint32_t)r.key);
            EXPECT_EQ(menu_index, r.to) << r.from << " " << r.key;
            EXPECT_EQ(node("view_page2").visible, r.page2);
            EXPECT_EQ(node("view_page1").visible, !r.page2);
            EXPECT_EQ(node("image_page").visible, r.switch_on == 1);
            EXPECT_EQ(node("image_page").image, r.page2 ? "ic_page2" : "ic_page1");
            // Moving between rows never sends a frame to sightd.
            EXPECT_TRUE(sent_hex().empty());
        });
    }
}

TEST(MainMenu, LeftDoesNothingOnLinkRowsAndTogglesWifi)
{
    // Left is tried on all eight rows with the switch on. Only row 2, Wi-Fi, reacts: it turns
    // Wi-Fi on, sends the Wi-Fi frame with 1, and shows "ON". Every other row sends nothing and
    // stays on the menu.
    for (int32_t row = 1; row <= 8; row++) {
        in_gui_child([&] {
            stDevStatus.s8ReticleMenuSwitch = 1;
            stDevStatus.s8WiFiSwitch = 0;
            open_main(row);
            press('[');
            EXPECT_EQ(top(), "main_menu") << row;
            std::vector<std::string> sent = sent_hex();
            if (row == 2) {
                ASSERT_EQ(sent.size(), 1u);
                EXPECT_EQ(sent[0], request_hex(5, 0, 0xFF, {1}));
                EXPECT_EQ(stDevStatus.s8WiFiSwitch, 1);
                EXPECT_EQ(node("lable_menu_WIFI_switch").text, "ON");
            } else {
                EXPECT_TRUE(sent.empty()) << row;
            }
        });
    }
}

TEST(MainMenu, WifiNameShowsOnlyOnTheWifiRowWithWifiOn)
{
    in_gui_child([] {
        stDevStatus.s8WiFiSwitch = 1;
        // Twelve bytes is the 11 characters plus the terminator.
        memcpy(stUIStatus.WifiName, "VeskNV-0042", 12);
        open_main(1);
        // The name is hidden on row 1 and shows after moving down to the Wi-Fi row.
        EXPECT_FALSE(node("lable_menu_WIFI_name").visible);
        press('5');
        EXPECT_TRUE(node("lable_menu_WIFI_name").visible);
        EXPECT_EQ(node("lable_menu_WIFI_name").text, "VeskNV-0042");
        EXPECT_EQ(node("label_menu_title").text, "Wi-Fi");
        /* A new name while the menu is open, as long as an access-point
         * name may be: shown whole. */
        sightui_test::deliver(sightui_test::report(5, 5, 0xFF, bytes(32, 'N')));
        EXPECT_EQ(node("lable_menu_WIFI_name").text, std::string(32, 'N'));
        // Enter on the Wi-Fi row turns Wi-Fi off, and the name is hidden again.
        press(',');
        EXPECT_EQ(stDevStatus.s8WiFiSwitch, 0);
        EXPECT_FALSE(node("lable_menu_WIFI_name").visible);
    });
}

TEST(MainMenu, FileIsRefusedWhileRecordingAndStopsContinuousRanging)
{
    in_gui_child([] {
        open_main(4);
        // Recording is set after the menu opens. Entering the media row then only raises the
        // recording tip event and stays on the menu.
        stUIStatus.s8RecordingState = 1;
        EventTap tap;
        press(',');
        EXPECT_EQ(top(), "main_menu");
        std::vector<int> seen = tap.take();
        EXPECT_NE(std::find(seen.begin(), seen.end(), (int)UI_EV_RECORDING_TIP), seen.end());

        stUIStatus.s8RecordingState = 0;
        // Range mode 3 is set so that opening the media browser has continuous ranging to stop.
        // The frame that stops it, with 0, must be the first one sent.
        stUIStatus.s8RangeMode = 3;
        // This call throws away the frames sent so far, so only those caused by the next key are
        // checked.
        sent_hex();
        press(']');
        EXPECT_EQ(top(), "file_menu");
        std::vector<std::string> sent = sent_hex();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0], request_hex(4, 0, 0xFF, {0}));
        /* On top of the menu, which stays open. */
        EXPECT_NE(navigator_find_window("main_menu"), nullptr);
    });
}

TEST(MainMenu, BackFromTheSettingsMenuSelectsItsRow)
{
    in_gui_child([] {
        open_main(6);
        // The settings menu replaces the main menu rather than opening on top of it. Back builds
        // the main menu again on row 6, with that row's selected images and title.
        press(',');
        EXPECT_EQ(top(), "setting_menu");
        EXPECT_EQ(navigator_find_window("main_menu"), nullptr);
        press('.');
        EXPECT_EQ(top(), "main_menu");
        EXPECT_EQ(menu_index, 6);
        EXPECT_EQ(node("image_menu_set").image, "ic_menu1_setting_sel");
        EXPECT_EQ(node("image_menu_set_enter").image, "ic_menu1_arrow_sel");
        EXPECT_EQ(node("label_menu_title").text, "Settings");
        press('1');
        EXPECT_EQ(top(), "QZ_home_page_1");
    });
}

TEST(MainMenu, ReticleMenuSwitchTurnsBallisticsAndRecoilVideoOffInOrder)
{
    in_gui_child([] {
        stDevStatus.s8ReticleMenuSwitch = 1;
        stDevStatus.s8RecoilState = 1;
        info[0].ballistics_sw = 1;
        open_main(3);
        // 'P' flips the reticle-menu switch and goes home.
        press('P');
        EXPECT_EQ(top(), "QZ_home_page_1");
        EXPECT_EQ(stDevStatus.s8ReticleMenuSwitch, 0);
        EXPECT_EQ(info[0].ballistics_sw, 0);
        EXPECT_EQ(stDevStatus.s8RecoilState, 0);
        // Turning the switch off sends three frames in this order: ballistics off, the switch
        // itself, then recoil video off. It also clears both local flags.
        std::vector<std::string> want = {request_hex(27, 0, 0, {0, 0, 0, 0}), request_hex(22, 4, 0xFF, {0}),
                                         request_hex(28, 0, 0xFF, {0})};
        std::vector<std::string> sent = sent_hex();
        EXPECT_EQ(sent, want);
    });
    in_gui_child([] {
        /* Off to on: only the switch itself. */
        stDevStatus.s8ReticleMenuSwitch = 0;
        stDevStatus.s8RecoilState = 1;
        info[0].ballistics_sw = 1;
        open_main(1);
        press('P');
        // Turning the switch on sends only its own frame, and ballistics stays as it was.
        EXPECT_EQ(sent_hex(), std::vector<std::string>{request_hex(22, 4, 0xFF, {1})});
        EXPECT_EQ(info[0].ballistics_sw, 1);
    });
}

TEST(MainMenu, Screens)
{
    struct Shot {
        const char *name;
        int32_t row;
        int wifi;
        const char *lang;
        const char *wifi_name;
    } shots[] = {
        /* The name a unit takes at first, whole below its row. */
        {"main_menu_row1", 1, 0, "en", "VeskNV_SN_NuraxPRO520_LRF"},
        {"main_menu_wifi_on", 2, 1, "en", "VeskNV_SN_NuraxPRO520_LRF"},
        {"main_menu_page2", 7, 0, "en", "VeskNV_SN_NuraxPRO520_LRF"},
        /* A name as long as the access point takes, in every language. */
        {"main_menu_wifi_longest", 2, 1, "en", "VeskNV_ABCDEFGHIJKLMNOPQRSTUVWXY"},
        {"main_menu_wifi_longest_ru", 2, 1, "ru", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"},
        {"main_menu_wifi_longest_zh", 2, 1, "zh", "VeskNV_ABCDEFGHIJKLMNOPQRSTUVWXY"},
    };
    for (const Shot &s : shots) {
        in_gui_child([&] {
            stDevStatus.s8ReticleMenuSwitch = 1;
            stDevStatus.s8WiFiSwitch = (char)s.wifi;
            // The language index is 2 for ru, 1 for zh and 0 otherwise.
            stDevStatus.s8Language = strcmp(s.lang, "ru") == 0 ? 2 : strcmp(s.lang, "zh") == 0 ? 1 : 0;
            // The terminator is copied too when the buffer has room for it. Otherwise the name
            // fills the whole buffer.
            memcpy(stUIStatus.WifiName, s.wifi_name, std::min(strlen(s.wifi_name) + 1, sizeof stUIStatus.WifiName));
            open_main(s.row);
            if (s.wifi) {
                EXPECT_EQ(node("lable_menu_WIFI_name").text, s.wifi_name);
            }
            expect_resolved("main_menu");
            // An empty result is expected from the clipping check on the main menu.
            EXPECT_EQ(page_screenshot::clipped(navigator_find_window("main_menu")), "");
            EXPECT_TRUE(page_screenshot::matches(s.name));
            // Only the "longest" shots go on to check scrolling.
            if (strstr(s.name, "longest") == nullptr) return;
            /* The name runs past the panel's edge: it scrolls to its end. */
            widget_t *name = widget_lookup(navigator_find_window("main_menu"), "lable_menu_WIFI_name", TRUE);
            ASSERT_NE(name, nullptr);
            awtk_test_step(6000);
            // The right end of the visible part is the scroll offset plus the label width. After
            // 6000 steps it must reach the text's full width.
            const int32_t shown_to = widget_get_prop_int(name, "xoffset", 0) + name->w;
            EXPECT_GE(shown_to, widget_get_prop_int(name, "text_w", 0)) << "the name's end is seen";
            EXPECT_TRUE(page_screenshot::matches(std::string(s.name) + "_end"));
        });
    }
}
