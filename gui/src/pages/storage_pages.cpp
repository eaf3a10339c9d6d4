// The storage, reset and power pages.
#include "storage_pages.h"

#include <stdio.h>
#include <string.h>

#include "list_menu.h"
#include "navigator.h"
#include "page_state.h"
#include "pages.h"
#include "ui_events.h"
#include "ui_keys.h"
#include "ui_model.h"
#include "ui_senders.h"
#include "ui_status.h"
#include "utils_common.h"
#include "vesk_page.h"

/* A format or reset window's pending one-shot request timer (0: none). */
#define STORAGE_REQUEST_TIMER_KEY "storage_request_timer"

/* Operation of the recording request (kind 0) that ends a recording. */
#define TAP_RECORD_STOP 1
/* Persistence reasons of the power-off requests. */
#define VESK_REASON_LOW_BATTERY 3
#define VESK_REASON_LOW_TEMPERATURE 4
/* Lifecycle outcome and the reason that marks the boot report. */
#define VESK_OUTCOME_RECOVERY_REQUIRED 2
#define VESK_REASON_BOOT 9
// Waits before the format and reset requests go out, the step of the power-off countdowns, and how
// long the ballistic tip stays before it leaves.
#define FORMAT_DELAY_MS 200
#define RESET_DELAY_MS 1000
#define COUNTDOWN_TICK_MS 1000
#define TIP_MS 2000

/* ---- two-choice pages ---- */

/* The chosen button of an open two-choice page, its window's: 1 Format or
 * OK, 0 Cancel (chosen when the page opens). Each page uses its own. */
typedef struct two_choice_state_t {
    // One chosen button per page, so the three pages share one state type under one key; each
    // two_choice_t picks its own field through a member pointer.
    uint8_t emory_index;
    uint8_t QZ_format_index;
    uint8_t QZ_reset_index;
} two_choice_state_t;
#define TWO_CHOICE_STATE_KEY "two_choice_state"

// Describes one two-choice page: which state field holds its choice, the widget names of its yes
// button and label, and what yes and cancel do. The Cancel widgets are named the same on every
// page.
typedef struct {
    uint8_t two_choice_state_t::*index;
    const char *yes_view, *yes_label;
    void (*on_yes)(void);
    void (*on_cancel)(void);
} two_choice_t;

/* The page's chosen button in win's state. */
static uint8_t *choice_of(widget_t *win, const two_choice_t *page)
{
    // NULL when the window holds no state under the key; draw_choice then shows Cancel focused and
    // two_choice_key ignores every key.
    two_choice_state_t *st = page_state_of<two_choice_state_t>(win, TWO_CHOICE_STATE_KEY);
    return st != NULL ? &(st->*page->index) : NULL;
}

static void draw_choice(widget_t *win, const two_choice_t *page)
{
    const uint8_t *choice = choice_of(win, page);
    // Any value but 1, or no state at all, counts as Cancel, so exactly one of the two buttons is
    // drawn focused.
    bool_t yes = choice != NULL && *choice == 1;
    vesk_page_set_state(win, page->yes_view, yes ? WIDGET_STATE_FOCUSED : WIDGET_STATE_NORMAL);
    vesk_page_set_state(win, page->yes_label, yes ? WIDGET_STATE_FOCUSED : WIDGET_STATE_NORMAL);
    vesk_page_set_state(win, "view_Cancel", yes ? WIDGET_STATE_NORMAL : WIDGET_STATE_FOCUSED);
    vesk_page_set_state(win, "label_Cancel", yes ? WIDGET_STATE_NORMAL : WIDGET_STATE_FOCUSED);
}

// Returns RET_STOP for the keys it handles so they go no further, and RET_OK for every other key
// so they pass on.
static ret_t two_choice_key(widget_t *win, const two_choice_t *page, uint32_t key)
{
    uint8_t *choice = choice_of(win, page);
    if (choice == NULL) return RET_OK;
    switch (key) {
    case GUI_KEY_FOCUS_UP_S:
    case GUI_KEY_FOCUS_DOWN_S:
    case GUI_KEY_LEFT_S:
    case GUI_KEY_RIGHT_S:
        *choice = *choice ? 0 : 1;
        draw_choice(win, page);
        break;
    case GUI_KEY_MID_S:
        if (*choice == 1)
            page->on_yes();
        else
            page->on_cancel();
        break;
    // A long press of the middle key cancels whatever button is chosen.
    case GUI_KEY_MID_L:
        page->on_cancel();
        break;
    case GUI_KEY_POWER_S:
        vesk_page_go_home();
        break;
    default:
        return RET_OK;
    }
    return RET_STOP;
}

