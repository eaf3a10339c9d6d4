// The rangefinder menu and the target choice: the "Not set" rules of the
// bounds, typed bounds clamped against the other one, the processing row
// in multi-target mode, the target row's wrap and the choice of a target.
#include "menu_test.h"

#include "home_page.h"
#include "lrf_menu.h"
#include "ui_model.h"
#include "vesk_lrf_ui.h"

using namespace menu_test;
using sightui_test::in_gui_child;

namespace {

// Builds the settings frame the menu sends for one key. Keys 3 and 4 are the minimum and maximum
// rows and carry a 16-bit value, high byte first. For example, (4, 2234) gives {4, 0x08, 0xBA, 0}.
// Every other key sends only the low byte of the value.
std::string settings_request(uint8_t key, int value)
{
    if (key == 3 || key == 4) return request_hex(4, 8, 0xFF, {key, (uint8_t)(value >> 8), (uint8_t)value, 0});
    return request_hex(4, 8, 0xFF, {key, (uint8_t)value, 0, 0});
}

// Sets the model before boot and the row index before open, so the menu opens already showing
// these values and with this row selected.
void open_lrf(uint8_t target, uint16_t min_m, uint16_t max_m, int32_t row)
{
    vesk_lrf_ui.set_target = target;
    vesk_lrf_ui.min_m = min_m;
    vesk_lrf_ui.max_m = max_m;
    boot_to_home();
    lrf_menu_index = row;
    open("lrf_menu");
    ASSERT_EQ(top(), "lrf_menu");
    // Opening the menu sends exactly one settings query, key 0. Checking it here also takes it
    // from sent_hex(), so a test's later checks see only what its keys sent.
    EXPECT_EQ(sent_hex(), std::vector<std::string>{settings_request(0, 0)});
}

} // namespace

TEST(LrfMenu, BoundKeysAndNotSet)
{
    // Row 3 is the minimum and row 4 the maximum. In a bound, 0 means "Not set".
    struct Row {
        int32_t row;
        uint16_t min_m, max_m;
        const char *keys;
        std::vector<std::string> want;
    } rows[] = {
        {3, 10, 0, "[", {settings_request(3, 0)}},
        {3, 0, 0, "[", {}},
        {3, 0, 0, "]", {settings_request(3, 10)}},
        {3, 120, 0, "[", {settings_request(3, 110)}},
        {3, 500, 500, "]", {settings_request(3, 500)}},
        {4, 300, 0, "]", {settings_request(4, 300)}},
        {4, 0, 0, "]", {settings_request(4, 10)}},
        {4, 0, 20000, "]", {settings_request(4, 20000)}},
        {4, 300, 310, "[", {settings_request(4, 300)}},
        {4, 0, 10, "[", {settings_request(4, 0)}},
        /* typed: 00900 against a maximum of 500; 00005; 00000; 90000; 00100 under the minimum */
        {3, 0, 500, ",]]5.", {settings_request(3, 500)}},
        {3, 0, 500, ",[33333,", {settings_request(3, 10)}},
        {3, 120, 500, ",]]5]55,", {settings_request(3, 0)}},
        {4, 300, 0, ",5.", {settings_request(4, 20000)}},
        {4, 300, 0, ",]]3,", {settings_request(4, 300)}},
        /* entered and left with the digits as they were: nothing, even
         * for a minimum above the maximum or a bound not set, untouched or
         * stepped and back (up and down, down and up, a digit around its
         * ten values, a step undone after the cursor went and came back),
         * and on the way home */
        {3, 600, 500, ",]].", {}},
        {4, 300, 0, ",[,", {}},
        {4, 1234, 0, ",]1", {}},
        {3, 600, 500, ",35.", {}},
        {4, 0, 0, ",53,", {}},
        {4, 1234, 0, ",]]3333333333,", {}},
        {3, 600, 500, ",3][5,", {}},
        {4, 1234, 0, ",]3[]51", {}},
    };
    // Each row runs in its own GUI child, so no model or menu state carries from one row to the
    // next.
    for (const Row &r : rows) {
        in_gui_child([&] {
            open_lrf(1, r.min_m, r.max_m, r.row);
            // Worked case ",]]5.": ',' starts typing on the minimum, which is Not set, so the
            // digits start at 00000. Each ']' moves the cursor one digit right. '5' steps the
            // hundreds digit down past 0 to 9, giving 00900. '.' leaves typing, and the maximum of
            // 500 caps the value, so 500 is sent.
            press(r.keys);
            EXPECT_EQ(sent_hex(), r.want) << r.row << " " << r.min_m << " " << r.max_m << " " << r.keys;
            // Whatever the keys were, the digit editor must be hidden again by the end. This
            // includes rows that end on '1', the home key.
            EXPECT_FALSE(node("vesk_label_digit_0").visible);
        });
    }
}

