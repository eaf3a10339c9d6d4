// The settings menu: the rows its openers select, the automatic shutter
// steps, left on link and switch rows, the language row, the busy rule
// of the date page and the screens.
#include "menu_test.h"

#include <algorithm>

#include "lrf_menu.h"
#include "setting_menu.h"
#include "ui_events.h"
#include "ui_model.h"

using namespace menu_test;
using sightui_test::EventTap;
using sightui_test::in_gui_child;

namespace {

void open_settings(intptr_t ctx)
{
    boot_to_home();
    open("setting_menu", ctx);
    ASSERT_EQ(top(), "setting_menu");
    /* The debug-state query of the opening. */
    EXPECT_EQ(sent_hex(), std::vector<std::string>{request_hex(0, 0, 41, {255})});
}

// Presses down until the index is row; row must be one the menu reaches, 1 to 11, since the loop
// has no other end.
void select_row(int row)
{
    while (setting_menu_index != row) press('5');
}

} // namespace

TEST(SettingMenu, OpeningContextSelectsTheRowItsPageCameFrom)
{
    struct Row {
        intptr_t ctx;
        int row;
        bool page2;
        const char *bar;
    } rows[] = {
        {0, 1, false, "0,0,364,56"},    {7, 1, false, "0,0,364,56"},  {5, 5, false, "0,224,364,56"},
        {6, 6, false, "0,280,364,56"},  {8, 8, true, "0,56,364,56"},  {9, 9, true, "0,112,364,56"},
        {10, 10, true, "0,168,364,56"}, {11, 1, false, "0,0,364,56"},
    };
    // ctx 0, 7 and 11 open on row 1; 5 and 6 on their own rows; 8 to 10 on page two. The bar sits
    // at y 56 × (row − 1) on page one and 56 × (row − 7) on page two: row 6 at 280, row 9 at 112.
    for (const Row &r : rows) {
        in_gui_child([&] {
            open_settings(r.ctx);
            EXPECT_EQ(setting_menu_index, r.row) << r.ctx;
            EXPECT_EQ(node("view_page2").visible, r.page2) << r.ctx;
            EXPECT_EQ(node("view_setting_sel").rect, r.bar) << r.ctx;
            EXPECT_EQ(node("image_page").image, r.page2 ? "ic_page2" : "ic_page1");
            /* Both pages show their dots at one height. */
            EXPECT_EQ(node("image_page").rect, "223,810,42,12");
        });
    }
}

TEST(SettingMenu, UpAndDownWrapOverElevenRows)
{
    in_gui_child([] {
        open_settings(0);
        // Up from row 1 wraps to row 11, down from 11 to 1.
        press('3');
        EXPECT_EQ(setting_menu_index, 11);
        press('5');
        EXPECT_EQ(setting_menu_index, 1);
    });
}

TEST(SettingMenu, AutomaticShutterStepsByFiveOverZeroToThirty)
{
    struct Row {
        uint8_t stored;
        char key;
        int want;
    } rows[] = {{7, ']', 10}, {7, '[', 0},   {40, '[', 25}, {0, '[', 30}, {30, ']', 0},
                {30, ',', 0}, {25, ']', 30}, {255, ']', 0}, {5, '[', 0}};
    // One down reaches the shutter row. Values land on multiples of five: 7 right gives 10, 7 left
    // 0, 40 left 25, 0 left wraps to 30, 30 right to 0, , steps as right, and 255 right gives 0.
    for (const Row &r : rows) {
        in_gui_child([&] {
            stDevStatus.s8AutoShutter = (char)r.stored;
            open_settings(0);
            press('5');
            press((uint32_t)r.key);
            // Compared as unsigned, so the result reads 0 to 255 whatever the sign of char.
            EXPECT_EQ((uint8_t)stDevStatus.s8AutoShutter, r.want) << (int)r.stored << r.key;
            std::vector<std::string> sent = sent_hex();
            ASSERT_FALSE(sent.empty());
            // The first request carries the new value followed by 0.
            EXPECT_EQ(sent[0], request_hex(1, 1, 13, {(uint8_t)r.want, 0}));
            EXPECT_EQ(node("label_auto_shutter_switch").text, std::to_string(r.want));
        });
    }
}

