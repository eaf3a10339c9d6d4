// The settings menu.
#include "setting_menu.h"

#include <stdio.h>
#include <string.h>

#include "list_menu.h"
#include "navigator.h"
#include "pages.h"
#include "ui_events.h"
#include "ui_keys.h"
#include "ui_model.h"
#include "ui_senders.h"
#include "ui_status.h"
#include "vesk_debug.h"
#include "vesk_debug_gui.h"
#include "vesk_page.h"
#include "vesk_settings_limits.h"

// Kept between openings; setting_menu_init sets it to 1 or to a returning row.
uint8_t setting_menu_index = 1;

typedef void (*qz_settings_enter_t)(widget_t *win, widget_t *value, uint32_t key);
typedef void (*qz_settings_init_t)(widget_t *win, widget_t *value);

// A settings row: its label and value widget names, a key handler and a refresh of the value from
// its source.
typedef struct {
    const char *label_name;
    const char *value_name;
    qz_settings_enter_t on_enter;
    qz_settings_init_t on_init;
} qz_settings_item_t;

// Eleven rows over pages of six, so rows 1 to 6 are on the first page and rows 7 to 11 on the
// second.
#define SETTING_ROWS 11
#define SETTING_PAGE_ROWS 6
// Row height and bar width in pixels, used to place the selection bar.
#define SETTING_ROW_H 56
#define SETTING_BAR_W 364
#define AUTO_SHUTTER_STEP vesk_settings_auto_shutter_step
#define AUTO_SHUTTER_MIN vesk_settings_auto_shutter.lo
#define AUTO_SHUTTER_MAX vesk_settings_auto_shutter.hi

static void write_switch(widget_t *value, char flag)
{
    // Only a flag of 1 is shown as on; any other value is shown as off.
    if (value != NULL) widget_set_text_utf8(value, list_menu_switch_text(flag == 1));
}

/* A switch row: any of its keys inverts the flag and sends it. */
static void toggle(widget_t *value, char *flag, void (*send)(void))
{
    *flag = *flag == 1 ? 0 : 1;
    // The flag has already flipped here, 1 to 0 and anything else, 2 included, to 1; the text is
    // rewritten after the send.
    send();
    write_switch(value, *flag);
}

static void send_video_out(void) { GUI_SEND_BASIC_FUNCTION_MSG(BASIC_CVBS_MODE); }
static void send_micro(void) { GUI_SEND_BASIC_FUNCTION_MSG(BASIC_MICRO); }
static void send_protect(void) { GUI_SEND_INFRARED_MSG(INFRARED_LIGHTPAOTECT); }

static void init_video(widget_t *win, widget_t *value)
{
    (void)win;
    write_switch(value, stDevStatus.s8VideoOut);
}
static void enter_video(widget_t *win, widget_t *value, uint32_t key)
{
    (void)win, (void)key;
    toggle(value, &stDevStatus.s8VideoOut, send_video_out);
}

static void init_auto_shutter(widget_t *win, widget_t *value)
{
    (void)win;
    char text[8];
    // Read unsigned, so a stored -1 shows as 255 rather than a negative number.
    snprintf(text, sizeof text, "%d", (int)(uint8_t)stDevStatus.s8AutoShutter);
    if (value != NULL) widget_set_text_utf8(value, text);
}

int setting_auto_shutter_step(uint8_t stored, uint32_t key)
{
    // With the step of 5 over 0..30 named in the header, a stored 17 rounds to 15, so left gives
    // 10 and right 20; a stored 200 clamps to 30.
    int v = stored - stored % AUTO_SHUTTER_STEP;
    if (v > AUTO_SHUTTER_MAX) v = AUTO_SHUTTER_MAX;
    // Only short left steps down, wrapping 0 to 30; any other key steps up, wrapping 30 to 0.
    if (key == GUI_KEY_LEFT_S) return v <= AUTO_SHUTTER_MIN ? AUTO_SHUTTER_MAX : v - AUTO_SHUTTER_STEP;
    return v >= AUTO_SHUTTER_MAX ? AUTO_SHUTTER_MIN : v + AUTO_SHUTTER_STEP;
}