TEST(LrfMenu, TypingShowsTheDigitsAndHidesTheValue)
{
    in_gui_child([] {
        open_lrf(1, 0, 1234, 4);
        // A bound is shown in metres with " m", or as "Not set" when it is 0.
        EXPECT_EQ(node("vesk_label_max_value").text, "1234 m");
        EXPECT_EQ(node("vesk_label_min_value").text, "Not set");
        press(',');
        EXPECT_FALSE(node("vesk_label_max_value").visible);
        EXPECT_TRUE(node("vesk_label_min_value").visible);
        // A maximum of 1234 is typed as five digits, zero-padded. Digit d sits at x = 390 + 18·d,
        // y = 182, so digit 2 is at "426,182".
        const char *digits = "01234";
        for (int d = 0; d < 5; d++) {
            sim_widget w = node("vesk_label_digit_" + std::to_string(d));
            EXPECT_TRUE(w.visible);
            EXPECT_EQ(w.text, std::string(1, digits[d]));
            // Only the "x,y" part of the rect is compared, meaning everything before the second
            // comma.
            EXPECT_EQ(w.rect.substr(0, w.rect.find(',', w.rect.find(',') + 1)), std::to_string(390 + 18 * d) + ",182");
        }
        press(']');
        // One ']' moves the digit cursor from x 390 to x 408, which is digit 1.
        EXPECT_EQ(node("vesk_view_digit_sel").rect, "408,182,16,28");
        EXPECT_TRUE(node("vesk_label_digit_unit").visible);
        /* Up and down work the digit, not the rows. */
        press('3');
        // Digit 1 goes from 1 to 2, so the typed value becomes 02234.
        EXPECT_EQ(node("vesk_label_digit_1").text, "2");
        EXPECT_EQ(lrf_menu_index, 4);
        /* Home commits first. */
        press('1');
        // Typing is committed before going home: 2234 is sent as 0x08, 0xBA.
        EXPECT_EQ(sent_hex(), std::vector<std::string>{settings_request(4, 2234)});
        EXPECT_EQ(top(), "QZ_home_page_1");
    });
}

TEST(LrfMenu, ProcessingRowInMultiTargetModeIsDisabledButReachable)
{
    in_gui_child([] {
        // Target 3 is multi-target mode. Down from row 1 still lands on the processing row, even
        // though that row is disabled.
        open_lrf(3, 0, 0, 1);
        EXPECT_EQ(node("vesk_label_target_value").text, "Multi target");
        press('5');
        EXPECT_EQ(lrf_menu_index, 2);
        EXPECT_EQ(node("vesk_label_proc_name").rect.empty(), false);
        // The dump is malloc'ed by the host. It is copied into a string and then freed.
        char *dump = awtk_host_dump_tree();
        std::string text = dump;
        free(dump);
        EXPECT_NE(text.find("name=\"vesk_label_proc_value\" visible=1 state=disable"), std::string::npos);
        EXPECT_NE(text.find("name=\"vesk_label_proc_name\" visible=1 state=disable"), std::string::npos);
        // On the disabled row, left, right and enter must all send nothing.
        press("[],");
        EXPECT_TRUE(sent_hex().empty());
    });
    in_gui_child([] {
        // With a single-target mode and processing 1, the row works again, and right sends
        // processing 0.
        vesk_lrf_ui.set_processing = 1;
        open_lrf(2, 0, 0, 2);
        press(']');
        EXPECT_EQ(sent_hex(), std::vector<std::string>{settings_request(2, 0)});
    });
}

TEST(LrfMenu, TargetRowWrapsAndStartsFromUnknown)
{
    struct Row {
        uint8_t target;
        char key;
        int want;
    } rows[] = {{1, ']', 2}, {2, ']', 3}, {3, ']', 1}, {1, '[', 3}, {3, '[', 2}, {0, ']', 2}, {0, '[', 3}};
    for (const Row &r : rows) {
        in_gui_child([&] {
            open_lrf(r.target, 0, 0, 1);
            press((uint32_t)r.key);
            EXPECT_EQ(sent_hex(), std::vector<std::string>{settings_request(1, r.want)}) << (int)r.target << r.key;
        });
    }
}

TEST(LrfMenu, SettingsReportRedrawsAndBackSelectsTheRangefinderRow)
{
    in_gui_child([] {
        open_lrf(1, 0, 0, 1);
        /* sightd's settings report: multi target, median, 50 m to 800 m. */
        sightui_test::deliver(sightui_test::report(4, 8, 0xFF, {3, 1, 0, 50, 3, 0x20, 0, 50, 3, 0x20, 0}));
        EXPECT_EQ(node("vesk_label_target_value").text, "Multi target");
        EXPECT_EQ(node("vesk_label_proc_value").text, "Median of 3");
        EXPECT_EQ(node("vesk_label_min_value").text, "50 m");
        EXPECT_EQ(node("vesk_label_max_value").text, "800 m");
        press('.');
        EXPECT_EQ(top(), "setting_menu");
        // After the return, the settings menu's selection bar must sit on the rangefinder row, at
        // y 168.
        EXPECT_EQ(node("view_setting_sel").rect, "0,168,364,56");
    });
}

