#include <math.h>
#include <stdio.h>
#include <string.h>

#include "ballistic_request.h"
#include "iniparser_handler.h"
#include "msg_media.h"
#include "notifier.h"
#include "qel_dev_status.h"
#include "save_handlers.h"
#include "vesk_limits.h"
#include "vesk_log.h"
#include "vesk_msg.h"
#include "vesk_persist.h"
#include "vesk_profile_fields.h"

#define APP_BUS_TIMEOUT_MS 100

/* Frame bytes with a fixed meaning in every command. */
enum { OFF_VALUE = VESK_FRAME_OFF_PAYLOAD };
/* Smallest frames that carry one value byte, and four value bytes. */
#define SIZE_BYTE (VESK_FRAME_OVERHEAD + 1)
#define SIZE_WORD (VESK_FRAME_OVERHEAD + 2)
#define SIZE_QUAD (VESK_FRAME_OVERHEAD + 4)

typedef struct {
    event_handle *app_bus;
    const uint8_t *frame;
    int size;
    uint8_t sub, item, flag, value;
} app_cmd;

_union_float_data ballistics_data;
_union_float_data reticle_data;

/* Bytes 6..9 of a command through one of the float unions above. */
static float value_f32(_union_float_data *u, const app_cmd *c)
{
    memcpy(u->byte, c->frame + OFF_VALUE, sizeof(u->byte));
    return u->f_data;
}

static void to_media(const app_cmd *c) { Msgtext_App_To_Media(MSGQ_COMMAND_APP_TO_MEDIA, (uint32_t)c->size, c->frame); }

/* The command to the media process with another value byte. */
static void to_media_valued(const app_cmd *c, uint8_t value)
{
    uint8_t frame[VESK_FRAME_MAX];
    memcpy(frame, c->frame, (size_t)c->size);
    frame[OFF_VALUE] = value;
    vesk_frame_seal(frame, (size_t)c->size);
    Msgtext_App_To_Media(MSGQ_COMMAND_APP_TO_MEDIA, (uint32_t)c->size, frame);
}

int msg_axisHandler(const uint8_t *frame, int size)
{
    if (frame == NULL || size < VESK_FRAME_MIN) return -1;
    return Msgtext_App_To_Media(MSGQ_COMMAND_APP_TO_MEDIA, (uint32_t)size, frame);
}

static void to_gui(const app_cmd *c) { Msgtext_App_To_Ui(MSGQ_COMMAND_APP_TO_UI, (uint32_t)c->size, c->frame); }

static void to_app_bus(const app_cmd *c, int evtype)
{
    event_broadcast_send(c->app_bus, evtype, c->frame, c->size, APP_BUS_TIMEOUT_MS);
}

enum { HTTP_RESULT_VIDEO_STATE = 15, HTTP_RESULT_SHOT_VIDEO_STATE = 16 };

/* ---- profile edits ---- */

typedef void (*profile_change)(const app_cmd *c, const void *arg);

/* One change of the profiles inside an edit section, staged for the
 * profile database. 0, or nonzero when the edit section was refused (the
 * change is then dropped). */
static int profile_edit(profile_change change, const app_cmd *c, const void *arg)
{
    if (vesk_persist_edit_begin() != 0) return -1;
    vesk_profiles_lock();
    if (change != NULL) change(c, arg);
    vesk_persist_profiles snapshot;
    snapshot.vesk_ballistics = qel_ballistics;
    snapshot.vesk_cursor = qel_ir_cursor;
    vesk_persist_stage_profiles(&snapshot);
    vesk_profiles_unlock();
    vesk_persist_edit_end();
    return 0;
}

/* The current group's first zero point, or null when the stored group
 * index is out of range. Under the profiles lock. */
static Qel_Cursor_Zero *current_zero0(void)
{
    if (qel_ir_cursor.u8CurrentGroup >= VESK_PROFILE_COUNT) return NULL;
    return &qel_ir_cursor.group[qel_ir_cursor.u8CurrentGroup].zero[0];
}

/* ---- object 0: image and basic settings ---- */

enum { IMAGE_ITEM_VIDEO_MODE = 0, IMAGE_ITEM_LIFECYCLE = 13, IMAGE_SUB_EEPROM = 30 };

static int image_item_to_media(uint8_t item)
{
    static const uint8_t items[] = {0, 7, 8, 14, 20, 21};
    for (uint8_t i : items)
        if (i == item) return 1;
    return 0;
}

