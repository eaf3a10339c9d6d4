// The settings dictionaries, their load into qel_dev_status and the setters.
#include "iniparser_handler.h"

#include <ctype.h>
#include <errno.h>
#include <float.h>
#include <iniparser.h>
#include <limits.h>
#include <math.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <string>

#include "version.h"
#include "vesk_debug.h"
#include "vesk_ini_text.h"
#include "vesk_io.h"
#include "vesk_limits.h"
#include "vesk_log.h"
#include "vesk_persist.h"
#include "vesk_settings_limits.h"

#define INI_TAG "iniparser"

enum { DICT_CURRENT = 0, DICT_DEFAULTS = 1, DICT_HARDWARE = 2, DICT_COUNT = 3 };

static pthread_mutex_t g_ini_lock = PTHREAD_MUTEX_INITIALIZER;
static dictionary *g_dict[DICT_COUNT];
static char g_path[DICT_COUNT][VESK_INI_PATH_MAX] = {
    VESK_INI_DEFAULT_CURRENT,
    VESK_INI_DEFAULT_DEFAULTS,
    VESK_INI_DEFAULT_EEPROM,
};
static int g_hardware_loaded;

vesk_device_info g_stDeviceInfo;

void vesk_ini_state_lock(void) { pthread_mutex_lock(&g_ini_lock); }
void vesk_ini_state_unlock(void) { pthread_mutex_unlock(&g_ini_lock); }

void vesk_ini_configure_paths(const char *current, const char *defaults, const char *eeprom)
{
    const char *given[DICT_COUNT] = {current, defaults, eeprom};
    vesk_ini_state_lock();
    for (int i = 0; i < DICT_COUNT; i++)
        if (given[i] != NULL) snprintf(g_path[i], sizeof g_path[i], "%s", given[i]);
    vesk_ini_state_unlock();
}

void vesk_ini_key_lower(char *text)
{
    if (text == NULL) return;
    for (; *text; text++)
        if (*text >= 'A' && *text <= 'Z') *text = (char)(*text - 'A' + 'a');
}

static void free_dictionaries(void)
{
    for (int i = 0; i < DICT_COUNT; i++) {
        if (g_dict[i] != NULL) iniparser_freedict(g_dict[i]);
        g_dict[i] = NULL;
    }
}

/* ---- loading ---------------------------------------------------------- */

/* Keys are shorter than 64 characters and sections shorter still, so a key
 * that does not fit is no key of ours: it becomes empty and matches none. */
static void full_key(char *out, size_t cap, const char *section, const char *key)
{
    if ((size_t)snprintf(out, cap, "%s:%s", section, key) >= cap) out[0] = '\0';
}

/* The next line of text[0, length) from *at on, without its line feed,
 * into *line and *n; false past the end. */
static bool text_next_line(const char *text, size_t length, size_t *at, const char **line, size_t *n)
{
    if (*at >= length) return false;
    *line = text + *at;
    const char *nl = (const char *)memchr(*line, '\n', length - *at);
    *n = nl != NULL ? (size_t)(nl - *line) : length - *at;
    *at += *n + 1;
    return true;
}

/* ---- a key given twice ---------------------------------------------------- */

/* Text between b and e without the blanks at either end. */
static std::string stripped(const char *b, const char *e)
{
    while (b < e && isspace((unsigned char)*b)) b++;
    while (e > b && isspace((unsigned char)e[-1])) e--;
    return std::string(b, e);
}

/* The value of a "key = value" line as the parser takes it: inside quotes
 * when it is quoted, else up to a comment. Only for the log. */
static std::string line_value(const char *b, const char *e)
{
    std::string v = stripped(b, e);
    const char q = v.empty() ? '\0' : v[0];
    const size_t close = q == '"' || q == '\'' ? v.find(q, 1) : std::string::npos;
    if (close != std::string::npos) return v.substr(1, close - 1);
    const size_t comment = v.find_first_of(";#");
    return comment == std::string::npos ? v : stripped(v.data(), v.data() + comment);
}

/* The parser keeps the last of a key given twice and the next save writes
 * only that one: the other value would be gone without a word. One line
 * per repeat names the key and both values; the last is loaded, as the
 * parser has it. The file is read as the parser reads it: "[section]"
 * lines, "key = value" lines in any case, comment lines, and a line ending
 * in a backslash continued on the next. */
static void report_keys_twice(const char *path)
{
    char *data = NULL;
    size_t n = 0;
    if (vesk_io_read_file(path, &data, &n) < 0) return;
    std::map<std::string, std::string> seen; /* each key and its latest value */
    std::string section, line;
    const char *text;
    size_t len;
    for (size_t at = 0; text_next_line(data, n, &at, &text, &len);) {
        std::string part = stripped(text, text + len);
        if (!part.empty() && part.back() == '\\') {
            part.pop_back();
            line += part;
            if (at < n) continue;
        } else {
            line += part;
        }
        const std::string whole = stripped(line.data(), line.data() + line.size());
        line.clear();
        if (whole.empty() || whole[0] == '#' || whole[0] == ';') continue;
        if (whole[0] == '[' && whole.back() == ']') {
            section = stripped(whole.data() + 1, whole.data() + whole.size() - 1);
            vesk_ini_key_lower(&section[0]);
            continue;
        }
        const size_t eq = whole.find('=');
        if (eq == std::string::npos) continue;
        std::string key = section + ":" + stripped(whole.data(), whole.data() + eq);
        vesk_ini_key_lower(&key[0]);
        const std::string value = line_value(whole.data() + eq + 1, whole.data() + whole.size());
        auto was = seen.find(key);
        if (was == seen.end()) {
            seen.emplace(key, value);
            continue;
        }
        vesk_log_printf(VESK_LOG_ERROR, INI_TAG,
                        "%.100s stands twice in %s (\"%.40s\", then \"%.40s\"): the last is loaded and the next save "
                        "keeps only it",
                        key.c_str(), path, was->second.c_str(), value.c_str());
        was->second = value;
    }
    free(data);
}

/* ---- what the loaders keep ---------------------------------------------- */

/* Stored numbers a loader does not take as they stand: a value outside
 * [lo, hi] (where zero says so, 0 is kept or reset whatever the range)
 * loads as reset. The setters refuse the same values, so that what a setter
 * stores is what the next boot reads. */
