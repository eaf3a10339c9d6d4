// Every digit editor of the ballistic pages and the zero panel, and every
// value row of the image menus, against the row of the table that the doors
// of its store hold the field to. The
// ranges below are the pages' own, written from what each page shows and
// commits, not read from the product: a row of the product's table or a
// page's editor that drifts from them fails here.
#include <gtest/gtest.h>

#include <math.h>

#include "digit_editor.h"
#include "menu_test.h"
#include "ui_model.h"
#include "vesk_profile_fields.h"
#include "vesk_settings_limits.h"
#include "vesk_wallclock.h"

using namespace menu_test;

namespace {

/* One number of one editor: the first or second value of its row, the
 * field it stores, how many of the field's units one unit shown is, and
 * the range and decimals the page gives it. */
struct EditorRow {
    const char *page;
    int row;
    bool second;
    vesk_pf_id field;
    double per_shown;
    double lo, hi;
    int decimals;
    bool sign;
};

// clang-format off
const EditorRow k_editors[] = {
    {"ballistic_menu", 4, false, VESK_PF_TARGET_RANGE, 10, 0, 3000, 0, false},
    {"ballistic_menu", 5, false, VESK_PF_SCOPE_HEIGHT, 1, 0, 250, 2, false},
    {"ballistic_menu", 6, false, VESK_PF_TARGET_ANGLE, 1, -90, 90, 0, true},
    {"ballistic_menu", 7, false, VESK_PF_WIND_SPEED, 1, 0, 30, 1, false},
    {"ballistic_menu", 9, false, VESK_PF_ZERO_RANGE, 1, 11, 1500, 0, false},
    {"ballistic_quickmenu", 1, false, VESK_PF_TARGET_RANGE, 10, 0, 3000, 1, false},
    {"ballistic_quickmenu", 2, false, VESK_PF_TARGET_ANGLE, 1, -90, 90, 1, true},
    {"ballistic_quickmenu", 3, false, VESK_PF_CORIOLIS_AZIMUTH, 1, 0, 359.9, 1, false},
    {"ballistic_quickmenu", 4, false, VESK_PF_WIND_SPEED, 1, 0, 30, 1, false},
    {"ballistic_quickmenu", 4, true, VESK_PF_WIND_ANGLE, 1, 0, 359.9, 1, false},
    {"ballistic_bullet", 1, false, VESK_PF_BULLET_COEFFICIENT, 1, 0.05, 2.0, 3, false},
    {"ballistic_bullet", 3, false, VESK_PF_MUZZLE_VELOCITY, 1, 100, 1500, 0, false},
    {"ballistic_bullet", 4, false, VESK_PF_TWIST_RATE, 1, 3.94, 24.02, 2, false},
    {"ballistic_bullet", 6, false, VESK_PF_BULLET_LENGTH, 1, 5.0, 80.0, 2, false},
    {"ballistic_bullet", 7, false, VESK_PF_BULLET_DIAMETER, 1, 2.54, 20.3, 2, false},
    {"ballistic_bullet", 8, false, VESK_PF_BULLET_WEIGHT, 1, 1.55, 3086.47, 2, false},
    {"ballistic_group_info", 2, false, VESK_PF_SCOPE_HEIGHT, 1, 0, 250, 0, false},
    {"ballistic_coriolis", 2, false, VESK_PF_CORIOLIS_LAT, 1, -90, 90, 0, true},
    {"ballistic_weather", 1, false, VESK_PF_WEATHER_TEMPERATURE, 1, -40, 50, 0, true},
    {"ballistic_weather", 2, false, VESK_PF_WEATHER_PRESSURE, 1, 225.0, 825.1, 1, false},
    {"ballistic_weather", 3, false, VESK_PF_WEATHER_HUMIDITY, 1, 0, 99, 0, false},
    {"ballistic_zeroweather", 2, false, VESK_PF_ZERO_WEATHER_TEMPERATURE, 1, -40, 50, 0, true},
    {"ballistic_zeroweather", 3, false, VESK_PF_ZERO_WEATHER_PRESSURE, 1, 225.0, 825.1, 1, false},
    {"ballistic_zeroweather", 4, false, VESK_PF_ZERO_WEATHER_HUMIDITY, 1, 0, 99, 0, false},
    {"bullistic_lens", 2, false, VESK_PF_OFFSET_VERTICAL_MOA, 1, -99.99, 99.99, 2, true},
    {"bullistic_lens", 3, false, VESK_PF_OFFSET_HORIZONTAL_MOA, 1, -99.99, 99.99, 2, true},
};
// clang-format on

/* The record behind a number of an open page's row, or null. */
const digit_param_t *editor_of(const char *page, int row)
{
    row_editor_state_t *st = row_editor_state(navigator_find_window(page));
    if (st == nullptr || st->page == nullptr) return nullptr;
    const row_item_config_t *item = row_editor_row(st->page, row);
    return item != nullptr ? item->digit_cfg : nullptr;
}

std::string name_of(const EditorRow &e)
{
    return std::string(e.page) + " row " + std::to_string(e.row) + (e.second ? " (second)" : "") + ": " +
           vesk_profile_fields[e.field].name;
}

} // namespace