static void route_image(const app_cmd *c)
{
    const vesk_msg_hooks *hooks = vesk_msg_get_hooks();
    if (hooks->vesk_debug_handle_ui != NULL && hooks->vesk_debug_handle_ui(c->frame, (size_t)c->size)) return;
    if (hooks->vesk_dynamic_bc_handle_ui != NULL && hooks->vesk_dynamic_bc_handle_ui(c->frame, (size_t)c->size)) return;
    if (c->sub == 0 && c->item == IMAGE_ITEM_LIFECYCLE) {
        if (c->size != SIZE_BYTE || c->flag != VESK_FRAME_FLAG_REQUEST) return;
        if (c->value == 3 || c->value == 4) {
            if (hooks->vesk_lifecycle_request_kind != NULL) hooks->vesk_lifecycle_request_kind(c->value);
            return;
        }
        if (c->value == 0 || c->value > 4) return;
    }
    if (c->sub == 0) {
        if (c->size < SIZE_BYTE) return;
        if (c->item == IMAGE_ITEM_VIDEO_MODE && !vesk_ini_value_ok("qeldevstatus", "s8videomode", c->value)) {
            vesk_log_printf(VESK_LOG_ERROR, "notifier", "video mode %d refused: out of range", c->value);
            return;
        }
        if (usualSaveSet(c->frame, (size_t)c->size) != 0) return;
        to_app_bus(c, SUB_NOTIFIER_IMAGE);
        if (c->item == IMAGE_ITEM_VIDEO_MODE) updateReticlePointToMedia(c->app_bus);
        if (image_item_to_media(c->item)) to_media(c);
        if (c->item == IMAGE_ITEM_VIDEO_MODE) {
            Qel_DevStatusSet("s8VideoMode", c->value, 0);
            vesk_dev_set(qel_dev_status.s8VideoMode, (char)c->value);
            if (vesk_dev_get(qel_dev_status.irParam[6]) == 1 && hooks->vesk_core_set_scene != NULL)
                hooks->vesk_core_set_scene(vesk_dev_get(qel_dev_status.zoom_current) < 400 || c->value != 0 ? 1 : 4);
        }
    } else if (c->sub == IMAGE_SUB_EEPROM && c->item == VESK_FRAME_NONE) {
        Qel_EEPROMParam_Save();
    }
}

/* ---- object 1: infrared ---- */

static void route_ir(const app_cmd *c)
{
    if (c->item == 16) {
        to_media(c);
    } else if (c->sub == 19) {
        printf("voUartInitFinished----------------------\n");
        voUartInitFinished = 1;
        const vesk_msg_hooks *hooks = vesk_msg_get_hooks();
        if (hooks->vesk_core_self_check != NULL) hooks->vesk_core_self_check();
    } else if (c->sub == 5) {
        if (c->size < SIZE_BYTE) return;
        if (!vesk_ini_value_ok("irparam", vesk_ir_keys[4].key, c->value)) {
            vesk_log_printf(VESK_LOG_ERROR, "notifier", "strong-light protection %d refused: out of range", c->value);
            return;
        }
        vesk_dev_set(qel_dev_status.irParam[4], c->value);
        tevi_ir_save(c->value, 4, 0);
    } else {
        to_app_bus(c, SUB_NOTIFIER_IR);
    }
}

/* ---- object 2: visible camera ---- */

static void route_visible(const app_cmd *c)
{
    if (c->size < SIZE_BYTE) return;
    if (c->sub == 0 || c->sub == 1)
        to_media_valued(c, c->value < 1 ? 1 : c->value > 10 ? 10 : c->value);
    else
        to_media(c);
}

/* ---- object 8: the GUI is ready ---- */

static void route_state(const app_cmd *c)
{
    const vesk_msg_hooks *hooks = vesk_msg_get_hooks();
    vesk_dev_set(qel_dev_status.ui_ready, 1);
    to_media(c);
    if (hooks->vesk_debug_publish != NULL) hooks->vesk_debug_publish();
    if (hooks->vesk_boot_state_publish != NULL) hooks->vesk_boot_state_publish();
    if (hooks->vesk_dynamic_bc_publish != NULL) hooks->vesk_dynamic_bc_publish();
}

/* ---- object 16: save everything ---- */

