/*
 * Builds and sends every GUI request frame to sightd. A page writes the new value into the
 * stDevStatus, stUIStatus or info mirrors. A GUI_SEND_* function reads it back, and one of the
 * builders packs it through send_frame into Msgtext_Ui_To_App. That function tries once and, on a
 * full queue, holds the frame in a FIFO deque that a 2 ms toolkit timer drains. The sender then
 * raises the UI events for the change. File-level state is shared between calls on the GUI thread:
 * the held queue and its timer, the auto-shutter timer and count, the hot-track pause flag and the
 * last ballistic float.
 */
#include "ui_senders.h"

#include <errno.h>
#include <string.h>

#include <deque>
#include <vector>

#include "qel_msg.h"
#include "ui_status.h"
#include "vesk_eeprom_limits.h"
#include "vesk_limits.h"
#include "vesk_log.h"
#include "vesk_msgq_client.h"
#include "vesk_profile_fields.h"

// One tag names both the IPC trace and the failure counter, so logs and counts of GUI sends line
// up.
#define GUI_TO_APP_TAG "ipc.gui_to_app"
// The window name on_timer_shutter compares against the top window to pause the shutter count.
#define UI_COMPASS_CORRECTION_PAGE "compass_correction"

/* A full sightd queue is a burst sightd drains in a few milliseconds. The
 * GUI thread never waits for it: a request that finds the queue full is
 * held, with every request made after it, and a toolkit timer offers them
 * again in the order they were made. A request still held after its bound
 * is given up as a failed send, so a stalled sightd loses requests instead of
 * freezing the screen. */
#define UI_SEND_RETRY_MS 200
// With a 200 ms bound and a 2 ms period, a held request is offered about 100 times before it is
// given up.
#define UI_SEND_RETRY_STEP_MS 2

/* Failures of the GUI's requests: one line opens a burst, then one count per
 * window, as sightd counts its own sends. */
static vesk_msgq_window s_send_failures;

// Each held request keeps its own copy of the frame, because the send_frame buffer it came from is
// gone once the call returns.
struct held_request {
    uint8_t type;
    // A quiet request is held only when it queues behind others. In send_held an EAGAIN on a quiet
    // request is not retried: it is noted as failed and dropped.
    int quiet;
    // Absolute deadline in milliseconds, set to the time of holding plus 200.
    uint64_t given_up_at;
    std::vector<uint8_t> frame;
};

/* Requests waiting for room on sightd's queue, oldest first; GUI thread only. */
static std::deque<held_request> s_held;
// Holds TK_INVALID_ID while no retry timer exists; on_send_retry puts it back when it removes
// itself.
static uint32_t s_retry_timer = TK_INVALID_ID;

/* One try without waiting; errno says why it failed. */
static int send_once(uint8_t type, const uint8_t *frame, int length, int quiet)
{
    // A return of 0 means sent. Callers read errno right after this call, before anything else can
    // overwrite it.
    return quiet ? Qel_SendMsgEventQuiet(type, MSGQ_COMMAND_BY_UI, frame, length)
                 : Qel_SendMsgEvent(type, MSGQ_COMMAND_BY_UI, frame, length);
}

/* The trace and the failure count of one request's final result. */
static void note_result(uint8_t type, const uint8_t *frame, int length, int rc, int err)
{
    // A negative length is traced and counted as size 0.
    const uint32_t size = length > 0 ? (uint32_t)length : 0;
    vesk_log_ipc(GUI_TO_APP_TAG, frame, size, rc);
    // Counts a failure for any nonzero rc, with the errno captured at the send.
    vesk_msgq_note_send(&s_send_failures, GUI_TO_APP_TAG, type, size, rc != 0, err, vesk_msgq_clock_ms());
}

/* Offers the held requests, oldest first, until one still finds no room. */
static void send_held(void)
{
    // Every request that gets a final result leaves the queue. Only the front one can stop the
    // loop, so the order of sends is kept.
    while (!s_held.empty()) {
        held_request &r = s_held.front();
        const int length = (int)r.frame.size();
        int rc = send_once(r.type, r.frame.data(), length, r.quiet);
        const int err = errno;
        // Stops only on a non-quiet EAGAIN that is still before its deadline, leaving that request
        // at the front. Example: a request held at 1000 ms has given_up_at 1200; an EAGAIN at 1201
        // is noted as a failure and popped, so the next request gets its turn.
        if (rc != 0 && err == EAGAIN && !r.quiet && time_now_ms() < r.given_up_at) return;
        note_result(r.type, r.frame.data(), length, rc, err);
        s_held.pop_front();
    }
}

static ret_t on_send_retry(const timer_info_t *timer)
{
    (void)timer;
    send_held();
    // Keeps firing while anything is still held. Otherwise it clears the id so the next hold
    // starts a fresh timer.
    if (!s_held.empty()) return RET_REPEAT;
    s_retry_timer = TK_INVALID_ID;
    return RET_REMOVE;
}

static void hold(uint8_t type, const uint8_t *frame, int length, int quiet)
{
    s_held.push_back(held_request{type, quiet, time_now_ms() + UI_SEND_RETRY_MS,
                                  std::vector<uint8_t>(frame, frame + length)});
    // Only one retry timer exists at a time; further holds just join the deque.
    if (s_retry_timer == TK_INVALID_ID) s_retry_timer = timer_add(on_send_retry, NULL, UI_SEND_RETRY_STEP_MS);
}

size_t ui_send_held_count(void)
{
    return s_held.size();
}