typedef enum { ZERO_BY_RANGE, ZERO_KEPT, ZERO_RESET } zero_rule;

typedef struct {
    const char *section;
    const char *key;
    int lo, hi;
    zero_rule zero;
    int reset;
    const char *note; /* printed on a reset, with the value and hi + 1 */
} ini_limit;

/* A row of a shared setting's limits and default; RULED keeps its own
 * rule for 0 and what a refused value loads as. */
#define SETTING(section, key, limit)                                                                                   \
    {                                                                                                                  \
        section, key, limit.lo, limit.hi, ZERO_BY_RANGE, limit.def, NULL                                               \
    }
#define RULED(section, key, limit, zero, reset, note)                                                                  \
    {                                                                                                                  \
        section, key, limit.lo, limit.hi, zero, reset, note                                                            \
    }

/* Every key of the settings file has its row; the limits are the shared
 * ones the GUI's menus step within (vesk_settings_limits.h says why each
 * is what it is). */
static const ini_limit ini_limits[] = {
    SETTING("irparam", "s8irbrightness", vesk_settings_ir_brightness),
    SETTING("irparam", "s8ircontrast", vesk_settings_ir_contrast),
    /* an enhancement level beyond its levels (0 too) loads as the lowest,
     * not as the key's default */
    RULED("irparam", "s8irenchance", vesk_settings_ir_enhance, ZERO_RESET, vesk_settings_ir_enhance.lo, NULL),
    SETTING("irparam", "s8irpolarity", vesk_settings_ir_polarity),
    SETTING("irparam", "s8stronglightenable", vesk_settings_switch),
    SETTING("irparam", "s8irscene", vesk_settings_ir_scene),
    SETTING("irparam", "s8redhotvalue", vesk_settings_ir_red_hot),
    RULED("reticleparam", "s8reticlegroupindex", vesk_settings_reticle_group, ZERO_BY_RANGE,
          vesk_settings_reticle_group.def,
          "tevi_ini_reticle_callback: reticle group index %d out of range [0,%d); using group 0\n"),
    SETTING("reticleparam", "s8reticlezeroindex", vesk_settings_reticle_zero),
    SETTING("reticleparam", "s8reticlecolour", vesk_settings_reticle_colour),
    SETTING("reticleparam", "s8reticleswitch", vesk_settings_switch),
    SETTING("reticleparam", "s8reticletype", vesk_settings_reticle_type),
    SETTING("reticleparam", "s8reticlebright", vesk_settings_reticle_bright),
    SETTING("reticleparam", "s8reticlemenuswitch", vesk_settings_switch),
    SETTING("qeldevstatus", "s8language", vesk_settings_language),
    SETTING("qeldevstatus", "s8distanceuint", vesk_settings_distance_unit),
    SETTING("qeldevstatus", "s8ballisticreticle", vesk_settings_ballistic_reticle),
    SETTING("qeldevstatus", "s8ballisticreticlecolor", vesk_settings_ballistic_reticle_colour),
    SETTING("qeldevstatus", "s8videoout", vesk_settings_switch),
    SETTING("qeldevstatus", "s8micswitch", vesk_settings_switch),
    SETTING("qeldevstatus", "s8compassswitch", vesk_settings_switch),
    SETTING("qeldevstatus", "s8rangetype", vesk_settings_range_type),
    SETTING("qeldevstatus", "s8compassautoangleswitch", vesk_settings_switch),
    SETTING("qeldevstatus", "s8shotvideoswitch", vesk_settings_switch),
    SETTING("qeldevstatus", "s8ballisticgroup", vesk_settings_ballistic_group),
    SETTING("qeldevstatus", "vesk_lrf_target", vesk_settings_lrf_target),
    SETTING("qeldevstatus", "vesk_lrf_processing", vesk_settings_lrf_processing),
    SETTING("compassparam", "f32compassdeclination", vesk_settings_compass_declination),
    SETTING("compassparam", "f32ccompassyaw", vesk_settings_compass_offset),
    SETTING("compassparam", "f32compasspitch", vesk_settings_compass_offset),
    SETTING("compassparam", "f32compassroll", vesk_settings_compass_offset),
    /* a gate of 0 leaves the module's own */
    RULED("qeldevstatus", "vesk_lrf_min_m", vesk_settings_lrf_gate, ZERO_KEPT, vesk_settings_lrf_gate.def, NULL),
    RULED("qeldevstatus", "vesk_lrf_max_m", vesk_settings_lrf_gate, ZERO_KEPT, vesk_settings_lrf_gate.def, NULL),
    SETTING("qeldevstatus", "s8screenbrightness", vesk_settings_screen_brightness),
    SETTING("qeldevstatus", "s8recoilsensitivity", vesk_settings_recoil_sensitivity),
    SETTING("qeldevstatus", "s8shotfronttime", vesk_settings_shot_time),
    SETTING("qeldevstatus", "s8shotbacktime", vesk_settings_shot_time),
    SETTING("qeldevstatus", "vesk_debug", vesk_settings_switch),
    SETTING("qeldevstatus", "vesk_dynamic_bc", vesk_settings_dynamic_bc),
    SETTING("qeldevstatus", "s8videomode", vesk_settings_video_mode),
    SETTING("qeldevstatus", "s8hottrack", vesk_settings_switch),
    SETTING("qeldevstatus", "s8wifiswitch", vesk_settings_switch),
    SETTING("qeldevstatus", "s8watermarkclosed", vesk_settings_switch),
    SETTING("qeldevstatus", "s8autoshutter", vesk_settings_auto_shutter),
    SETTING("qeldevstatus", "s8laserreticletype", vesk_settings_laser_reticle_type),
    SETTING("qeldevstatus", "s8laserreticlecolor", vesk_settings_laser_reticle_colour),
    SETTING("qeldevstatus", "s8rangereticletype", vesk_settings_range_reticle_type),
    SETTING("qeldevstatus", "s8rangereticlecolor", vesk_settings_range_reticle_colour),
    SETTING("qeldevstatus", "s8pipreticletype", vesk_settings_pip_reticle_type),
    SETTING("qeldevstatus", "s8pipreticlecolor", vesk_settings_pip_reticle_colour),
    SETTING("qeldevstatus", "s8sorttype", vesk_settings_sort_type),
    SETTING("qeldevstatus", "s8screenhue", vesk_settings_screen_hue),
};
#undef SETTING
#undef RULED