static void route_parameter_init(const app_cmd *c)
{
    if (c->sub != 3) return;
    const vesk_msg_hooks *hooks = vesk_msg_get_hooks();
    if (hooks->vesk_core_save_config != NULL) hooks->vesk_core_save_config();
    profile_edit(NULL, c, NULL);
    vesk_persist_checkpoint();
}

/* ---- object 22: reticle ---- */

enum {
    RETICLE_COLOR = 0,
    RETICLE_POSITION = 3,
    RETICLE_GROUP = 6,
    RETICLE_ZERO = 7,
    RETICLE_LASER_POSITION = 8,
    RETICLE_RANGE_POSITION = 9,
    RETICLE_ENTER_MOVE = 11,
    RETICLE_OFFSET_X = 13,
    RETICLE_OFFSET_Y = 14,
};

/* AA 08 01 01 F0 00 a b: the zoom the media process scales the reticle by. */
static void zoom_to_media(uint8_t a, uint8_t b)
{
    uint8_t frame[VESK_FRAME_MIN + 2];
    const uint8_t p[2] = {a, b};
    size_t size = vesk_frame_build(frame, sizeof(frame), SUB_NOTIFIER_IR, 1, 0xF0, VESK_FRAME_FLAG_REQUEST, p, 2);
    Msgtext_App_To_Media(MSGQ_COMMAND_APP_TO_MEDIA, (uint32_t)size, frame);
}

static void reseed_reticle(void)
{
    Qel_DevStatus *s = &qel_dev_status;
    vesk_profiles_lock();
    const Qel_Cursor_Zero *z = current_zero0();
    if (z != NULL) {
        vesk_dev_set(s->s16ReticlePositionX, z->s8IrCursorCurrentX);
        vesk_dev_set(s->s16ReticlePositionY, z->s8IrCursorCurrentY);
        vesk_dev_set(s->f32ReticleOffsetX, z->flIrCursorOffsetX);
        vesk_dev_set(s->f32ReticleOffsetY, z->flIrCursorOffsetY);
    }
    vesk_profiles_unlock();
}

static void set_zero_offset(const app_cmd *c, const void *arg)
{
    const float f = *(const float *)arg;
    Qel_Cursor_Zero *z = current_zero0();
    if (c->sub == RETICLE_OFFSET_X) {
        z->flIrCursorOffsetX = f;
        vesk_dev_set(qel_dev_status.f32ReticleOffsetX, f);
    } else {
        z->flIrCursorOffsetY = f;
        vesk_dev_set(qel_dev_status.f32ReticleOffsetY, f);
    }
}

static void reticle_offset(const app_cmd *c)
{
    if (c->size < SIZE_QUAD) return;
    const float f = value_f32(&reticle_data, c);
    /* The part of a pixel the zero panel keeps beside the whole position;
     * anything else (NaN, infinity, a far mark) no page could give. */
    if (!vesk_zf_in_limits(c->sub == RETICLE_OFFSET_X ? VESK_ZF_OFFSET_X : VESK_ZF_OFFSET_Y, f)) {
        vesk_log_printf(VESK_LOG_ERROR, "notifier", "reticle offset %f refused: out of the zero panel's range", f);
        return;
    }
    vesk_profiles_lock();
    const int group_ok = current_zero0() != NULL;
    vesk_profiles_unlock();
    if (!group_ok) return;
    if (profile_edit(set_zero_offset, c, &f) != 0) return;
    if (c->sub == RETICLE_OFFSET_X)
        printf("reticle_data.x_offset = %f\n", f);
    else
        printf("reticle_data.y_offset = %f\n", f);
}

/* The zero in use moved (the zeroing panel stages every step as the saved
 * zero): the media process draws the reticle on the video and the photos
 * where the shooter now has it, not where the zoom ring or a group change
 * last told it. Its move mode (while the reticle is moved at a fixed zoom)
 * hears the zero when it ends. */
static void reticle_moved(const app_cmd *c)
{
    if (vesk_dev_get(qel_dev_status.temp_one_flag)) return;
    updateReticlePointToMedia(c->app_bus);
}

/* A mark position the EEPROM keeps (the range mark, the laser mark): both
 * coordinates within the EEPROM's limits, or the pair is refused whole and
 * the mark stays where it was. */