int Msgtext_Ui_To_App(uint8_t type, int length, const uint8_t *frame)
{
    /* The debug and dynamic-coefficient requests go through the quiet
     * variant, and are not held for: they switch the log itself. */
    int quiet = length == 10 && frame != NULL && frame[VESK_FRAME_OFF_OBJ] == MSGQ_TYPE_BAISC &&
                (frame[VESK_FRAME_OFF_ITEM] == BASIC_DEBUG_MODE || frame[VESK_FRAME_OFF_ITEM] == BASIC_DYNAMIC_BC);
    // A null frame or a length outside 0..MSGQ_CONTEXT_SIZE is never held; it gets a single try
    // and its result is noted.
    const int valid = frame != NULL && length >= 0 && length <= MSGQ_CONTEXT_SIZE;
    /* Behind requests already held, a new one waits its turn: sightd must
     * see the requests in the order the shooter made them. */
    if (valid && !s_held.empty()) {
        // Returns 1 although nothing was tried yet; the timer sends or gives up this request
        // later.
        hold(type, frame, length, quiet);
        return 1;
    }
    int rc = send_once(type, frame, length, quiet);
    const int err = errno;
    // Only EAGAIN on a valid, non-quiet request is held. Any other error, and any quiet failure,
    // is noted and returns -1.
    if (rc != 0 && err == EAGAIN && !quiet && valid) {
        hold(type, frame, length, quiet);
        return 1;
    }
    note_result(type, frame, length, rc, err);
    return rc == 0 ? 1 : -1;
}

/* ---- builders ---- */

static int send_frame(uint8_t obj, uint8_t cmd, uint8_t item, const uint8_t *payload, size_t n)
{
    // A stack buffer is enough here, because a held request copies the bytes.
    uint8_t frame[VESK_FRAME_BUILD_MAX];
    // Every builder sends with the request flag; obj, cmd and item fill the header, and the
    // payload follows.
    size_t size = vesk_frame_build(frame, sizeof(frame), obj, cmd, item, VESK_FRAME_FLAG_REQUEST, payload, n);
    return Msgtext_Ui_To_App(MSGQ_COMMAND_UI_TO_APP, (int)size, frame);
}

int BasicFunctionHandlerToApp(uint8_t obj, uint8_t cmd, uint8_t item, uint8_t value)
{
    // One-byte payload.
    return send_frame(obj, cmd, item, &value, 1);
}

int wifiHandlerToApp(uint8_t obj, uint8_t cmd, uint8_t item, uint8_t value)
{
    // Builds exactly the frame BasicFunctionHandlerToApp builds.
    return BasicFunctionHandlerToApp(obj, cmd, item, value);
}

int UIreadyToApp(uint8_t obj, uint8_t cmd, uint8_t item, uint8_t value)
{
    // Same frame as BasicFunctionHandlerToApp.
    return BasicFunctionHandlerToApp(obj, cmd, item, value);
}

int QelHandlerToApp(uint8_t obj, uint8_t cmd, uint8_t item, uint8_t value, uint8_t value2)
{
    // Two-byte payload: value first, then value2.
    const uint8_t payload[2] = {value, value2};
    return send_frame(obj, cmd, item, payload, sizeof(payload));
}

int VeskLrfHandlerToApp(uint8_t obj, uint8_t cmd, uint8_t item, const uint8_t payload[4])
{
    // Four-byte payload, passed through as given.
    return send_frame(obj, cmd, item, payload, 4);
}

int TapVideoHandlerToApp(uint8_t obj, uint8_t cmd, uint8_t item, uint8_t operation, const uint8_t name[24])
{
    // 25 bytes: the operation, then the 24 name bytes as given.
    uint8_t payload[25];
    payload[0] = operation;
    memcpy(payload + 1, name, 24);
    return send_frame(obj, cmd, item, payload, sizeof(payload));
}

int VideoFrameHandlerToApp(uint8_t obj, uint8_t cmd, uint8_t item, uint64_t frames)
{
    uint8_t payload[8];
    // The 64-bit count goes out as the low word, then the high word. For example, frames
    // 0x100000002 puts 2 and then 1.
    vesk_put_u32(payload, (uint32_t)frames);
    vesk_put_u32(payload + 4, (uint32_t)(frames >> 32));
    return send_frame(obj, cmd, item, payload, sizeof(payload));
}

/* Four-byte payloads of the 13-byte frames. */
static void put_i16_pair(uint8_t p[4], int16_t a, int16_t b)
{
    // Casting int16 to uint16 keeps the two's-complement bits, so -1 goes out as 0xFFFF.
    vesk_put_u16(p, (uint16_t)a);
    vesk_put_u16(p + 2, (uint16_t)b);
}

static void put_byte(uint8_t p[4], uint8_t v)
{
    // The three unused bytes go out as zero.
    memset(p, 0, 4);
    p[0] = v;
}

// The first event is always raised; a second value of 0 means there is no second event.
static void raise2(int a, int b)
{
    event_distrubution(UI_EVT(a));
    if (b) event_distrubution(UI_EVT(b));
}

/* ---- basic object ---- */

static const char ui_value_one = 1;

