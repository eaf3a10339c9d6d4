// The update page on the virtual clock: the first check by battery and free
// space, the steps that follow the device's update states, the keys of each
// step, the one reboot timer, the lifecycle outcomes and every picture.
#include "menu_test.h"

#include <sys/mount.h>

#include "pages.h"
#include "ui_keys.h"
#include "update_page.h"

using namespace menu_test;
using sightui_test::deliver;
using sightui_test::in_gui_child;
using sightui_test::report;

namespace {

// Stands for a report that walk sends with a different second field from update_state's; negative
// so it can never be a state value.
const int k_any = -1;
/* A press of the function key in a walk of states. */
const int k_function = -2;

// The check and confirm requests differ only in their second field; their value byte is what the
// tests compare with s8Updata_check and s8Updata_confirm.
std::string check_request(int value) { return request_hex(26, 2, 0xFF, {(uint8_t)value}); }

std::string confirm_request(int value) { return request_hex(26, 1, 0xFF, {(uint8_t)value}); }

// Expected 3000 ms after a reboot choice and at no other time.
const std::string k_reboot = request_hex(0, 0, 32, {1});

/* The Media partition with this much room (a tmpfs, all of it free). */
void media_of(const char *size)
{
    private_root();
    std::string options = std::string("size=") + size;
    // An ASSERT inside a void helper only returns from the helper, so callers wrap media_of in
    // ASSERT_NO_FATAL_FAILURE to stop the test too.
    ASSERT_EQ(mount("tmpfs", "/usrdata/media", "tmpfs", 0, options.c_str()), 0) << size;
}

void update_state(int state) { deliver(report(26, 0, 0xFF, {(uint8_t)state})); }

/* The device's first start notice opens the page over the home page; with
 * the battery and storage of the arguments the page takes its first step. */
void open_by_notice(int battery = 800, const char *media = "1g")
{
    ASSERT_NO_FATAL_FAILURE(media_of(media));
    ASSERT_NO_FATAL_FAILURE(boot_to_home());
    // The battery must be set before the notice, since the notice is the report that runs the
    // first check; FirstCheckByBatteryAndFreeSpace reads the chosen step right after this helper.
    stUIStatus.s16BatteryValue = (int16_t)battery;
    deliver(report(26, 2, 0xFF, {}));
    ASSERT_EQ(top(), "QZ_updata");
}

std::string picture() { return node("image_updata").image; }

/* The open update window's reboot timer and error label; none once the
 * window is gone. */
uint32_t reboot_timer()
{
    // Returning 0 once the window is gone lets tests check that a reboot timer ended with the
    // page.
    const update_page_t *page = update_page_of(navigator_find_window("QZ_updata"));
    return page != nullptr ? page->vesk_reboot_timer_id : 0;
}

widget_t *error_label()
{
    const update_page_t *page = update_page_of(navigator_find_window("QZ_updata"));
    return page != nullptr ? page->vesk_update_error_label : nullptr;
}

/* The picture of step n as its name. */
std::string picture_of(int n) { return "image_updata_" + std::to_string(n); }

/* Plays states (and function-key presses) from step 4. */
void walk(const std::vector<int> &moves)
{
    for (int m : moves) {
        // Function presses and k_any are told apart by their negative values; every other value is
        // sent as a state report.
        if (m == k_function)
            press(GUI_KEY_FUCTION_S);
        else if (m == k_any)
            deliver(report(26, 1, 0xFF, {0}));
        else
            update_state(m);
    }
}

/* A device key as sightd reports it, through the GUI's key rules. */
void device_key(uint8_t code) { deliver(report(7, 0, 0, {code})); }

int labels_named(const char *name)
{
    char *dump = awtk_host_dump_tree();
    std::string text = dump;
    free(dump);
    int n = 0;
    // The leading space and both quotes make each match whole, so name="image_updata" never
    // matches image_updata_0; at++ resumes the search one past each hit.
    for (size_t at = 0; (at = text.find(std::string(" name=\"") + name + "\"", at)) != std::string::npos; at++) n++;
    return n;
}

} // namespace

