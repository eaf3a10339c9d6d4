/*
 * Turns key frames from sightd into a press and a release of one toolkit key. ui_key_report
 * applies the rules for the whole screen first: a dimmed screen is only woken, the low-power and
 * low-temperature pages swallow keys, and most keys on the shutdown countdown page cancel it.
 * key_func then looks the device code up in ui_key_map and handles power long press (countdown or
 * unsaved power-off) and double press (shutter correction) before it injects the key. Function
 * long press also sends a save. Characters typed into the host window are rebuilt as key frames
 * and take the same path.
 */
#include "ui_keys.h"

#include <stdio.h>
#include <string.h>

#include "awtk_host.h"
#include "vesk_frame.h"

#include "ui_pages.h"
#include "ui_senders.h"
#include "ui_status.h"

// Each row ties a device code (frame byte 6) to the trace printed when that key arrives and to the
// toolkit key that is injected; it is searched by device code here and by toolkit key when
// characters are typed.
static const struct {
    uint8_t device;
    const char *trace;
    uint32_t gui;
} ui_key_map[] = {
    {KEY_FOCUS_UP_S, "up short", GUI_KEY_FOCUS_UP_S},
    {KEY_FOCUS_UP_L, "up long", GUI_KEY_FOCUS_UP_L},
    {KEY_FOCUS_UP_L_POP, "up long pop", GUI_KEY_UP_L_Release},
    {KEY_FOCUS_DOWN_S, "down short", GUI_KEY_FOCUS_DOWN_S},
    {KEY_FOCUS_DOWN_L, "down long", GUI_KEY_FOCUS_DOWN_L},
    {KEY_FOCUS_DOWN_L_POP, "down long pop", GUI_KEY_DOWN_L_Release},
    {KEY_POWER_S, "power short", GUI_KEY_POWER_S},
    {KEY_POWER_L, "power long", GUI_KEY_POWER_L},
    {KEY_POWER_L_POP, "power long pop", GUI_KEY_POWER_L_POP},
    {KEY_PHOTO_S, "photo short", GUI_KEY_PHOTO_S},
    {KEY_PHOTO_L, "photo long", GUI_KEY_PHOTO_L},
    {KEY_PHOTO_L_POP, "photo long pop", GUI_KEY_PHOTO_L_POP},
    {KEY_FUCTION_S, "fuction short", GUI_KEY_FUCTION_S},
    {KEY_FUCTION_L, "fuction long", GUI_KEY_FUCTION_L},
    {KEY_FUCTION_L_POP, "fuction long pop", GUI_KEY_FUCTION_L_POP},
    {KEY_RANGE_S, "range short", GUI_KEY_RANGE_S},
    {KEY_RANGE_L, "range long", GUI_KEY_RANGE_L},
    {KEY_RANGE_L_POP, "range long POP", GUI_KEY_RANGE_L_POP},
    {KEY_LEFT_DOWN_S, "range fuction short", GUI_KEY_LEFT_DOWN_S},
    {KEY_POWER_CLICK_DOUBLE, "POWER_CLICK_DOUBLE", GUI_KEY_POWER_CLICK_DOUBLE},
    {KEY_LEFT_RIGHT_S, "range photo short", GUI_KEY_LEFT_RIGHT_S},
    {KEY_UP_DOWN_MID_L, "up down long pop", GUI_KEY_UP_DOWN_FUCTION},
    {KEY_RANGE_POWER_S, "UP POWER short", GUI_KEY_RANGE_POWER_S},
    {KEY_FOCUS_LEFT_S, "left short", GUI_KEY_LEFT_S},
    {KEY_FOCUS_LEFT_L, "left long", GUI_KEY_LEFT_L},
    {KEY_FOCUS_LEFT_L_POP, "left long pop", GUI_KEY_LEFT_L_POP},
    {KEY_FOCUS_RIGHT_S, "right short", GUI_KEY_RIGHT_S},
    {KEY_FOCUS_RIGHT_L, "right long", GUI_KEY_RIGHT_L},
    {KEY_FOCUS_RIGHT_L_POP, "right long pop", GUI_KEY_RIGHT_L_POP},
    {KEY_FOCUS_MID_S, "mid short", GUI_KEY_MID_S},
    {KEY_FOCUS_MID_L, "mid long", GUI_KEY_MID_L},
    {KEY_FOCUS_MID_L_POP, "mid long pop", GUI_KEY_MID_L_POP},
    {KEY_RANGE_DOUBLE, "range double", GUI_KEY_RANGE_DOUBLE},
};