TEST(EditorLimits, EachEditorKeepsThePagesRangeAndItIsItsFieldsRow)
{
    for (const EditorRow &e : k_editors) {
        const vesk_profile_field &f = vesk_profile_fields[e.field];
        EXPECT_DOUBLE_EQ(f.lo / e.per_shown, e.lo) << name_of(e) << ": the table's row";
        EXPECT_DOUBLE_EQ(f.hi / e.per_shown, e.hi) << name_of(e) << ": the table's row";
    }
    sightui_test::in_gui_child([] {
        boot_to_home();
        for (Info_ballistics &p : info) p.ballistics_sw = 1;
        for (const EditorRow &e : k_editors) {
            open(e.page);
            const digit_param_t *d = editor_of(e.page, e.row);
            ASSERT_NE(d, nullptr) << name_of(e);
            if (e.second) {
                EXPECT_TRUE(d->is_dual) << name_of(e);
            }
            EXPECT_DOUBLE_EQ(e.second ? d->min_val2 : d->min_val, e.lo) << name_of(e) << ": the editor";
            EXPECT_DOUBLE_EQ(e.second ? d->max_val2 : d->max_val, e.hi) << name_of(e) << ": the editor";
            EXPECT_EQ(e.second ? d->frac_digits2 : d->frac_digits, e.decimals) << name_of(e);
            EXPECT_EQ(e.second ? d->has_sign2 : d->has_sign, e.sign) << name_of(e);
            navigator_back();
            awtk_test_pump();
        }
    });
}

/* The ballistic menu shows the wind's clock direction signed, whole
 * degrees half a turn either way: its ends are the row's one turn. */
TEST(EditorLimits, TheSignedWindDirectionSpansTheRowsTurn)
{
    const vesk_profile_field &f = vesk_profile_fields[VESK_PF_WIND_ANGLE];
    EXPECT_DOUBLE_EQ(f.lo, 0);
    EXPECT_NEAR(f.hi + 0.1, 360, 1e-9) << "the clock direction stops a tenth short of the turn";
    sightui_test::in_gui_child([] {
        boot_to_home();
        for (Info_ballistics &p : info) p.ballistics_sw = 1;
        open("ballistic_menu");
        const digit_param_t *d = editor_of("ballistic_menu", 7);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->is_dual);
        EXPECT_DOUBLE_EQ(d->min_val2, -180);
        EXPECT_DOUBLE_EQ(d->max_val2, 180);
        EXPECT_EQ(d->frac_digits2, 0);
        EXPECT_TRUE(d->has_sign2);
    });
}