TEST(UpdatePage, OpensOnStepZeroAndChecksOnTheFirstReport)
{
    in_gui_child([] {
        ASSERT_NO_FATAL_FAILURE(media_of("1g"));
        ASSERT_NO_FATAL_FAILURE(boot_to_home());
        // 9 is set first so the reset to 5 on opening can be seen.
        stUIStatus.s8Updata_check = 9;
        open("QZ_updata");
        EXPECT_EQ(QZ_updata_index, 0);
        EXPECT_EQ(stUIStatus.s8Updata_check, 5);
        EXPECT_EQ(picture(), picture_of(0));
        EXPECT_TRUE(sent_hex().empty()) << "nothing is asked before the device reports";
        // Opened by navigation, the page takes this as its first report and runs the check from
        // it: with 1 GiB free this gives step 4 and check value 0 here.
        update_state(0);
        EXPECT_EQ(QZ_updata_index, 4) << "the first report runs the check, whatever its state";
        EXPECT_EQ(sent_hex(), std::vector<std::string>{check_request(0)});
        // Init with null arguments must refuse with RET_BAD_PARAMS.
        EXPECT_EQ(QZ_updata_init(nullptr, nullptr), RET_BAD_PARAMS);
    });
}

TEST(UpdatePage, FirstCheckByBatteryAndFreeSpace)
{
    struct Row {
        const char *media;
        int battery;
        int step, check;
    } rows[] = {
        {"1g", 729, 2, 2},   {"1g", 730, 4, 0},   {"150m", 729, 3, 1},
        {"150m", 730, 1, 1}, {"300m", 729, 2, 2}, {"300m", 900, 4, 0}, /* under 500 MiB still counts as enough */
    };
    // Traced from the rows: check value 1 whenever space is short (150m), whatever the battery; 2
    // when space is enough and the battery is 729 or less; 0 otherwise; 300m counts as enough and
    // 730 is the lowest battery that passes.
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.media) + " free, battery " + std::to_string(r.battery));
        in_gui_child([&] {
            ASSERT_NO_FATAL_FAILURE(open_by_notice(r.battery, r.media));
            EXPECT_EQ(QZ_updata_index, r.step);
            EXPECT_EQ(stUIStatus.s8Updata_check, r.check);
            // Exactly one check request per first report, carrying that check value.
            EXPECT_EQ(sent_hex(), std::vector<std::string>{check_request(r.check)});
            EXPECT_EQ(picture(), picture_of(r.step));
        });
    }
}

TEST(UpdatePage, StepsFollowTheDeviceStates)
{
    struct Row {
        const char *what;
        std::vector<int> moves; /* from step 4 */
        int step;
    } rows[] = {
        {"installed", {0, k_function, 2, 4, 6, k_any}, 14},
        {"package refused", {1}, 5},
        {"first stage fails", {0, k_function, 3}, 9},
        {"second stage fails", {0, k_function, 2, 5}, 11},
        {"third stage fails", {0, k_function, 2, 4, 7}, 13},
        {"last stage done", {0, k_function, 2, 4, 6}, 12},
        {"other states leave the step", {3, 9, 0, 2, k_function, 4, 6, 2, 6, 7, 4}, 10},
        {"no key, no install", {0, 2, 4, 6}, 6},
        {"the last step stays", {0, k_function, 2, 4, 6, 0, 1, 7, k_any}, 14},
    };
    // Each walk starts from step 4 in a fresh child. Trace "installed": state 0 gives 6, the
    // function key 7, then 2, 4, 6 and a k_any report end on 14; "no key, no install" stops at 6
    // because without the key the later states leave the step alone.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        in_gui_child([&] {
            ASSERT_NO_FATAL_FAILURE(open_by_notice());
            walk(r.moves);
            EXPECT_EQ(QZ_updata_index, r.step);
            EXPECT_EQ(picture(), picture_of(r.step));
            EXPECT_EQ(top(), "QZ_updata");
        });
    }
}

/* The confirmation: '7' goes on and the picture waits for the device;
 * power cancels and restarts. */
