/*
 * Turns sightd's report frames into the GUI's copies of device state (stDevStatus, IR_Cursor, the
 * per-group info profiles, result_ball and stUIStatus) and into user events. Each handler picks a
 * case by the frame's item or sub byte and checks that the frame is long enough for the bytes it
 * reads. It then writes the mirror and queues an event through event_distrubution, which the idle
 * queue later dispatches to the window manager. Some events wait for
 * stUIStatus.event_distrubut_reday, which opens when the last group's profile block arrives or a
 * recovery-required lifecycle report comes. Small helpers clamp the cursor indices so pages can
 * index the tables directly, and the shot and result state feed the hold-over pages.
 */
#include "ui_status.h"

#include <errno.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "qel_msg.h"
#include "ui_actions.h"
#include "ui_codes.h"
#include "ui_pages.h"
#include "vesk_log.h"
#include "vesk_profile_fields.h"
#include "vesk_settings_limits.h"

// Device block, filled whole by parameter sub 0; object 22 reports later overwrite its reticle,
// laser indicator and range offset coordinates one at a time.
UI_DevStatus stDevStatus;
// Cursor block from parameter sub 1; its group and zero indices are clamped on arrival and again
// by the ui_current_* helpers.
Qel_IR_Cursor IR_Cursor;
// One ballistic profile per group, written by parameter sub 2 (indexed by item) and sub 4 (the
// current group).
Info_ballistics info[VESK_PROFILE_COUNT];
// Zeroed on every result frame and by ui_result_lost, and filled only when ui_result_sound accepts
// the frame.
Result_ballistics result_ball;
/* Until sightd has solved for a read-out, there is no hold to show. */
uint8_t vesk_result_refused = 1;
// Written by the handlers below; pages read it after the event each handler raises.
Qel_UIStatus stUIStatus;
uint64_t vesk_gui_force_until_ms;

// Taken only by the two logging functions at the end of the file.
static pthread_mutex_t ui_status_lock = PTHREAD_MUTEX_INITIALIZER;
/* Only the first update start notice of a run opens the update page. */
static int ui_update_page_opened;

// A retry-unsaved lifecycle report opens the unsaved power-off window, which ends this many
// milliseconds after the report arrives.
#define UI_FORCE_WINDOW_MS 5000

/* ---- events ---- */

static ret_t on_idle(const idle_info_t *idle)
{
    // ctx is the heap int that event_distrubution queued. This callback frees it even when there
    // is no window manager, so a queued event is never left allocated.
    int *event = (int *)idle->ctx;
    widget_t *wm = window_manager();
    if (wm != NULL) {
        event_t e = event_init((uint32_t)*event, NULL);
        widget_dispatch(wm, &e);
    }
    free(event);
    return RET_OK;
}

// Hands an event code to the GUI thread by queuing an idle callback. The value goes on the heap
// because the idle runs after this call returns. If allocation fails the event is dropped, and if
// queuing fails the copy is freed here because on_idle will not run for it.
void event_distrubution(int event)
{
    int *copy = (int *)malloc(sizeof(*copy));
    if (copy == NULL) return;
    *copy = event;
    if (idle_queue(on_idle, copy) != RET_OK) free(copy);
}

// Drops the event while event_distrubut_reday is 0; the value the handler stored just before still
// stays in the mirror.
static void raise_when_ready(int n)
{
    if (stUIStatus.event_distrubut_reday) event_distrubution(UI_EVT(n));
}

/* ---- helpers ---- */

uint8_t ui_current_group(void)
{
    // An out-of-range group falls to the last one: a stored 200 yields VESK_PROFILE_COUNT - 1.
    return IR_Cursor.u8CurrentGroup < VESK_PROFILE_COUNT ? IR_Cursor.u8CurrentGroup : VESK_PROFILE_COUNT - 1;
}

uint8_t ui_current_zero(void)
{
    // The group is clamped first, then the zero slot within it is clamped the same way, so the
    // pair always indexes inside IR_Cursor.group[].zero[].
    uint8_t z = IR_Cursor.group[ui_current_group()].u8CurrentZero;
    return z < VESK_ZERO_COUNT ? z : VESK_ZERO_COUNT - 1;
}