static void enter_auto_shutter(widget_t *win, widget_t *value, uint32_t key)
{
    // Passed through uint8_t so a stored char above 127 is not read as negative.
    stDevStatus.s8AutoShutter = (char)setting_auto_shutter_step((uint8_t)stDevStatus.s8AutoShutter, key);
    GUI_SEND_INFRARED_MSG(INFRARED_AUTOSHUTTER);
    // The label is rewritten from the mirror, so it shows what was stored.
    init_auto_shutter(win, value);
}

static void init_micro(widget_t *win, widget_t *value)
{
    (void)win;
    write_switch(value, stDevStatus.s8MicroSwitch);
}
static void enter_micro(widget_t *win, widget_t *value, uint32_t key)
{
    (void)win, (void)key;
    toggle(value, &stDevStatus.s8MicroSwitch, send_micro);
}

static void init_protect(widget_t *win, widget_t *value)
{
    (void)win;
    write_switch(value, stDevStatus.s8Stronglight_protect);
}
static void enter_protect(widget_t *win, widget_t *value, uint32_t key)
{
    (void)win, (void)key;
    toggle(value, &stDevStatus.s8Stronglight_protect, send_protect);
}

static void init_nothing(widget_t *win, widget_t *value) { (void)win, (void)value; }

/* Setting the clock while a video is written would cut its time line. */
static void enter_date_time(widget_t *win, widget_t *value, uint32_t key)
{
    (void)win, (void)value;
    if (!list_menu_is_link_key(key)) return;
    // Either the UI recording state or vesk_rav_recording is enough to raise the recording tip
    // instead of opening the clock page.
    if (stUIStatus.s8RecordingState == 1 || vesk_rav_recording) {
        event_distrubution(UI_EVT(UI_EV_RECORDING_TIP));
        return;
    }
    list_menu_replace("DataTime", 0);
}

static void enter_reset(widget_t *win, widget_t *value, uint32_t key)
{
    (void)win, (void)value;
    if (list_menu_is_link_key(key)) list_menu_replace("restore_factory", 0);
}

/* The languages the row steps through (right and OK forward, left back),
 * each named in its own words: a shooter who cannot read the language in
 * force must still find his own, and from any of them reach the others. */
typedef struct {
    int8_t code; /* s8Language */
    const char *language;
    const char *country;
    const char *own_name;
} setting_language_t;

// The array order sets the stepping order, not the codes: right goes from en to ru to zh, although
// zh has code 1 and ru code 2.
static const setting_language_t s_languages[] = {
    {0, "en", "US", "English"},
    {2, "ru", "RU", "Русский"},
    {1, "zh", "CN", "中文"},
};
#define LANGUAGE_COUNT ((int)(sizeof s_languages / sizeof s_languages[0]))
// One entry for each value the language setting can hold.
static_assert(LANGUAGE_COUNT == vesk_settings_language.hi - vesk_settings_language.lo + 1,
              "a row for each language the setting holds");

/* The row of the locale in force, -1 for a locale of none of them. */
static int language_in_force(void)
{
    // Only the language part of the locale is compared; the country is ignored.
    const char *lang = locale_info()->language;
    for (int i = 0; i < LANGUAGE_COUNT; i++)
        if (strcmp(lang, s_languages[i].language) == 0) return i;
    return -1;
}

static void init_language(widget_t *win, widget_t *value)
{
    (void)win;
    if (value == NULL) return;
    int at = language_in_force();
    // If the locale matches no entry, the stored code picks one; if that matches none either, the
    // first entry is shown.
    for (int i = 0; at < 0 && i < LANGUAGE_COUNT; i++)
        if (s_languages[i].code == stDevStatus.s8Language) at = i;
    widget_set_text_utf8(value, s_languages[at < 0 ? 0 : at].own_name);
}