static void open_format_confirmation(void) { navigator_to("memory_format_sel"); }

static void back_to_format_row(void) { list_menu_replace("setting_menu", SETTING_ROW_FORMAT); }

static void open_formatting(void) { navigator_to("memory_format_restart"); }

static void back_to_storage(void) { navigator_back(); }

static void open_restoring(void) { navigator_to("restoring"); }

static void back_to_reset_row(void) { list_menu_replace("setting_menu", SETTING_ROW_RESET); }

// Memory menu: Format opens the confirmation, cancel puts the setting menu back on its format row.
// Confirmation: OK opens the formatting page, cancel goes back. Reset: OK opens the restoring
// page, cancel returns to the reset row.
static const two_choice_t s_memory_menu = {&two_choice_state_t::emory_index, "view_Format", "label_Format",
                                           open_format_confirmation, back_to_format_row};
static const two_choice_t s_format_sel = {&two_choice_state_t::QZ_format_index, "view_OK", "label_OK", open_formatting,
                                          back_to_storage};
static const two_choice_t s_restore = {&two_choice_state_t::QZ_reset_index, "view_OK", "label_OK", open_restoring,
                                       back_to_reset_row};

// Each handler ties the window to its page description; a non-key event goes on with RET_OK.
static ret_t on_memory_menu_key(void *ctx, event_t *e)
{
    key_event_t *key = key_event_cast(e);
    return key != NULL ? two_choice_key(WIDGET(ctx), &s_memory_menu, key->key) : RET_OK;
}

static ret_t on_format_sel_key(void *ctx, event_t *e)
{
    key_event_t *key = key_event_cast(e);
    return key != NULL ? two_choice_key(WIDGET(ctx), &s_format_sel, key->key) : RET_OK;
}

static ret_t on_restore_key(void *ctx, event_t *e)
{
    key_event_t *key = key_event_cast(e);
    return key != NULL ? two_choice_key(WIDGET(ctx), &s_restore, key->key) : RET_OK;
}

static ret_t open_two_choice(widget_t *win, const two_choice_t *page, event_func_t on_key)
{
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    // The state is made before the first draw so draw_choice finds it; when it cannot be made the
    // page returns RET_OOM with no keys bound.
    return_value_if_fail(page_state_new<two_choice_state_t>(win, TWO_CHOICE_STATE_KEY) != NULL, RET_OOM);
    draw_choice(win, page);
    vesk_page_bind_named_keys(win, on_key);
    return RET_OK;
}

ret_t memory_menu_init(widget_t *win, void *ctx)
{
    (void)ctx;
    ret_t ret = open_two_choice(win, &s_memory_menu, on_memory_menu_key);
    if (ret != RET_OK) return ret;
    storage_show_usage(win, "label_storage_used", "label_storage_total", "", "unit_gb");
    return RET_OK;
}

ret_t memory_format_sel_init(widget_t *win, void *ctx)
{
    (void)ctx;
    return open_two_choice(win, &s_format_sel, on_format_sel_key);
}

ret_t restore_factory_init(widget_t *win, void *ctx)
{
    (void)ctx;
    return open_two_choice(win, &s_restore, on_restore_key);
}

/* ---- formatting and resetting ---- */

static void stop_recording(void)
{
    if (stUIStatus.s8RecordingState == 1) GUI_SEND_TAP_VIDEO_MSG(TAP_VIDEO_RECORD, TAP_RECORD_STOP, NULL);
}

// The window's pending timer id, or NULL when the window holds no such state.
static uint32_t *request_timer_of(widget_t *win) { return page_state_of<uint32_t>(win, STORAGE_REQUEST_TIMER_KEY); }

/* The window's request timer has fired. */
static void request_timer_done(const timer_info_t *timer)
{
    // The timers return RET_REMOVE, so the id is cleared first; on_request_lifecycle then does not
    // try to remove a timer that has already ended.
    uint32_t *pending = request_timer_of(WIDGET(timer->ctx));
    if (pending != NULL) *pending = 0;
}

static ret_t on_format_timer(const timer_info_t *timer)
{
    request_timer_done(timer);
    GUI_SEND_BASIC_FUNCTION_MSG(BASIC_STORAGE_FORMAT);
    return RET_REMOVE;
}

static ret_t on_reset_timer(const timer_info_t *timer)
{
    request_timer_done(timer);
    GUI_SEND_BASIC_FUNCTION_MSG(BASIC_RESET_MODE);
    return RET_REMOVE;
}

/* The device answers a format or reset with a lifecycle report: anything
 * but a failed save (or the report of a new boot) ends the wait. */
