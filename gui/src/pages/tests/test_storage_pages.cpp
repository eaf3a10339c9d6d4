// The storage, reset and power pages: every choice opens on Cancel, the
// format and reset requests and their delays, the lifecycle report that ends
// (or not) the wait, the power-off countdowns, one countdown at a time, and
// the screens.
#include "menu_test.h"

#include "setting_menu.h"
#include "storage_pages.h"
#include "ui_model.h"

using namespace menu_test;
using sightui_test::in_gui_child;

namespace {

// The save request expected first in every save-then-ask flow below, written as the hex text
// sent_hex() returns.
const std::string k_save_all = request_hex(16, 3, 0, {0});

// Only the reason byte varies: the low-battery page is expected to send 3, the low-temperature
// page 4.
std::string shutdown_request(uint8_t reason) { return request_hex(0, 0, 13, {reason}); }

bool focused(const char *name)
{
    // The dump is copied into a std::string and freed straight away, so the search runs on the
    // copy.
    char *dump = awtk_host_dump_tree();
    std::string text = dump;
    free(dump);
    // Matches only the exact run of name, visible=1 and state=focused with single spaces between
    // them, so a hidden widget or one in any other state gives false.
    return text.find(std::string("name=\"") + name + "\" visible=1 state=focused") != std::string::npos;
}

void lifecycle(uint8_t reason, uint8_t outcome)
{
    // Sent as sightd's lifecycle report of reason and outcome; the tests use it to end a busy page
    // or keep it.
    sightui_test::deliver(sightui_test::report(0, 0, 42, {reason, outcome}));
}

} // namespace

TEST(StoragePages, EveryChoiceOpensOnCancelAndCancelReturnsToItsRow)
{
    struct Row {
        const char *page;
        const char *yes_view;
        const char *back_to;
        int row;
    } rows[] = {{"memory_menu", "view_Format", "setting_menu", SETTING_ROW_FORMAT},
                {"restore_factory", "view_OK", "setting_menu", SETTING_ROW_RESET},
                {"memory_format_sel", "view_OK", "memory_menu", 0}};
    // Three pages, each left with each of two keys: six runs, every one in a fresh GUI child.
    for (const Row &r : rows) {
        for (const char *leave : {",", "."}) {
            in_gui_child([&] {
                boot_to_home();
                open("memory_menu");
                // memory_menu opens first in every run; the other two pages are opened over it.
                if (strcmp(r.page, "memory_menu") != 0) open(r.page);
                EXPECT_TRUE(focused("view_Cancel")) << r.page;
                EXPECT_TRUE(focused("label_Cancel")) << r.page;
                EXPECT_FALSE(focused(r.yes_view)) << r.page;
                // '5' and '[' leave focus on Cancel, while ']' then moves it to the page's yes
                // view.
                press("5[");
                EXPECT_TRUE(focused("view_Cancel")) << r.page;
                press(']');
                EXPECT_TRUE(focused(r.yes_view)) << r.page;
                press('3');
                press(leave);
                EXPECT_EQ(top(), r.back_to) << r.page << leave;
                // Only rows that go back to setting_menu carry a row index; the format choice
                // returns to memory_menu and skips this check.
                if (r.row != 0) {
                    EXPECT_EQ(setting_menu_index, r.row);
                }
                // Leaving by Cancel sends no request; the one frame allowed is the settings menu's
                // query.
                EXPECT_TRUE(sent_hex().size() <= 1u); /* the settings menu's debug query */
            });
        }
    }
}

