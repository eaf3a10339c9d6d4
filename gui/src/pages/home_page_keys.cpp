// The home page's keys: the shooter's everyday actions while looking
// through the scope, one action per key, found through a table.
#include <stdio.h>

#include "home_page.h"
#include "home_page_internal.h"
#include "navigator.h"
#include "ui_keys.h"
#include "ui_senders.h"
#include "ui_status.h"
#include "vesk_log.h"
#include "vesk_settings_limits.h"

/* Rangefinder operations of the range keys. */
enum { VESK_LRF_OP_STOP_CANCEL = 0, VESK_LRF_OP_SINGLE = 1, VESK_LRF_OP_SCAN = 3, VESK_LRF_OP_STOP_ACCEPT = 4 };

/* The next value of a setting that wraps from last to 0. */
static char next_wrapping(char value, int last) { return (char)(value >= last ? 0 : value + 1); }

// A running recording (status not 0) is always stopped, even when the storage is full; only a new
// start is refused while less than 200 MiB is free, and that refusal shows nothing.
static void toggle_recording(home_state_t *home)
{
    if (home->record_status.status != 0) {
        home_record_stop(home);
        return;
    }
    if (home_storage_full()) return;
    home_record_start(home);
}

// Sends one of the VESK_LRF_OP_* numbers as the rangefinder operation of a distance-function
// message.
static void range_operation(int operation) { GUI_SEND_DISTANCE_FUNCTION_MSG(DISTANCE_RANGE_OPERATION, operation); }

/* A continuous measurement runs. */
static bool_t continuous_ranging(void) { return stUIStatus.s8RangeMode == 3; }

/* ---- one action per key ---- */

static void key_shortcut_menu(home_state_t *) { navigator_to("QZ_shortcut_menu"); }

// The compass is hidden through its temporary occlusion flag and redrawn before the main menu
// opens, so it does not stay drawn under the menu; menu_index is set to 1 before navigating.
static void key_main_menu(home_state_t *home)
{
    stUIStatus.s8CompassTempOcclusion = 1;
    home_redraw_compass_visibility(home);
    menu_index = 1;
    navigator_to("main_menu");
}

// The screen cannot be turned off or on during a continuous measurement or while s8RecordingState
// is 1; the standby view is redrawn before the auto-screen message goes out.
static void key_screen(home_state_t *home)
{
    if (continuous_ranging() || stUIStatus.s8RecordingState == 1) return;
    stDevStatus.s8ScreenOff = !stDevStatus.s8ScreenOff;
    home_redraw_standby(home);
    GUI_SEND_BASIC_FUNCTION_MSG(BASIC_AUTO_SCREEN);
}

// Steps the reticle colour and wraps from the last colour the settings allow back to 0, e.g. 2
// becomes 3 and the highest becomes 0.
static void key_reticle_colour(home_state_t *)
{
    stDevStatus.s8ReticleColour = next_wrapping(stDevStatus.s8ReticleColour, vesk_settings_reticle_colour.hi);
    GUI_SEND_RETICLE_MSG(RETICLE_COLOR);
}

// Any mode other than picture-in-picture, not only 0, switches to picture-in-picture, which
// switches back to 0.
static void key_video_mode(home_state_t *)
{
    stDevStatus.s8VideoMode =
        stDevStatus.s8VideoMode == vesk_settings_video_mode_pip ? 0 : vesk_settings_video_mode_pip;
    GUI_SEND_BASIC_FUNCTION_MSG(BASIC_VIDEO_MODE);
}

static void key_palette(home_state_t *)
{
    stDevStatus.s8IrPolarity = next_wrapping(stDevStatus.s8IrPolarity, vesk_settings_ir_polarity.hi);
    GUI_SEND_INFRARED_MSG(INFRARED_POLARITY);
}

// The ballistic quick menu opens only while the reticle menu switch is on; otherwise the key does
// nothing.
static void key_ballistic_quickmenu(home_state_t *)
{
    if (stDevStatus.s8ReticleMenuSwitch != 0) navigator_to("ballistic_quickmenu");
}

static void key_ballistic_settings(home_state_t *)
{
    if (stDevStatus.s8ReticleMenuSwitch != 0) navigator_to("ballistic_setting_menu");
}

// s8CorrectType is set to 1 before the correction message; a repeated press restarts the tip's 2 s
// timer.
static void key_shutter_correction(home_state_t *home)
{
    stDevStatus.s8CorrectType = 1;
    home_show_tip(home, HOME_TIP_CORRECT, 2000, TRUE);
    GUI_SEND_INFRARED_MSG(INFRARED_CORRECT);
}

// Hiding the read-out during a continuous measurement cancels it; showing the read-out again does
// not restart it.
static void key_range_readout(home_state_t *home)
{
    home->is_range_info_visible = !home->is_range_info_visible;
    home_redraw_temp_switch(home);
    if (!home->is_range_info_visible && continuous_ranging()) range_operation(VESK_LRF_OP_STOP_CANCEL);
}

