// The recoil-activated video menus: "rav_menu" switches the feature and
// sets the seconds kept before and after the shot and the recoil
// sensitivity; "recoil_menu" is the same settings as a five-row page with
// an exit row, whose time rows stand disabled while the feature is off.
// sightd passes every change on to the media process, which records.
#include <stdio.h>

#include "list_menu.h"
#include "pages.h"
#include "ui_keys.h"
#include "ui_senders.h"
#include "ui_status.h"
#include "utils_common.h"
#include "vesk_page.h"
#include "vesk_settings_limits.h"

// The selection bar moves down one row height per row: row 3 sits at y = (3 - 1) * 56 = 112 in
// both menus.
#define RAV_ROW_H 56
// Width of the recoil_menu selection bar; rav_menu keeps its bar's own width and x.
#define RAV_BAR_W 364
/* Get_StorageData's answer for less than 200 MiB free. */
#define RAV_STORAGE_FULL 1
/* The seconds kept and the sensitivity step over their settings' rows;
 * the seconds shown are 5 for the row's first step, 10, 15. */
#define RAV_TIME_FIRST vesk_settings_shot_time.lo
#define RAV_TIME_LAST vesk_settings_shot_time.hi
#define RAV_SENSITIVITY_MIN vesk_settings_recoil_sensitivity.lo
#define RAV_SENSITIVITY_MAX vesk_settings_recoil_sensitivity.hi

/* The switch goes on only with room for the clips. */
static void recoil_switch_on_if_room(void)
{
    // Only the return value decides; the used and total figures it fills are not read.
    int used = 0, total = 0;
    // Storage is checked only when the toggle has just turned the switch on; turning it off never
    // asks. The state is put back to 0 before the caller sends RECOIL_SWITCH, so a full card sends
    // "off".
    if (stDevStatus.s8RecoilState == 1 && Get_StorageData(&used, &total) == RAV_STORAGE_FULL)
        stDevStatus.s8RecoilState = 0;
}

/* Seconds before or after the shot: 5, 10 or 15 (stored 0..2), gap
 * between the number and the unit. */
static void write_seconds(widget_t *value, char stored, const char *gap)
{
    if (value == NULL) return;
    // Read as unsigned so the value runs 0..255 and is never negative; the seconds shown are 5 * v
    // + 5, e.g. stored 2 gives 15.
    int v = (uint8_t)stored;
    char text[24];
    vesk_format_measure(text, sizeof text, "%.0f", 5 * v + 5, gap, "unit_second");
    widget_set_text_utf8(value, text);
}

static void write_number(widget_t *value, char stored)
{
    if (value == NULL) return;
    char text[8];
    // Eight bytes hold any unsigned byte value, at most three digits and the terminator.
    snprintf(text, sizeof text, "%d", (int)(uint8_t)stored);
    widget_set_text_utf8(value, text);
}

static void write_switch(widget_t *value)
{
    // A missing widget is skipped; the text follows only whether the global switch equals 1.
    if (value != NULL) widget_set_text_utf8(value, list_menu_switch_text(stDevStatus.s8RecoilState == 1));
}

/* ---- rav_menu ---- */

typedef void (*rav_menu_key_t)(widget_t *win, widget_t *value, uint32_t key);
typedef void (*rav_menu_init_t)(widget_t *win, widget_t *value);

typedef struct {
    const char *label_name;
    const char *value_name;
    rav_menu_key_t on_key_event;
    rav_menu_init_t on_init;
} rav_menu_item_t;

#define RAV_MENU_ROWS 4

// One-based row shared with list_menu through s_rav_menu's pointer; file-static, so it outlives
// the window and is reset at each init.
static int32_t rav_menu_index = 1;

static void rav_key_switch(widget_t *win, widget_t *value, uint32_t key)
{
    (void)win, (void)value, (void)key;
    // Any value other than 1 counts as off and becomes 1; the room check below may turn it
    // straight back to 0.
    stDevStatus.s8RecoilState = stDevStatus.s8RecoilState == 1 ? 0 : 1;
    recoil_switch_on_if_room();
    GUI_SEND_RECOIL_MSG(RECOIL_SWITCH);
}

/* '[' one back, ']' and ',' one on, over first..last with wrap; a value
 * beyond them steps in from the far end. */
static void step_over(char *stored, int first, int last, int item, uint32_t key)
{
    // GUI_KEY_LEFT_S steps back and every other key steps forward. With first 0 and last 2: 0 back
    // gives 2, 2 forward gives 0, and an out-of-range 7 gives 2 going back or 0 going forward.
    int v = (uint8_t)*stored;
    if (key == GUI_KEY_LEFT_S)
        v = v <= first || v > last ? last : v - 1;
    else
        v = v >= first && v < last ? v + 1 : first;
    *stored = (char)v;
    // The item is sent after every step, even when the stored value comes out unchanged.
    GUI_SEND_RECOIL_MSG(item);
}

static void step_seconds(char *stored, int item, uint32_t key)
{
    step_over(stored, RAV_TIME_FIRST, RAV_TIME_LAST, item, key);
}