TEST(SettingMenu, LeftDoesNothingOnLinkRowsAndTogglesSwitchRows)
{
    struct Row {
        int row;
        const char *value;
        std::string frame;
    } rows[] = {
        {1, "label_video_switch", request_hex(0, 0, 8, {1})},
        {3, "label_microphone_switch", request_hex(0, 0, 26, {1})},
        {4, "label_ir_protection_switch", request_hex(1, 1, 8, {1, 0})},
        {5, nullptr, ""},
        {6, nullptr, ""},
        {8, nullptr, ""},
        {9, nullptr, ""},
        {10, nullptr, ""},
        {11, nullptr, request_hex(0, 0, 41, {1})},
    };
    // Switch rows 1, 3 and 4 toggle and send their request; link rows 5, 6 and 8 to 10 send
    // nothing and stay put; row 11 sends its request with 1.
    for (const Row &r : rows) {
        in_gui_child([&] {
            open_settings(0);
            select_row(r.row);
            press('[');
            EXPECT_EQ(top(), "setting_menu") << r.row;
            std::vector<std::string> sent = sent_hex();
            if (r.frame.empty()) {
                EXPECT_TRUE(sent.empty()) << r.row;
                // Returns from the lambda only, ending this row's checks.
                return;
            }
            ASSERT_FALSE(sent.empty()) << r.row;
            EXPECT_EQ(sent[0], r.frame) << r.row;
            if (r.value != nullptr) {
                EXPECT_EQ(node(r.value).text, "ON") << r.row;
            }
        });
    }
}

TEST(SettingMenu, DebugValueFollowsTheReplyNotTheRequest)
{
    in_gui_child([] {
        /* The switch is the logging library's: it runs here. */
        sightui_test::error_log_of([] {
            open_settings(11);
            // , on the debug row sends the request, but the label stays OFF until a report of 1
            // arrives.
            press(',');
            EXPECT_EQ(node("vesk_label_debug_value").text, "OFF");
            sightui_test::deliver(sightui_test::report(0, 0, 41, {1}));
            EXPECT_EQ(node("vesk_label_debug_value").text, "ON");
            // A report of 0 leaves the switch off again before error_log_of returns.
            sightui_test::deliver(sightui_test::report(0, 0, 41, {0}));
        });
    });
}

TEST(SettingMenu, LanguageRowNamesTheLanguageInForceAndStepsThroughAllThree)
{
    struct Row {
        const char *from; /* locale language in force */
        const char *from_country;
        int8_t from_code;
        const char *from_name;
        char key;
        const char *to;
        int8_t to_code;
        const char *to_name;
        const char *to_off; /* the switch text in the new language */
    } rows[] = {
        {"en", "US", 0, "English", ']', "ru", 2, "Русский", "ВЫКЛ"},
        {"ru", "RU", 2, "Русский", ']', "zh", 1, "中文", "关"},
        {"zh", "CN", 1, "中文", ']', "en", 0, "English", "OFF"},
        {"zh", "CN", 1, "中文", ',', "en", 0, "English", "OFF"},
        {"en", "US", 0, "English", '[', "zh", 1, "中文", "关"},
        {"zh", "CN", 1, "中文", '[', "ru", 2, "Русский", "ВЫКЛ"},
        {"ru", "RU", 2, "Русский", '[', "en", 0, "English", "OFF"},
    };
    // Right steps en → ru → zh → en, left the reverse, and , acts as right; the codes are en 0, zh
    // 1, ru 2.
    for (const Row &r : rows) {
        in_gui_child([&] {
            locale_info_change(locale_info(), r.from, r.from_country);
            stDevStatus.s8Language = r.from_code;
            open_settings(0);
            select_row(7);
            EXPECT_EQ(node("label_language_state").text, r.from_name) << r.from;
            // Drained before the key, so only the language request is compared.
            sent_hex();
            press((uint32_t)r.key);
            EXPECT_STREQ(locale_info()->language, r.to) << r.from << " " << r.key;
            EXPECT_EQ(stDevStatus.s8Language, r.to_code) << r.from << " " << r.key;
            EXPECT_EQ(sent_hex(), std::vector<std::string>{request_hex(0, 0, 16, {(uint8_t)r.to_code})});
            EXPECT_EQ(node("label_language_state").text, r.to_name) << r.from << " " << r.key;
            // The switch text is in the new language, so the page retranslates at once.
            EXPECT_EQ(node("label_video_switch").text, r.to_off) << r.from << " " << r.key;
        });
    }
    in_gui_child([] {
        /* A locale of none of the three: nothing changes, the request still
         * goes out with the language kept. */
        stDevStatus.s8Language = 0;
        open_settings(0);
        // The locale changes after opening; the row keeps showing English from s8Language 0.
        locale_info_change(locale_info(), "de", "DE");
        select_row(7);
        sent_hex();
        press(']');
        EXPECT_STREQ(locale_info()->language, "de");
        EXPECT_EQ(stDevStatus.s8Language, 0);
        EXPECT_EQ(sent_hex(), std::vector<std::string>{request_hex(0, 0, 16, {0})});
        EXPECT_EQ(node("label_language_state").text, "English");
    });
}