/* item -> where its value lives, and the event it raises */
static const struct {
    // Each row points at the mirror char the value is read from. ui_value_one stands for items
    // whose request always carries 1. An event of 0 raises nothing.
    uint8_t item;
    const char *value;
    int event;
} ui_basic_rows[] = {
    {BASIC_INFO_DISPLAY_MODE, &stDevStatus.s8ConciseMode, 0},
    {BASIC_SCREEN_LIGHT, &stDevStatus.s8ScreenBrightness, 0},
    {BASIC_CVBS_MODE, &stDevStatus.s8VideoOut, 0},
    {BASIC_RESET_MODE, &ui_value_one, 0},
    {BASIC_STORAGE_FORMAT, &ui_value_one, 0},
    {BASIC_AUTO_SCREEN, &stDevStatus.s8ScreenOff, 0},
    {BASIC_LANGUAGE, &stDevStatus.s8Language, 0},
    {BASIC_FILE_ORDER, &stDevStatus.s8SortType, 0},
    {BASIC_USB_TYPE, &stUIStatus.s8UsbMode, UI_EV_USB_MODE},
    {BASIC_POWER_SUPPLY, &stUIStatus.s8PowerSwitch, 0},
    {BASIC_USE_MODE, &stDevStatus.s8UseMode, 0},
    {BASIC_LASER_SWITCH, &stUIStatus.s8LaserSwitch, UI_EV_LASER_SWITCH},
    {BASIC_FILL_SWITCH, &stDevStatus.s8FillLightSwitch, 0},
    {BASIC_FILL_LIGHT, &stDevStatus.s8FillLightBright, 0},
    {BASIC_MICRO, &stDevStatus.s8MicroSwitch, UI_EV_MICRO},
    {BASIC_REBOOT, &ui_value_one, 0},
    {BASIC_COMPASS_SWITCH, &stDevStatus.s8CompassSwitch, UI_EV_COMPASS_SWITCH},
    {BASIC_WIND_SWITCH, &stUIStatus.s8WindSwitch, UI_EV_WIND_SPEED},
    {BASIC_WIND_COUNT_SWITCH, &stUIStatus.s8WindCountSwitch, UI_EV_WIND_SPEED},
    {BASIC_RANGE_TYPE, &stDevStatus.s8RangeType, 0},
    {BASIC_DISTANCE_UINT, &stDevStatus.s8DistanceUint, UI_EV_DISTANCE_UNIT},
    {BASIC_MENU_LEVEL, &stUIStatus.s8CurrentMenu, 0},
    {BASIC_COMPASS_AUTO_ANGLE_SWITCH, &stDevStatus.s8CompassAutoAngleSwitch, 0},
};

static ret_t on_video_mode_timer(const timer_info_t *timer)
{
    (void)timer;
    // The mode is read when the timer fires, 100 ms after the request, not when the page asked.
    BasicFunctionHandlerToApp(MSGQ_TYPE_BAISC, 0, BASIC_VIDEO_MODE, stDevStatus.s8VideoMode);
    return RET_REMOVE;
}

int GUI_SEND_BASIC_FUNCTION_MSG(int item)
{
    // The redraw is raised at once. Each call adds its own one-shot timer, so two calls within 100
    // ms send two requests that both carry the later mode.
    if (item == BASIC_VIDEO_MODE) {
        /* The media process needs the new mode settled first; the value is
         * read when the timer fires. */
        timer_add(on_video_mode_timer, NULL, 100);
        event_distrubution(UI_EVT(UI_EV_REDRAW));
        return 0;
    }
    if (item == BASIC_RANGE_LASER_SAVE) {
        // This item goes in the command byte, with the item byte set to VESK_FRAME_NONE and value
        // 0.
        BasicFunctionHandlerToApp(MSGQ_TYPE_BAISC, BASIC_RANGE_LASER_SAVE, VESK_FRAME_NONE, 0);
        return 0;
    }
    // Uses the first row whose item matches; an item with no row sends nothing and still returns
    // 0.
    for (size_t i = 0; i < sizeof(ui_basic_rows) / sizeof(ui_basic_rows[0]); i++) {
        if (ui_basic_rows[i].item != item) continue;
        // Choosing the wind switch zeroes the mirror's wind speed before the request goes out.
        if (item == BASIC_WIND_SWITCH) stUIStatus.s16WindSpeed = 0;
        BasicFunctionHandlerToApp(MSGQ_TYPE_BAISC, 0, (uint8_t)item, *ui_basic_rows[i].value);
        if (ui_basic_rows[i].event) event_distrubution(UI_EVT(ui_basic_rows[i].event));
        return 0;
    }
    return 0;
}

int vesk_gui_request_shutdown(int reason)
{
    // The reason is sent as one byte.
    return BasicFunctionHandlerToApp(MSGQ_TYPE_BAISC, 0, BASIC_SHUT_DOWN, (uint8_t)reason);
}

/* ---- infrared object ---- */

static uint32_t ui_shutter_timer;
// Incremented once per second by on_timer_shutter; reset by each correction and by
// ui_auto_shutter_start.
static uint32_t ui_shutter_count;
/* Set when a freeze turned hot tracking off, so that the release turns it
 * back on. */
static int ui_hot_track_paused;

static const struct {
    uint8_t item;
    const char *value;
    int event;
} ui_infrared_rows[] = {
    {INFRARED_LIGHT, &stDevStatus.s8IrBrightness, 0},
    {INFRARED_CONTRACT, &stDevStatus.s8IrContrast, 0},
    {INFRARED_ENHANCE, &stDevStatus.s8IrEnchance, 0},
    {INFRARED_POLARITY, &stDevStatus.s8IrPolarity, UI_EV_POLARITY},
    {INFRARED_CORRECT_TYPE_CHOOSE, &stDevStatus.s8CorrectType, 0},
    {INFRARED_LIGHTPAOTECT, &stDevStatus.s8Stronglight_protect, 0},
    {INFRARED_SCENE, &stDevStatus.s8IrScene, 0},
    {INFRARED_FREEZE, &stUIStatus.s8Irfreeze, 0},
    {INFRARED_HOTTRACK, &stDevStatus.s8HotTrack, 0},
    {INFRARED_AUTOSHUTTER, &stDevStatus.s8AutoShutter, UI_EV_AUTO_SHUTTER},
};