static bool mark_position_ok(const char *key_x, const char *key_y, const uint8_t *p)
{
    const short x = (short)vesk_get_u16(p), y = (short)vesk_get_u16(p + 2);
    if (vesk_dev_field_ok(vesk_eeprom_field(key_x), x, NULL) && vesk_dev_field_ok(vesk_eeprom_field(key_y), y, NULL))
        return true;
    vesk_log_printf(VESK_LOG_ERROR, "notifier", "%s/%s %d,%d refused: off the screen's marks", key_x, key_y, x, y);
    return false;
}

/* The size each reticle command needs. */
static int reticle_size_ok(const app_cmd *c)
{
    switch (c->sub) {
    case RETICLE_POSITION:
        return c->size >= (c->item == VESK_FRAME_NONE ? SIZE_QUAD : SIZE_WORD);
    case RETICLE_LASER_POSITION:
    case RETICLE_RANGE_POSITION:
        return c->item != VESK_FRAME_NONE || c->size >= SIZE_QUAD;
    case RETICLE_OFFSET_X:
    case RETICLE_OFFSET_Y:
        return c->size >= SIZE_QUAD;
    default:
        return c->size >= SIZE_BYTE;
    }
}

static void route_reticle(const app_cmd *c)
{
    if (c->flag == VESK_FRAME_FLAG_REPORT) {
        to_gui(c);
        return;
    }
    if (!reticle_size_ok(c)) return;
    if (reticleSaveSet(c->frame, (size_t)c->size) != 0) return;
    Qel_DevStatus *s = &qel_dev_status;
    const uint8_t *p = c->frame + OFF_VALUE;
    switch (c->sub) {
    case RETICLE_COLOR:
        to_media(c);
        break;
    case RETICLE_POSITION:
        /* One axis alone: held to the zero panel's reach as a pair is. */
        if ((c->item == 1 || c->item == 2) &&
            !vesk_zf_in_limits(c->item == 1 ? VESK_ZF_X : VESK_ZF_Y, (short)vesk_get_u16(p))) {
            vesk_log_printf(VESK_LOG_ERROR, "notifier", "reticle position %d refused: out of the zero panel's reach",
                            (short)vesk_get_u16(p));
            break;
        }
        if (c->item == 1) vesk_dev_set(s->s16ReticlePositionX, (short)vesk_get_u16(p));
        if (c->item == 2) vesk_dev_set(s->s16ReticlePositionY, (short)vesk_get_u16(p));
        if (c->item == VESK_FRAME_NONE) {
            vesk_dev_set(s->s16ReticlePositionX, (short)vesk_get_u16(p));
            vesk_dev_set(s->s16ReticlePositionY, (short)vesk_get_u16(p + 2));
        }
        reticle_moved(c);
        break;
    case RETICLE_GROUP:
    case RETICLE_ZERO: {
        reseed_reticle();
        updateReticlePointToMedia(c->app_bus);
        const uint16_t zoom = (uint16_t)vesk_dev_get(s->zoom_current);
        zoom_to_media((uint8_t)zoom, (uint8_t)(zoom >> 8));
        break;
    }
    case RETICLE_LASER_POSITION:
        if (c->item != VESK_FRAME_NONE || !mark_position_ok("s16laserindicatx", "s16laserindicaty", p)) break;
        vesk_dev_set(s->s16LaserIndicatX, (short)vesk_get_u16(p));
        vesk_dev_set(s->s16LaserIndicatY, (short)vesk_get_u16(p + 2));
        break;
    case RETICLE_RANGE_POSITION:
        if (c->item != VESK_FRAME_NONE || !mark_position_ok("s16rangeoffsetx", "s16rangeoffsety", p)) break;
        vesk_dev_set(s->s16RangeOffsetX, (short)vesk_get_u16(p));
        vesk_dev_set(s->s16RangeOffsetY, (short)vesk_get_u16(p + 2));
        break;
    case RETICLE_ENTER_MOVE:
        vesk_dev_set(s->temp_one_flag, c->value != 0);
        if (c->value == 0) updateReticlePointToMedia(c->app_bus); /* the zero the move left */
        zoom_to_media(c->value != 0 ? 100 : (uint8_t)vesk_dev_get(s->zoom_current), 0);
        break;
    case RETICLE_OFFSET_X:
    case RETICLE_OFFSET_Y:
        reticle_offset(c);
        reticle_moved(c);
        break;
    default:
        break;
    }
}

/* ---- object 23: recording and replay ---- */