TEST(UpdatePage, ConfirmationByKeys)
{
    in_gui_child([] {
        ASSERT_NO_FATAL_FAILURE(open_by_notice());
        update_state(0);
        sent_hex();
        // None of these keys acts at step 6: the index stays 6 and nothing is sent.
        press(",.35[]a");
        EXPECT_EQ(QZ_updata_index, 6);
        EXPECT_TRUE(sent_hex().empty());
        press(GUI_KEY_FUCTION_S);
        EXPECT_EQ(QZ_updata_index, 7);
        EXPECT_EQ(stUIStatus.s8Updata_confirm, 0);
        EXPECT_EQ(sent_hex(), std::vector<std::string>{confirm_request(0)});
        // The index moves with the key, but the picture only with the next report, so here they
        // differ.
        EXPECT_EQ(picture(), picture_of(6)) << "drawn with the next report";
        press(GUI_KEY_FUCTION_S);
        // A second press at step 7 sends nothing more.
        EXPECT_TRUE(sent_hex().empty());
        update_state(9);
        EXPECT_EQ(picture(), picture_of(7));
        // No reboot request follows while the install runs.
        awtk_test_step(5000);
        EXPECT_TRUE(sent_hex().empty()) << "no reboot while installing";
    });
    in_gui_child([] {
        ASSERT_NO_FATAL_FAILURE(open_by_notice());
        update_state(0);
        sent_hex();
        // Power short at step 6 declines: picture 15, confirm value 1, and a reboot request
        // exactly 3000 ms later.
        device_key(KEY_POWER_S);
        EXPECT_EQ(top(), "QZ_updata") << "power short does not go home here";
        EXPECT_EQ(picture(), picture_of(15));
        EXPECT_EQ(stUIStatus.s8Updata_confirm, 1);
        EXPECT_EQ(sent_hex(), std::vector<std::string>{confirm_request(1)});
        awtk_test_step(2999);
        EXPECT_TRUE(sent_hex().empty());
        awtk_test_step(1);
        EXPECT_EQ(sent_hex(), std::vector<std::string>{k_reboot});
    });
}

/* What '7', '1' and '2' do on every step: only the rows of the key table
 * act. */
TEST(UpdatePage, KeyTableOfEveryStep)
{
    // 16 steps times 3 keys, 48 runs, each in a fresh child; the index is set directly, so the
    // picture before the key is whatever the first check drew and serves as the baseline.
    for (int step = 0; step <= 15; step++) {
        for (uint32_t key : {GUI_KEY_FUCTION_S, GUI_KEY_POWER_S, GUI_KEY_POWER_L}) {
            SCOPED_TRACE("step " + std::to_string(step) + " key " + std::string(1, (char)key));
            in_gui_child([&] {
                ASSERT_NO_FATAL_FAILURE(open_by_notice());
                QZ_updata_index = (int16_t)step;
                sent_hex();
                std::string before = picture();
                if (key == GUI_KEY_POWER_L)
                    device_key(KEY_POWER_L);
                else if (key == GUI_KEY_POWER_S)
                    device_key(KEY_POWER_S);
                else
                    press(key);
                // On these steps the function key shows picture 15 at once, sends nothing then,
                // and the reboot follows 3000 ms later.
                bool reboot_step =
                    step == 1 || step == 2 || step == 3 || step == 5 || step == 9 || step == 11 || step == 13;
                std::vector<std::string> now, later;
                std::string shown = before, on_top = "QZ_updata";
                if (key == GUI_KEY_FUCTION_S && reboot_step) {
                    shown = picture_of(15);
                    later = {k_reboot};
                } else if (key == GUI_KEY_FUCTION_S && step == 6) {
                    now = {confirm_request(0)};
                } else if (key == GUI_KEY_POWER_S && step == 6) {
                    shown = picture_of(15);
                    now = {confirm_request(1)};
                    later = {k_reboot};
                } else if (key == GUI_KEY_POWER_L && step == 14) {
                    on_top = "QZ_SHUT_DOWN";
                }
                // Any pair not listed above sends nothing, keeps the picture and is not followed
                // by a reboot.
                EXPECT_EQ(sent_hex(), now);
                EXPECT_EQ(top(), on_top);
                if (on_top == "QZ_updata") {
                    EXPECT_EQ(picture(), shown);
                }
                if (on_top == "QZ_SHUT_DOWN") {
                    EXPECT_STREQ(stUIStatus.temp_window, "QZ_updata");
                    // The countdown run ends here; coming back from it is covered by
                    // PowerLongOnTheLastStepOpensTheCountdown.
                    return;
                }
                awtk_test_step(3000);
                EXPECT_EQ(sent_hex(), later);
            });
        }
    }
}

