// The date and time page.
#include "date_time_page.h"

#include <stdio.h>
#include <time.h>

#include "list_menu.h"
#include "navigator.h"
#include "page_state.h"
#include "pages.h"
#include "ui_keys.h"
#include "ui_model.h"
#include "utils_common.h"
#include "vesk_log.h"
#include "vesk_page.h"
#include "vesk_wallclock.h"

/* The fields shown: the first day of the pages' first year, 00:00:00,
 * until the clock is read once; an opening that cannot read the clock
 * shows what the last one left. */
static int year = VESK_WALLCLOCK_YEAR_SHOWN_FIRST;
static uint8_t month = 1, day = 1, hour, minute, second;
/* The window's: the field being changed, and the fields and the toolkit's
 * clock as the page opened, so that leaving can tell whether anything was
 * set and how long the clock ran on while the page stood open. */
#define DATE_STATE_KEY "date_state"

enum { FIELD_YEAR = 1, FIELD_MONTH, FIELD_DAY, FIELD_HOUR, FIELD_MINUTE, FIELD_SECOND };
#define FIELD_COUNT 6
#define SEL_Y 244
#define SEL_W 42
#define SEL_H 48
#define ARROW_DX 9
#define ARROW_Y 216
#define ARROW_W 24
#define ARROW_H 104

struct DateTimeState {
    uint8_t field = FIELD_YEAR;
    struct tm opened = {};
    uint64_t opened_at_ms = 0;
};

static const int s_x_positions[FIELD_COUNT] = {154, 228, 296, 377, 444, 511};
static const char *const s_labels[FIELD_COUNT] = {"label_year", "label_month",  "label_day",
                                                  "label_hour", "label_minute", "label_second"};

static void write_field(widget_t *win, int field)
{
    char text[8];
    switch (field) {
    case FIELD_YEAR:
        snprintf(text, sizeof text, "%d", year % 100);
        break;
    case FIELD_MONTH:
        snprintf(text, sizeof text, "%02d", month);
        break;
    case FIELD_DAY:
        snprintf(text, sizeof text, "%02d", day);
        break;
    case FIELD_HOUR:
        snprintf(text, sizeof text, "%02d", hour);
        break;
    case FIELD_MINUTE:
        snprintf(text, sizeof text, "%02d", minute);
        break;
    default:
        snprintf(text, sizeof text, "%02d", second);
        break;
    }
    vesk_page_set_text(win, s_labels[field - 1], text);
}

static void draw_selection(widget_t *win, uint8_t field)
{
    int x = s_x_positions[(field - 1) % FIELD_COUNT];
    vesk_page_move_resize(win, "view_sel", x, SEL_Y, SEL_W, SEL_H);
    vesk_page_move_resize(win, "view_arrow", x + ARROW_DX, ARROW_Y, ARROW_W, ARROW_H);
    vesk_page_set_image(win, "image_arrow_up", "ic_stepper2_up_def");
    vesk_page_set_image(win, "image_arrow_down", "ic_stepper2_down_def");
}

static int wrap(int value, int low, int high)
{
    if (value < low) return high;
    return value > high ? low : value;
}

/* A month or year step may leave the day past the month's end (31 in
 * February): the day is brought back to the month's last day, so an
 * impossible date never reaches the clocks. */
static void recheck_day(widget_t *win)
{
    int last = vesk_wallclock_days_in_month(year, month);
    if (day > last) {
        day = (uint8_t)last;
        write_field(win, FIELD_DAY);
    }
}

static void step(widget_t *win, uint8_t field, int delta)
{
    vesk_page_set_image(win, "image_arrow_up", delta > 0 ? "ic_stepper2_up_sel" : "ic_stepper2_up_def");
    vesk_page_set_image(win, "image_arrow_down", delta < 0 ? "ic_stepper2_down_sel" : "ic_stepper2_down_def");
    switch (field) {
    case FIELD_YEAR:
        year = wrap(year + delta, VESK_WALLCLOCK_YEAR_SHOWN_FIRST, VESK_WALLCLOCK_YEAR_LAST);
        break;
    case FIELD_MONTH:
        month = (uint8_t)wrap(month + delta, 1, 12);
        break;
    case FIELD_DAY:
        day = (uint8_t)wrap(day + delta, 1, vesk_wallclock_days_in_month(year, month));
        break;
    case FIELD_HOUR:
        hour = (uint8_t)((hour + 24 + delta) % 24);
        break;
    case FIELD_MINUTE:
        minute = (uint8_t)((minute + 60 + delta) % 60);
        break;
    case FIELD_SECOND:
        second = (uint8_t)((second + 60 + delta) % 60);
        break;
    default:
        return;
    }
    write_field(win, field);
    if (field == FIELD_YEAR || field == FIELD_MONTH) recheck_day(win);
}