static void route_tap(const app_cmd *c)
{
    if (c->item == 2 || c->item == 4) {
        to_gui(c);
        return;
    }
    to_media(c);
    if (c->item == 0 && c->size >= SIZE_BYTE && c->value <= 1) {
        vesk_dev_set(qel_dev_status.video_status, c->value == 0 ? 1 : 0);
        const uint8_t it = (uint8_t)vesk_dev_get(qel_dev_status.video_status);
        sendResultToHTTP(HTTP_RESULT_VIDEO_STATE, &it, 1);
    }
}

/* ---- object 28: shot video ---- */

static void route_shoot(const app_cmd *c)
{
    Qel_DevStatus *s = &qel_dev_status;
    if (c->sub == 5) {
        to_gui(c);
        vesk_dev_set(s->shot_video_status, 1);
    } else if (c->sub == 6) {
        if (c->flag == VESK_FRAME_FLAG_REQUEST) to_media(c);
        if (c->flag != VESK_FRAME_FLAG_REPORT) return;
        vesk_dev_set(s->shot_video_status, 0);
    } else {
        if (c->size < SIZE_BYTE) return;
        if (shootSaveSet(c->frame, (size_t)c->size) != 0) return;
        if (c->sub == 3)
            shotThreshold_MsgTextSend(vesk_dev_get(s->s16ShotThreshold));
        else
            to_media(c);
        return;
    }
    const uint8_t it = (uint8_t)vesk_dev_get(s->shot_video_status);
    sendResultToHTTP(HTTP_RESULT_SHOT_VIDEO_STATE, &it, 1);
}

/* ---- object 27: ballistic profiles ---- */

/* The switch and group rows of sub 0. */
enum { BAL_ITEM_SWITCH = 0, BAL_ITEM_REFRESH = 1, BAL_ITEM_RETICLE = 2, BAL_ITEM_COLOR = 3, BAL_ITEM_GROUP = 4 };

/* The row that names (sub, item), but for the switch, which the router
 * handles by hand (a recalculation request and the media process follow
 * it). */
static const vesk_profile_field *find_bal_row(uint8_t sub, uint8_t item)
{
    const vesk_profile_field *row = vesk_pf_by_wire(sub, item);
    return row != NULL && row->scope == VESK_PF_PROFILE0 ? NULL : row;
}

/* f is the command's float, already checked against the field's type. */
static void bal_store_value(Info_ballistics *profile, const vesk_profile_field *row, const uint8_t *p, float f)
{
    switch (row->wire) {
    case VESK_PF_WIRE_BYTE:
        vesk_pf_set_int(profile, row, p[0]);
        break;
    case VESK_PF_WIRE_FLOAT: {
        /* the float nearest a limit is stored as the limit */
        const double v = f < row->lo ? row->lo : f > row->hi ? row->hi : f;
        if (vesk_pf_twin(row) != NULL)
            vesk_pf_set_offset(profile, row, v);
        else
            vesk_pf_set(profile, row, v);
        break;
    }
    case VESK_PF_WIRE_WORDS:
        vesk_pf_set_int(profile, row, (int16_t)vesk_get_u16(p));
        vesk_pf_set_int(profile, vesk_pf_yard_of(row), (int16_t)vesk_get_u16(p + 2));
        break;
    case VESK_PF_WIRE_NONE:
        break;
    }
}

static void apply_ballistics(const app_cmd *c, const void *arg)
{
    const vesk_profile_field *row = (const vesk_profile_field *)arg;
    const uint8_t *p = c->frame + OFF_VALUE;
    Qel_DevStatus *s = &qel_dev_status;
    if (row != NULL) {
        const float f = ballistics_data.f_data;
        const int first = row->scope == VESK_PF_ALL_SIX ? 0 : qel_ballistics.u8CurrentBallistics;
        const int last = row->scope == VESK_PF_ALL_SIX ? VESK_PROFILE_COUNT - 1 : first;
        for (int i = first; i <= last; i++) bal_store_value(&qel_ballistics.ballistics[i], row, p, f);
        return;
    }
    if (c->sub != 0) return; /* nothing to change; the profiles are still staged */
    switch (c->item) {
    case BAL_ITEM_SWITCH: {
        uint8_t *sw = &qel_ballistics.ballistics[0].ballistics_sw;
        if (c->value == VESK_BALLISTICS_REST) {
            vesk_persist_rest_ballistics_switch(*sw);
            *sw = VESK_BALLISTICS_OFF;
        } else {
            vesk_persist_rest_ballistics_switch(-1);
            *sw = c->value;
        }
        vesk_ballistics_request(VESK_BALLISTICS_RECALC);
        break;
    }
    case BAL_ITEM_REFRESH:
        vesk_ballistics_request(VESK_BALLISTICS_RECALC);
        break;
    case BAL_ITEM_RETICLE:
        vesk_dev_set(s->s8BallisticReticle, (char)c->value);
        Qel_DevStatusSet("s8BallisticReticle", c->value, 0);
        break;
    case BAL_ITEM_COLOR:
        vesk_dev_set(s->s8BallisticReticleColor, (char)c->value);
        Qel_DevStatusSet("s8BallisticReticleColor", c->value, 0);
        break;
    case BAL_ITEM_GROUP:
        qel_ballistics.u8CurrentBallistics = c->value;
        vesk_dev_set(s->s8BallisticGroup, (char)c->value);
        Qel_DevStatusSet("s8BallisticGroup", c->value, 0);
        break;
    default:
        break;
    }
}

