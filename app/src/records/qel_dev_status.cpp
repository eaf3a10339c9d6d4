// The process-wide records of sightd, the key tables with their defaults,
// and the boot image sent to the GUI.
#include "qel_dev_status.h"

#include <math.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "vesk_eeprom_limits.h"
#include "vesk_limits.h"
#include "vesk_settings_limits.h"

Qel_DevStatus qel_dev_status;
Qel_IR_Cursor qel_ir_cursor;
Qel_IR_Ballistics qel_ballistics;

/* The record lock: innermost, held only for a store or a copy. */
static pthread_mutex_t dev_status_mutex = PTHREAD_MUTEX_INITIALIZER;

// The default mutex is not recursive, so a thread already holding it must not call vesk_dev_set,
// vesk_dev_text_get, vesk_dev_text_set, vesk_dev_status_copy, or vesk_dev_field_store on
// qel_dev_status, since each of them takes the lock again; vesk_dev_set_locked is the store for
// that case.
void vesk_dev_status_lock(void) { pthread_mutex_lock(&dev_status_mutex); }
void vesk_dev_status_unlock(void) { pthread_mutex_unlock(&dev_status_mutex); }

// Holding the lock for the whole memcpy means the copy never catches a text field halfway through
// a write by vesk_dev_text_set or vesk_dev_field_store.
void vesk_dev_status_copy(Qel_DevStatus *out)
{
    vesk_dev_status_lock();
    memcpy(out, &qel_dev_status, sizeof *out);
    vesk_dev_status_unlock();
}

// A zero size returns before anything is written. Otherwise snprintf truncates and always
// terminates: with size 8 and a field of 127 'a', out gets 7 'a' and a NUL. The field is read with
// %s, so it must be terminated within its storage.
void vesk_dev_text_get(const char *field, char *out, size_t size)
{
    if (size == 0) return;
    vesk_dev_status_lock();
    snprintf(out, size, "%s", field);
    vesk_dev_status_unlock();
}

// A NULL text stores an empty string. field_size is the field's full storage, so at most
// field_size - 1 characters are kept and the last byte is the terminator.
void vesk_dev_text_set(char *field, size_t field_size, const char *text)
{
    vesk_dev_status_lock();
    snprintf(field, field_size, "%s", text != NULL ? text : "");
    vesk_dev_status_unlock();
}

// Row i's def becomes irParam[i] in vesk_dev_status_defaults, and Qel_Ui_Param_Init reads irParam
// by position (3 is polarity, 5 is the red-hot value, and so on). Reordering rows therefore moves
// both the defaults and the boot-image bytes.
const vesk_ini_key_row vesk_ir_keys[VESK_IR_PARAM_COUNT] = {
    {"s8irbrightness", vesk_settings_ir_brightness.def}, {"s8ircontrast", vesk_settings_ir_contrast.def},
    {"s8irenchance", vesk_settings_ir_enhance.def},      {"s8irpolarity", vesk_settings_ir_polarity.def},
    {"s8stronglightenable", vesk_settings_switch.def},   {"s8redhotvalue", vesk_settings_ir_red_hot.def},
    {"s8irscene", vesk_settings_ir_scene.def},
};

// Rows 5 and 6 must stay at VESK_RETICLE_GROUP_INDEX and VESK_RETICLE_ZERO_INDEX. The three switch
// rows share the single switch default.
const vesk_ini_key_row vesk_reticle_keys[VESK_RETICLE_PARAM_COUNT] = {
    {"s8reticlecolour", vesk_settings_reticle_colour.def},  {"s8reticleswitch", vesk_settings_switch.def},
    {"s8reticletype", vesk_settings_reticle_type.def},      {"s8reticlebright", vesk_settings_reticle_bright.def},
    {"s8reticlemenuswitch", vesk_settings_switch.def},      {"s8reticlegroupindex", vesk_settings_reticle_group.def},
    {"s8reticlezeroindex", vesk_settings_reticle_zero.def},
};

// The yaw, pitch and roll rows share one offset default. vesk_dev_status_defaults converts each
// def to float when it fills compassParam.
const vesk_ini_key_row vesk_compass_keys[VESK_COMPASS_PARAM_COUNT] = {
    {"f32compassdeclination", vesk_settings_compass_declination.def},
    {"f32ccompassyaw", vesk_settings_compass_offset.def},
    {"f32compasspitch", vesk_settings_compass_offset.def},
    {"f32compassroll", vesk_settings_compass_offset.def},
};