static const ini_limit *find_limit(const char *section, const char *key)
{
    for (const ini_limit &l : ini_limits)
        if (strcmp(l.section, section) == 0 && strcmp(l.key, key) == 0) return &l;
    return NULL;
}

static bool limit_keeps(const ini_limit *l, int v)
{
    if (v == 0 && l->zero != ZERO_BY_RANGE) return l->zero == ZERO_KEPT;
    return vesk_in_limits(v, l->lo, l->hi);
}

/* The store a section is loaded from, for the log: the EEPROM record for
 * "info", the current settings file for the others. */
static const char *store_of(const char *section)
{
    return g_path[strcmp(section, "info") == 0 ? DICT_HARDWARE : DICT_CURRENT];
}

/* The settings file is written from its dictionary, not from the record:
 * a refused value left there would be written back at the next save. When
 * d is the held settings file, the entry takes the text of what the record
 * loaded. The EEPROM record is written from the record itself. This frees
 * the refused text, so it is called after the text was logged. */
static void take_loaded(const dictionary *d, const char *section, const char *key, const char *now)
{
    if (d == NULL || d != g_dict[DICT_CURRENT]) return;
    char full[160];
    full_key(full, sizeof full, section, key);
    if (vesk_ini_dict_set(g_dict[DICT_CURRENT], section, full, now) != 0)
        vesk_log_printf(VESK_LOG_ERROR, INI_TAG, "%s kept its refused value: out of memory", full);
}

/* One line per value a load does not take, naming the key, the value as
 * stored (cut short: it may be any bytes of a damaged file), the store and
 * what the record holds instead, which the file then holds too. */
static void refused_at_load(const dictionary *d, const char *section, const char *key, const char *text,
                            const char *now)
{
    vesk_log_printf(VESK_LOG_ERROR, INI_TAG, "%s:%s = \"%.40s\" in %s refused; loading \"%s\"", section, key, text,
                    store_of(section), now);
    take_loaded(d, section, key, now);
}

static void number_text(char *out, size_t cap, double v) { snprintf(out, cap, "%g", v); }

static void refused_number_at_load(const dictionary *d, const char *section, const char *key, const char *text,
                                   double now)
{
    char shown[32];
    number_text(shown, sizeof shown, now);
    refused_at_load(d, section, key, text, shown);
}

/* A float setting (the compass's) within its row's range. */
static bool limit_keeps_float(const char *section, const char *key, double v)
{
    const ini_limit *l = find_limit(section, key);
    return l == NULL || vesk_in_limits(v, l->lo, l->hi);
}

/* What a number read for section:key of d becomes in the record. */
static int limit_loaded(const dictionary *d, const char *section, const char *key, int v, const char *text)
{
    const ini_limit *l = find_limit(section, key);
    if (l == NULL || limit_keeps(l, v)) return v;
    if (l->note != NULL) {
        fprintf(stderr, l->note, v, l->hi + 1);
        char now[32];
        number_text(now, sizeof now, l->reset);
        take_loaded(d, section, key, now);
    } else if (text != NULL) {
        refused_number_at_load(d, section, key, text, l->reset);
    }
    return l->reset;
}

static const vesk_dev_field *find_dev_field(const char *key)
{
    for (const vesk_dev_field &f : vesk_dev_fields)
        if (strcmp(f.key, key) == 0) return &f;
    return NULL;
}

int vesk_ini_limits_of(const char *section, const char *key, int *lo, int *hi)
{
    const ini_limit *l = section != NULL && key != NULL ? find_limit(section, key) : NULL;
    if (l == NULL) return -ENOENT;
    *lo = l->lo;
    *hi = l->hi;
    return 0;
}

int vesk_ini_value_ok(const char *section, const char *key, int value)
{
    if (section == NULL || key == NULL) return 0;
    const ini_limit *l = find_limit(section, key);
    if (l != NULL && !limit_keeps(l, value)) return 0;
    if (strcmp(section, "qeldevstatus") == 0) {
        const vesk_dev_field *f = find_dev_field(key);
        if (f != NULL && !vesk_dev_field_ok(f, value, NULL)) return 0;
    }
    return 1;
}

/* A stored value read as a number: the whole text, blanks around it aside.
 * "abc", "12abc", "nan" or "1e39" for a float field is no number the
 * record can hold. */