// Every infrared item request uses command 1 and a second payload byte of 0.
static void send_infrared_item(uint8_t item, uint8_t value) { QelHandlerToApp(MSGQ_TYPE_INFRARED, 1, item, value, 0); }

static void shutter_correction(void)
{
    // The correction request reads s8CorrectType, so it is set to 0 first.
    stDevStatus.s8CorrectType = 0;
    GUI_SEND_INFRARED_MSG(INFRARED_CORRECT);
}

static ret_t on_timer_shutter(const timer_info_t *timer)
{
    (void)timer;
    const char *top = ui_top_window_name();
    /* The count pauses while the compass is being calibrated. */
    if (top != NULL && strcmp(top, UI_COMPASS_CORRECTION_PAGE) != 0) ui_shutter_count++;
    // Example: s8AutoShutter 5 gives a limit of 300 s. Counts 297, 298 and 299 raise UI_EV_SHUTTER
    // as a warning, and count 300 resets to 0 and runs a correction.
    uint32_t limit = (uint32_t)stDevStatus.s8AutoShutter * 60;
    if (ui_shutter_count + 3 >= limit && ui_shutter_count < limit) event_distrubution(UI_EVT(UI_EV_SHUTTER));
    if (ui_shutter_count == limit) {
        ui_shutter_count = 0;
        shutter_correction();
    }
    return RET_REPEAT;
}

void ui_auto_shutter_start(void)
{
    // The count is reset even if the timer already runs. A new timer is added only when the stored
    // id does not name a live timer.
    ui_shutter_count = 0;
    if (ui_shutter_timer == TK_INVALID_ID || timer_find(ui_shutter_timer) == NULL)
        ui_shutter_timer = timer_add(on_timer_shutter, NULL, 1000);
}

uint32_t ui_auto_shutter_count(void) { return ui_shutter_count; }

int ui_auto_shutter_running(void) { return ui_shutter_timer != TK_INVALID_ID && timer_find(ui_shutter_timer) != NULL; }

int GUI_SEND_INFRARED_MSG(int item)
{
    switch (item) {
    case INFRARED_CORRECT:
        // Command 15, item 0. The mirror's freeze value is left unchanged; only the
        // freeze-released event is raised while it is 1.
        QelHandlerToApp(MSGQ_TYPE_INFRARED, 15, 0, stDevStatus.s8CorrectType, 0);
        event_distrubution(UI_EVT(UI_EV_SHUTTER));
        if (stUIStatus.s8Irfreeze == 1) event_distrubution(UI_EVT(UI_EV_FREEZE_RELEASED));
        return 0;
    case INFRARED_ZOOM:
        // Sends the zoom from stUIStatus, then raises the redraw before the zoom event.
        send_infrared_item(INFRARED_ZOOM, (uint8_t)stUIStatus.s8IRZoom);
        raise2(UI_EV_REDRAW, UI_EV_IR_ZOOM);
        return 0;
    default:
        break;
    }
    for (size_t i = 0; i < sizeof(ui_infrared_rows) / sizeof(ui_infrared_rows[0]); i++) {
        if (ui_infrared_rows[i].item != item) continue;
        send_infrared_item((uint8_t)item, *ui_infrared_rows[i].value);
        if (ui_infrared_rows[i].event) event_distrubution(UI_EVT(ui_infrared_rows[i].event));
        if (item == INFRARED_FREEZE) {
            // Freezing with hot track on turns hot track off in the mirror and at sightd, and
            // records that this code did so.
            if (stUIStatus.s8Irfreeze == 1 && stDevStatus.s8HotTrack == 1) {
                stDevStatus.s8HotTrack = 0;
                ui_hot_track_paused = 1;
                send_infrared_item(INFRARED_HOTTRACK, 0);
            } else if (stUIStatus.s8Irfreeze != 1 && ui_hot_track_paused) {
                stDevStatus.s8HotTrack = 1;
                ui_hot_track_paused = 0;
                send_infrared_item(INFRARED_HOTTRACK, 1);
            }
        } else if (item == INFRARED_AUTOSHUTTER) {
            // Turning the setting on with no timer running corrects at once and starts the timer.
            // With a timer already running, only the count restarts. Turning it off removes the
            // timer.
            ui_shutter_count = 0;
            if (stDevStatus.s8AutoShutter != 0) {
                if (!ui_auto_shutter_running()) {
                    shutter_correction();
                    ui_auto_shutter_start();
                }
            } else if (ui_shutter_timer != TK_INVALID_ID) {
                timer_remove(ui_shutter_timer);
                ui_shutter_timer = TK_INVALID_ID;
            }
        }
        return 0;
    }
    return 0;
}

/* ---- distance object ---- */

int GUI_SEND_DISTANCE_FUNCTION_MSG(int command, int operation)
{
    if (command == DISTANCE_RANGE_SWITCH) {
        // Operation 3 is sent but is not stored in s8RangeSwitch.
        BasicFunctionHandlerToApp(MSGQ_TYPE_DISTANCE, 7, VESK_FRAME_NONE, (uint8_t)operation);
        if (operation != 3) stDevStatus.s8RangeSwitch = (char)operation;
        raise2(UI_EV_RANGE_STATE, UI_EV_RANGE_SWITCH);
    } else if (command == DISTANCE_RANGE_OPERATION) {
        BasicFunctionHandlerToApp(MSGQ_TYPE_DISTANCE, 0, VESK_FRAME_NONE, (uint8_t)operation);
        // Operation 4 is stored as 0 in s8RangeMode. Operations 0, 3 and 4 raise the ballistic
        // event.
        stUIStatus.s8RangeMode = (char)(operation == 4 ? 0 : operation);
        if (operation == 0 || operation == 3 || operation == 4) event_distrubution(UI_EVT(UI_EV_BALLISTIC));
    }
    return 0;
}