/* The zero panel's distance editor keeps 11..1500 in the unit shown: the
 * slot's distance row and the group's zero range row are that. All zeros
 * commit the least, all the digits the panel offers the most. */
TEST(EditorLimits, TheZeroDistanceEditorCommitsTheEndsOfItsRows)
{
    EXPECT_DOUBLE_EQ(vesk_zero_fields[VESK_ZF_DISTANCE].lo, 11);
    EXPECT_DOUBLE_EQ(vesk_zero_fields[VESK_ZF_DISTANCE].hi, 1500);
    EXPECT_DOUBLE_EQ(vesk_profile_fields[VESK_PF_ZERO_RANGE].lo, 11);
    EXPECT_DOUBLE_EQ(vesk_profile_fields[VESK_PF_ZERO_RANGE].hi, 1500);
    struct Case {
        const char *keys; /* after ',' on the distance row, from 0100 */
        int want;
    } cases[] = {{"]5,", 11}, {"5,", 1500}}; /* 0000; 8100, the thousands digit wrapping to 8 */
    for (const Case &c : cases) {
        sightui_test::in_gui_child([&] {
            boot_to_home();
            Qel_Cursor_Zero *slot = ui_current_zero_point();
            slot->u16IrCursorDistance = 100;
            open("QZ_reticle_zero_child", (intptr_t)1);
            press(',');
            press(c.keys);
            EXPECT_EQ(ui_current_zero_point()->u16IrCursorDistance, c.want) << c.keys;
            EXPECT_EQ(ui_current_profile()->gun.scope.zeroRange, c.want) << c.keys;
        });
    }
}

/* The offset page in MRAD keeps what it shows: its MRAD row taken inward
 * to the hundredth, 29.06 either way, whatever the digits typed. */
TEST(EditorLimits, TheOffsetPageHoldsAnMradOffsetToItsRowAsShown)
{
    const vesk_profile_field &f = vesk_profile_fields[VESK_PF_OFFSET_VERTICAL_MRAD];
    EXPECT_DOUBLE_EQ(floor(f.hi * 100) / 100, 29.06);
    EXPECT_DOUBLE_EQ(ceil(f.lo * 100) / 100, -29.06);
    struct Case {
        const char *keys; /* from the unit row, the vertical offset at 0 */
        double want;
    } cases[] = {{"5,3]5]5]5]5.", -29.06}, {"5,]5]5]5]5.", 29.06}}; /* -99.99, 99.99 */
    for (const Case &c : cases) {
        sightui_test::in_gui_child([&] {
            boot_to_home();
            for (Info_ballistics &p : info) p.gun.bullet.zeroOffsetUnit = MRAD;
            open("bullistic_lens");
            press(c.keys);
            const Info_bullet &b = ui_current_profile()->gun.bullet;
            EXPECT_DOUBLE_EQ(b.zeroOffsetVerticalMRAD, c.want) << c.keys;
            EXPECT_TRUE(vesk_pf_in_limits(&vesk_profile_fields[VESK_PF_OFFSET_VERTICAL_MOA], b.zeroOffsetVerticalMOA));
        });
    }
}

