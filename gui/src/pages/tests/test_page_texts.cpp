// Every window of the GUI in each of its three languages, as the shooter
// reads it: every label's text fits its label, stands clear of the texts
// beside it and keeps a margin inside the panel or button it lies on;
// every widget's style is in the theme for its type (a missing one draws
// black text on the dark panels); a paged menu starts each page's rows at
// the same height; and a window opened over the home page cuts none of
// the home page's boxes at its panels' edges. The windows are those of the
// resources, so a new window is checked without a new row here; a few are
// also opened with the content that makes their longest texts, and after
// the keys that show their other states (editing, further rows, pages).
// The home page beneath shows every box it can at once (compass, three
// targets, hold-over, zero offsets), as a shooter may have it.
#include "menu_test.h"

#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "media_files.h"
#include "media_replay.h"
#include "pages.h"
#include "ui_events.h"
#include "ui_model.h"
#include "vesk_lrf_ui.h"

using namespace menu_test;
using sightui_test::in_gui_child;

namespace {

void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

/* Two photos and two videos side by side in the grid, each with the
 * longest name the media process gives a file (its replay frames carry 24
 * characters). */
void media_with_long_names()
{
    for (const char *stem : {"IMG_20261231_235959_0042", "IMG_20261231_235958_0041"}) {
        write_bytes(std::string("/usrdata/media/Picture/") + stem + ".bmp", sim_media_bmp(320, 256, 90, 40, 160));
        write_bytes(std::string("/usrdata/media/.thumbnails/") + stem + ".jpg", sim_media_jpeg(160, 128, 90, 40, 160));
    }
    for (const char *stem : {"VID_20261231_235959_0042", "VID_20261231_235958_0041"}) {
        write_file(std::string("/usrdata/media/Video/") + stem + ".mp4", sim_media_fixture_video(300, 300));
        write_bytes(std::string("/usrdata/media/.thumbnails/") + stem + ".jpg", sim_media_jpeg(160, 128, 40, 90, 160));
    }
}

/* The least room, in pixels, between a text and the edges of the panel or
 * button it lies on: less reads as touching the edge at the screen's
 * pixel size (a quarter of the smallest font). */
const int k_margin = 6;

/* A Wi-Fi name as long as the access point takes: every byte of the
 * mirror's field, wide letters. */
void longest_wifi_name()
{
    stDevStatus.s8WiFiSwitch = 1;
    memset(stUIStatus.WifiName, 'W', sizeof stUIStatus.WifiName);
}

/* Three targets of a multiple measurement, each with the most digits a
 * distance shows. */
void three_long_targets()
{
    vesk_lrf_ui.status = 0;
    vesk_lrf_ui.count = 3;
    vesk_lrf_ui.dm[0] = 29999;
    vesk_lrf_ui.dm[1] = 18888;
    vesk_lrf_ui.dm[2] = 10000;
}

/* A state of a window beyond its bare opening: what is set before it
 * opens, and the keys pressed after. A state named "" takes the place of
 * the bare opening, for a window that cannot open bare (a viewer with no
 * file). */
struct Variant {
    const char *window;
    const char *state;
    std::function<void()> before;
    const char *keys;
};

const std::vector<Variant> &variants()
{
    static const std::vector<Variant> v = {
        /* The photos' grid (their names run wider than the videos') with
         * a file in focus: its name in the grid and in the details. */
        {"file_menu", "long_names", media_with_long_names, "],"},
        {"file_image", "", media_with_long_names, ""},
        {"file_video", "", media_with_long_names, ""},
        /* A declination of 0, the longest reading with the sign. */
        {"magnetic_declination", "zero", [] { stDevStatus.s16CompassMagnetic = 0; }, ""},
        /* The Wi-Fi row selected with the longest name switched on. */
        {"main_menu", "wifi_name", longest_wifi_name, "5"},
        {"main_menu", "page2", nullptr, "3"},
        {"setting_menu", "page2", nullptr, "3"},
        {"vesk_lrf_select", "three_targets", three_long_targets, "5"},
        /* Editing a value digit by digit. */
        {"DataTime", "editing", nullptr, ",]3"},
        {"QZ_reticle_zero_child", "editing", nullptr, ",]3"},
        {"lrf_menu", "editing", nullptr, "555,]3"},
        {"ballistic_bullet", "editing", nullptr, ",]3"},
        {"ballistic_weather", "editing", nullptr, ",]3"},
        {"ballistic_zeroweather", "editing", nullptr, ",]3"},
        {"ballistic_coriolis", "editing", nullptr, ",]3"},
        {"ballistic_group_info", "editing", nullptr, "5,]3"},
        {"bullistic_lens", "editing", nullptr, ",]3"},
        {"ballistic_quickmenu", "editing", nullptr, ",]3"},
        /* The quick image menu's other rows, the palettes' names among them. */
        {"QZ_shortcut_menu", "rainy", nullptr, "]"},
        {"QZ_shortcut_menu", "ultra_clear", nullptr, "]]"},
        {"QZ_shortcut_menu", "row2", nullptr, "5"},
        {"QZ_shortcut_menu", "row3", nullptr, "55"},
        {"QZ_shortcut_menu", "row4", nullptr, "555"},
        {"QZ_shortcut_menu", "row5", nullptr, "5555"},
        {"QZ_shortcut_menu", "row6", nullptr, "55555"},
        {"QZ_shortcut_menu", "row2_palette", nullptr, "5]]"},
        /* The panels over the home page after the reticle or the mark moved
         * (signs and longer read-outs), the image frozen. */
        {"QZ_reticle_zero_dist", "moved", nullptr, "[[[[[[[[[[[[3333333333333a"},
        {"lrf_reticle_move", "moved", nullptr, "[[[[[[[[[[[[3333333333333a"},
        /* Two-button questions with the other button selected (a
         * selected button's text is bolder, so wider). */
        {"memory_menu", "format", nullptr, "]"},
        {"memory_format_sel", "second", nullptr, "]"},
        {"restore_factory", "second", nullptr, "]"},
    };
    return v;
}

/* The home page as a shooter may have it beneath another window: the
 * compass shown, three targets measured, a hold-over solved, the zero's
 * offsets in their box. */
void busy_home()
{
    stDevStatus.s8CompassSwitch = 1;
    event_distrubution(UI_EVT(UI_EV_COMPASS_SWITCH));
    info[0].ballistics_sw = 1;
    stDevStatus.s8ReticleMenuSwitch = 1;
    using sightui_test::f32;
    sightui_test::deliver(
        sightui_test::report(27, 0, 0, sightui_test::cat({f32(-12.25f), f32(3.5f), f32(1888.8f), f32(0), f32(0)})));
    three_long_targets();
    event_distrubution(UI_EVT(UI_EV_LRF_RESULT));
    event_distrubution(UI_EVT(UI_EV_RETICLE_MENU_SWITCH));
    awtk_test_pump();
}

/* What the shooter needs in sight while a panel is over the home page:
 * the range read-out he aims by, and the reticle and marks at the centre. */
const std::map<std::string, std::vector<std::string>> &needed_in_sight()
{
    static const std::map<std::string, std::vector<std::string>> m = {
        {"lrf_reticle_move", {"Range", "vesk_range_multi", "image_reticle_range", "image_point"}},
        {"QZ_reticle_zero_dist", {"image_reticle_range", "image_point"}},
    };
    return m;
}

struct Case {
    std::string window;
    std::string state; /* "" for the bare opening */
    Language language;
};

std::vector<Case> cases()
{
    std::vector<Case> out;
    for (const std::string &w : resource_windows(PAGE_TEXTS_UI_DIR)) {
        bool bare = true;
        for (const Variant &v : variants()) bare = bare && !(w == v.window && *v.state == '\0');
        if (bare)
            for (const Language &l : k_languages) out.push_back({w, "", l});
        for (const Variant &v : variants())
            if (w == v.window)
                for (const Language &l : k_languages) out.push_back({w, v.state, l});
    }
    return out;
}

const Variant *variant_of(const Case &c)
{
    for (const Variant &v : variants())
        if (c.window == v.window && c.state == v.state) return &v;
    return nullptr;
}

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.window << (c.state.empty() ? "" : " " + c.state) << " in " << c.language.language;
}