static void init_all(widget_t *win);

static void enter_language(widget_t *win, widget_t *value, uint32_t key)
{
    int at = language_in_force();
    if (at >= 0) {
        // Left adds count - 1 modulo count, so with three entries left from 0 gives 2; right, OK
        // and any other key step forward by one.
        int step = key == GUI_KEY_LEFT_S ? LANGUAGE_COUNT - 1 : 1;
        const setting_language_t *next = &s_languages[(at + step) % LANGUAGE_COUNT];
        // The locale changes first and the stored code follows, so the two agree; when the locale
        // matches no entry neither changes, yet the message below is still sent.
        locale_info_change(locale_info(), next->language, next->country);
        stDevStatus.s8Language = next->code;
    } else {
        log_debug("change language fail\n");
    }
    // Sent whether or not the language changed.
    GUI_SEND_BASIC_FUNCTION_MSG(BASIC_LANGUAGE);
    init_language(win, value);
    /* The switch texts are translated when written. */
    init_all(win);
}

static void enter_info(widget_t *win, widget_t *value, uint32_t key)
{
    (void)win, (void)value;
    if (list_menu_is_link_key(key)) list_menu_replace("Info_menu", 0);
}

static void enter_format(widget_t *win, widget_t *value, uint32_t key)
{
    (void)win, (void)value;
    if (list_menu_is_link_key(key)) list_menu_replace("memory_menu", 0);
}

static void enter_lrf(widget_t *win, widget_t *value, uint32_t key)
{
    (void)win, (void)value;
    if (!list_menu_is_link_key(key)) return;
    // The rangefinder menu always opens on its first row from here.
    lrf_menu_index = 1;
    list_menu_replace("lrf_menu", 0);
}

static void init_debug(widget_t *win, widget_t *value)
{
    (void)win;
    // Shown from vesk_debug_enabled rather than from a mirror field.
    write_switch(value, vesk_debug_enabled() ? 1 : 0);
}

/* The value follows the reply (user event 75), not the request. */
static void enter_debug(widget_t *win, widget_t *value, uint32_t key)
{
    (void)win, (void)value, (void)key;
    // Requests the opposite of the present state; the row text is not changed here.
    vesk_debug_gui_request(vesk_debug_enabled() ? 0 : 1);
}

// The order sets the row numbers that setting_menu_init compares with the SETTING_ROW constants;
// every row has an on_init, with init_nothing for the link rows.
static const qz_settings_item_t s_qz_settings_items[SETTING_ROWS] = {
    {"label_video", "label_video_switch", enter_video, init_video},
    {"label_auto_shutter", "label_auto_shutter_switch", enter_auto_shutter, init_auto_shutter},
    {"label_microphone", "label_microphone_switch", enter_micro, init_micro},
    {"label_ir_protection", "label_ir_protection_switch", enter_protect, init_protect},
    {"label_data_time", "label_data_time_enter", enter_date_time, init_nothing},
    {"label_reset", "label_reset_enter", enter_reset, init_nothing},
    {"label_language", "label_language_state", enter_language, init_language},
    {"label_Info", "label_Info_enter", enter_info, init_nothing},
    {"label_format", "label_format_enter", enter_format, init_nothing},
    {"label_lrf", "label_lrf_enter", enter_lrf, init_nothing},
    {"vesk_label_debug", "vesk_label_debug_value", enter_debug, init_debug},
};

static void init_all(widget_t *win)
{
    for (int r = 0; r < SETTING_ROWS; r++)
        s_qz_settings_items[r].on_init(win, vesk_page_widget(win, s_qz_settings_items[r].value_name));
}