static bool stored_number(const char *text, double *out)
{
    char *end = NULL;
    errno = 0;
    const double v = strtod(text, &end);
    if (end == text || errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t') end++;
    if (*end != '\0' || !isfinite(v) || fabs(v) > FLT_MAX) return false;
    *out = v;
    return true;
}

/* The number stored for section:key, or def when the key is missing or the
 * value is no number that ok (when given) takes; such a value is logged
 * once. The text stored is handed back for the limit's own message. */
static double load_number(const dictionary *d, const char *section, const char *key, double def,
                          const vesk_dev_field *ok, const char **text_out)
{
    char full[160];
    full_key(full, sizeof full, section, key);
    const char *text = iniparser_getstring(d, full, NULL);
    if (text_out != NULL) *text_out = text;
    if (text == NULL) return def;
    double v = 0;
    if (stored_number(text, &v) && (ok == NULL || vesk_dev_field_ok(ok, v, NULL))) return v;
    refused_number_at_load(d, section, key, text, def);
    if (text_out != NULL) *text_out = NULL;
    return def;
}

/* A whole number for an int setting: the type of the array element. */
static const vesk_dev_field int_setting = {"", 0, VESK_FIELD_S16, 4, 0, INT_MIN, INT_MAX, NULL};

static void load_int_table(const dictionary *d, const char *section, const vesk_ini_key_row *rows, int count,
                           int *values)
{
    for (int i = 0; i < count; i++) {
        const char *text = NULL;
        const int v = (int)load_number(d, section, rows[i].key, rows[i].def, &int_setting, &text);
        values[i] = limit_loaded(d, section, rows[i].key, v, text);
    }
}

void tevi_ini_ir_callback(const dictionary *d, Qel_DevStatus *status)
{
    load_int_table(d, "irparam", vesk_ir_keys, VESK_IR_PARAM_COUNT, status->irParam);
}

void tevi_ini_reticle_callback(const dictionary *d, Qel_DevStatus *status)
{
    load_int_table(d, "reticleparam", vesk_reticle_keys, VESK_RETICLE_PARAM_COUNT, status->reticleParam);
}

void tevi_ini_compass_callback(const dictionary *d, Qel_DevStatus *status)
{
    for (int i = 0; i < VESK_COMPASS_PARAM_COUNT; i++) {
        const char *key = vesk_compass_keys[i].key, *text = NULL;
        double v = load_number(d, "compassparam", key, vesk_compass_keys[i].def, NULL, &text);
        if (!limit_keeps_float("compassparam", key, v)) {
            refused_number_at_load(d, "compassparam", key, text != NULL ? text : "", vesk_compass_keys[i].def);
            v = vesk_compass_keys[i].def;
        }
        status->compassParam[i] = (float)v;
    }
}

static void load_field(const dictionary *d, const char *section, const vesk_dev_field *f, Qel_DevStatus *status)
{
    if (f->kind == VESK_FIELD_TEXT) {
        char full[160];
        full_key(full, sizeof full, section, f->key);
        const char *text = iniparser_getstring(d, full, "");
        if (!vesk_dev_field_ok(f, 0, text)) {
            refused_at_load(d, section, f->key, text, "");
            text = "";
        }
        vesk_dev_field_store(status, f, 0, text);
        return;
    }
    const char *text = NULL;
    const double v = load_number(d, section, f->key, f->def, f, &text);
    vesk_dev_field_store(status, f, f->kind == VESK_FIELD_F32 ? v : limit_loaded(d, section, f->key, (int)v, text),
                         NULL);
}

/* A serial or part number into a device-information field of size bytes:
 * a longer one is cut before the character the field cannot hold whole,
 * so the phone never gets half of a UTF-8 character. */
static void device_info_text(char *out, size_t size, const char *text)
{
    size_t n = strnlen(text, size);
    if (n == size) {
        n = size - 1;
        for (int k = 0; k < 3 && n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80; k++) n--;
    }
    memcpy(out, text, n);
    out[n] = '\0';
}

void tevi_ini_devinfo_callback(const dictionary *d, Qel_DevStatus *status)
{
    for (const vesk_dev_field &f : vesk_eeprom_fields) load_field(d, "info", &f, status);
    vesk_dev_status_lock();
    device_info_text(g_stDeviceInfo.sn, sizeof g_stDeviceInfo.sn, status->sn);
    device_info_text(g_stDeviceInfo.pn, sizeof g_stDeviceInfo.pn, status->pn);
    vesk_dev_status_unlock();
    fpga_version_info_init("PN", "pn", status->pn);
    fpga_version_info_init("SN", "sn", status->sn);
}

/* A setting read when it is used, not into the record: the load holds
 * its stored text to the row all the same, so that what is read later is
 * a value the row keeps and a refused one is logged and written back as
 * the default, as for every other key. */
static int load_unrecorded(const dictionary *d, const char *key, int def)
{
    const char *text = NULL;
    const int v = (int)load_number(d, "qeldevstatus", key, def, &int_setting, &text);
    return limit_loaded(d, "qeldevstatus", key, v, text);
}

void tevi_ini_callback(const dictionary *d, Qel_DevStatus *status)
{
    for (const vesk_dev_field &f : vesk_dev_fields) load_field(d, "qeldevstatus", &f, status);
    load_unrecorded(d, "vesk_dynamic_bc", vesk_settings_dynamic_bc.def);
    status->usb_state_current = 0;
    status->battery_send_state = 0;
    status->zoom_send_state = 0;
    status->ui_ready = 0;
    status->voltage_now = 0;
    status->s16ShotThreshold = vesk_shot_threshold(status->s8RecoilSensitivity);
    snprintf(status->version, sizeof status->version, "%s", VESK_VERSION_TEXT);
}

/* The record key a line of the record's text sets, or NULL: the text
 * before its '=', blanks aside, in any case, as the parser reads it. */
static const vesk_dev_field *record_key_of_line(const char *line, size_t n)
{
    while (n > 0 && (*line == ' ' || *line == '\t')) line++, n--;
    const char *eq = (const char *)memchr(line, '=', n);
    if (eq == NULL) return NULL;
    size_t k = (size_t)(eq - line);
    while (k > 0 && (line[k - 1] == ' ' || line[k - 1] == '\t')) k--;
    for (const vesk_dev_field &f : vesk_eeprom_fields)
        if (strlen(f.key) == k && strncasecmp(line, f.key, k) == 0) return &f;
    return NULL;
}

/* The record key of a line that holds a text value (serial or part
 * number), or NULL. */
static const vesk_dev_field *record_text_key_of_line(const char *line, size_t n)
{
    const vesk_dev_field *f = record_key_of_line(line, n);
    return f != NULL && f->kind == VESK_FIELD_TEXT ? f : NULL;
}

/* The value a text line holds, as its *length bytes: every byte after the
 * '=', blanks after the '=' and one carriage return before the line end
 * aside. */
static const char *record_text_value(const char *line, size_t n, size_t *length)
{
    const char *at = (const char *)memchr(line, '=', n) + 1, *end = line + n;
    while (at < end && (*at == ' ' || *at == '\t')) at++;
    if (end > at && end[-1] == '\r') end--;
    *length = (size_t)(end - at);
    return at;
}

/* The next line of text from *at on that holds a serial or part number:
 * its field into *f, its value as the line holds it into *value and
 * *length; false past the last. */
static bool record_next_text(const char *text, size_t length, size_t *at, const vesk_dev_field **f, const char **value,
                             size_t *value_length)
{
    const char *line;
    size_t n;
    while (text_next_line(text, length, at, &line, &n)) {
        *f = record_text_key_of_line(line, n);
        if (*f == NULL) continue;
        *value = record_text_value(line, n, value_length);
        return true;
    }
    return false;
}

/* The record's text as the parser is given it (length bytes at most, into
 * out; its length): a text value's line ends at its '='. The parser ends a
 * value at '#' or ';', drops quotes around it and joins a line ending in
 * '\' to the next; it never reads a serial or part number, which are
 * taken from their lines (record_take_texts). */
static size_t record_for_parser(const char *text, size_t length, char *out)
{
    size_t m = 0;
    const char *line;
    size_t n;
    for (size_t at = 0; text_next_line(text, length, &at, &line, &n);) {
        const size_t keep =
            record_text_key_of_line(line, n) != NULL ? (size_t)((const char *)memchr(line, '=', n) - line) + 1 : n;
        memcpy(out + m, line, keep);
        m += keep;
        if (line + n < text + length) out[m++] = '\n';
    }
    return m;
}

/* Why the parsed keys are no record this loader can read, or NULL. The
 * record is the "info" section: the same keys in another section or before
 * any section, or text whose keys are none of the record's under "info",
 * may be a calibration written some other way, and the record written back
 * over it would keep none of it. The record is written back with its own
 * keys only, so a part holding any other key would lose it at the next
 * write: it is left as it is too. A text without any key holds nothing to
 * lose. */
static const char *record_keys_misplaced(const dictionary *d, char *why, size_t cap)
{
    int keys = 0, in_info = 0;
    const char *other = NULL;
    for (ssize_t i = 0; i < d->size; i++) {
        const char *entry = d->key[i];
        if (entry == NULL || d->val[i] == NULL) continue; /* a section line */
        keys++;
        const size_t n = strlen(entry);
        bool ours = false;
        for (const vesk_dev_field &f : vesk_eeprom_fields) {
            const size_t k = strlen(f.key);
            if (n <= k || entry[n - k - 1] != ':' || strcmp(entry + n - k, f.key) != 0) continue;
            if (n == k + 5 && strncmp(entry, "info:", 5) == 0) {
                in_info++;
                ours = true;
            } else {
                snprintf(why, cap, "its key \"%.60s\" stands outside [info]", entry);
                return why;
            }
        }
        if (!ours && other == NULL) other = entry;
    }
    if (keys > 0 && in_info == 0) return "[info] holds none of its keys";
    if (other != NULL) {
        snprintf(why, cap, "its key \"%.60s\" is none of the record's", other);
        return why;
    }
    return NULL;
}

/* Why the record's lines set one of its keys twice, or NULL: the parser
 * keeps the last, and the record written back would lose the first. */
static const char *record_key_twice(const char *text, size_t length, char *why, size_t cap)
{
    bool seen[VESK_EEPROM_FIELD_COUNT] = {};
    const char *line;
    size_t n;
    for (size_t at = 0; text_next_line(text, length, &at, &line, &n);) {
        const vesk_dev_field *f = record_key_of_line(line, n);
        if (f == NULL) continue;
        bool &was = seen[f - vesk_eeprom_fields];
        if (was) {
            snprintf(why, cap, "its key \"%s\" stands twice", f->key);
            return why;
        }
        was = true;
    }
    return NULL;
}

/* Why the parser would read a line of parsed (the text it is given) as
 * part of another, or NULL: it joins a line ending in '\' (blanks after it
 * aside) to the next one, whose key or value would then load otherwise
 * than the line holds it, or not at all. */
static const char *record_line_joined(const char *parsed, size_t length, char *why, size_t cap)
{
    const char *line;
    size_t n;
    for (size_t at = 0; text_next_line(parsed, length, &at, &line, &n);) {
        while (n > 0 && isspace((unsigned char)line[n - 1])) n--;
        if (n > 0 && line[n - 1] == '\\') {
            snprintf(why, cap, "its line \"%.*s\" ends in '\\', which joins the next line to it", n > 40 ? 40 : (int)n,
                     line);
            return why;
        }
    }
    return NULL;
}

/* Why a serial or part number would load otherwise than its line holds
 * it, or NULL: longer than its field, or ending in a carriage return that
 * the next load would take for the line's. */
static const char *record_text_unheld(const char *text, size_t length, char *why, size_t cap)
{
    const vesk_dev_field *f;
    const char *value;
    size_t v;
    for (size_t at = 0; record_next_text(text, length, &at, &f, &value, &v);) {
        if (v >= f->size) {
            snprintf(why, cap, "its %s is %zu bytes long, longer than the record's %d", f->key, v, f->size - 1);
            return why;
        }
        if (v > 0 && value[v - 1] == '\r') {
            snprintf(why, cap, "its %s ends in a carriage return, which its line cannot hold", f->key);
            return why;
        }
    }
    return NULL;
}

/* Why the record is no record this loader can read as it stands, or NULL:
 * d is what the parser read of parsed (record_for_parser), text the
 * part's own. */
static const char *record_unreadable(const dictionary *d, const char *parsed, size_t parsed_length, const char *text,
                                     size_t length, char *why, size_t cap)
{
    const char *bad = record_keys_misplaced(d, why, cap);
    if (bad == NULL) bad = record_key_twice(text, length, why, cap);
    if (bad == NULL) bad = record_line_joined(parsed, parsed_length, why, cap);
    if (bad == NULL) bad = record_text_unheld(text, length, why, cap);
    return bad;
}

/* Puts each serial or part number of the record into d as its line holds
 * it, in place of the empty value the parser read (record_for_parser); the
 * record passed record_text_unheld. 0, or -ENOMEM. */
static int record_take_texts(dictionary *d, const char *text, size_t length)
{
    const vesk_dev_field *f;
    const char *value;
    size_t v;
    for (size_t at = 0; record_next_text(text, length, &at, &f, &value, &v);) {
        char held[sizeof(Qel_DevStatus::sn)], full[32];
        snprintf(held, sizeof held, "%.*s", (int)v, value);
        full_key(full, sizeof full, "info", f->key);
        if (dictionary_set(d, full, held) != 0) return -ENOMEM;
    }
    return 0;
}

/* The line the parser stopped at on the thread loading the record, 0 for
 * none named, or -1 when no record is loading: its complaint becomes part
 * of the one line saying why the part is protected, not lines of its own. */
static thread_local int g_parser_stopped_at = -1;

static int parser_complaint(const char *format, ...) __attribute__((format(printf, 1, 2)));
static int parser_complaint(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = 0;
    if (g_parser_stopped_at < 0) {
        n = vfprintf(stderr, format, ap);
    } else if (strstr(format, "%s (%d)") != NULL) {
        /* The file's name, then the line number. */
        (void)va_arg(ap, const char *);
        g_parser_stopped_at = va_arg(ap, int);
    }
    va_end(ap);
    return n;
}

static void parser_complaint_install(void) { iniparser_set_error_callback(parser_complaint); }

/* What the parser reads of parsed (m bytes, the record as the parser is
 * given it), or NULL with *bad naming the line of text (the part's own)
 * it refuses. */
static dictionary *record_parse(const char *path, const char *parsed, size_t m, const char *text, size_t length,
                                char *why, size_t cap, const char **bad)
{
    static pthread_once_t installed = PTHREAD_ONCE_INIT;
    pthread_once(&installed, parser_complaint_install);
    dictionary *d = NULL;
    *bad = NULL;
    g_parser_stopped_at = 0;
    /* The parser reads files only: the record goes to one in memory. */
    int fd = memfd_create("eeprom-record", MFD_CLOEXEC);
    if (fd < 0) {
        /* Without one the part is read as it stands (a record ended by
         * cleared bytes still loads): the serial and part numbers are
         * taken from their lines all the same, unless one of them would
         * join the next line to it there. */
        if (record_line_joined(text, length, why, cap) == NULL)
            d = iniparser_load(path);
        else
            *bad = "its text cannot be handed to the parser";
    } else {
        char name[64];
        snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
        if (vesk_io_write_all(fd, parsed, m) == 0)
            d = iniparser_load(name);
        else
            *bad = "its text cannot be handed to the parser";
        close(fd);
    }
    const int stopped = g_parser_stopped_at;
    g_parser_stopped_at = -1;
    if (d != NULL || *bad != NULL) return d;
    *bad = "the parser refuses its text";
    const char *line;
    size_t n;
    int number = 0;
    for (size_t at = 0; stopped > 0 && text_next_line(text, length, &at, &line, &n);) {
        if (++number < stopped) continue;
        snprintf(why, cap, "the parser refuses its line %d \"%.*s\"", stopped, n > 40 ? 40 : (int)n, line);
        *bad = why;
        break;
    }
    return NULL;
}

/* One line for a part the loader leaves protected, naming why. */
static void eeprom_protected(const char *path, const char *why)
{
    vesk_log_printf(VESK_LOG_ERROR, INI_TAG,
                    "tevi_init_config_value: cannot load %s, using empty hardware dict: the EEPROM holds no record the "
                    "loader can read: %s; the part is protected and left as it is",
                    path, why);
}

/* Bytes an EEPROM holds where no record is: erased (0xFF) or cleared. */
static bool eeprom_fill(unsigned char c) { return c == 0xFF || c == 0x00; }

/* The EEPROM's record, read as the parser takes it, its serial and part
 * numbers as their lines hold them. The record is the text up to the
 * first erased or cleared byte; a part holds that fill after a record
 * shorter than itself, which the parser would take for one line too long.
 * *held: -1 when the device cannot be read (the parser would take that for
 * an empty record), 0 when it holds no record (only fill and blanks), 1
 * when it holds text. Only a blank device may take a first record; an
 * unreadable one, text followed by more text after the fill, text the
 * parser refuses or a record the loader would read otherwise than it
 * stands may be a calibration that must not be overwritten with defaults:
 * those give NULL, with a line naming why. */
static dictionary *eeprom_load(const char *path, int *held)
{
    char *data = NULL;
    size_t n = 0;
    *held = -1;
    const int read = vesk_io_read_file(path, &data, &n);
    if (read < 0) {
        char why[96];
        snprintf(why, sizeof why, "the device cannot be read (%s)", strerror(-read));
        eeprom_protected(path, why);
        return NULL;
    }
    size_t end = 0;
    while (end < n && !eeprom_fill((unsigned char)data[end])) end++;
    size_t rest = end;
    while (rest < n && eeprom_fill((unsigned char)data[rest])) rest++;
    *held = strspn(data, " \t\r\n") < end || rest < n;
    dictionary *d = NULL;
    if (*held == 0) {
        d = dictionary_new(0);
    } else if (rest == n) {
        char why[160];
        const char *bad = "its text cannot be handed to the parser";
        char *parsed = (char *)malloc(end + 1);
        if (parsed != NULL) {
            const size_t m = record_for_parser(data, end, parsed);
            d = record_parse(path, parsed, m, data, end, why, sizeof why, &bad);
            if (d != NULL) bad = record_unreadable(d, parsed, m, data, end, why, sizeof why);
            if (bad == NULL && record_take_texts(d, data, end) != 0) bad = "its numbers cannot be held (out of memory)";
            free(parsed);
        }
        if (bad != NULL) {
            eeprom_protected(path, bad);
            if (d != NULL) iniparser_freedict(d);
            d = NULL;
        }
    } else {
        eeprom_protected(path, "more text follows the erased or cleared bytes after it");
    }
    free(data);
    return d;
}

int tevi_init_config_value(Qel_DevStatus *status)
{
    if (status == NULL) return -EINVAL;
    vesk_ini_state_lock();
    free_dictionaries();
    g_hardware_loaded = 0;
    for (int i = DICT_CURRENT; i <= DICT_DEFAULTS; i++) {
        g_dict[i] = iniparser_load(g_path[i]);
        if (g_dict[i] == NULL) {
            fprintf(stderr, "tevi_init_config_value: cannot load %s\n", g_path[i]);
            free_dictionaries();
            vesk_ini_state_unlock();
            return -ENOENT;
        }
        if (i == DICT_CURRENT) report_keys_twice(g_path[i]);
    }
    int held = -1;
    g_dict[DICT_HARDWARE] = eeprom_load(g_path[DICT_HARDWARE], &held);
    if (g_dict[DICT_HARDWARE] != NULL) {
        g_hardware_loaded = held >= 0;
    } else {
        /* eeprom_load logged the one line saying why. */
        g_hardware_loaded = held == 0;
        g_dict[DICT_HARDWARE] = dictionary_new(0);
        if (g_dict[DICT_HARDWARE] == NULL) {
            free_dictionaries();
            vesk_ini_state_unlock();
            return -ENOMEM;
        }
    }
    if (iniparser_getnsec(g_dict[DICT_CURRENT]) < 0) {
        fprintf(stderr, "tevi_init_config_value: iniparser_getnsec error\n");
        free_dictionaries();
        vesk_ini_state_unlock();
        return -EINVAL;
    }
    const dictionary *cur = g_dict[DICT_CURRENT];
    tevi_ini_ir_callback(cur, status);
    tevi_ini_reticle_callback(cur, status);
    tevi_ini_compass_callback(cur, status);
    tevi_ini_devinfo_callback(g_dict[DICT_HARDWARE], status);
    tevi_ini_callback(cur, status);
    vesk_ini_state_unlock();
    return 0;
}

int Para_init(Qel_DevStatus *status)
{
    if (status == NULL) return -EINVAL;
    memset(status, 0, sizeof *status);
    return tevi_init_config_value(status);
}

int vesk_ini_hardware_loaded(void)
{
    vesk_ini_state_lock();
    int loaded = g_hardware_loaded;
    vesk_ini_state_unlock();
    return loaded;
}

void capabilitySetInit(void)
{
    vesk_dev_status_lock();
    snprintf(g_stDeviceInfo.device_code, sizeof g_stDeviceInfo.device_code, "%s", "10001107");
    snprintf(g_stDeviceInfo.product_name, sizeof g_stDeviceInfo.product_name, "%s", "Nurax PRO 520 LRF");
    snprintf(g_stDeviceInfo.version, sizeof g_stDeviceInfo.version, "%s", VESK_VERSION_TEXT);
    vesk_dev_status_unlock();
}

void vesk_device_info_copy(vesk_device_info *out)
{
    vesk_dev_status_lock();
    *out = g_stDeviceInfo;
    vesk_dev_status_unlock();
}

/* ---- setters ---------------------------------------------------------- */

/* How a setter reports: the older setters print to standard error, the
 * newer ones log at ERROR under "iniparser". */
typedef enum { REPORT_STDERR, REPORT_LOG } report_kind;

static void report(report_kind kind, const char *who, const char *format, ...) __attribute__((format(printf, 3, 4)));
static void report(report_kind kind, const char *who, const char *format, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (kind == REPORT_LOG)
        vesk_log_printf(VESK_LOG_ERROR, INI_TAG, "%s: %s", who, text);
    else
        fprintf(stderr, "%s: %s\n", who, text);
}

/* The setter algorithm shared by every setter: edit section, settings lock,
 * compare the text, set and mark. The edit section is ended on every path. */
static int ini_store_text(report_kind kind, const char *who, const char *section, const char *key, const char *text,
                          int to_defaults)
{
    int rc = vesk_persist_edit_begin();
    if (rc != 0) {
        report(kind, who, "rejected, persistence not accepting edits");
        return rc;
    }
    char full[192];
    full_key(full, sizeof full, section, key);
    vesk_ini_state_lock();
    dictionary *d = g_dict[to_defaults ? DICT_DEFAULTS : DICT_CURRENT];
    if (d == NULL) {
        report(kind, who, "rejected, dictionary not loaded");
        rc = -ENODEV;
    } else {
        const char *old = iniparser_getstring(d, full, NULL);
        if (old == NULL || strcmp(old, text) != 0) {
            rc = vesk_ini_dict_set(d, section, full, text);
            if (rc == 0)
                vesk_ini_mark_dirty(to_defaults ? VESK_PERSIST_DEFAULTS : VESK_PERSIST_CURRENT_INI);
            else
                report(kind, who, "dictionary_set(%s) failed", full);
        }
    }
    vesk_ini_state_unlock();
    vesk_persist_edit_end();
    return rc;
}

static void ini_store_int(report_kind kind, const char *who, const char *section, const char *key, int value,
                          int to_defaults)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    ini_store_text(kind, who, section, key, text, to_defaults);
}