Qel_Cursor_Zero *ui_current_zero_point(void) { return &IR_Cursor.group[ui_current_group()].zero[ui_current_zero()]; }

Info_ballistics *ui_current_profile(void) { return &info[ui_current_group()]; }

// An s8IRZoom of 0 or below gives 100, so callers that divide by the result never divide by zero.
int ui_ir_zoom_percent(void) { return stUIStatus.s8IRZoom > 0 ? stUIStatus.s8IRZoom : VESK_FACTORY_IR_ZOOM; }

const char *ui_top_window_name(void)
{
    widget_t *wm = window_manager();
    widget_t *top = wm != NULL ? window_manager_get_top_window(wm) : NULL;
    return top != NULL ? top->name : NULL;
}

// Matched exactly against the top window's name, spelling included.
static const char *const ui_ballistic_editors[] = {
    "ballistic_bullet",       "ballistic_menu",        "ballistic_weather",    "ballistic_zeroweather",
    "bullistic_lens",         "ballistic_coriolis",    "ballistic_group_info", "ballistic_quickmenu",
    "ballistic_setting_menu", "QZ_reticle_zero_child",
};

int ui_top_is_ballistic_editor(void)
{
    const char *top = ui_top_window_name();
    if (top == NULL) return 0;
    for (size_t i = 0; i < sizeof(ui_ballistic_editors) / sizeof(ui_ballistic_editors[0]); i++) {
        if (strcmp(top, ui_ballistic_editors[i]) == 0) return 1;
    }
    return 0;
}

/* A report is acted on only when it carries every byte its selector reads:
 * width bytes at offset off, before the checksum and trailer. */
static int has(int length, int off, int width) { return length >= off + width + 3; }

// Reads two bytes with vesk_get_u16 and reinterprets them as signed, so 0xFFFF gives -1.
static int16_t i16_at(const uint8_t *frame, int off) { return (int16_t)vesk_get_u16(frame + off); }

// The word at off is the low half and the word at off + 4 the high half.
static uint64_t u64_at(const uint8_t *frame, int off)
{
    return (uint64_t)vesk_get_u32(frame + off) | ((uint64_t)vesk_get_u32(frame + off + 4) << 32);
}

/* Clears the record, then copies the payload, never more than the record
 * holds: a short payload leaves the tail zero, a long one is cut. */
static void copy_block(void *record, size_t size, const uint8_t *frame, int length)
{
    // Clearing first makes any field the payload does not reach read as zero instead of keeping
    // the previous block's value.
    size_t payload = (size_t)(length - VESK_FRAME_OVERHEAD);
    memset(record, 0, size);
    memcpy(record, frame + VESK_FRAME_OFF_PAYLOAD, payload < size ? payload : size);
}

/* ---- object 0: basic ---- */

/* reason -> bit mask of the outcomes accepted for it */
static const struct {
    // Reason code as carried in frame byte 6.
    uint8_t reason;
    // Bit n set means outcome n is accepted with this reason; for example, reason 2 accepts only
    // outcomes 1 and 3.
    uint8_t outcomes;
} ui_lifecycle_pairs[] = {
    {1, (1 << 1) | (1 << 3) | (1 << 4)},
    {2, (1 << 1) | (1 << 3)},
    {5, (1 << 1) | (1 << 2)},
    {6, (1 << 1) | (1 << 2)},
    {7, (1 << 1) | (1 << 2)},
    {9, (1 << 2) | (1 << 5)},
};