static void rav_key_before(widget_t *win, widget_t *value, uint32_t key)
{
    (void)win, (void)value;
    step_seconds(&stDevStatus.s8RecoilBefore, RECOIL_BEFORE, key);
}

static void rav_key_after(widget_t *win, widget_t *value, uint32_t key)
{
    (void)win, (void)value;
    step_seconds(&stDevStatus.s8RecoilAfter, RECOIL_AFTER, key);
}

static void rav_key_sensitivity(widget_t *win, widget_t *value, uint32_t key)
{
    (void)win, (void)value;
    step_over(&stDevStatus.s8RecoilSensitivity, RAV_SENSITIVITY_MIN, RAV_SENSITIVITY_MAX, RECOIL_SENSITIVITY, key);
}

static void rav_init_switch(widget_t *win, widget_t *value)
{
    (void)win;
    write_switch(value);
}
static void rav_init_before(widget_t *win, widget_t *value)
{
    (void)win;
    write_seconds(value, stDevStatus.s8RecoilBefore, "");
}
static void rav_init_after(widget_t *win, widget_t *value)
{
    (void)win;
    write_seconds(value, stDevStatus.s8RecoilAfter, "");
}
static void rav_init_sensitivity(widget_t *win, widget_t *value)
{
    (void)win;
    write_number(value, stDevStatus.s8RecoilSensitivity);
}

static const rav_menu_item_t s_rav_menu_items[RAV_MENU_ROWS] = {
    {"label_compass_Switch_name", "label_compass_Switch_value", rav_key_switch, rav_init_switch},
    {"label_time_before_recoil_name", "label_time_before_recoil_value", rav_key_before, rav_init_before},
    {"label_time_after_recoil_name", "label_time_after_recoil_value", rav_key_after, rav_init_after},
    {"label_sensitivity_name", "label_sensitivity_value", rav_key_sensitivity, rav_init_sensitivity},
};

static void rav_menu_draw(widget_t *win)
{
    int32_t i = rav_menu_index;
    widget_t *bar = vesk_page_widget(win, "view_rav_sel");
    // Only y changes; the bar keeps the x it was laid out with.
    if (bar != NULL) widget_move(bar, bar->x, (i - 1) * RAV_ROW_H);
    for (int r = 0; r < RAV_MENU_ROWS; r++) {
        const rav_menu_item_t *row = &s_rav_menu_items[r];
        bool_t selected = r + 1 == i;
        // Every row's value is rewritten on each draw, not just the selected row's, so a toggle or
        // step shows on the next redraw.
        row->on_init(win, vesk_page_widget(win, row->value_name));
        vesk_page_set_style(win, row->label_name, selected ? LIST_MENU_LABEL_SEL : LIST_MENU_LABEL_DEF);
        vesk_page_set_style(win, row->value_name, selected ? LIST_MENU_VALUE_SEL : LIST_MENU_VALUE_DEF);
    }
}

static uint32_t rav_menu_rows(void) { return RAV_MENU_ROWS; }

static void rav_menu_row_key(widget_t *win, uint32_t key)
{
    int32_t i = rav_menu_index;
    // Guards the table index: a row outside 1..4 would index past s_rav_menu_items.
    if (i < 1 || i > RAV_MENU_ROWS) return;
    const rav_menu_item_t *row = &s_rav_menu_items[i - 1];
    row->on_key_event(win, vesk_page_widget(win, row->value_name), key);
}

// Hands list_menu the shared index, the row count, the per-row key handler and the draw function;
// the table's other fields are as listed.
static const list_menu_t s_rav_menu = {
    NULL, &rav_menu_index, rav_menu_rows, rav_menu_row_key, rav_menu_draw, TRUE, NULL, NULL, "main_menu", 0, NULL,
};

ret_t rav_menu_init(widget_t *win, void *ctx)
{
    (void)ctx;
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    // Reset before drawing, because rav_menu_draw reads the index to place the bar.
    rav_menu_index = 1;
    rav_menu_draw(win);
    list_menu_bind(win, &s_rav_menu);
    vesk_page_bind_close(win, NULL);
    return RET_OK;
}

/* ---- recoil_menu ---- */

enum { RECOIL_ROW_SWITCH = 1, RECOIL_ROW_BEFORE, RECOIL_ROW_AFTER, RECOIL_ROW_SENSITIVITY, RECOIL_ROW_EXIT };
#define RECOIL_MENU_ROWS 5

static int32_t recoil_menu_index = RECOIL_ROW_SWITCH;

typedef struct {
    const char *label_name;
    const char *value_name; /* NULL for the exit row */
} recoil_menu_item_t;

static const recoil_menu_item_t s_recoil_menu_items[RECOIL_MENU_ROWS] = {
    {"label_recoil_switch", "label_recoil_switch_state"},
    {"label_recoil_before", "label_before_time"},
    {"label_recoil_after", "label_after_time"},
    {"label_recoil_Sensitivity", "label_sensitivity"},
    {"label_recoil_Exit", NULL},
};