std::string case_name(const Case &c)
{
    return c.window + (c.state.empty() ? "" : "_" + c.state) + "_" + c.language.language;
}

class PageTexts : public ::testing::TestWithParam<Case> {};

TEST_P(PageTexts, FitStandClearKeepMarginsAndCutNothingBeneath)
{
    const Case c = GetParam();
    in_gui_child([&c] {
        private_root();
        use_language(c.language);
        const Variant *v = variant_of(c);
        if (v != nullptr && v->before) v->before();
        boot_to_home();
        busy_home();
        if (c.window != "QZ_home_page_1") open(c.window.c_str());
        ASSERT_EQ(top(), c.window);
        if (v != nullptr) press(v->keys);
        ASSERT_EQ(top(), c.window) << "after " << (v != nullptr ? v->keys : "");
        widget_t *win = navigator_find_window(c.window.c_str());
        ASSERT_NE(win, nullptr);
        EXPECT_EQ(page_screenshot::clipped(win), "");
        EXPECT_EQ(page_screenshot::crowded(win), "");
        EXPECT_EQ(page_screenshot::unstyled(win), "");
        EXPECT_EQ(page_screenshot::unpadded(win, k_margin), "");
        EXPECT_EQ(page_screenshot::unaligned_pages(win), "");
        /* A dialog leaves the home page drawn beneath it (a normal
         * window covers the screen). */
        widget_t *home = navigator_find_window("QZ_home_page_1");
        if (win != home && !widget_is_normal_window(win)) {
            EXPECT_EQ(page_screenshot::cut_under(home, win), "");
            auto needed = needed_in_sight().find(c.window);
            if (needed != needed_in_sight().end()) {
                EXPECT_EQ(page_screenshot::hidden_under(home, win, needed->second), "");
            }
        }
        /* A person judges the screen the checks saw. */
        if (::testing::Test::HasFailure() || getenv("VESK_PAGE_TEXTS_SHOTS") != nullptr) {
            std::string dir = page_screenshot::failure_dir();
            mkdir(dir.c_str(), 0755);
            awtk_host_screenshot((dir + "/texts_" + case_name(c) + ".png").c_str());
        }
    });
}

std::string param_name(const ::testing::TestParamInfo<Case> &info) { return case_name(info.param); }

INSTANTIATE_TEST_SUITE_P(EveryWindow, PageTexts, ::testing::ValuesIn(cases()), param_name);

TEST(PageTexts, TheResourcesHoldEveryPageOfTheNavigator)
{
    /* So the cases above are every page the shooter can meet. */
    std::vector<std::string> registered;
    for (size_t i = 0; i < pages_registry_count; i++) registered.push_back(pages_registry[i].name);
    std::sort(registered.begin(), registered.end());
    EXPECT_EQ(resource_windows(PAGE_TEXTS_UI_DIR), registered) << PAGE_TEXTS_UI_DIR;
}

} // namespace