TEST(UpdatePage, TwoFunctionPressesStartOneRebootTimer)
{
    in_gui_child([] {
        ASSERT_NO_FATAL_FAILURE(open_by_notice());
        // State 1 at step 4 gives step 5, one of the reboot steps.
        update_state(1);
        ASSERT_EQ(QZ_updata_index, 5);
        sent_hex();
        press(GUI_KEY_FUCTION_S);
        uint32_t timer = reboot_timer();
        EXPECT_NE(timer, 0u);
        awtk_test_step(1000);
        press(GUI_KEY_FUCTION_S);
        // The second press keeps the same timer id, so the reboot is not moved later.
        EXPECT_EQ(reboot_timer(), timer);
        // 1000 + 1999 ms pass with nothing sent, and the reboot goes out at exactly 3000 ms from
        // the first press.
        awtk_test_step(1999);
        EXPECT_TRUE(sent_hex().empty());
        awtk_test_step(1);
        EXPECT_EQ(sent_hex(), std::vector<std::string>{k_reboot}) << "3000 ms after the first press";
        EXPECT_EQ(reboot_timer(), 0u);
        awtk_test_step(6000);
        EXPECT_TRUE(sent_hex().empty());
    });
}

/* From the last step a long press of power opens the countdown over the
 * page; a key during the countdown comes back to it. */
TEST(UpdatePage, PowerLongOnTheLastStepOpensTheCountdown)
{
    in_gui_child([] {
        ASSERT_NO_FATAL_FAILURE(open_by_notice());
        // The same walk as the "installed" row reaches step 14.
        walk({0, k_function, 2, 4, 6, k_any});
        ASSERT_EQ(QZ_updata_index, 14);
        device_key(KEY_POWER_L);
        EXPECT_EQ(top(), "QZ_SHUT_DOWN");
        EXPECT_STREQ(stUIStatus.temp_window, "QZ_updata");
        // 1200 ms into the countdown a device key comes back to the update page with step 14's
        // picture intact.
        awtk_test_step(1200);
        device_key(KEY_FOCUS_UP_S);
        EXPECT_EQ(top(), "QZ_updata");
        EXPECT_EQ(picture(), picture_of(14));
    });
}

TEST(UpdatePage, LifecycleOutcomes)
{
    struct Row {
        int reason, outcome;
        bool stays;
    } rows[] = {{7, 1, false}, {2, 3, false}, {9, 2, false}, {9, 5, false}, {7, 2, true}, {5, 2, true}};
    // Only {7, 2} and {5, 2} keep the page with the error label; {9, 2} carries the same outcome
    // byte and leaves.
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.reason) + "/" + std::to_string(r.outcome));
        in_gui_child([&] {
            ASSERT_NO_FATAL_FAILURE(open_by_notice());
            // A reboot is pending (step 5 plus the function key) when the report arrives, so rows
            // that leave also show it is called off.
            update_state(1);
            press(GUI_KEY_FUCTION_S);
            ASSERT_NE(reboot_timer(), 0u);
            sent_hex();
            deliver(report(0, 0, 42, {(uint8_t)r.reason, (uint8_t)r.outcome}));
            if (!r.stays) {
                EXPECT_EQ(top(), "QZ_home_page_1");
                EXPECT_EQ(reboot_timer(), 0u);
                awtk_test_step(5000);
                EXPECT_TRUE(sent_hex().empty()) << "the reboot was called off";
                return;
            }
            EXPECT_EQ(top(), "QZ_updata");
            sim_widget label = node("vesk_label_update_error");
            EXPECT_TRUE(label.visible);
            EXPECT_EQ(label.text, "Settings damaged: service required");
            // The rect is compared as the dump's whole text for it.
            EXPECT_EQ(label.rect, "243,308,794,160");
        });
    }
}

/* A second recovery outcome makes no second label; it sets the face and
 * text again, in the language now chosen. */