// One unsigned byte, limited to 0..UINT8_MAX and with no text rule. DEV_U16 below is the two-byte
// counterpart, limited to 0..UINT16_MAX.
#define DEV_CHAR(key, field, def)                                                                                      \
    {                                                                                                                  \
        key, offsetof(Qel_DevStatus, field), VESK_FIELD_CHAR, 1, def, 0, UINT8_MAX, NULL                               \
    }
#define DEV_U16(key, field, def)                                                                                       \
    {                                                                                                                  \
        key, offsetof(Qel_DevStatus, field), VESK_FIELD_U16, 2, def, 0, UINT16_MAX, NULL                               \
    }
// Signed and float fields take def, lo and hi from a named limit instead of their type's full
// range.
#define DEV_S16(key, field, limit)                                                                                     \
    {                                                                                                                  \
        key, offsetof(Qel_DevStatus, field), VESK_FIELD_S16, 2, limit.def, limit.lo, limit.hi, NULL                    \
    }
#define DEV_F32(key, field, limit)                                                                                     \
    {                                                                                                                  \
        key, offsetof(Qel_DevStatus, field), VESK_FIELD_F32, 4, limit.def, limit.lo, limit.hi, NULL                    \
    }
// The size is the field's own storage (128 for sn and pn) and must fit the uint8_t size member. lo
// and hi stay 0 because vesk_dev_field_ok returns for text before it looks at the limits.
#define DEV_TEXT(key, field, rule)                                                                                     \
    {                                                                                                                  \
        key, offsetof(Qel_DevStatus, field), VESK_FIELD_TEXT, sizeof(Qel_DevStatus::field), 0, 0, 0, rule              \
    }

// The test requires keys and offsets to be distinct across these rows. The two LRF gate fields
// share one default.
const vesk_dev_field vesk_dev_fields[VESK_DEV_FIELD_COUNT] = {
    DEV_CHAR("s8videomode", s8VideoMode, vesk_settings_video_mode.def),
    DEV_CHAR("s8videoout", s8VideoOut, vesk_settings_switch.def),
    DEV_CHAR("s8screenbrightness", s8ScreenBrightness, vesk_settings_screen_brightness.def),
    DEV_CHAR("s8screenhue", s8ScreenHue, vesk_settings_screen_hue.def),
    DEV_CHAR("s8language", s8Language, vesk_settings_language.def),
    DEV_CHAR("s8sorttype", s8SortType, vesk_settings_sort_type.def),
    DEV_CHAR("s8shotvideoswitch", s8ShotVideoSwitch, vesk_settings_switch.def),
    DEV_CHAR("s8shotfronttime", s8ShotFrontTime, vesk_settings_shot_time.def),
    DEV_CHAR("s8shotbacktime", s8ShotBackTime, vesk_settings_shot_time.def),
    DEV_CHAR("s8recoilsensitivity", s8RecoilSensitivity, vesk_settings_recoil_sensitivity.def),
    DEV_CHAR("s8rangetype", s8RangeType, vesk_settings_range_type.def),
    DEV_CHAR("vesk_lrf_target", vesk_lrf_target, vesk_settings_lrf_target.def),
    DEV_CHAR("vesk_lrf_processing", vesk_lrf_processing, vesk_settings_lrf_processing.def),
    DEV_U16("vesk_lrf_min_m", vesk_lrf_min_m, vesk_settings_lrf_gate.def),
    DEV_U16("vesk_lrf_max_m", vesk_lrf_max_m, vesk_settings_lrf_gate.def),
    DEV_CHAR("s8distanceuint", s8DistanceUint, vesk_settings_distance_unit.def),
    DEV_CHAR("s8compassswitch", s8CompassSwitch, vesk_settings_switch.def),
    DEV_CHAR("s8hottrack", s8HotTrack, vesk_settings_switch.def),
    DEV_CHAR("s8autoshutter", s8AutoShutter, vesk_settings_auto_shutter.def),
    DEV_CHAR("s8ballisticreticle", s8BallisticReticle, vesk_settings_ballistic_reticle.def),
    DEV_CHAR("s8rangereticletype", s8RangeReticleType, vesk_settings_range_reticle_type.def),
    DEV_CHAR("s8rangereticlecolor", s8RangeReticleColor, vesk_settings_range_reticle_colour.def),
    DEV_CHAR("s8pipreticletype", s8PIPReticleType, vesk_settings_pip_reticle_type.def),
    DEV_CHAR("s8pipreticlecolor", s8PIPReticleColor, vesk_settings_pip_reticle_colour.def),
    DEV_CHAR("s8laserreticletype", s8LaserReticleType, vesk_settings_laser_reticle_type.def),
    DEV_CHAR("s8laserreticlecolor", s8LaserReticleColor, vesk_settings_laser_reticle_colour.def),
    DEV_CHAR("s8ballisticreticlecolor", s8BallisticReticleColor, vesk_settings_ballistic_reticle_colour.def),
    DEV_CHAR("s8ballisticgroup", s8BallisticGroup, vesk_settings_ballistic_group.def),
    DEV_CHAR("s8wifiswitch", s8WiFiSwitch, vesk_settings_switch.def),
    DEV_CHAR("s8micswitch", s8MicSwitch, vesk_settings_switch.def),
    DEV_CHAR("s8watermarkclosed", s8WaterMarkClosed, vesk_settings_switch.def),
    DEV_CHAR("s8compassautoangleswitch", s8CompassAutoAngleSwitch, vesk_settings_switch.def),
};