// The photo tip shows for 1 s, restarted on each press; with the storage full the key does nothing
// and shows no tip.
static void key_photo(home_state_t *home)
{
    if (home_storage_full()) return;
    home_show_tip(home, HOME_TIP_PHOTO, 1000, TRUE);
    GUI_SEND_TAP_VIDEO_MSG(TAP_VIDEO_RECORD, 2, NULL);
}

// Brightness wraps to the lowest setting, not to 0: at the highest step, one press gives
// vesk_settings_screen_brightness.lo. The label shows the new value before the message is sent.
static void key_brightness(home_state_t *home)
{
    char text[16];
    int value = stDevStatus.s8ScreenBrightness + 1;
    stDevStatus.s8ScreenBrightness =
        (char)(value <= vesk_settings_screen_brightness.hi ? value : vesk_settings_screen_brightness.lo);
    home_show_tip(home, HOME_TIP_BRIGHTNESS, 2000, TRUE);
    tk_snprintf(text, sizeof text, "%d", stDevStatus.s8ScreenBrightness);
    home_set_text(home->win, "label_bright", text);
    GUI_SEND_BASIC_FUNCTION_MSG(BASIC_SCREEN_LIGHT);
}

/* The range keys work while the read-out shows; during a continuous
 * measurement they end it with the operation given, and say so. */
static bool_t range_key_ends_scan(home_state_t *home, int operation)
{
    // TRUE means the key is used up: with the read-out hidden the range keys do nothing at all.
    if (!home->is_range_info_visible) return TRUE;
    if (!continuous_ranging()) return FALSE;
    range_operation(operation);
    return TRUE;
}

// During a continuous measurement this key ends it and accepts its result; otherwise the read-out
// and the hold beside it are cleared first, so the old distance is not shown while the single
// measurement runs.
static void key_single_range(home_state_t *home)
{
    if (range_key_ends_scan(home, VESK_LRF_OP_STOP_ACCEPT)) return;
    home_range_lost(home);
    stDevStatus.s8RangeType = 0;
    vesk_log_printf(VESK_LOG_DETAIL, HOME_LOG_TAG, "range key: single measurement");
    range_operation(VESK_LRF_OP_SINGLE);
}

// A long press during a continuous measurement cancels it rather than starting a new one.
static void key_scan(home_state_t *home)
{
    if (range_key_ends_scan(home, VESK_LRF_OP_STOP_CANCEL)) return;
    stDevStatus.s8RangeType = 1;
    range_operation(VESK_LRF_OP_SCAN);
}

/* The aim-mark page rests the calculation while it is open and turns it
 * on again when it closes. */
static void key_range_mark(home_state_t *)
{
    // The aim-mark page opens only while a continuous measurement runs.
    if (!continuous_ranging()) return;
    navigator_to("lrf_reticle_move");
}

// USB mode cycles 0, 1, 2, then back to 0.
static void key_usb_mode(home_state_t *)
{
    stUIStatus.s8UsbMode = next_wrapping(stUIStatus.s8UsbMode, 2);
    GUI_SEND_BASIC_FUNCTION_MSG(BASIC_USB_TYPE);
}

// Short and long presses are separate key codes; the first entry that matches wins, and keys not
// listed are ignored.
static const struct {
    uint32_t key;
    void (*action)(home_state_t *home);
} s_home_keys[] = {
    {GUI_KEY_MID_S, key_shortcut_menu},
    {GUI_KEY_MID_L, key_main_menu},
    {GUI_KEY_POWER_S, key_screen},
    {GUI_KEY_FOCUS_UP_S, key_reticle_colour},
    {GUI_KEY_FOCUS_UP_L, key_video_mode},
    {GUI_KEY_FOCUS_DOWN_S, key_palette},
    {GUI_KEY_FOCUS_DOWN_L, key_ballistic_quickmenu},
    {GUI_KEY_FUCTION_S, key_ballistic_settings},
    {GUI_KEY_LEFT_L, toggle_recording},
    {GUI_KEY_RIGHT_L, key_shutter_correction},
    {GUI_KEY_RANGE_DOUBLE, key_range_readout},
    {GUI_KEY_LEFT_S, key_photo},
    {GUI_KEY_RIGHT_S, key_brightness},
    {GUI_KEY_RANGE_S, key_single_range},
    {GUI_KEY_RANGE_L, key_scan},
    {GUI_KEY_LEFT_RIGHT_S, key_range_mark},
    {GUI_KEY_LEFT_DOWN_S, key_usb_mode},
};

// Every key returns RET_OK. Nothing acts while the device is non-operational, and with the screen
// off only the short power press works, so no other press acts on a blank screen.
ret_t home_on_key(void *ctx, event_t *e)
{
    home_state_t *home = (home_state_t *)ctx;
    key_event_t *key = key_event_cast(e);
    if (key == NULL || vesk_non_operational) return RET_OK;
    if (stDevStatus.s8ScreenOff != 0 && key->key != GUI_KEY_POWER_S) return RET_OK;
    for (size_t i = 0; i < ARRAY_SIZE(s_home_keys); i++) {
        if (s_home_keys[i].key == key->key) {
            s_home_keys[i].action(home);
            break;
        }
    }
    return RET_OK;
}