/* ---- reticle object ---- */

/* Item 8, 9 and 12 send the colour or the type of a mark, as the page chose. */
static uint8_t mark_value(char colour, char type)
{
    // Reads the choice from stUIStatus at call time, so the page must set it before sending.
    return stUIStatus.s8ReticleTypeColorChoose == 3 ? (uint8_t)colour : (uint8_t)type;
}

static void group_events(int with_ballistic)
{
    /* Pages redraw from the group data first, then the overlays: the idle
     * queue keeps that order, so nothing waits between them. */
    event_distrubution(UI_EVT(UI_EV_GROUP_DATA));
    event_distrubution(UI_EVT(UI_EV_REDRAW));
    if (with_ballistic) event_distrubution(UI_EVT(UI_EV_BALLISTIC));
}

int GUI_SEND_RETICLE_MSG(int item)
{
    uint8_t obj = MSGQ_TYPE_RETICLE;
    uint8_t none = VESK_FRAME_NONE;
    switch (item) {
    case RETICLE_COLOR:
        // Each reticle request uses the item code as its command byte.
        wifiHandlerToApp(obj, RETICLE_COLOR, none, stDevStatus.s8ReticleColour);
        raise2(UI_EV_RETICLE_COLOR, UI_EV_PIP_RETICLE_COLOR);
        event_distrubution(UI_EVT(UI_EV_BALL_RETICLE_COLOR));
        break;
    case RETICLE_SWITCH:
        wifiHandlerToApp(obj, RETICLE_SWITCH, none, stDevStatus.s8ReticleSwitch);
        event_distrubution(UI_EVT(UI_EV_RETICLE_SWITCH));
        break;
    case RETICLE_TYPE:
        wifiHandlerToApp(obj, RETICLE_TYPE, none, stDevStatus.s8ReticleType);
        raise2(UI_EV_RETICLE_TYPE, UI_EV_REDRAW);
        break;
    case RETICLE_MENU_SWITCH:
        wifiHandlerToApp(obj, RETICLE_MENU_SWITCH, none, stDevStatus.s8ReticleMenuSwitch);
        event_distrubution(UI_EVT(UI_EV_RETICLE_MENU_SWITCH));
        break;
    case RETICLE_LIGHT:
        wifiHandlerToApp(obj, RETICLE_LIGHT, none, stDevStatus.s8ReticleBrightness);
        event_distrubution(UI_EVT(UI_EV_RETICLE_LIGHT));
        break;
    case RETICLE_GROUP:
        // Group changes also raise the ballistic event; zero changes raise only the group data and
        // the redraw.
        wifiHandlerToApp(obj, RETICLE_GROUP, none, ui_current_group());
        group_events(1);
        break;
    case RETICLE_ZERO:
        wifiHandlerToApp(obj, RETICLE_ZERO, none, ui_current_zero());
        group_events(0);
        break;
    case RETICLE_LASER_POSITION:
        // The choice also goes in the item byte, telling sightd whether the value is a colour or a
        // type.
        wifiHandlerToApp(obj, RETICLE_LASER_POSITION, (uint8_t)stUIStatus.s8ReticleTypeColorChoose,
                         mark_value(stDevStatus.s8LaserReticleColor, stDevStatus.s8LaserReticleType));
        event_distrubution(UI_EVT(UI_EV_LASER_RETICLE));
        break;
    case RETICLE_RANGE_POSITION:
        wifiHandlerToApp(obj, RETICLE_RANGE_POSITION, (uint8_t)stUIStatus.s8ReticleTypeColorChoose,
                         mark_value(stDevStatus.s8RangeReticleColor, stDevStatus.s8RangeReticleType));
        event_distrubution(UI_EVT(UI_EV_RANGE_RETICLE));
        break;
    case RETICLE_ENTER_RETICLE_MOVE:
        // This request and the PIP one below raise no event.
        wifiHandlerToApp(obj, RETICLE_ENTER_RETICLE_MOVE, none, stUIStatus.s8Enter_reticle_move);
        break;
    case RETICLE_PIP_EVENT:
        wifiHandlerToApp(obj, RETICLE_PIP_EVENT, (uint8_t)stUIStatus.s8ReticleTypeColorChoose,
                         mark_value(stDevStatus.s8PIPReticleColor, stDevStatus.s8PIPReticleType));
        break;
    default:
        break;
    }
    return 0;
}

// Passes the value through getDoubleParamsLimit with the EEPROM mark bounds.
static short mark_held(short v) { return (short)getDoubleParamsLimit(v, vesk_eeprom_mark.lo, vesk_eeprom_mark.hi); }