/* The numbers' limits are the record's own, which the GUI reads too. */
const vesk_dev_field vesk_eeprom_fields[VESK_EEPROM_FIELD_COUNT] = {
    DEV_TEXT("pn", pn, vesk_dev_record_text_ok),
    DEV_TEXT("sn", sn, vesk_dev_record_text_ok),
    DEV_S16("s16rangeoffsetx", s16RangeOffsetX, vesk_eeprom_mark),
    DEV_S16("s16rangeoffsety", s16RangeOffsetY, vesk_eeprom_mark),
    DEV_S16("s16laserindicatx", s16LaserIndicatX, vesk_eeprom_mark),
    DEV_S16("s16laserindicaty", s16LaserIndicatY, vesk_eeprom_mark),
    DEV_S16("s16rangeminscale", s16RangeMinScale, vesk_eeprom_zoom_min),
    DEV_S16("s16rangemaxscale", s16RangeMaxScale, vesk_eeprom_zoom_max),
    DEV_F32("f_zero_azimuth", f_zero_azimuth, vesk_eeprom_zero_half_turn),
    DEV_F32("f_zero_pitch", f_zero_pitch, vesk_eeprom_zero_pitch),
    DEV_F32("f_zero_slant", f_zero_slant, vesk_eeprom_zero_half_turn),
};

// NULL is refused and an empty string passes. A line feed is refused anywhere, but a blank or tab
// only as the first character and a carriage return only as the last: "A\rB" and "VK " pass, while
// " VK" and "VK\r" are refused.
int vesk_dev_record_text_ok(const char *text)
{
    if (text == NULL) return 0;
    const size_t n = strlen(text);
    if (n == 0) return 1;
    return memchr(text, '\n', n) == NULL && text[0] != ' ' && text[0] != '\t' && text[n - 1] != '\r';
}

// An empty string passes because the loop never runs. Bytes outside ASCII fail every range test
// whether char is signed or not, so they are refused.
int vesk_dev_sn_ok(const char *text)
{
    if (text == NULL) return 0;
    for (const char *p = text; *p; p++) {
        const char c = *p;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return 0;
    }
    return 1;
}

int vesk_dev_pn_ok(const char *text)
{
    if (text == NULL) return 0;
    for (const char *p = text; *p; p++) {
        // The cast to unsigned char makes bytes 0x80 and above compare greater than 0x7E, so they
        // are refused along with the control characters.
        const unsigned char c = (unsigned char)*p;
        /* What the tool's part numbers have always been: one printable
         * line, without the characters an INI reader takes for a comment
         * or for quoting. */
        if (c < 0x20 || c > 0x7E || c == ';' || c == '#' || c == '"' || c == '\'') return 0;
    }
    return 1;
}

int vesk_dev_field_ok(const vesk_dev_field *field, double value, const char *text)
{
    if (field == NULL) return 0;
    if (field->kind == VESK_FIELD_TEXT)
        return text != NULL && strlen(text) < field->size && (field->text_ok == NULL || field->text_ok(text));
    if (!vesk_in_limits(value, field->lo, field->hi)) return 0;
    // After the limits check, a non-float field also needs a whole number: 3.0 passes for a CHAR
    // field, while 3.5 passes only for an F32 field.
    return field->kind == VESK_FIELD_F32 || value == floor(value);
}

void vesk_dev_field_shown(const vesk_dev_field *field, double value, const char *text, char *out, size_t size)
{
    // Text is clipped to 40 characters and quoted. Numbers use %g with six significant digits, so
    // 1234567 is shown as 1.23457e+06.
    if (field->kind == VESK_FIELD_TEXT)
        snprintf(out, size, "\"%.40s\"", text != NULL ? text : "");
    else
        snprintf(out, size, "%g", value);
}