namespace {

/* One value row of the image menu and of the quick image menu, which
 * list the same settings in the same order: the setting it steps and the
 * range and default (what a value beyond the range shows as) both pages
 * give it. */
struct SettingRow {
    int row;
    char *field;
    const vesk_settings_limit *limit;
    int lo, hi, def;
};

// clang-format off
const SettingRow k_settings[] = {
    {1, &stDevStatus.s8IrScene, &vesk_settings_ir_scene, 1, 3, 1},
    {2, &stDevStatus.s8IrPolarity, &vesk_settings_ir_polarity, 0, 4, 0},
    {3, &stDevStatus.s8IrBrightness, &vesk_settings_ir_brightness, 1, 10, 5},
    {4, &stDevStatus.s8IrContrast, &vesk_settings_ir_contrast, 1, 10, 5},
    {5, &stDevStatus.s8IrEnchance, &vesk_settings_ir_enhance, 1, 5, 3},
    {6, &stDevStatus.s8ScreenBrightness, &vesk_settings_screen_brightness, 1, 10, 5},
};
// clang-format on

const char *const k_image_pages[] = {"image_menu", "QZ_shortcut_menu"};

/* The page open on its row, the field holding stored when it opens: the
 * quick menu reads its values as it opens, from the home page with OK. */
void open_on_row(const char *page, const SettingRow &s, int stored)
{
    boot_to_home();
    *s.field = (char)stored;
    if (std::string(page) == "QZ_shortcut_menu")
        press(',');
    else
        open(page);
    ASSERT_EQ(top(), page);
    for (int r = 1; r < s.row; r++) press('5');
}

} // namespace

/* Each end wraps to the other, and a value beyond the range steps from the
 * default: the editor's range and default are those of the setting's row,
 * which sightd's doors and load hold config.ini to. */
TEST(EditorLimits, EachImageMenuRowStepsWithinItsSettingsRow)
{
    struct Probe {
        const char *what;
        int (*from)(const SettingRow &);
        char key;
        int (*want)(const SettingRow &);
    };
    const Probe probes[] = {
        {"the top wraps to the bottom", [](const SettingRow &s) { return s.hi; }, ']',
         [](const SettingRow &s) { return s.lo; }},
        {"the bottom wraps to the top", [](const SettingRow &s) { return s.lo; }, '[',
         [](const SettingRow &s) { return s.hi; }},
        {"beyond the top steps from the default", [](const SettingRow &s) { return s.hi + 1; }, ']',
         [](const SettingRow &s) { return s.def + 1; }},
    };
    for (const SettingRow &s : k_settings) {
        EXPECT_EQ(s.limit->lo, s.lo) << "row " << s.row << ": the settings row";
        EXPECT_EQ(s.limit->hi, s.hi) << "row " << s.row << ": the settings row";
        EXPECT_EQ(s.limit->def, s.def) << "row " << s.row << ": the settings row";
        for (const char *page : k_image_pages) {
            for (const Probe &p : probes) {
                sightui_test::in_gui_child([&] {
                    open_on_row(page, s, p.from(s));
                    press((uint32_t)p.key);
                    EXPECT_EQ((uint8_t)*s.field, p.want(s)) << page << " row " << s.row << ": " << p.what;
                });
            }
        }
    }
}

/* The date page's years, as the page shows them (two digits, 23 to 99):
 * 2023 to 2099, years both clocks keep, ending with the clocks' last, so
 * that stepping the year never leaves a date the clocks refuse. */
TEST(EditorLimits, TheDatePageStepsTheYearsTheClocksKeep)
{
    const int first = 2023, last = 2099;
    EXPECT_EQ(VESK_WALLCLOCK_YEAR_SHOWN_FIRST, first);
    EXPECT_EQ(VESK_WALLCLOCK_YEAR_LAST, last);
    EXPECT_TRUE(vesk_wallclock_valid(0, 0, 0, first, 1, 1));
    EXPECT_TRUE(vesk_wallclock_valid(23, 59, 59, last, 12, 31));
    EXPECT_FALSE(vesk_wallclock_valid(0, 0, 0, last + 1, 1, 1));
    sightui_test::in_gui_child([&] {
        boot_to_home();
        open("DataTime");
        /* The field opens on the year: step it to its top and over. */
        for (int i = 0; i < 100 && node("label_year").text != "99"; i++) press('3');
        ASSERT_EQ(node("label_year").text, std::to_string(last % 100));
        press('3');
        EXPECT_EQ(node("label_year").text, std::to_string(first % 100));
        press('5');
        EXPECT_EQ(node("label_year").text, std::to_string(last % 100));
    });
}