void tevi_ir_save(int value, int index, int to_defaults)
{
    if (index < 0 || index >= VESK_IR_PARAM_COUNT) {
        fprintf(stderr, "tevi_ir_save: index %d out of range\n", index);
        return;
    }
    if (!vesk_ini_value_ok("irparam", vesk_ir_keys[index].key, value)) {
        fprintf(stderr, "tevi_ir_save: value %d out of range for index %d\n", value, index);
        return;
    }
    ini_store_int(REPORT_STDERR, "tevi_ir_save", "irparam", vesk_ir_keys[index].key, value, to_defaults);
}

void tevi_reticle_save(int value, int index, int to_defaults)
{
    if (index < 0 || index >= VESK_RETICLE_PARAM_COUNT) {
        fprintf(stderr, "tevi_reticle_save: index %d out of range\n", index);
        return;
    }
    if (!vesk_ini_value_ok("reticleparam", vesk_reticle_keys[index].key, value)) {
        fprintf(stderr, "tevi_reticle_save: value %d out of range for index %d\n", value, index);
        return;
    }
    ini_store_int(REPORT_STDERR, "tevi_reticle_save", "reticleparam", vesk_reticle_keys[index].key, value, to_defaults);
}

void tevi_compass_save(float value, int index, int to_defaults)
{
    if (index < 0 || index >= VESK_COMPASS_PARAM_COUNT) {
        fprintf(stderr, "tevi_compass_save: index %d out of range\n", index);
        return;
    }
    if (!isfinite(value) || !limit_keeps_float("compassparam", vesk_compass_keys[index].key, value)) {
        fprintf(stderr, "tevi_compass_save: value %.2f out of range for index %d\n", value, index);
        return;
    }
    char text[48];
    snprintf(text, sizeof text, "%.2f", value);
    ini_store_text(REPORT_STDERR, "tevi_compass_save", "compassparam", vesk_compass_keys[index].key, text, to_defaults);
}