// A linear, case-sensitive strcmp search over the 11 EEPROM rows.
const vesk_dev_field *vesk_eeprom_field(const char *key)
{
    if (key == NULL) return NULL;
    for (const vesk_dev_field &f : vesk_eeprom_fields)
        if (strcmp(f.key, key) == 0) return &f;
    return NULL;
}

const vesk_dev_field *vesk_eeprom_record_refused(const Qel_DevStatus *status)
{
    // Rows are checked in table order, so the row reported is pn first, then sn, then the numbers
    // in their listed order.
    for (const vesk_dev_field &f : vesk_eeprom_fields) {
        const char *text = f.kind == VESK_FIELD_TEXT ? (const char *)status + f.offset : NULL;
        /* A text field is terminated within its size by every writer. */
        if (text != NULL && strnlen(text, f.size) == f.size) return &f;
        if (!vesk_dev_field_ok(&f, vesk_dev_field_value(status, &f), text)) return &f;
    }
    return NULL;
}

/* Number fields are stored and read whole (relaxed atomics), so the live
 * record's lock-free readers never see half a value. */
template <typename T> static void store_at(unsigned char *at, T value)
{
    // The store is whole for the type's size. Relaxed ordering gives no order between different
    // fields; the record lock is what groups several stores.
    __atomic_store((T *)at, &value, __ATOMIC_RELAXED);
}

template <typename T> static T load_at(const unsigned char *at)
{
    T value;
    __atomic_load((const T *)at, &value, __ATOMIC_RELAXED);
    return value;
}

void vesk_dev_field_store(Qel_DevStatus *status, const vesk_dev_field *field, double value, const char *text)
{
    // Only the address of the live global takes the lock. Any other Qel_DevStatus, such as a copy
    // or a test record, is written without it, and a caller holding the lock must not pass the
    // live record.
    const bool live = status == &qel_dev_status;
    unsigned char *at = (unsigned char *)status + field->offset;
    if (live) vesk_dev_status_lock();
    switch (field->kind) {
    case VESK_FIELD_CHAR:
        // No range check is done here; vesk_dev_field_ok is that check. The double is truncated
        // toward zero through int and then narrowed, so 200.0 is stored as the byte 200.
        store_at<char>(at, (char)(int)value);
        break;
    case VESK_FIELD_U16:
        store_at<uint16_t>(at, (uint16_t)(int)value);
        break;
    case VESK_FIELD_S16:
        store_at<short>(at, (short)(int)value);
        break;
    case VESK_FIELD_F32:
        store_at<float>(at, (float)value);
        break;
    case VESK_FIELD_TEXT: {
        // n is capped at size - 1, and the memset clears the whole field first, so the last byte
        // stays zero and no tail of a longer old text survives. A 299-character input keeps 127
        // characters in sn, and pn is left untouched.
        size_t n = text ? strnlen(text, field->size - 1) : 0;
        memset(at, 0, field->size);
        if (n) memcpy(at, text, n);
        break;
    }
    }
    if (live) vesk_dev_status_unlock();
}

double vesk_dev_field_value(const Qel_DevStatus *status, const vesk_dev_field *field)
{
    const unsigned char *at = (const unsigned char *)status + field->offset;
    switch (field->kind) {
    case VESK_FIELD_CHAR:
        // The cast to unsigned char reads a stored 200 back as 200, not as -56, matching the
        // 0..UINT8_MAX limits.
        return (unsigned char)load_at<char>(at);
    case VESK_FIELD_U16:
        return load_at<uint16_t>(at);
    case VESK_FIELD_S16:
        return load_at<short>(at);
    case VESK_FIELD_F32:
        return load_at<float>(at);
    default:
        return 0;
    }
}

// status may be the live record itself. In that case the memset and the array loops run without
// the lock and only the per-field stores take it.
void vesk_dev_status_defaults(Qel_DevStatus *status)
{
    memset(status, 0, sizeof *status);
    for (int i = 0; i < VESK_IR_PARAM_COUNT; i++) status->irParam[i] = vesk_ir_keys[i].def;
    for (int i = 0; i < VESK_RETICLE_PARAM_COUNT; i++) status->reticleParam[i] = vesk_reticle_keys[i].def;
    for (int i = 0; i < VESK_COMPASS_PARAM_COUNT; i++) status->compassParam[i] = (float)vesk_compass_keys[i].def;
    // Text fields receive "", so sn and pn start empty; numeric fields receive their def.
    for (const vesk_dev_field &f : vesk_eeprom_fields) vesk_dev_field_store(status, &f, f.def, "");
    for (const vesk_dev_field &f : vesk_dev_fields) vesk_dev_field_store(status, &f, f.def, "");
    // This must follow the dev-field loop, which is what sets s8RecoilSensitivity: the default 3
    // gives 225 - 75 = 150.
    status->s16ShotThreshold = vesk_shot_threshold(status->s8RecoilSensitivity);
    // strcpy relies on VESK_VERSION_TEXT fitting the 16-byte version field together with its
    // terminator.
    strcpy(status->version, VESK_VERSION_TEXT);
}