/* The number a frame gives the row's field, as the field would hold it. */
static double bal_frame_value(const app_cmd *c, const vesk_profile_field *row)
{
    switch (row->wire) {
    case VESK_PF_WIRE_BYTE:
        return c->value;
    case VESK_PF_WIRE_FLOAT: {
        const double f = value_f32(&ballistics_data, c);
        return row->type == VESK_PF_I32 ? trunc(f) : f;
    }
    case VESK_PF_WIRE_WORDS:
        return (int16_t)vesk_get_u16(c->frame + OFF_VALUE);
    case VESK_PF_WIRE_NONE:
        break;
    }
    return NAN;
}

/* A value within the limits the GUI's editor for the field keeps: the
 * calculator cannot solve with one beyond them, and the GUI would show it
 * as stored. NaN and infinity lie beyond any. */
static int bal_row_value_ok(const app_cmd *c, const vesk_profile_field *row)
{
    const double v = bal_frame_value(c, row);
    const vesk_profile_field *yard = row->wire == VESK_PF_WIRE_WORDS ? vesk_pf_yard_of(row) : NULL;
    const double y = yard != NULL ? (int16_t)vesk_get_u16(c->frame + OFF_VALUE + 2) : 0;
    /* A float frame carries a limit as the float nearest it, a hair inside
     * or outside: that one is the limit. */
    const bool in =
        row->wire == VESK_PF_WIRE_FLOAT ? vesk_in_limits(v, (float)row->lo, (float)row->hi) : vesk_pf_in_limits(row, v);
    if (in && (yard == NULL || vesk_pf_in_limits(yard, y))) return 1;
    if (yard != NULL)
        vesk_log_printf(VESK_LOG_ERROR, "notifier", "ballistics %s %g (%g yd) refused: outside %g..%g (%g..%g yd)",
                        row->name, v, y, row->lo, row->hi, yard->lo, yard->hi);
    else
        vesk_log_printf(VESK_LOG_ERROR, "notifier", "ballistics %s %g refused: outside %g..%g", row->name, v, row->lo,
                        row->hi);
    return 0;
}

/* A value the profile can take: the frame long enough for it, a value
 * within the field's limits, a group that exists. The master switch also
 * takes a rest. */
static int ballistics_value_ok(const app_cmd *c, const vesk_profile_field *row)
{
    const int need = row == NULL ? (c->sub == 0 && c->item != BAL_ITEM_REFRESH ? SIZE_BYTE : VESK_FRAME_MIN)
                     : row->wire == VESK_PF_WIRE_BYTE ? SIZE_BYTE
                                                      : SIZE_QUAD;
    if (c->size < need) return 0;
    if (row != NULL) return bal_row_value_ok(c, row);
    if (c->sub != 0) return 1;
    switch (c->item) {
    case BAL_ITEM_SWITCH:
        return c->value <= VESK_BALLISTICS_REST;
    case BAL_ITEM_GROUP:
        return c->value < VESK_PROFILE_COUNT;
    /* The mark and its colour are settings: what the store would not keep
     * is neither shown nor passed on. */
    case BAL_ITEM_RETICLE:
        return vesk_ini_value_ok("qeldevstatus", "s8ballisticreticle", c->value);
    case BAL_ITEM_COLOR:
        return vesk_ini_value_ok("qeldevstatus", "s8ballisticreticlecolor", c->value);
    default:
        return 1;
    }
}