static void lifecycle_func(const uint8_t *frame, int length)
{
    // Lifecycle reports must be exactly 11 bytes long, have sub 0 and carry the report flag;
    // anything else is ignored and changes no state.
    if (length != 11 || frame[VESK_FRAME_OFF_SUB] != 0 || frame[VESK_FRAME_OFF_FLAG] != VESK_FRAME_FLAG_REPORT) return;
    uint8_t reason = frame[6];
    uint8_t outcome = frame[7];
    int accepted = 0;
    for (size_t i = 0; i < sizeof(ui_lifecycle_pairs) / sizeof(ui_lifecycle_pairs[0]); i++) {
        // outcome < 8 keeps the shift inside the 8-bit mask. Example: for reason 9 the mask is
        // 0x24, so outcome 5 gives 0x24 >> 5 = 1 (accepted) and outcome 1 gives 0x12 with bit 0
        // clear (rejected).
        if (ui_lifecycle_pairs[i].reason == reason && outcome < 8 && (ui_lifecycle_pairs[i].outcomes >> outcome) & 1)
            accepted = 1;
    }
    // An unlisted pair leaves the previous status and reason in place and raises no event.
    if (!accepted) return;
    stUIStatus.vesk_lifecycle_status = outcome;
    stUIStatus.vesk_lifecycle_reason = reason;
    // Recovery-required opens the gate for the deferred events and sets the recovery latch, which
    // nothing in this file clears; it also ends any power-off window.
    if (outcome == VESK_LIFECYCLE_RECOVERY_REQUIRED) {
        stUIStatus.event_distrubut_reday = 1;
        stUIStatus.vesk_recovery_latched = 1;
        vesk_gui_force_until_ms = 0;
    } else if (outcome == VESK_LIFECYCLE_RETRY_UNSAVED) {
        // Retry-unsaved starts a window ending UI_FORCE_WINDOW_MS from now; every other accepted
        // outcome ends any window.
        vesk_gui_force_until_ms = time_now_ms() + UI_FORCE_WINDOW_MS;
    } else {
        vesk_gui_force_until_ms = 0;
    }
    // The lifecycle event is raised whether or not the gate is open.
    event_distrubution(UI_EVT(UI_EV_LIFECYCLE));
}

void basic_func(const uint8_t *frame, int length)
{
    // Object 0 reports pick their case by the item byte; unknown items are ignored.
    switch (frame[VESK_FRAME_OFF_ITEM]) {
    case BASIC_SHUT_DOWN:
        // Reads no payload, so it needs no length check.
        ui_open_page("shut_down_low_temp");
        break;
    case BASIC_AUTO_SCREEN:
        // has(length, 6, 1) needs a length of at least 10: the byte at 6 plus the three trailing
        // bytes.
        if (!has(length, 6, 1)) return;
        stUIStatus.Autoscreen = frame[6];
        event_distrubution(UI_EVT(UI_EV_AUTO_SCREEN));
        break;
    case BASIC_OVERHEAT:
        if (!has(length, 6, 1)) return;
        stUIStatus.s8LightOverheat = frame[6];
        event_distrubution(UI_EVT(UI_EV_OVERHEAT));
        break;
    case BASIC_WIND_SPEED:
        if (!has(length, 6, 2)) return;
        stUIStatus.s16WindSpeed = i16_at(frame, 6);
        event_distrubution(UI_EVT(UI_EV_WIND_SPEED));
        break;
    case BASIC_MENU_LEVEL: {
        const char *top = ui_top_window_name();
        // The menu level is worked out here, not read from the frame: 0 when the home page is on
        // top, otherwise 1 (also when no window is open). It is then sent back as an answer.
        stUIStatus.s8CurrentMenu = (top != NULL && strcmp(top, VESK_HOME_PAGE) == 0) ? 0 : 1;
        ui_action_answer(UI_ANSWER_MENU_LEVEL);
        break;
    }
    case BASIC_DEBUG_MODE:
        // Accepts only a 10-byte report frame with sub 0 whose byte 6 is 0 or 1.
        if (length != 10 || frame[VESK_FRAME_OFF_SUB] != 0 || frame[VESK_FRAME_OFF_FLAG] != VESK_FRAME_FLAG_REPORT ||
            frame[6] > 1)
            return;
        ui_action_debug_mode(frame[6]);
        event_distrubution(UI_EVT(UI_EV_DEBUG_MODE));
        break;
    case BASIC_LIFECYCLE:
        lifecycle_func(frame, length);
        break;
    case BASIC_DYNAMIC_BC:
        // The action parses the frame itself, and the event is raised only when it returns 0.
        if (ui_action_dynamic_bc(frame, length) == 0) event_distrubution(UI_EVT(UI_EV_DYNAMIC_BC));
        break;
    default:
        break;
    }
}