static void setting_menu_draw(widget_t *win)
{
    int i = setting_menu_index;
    for (int r = 0; r < SETTING_ROWS; r++) {
        // Every row is first set to the plain style, so the previous selection is cleared before
        // the new one is marked.
        vesk_page_set_style(win, s_qz_settings_items[r].label_name, LIST_MENU_LABEL_DEF);
        vesk_page_set_style(win, s_qz_settings_items[r].value_name, LIST_MENU_VALUE_DEF);
    }
    // Row 6 is on the first page and row 7 on the second.
    bool_t first_page = i <= SETTING_PAGE_ROWS;
    vesk_page_set_visible(win, "view_page1", first_page);
    vesk_page_set_visible(win, "view_page2", !first_page);
    /* Both pages start their rows, and show their dots, at the same
     * height: turning the page does not move the rows under the eye. */
    vesk_page_move_resize(win, "view_setting_sel", 0, ((i - 1) % SETTING_PAGE_ROWS) * SETTING_ROW_H, SETTING_BAR_W,
                          SETTING_ROW_H);
    vesk_page_set_image(win, "image_page", first_page ? "ic_page1" : "ic_page2");
    vesk_page_move_resize(win, "image_page", 223, 810, 42, 12);
    // The selected row is styled last, over the plain styles set above.
    if (i >= 1 && i <= SETTING_ROWS) {
        vesk_page_set_style(win, s_qz_settings_items[i - 1].label_name, LIST_MENU_LABEL_SEL);
        vesk_page_set_style(win, s_qz_settings_items[i - 1].value_name, LIST_MENU_VALUE_SEL_REGULAR);
    }
}

static uint32_t setting_menu_rows(void) { return SETTING_ROWS; }

static void setting_menu_row_key(widget_t *win, uint32_t key)
{
    int i = setting_menu_index;
    // A key that arrives while the index is outside the rows is ignored.
    if (i < 1 || i > SETTING_ROWS) return;
    const qz_settings_item_t *row = &s_qz_settings_items[i - 1];
    // The value widget is looked up on every key rather than kept from opening.
    row->on_enter(win, vesk_page_widget(win, row->value_name), key);
}

// This menu's uint8_t index goes in the first slot and the second is NULL, the reverse of the
// reticle and quick menus; the sixth slot is FALSE here where they give TRUE.
static const list_menu_t s_setting_menu = {
    &setting_menu_index,
    NULL,
    setting_menu_rows,
    setting_menu_row_key,
    setting_menu_draw,
    FALSE,
    NULL,
    NULL,
    "main_menu",
    0,
    NULL,
};

// Runs for UI_EV_DEBUG_MODE with the window as ctx and refreshes only the debug row.
static ret_t on_debug_mode(void *ctx, event_t *e)
{
    (void)e;
    widget_t *win = WIDGET(ctx);
    init_debug(win, vesk_page_widget(win, "vesk_label_debug_value"));
    return RET_OK;
}

ret_t setting_menu_init(widget_t *win, void *ctx)
{
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    init_all(win);
    intptr_t row = (intptr_t)ctx;
    // Only the link rows whose pages come back count; any other context, 0 included, opens at row
    // 1, while SETTING_ROW_LRF opens with the rangefinder row selected.
    bool_t returning = row == SETTING_ROW_DATE_TIME || row == SETTING_ROW_RESET || row == SETTING_ROW_INFO ||
                       row == SETTING_ROW_FORMAT || row == SETTING_ROW_LRF;
    setting_menu_index = returning ? (uint8_t)row : 1;
    setting_menu_draw(win);
    list_menu_bind(win, &s_setting_menu);
    static const int events[] = {UI_EV_DEBUG_MODE};
    // Subscribed before the request below, so an event sent in reply to it is caught by
    // on_debug_mode.
    vesk_page_subscribe(win, events, ARRAY_SIZE(events), on_debug_mode);
    vesk_page_bind_close(win, NULL);
    vesk_debug_gui_request(255);
    return RET_OK;
}