int GUI_SEND_RETICLE_POSITION_MSG(int item)
{
    uint8_t p[4];
    // The current zero slot is looked up once and used by the position, distance and offset cases.
    Qel_Cursor_Zero *zero = ui_current_zero_point();
    switch (item) {
    case RETICLE_POSITION:
        put_i16_pair(p, zero->s8IrCursorCurrentX, zero->s8IrCursorCurrentY);
        break;
    case RETICLE_LASER_POSITION:
        put_i16_pair(p, stDevStatus.s16LaserIndicatX, stDevStatus.s16LaserIndicatY);
        break;
    case RETICLE_RANGE_POSITION:
        /* sightd keeps the mark only within the EEPROM's limits: held to
         * them, the mirror shows where sightd puts it. */
        stDevStatus.s16RangeOffsetX = mark_held(stDevStatus.s16RangeOffsetX);
        // The limited offsets are written back into the mirror before they are packed.
        stDevStatus.s16RangeOffsetY = mark_held(stDevStatus.s16RangeOffsetY);
        put_i16_pair(p, stDevStatus.s16RangeOffsetX, stDevStatus.s16RangeOffsetY);
        break;
    case RETICLE_DISTANCE:
        // Metres and yards go out as one pair of 16-bit words.
        put_i16_pair(p, zero->u16IrCursorDistance, zero->u16IrCursorDistanceYD);
        break;
    case RETICLE_POSITION_OFFSET_X:
        // The offset goes out as a four-byte float.
        vesk_put_f32(p, zero->flIrCursorOffsetX);
        break;
    case RETICLE_POSITION_OFFSET_Y:
        vesk_put_f32(p, zero->flIrCursorOffsetY);
        break;
    case RETICLE_BACK_RETICLE_ZERO_CHILD:
        // Only raises the event; no frame is sent.
        event_distrubution(UI_EVT(UI_EV_BACK_ZERO_CHILD));
        return 0;
    default:
        return 0;
    }
    // The item becomes the command byte and the item byte is VESK_FRAME_NONE. An item of
    // RETICLE_POSITION raises no event after sending.
    VeskLrfHandlerToApp(MSGQ_TYPE_RETICLE, (uint8_t)item, VESK_FRAME_NONE, p);
    switch (item) {
    case RETICLE_LASER_POSITION:
        raise2(UI_EV_LASER_INDICATOR, UI_EV_REDRAW);
        break;
    case RETICLE_RANGE_POSITION:
        event_distrubution(UI_EVT(UI_EV_REDRAW));
        break;
    case RETICLE_DISTANCE:
        event_distrubution(UI_EVT(UI_EV_GROUP_DATA));
        break;
    case RETICLE_POSITION_OFFSET_X:
    case RETICLE_POSITION_OFFSET_Y:
        event_distrubution(UI_EVT(UI_EV_ZERO_OFFSET));
        break;
    default:
        break;
    }
    return 0;
}

/* ---- ballistic parameters ---- */

/* Index 1 repeats it for a sub it does not list. */
static float ui_last_ballistic_float;

static void put_float(uint8_t p[4], double v)
{
    ui_last_ballistic_float = (float)v;
    vesk_put_f32(p, ui_last_ballistic_float);
}

/* The requests of index 0 that carry no profile field. */
static void ballistic_switch_payload(int sub, uint8_t p[4])
{
    if (sub == 1) put_byte(p, 1);
    if (sub == 2) put_byte(p, (uint8_t)stDevStatus.s8BallisticReticle);
    if (sub == 3) put_byte(p, (uint8_t)stDevStatus.s8BallisticReticleColor);
}

/* Fills p for (index, sub) from the profile field the request names, read
 * from the mirror profile its row says; 0, or -1 for an index this sender
 * does not know. */
static int ballistic_payload(int index, int sub, uint8_t p[4])
{
    memset(p, 0, 4);
    if (index < BALLISTIC_OPEN_CALCU || index > BALLISTIC_SPINDRIFT_INFO) return -1;
    // A sub outside 0..255 gets no field lookup and is treated as fieldless.
    const vesk_profile_field *f = sub >= 0 && sub <= 0xFF ? vesk_pf_by_wire((uint8_t)index, (uint8_t)sub) : NULL;
    if (f == NULL || f->gui == VESK_PF_GUI_NONE) {
        // Apart from these two indices, a request without a field goes out as four zero bytes.
        if (index == BALLISTIC_OPEN_CALCU) ballistic_switch_payload(sub, p);
        if (index == BALLISTIC_BULLET_INFO) vesk_put_f32(p, ui_last_ballistic_float);
        return 0;
    }
    // Fields marked for profile 0 come from info[0]; all others come from the current profile.
    const Info_ballistics *b = f->gui == VESK_PF_GUI_PROFILE0 ? &info[0] : ui_current_profile();
    switch (f->wire) {
    case VESK_PF_WIRE_BYTE:
        put_byte(p, (uint8_t)vesk_pf_get_int(b, f));
        break;
    case VESK_PF_WIRE_FLOAT:
        put_float(p, vesk_pf_get(b, f));
        break;
    case VESK_PF_WIRE_WORDS:
        // The field goes in the first word and its yard companion in the second.
        put_i16_pair(p, (int16_t)vesk_pf_get_int(b, f), (int16_t)vesk_pf_get_int(b, vesk_pf_yard_of(f)));
        break;
    case VESK_PF_WIRE_NONE:
        break;
    }
    return 0;
}

/* The events a ballistic request raises, in this order. */
static const struct {
    // Each (index, sub) appears at most once, so a request raises at most one pair of events.
    uint8_t index, sub;
    int event, event2;
} ballistic_events[] = {
    {BALLISTIC_OPEN_CALCU, 0, UI_EV_BALLISTIC, 0},
    {BALLISTIC_OPEN_CALCU, 2, UI_EV_BALL_RETICLE_TYPE, 0},
    {BALLISTIC_OPEN_CALCU, 3, UI_EV_BALL_RETICLE_COLOR, UI_EV_PIP_RETICLE_COLOR},
    {BALLISTIC_LENS_INFO, 1, UI_EV_GROUP_DATA, 0},
};