static ret_t on_request_lifecycle(void *ctx, event_t *e)
{
    (void)e;
    widget_t *win = WIDGET(ctx);
    // The page leaves for home unless the device reports recovery required for a reason other than
    // boot. Status 2 with reason 9 goes home; status 2 with any other reason stays and shows the
    // save-failed text.
    if (stUIStatus.vesk_lifecycle_status != VESK_OUTCOME_RECOVERY_REQUIRED ||
        stUIStatus.vesk_lifecycle_reason == VESK_REASON_BOOT) {
        uint32_t *pending = request_timer_of(win);
        // A timer still pending is removed before leaving, so no format or reset request goes out
        // after the page has gone.
        if (pending != NULL && *pending != 0) widget_remove_timer(win, *pending);
        if (pending != NULL) *pending = 0;
        navigator_back_to_home();
        return RET_OK;
    }
    vesk_page_set_text(win, "lable_restoring", locale_info_tr(locale_info(), "vesk_save_failed"));
    return RET_OK;
}

/* The request timers are the window's: a page that goes sends nothing. */
static ret_t on_request_close(void *ctx, event_t *e)
{
    (void)e;
    uint32_t *pending = request_timer_of(WIDGET(ctx));
    if (pending != NULL) *pending = 0;
    return RET_OK;
}

/* A format or reset window: stop recording, save everything, and send
 * the request after delay_ms unless the window goes first. */
static ret_t request_page_open(widget_t *win, timer_func_t on_timer, uint32_t delay_ms)
{
    // The state is made first, so on RET_OOM nothing has been sent. The save request goes out at
    // once and the request only after delay_ms (200 ms for format, 1000 ms for reset).
    uint32_t *pending = page_state_new<uint32_t>(win, STORAGE_REQUEST_TIMER_KEY);
    return_value_if_fail(pending != NULL, RET_OOM);
    GUI_SEND_PARAM_FUNCTION_MSG(SAVE_ALLPARAM);
    *pending = widget_add_timer(win, on_timer, delay_ms);
    static const int events[] = {UI_EV_LIFECYCLE};
    vesk_page_subscribe(win, events, ARRAY_SIZE(events), on_request_lifecycle);
    vesk_page_bind_close(win, on_request_close);
    return RET_OK;
}

ret_t memory_format_restart_init(widget_t *win, void *ctx)
{
    (void)ctx;
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    // Recording stops before the save and the format request; the reset also ends a running recoil
    // recording.
    stop_recording();
    return request_page_open(win, on_format_timer, FORMAT_DELAY_MS);
}

ret_t restoring_init(widget_t *win, void *ctx)
{
    (void)ctx;
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    stop_recording();
    if (vesk_rav_recording) GUI_SEND_RECOIL_MSG(RECOIL_BREAKOUT);
    return request_page_open(win, on_reset_timer, RESET_DELAY_MS);
}

/* ---- automatic power-off ---- */

static const char *const s_power_off_pages[] = {"shut_down_low_power", "shut_down_low_temp"};

/* One power-off countdown at a time, whichever rule opened it: each page is
 * single-instance (its resource says so), and the other power-off page is
 * closed with its timer, so two countdowns never share timer_id_shutdown
 * and the device is asked to power off once. */
static void start_countdown(widget_t *win, timer_func_t tick)
{
    // Power-off windows are found by name; every one other than win is closed with its timer.
    for (size_t i = 0; i < ARRAY_SIZE(s_power_off_pages); i++) {
        widget_t *other = navigator_find_window(s_power_off_pages[i]);
        if (other != NULL && other != win) window_close_force(other);
    }
    // The count starts at 0 so that the first tick, one second on, is step 1.
    stUIStatus.shutdown_count = 0;
    stUIStatus.timer_id_shutdown = widget_add_timer(win, tick, COUNTDOWN_TICK_MS);
}

// Clears the shared id, so code that checks timer_id_shutdown does not take a closed window's
// timer for a running one.
static ret_t on_power_off_close(void *ctx, event_t *e)
{
    (void)ctx, (void)e;
    /* The window's timer ends with it. */
    stUIStatus.timer_id_shutdown = 0;
    return RET_OK;
}