TEST(SettingMenu, LinkRowsOpenTheirPagesAndDateWaitsForTheRecording)
{
    struct Row {
        int row;
        const char *page;
    } rows[] = {{5, "DataTime"}, {6, "restore_factory"}, {8, "Info_menu"}, {9, "memory_menu"}, {10, "lrf_menu"}};
    for (const Row &r : rows) {
        in_gui_child([&] {
            // A stale index, so the lrf row's reset to 1 shows.
            lrf_menu_index = 3;
            open_settings(0);
            select_row(r.row);
            press(']');
            EXPECT_EQ(top(), r.page);
            // Opening a linked page removes the settings window rather than covering it.
            EXPECT_EQ(navigator_find_window("setting_menu"), nullptr);
            if (r.row == 10) {
                EXPECT_EQ(lrf_menu_index, 1);
            }
        });
    }
    in_gui_child([] {
        open_settings(5);
        // Recording is set after opening; , on the date row then keeps the menu on top and raises
        // UI_EV_RECORDING_TIP.
        stUIStatus.s8RecordingState = 1;
        EventTap tap;
        press(',');
        EXPECT_EQ(top(), "setting_menu");
        std::vector<int> seen = tap.take();
        EXPECT_NE(std::find(seen.begin(), seen.end(), (int)UI_EV_RECORDING_TIP), seen.end());
    });
}

TEST(SettingMenu, Screens)
{
    struct Shot {
        const char *name;
        intptr_t ctx;
        const char *lang;
    } shots[] = {{"setting_menu_page1", 0, "en"},  {"setting_menu_page2", 9, "en"},
                 {"setting_menu_ru", 0, "ru"},     {"setting_menu_page2_ru", 9, "ru"},
                 {"setting_menu_page2_zh", 9, "zh"}};
    for (const Shot &s : shots) {
        in_gui_child([&] {
            if (strcmp(s.lang, "ru") == 0) locale_info_change(locale_info(), "ru", "RU");
            if (strcmp(s.lang, "zh") == 0) locale_info_change(locale_info(), "zh", "CN");
            stDevStatus.s8AutoShutter = 10;
            stDevStatus.s8MicroSwitch = 1;
            // s8Language matches the locale: ru 2, zh 1, en 0.
            stDevStatus.s8Language = strcmp(s.lang, "ru") == 0 ? 2 : strcmp(s.lang, "zh") == 0 ? 1 : 0;
            open_settings(s.ctx);
            expect_resolved("setting_menu");
            EXPECT_TRUE(page_screenshot::matches(s.name));
        });
    }
}