/* sightd writes some fields that the pages keep per group (the twist, the
 * zero offsets and their unit) into all six profiles: the mirror follows,
 * so that another group's pages show what that group's hold is solved
 * with, as they will after a restart. (Fields of profile 0 are read from
 * profile 0 whichever group is current.) */
static void mirror_group_field_to_all_six(int index, int sub)
{
    const vesk_profile_field *f = sub >= 0 && sub <= 0xFF ? vesk_pf_by_wire((uint8_t)index, (uint8_t)sub) : NULL;
    // Copies only group fields with the all-six scope, from the current profile into the other
    // five.
    if (f == NULL || f->gui != VESK_PF_GUI_GROUP || f->scope != VESK_PF_ALL_SIX) return;
    const Info_ballistics *from = ui_current_profile();
    for (Info_ballistics &to : info)
        if (&to != from) vesk_pf_copy(&to, from, f);
}

int GUI_SEND_BALLISTIC_PARM_MSG(int index, int sub)
{
    uint8_t p[4];
    // An index outside the known range sends nothing and still returns 0.
    if (ballistic_payload(index, sub, p) < 0) return 0;
    VeskLrfHandlerToApp(MSGQ_TYPE_BALLISTIC, (uint8_t)index, (uint8_t)sub, p);
    // The other profiles are updated only after the request is handed over.
    mirror_group_field_to_all_six(index, sub);
    for (const auto &e : ballistic_events)
        if (e.index == index && e.sub == sub) raise2(e.event, e.event2);
    return 0;
}

int ui_send_calculation_rest(void)
{
    // The mirror switch is set off before the rest value goes out as byte 0 of request (0, 0).
    info[0].ballistics_sw = VESK_BALLISTICS_OFF;
    const uint8_t p[4] = {VESK_BALLISTICS_REST, 0, 0, 0};
    VeskLrfHandlerToApp(MSGQ_TYPE_BALLISTIC, BALLISTIC_OPEN_CALCU, 0, p);
    raise2(UI_EV_BALLISTIC, 0);
    return 0;
}

/* ---- other objects ---- */

void ui_send_zero_distance(Info_scope *scope, short metres, short yards)
{
    Qel_Cursor_Zero *slot = ui_current_zero_point();
    slot->u16IrCursorDistance = metres;
    slot->u16IrCursorDistanceYD = yards;
    // The slot's distance is sent before the scope fields are set, so this request carries only
    // the slot pair.
    GUI_SEND_RETICLE_POSITION_MSG(RETICLE_DISTANCE);
    scope->zeroRange = metres;
    scope->zeroRange_yard = yards;
    // The lens-info request 1 takes its payload from the profile field table and raises
    // UI_EV_GROUP_DATA.
    GUI_SEND_BALLISTIC_PARM_MSG(BALLISTIC_LENS_INFO, 1);
}

int GUI_SEND_PARAM_FUNCTION_MSG(int command)
{
    // Any other command sends nothing.
    if (command == SAVE_ALLPARAM) BasicFunctionHandlerToApp(MSGQ_TYPE_PARAMETER_INIT, SAVE_ALLPARAM, 0, 0);
    return 0;
}

int GUI_SEND_UI_READY_MSG(int value)
{
    UIreadyToApp(MSGQ_TYPE_READY, 0, 0, (uint8_t)value);
    /* The sixth profile block of the answering push sets it again. */
    stUIStatus.event_distrubut_reday = 0;
    return 0;
}

int GUI_SEND_WIFI_MSG(int command)
{
    if (command != 0) return 0;
    wifiHandlerToApp(MSGQ_TYPE_WIFI, 0, VESK_FRAME_NONE, stDevStatus.s8WiFiSwitch);
    event_distrubution(UI_EVT(UI_EV_WIFI_SWITCH));
    return 0;
}

int GUI_SEND_COMPASS_MSG(int command)
{
    if (command != 0) return 0;
    // Example: -1234 tenths gives a sign byte of 1, a 16-bit whole part of 123 and a tenths byte
    // of 4.
    int tenths = stDevStatus.s16CompassMagnetic;
    int mag = tenths < 0 ? -tenths : tenths;
    uint8_t p[4];
    p[0] = tenths < 0 ? 1 : 0;
    vesk_put_u16(p + 1, (uint16_t)(mag / 10));
    p[3] = (uint8_t)(mag % 10);
    VeskLrfHandlerToApp(MSGQ_TYPE_COMPASS, 1, 0, p);
    return 0;
}

int GUI_SEND_COMPASS_CORRECT(int step)
{
    // Steps outside COMPASS_HORIZONTAL_START..COMPASS_CORRECT_START send nothing.
    if (step < COMPASS_HORIZONTAL_START || step > COMPASS_CORRECT_START) return 0;
    wifiHandlerToApp(MSGQ_TYPE_COMPASS, 6, 0, (uint8_t)step);
    return 0;
}

int GUI_SEND_BLIND_MSG(int command)
{
    static const char zero = 0;
    const char *const values[] = {&stUIStatus.s8BlindSwitch, &stUIStatus.s8BlindPosition, &stUIStatus.s8BlindType,
                                  &zero, &stUIStatus.s8BlindTenPosition};
    if (command < 0 || command > BLIND_MOVE_TENPOSITION) return 0;
    wifiHandlerToApp(MSGQ_TYPE_BLIND, (uint8_t)command, VESK_FRAME_NONE, *values[command]);
    return 0;
}