/* ---- object 1: thermal core ---- */

void IrInfo_func(const uint8_t *frame, int length)
{
    switch (frame[VESK_FRAME_OFF_ITEM]) {
    case 6:
        if (!has(length, 6, 1)) return;
        stUIStatus.s8IrBrightLight = frame[6];
        event_distrubution(UI_EVT(UI_EV_BRIGHT_LIGHT));
        break;
    case INFRARED_ZOOM:
        if (!has(length, 6, 2)) return;
        // A 16-bit value goes into s8IRZoom despite the prefix; ui_ir_zoom_percent substitutes 100
        // while it is 0 or below.
        stUIStatus.s8IRZoom = i16_at(frame, 6);
        // Both events wait for the gate, while the zoom is stored straight away.
        raise_when_ready(UI_EV_REDRAW);
        raise_when_ready(UI_EV_IR_ZOOM);
        break;
    default:
        break;
    }
}

/* ---- object 5: Wi-Fi ---- */

void wifi_func(const uint8_t *frame, int length)
{
    switch (frame[VESK_FRAME_OFF_SUB]) {
    case 5: {
        /* An access-point name may fill all 32 bytes of the field, which
         * then has no terminator: readers take at most its size. A longer
         * payload is cut between characters, never inside one: a lone
         * lead byte draws as a replacement glyph. */
        const uint8_t *name = frame + VESK_FRAME_OFF_PAYLOAD;
        // Payload size is the frame length less the frame overhead.
        const size_t sent = (size_t)(length - VESK_FRAME_OVERHEAD);
        size_t n = sent;
        if (n > sizeof(stUIStatus.WifiName)) n = sizeof(stUIStatus.WifiName);
        // Only a cut payload is backed up. Example: with 33 bytes and a two-byte character at
        // 31..32, name[32] is a continuation byte, so n drops to 31 and the lead byte at 31 is
        // left out as well.
        if (n < sent)
            while (n > 0 && (name[n] & 0xC0) == 0x80) n--;
        // Clearing first ends a shorter name with zeros instead of the previous name's tail.
        memset(stUIStatus.WifiName, 0, sizeof(stUIStatus.WifiName));
        memcpy(stUIStatus.WifiName, name, n);
        event_distrubution(UI_EVT(UI_EV_WIFI_NAME));
        break;
    }
    case 7:
        if (!has(length, 6, 1)) return;
        stUIStatus.s8WifiConnection = frame[6];
        event_distrubution(UI_EVT(UI_EV_WIFI_CONNECTION));
        break;
    default:
        break;
    }
}

/* ---- object 6: compass ---- */

void compass_func(const uint8_t *frame, int length)
{
    // All three compass items use sub 0 and read bytes 6..9, so the frame needs a length of at
    // least 13.
    if (frame[VESK_FRAME_OFF_SUB] != 0 || !has(length, 6, 4)) return;
    // Pitch and slant read a sign flag at byte 6, an unsigned whole part at 7..8 and tenths at 9:
    // flag 1, whole 12 and tenths byte 5 give -12.5.
    float whole = (float)vesk_get_u16(frame + 7);
    float tenths = (float)frame[9] / 10.0f;
    switch (frame[VESK_FRAME_OFF_ITEM]) {
    case 0:
        // Azimuth ignores the sign byte, reads the whole part as signed and adds the tenths: whole
        // -3 with tenths byte 5 gives -2.5.
        stUIStatus.s16CompassAzimuth = (float)i16_at(frame, 7) + tenths;
        raise_when_ready(UI_EV_AZIMUTH);
        break;
    case 1:
        stUIStatus.s16CompassPitch = frame[6] != 0 ? -(whole + tenths) : whole + tenths;
        raise_when_ready(UI_EV_PITCH);
        break;
    case 2:
        stUIStatus.s16CompassSlant = frame[6] != 0 ? -(whole + tenths) : whole + tenths;
        raise_when_ready(UI_EV_SLANT);
        break;
    default:
        break;
    }
}

/* ---- object 15: battery ---- */