void Qel_Ui_Param_Init(const Qel_DevStatus *src, UI_DevStatus *dst)
{
    // Zeroing the image first keeps every byte not assigned below at zero, which the byte-layout
    // test checks. No lock is taken, so for the live record the caller should pass a copy from
    // vesk_dev_status_copy.
    memset(dst, 0, sizeof *dst);
    dst->s8VideoMode = src->s8VideoMode;
    // The image order differs from the array order: polarity comes from irParam[3], brightness
    // from [0], contrast from [1], red-hot from [5], enhance from [2], scene from [6] and
    // strong-light protect from [4].
    dst->s8IrPolarity = (char)src->irParam[3];
    dst->s8IrBrightness = (char)src->irParam[0];
    dst->s8IrContrast = (char)src->irParam[1];
    dst->s8Redhotthreshold = (char)src->irParam[5];
    dst->s8IrEnchance = (char)src->irParam[2];
    dst->s8IrScene = (char)src->irParam[6];
    dst->s8Stronglight_protect = (char)src->irParam[4];
    dst->s8IrSize = src->s8IrSize;
    dst->s8ReticleMenuSwitch = (char)src->reticleParam[4];
    dst->s8ReticleColour = (char)src->reticleParam[0];
    dst->s8ReticleSwitch = (char)src->reticleParam[1];
    dst->s8ReticleBrightness = (char)src->reticleParam[3];
    dst->s8ReticleType = (char)src->reticleParam[2];
    dst->s16ReticlePositionX = src->s16ReticlePositionX;
    dst->s16ReticlePositionY = src->s16ReticlePositionY;
    dst->s16RangeOffsetX = src->s16RangeOffsetX;
    dst->s16RangeOffsetY = src->s16RangeOffsetY;
    dst->s16LaserIndicatX = src->s16LaserIndicatX;
    dst->s16LaserIndicatY = src->s16LaserIndicatY;
    dst->s8VideoOut = src->s8VideoOut;
    dst->s8ScreenBrightness = src->s8ScreenBrightness;
    dst->s8ScreenHue = src->s8ScreenHue;
    dst->s8Language = src->s8Language;
    dst->s8SortType = src->s8SortType;
    /* A declination outside the short range would be undefined to convert;
     * the compass setter keeps it within a few tens of degrees. */
    float decl = src->compassParam[0];
    // The conversion truncates toward zero, so -2.9 gives -2 and 0.4 gives 0. A NaN fails both
    // comparisons and becomes 0.
    dst->s16CompassMagnetic = (decl > -32768.0f && decl < 32768.0f) ? (short)decl : 0;
    dst->s8DistanceUint = src->s8DistanceUint;
    dst->s8RangeType = src->s8RangeType;
    dst->s8CompassSwitch = src->s8CompassSwitch;
    dst->s8HotTrack = src->s8HotTrack;
    dst->s8AutoShutter = src->s8AutoShutter;
    // The shot time and switch fields feed the image's recoil fields under different names.
    dst->s8RecoilBefore = src->s8ShotFrontTime;
    dst->s8RecoilAfter = src->s8ShotBackTime;
    dst->s8RecoilState = src->s8ShotVideoSwitch;
    dst->s8MicroSwitch = src->s8MicSwitch;
    dst->s8BallisticReticle = src->s8BallisticReticle;
    dst->s8RecoilSensitivity = src->s8RecoilSensitivity;
// This X-macro copies each mark-style field by name, over the same list that declares those fields
// in Qel_DevStatus.
#define COPY_MARK_STYLE(name) dst->name = src->name;
    VESK_MARK_STYLE_FIELDS(COPY_MARK_STYLE)
#undef COPY_MARK_STYLE
    dst->s8WiFiSwitch = src->s8WiFiSwitch;
    dst->s8CompassAutoAngleSwitch = src->s8CompassAutoAngleSwitch;
    // At most 15 bytes are copied and no terminator is written; the earlier memset leaves the last
    // byte zero. An unterminated "v1.2.3-long-text-over" therefore arrives as "v1.2.3-long-tex".
    memcpy(dst->version, src->version, strnlen(src->version, sizeof dst->version - 1));
}