void Qel_DevStatusSet(const char *key, int value, int to_defaults)
{
    if (key == NULL || *key == '\0' || strlen(key) >= 64) {
        vesk_log_printf(VESK_LOG_ERROR, INI_TAG, "Qel_DevStatusSet: key missing or too long");
        return;
    }
    char lower[64];
    snprintf(lower, sizeof lower, "%s", key);
    vesk_ini_key_lower(lower);
    if (!vesk_ini_value_ok("qeldevstatus", lower, value)) {
        vesk_log_printf(VESK_LOG_ERROR, INI_TAG, "Qel_DevStatusSet: %s %d out of range", lower, value);
        return;
    }
    ini_store_int(REPORT_LOG, "Qel_DevStatusSet", "qeldevstatus", lower, value, to_defaults);
}

static int (*g_debug_apply)(int on) = vesk_debug_set;

void vesk_ini_set_debug_apply(int (*apply)(int on)) { g_debug_apply = apply ? apply : vesk_debug_set; }

void vesk_ini_apply_debug(void)
{
    /* Read as every other setting is: a value refused is logged and the
     * file holds the default from then on. */
    vesk_ini_state_lock();
    const dictionary *d = g_dict[DICT_CURRENT];
    const int on = d == NULL ? 0 : load_unrecorded(d, "vesk_debug", vesk_settings_switch.def);
    vesk_ini_state_unlock();
    g_debug_apply(on);
}