void battery_func(const uint8_t *frame, int length)
{
    // The value (item 0) and the type (item 1) raise the same gated battery event.
    switch (frame[VESK_FRAME_OFF_ITEM]) {
    case 0:
        if (!has(length, 6, 2)) return;
        stUIStatus.s16BatteryValue = i16_at(frame, 6);
        raise_when_ready(UI_EV_BATTERY);
        break;
    case 1:
        if (!has(length, 6, 1)) return;
        stUIStatus.s8BatteryType = frame[6];
        raise_when_ready(UI_EV_BATTERY);
        break;
    default:
        break;
    }
}

/* ---- object 16: parameter blocks ---- */

static void first_language_marker(void)
{
    // The marker file sets the flag once. The file is removed after it is seen, so a later profile
    // block clears the flag unless the remove failed.
    if (access(VESK_FIRST_LANGUAGE_FILE, F_OK) == 0) {
        stUIStatus.s8FirstLanguageFlag = 1;
        printf("####################first_language_file exit!\n");
        if (remove(VESK_FIRST_LANGUAGE_FILE) != 0) printf("Error: file remove  %s\n", strerror(errno));
    } else {
        stUIStatus.s8FirstLanguageFlag = 0;
        printf("#############first_language_file not exit!\n");
    }
}

static void profile_arrived(void)
{
    // With an editor on top an extra event comes first; the group-data event follows in every
    // case.
    if (ui_top_is_ballistic_editor()) {
        event_distrubution(UI_EVT(UI_EV_PROFILE_ARRIVED));
        printf("go back ");
    }
    event_distrubution(UI_EVT(UI_EV_GROUP_DATA));
}

void parameter_func(const uint8_t *frame, int length)
{
    uint8_t item = frame[VESK_FRAME_OFF_ITEM];
    switch (frame[VESK_FRAME_OFF_SUB]) {
    case 0:
        // The whole device block is copied, then the version string is forced to end in a
        // terminator whatever the payload held.
        copy_block(&stDevStatus, sizeof(stDevStatus), frame, length);
        stDevStatus.version[sizeof(stDevStatus.version) - 1] = '\0';
        break;
    case 1: {
        copy_block(&IR_Cursor, sizeof(IR_Cursor), frame, length);
        /* Pages index the tables with these without looking. */
        if (IR_Cursor.u8CurrentGroup >= VESK_PROFILE_COUNT) IR_Cursor.u8CurrentGroup = VESK_PROFILE_COUNT - 1;
        for (int g = 0; g < VESK_PROFILE_COUNT; g++) {
            Qel_Cursor_Group *grp = &IR_Cursor.group[g];
            if (grp->u8CurrentZero >= VESK_ZERO_COUNT) grp->u8CurrentZero = VESK_ZERO_COUNT - 1;
            if (grp->u8TempZero >= VESK_ZERO_COUNT) grp->u8TempZero = VESK_ZERO_COUNT - 1;
        }
        break;
    }
    case 2:
        // Profile blocks for groups outside the table are dropped before anything is written.
        if (item >= VESK_PROFILE_COUNT) return;
        copy_block(&info[item], sizeof(info[item]), frame, length);
        // While the gate is closed, profile blocks are stored without raising the arrival events.
        if (stUIStatus.event_distrubut_reday) profile_arrived();
        first_language_marker();
        ui_action_profile_stored();
        // The block for the last group opens the gate for every deferred event in this file, and
        // it stays open after that.
        if (item == VESK_PROFILE_COUNT - 1) stUIStatus.event_distrubut_reday = 1;
        break;
    case 4:
        // Sub 4 writes into the current group's profile, not into one chosen by item.
        copy_block(ui_current_profile(), sizeof(Info_ballistics), frame, length);
        // Tests group 0's ballistics switch, not the current group's, and skips the calculation
        // request in range mode 3.
        if (info[0].ballistics_sw == 1 && stUIStatus.s8RangeMode != 3) ui_action_answer(UI_ANSWER_CALCULATE);
        profile_arrived();
        break;
    default:
        break;
    }
}

/* ---- object 22: reticle ---- */