TEST(StoragePages, StorageFiguresOfTheMediaPartition)
{
    in_gui_child([] {
        // private_root comes before the mount so /usrdata/media can be a 1 GiB tmpfs for this
        // child alone.
        private_root();
        ASSERT_EQ(mount("tmpfs", "/usrdata/media", "tmpfs", 0, "size=1g"), 0);
        int fd = ::open("/usrdata/media/big", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // 300 << 20 is 314572800 bytes, 300 MiB; of 1 GiB that is about 0.29, shown rounded as
        // 0.3G.
        ASSERT_EQ(posix_fallocate(fd, 0, 300 << 20), 0);
        close(fd);
        boot_to_home();
        open("memory_menu");
        EXPECT_EQ(node("label_storage_total").text, "1.0G");
        EXPECT_EQ(node("label_storage_used").text, "0.3G");
        expect_resolved("memory_menu");
        EXPECT_TRUE(page_screenshot::matches("memory_menu"));
    });
}

TEST(StoragePages, FormatSavesThenAsksAfter200MsAndGoesHomeOnTheReport)
{
    in_gui_child([] {
        boot_to_home();
        // With a recording running, confirming the format sends the recording stop first and the
        // save second.
        stUIStatus.s8RecordingState = 1;
        open("memory_menu");
        press("],],");
        EXPECT_EQ(top(), "memory_format_restart");
        // The stop request's payload: 25 bytes, all zero but the first, which is 1.
        bytes stop(25, 0);
        stop[0] = 1;
        EXPECT_EQ(sent_hex(), (std::vector<std::string>{request_hex(23, 1, 0, stop), k_save_all}));
        // 199 then 1 ms pins the format request to exactly 200 ms after the save.
        awtk_test_step(199);
        EXPECT_TRUE(sent_hex().empty());
        awtk_test_step(1);
        EXPECT_EQ(sent_hex(), std::vector<std::string>{request_hex(0, 0, 12, {1})});
        expect_resolved("memory_format_restart");
        EXPECT_TRUE(page_screenshot::matches("memory_format_restart"));
        /* A failed save keeps the page with its text. */
        lifecycle(6, 2);
        EXPECT_EQ(top(), "memory_format_restart");
        EXPECT_EQ(node("lable_restoring").text, "Settings could not be saved");
        // Another reason with the same outcome byte 2 ends the wait and goes home.
        lifecycle(9, 2);
        EXPECT_EQ(top(), "QZ_home_page_1");
    });
}

TEST(StoragePages, AReportWithinTheDelayCancelsTheRequest)
{
    struct Row {
        const char *confirm;
        const char *busy;
        uint32_t delay;
        uint8_t reason;
    } rows[] = {{"memory_format_sel", "memory_format_restart", 200, 6}, {"restore_factory", "restoring", 1000, 5}};
    // Each report arrives 50 ms before its page's request is due: at 150 ms for the format, at 950
    // ms for the reset.
    for (const Row &r : rows) {
        in_gui_child([&] {
            boot_to_home();
            open(r.confirm);
            press("],");
            EXPECT_EQ(top(), r.busy);
            EXPECT_EQ(sent_hex(), std::vector<std::string>{k_save_all});
            awtk_test_step(r.delay - 50);
            lifecycle(r.reason, 1);
            EXPECT_EQ(top(), "QZ_home_page_1");
            // Two more quiet seconds show the pending request was called off, not just the page
            // left.
            awtk_test_step(2000);
            EXPECT_TRUE(sent_hex().empty()) << r.busy;
        });
    }
}

TEST(StoragePages, ResetSavesThenAsksAfterOneSecond)
{
    in_gui_child([] {
        boot_to_home();
        open("restore_factory");
        press("3,");
        EXPECT_EQ(top(), "restoring");
        EXPECT_EQ(sent_hex(), std::vector<std::string>{k_save_all});
        // 999 then 1 ms pins the reset request to exactly one second after the save.
        awtk_test_step(999);
        EXPECT_TRUE(sent_hex().empty());
        awtk_test_step(1);
        EXPECT_EQ(sent_hex(), std::vector<std::string>{request_hex(0, 0, 11, {1})});
        /* The busy page has no keys. */
        press("1.,");
        EXPECT_EQ(top(), "restoring");
        expect_resolved("restoring");
        EXPECT_TRUE(page_screenshot::matches("restoring"));
    });
}

TEST(PowerOffPages, LowBatteryCountsDownThenAsksToPowerOff)
{
    in_gui_child([] {
        boot_to_home();
        open("shut_down_low_power");
        // The countdown's timer runs from the moment the page opens, before any tick.
        EXPECT_NE(stUIStatus.timer_id_shutdown, 0u);
        expect_resolved("shut_down_low_power");
        /* The countdown is drawn at its own size: scaled down it was
         * coarse and its ring uneven. */
        widget_t *count = widget_lookup(navigator_find_window("shut_down_low_power"), "image_shutdown", TRUE);
        ASSERT_NE(count, nullptr);
        // Each of the three pictures must match the widget's width and height, so none is scaled
        // when drawn.
        for (const char *picture : {"pic_countdown_3s", "pic_countdown_2s", "pic_countdown_1s"}) {
            bitmap_t bmp;
            ASSERT_EQ(image_manager_get_bitmap(image_manager(), picture, &bmp), RET_OK) << picture;
            EXPECT_EQ(bmp.w, count->w) << picture;
            EXPECT_EQ(bmp.h, count->h) << picture;
        }
        EXPECT_TRUE(page_screenshot::matches("shut_down_low_power"));
        awtk_test_step(1000);
        EXPECT_EQ(node("image_shutdown").image, "pic_countdown_2s");
        EXPECT_EQ(sent_hex(), std::vector<std::string>{k_save_all});
        awtk_test_step(1000);
        EXPECT_EQ(node("image_shutdown").image, "pic_countdown_1s");
        EXPECT_TRUE(sent_hex().empty());
        awtk_test_step(1000);
        EXPECT_EQ(sent_hex(), std::vector<std::string>{shutdown_request(3)});
        // A zero timer id after the request, then five quiet seconds, show exactly one request is
        // made.
        EXPECT_EQ(stUIStatus.timer_id_shutdown, 0u);
        awtk_test_step(5000);
        EXPECT_TRUE(sent_hex().empty());
    });
}

TEST(PowerOffPages, LowTemperaturePowersOffThreeSecondsAfterOpening)
{
    // Languages 0 and 2 each run in a fresh child; between them only the view's position differs
    // in the check, and screens are compared for language 0 only.
    for (int language : {0, 2}) {
        in_gui_child([&] {
            stDevStatus.s8Language = (char)language;
            boot_to_home();
            // With recording set, the second tick sends the recording stop, and the power-off
            // request comes one second later.
            stUIStatus.s8RecordingState = 1;
            /* As sightd's low-temperature report opens it. */
            sightui_test::deliver(sightui_test::report(0, 0, 13, {}));
            EXPECT_EQ(top(), "shut_down_low_temp");
            // Only the first eight characters of the rect text are compared.
            EXPECT_EQ(node("view_low_temp").rect.substr(0, 8), language == 0 ? "262,586," : "184,586,");
            awtk_test_step(1000);
            EXPECT_EQ(sent_hex(), std::vector<std::string>{k_save_all});
            awtk_test_step(1000);
            bytes stop(25, 0);
            stop[0] = 1;
            EXPECT_EQ(sent_hex(), std::vector<std::string>{request_hex(23, 1, 0, stop)});
            awtk_test_step(999);
            EXPECT_TRUE(sent_hex().empty());
            awtk_test_step(1);
            EXPECT_EQ(sent_hex(), std::vector<std::string>{shutdown_request(4)});
            if (language == 0) {
                expect_resolved("shut_down_low_temp");
                EXPECT_TRUE(page_screenshot::matches("shut_down_low_temp"));
            }
        });
    }
}

TEST(PowerOffPages, OneCountdownWhicheverRuleOpensItAndHowOften)
{
    in_gui_child([] {
        boot_to_home();
        /* Two low-temperature reports a second apart, then a flat battery. */
        sightui_test::deliver(sightui_test::report(0, 0, 13, {}));
        awtk_test_step(1000);
        sightui_test::deliver(sightui_test::report(0, 0, 13, {}));
        // Counts top-level windows whose name starts with the 14 characters of "shut_down_low_",
        // so either page counts; two reports must leave one.
        int open_pages = 0;
        WIDGET_FOR_EACH_CHILD_BEGIN(window_manager(), w, i)
        if (w->name != nullptr && strncmp(w->name, "shut_down_low_", 14) == 0) open_pages++;
        WIDGET_FOR_EACH_CHILD_END();
        EXPECT_EQ(open_pages, 1);
        open("shut_down_low_power");
        // Opening the low-battery page removes the low-temperature one rather than stacking over
        // it.
        EXPECT_EQ(navigator_find_window("shut_down_low_temp"), nullptr);
        sent_hex();
        awtk_test_step(10000);
        std::vector<std::string> sent = sent_hex();
        int requests = 0;
        // Counts each frame whose hex text begins with the fixed prefix; exactly one may do so in
        // ten seconds, and the last frame sent must be the low-battery request with reason 3.
        for (const std::string &f : sent)
            if (f.rfind("AA 07 00 00 0D", 0) == 0) requests++;
        EXPECT_EQ(requests, 1);
        EXPECT_EQ(sent.back(), shutdown_request(3));
    });
}

TEST(OtherPages, StandbyHasNoKeysAndTheTipReturnsOrGoesHome)
{
    in_gui_child([] {
        boot_to_home();
        open("standby");
        // Keys on standby leave it on top.
        press(".1");
        EXPECT_EQ(top(), "standby");
    });
    in_gui_child([] {
        boot_to_home();
        open("setting_menu");
        // temp_window is set by hand to the page the tip should go back to after 2000 ms.
        strcpy(stUIStatus.temp_window, "setting_menu");
        open("tip_ballistic");
        expect_resolved("tip_ballistic");
        awtk_test_step(1999);
        EXPECT_EQ(top(), "tip_ballistic");
        awtk_test_step(1);
        EXPECT_EQ(top(), "setting_menu");
    });
    in_gui_child([] {
        boot_to_home();
        open("ballistic_menu");
        strcpy(stUIStatus.temp_window, "ballistic_menu");
        open("tip_ballistic");
        // With ballistic_menu in temp_window the tip goes home instead of back.
        awtk_test_step(2000);
        EXPECT_EQ(top(), "QZ_home_page_1");
    });
    in_gui_child([] {
        boot_to_home();
        open("tip_ballistic");
        // A key on the tip goes home at once, without waiting out its time.
        press('1');
        EXPECT_EQ(top(), "QZ_home_page_1");
    });
}