static struct tm shown_fields(void) { return vesk_wallclock_fields(hour, minute, second, year, month, day); }

struct tm vesk_date_to_write(const struct tm *set, uint64_t open_ms)
{
    struct tm fields = *set;
    time_t at = timegm(&fields) + (time_t)(open_ms / 1000);
    struct tm out = {};
    gmtime_r(&at, &out);
    return out;
}

bool vesk_date_fields_differ(const struct tm *a, const struct tm *b)
{
    return a->tm_year != b->tm_year || a->tm_mon != b->tm_mon || a->tm_mday != b->tm_mday ||
           a->tm_hour != b->tm_hour || a->tm_min != b->tm_min || a->tm_sec != b->tm_sec;
}

static void write_clock(const struct tm *t)
{
    int y = t->tm_year + 1900, mon = t->tm_mon + 1;
    /* The page's fields stay within its years, but the time the page stood
     * open can carry the last second of 2099 past what the clocks keep. */
    if (!vesk_wallclock_valid(t->tm_hour, t->tm_min, t->tm_sec, y, mon, t->tm_mday)) {
        vesk_log_printf(VESK_LOG_ERROR, "date_page",
                        "date %04d-%02d-%02d %02d:%02d:%02d from the date page refused: not a real date and time "
                        "(years %d..%d); clock not set",
                        y, mon, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec, VESK_WALLCLOCK_YEAR_FIRST,
                        VESK_WALLCLOCK_YEAR_LAST);
        return;
    }
    if (rtc_set_time(t->tm_hour, t->tm_min, t->tm_sec, y, mon, t->tm_mday) == 0)
        printf("rtc time_set_successful!\n");
    if (sys_set_time(t->tm_hour, t->tm_min, t->tm_sec, y, mon, t->tm_mday) == 0)
        printf("sys time_set_successful!\n");
}

void save_datetime(void)
{
    struct tm set = shown_fields();
    write_clock(&set);
}

/* The clocks kept running while the page stood open: writing the fields as
 * read at opening would set them back by that time on every visit. Only a
 * changed field is written, moved on by the time the page was open. */
static void save_on_leaving(widget_t *win)
{
    DateTimeState *state = page_state_of<DateTimeState>(win, DATE_STATE_KEY);
    if (state == NULL) return;
    struct tm set = shown_fields();
    if (!vesk_date_fields_differ(&set, &state->opened)) return;
    struct tm at = vesk_date_to_write(&set, time_now_ms() - state->opened_at_ms);
    write_clock(&at);
}

static ret_t on_date_key(void *ctx, event_t *e)
{
    widget_t *win = WIDGET(ctx);
    key_event_t *key = key_event_cast(e);
    DateTimeState *state = page_state_of<DateTimeState>(win, DATE_STATE_KEY);
    if (key == NULL || state == NULL) return RET_OK;
    uint8_t *field = &state->field;
    switch (key->key) {
    case GUI_KEY_FOCUS_UP_S:
        step(win, *field, 1);
        break;
    case GUI_KEY_FOCUS_DOWN_S:
        step(win, *field, -1);
        break;
    case GUI_KEY_LEFT_S:
        *field = (uint8_t)(*field <= 1 ? FIELD_COUNT : *field - 1);
        draw_selection(win, *field);
        break;
    case GUI_KEY_RIGHT_S:
        *field = (uint8_t)(*field >= FIELD_COUNT ? 1 : *field + 1);
        draw_selection(win, *field);
        break;
    case GUI_KEY_MID_S:
    case GUI_KEY_MID_L:
        save_on_leaving(win);
        list_menu_replace("setting_menu", SETTING_ROW_DATE_TIME);
        break;
    case GUI_KEY_POWER_S:
        save_on_leaving(win);
        vesk_page_go_home();
        break;
    default:
        break;
    }
    return RET_OK;
}

ret_t DataTime_init(widget_t *win, void *ctx)
{
    (void)ctx;
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    DateTimeState *state = page_state_new<DateTimeState>(win, DATE_STATE_KEY);
    draw_selection(win, state->field);
    struct tm *now = NULL;
    if (sys_get_time(&now) == 0 && now != NULL) {
        year = now->tm_year + 1900;
        month = (uint8_t)(now->tm_mon + 1);
        day = (uint8_t)now->tm_mday;
        hour = (uint8_t)now->tm_hour;
        minute = (uint8_t)now->tm_min;
        second = (uint8_t)now->tm_sec;
    }
    state->opened = shown_fields();
    state->opened_at_ms = time_now_ms();
    for (int f = FIELD_YEAR; f <= FIELD_SECOND; f++) write_field(win, f);
    widget_on(win, EVT_KEY_DOWN, on_date_key, win);
    return RET_OK;
}