void Reticle_PositionSet_func(const uint8_t *frame, int length)
{
    uint8_t item = frame[VESK_FRAME_OFF_ITEM];
    switch (frame[VESK_FRAME_OFF_SUB]) {
    case 0:
        if (!has(length, 6, 1)) return;
        // A nonzero item sets the ballistic reticle color and item 0 the plain one; both also
        // raise the picture-in-picture color event.
        if (item != 0) {
            stUIStatus.s8TempBallReticleColor = frame[6];
            event_distrubution(UI_EVT(UI_EV_BALL_RETICLE_COLOR));
        } else {
            stUIStatus.s8TempReticleColor = frame[6];
            event_distrubution(UI_EVT(UI_EV_RETICLE_COLOR));
        }
        event_distrubution(UI_EVT(UI_EV_PIP_RETICLE_COLOR));
        break;
    case 3:
    case 8:
    case 9: {
        // Item 1 selects the X coordinate and item 2 the Y; other items are ignored.
        if ((item != 1 && item != 2) || !has(length, 6, 2)) return;
        int16_t v = i16_at(frame, 6);
        int sub = frame[VESK_FRAME_OFF_SUB];
        if (sub == 3) {
            *(item == 1 ? &stDevStatus.s16ReticlePositionX : &stDevStatus.s16ReticlePositionY) = v;
            event_distrubution(UI_EVT(UI_EV_RETICLE_POSITION));
        } else if (sub == 8) {
            *(item == 1 ? &stDevStatus.s16LaserIndicatX : &stDevStatus.s16LaserIndicatY) = v;
            event_distrubution(UI_EVT(UI_EV_LASER_INDICATOR));
        } else {
            *(item == 1 ? &stDevStatus.s16RangeOffsetX : &stDevStatus.s16RangeOffsetY) = v;
            event_distrubution(UI_EVT(UI_EV_REDRAW));
        }
        break;
    }
    default:
        break;
    }
}

/* ---- object 23: recording and replay ---- */

void tap_func(const uint8_t *frame, int length)
{
    switch (frame[VESK_FRAME_OFF_ITEM]) {
    case 2:
        // Needs 8 bytes at offset 6, so the frame length must be at least 17.
        if (!has(length, 6, 8)) return;
        stUIStatus.u64VideoCurrentFrames = u64_at(frame, 6);
        // Seeking also resets the forward position to the reported frame.
        stUIStatus.u64VideoForwardFrames = stUIStatus.u64VideoCurrentFrames;
        event_distrubution(UI_EVT(UI_EV_REPLAY_POSITION));
        break;
    case 4:
        if (!has(length, 6, 8)) return;
        stUIStatus.u64VideoTotalFrames = u64_at(frame, 6);
        /* The rate that may follow the frame count is optional. */
        if (has(length, 14, 2) && vesk_get_u16(frame + 14) != 0)
            stUIStatus.u8VideoCurrentFrames = vesk_get_u16(frame + 14);
        // A rate of 0, or a frame too short to carry it (length 18 or less), keeps the previous
        // u8VideoCurrentFrames.
        event_distrubution(UI_EVT(UI_EV_REPLAY_LENGTH));
        break;
    default:
        break;
    }
}

/* ---- objects 24, 25, 26, 27, 28, 29 ---- */

void blind_func(const uint8_t *frame, int length)
{
    if (frame[VESK_FRAME_OFF_SUB] != 3 || !has(length, 6, 1)) return;
    stUIStatus.s8BlindSaveStatus = frame[6];
    event_distrubution(UI_EVT(UI_EV_BLIND_SAVE));
}

void gg_func(const uint8_t *frame, int length)
{
    // Sub 0, 1 and 2 select clear, get and save status in that order, and the event code is
    // UI_EV_GG_CLEAR plus the sub.
    static char *const fields[] = {&stUIStatus.s8GGClearStatus, &stUIStatus.s8GGGetStatus, &stUIStatus.s8GGSaveStatus};
    uint8_t sub = frame[VESK_FRAME_OFF_SUB];
    if (sub > 2 || !has(length, 6, 1)) return;
    *fields[sub] = frame[6];
    event_distrubution(UI_EVT(UI_EV_GG_CLEAR + sub));
}