/* Pages the power long press never leaves for the countdown. */
static const char *const ui_no_countdown_pages[] = {"shut_down_low_power", "shut_down_low_temp", "Boot_logo"};
/* Pages whose work must not be interrupted: no countdown, but the key
 * still reaches them. */
static const char *const ui_busy_pages[] = {"memory_format_restart", "QZ_format_restart", "restoring", "QZ_updata"};

// Linear strcmp scan; name must not be NULL, which callers ensure by checking top->name first.
static int name_in(const char *name, const char *const *list, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        if (strcmp(name, list[i]) == 0) return 1;
    }
    return 0;
}

// Index of the first row with this device code, or -1 for codes no row carries, such as 26.
static int find_key(int device_code)
{
    for (size_t i = 0; i < sizeof(ui_key_map) / sizeof(ui_key_map[0]); i++) {
        if (ui_key_map[i].device == device_code) return (int)i;
    }
    return -1;
}

uint32_t ui_key_gui_code(int device_code)
{
    int i = find_key(device_code);
    return i < 0 ? 0 : ui_key_map[i].gui;
}

static void inject(uint32_t key)
{
    // A press and then a release are posted to the main loop queue, so the page gets a whole
    // keystroke on a later loop turn, not during this call.
    main_loop_post_key_event(main_loop(), TRUE, key);
    main_loop_post_key_event(main_loop(), FALSE, key);
}

int vesk_gui_power_long_unsaved(widget_t *top)
{
    // The unsaved window counts as open only while its deadline is set and still ahead; a latched
    // recovery state takes the press too, but without the window's event.
    int open = vesk_gui_force_until_ms != 0 && time_now_ms() < vesk_gui_force_until_ms;
    if (!open && !stUIStatus.vesk_recovery_latched) return 0;
    // Clearing the deadline makes the window answer a single power long press.
    vesk_gui_force_until_ms = 0;
    // If the countdown page is on top, its timer is stopped and its count reset so it does not
    // keep counting into the shutdown.
    if (top != NULL && top->name != NULL && strcmp(top->name, VESK_SHUTDOWN_PAGE) == 0) {
        if (stUIStatus.timer_id_shutdown != 0) {
            timer_remove(stUIStatus.timer_id_shutdown);
            stUIStatus.timer_id_shutdown = 0;
        }
        stUIStatus.shutdown_count = 0;
    }
    if (open) {
        event_t e = event_init((uint32_t)UI_EVT(UI_EV_UNSAVED_POWER_OFF), NULL);
        widget_dispatch(window_manager(), &e);
    }
    // Shutdown is requested in both cases, and returning 1 tells callers to inject nothing.
    vesk_gui_request_shutdown(1);
    return 1;
}

static widget_t *top_window(void) { return window_manager_get_top_window(window_manager()); }