TEST(LrfSelect, OffersAtMostThreeAndSendsTheChosenDistance)
{
    in_gui_child([] {
        boot_to_home();
        // The count is 4, but only three rows are offered. Distances are in decimetres, so 1234
        // shows as "123.4 m".
        vesk_lrf_ui.count = 4;
        vesk_lrf_ui.dm[0] = 1234;
        vesk_lrf_ui.dm[1] = 12345;
        vesk_lrf_ui.dm[2] = 99;
        open("vesk_lrf_select");
        EXPECT_EQ(node("label_vesk_row_0").text, "1: 123.4 m");
        EXPECT_EQ(node("label_vesk_row_1").text, "2: 1234.5 m");
        EXPECT_EQ(node("label_vesk_row_2").text, "3: 9.9 m");
        EXPECT_TRUE(node("view_vesk_row_2").visible);
        expect_resolved("vesk_lrf_select");
        EXPECT_TRUE(page_screenshot::matches("vesk_lrf_select"));
        // Up twice from row 0 wraps to row 2 and then reaches row 1, the 1234.5 m target.
        press('3');
        press('3');
        press(',');
        // The frame holds the zero-based row, 1, then the distance in whole metres, high byte
        // first. 12345 dm becomes 1234 m, which is 0x04D2.
        EXPECT_EQ(sent_hex(), std::vector<std::string>{request_hex(4, 9, 0xFF, {1, 0x04, 0xD2, 5})});
        EXPECT_EQ(top(), "QZ_home_page_1");
    });
    in_gui_child([] {
        boot_to_home();
        vesk_lrf_ui.count = 0;
        vesk_lrf_ui.dm[0] = 500;
        open("vesk_lrf_select");
        // With a count of 0, one row still shows, but accepting it sends nothing.
        EXPECT_TRUE(node("view_vesk_row_0").visible);
        EXPECT_FALSE(node("view_vesk_row_1").visible);
        press('5');
        press('b');
        EXPECT_TRUE(sent_hex().empty()) << "no measured target to take";
        EXPECT_EQ(top(), "QZ_home_page_1");
    });
    /* Cancelled, by each of the keys that close the choice: the read-out
     * shows the first target, and that one is solved. */
    for (char cancel : {'b', '.', '1'}) {
        in_gui_child([cancel] {
            boot_to_home();
            vesk_lrf_ui.count = 2;
            vesk_lrf_ui.dm[0] = 3005;
            vesk_lrf_ui.dm[1] = 6500;
            open("vesk_lrf_select");
            press('5');
            press(cancel);
            // Cancelling takes row 0: 3005 dm becomes 300 m, sent as 0x01, 0x2C.
            EXPECT_EQ(sent_hex(), std::vector<std::string>{request_hex(4, 9, 0xFF, {0, 0x01, 0x2C, 5})}) << cancel;
            EXPECT_EQ(top(), "QZ_home_page_1");
        });
    }
}

TEST(LrfSelect, NewResultClosesTheChoiceAndRecoveryBlocksTheAccept)
{
    in_gui_child([] {
        boot_to_home();
        vesk_lrf_ui.count = 2;
        open("vesk_lrf_select");
        uint8_t p[] = {0, 2, 3, 0, 2, 0, 100, 0, 0, 200, 0, 0, 0, 0, 0, 0};
        // A new rangefinder result arriving while the choice is open closes the choice window.
        sightui_test::deliver(sightui_test::report(4, 2, 0xFF, bytes(p, p + sizeof p)));
        EXPECT_EQ(navigator_find_window("vesk_lrf_select"), nullptr);
    });
    in_gui_child([] {
        boot_to_home();
        vesk_lrf_ui.count = 2;
        // While the device is non-operational, accept sends no frame and the choice still closes.
        vesk_non_operational = 1;
        open("vesk_lrf_select");
        press(',');
        EXPECT_TRUE(sent_hex().empty());
        EXPECT_EQ(navigator_find_window("vesk_lrf_select"), nullptr);
    });
}

TEST(LrfMenu, Screens)
{
    in_gui_child([] {
        open_lrf(3, 50, 0, 3);
        expect_resolved("lrf_menu");
        EXPECT_TRUE(page_screenshot::matches("lrf_menu_multi"));
        // Enter starts typing on the minimum row, and right moves the digit cursor, so the
        // screenshot shows the editor mid-edit.
        press(',');
        press(']');
        EXPECT_TRUE(page_screenshot::matches("lrf_menu_typing"));
    });
}