void updata_func(const uint8_t *frame, int length)
{
    switch (frame[VESK_FRAME_OFF_SUB]) {
    case 0:
        if (!has(length, 6, 1)) return;
        stUIStatus.s8Updata_state = frame[6];
        break;
    case 1:
        if (!has(length, 6, 1)) return;
        stUIStatus.s8Updata_result = frame[6];
        break;
    case 2:
        // Only the first start notice opens the page. Later ones in the same run set
        // s8Updata_check to 3 and answer the update check instead.
        if (!ui_update_page_opened) {
            ui_update_page_opened = 1;
            // Switches the blind cursor off and tells the other side before the update page opens.
            if (stUIStatus.s8BlindSwitch != 0) {
                stUIStatus.s8BlindSwitch = 0;
                ui_action_answer(UI_ANSWER_BLIND_CURSOR);
            }
            ui_open_page("QZ_updata");
            /* Holds the reports back while the update page comes up. */
            sleep_ms(1000);
        } else {
            stUIStatus.s8Updata_check = 3;
            ui_action_answer(UI_ANSWER_UPDATE_CHECK);
        }
        break;
    default:
        break;
    }
    // Every update report reaches this line and raises the event, unknown subs included; only the
    // short frames that return early raise none.
    event_distrubution(UI_EVT(UI_EV_UPDATE));
}

/* What a calculation can give: an aim point no further than a right angle
 * from the line of sight, and the distance, shot angle and azimuth within
 * the limits of the fields the calculator is given them in (the compass's
 * heading stays within the azimuth's too). Anything else (the phone's
 * exchange file is copied unchecked, a float may be NaN) is no solution,
 * and drawing it would show a number no shooter can hold and move the mark
 * by a conversion outside int's range. */
static int ui_result_sound(double moa_v, double moa_h, double distance, double angle, double azimuth)
{
    // The largest hold in MOA: the right-angle limit in milliradians converted to MOA.
    const double hold_max = UI_HOLD_MAX_MRAD * VESK_MOA_PER_MRAD;
    const vesk_profile_field &shot = vesk_profile_fields[VESK_PF_TARGET_ANGLE];
    const vesk_profile_field &bearing = vesk_profile_fields[VESK_PF_CORIOLIS_AZIMUTH];
    // NaN fails both fabs comparisons, so a frame with quiet-NaN holds is always refused.
    return fabs(moa_v) <= hold_max && fabs(moa_h) <= hold_max && vesk_in_limits(distance, 0, vesk_pf_range_max_m) &&
           vesk_in_limits(angle, shot.lo, shot.hi) && vesk_in_limits(azimuth, bearing.lo, bearing.hi);
}

/* The shot of the last result frame; known is 0 when it named none. */
static struct {
    int known;
    float distance;
    float angle;
} s_shot;

int ui_shot_in_force(float *distance_m, float *angle_deg)
{
    // Returns 0 and leaves the outputs untouched when no shot is known or group 0's ballistics
    // switch is not 1.
    if (!s_shot.known || info[0].ballistics_sw != 1) return 0;
    *distance_m = s_shot.distance;
    *angle_deg = s_shot.angle;
    return 1;
}

void ui_shot_typed_distance(float distance_m)
{
    // A positive typed distance replaces the stored one but does not set known; zero or a negative
    // value clears the shot.
    if (distance_m > 0)
        s_shot.distance = distance_m;
    else
        s_shot.known = 0;
}

// The angle is stored whether or not a shot is known.
void ui_shot_typed_angle(float angle_deg) { s_shot.angle = angle_deg; }

void ui_result_lost(void)
{
    vesk_result_refused = 1;
    memset(&result_ball, 0, sizeof result_ball);
    s_shot.known = 0;
}