static void route_ballistics(const app_cmd *c)
{
    const vesk_profile_field *row = find_bal_row(c->sub, c->item);
    if (!ballistics_value_ok(c, row)) return;
    if (row != NULL && row->scope == VESK_PF_CURRENT) {
        vesk_profiles_lock();
        const int current_ok = qel_ballistics.u8CurrentBallistics < VESK_PROFILE_COUNT;
        vesk_profiles_unlock();
        if (!current_ok) return;
    }
    if (profile_edit(apply_ballistics, c, row) != 0) return;
    if (c->sub == 0 && c->item == BAL_ITEM_SWITCH && c->value == VESK_BALLISTICS_REST)
        to_media_valued(c, VESK_BALLISTICS_OFF); /* the media process knows on and off */
    else if (c->sub == 0 && (c->item == BAL_ITEM_SWITCH || c->item == BAL_ITEM_COLOR))
        to_media(c);
    if (row != NULL && row->id == VESK_PF_TARGET_RANGE) {
        /* A distance the shooter typed is what the read-out now shows. */
        vesk_profiles_lock();
        const int typed = qel_ballistics.ballistics[0].target.range;
        vesk_profiles_unlock();
        vesk_ballistics_readout_set(typed);
    }
    if (row != NULL && row->id == VESK_PF_TARGET_ANGLE) {
        /* So is a shot angle he typed, until the scope measures again. */
        vesk_profiles_lock();
        const double typed = qel_ballistics.ballistics[0].target.shootingAngle;
        vesk_profiles_unlock();
        vesk_ballistics_readout_angle_set((float)typed);
    }
    /* The profile in use changed: its hold is solved again for the read-out. */
    if (row != NULL || (c->sub == 0 && c->item == BAL_ITEM_GROUP))
        vesk_ballistics_request(VESK_BALLISTICS_RECALC_IF_ON);
}

/* ---- the router ---- */

typedef void (*app_route)(const app_cmd *c);

static void route_to_media(const app_cmd *c) { to_media(c); }
static void route_to_bus_1(const app_cmd *c) { to_app_bus(c, SUB_NOTIFIER_IR); }
static void route_to_own_bus(const app_cmd *c) { to_app_bus(c, c->frame[VESK_FRAME_OFF_OBJ]); }

static const struct {
    uint8_t object;
    app_route route;
} app_routes[] = {
    {SUB_NOTIFIER_IMAGE, route_image},
    {SUB_NOTIFIER_IR, route_ir},
    {SUB_NOTIFIER_VISIBLE, route_visible},
    {SUB_NOTIFIER_DISTANCE, route_to_own_bus},
    {SUB_NOTIFIER_WIFI, route_to_own_bus},
    {SUB_NOTIFIER_COMPASS, route_to_own_bus},
    {SUB_NOTIFIER_STATE, route_state},
    {SUB_NOTIFIER_PARAMETER_INIT, route_parameter_init},
    {SUB_NOTIFIER_PIP, route_to_media},
    {SUB_NOTIFIER_RETICLE, route_reticle},
    {SUB_NOTIFIER_TAP, route_tap},
    {SUB_NOTIFIER_BADPIX, route_to_bus_1},
    {SUB_NOTIFIER_LID, route_to_bus_1},
    {SUB_NOTIFIER_UPGRADE, route_to_own_bus},
    {SUB_NOTIFIER_BALLISTICS, route_ballistics},
    {SUB_NOTIFIER_SHOOT, route_shoot},
};

void notifier_app(event_handle *handle, void *cb_data, int evtype, const void *evdata, int size)
{
    (void)handle;
    if (evtype < 0 || !(evtype & MAIN_NOTIFIER_APP)) return;
    const uint8_t *frame = (const uint8_t *)evdata;
    if (size < 0 || Protocol_parse(frame, size) != 0) return;
    app_cmd c;
    c.app_bus = (event_handle *)cb_data;
    c.frame = frame;
    c.size = size;
    c.sub = frame[VESK_FRAME_OFF_SUB];
    c.item = frame[VESK_FRAME_OFF_ITEM];
    c.flag = frame[VESK_FRAME_OFF_FLAG];
    c.value = size > OFF_VALUE + 3 ? frame[OFF_VALUE] : 0; /* byte 6, when there is a payload */
    for (const auto &r : app_routes) {
        if (r.object == frame[VESK_FRAME_OFF_OBJ]) {
            r.route(&c);
            return;
        }
    }
}