static void recoil_menu_draw(widget_t *win)
{
    int32_t i = recoil_menu_index;
    // Unlike rav_menu, the bar is placed and sized each time, at the full row height.
    vesk_page_move_resize(win, "view_recoil_menu_sel", 0, (i - 1) * RAV_ROW_H, RAV_BAR_W, RAV_ROW_H);
    write_switch(vesk_page_widget(win, "label_recoil_switch_state"));
    // A space separates number and unit here, while rav_menu passes an empty gap.
    write_seconds(vesk_page_widget(win, "label_before_time"), stDevStatus.s8RecoilBefore, " ");
    write_seconds(vesk_page_widget(win, "label_after_time"), stDevStatus.s8RecoilAfter, " ");
    write_number(vesk_page_widget(win, "label_sensitivity"), stDevStatus.s8RecoilSensitivity);
    bool_t on = stDevStatus.s8RecoilState == 1;
    for (int r = 0; r < RECOIL_MENU_ROWS; r++) {
        const recoil_menu_item_t *row = &s_recoil_menu_items[r];
        // Rows 2 to 4, the two time rows and sensitivity, depend on the feature; the switch and
        // exit rows never do.
        bool_t timed = r + 1 >= RECOIL_ROW_BEFORE && r + 1 <= RECOIL_ROW_SENSITIVITY;
        // Disabled wins over focused. With the feature off and row 1 chosen, row 1 is focused,
        // rows 2 to 4 disabled and row 5 normal.
        const char *state = timed && !on ? WIDGET_STATE_DISABLE
                            : r + 1 == i ? WIDGET_STATE_FOCUSED
                                         : WIDGET_STATE_NORMAL;
        vesk_page_set_state(win, row->label_name, state);
        if (row->value_name != NULL) vesk_page_set_state(win, row->value_name, state);
    }
}

static uint32_t recoil_menu_rows(void) { return RECOIL_MENU_ROWS; }

/* With the feature off only the switch and the exit can be chosen. */
static ret_t recoil_menu_key_first(widget_t *win, uint32_t key)
{
    // With the feature on, RET_NOT_FOUND leaves every key unhandled here.
    if (stDevStatus.s8RecoilState == 1) return RET_NOT_FOUND;
    if (key != GUI_KEY_FOCUS_UP_S && key != GUI_KEY_FOCUS_DOWN_S) return RET_NOT_FOUND;
    // Up and down both jump between the switch and exit rows. Any row other than the switch, e.g.
    // 3 left selected after switching off, goes to the switch.
    recoil_menu_index = recoil_menu_index == RECOIL_ROW_SWITCH ? RECOIL_ROW_EXIT : RECOIL_ROW_SWITCH;
    recoil_menu_draw(win);
    return RET_OK;
}

static void recoil_menu_row_key(widget_t *win, uint32_t key)
{
    (void)win;
    // Only a short middle press acts, so the step helpers always get GUI_KEY_MID_S and always step
    // forward with wrap.
    if (key != GUI_KEY_MID_S) return;
    switch (recoil_menu_index) {
    case RECOIL_ROW_SWITCH:
        // After switching off, the index stays on the switch row, one of the two rows still
        // choosable.
        stDevStatus.s8RecoilState = stDevStatus.s8RecoilState == 1 ? 0 : 1;
        recoil_switch_on_if_room();
        GUI_SEND_RECOIL_MSG(RECOIL_SWITCH);
        break;
    case RECOIL_ROW_BEFORE:
        step_seconds(&stDevStatus.s8RecoilBefore, RECOIL_BEFORE, key);
        break;
    case RECOIL_ROW_AFTER:
        step_seconds(&stDevStatus.s8RecoilAfter, RECOIL_AFTER, key);
        break;
    case RECOIL_ROW_SENSITIVITY:
        step_over(&stDevStatus.s8RecoilSensitivity, RAV_SENSITIVITY_MIN, RAV_SENSITIVITY_MAX, RECOIL_SENSITIVITY, key);
        break;
    case RECOIL_ROW_EXIT:
        list_menu_replace("main_menu", 0);
        break;
    default:
        break;
    }
}

// Same shape as s_rav_menu, plus recoil_menu_key_first, which handles up and down while the
// feature is off.
static const list_menu_t s_recoil_menu = {
    NULL,
    &recoil_menu_index,
    recoil_menu_rows,
    recoil_menu_row_key,
    recoil_menu_draw,
    TRUE,
    NULL,
    recoil_menu_key_first,
    "main_menu",
    0,
    NULL,
};

ret_t recoil_menu_init(widget_t *win, void *ctx)
{
    (void)ctx;
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    // Each opening starts on the switch row, whatever row the last visit left selected.
    recoil_menu_index = RECOIL_ROW_SWITCH;
    recoil_menu_draw(win);
    list_menu_bind(win, &s_recoil_menu);
    vesk_page_bind_close(win, NULL);
    return RET_OK;
}