void ballistic_func(const uint8_t *frame, int length)
{
    // Five 4-byte floats at bytes 6..25, so the frame length must be at least 29.
    if (!has(length, 6, 20)) return;
    const float moa_v = vesk_get_f32(frame + 6), moa_h = vesk_get_f32(frame + 10);
    const float distance = vesk_get_f32(frame + 14), angle = vesk_get_f32(frame + 18);
    const float azimuth = vesk_get_f32(frame + 22);
    /* A frame without a solution still names the shot asked for, or none
     * with its distance 0: a range beyond the calculator is the read-out's
     * all the same, and the menus open at it as the read-out shows it. */
    const vesk_profile_field &shot = vesk_profile_fields[VESK_PF_TARGET_ANGLE];
    // known does not depend on the hold: a distance within the rangefinder gate whose holds are
    // NaN still names a known shot.
    s_shot.known = distance > 0 && vesk_in_limits(distance, 0, vesk_settings_lrf_gate.hi) &&
                   vesk_in_limits(angle, shot.lo, shot.hi);
    s_shot.distance = distance;
    s_shot.angle = angle;
    // Cleared before the check, so a refused frame leaves result_ball all zero.
    memset(&result_ball, 0, sizeof result_ball);
    vesk_result_refused = !ui_result_sound(moa_v, moa_h, distance, angle, azimuth);
    if (vesk_result_refused) {
        /* Quiet NaN holds at 0 m are sightd's word for "no distance on the
         * read-out" (boot, a measurement under way or failed): expected,
         * not an error in the shooter's log. */
        const bool no_readout = distance == 0 && isnan(moa_v) && isnan(moa_h);
        // A NaN hold at 0 m is logged only at detail level; every other refusal is logged as an
        // error.
        vesk_log_printf(no_readout ? VESK_LOG_DETAIL : VESK_LOG_ERROR, "ui.ballistic",
                        "no solution: hold %g %g MOA at %g m, angle %g, azimuth %g", moa_v, moa_h, distance, angle,
                        azimuth);
    } else {
        result_ball.moaV = moa_v;
        result_ball.moaH = moa_h;
        // Milliradians are derived from MOA with the same constant ui_result_sound uses. The move
        // is in tenths of a milliradian, so a hold of 1.5 mrad gives 15.
        result_ball.mradV = result_ball.moaV / VESK_MOA_PER_MRAD;
        result_ball.mradH = result_ball.moaH / VESK_MOA_PER_MRAD;
        result_ball.moveX = (float)(result_ball.mradH * 10);
        result_ball.moveY = (float)(result_ball.mradV * 10);
        result_ball.distanche = distance;
        result_ball.fl_angle = angle;
        result_ball.azimuth = azimuth;
    }
    // Both events are raised without the gate, whether the result was accepted or refused.
    event_distrubution(UI_EVT(UI_EV_REDRAW));
    event_distrubution(UI_EVT(UI_EV_BALLISTIC));
}

void rav_func(const uint8_t *frame, int length)
{
    (void)length;
    // Sub 5 marks recording started and sub 6 stopped; both raise the recording event.
    switch (frame[VESK_FRAME_OFF_SUB]) {
    case 5:
        stUIStatus.s8Record_start_end = 1;
        event_distrubution(UI_EVT(UI_EV_RECORDING));
        break;
    case 6:
        stUIStatus.s8Record_start_end = 0;
        event_distrubution(UI_EVT(UI_EV_RECORDING));
        break;
    case 8:
        // Only ever set to 1 here, never back to 0.
        stUIStatus.s8Record_prepare = 1;
        event_distrubution(UI_EVT(UI_EV_RECOIL));
        break;
    default:
        break;
    }
}

void wind_info_func(const uint8_t *frame, int length)
{
    if (!has(length, 6, 1)) return;
    // Stored without raising an event.
    stUIStatus.wind_connect_state = frame[6];
}

/* ---- without callers ---- */

int Set_RunStatusPara(int command)
{
    // The lock covers only the log line; Set returns 1 and Get returns 0 whatever the command.
    pthread_mutex_lock(&ui_status_lock);
    printf("error no set runcmd  %x\n", command);
    pthread_mutex_unlock(&ui_status_lock);
    return 1;
}

int Get_RunStatusPara(int command)
{
    pthread_mutex_lock(&ui_status_lock);
    printf("error no get runcmd [%x]\n", command);
    pthread_mutex_unlock(&ui_status_lock);
    return 0;
}

void uiEventNotif(int command, const uint8_t *frame)
{
    (void)command;
    (void)frame;
}