int vesk_dynamic_bc_get(void)
{
    vesk_ini_state_lock();
    /* Read as the load held it: a number of its row, so "00" is off as
     * "0" is; a text the load refused was replaced by the default. */
    const char *v = iniparser_getstring(g_dict[DICT_CURRENT], "qeldevstatus:vesk_dynamic_bc", NULL);
    double n = vesk_settings_dynamic_bc.def;
    int on = v == NULL || !stored_number(v, &n) || n != 0;
    vesk_ini_state_unlock();
    return on;
}

int vesk_dynamic_bc_set(int value)
{
    if (value != 0 && value != 1) return -EINVAL;
    return ini_store_text(REPORT_LOG, "vesk_dynamic_bc_set", "qeldevstatus", "vesk_dynamic_bc", value ? "1" : "0", 0);
}

/* ---- serialising ------------------------------------------------------ */

int vesk_ini_serialize_locked(int to_defaults, char **out_text, size_t *out_length)
{
    if (out_text == NULL || out_length == NULL) return -EINVAL;
    return vesk_ini_dump_text(g_dict[to_defaults ? DICT_DEFAULTS : DICT_CURRENT], out_text, out_length);
}

int vesk_ini_serialize(int to_defaults, char **out_text, size_t *out_length)
{
    vesk_ini_state_lock();
    int rc = vesk_ini_serialize_locked(to_defaults, out_text, out_length);
    vesk_ini_state_unlock();
    return rc;
}