void key_func(const uint8_t *frame, int length)
{
    // Byte 6 holds the device code, so frames under 10 bytes are dropped; unknown codes are
    // ignored without a trace.
    if (length < 10) return;
    int code = frame[6];
    int i = find_key(code);
    if (i < 0) return;
    printf("%s\n", ui_key_map[i].trace);

    if (code == KEY_POWER_L) {
        widget_t *top = top_window();
        // A top window with no name, an empty name or a no-countdown name skips the countdown, but
        // the key is still injected.
        if (top != NULL && top->name != NULL && *top->name != '\0' &&
            !name_in(top->name, ui_no_countdown_pages,
                     sizeof(ui_no_countdown_pages) / sizeof(ui_no_countdown_pages[0]))) {
            if (vesk_gui_power_long_unsaved(top)) return;
            // Busy pages keep their page and get no countdown.
            if (!name_in(top->name, ui_busy_pages, sizeof(ui_busy_pages) / sizeof(ui_busy_pages[0]))) {
                // The page to go back to if the countdown is cancelled; snprintf cuts a long name
                // to the buffer.
                snprintf(stUIStatus.temp_window, sizeof(stUIStatus.temp_window), "%s", top->name);
                ui_open_page(VESK_SHUTDOWN_PAGE);
            }
        }
        // The early return keeps the power long press from being injected a second time at the
        // common inject below.
        inject(GUI_KEY_POWER_L);
        return;
    }
    if (code == KEY_POWER_CLICK_DOUBLE) {
        // A double press of power resets the correction type and requests the shutter correction,
        // then is injected like any key.
        stDevStatus.s8CorrectType = 0;
        GUI_SEND_INFRARED_MSG(INFRARED_CORRECT);
    }
    inject(ui_key_map[i].gui);
    // The save is sent after the key has been queued.
    if (code == KEY_FUCTION_L) GUI_SEND_PARAM_FUNCTION_MSG(SAVE_ALLPARAM);
}

void ui_key_report(const uint8_t *frame, int length)
{
    if (length < 10) return;
    if (stUIStatus.s8InterfaceState == INTERFACE_AOD) {
        /* The first key only wakes the screen. */
        stUIStatus.s8InterfaceState = INTERFACE_OBSERVE;
        GUI_SEND_BASIC_FUNCTION_MSG(BASIC_AUTO_SCREEN);
        return;
    }
    widget_t *top = top_window();
    const char *name = top != NULL && top->name != NULL ? top->name : "";
    // Keys never reach the low-power and low-temperature shutdown pages.
    if (strcmp(name, "shut_down_low_power") == 0 || strcmp(name, "shut_down_low_temp") == 0) return;
    if (strcmp(name, VESK_SHUTDOWN_PAGE) == 0) {
        int code = frame[6];
        // On the countdown page, power long may still go to the unsaved rule. The release of a
        // long press and counts past 2 are ignored, so the countdown goes on. Any other key resets
        // the count and returns to the saved page.
        if (code == KEY_POWER_L && vesk_gui_power_long_unsaved(top)) return;
        if (code == KEY_POWER_L_POP || stUIStatus.shutdown_count > 2) return;
        stUIStatus.shutdown_count = 0;
        ui_switch_to_page(stUIStatus.temp_window, TRUE);
        printf("ret==========%d\n", (int)stUIStatus.timer_id_shutdown);
        return;
    }
    key_func(frame, length);
}

/* The window's character is the key as sightd reports it, so sightd never
 * sees it and no second report follows: each rule applies once. */
static bool_t ui_key_typed(uint32_t gui)
{
    // The first row with this toolkit key supplies the device code. That code becomes the one
    // payload byte of a report frame, which goes through ui_key_report so the same rules apply.
    // TRUE means the character was consumed; characters no row maps return FALSE.
    for (const auto &row : ui_key_map) {
        if (row.gui != gui) continue;
        uint8_t frame[VESK_FRAME_OVERHEAD + 1];
        size_t n = vesk_frame_build(frame, sizeof frame, SUB_NOTIFIER_KEY, 0, 0, VESK_FRAME_FLAG_REPORT, &row.device, 1);
        ui_key_report(frame, (int)n);
        return TRUE;
    }
    return FALSE;
}

// Installs the hook; only characters typed after this call are routed as key frames.
void ui_keys_take_typed_keys(void) { awtk_host_set_type_hook(ui_key_typed); }
