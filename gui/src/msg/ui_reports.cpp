/*
 * Routes each report frame from sightd to a handler chosen by its object code, and lets report
 * handlers call back into the senders. ui_report_routes pairs each message-queue type with its
 * handler. distance_func picks a rangefinder handler by sub byte and raises a UI event only when
 * the parser returns 0. ui_reports_connect installs the route table and the action set; both are
 * static, so the pointers handed over stay valid for the life of the program.
 */
#include "ui_reports.h"

#include "qel_msg.h"
#include "ui_actions.h"
#include "ui_codes.h"
#include "ui_events.h"
#include "ui_keys.h"
#include "ui_senders.h"
#include "ui_status.h"
#include "vesk_debug_gui.h"
#include "vesk_dynamic_bc_gui.h"
#include "vesk_lrf_ui.h"

// Acts only on a report-flagged frame of at least ten bytes whose outcome byte is 0. A 9-byte
// frame, a request flag or a nonzero outcome returns without sending anything.
void RangeSwitch_func(const uint8_t *frame, int length)
{
    /* Byte 6 is the outcome; the checksum and trailer follow it. */
    if (frame[VESK_FRAME_OFF_FLAG] != VESK_FRAME_FLAG_REPORT || length < 6 + 1 + 3 || frame[6] != 0) return;
    // When s8RangeMode is 3, distance command 0 with operation 0 goes out first. That request sets
    // s8RangeMode to 0 and raises UI_EV_BALLISTIC, before the switch request below.
    if (stUIStatus.s8RangeMode == 3) GUI_SEND_DISTANCE_FUNCTION_MSG(DISTANCE_RANGE_OPERATION, 0);
    // Sends distance command 7 with 0 in every case that gets this far. The sender stores 0 in
    // s8RangeSwitch and raises the range-state and range-switch events.
    GUI_SEND_DISTANCE_FUNCTION_MSG(DISTANCE_RANGE_SWITCH, 0);
}

/* Rangefinder reports by command; the range-switch acknowledgement has its
 * own handler and raises what its senders raise. */
static void distance_func(const uint8_t *frame, int length)
{
    // For subs 0, 2 and 8 the vesk_lrf_ui parser fills the mirrors, and the matching event is
    // raised only when the parser returns 0. Any other sub is ignored.
    switch (frame[VESK_FRAME_OFF_SUB]) {
    case 0:
        if (vesk_lrf_ui_on_state(frame, length) == 0) event_distrubution(UI_EVT(UI_EV_LRF_STATE));
        break;
    case 2:
        if (vesk_lrf_ui_on_result(frame, length) == 0) event_distrubution(UI_EVT(UI_EV_LRF_RESULT));
        break;
    case 7:
        RangeSwitch_func(frame, length);
        break;
    case 8:
        if (vesk_lrf_ui_on_settings(frame, length) == 0) event_distrubution(UI_EVT(UI_EV_LRF_SETTINGS));
        break;
    default:
        break;
    }
}

// The table is handed to ui_set_report_routes together with its entry count, computed from sizeof.
static const ui_report_route ui_report_routes[] = {
    {MSGQ_TYPE_BAISC, basic_func},
    {MSGQ_TYPE_INFRARED, IrInfo_func},
    {MSGQ_TYPE_DISTANCE, distance_func},
    {MSGQ_TYPE_WIFI, wifi_func},
    {MSGQ_TYPE_COMPASS, compass_func},
    {MSGQ_TYPE_KEY, ui_key_report},
    {MSGQ_TYPE_BATTERY_VALUE, battery_func},
    {MSGQ_TYPE_PARAMETER_INIT, parameter_func},
    {MSGQ_TYPE_RETICLE, Reticle_PositionSet_func},
    {MSGQ_TYPE_TAP, tap_func},
    {MSGQ_TYPE_BLIND, blind_func},
    {MSGQ_TYPE_GG, gg_func},
    {MSGQ_TYPE_UPDATA, updata_func},
    {MSGQ_TYPE_BALLISTIC, ballistic_func},
    {MSGQ_TYPE_RECOIL, rav_func},
    {MSGQ_WIND_INFO, wind_info_func},
};

// Maps a request from the report side onto one sender. A value not listed sends nothing.
static void answer(ui_answer what)
{
    switch (what) {
    case UI_ANSWER_MENU_LEVEL:
        GUI_SEND_BASIC_FUNCTION_MSG(BASIC_MENU_LEVEL);
        break;
    case UI_ANSWER_CALCULATE:
        GUI_SEND_BALLISTIC_PARM_MSG(BALLISTIC_OPEN_CALCU, 1);
        break;
    case UI_ANSWER_BLIND_CURSOR:
        GUI_SEND_BLIND_MSG(BLIND_CURSOR_SWITCH);
        break;
    case UI_ANSWER_UPDATE_CHECK:
        GUI_SEND_UPDATA_MSG(UPDATA_CHECK);
        break;
    }
}

static void debug_mode(int enabled) { vesk_debug_gui_apply(enabled); }

static void profile_stored(void)
{
    // The running check matters because ui_auto_shutter_start resets the second count. Without it,
    // storing a profile would restart a timer that is already counting.
    if (stDevStatus.s8AutoShutter != 0 && !ui_auto_shutter_running()) ui_auto_shutter_start();
}

void ui_reports_connect(void)
{
    ui_set_report_routes(ui_report_routes, sizeof ui_report_routes / sizeof ui_report_routes[0]);
    // Aggregate initialisation is positional, so these four must stay in the member order of
    // ui_report_actions.
    static const ui_report_actions actions = {answer, debug_mode, vesk_dynamic_bc_gui_on_reply, profile_stored};
    ui_set_report_actions(&actions);
}