/* A serial or part number as its line holds it: unchanged, as the part
 * held it or the PC link gave it, and read back so by the loader. The
 * store refuses a record whose text the line cannot give back
 * (vesk_dev_record_text_ok); should one come here all the same, its line
 * feeds, a blank first and a carriage return last are written as '_', so
 * that it stays one value on one line and the rest of the record stands. */
static void eeprom_text(char *out, size_t cap, const char *text)
{
    size_t n = strnlen(text, cap - 1);
    for (size_t i = 0; i < n; i++) {
        const char c = text[i];
        const bool unsafe = c == '\n' || (i == 0 && (c == ' ' || c == '\t')) || (i == n - 1 && c == '\r');
        out[i] = unsafe ? '_' : c;
    }
    out[n] = '\0';
}

static void dump_eeprom(FILE *f, const void *arg)
{
    const Qel_DevStatus *s = (const Qel_DevStatus *)arg;
    char text[128];
    fprintf(f, "[info]\n");
    for (const vesk_dev_field &field : vesk_eeprom_fields) {
        switch (field.kind) {
        case VESK_FIELD_TEXT:
            eeprom_text(text, sizeof text, (const char *)s + field.offset);
            fprintf(f, "%s=%s\n", field.key, text);
            break;
        case VESK_FIELD_F32:
            fprintf(f, "%s=%f\n", field.key, vesk_dev_field_value(s, &field));
            break;
        default:
            fprintf(f, "%s=%d\n", field.key, (int)vesk_dev_field_value(s, &field));
            break;
        }
    }
}

int vesk_eeprom_serialize(const Qel_DevStatus *status, char **out_text, size_t *out_length)
{
    if (status == NULL) return -EINVAL;
    return vesk_io_to_memory(dump_eeprom, status, out_text, out_length);
}

/* ---- save requests ---------------------------------------------------- */

void Qel_ConfigParam_Save(void) { vesk_persist_checkpoint(); }

const char *vesk_eeprom_refused_why(int rc, char *out, size_t size)
{
    if (rc == -EIO)
        snprintf(out, size, "the EEPROM could not be read at boot and is protected");
    else
        snprintf(out, size, "the EEPROM record was refused (%d)", rc);
    return out;
}

/* The PC link writes some calibration fields to the live record only, to
 * be kept by the next save. When that save is refused (rc) they are not
 * kept, so each goes back to the record the store holds, the one a restart
 * loads again: a read then gives what the unit will go on using. A part
 * protected at boot holds a record nobody could read; the store holds
 * what the boot loaded instead, and the line says so. */
static void eeprom_fields_as_stored(const Qel_DevStatus *live, int rc)
{
    Qel_DevStatus held;
    if (vesk_persist_get_eeprom(&held) < 0) return;
    char why[96];
    vesk_eeprom_refused_why(rc, why, sizeof why);
    for (const vesk_dev_field &f : vesk_eeprom_fields) {
        const char *at = (const char *)&held + f.offset;
        if (memcmp((const char *)live + f.offset, at, f.size) == 0) continue;
        char was[48], now[48];
        vesk_dev_field_shown(&f, vesk_dev_field_value(live, &f), (const char *)live + f.offset, was, sizeof was);
        vesk_dev_field_shown(&f, vesk_dev_field_value(&held, &f), at, now, sizeof now);
        vesk_log_printf(VESK_LOG_ERROR, INI_TAG, "%s %s not saved: %s; %s stays in use, %s", f.key, was, why, now,
                        rc == -EIO ? "as loaded at boot" : "as last given to the part");
        vesk_dev_field_store(&qel_dev_status, &f, vesk_dev_field_value(&held, &f), at);
    }
}

void Qel_EEPROMParam_Save(void)
{
    Qel_DevStatus copy; /* the PC link and the router both save */
    vesk_dev_status_copy(&copy);
    int rc = vesk_persist_stage_eeprom(&copy, NULL);
    if (rc < 0) {
        vesk_log_printf(VESK_LOG_ERROR, INI_TAG, "Qel_EEPROMParam_Save: staging failed (%d)", rc);
        eeprom_fields_as_stored(&copy, rc);
    }
}

/* ---- the persistence service's view ----------------------------------- */

static int load_for_persist(Qel_DevStatus *status, const char *current, const char *defaults, const char *eeprom)
{
    vesk_ini_configure_paths(current, defaults, eeprom);
    return Para_init(status);
}

void vesk_ini_register_persist(void)
{
    static const vesk_persist_settings store = {
        load_for_persist,      vesk_ini_hardware_loaded,  vesk_ini_apply_debug,  vesk_ini_state_lock,
        vesk_ini_state_unlock, vesk_ini_serialize_locked, vesk_eeprom_serialize,
    };
    vesk_persist_set_settings(&store);
}