int GUI_SEND_RECOIL_MSG(int command)
{
    const char *value;
    switch (command) {
    case RECOIL_SWITCH:
        value = &stDevStatus.s8RecoilState;
        break;
    case RECOIL_BEFORE:
        value = &stDevStatus.s8RecoilBefore;
        break;
    case RECOIL_AFTER:
        value = &stDevStatus.s8RecoilAfter;
        break;
    case RECOIL_SENSITIVITY:
        value = &stDevStatus.s8RecoilSensitivity;
        break;
    case RECOIL_BREAKOUT:
        // A breakout request always carries 1.
        value = &ui_value_one;
        break;
    case RECOIL_ZOOMSWITCH:
        value = &stDevStatus.s8ShotZoomSwitch;
        break;
    default:
        return 0;
    }
    wifiHandlerToApp(MSGQ_TYPE_RECOIL, (uint8_t)command, VESK_FRAME_NONE, *value);
    // Only the switch raises an event.
    if (command == RECOIL_SWITCH) event_distrubution(UI_EVT(UI_EV_RECOIL));
    return 0;
}

int GUI_SEND_UPDATA_MSG(int command)
{
    // Only the confirm and check commands send, each with its own stUIStatus value.
    if (command == UPDATA_CONFIRM)
        wifiHandlerToApp(MSGQ_TYPE_UPDATA, UPDATA_CONFIRM, VESK_FRAME_NONE, stUIStatus.s8Updata_confirm);
    if (command == UPDATA_CHECK)
        wifiHandlerToApp(MSGQ_TYPE_UPDATA, UPDATA_CHECK, VESK_FRAME_NONE, stUIStatus.s8Updata_check);
    return 0;
}

int GUI_SEND_TAP_VIDEO_MSG(int kind, int operation, const char *name)
{
    uint8_t bytes[24] = {0};
    if (kind == TAP_VIDEO_RECORD) {
        // Recording uses item 0 and an all-zero name.
        TapVideoHandlerToApp(MSGQ_TYPE_TAP, 1, 0, (uint8_t)operation, bytes);
    } else if (kind == TAP_VIDEO_REPLAY && operation >= 0 && operation <= 4) {
        // Only replay operations 3 and 4 carry a name, copied up to 24 bytes with no terminator
        // needed. A longer name is cut, and a shorter one such as "a.mp4" leaves 19 zero bytes
        // after it.
        if ((operation == 3 || operation == 4) && name != NULL) memcpy(bytes, name, strnlen(name, sizeof(bytes)));
        TapVideoHandlerToApp(MSGQ_TYPE_TAP, 1, 1, (uint8_t)operation, bytes);
    }
    return 0;
}

int GUI_SEND_VIDEO_FRAME_MSG(int command)
{
    if (command == TAP_REWIND_FORWARD)
        VideoFrameHandlerToApp(MSGQ_TYPE_TAP, 1, TAP_REWIND_FORWARD, stUIStatus.u64VideoForwardFrames);
    return 0;
}

int GUI_SEND_VISI_MSG(int command)
{
    const char *value;
    // Commands 2, 4 and any other value send nothing.
    switch (command) {
    case 0:
        value = &stDevStatus.s8VisiBrightness;
        break;
    case 1:
        value = &stDevStatus.s8VisiContrast;
        break;
    case 3:
        value = &stUIStatus.s8VisiZoom;
        break;
    case 5:
        value = &stUIStatus.s8VisiMode;
        break;
    default:
        return 0;
    }
    QelHandlerToApp(MSGQ_TYPE_VISIBLE, (uint8_t)command, VESK_FRAME_NONE, *value, 0);
    return 0;
}

int GUI_SEND_FUSION_MSG(int command)
{
    const char *const values[] = {&stDevStatus.s8FuBrightness, &stDevStatus.s8FuContrast, &stDevStatus.s8FuMode,
                                  &stUIStatus.s8FuZoom};
    // Commands 0..3 select brightness, contrast, mode or zoom in the array's order.
    if (command < 0 || command > 3) return 0;
    QelHandlerToApp(MSGQ_TYPE_FUSHION, (uint8_t)command, VESK_FRAME_NONE, *values[command], 0);
    return 0;
}

int GUI_SEND_FUSION_POSITION_MSG(int command)
{
    // Only command 4 carries a position.
    if (command != 4) return 0;
    uint8_t p[4];
    put_i16_pair(p, stDevStatus.s16FushionX, stDevStatus.s16FushionY);
    VeskLrfHandlerToApp(MSGQ_TYPE_FUSHION, 4, VESK_FRAME_NONE, p);
    return 0;
}

int GUI_SEND_PIP_MSG(int command)
{
    // Only command 0 sends.
    if (command == 0) QelHandlerToApp(MSGQ_TYPE_PIP, 0, VESK_FRAME_NONE, stDevStatus.s8PipMode, 0);
    return 0;
}

int GUI_SEND_GG_MSG(int command)
{
    // Commands 0..2 each send a value of 0.
    if (command >= 0 && command <= 2) wifiHandlerToApp(MSGQ_TYPE_GG, (uint8_t)command, VESK_FRAME_NONE, 0);
    return 0;
}

int GUI_SEND_CLIPON_POSITION_MSG(int command)
{
    if (command != BASIC_CLIPON_POSITION) return 0;
    uint8_t p[4];
    put_i16_pair(p, stDevStatus.s16CliponPositionX, stDevStatus.s16CliponPositionY);
    // The clip-on position travels on the basic object, with command 0 and the item byte
    // BASIC_CLIPON_POSITION.
    VeskLrfHandlerToApp(MSGQ_TYPE_BAISC, 0, BASIC_CLIPON_POSITION, p);
    return 0;
}