static ret_t on_low_power_tick(const timer_info_t *timer)
{
    widget_t *win = WIDGET(timer->ctx);
    // Step 1 shows the 2 s picture and saves everything; step 2 shows the 1 s picture; step 3
    // stops recordings, blocks up to 1.1 s, clears the id and asks for power-off with reason 3.
    stUIStatus.shutdown_count++;
    switch (stUIStatus.shutdown_count) {
    case 1:
        vesk_page_set_image(win, "image_shutdown", "pic_countdown_2s");
        GUI_SEND_PARAM_FUNCTION_MSG(SAVE_ALLPARAM);
        return RET_REPEAT;
    case 2:
        vesk_page_set_image(win, "image_shutdown", "pic_countdown_1s");
        return RET_REPEAT;
    case 3:
        stop_recording();
        if (vesk_rav_recording) {
            GUI_SEND_RECOIL_MSG(RECOIL_BREAKOUT);
            sleep_ms(1000);
        }
        sleep_ms(100);
        stUIStatus.timer_id_shutdown = 0;
        // RET_REMOVE ends this timer; the id was cleared just before, so nothing later removes it
        // a second time.
        vesk_gui_request_shutdown(VESK_REASON_LOW_BATTERY);
        return RET_REMOVE;
    default:
        return RET_REPEAT;
    }
}

static ret_t on_low_temp_tick(const timer_info_t *timer)
{
    (void)timer;
    // No pictures here. Step 1 saves, step 2 stops the recordings, and step 3, one tick later,
    // asks for power-off with reason 4. That full tick lies between the recoil stop and the
    // request, so no sleep is needed.
    stUIStatus.shutdown_count++;
    switch (stUIStatus.shutdown_count) {
    case 1:
        GUI_SEND_PARAM_FUNCTION_MSG(SAVE_ALLPARAM);
        return RET_REPEAT;
    case 2:
        stop_recording();
        if (vesk_rav_recording) GUI_SEND_RECOIL_MSG(RECOIL_BREAKOUT);
        return RET_REPEAT;
    case 3:
        stUIStatus.timer_id_shutdown = 0;
        vesk_gui_request_shutdown(VESK_REASON_LOW_TEMPERATURE);
        return RET_REMOVE;
    default:
        return RET_REPEAT;
    }
}

ret_t shut_down_low_power_init(widget_t *win, void *ctx)
{
    (void)ctx;
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    start_countdown(win, on_low_power_tick);
    vesk_page_bind_close(win, on_power_off_close);
    return RET_OK;
}

ret_t shut_down_low_temp_init(widget_t *win, void *ctx)
{
    (void)ctx;
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    widget_t *view = vesk_page_widget(win, "view_low_temp");
    if (view != NULL) widget_move(view, stDevStatus.s8Language == 0 ? 262 : 184, 586);
    start_countdown(win, on_low_temp_tick);
    vesk_page_bind_close(win, on_power_off_close);
    return RET_OK;
}

/* ---- standby and the ballistic tip ---- */

ret_t standby_init(widget_t *win, void *ctx)
{
    (void)ctx;
    // Standby does nothing of its own beyond checking its window.
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    return RET_OK;
}

/* Editors that the tip must not reopen: it goes home instead. */
static const char *const s_tip_no_return[] = {"ballistic_bullet", "ballistic_menu", "ballistic_weather",
                                              "ballistic_zeroweather", "bullistic_lens"};

static ret_t on_tip_timer(const timer_info_t *timer)
{
    (void)timer;
    // The buffer is one byte larger than temp_window and ends in a terminator, so strcmp stays
    // within bounds even when temp_window fills its whole array.
    char back[sizeof(stUIStatus.temp_window) + 1];
    memcpy(back, stUIStatus.temp_window, sizeof(stUIStatus.temp_window));
    back[sizeof(stUIStatus.temp_window)] = '\0';
    // When the window behind the tip is one of these editors, the tip goes back and then home;
    // otherwise it switches back to that window.
    for (size_t i = 0; i < ARRAY_SIZE(s_tip_no_return); i++) {
        if (strcmp(back, s_tip_no_return[i]) == 0) {
            navigator_back();
            vesk_page_go_home();
            return RET_REMOVE;
        }
    }
    navigator_switch_to(back, TRUE);
    return RET_REMOVE;
}

static ret_t on_tip_key(void *ctx, event_t *e)
{
    (void)ctx;
    key_event_t *key = key_event_cast(e);
    // Only a short press of power is handled; any other key goes on with RET_OK.
    if (key == NULL || key->key != GUI_KEY_POWER_S) return RET_OK;
    vesk_page_go_home();
    return RET_STOP;
}

ret_t tip_ballistic_init(widget_t *win, void *ctx)
{
    (void)ctx;
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    vesk_page_bind_named_keys(win, on_tip_key);
    // The id is not kept: the timer is the window's, and it ends after one run with RET_REMOVE.
    widget_add_timer(win, on_tip_timer, TIP_MS);
    return RET_OK;
}