TEST(UpdatePage, RecoveryRequiredIsShownOnce)
{
    in_gui_child([] {
        ASSERT_NO_FATAL_FAILURE(open_by_notice());
        // The recovery outcome arrives right after the first check, with no reboot pending.
        deliver(report(0, 0, 42, {7, 2}));
        ASSERT_EQ(labels_named("vesk_label_update_error"), 1);
        widget_t *label = error_label();
        ASSERT_NE(label, nullptr);
        EXPECT_STREQ(widget_get_style_str(label, "font_name", ""), "Roboto_Regular");
        EXPECT_EQ(widget_get_style_int(label, "font_size", 0), 32);
        EXPECT_EQ(widget_get_style_int(label, "text_align_h", 0), ALIGN_H_CENTER);
        EXPECT_EQ(widget_get_style_int(label, "round_radius", 0), 8);
        EXPECT_TRUE(LABEL(label)->line_wrap);
        EXPECT_TRUE(LABEL(label)->word_wrap);
        expect_resolved("QZ_updata");
        EXPECT_TRUE(page_screenshot::matches("QZ_updata_recovery"));

        // The locale is changed and the label hidden, then a second recovery outcome (reason 6)
        // must reuse the same widget, show it again and restyle it for the new language.
        ASSERT_EQ(locale_info_change(locale_info(), "zh", "CN"), RET_OK);
        widget_set_visible(label, FALSE);
        deliver(report(0, 0, 42, {6, 2}));
        EXPECT_EQ(labels_named("vesk_label_update_error"), 1);
        EXPECT_EQ(error_label(), label);
        EXPECT_TRUE(label->visible);
        EXPECT_STREQ(widget_get_style_str(label, "font_name", ""), "default");
        EXPECT_EQ(node("vesk_label_update_error").text, "设置已损坏，请送修");
        expect_resolved("QZ_updata");
        EXPECT_TRUE(page_screenshot::matches("QZ_updata_recovery_zh"));
    });
}

TEST(UpdatePage, OpeningTwiceLeavesOneSubscription)
{
    in_gui_child([] {
        ASSERT_NO_FATAL_FAILURE(open_by_notice());
        sent_hex();
        // Two more opens of the page already on top.
        open("QZ_updata");
        open("QZ_updata");
        EXPECT_EQ(labels_named("image_updata"), 1) << "the window is single-instance";
        // A state report after reopening must give exactly one check request; a second
        // subscription would send two.
        update_state(0);
        EXPECT_EQ(sent_hex(), std::vector<std::string>{check_request(0)}) << "one handler ran the check";
    });
}

/* Every picture as the shooter sees it, reached the way the page reaches
 * it. */
TEST(UpdatePage, Screens)
{
    struct Row {
        int picture;
        int battery;
        const char *media;
        std::vector<int> moves;
    } rows[] = {
        {0, 800, "1g", {}},
        {1, 800, "150m", {k_any}},
        {2, 700, "1g", {k_any}},
        {3, 700, "150m", {k_any}},
        {4, 800, "1g", {k_any}},
        {5, 800, "1g", {k_any, 1}},
        {6, 800, "1g", {k_any, 0}},
        {7, 800, "1g", {k_any, 0, k_function, k_any}},
        {8, 800, "1g", {k_any, 0, k_function, 2}},
        {9, 800, "1g", {k_any, 0, k_function, 3}},
        {10, 800, "1g", {k_any, 0, k_function, 2, 4}},
        {11, 800, "1g", {k_any, 0, k_function, 2, 5}},
        {12, 800, "1g", {k_any, 0, k_function, 2, 4, 6}},
        {13, 800, "1g", {k_any, 0, k_function, 2, 4, 7}},
        {14, 800, "1g", {k_any, 0, k_function, 2, 4, 6, k_any}},
        {15, 800, "1g", {k_any, 1, k_function}},
    };
    // Each picture runs in a fresh child opened by navigation, so the first move is a report that
    // runs the check; battery 700 or 150m free pick pictures 1 to 3, picture 7 needs a report
    // after the function key since the picture follows the next report, and 15 comes from step 5
    // plus the function key.
    for (const Row &r : rows) {
        SCOPED_TRACE("picture " + std::to_string(r.picture));
        in_gui_child([&] {
            ASSERT_NO_FATAL_FAILURE(media_of(r.media));
            ASSERT_NO_FATAL_FAILURE(boot_to_home());
            stUIStatus.s16BatteryValue = (int16_t)r.battery;
            open("QZ_updata");
            walk(r.moves);
            ASSERT_EQ(picture(), picture_of(r.picture));
            expect_resolved("QZ_updata");
            EXPECT_TRUE(page_screenshot::matches("QZ_updata_" + std::to_string(r.picture)));
        });
    }
}
