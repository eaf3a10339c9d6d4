/*
 * Shared machinery of the ballistic profile's row editors: it turns stored values into
 * one-digit-per-byte drafts and back, steps digits with the focus keys, commits a changed draft
 * through the row's store callback, draws number rows and the row highlight, and dispatches the
 * scope's keys. The editing state hangs on the window under one key; row_editor_open creates it,
 * and every other function looks it up and returns quietly when it is absent. A number edit runs
 * in order: row_editor_load_draft fills the draft from load, entering sets edit_mode 1 and
 * snapshots the draft, a digit step sets mode 2, and commit compares with the snapshot, stores,
 * and reloads the draft from the stored field. Closing sends save-all unless the page's rules say
 * not to, and drops the page's subscriptions.
 */
#include "digit_editor.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "navigator.h"
#include "page_state.h"
#include "ui_events.h"
#include "ui_keys.h"
#include "ui_senders.h"
#include "ui_status.h"
#include "utils_common.h"
#include "vesk_log.h"
#include "vesk_page.h"

// Tag under which this module's errors are logged.
#define EDITOR_LOG_TAG "ballistic"

#define STYLE_ROW "FFFFFF_28_Regular_left"
#define STYLE_ROW_VALUE "FFFFFF_28_Regular_right"
#define STYLE_ROW_GREY "c5c5c5_28_Regular_left"
#define STYLE_ROW_VALUE_GREY "c5c5c5_28_Regular_right"
#define STYLE_OK "FFFFFF_36_Regular_center"
#define STYLE_ROW_CURRENT "00E6BB_28_Medium_left"
#define STYLE_ROW_VALUE_CURRENT "00E6BB_28_Regular_right"
#define STYLE_OK_CURRENT "00E6BB_36_Regular_center"
#define STYLE_DIGIT STYLE_ROW
#define STYLE_DIGIT_CURSOR STYLE_ROW_CURRENT

// Highlight bar geometry: row id r sits at y = (r - 1) * 64, so row 3 starts at 128.
#define ROW_HEIGHT 64
#define ROW_WIDTH 600

/* ---- the digit editor ---- */

void value_to_draft(int int_digits, int frac_digits, bool has_sign, uint8_t *draft, double value)
{
    // The optional sign byte comes first, then int_digits + frac_digits digits. Example: 2 int
    // digits, 1 frac digit, a sign and value -3.25 give scale 10 and magnitude floor(32.5 + 0.5) =
    // 33, so the draft is {1, 0, 3, 3} and reads "-03.3".
    int at = 0;
    double scale = 1;
    // scale is 10 to the power frac_digits, turning the fraction into whole digits.
    for (int i = 0; i < frac_digits; i++) scale *= 10;
    double magnitude = floor(fabs(value) * scale + 0.5);
    /* A value that rounds to zero shows "+": the shooter reads "-0.0" as
     * a correction the other way. */
    if (has_sign) draft[at++] = value < 0 && magnitude != 0 ? 1 : 0;
    /* Digits that do not fit are dropped, as the display can only show the
     * lower ones; a value too large for the count keeps its low digits. */
    uint64_t n = isfinite(magnitude) && magnitude < 1e18 ? (uint64_t)magnitude : 0;
    // Fills from the last position backwards. Example: 123 with two int digits and no fraction
    // gives {2, 3}.
    for (int i = at + int_digits + frac_digits - 1; i >= at; i--) {
        draft[i] = (uint8_t)(n % 10);
        n /= 10;
    }
}

double draft_to_value(const uint8_t *draft, int int_digits, int frac_digits, bool has_sign)
{
    // All digits are read as one whole number, then divided by ten once per fractional digit.
    // Example: {1, 0, 3, 3} with 2 int digits, 1 frac digit and a sign reads 33, then 3.3, then
    // -3.3.
    int at = has_sign ? 1 : 0;
    double v = 0;
    for (int i = 0; i < int_digits + frac_digits; i++) v = v * 10 + draft[at + i];
    for (int i = 0; i < frac_digits; i++) v /= 10;
    /* "-0" is zero: a negative zero would reach sightd as a float whose
     * sign bit is set. */
    return has_sign && draft[0] == 1 && v != 0 ? -v : v;
}

void modify_draft_bit(uint8_t *draft, int position, int largest, int key)
{
    // The new digit comes from getIndexVal, given the key, the range 0 to largest, the current
    // digit and a last argument of 1. Callers pass largest 1 for a sign byte and 9 for a digit.
    draft[position] = (uint8_t)getIndexVal(key, 0, largest, draft[position], 1);
}

/* Where display position p of a record lives: the draft, the byte in it,
 * whether that byte is a sign, and the draft's blank flag. */
typedef struct {
    uint8_t *draft;
    int byte;
    bool sign;
    bool *blank;
} digit_slot_t;

// Maps a display position to its storage. By default position p is byte p of the first draft, and
// it is the sign only when the row has one and p is 0.
static digit_slot_t digit_slot(const digit_param_t *cfg, digit_draft_t *d, int p)
{
    digit_slot_t s = {d->draft_val1, p, cfg->has_sign && p == 0, &d->blank1};
    // With the sign shown last but stored in byte 0, the digits shift by one. Example: bit_count 4
    // maps positions 0..2 to bytes 1..3 and position 3 to byte 0. This branch is checked first, so
    // such a row uses the first draft only.
    if (cfg->sign_at_end) {
        bool last = p == cfg->bit_count - 1;
        s.byte = last ? 0 : p + 1;
        s.sign = last;
    } else if (cfg->is_dual) {
        // w is the width of the first number. Example: a sign and 3 int digits give w = 4, so
        // position 5 is byte 1 of the second draft.
        int w = (cfg->has_sign ? 1 : 0) + cfg->int_digits + cfg->frac_digits;
        if (p >= w) {
            s.draft = d->draft_val2;
            s.byte = p - w;
            s.sign = cfg->has_sign2 && p == w;
            s.blank = &d->blank2;
        }
    }
    return s;
}

static void digit_text(const digit_param_t *cfg, digit_draft_t *d, int p, char *out, size_t size)
{
    digit_slot_t s = digit_slot(cfg, d, p);
    uint8_t v = s.draft[s.byte];
    // A blank value shows a dash on every position, whatever its digits hold.
    if (*s.blank) {
        vesk_utf8_copy(out, size, "-");
    } else if (s.sign) {
        /* The hemisphere is a letter of the screen's language. */
        const char *text = cfg->is_ns_sign ? vesk_page_tr(v == 1 ? "lat_south" : "lat_north") : (v == 1 ? "-" : "+");
        vesk_utf8_copy(out, size, text);
    } else {
        tk_snprintf(out, size, "%d", v);
    }
}

static double clamp(double v, double lo, double hi)
{
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

/* Half the row's last digit: a value that close past a limit reads as
 * the limit, one further is beyond the row. */
static double half_step(int frac_digits)
{
    // Example: one fractional digit gives a step of 0.1 and a half of 0.05.
    double step = 1;
    for (int i = 0; i < frac_digits; i++) step /= 10;
    return step / 2;
}

/* A stored value as its row shows it: true when it is beyond what the row
 * offers (the draft is then blank zeros). Rounding never shows a value
 * past a limit: a value within half a digit of it shows the limit. */
static bool value_to_row(int ints, int fracs, bool sign, double lo, double hi, uint8_t *draft, double v)
{
    // Example: limits 0 to 100 with one fractional digit. A stored 100.04 is clamped and shows
    // 100.0, while 100.2 is beyond the row and shows blank.
    const double half = half_step(fracs);
    const bool beyond = !isfinite(v) || v < lo - half || v > hi + half;
    if (beyond) {
        // All DIGIT_MAX_POSITIONS bytes are cleared, so the first step from a blank starts at
        // zeros.
        memset(draft, 0, DIGIT_MAX_POSITIONS);
        return true;
    }
    value_to_draft(ints, fracs, sign, draft, clamp(v, lo, hi));
    return false;
}

void row_editor_load_draft(widget_t *win, const row_item_config_t *item)
{
    // Rows without a digit layout or a load callback keep whatever draft they have.
    if (item == NULL || item->digit_cfg == NULL || item->load == NULL) return;
    digit_draft_t *d = row_editor_draft(win, item->item_id);
    if (d == NULL) return;
    const digit_param_t *cfg = item->digit_cfg;
    // Both values start at zero, so a load that fills only v1 leaves v2 as 0.
    double v1 = 0, v2 = 0;
    item->load(item->item_id, &v1, &v2);
    d->blank1 =
        value_to_row(cfg->int_digits, cfg->frac_digits, cfg->has_sign, cfg->min_val, cfg->max_val, d->draft_val1, v1);
    // For a row that is not dual, the && leaves blank2 false and draft_val2 untouched.
    d->blank2 = cfg->is_dual && value_to_row(cfg->int_digits2, cfg->frac_digits2, cfg->has_sign2, cfg->min_val2,
                                             cfg->max_val2, d->draft_val2, v2);
}

/* ---- widgets ---- */

static widget_t *find(widget_t *win, const char *name)
{
    // The lookup is recursive: names are searched among all descendants of win.
    return win != NULL && name != NULL ? widget_lookup(win, name, TRUE) : NULL;
}

void row_editor_set_text(widget_t *win, const char *name, const char *text)
{
    widget_t *w = find(win, name);
    if (w != NULL) widget_set_text_utf8(w, text);
}

void row_editor_set_tr_text(widget_t *win, const char *name, const char *key)
{
    row_editor_set_text(win, name, locale_info_tr(locale_info(), key));
}

void row_editor_set_image(widget_t *win, const char *name, const char *image)
{
    widget_t *w = find(win, name);
    if (w != NULL) image_base_set_image(w, image);
}

void row_editor_show_on_off(widget_t *win, const char *name, int value)
{
    row_editor_set_tr_text(win, name, value == 1 ? "ON" : "OFF");
}

static void use_style(widget_t *win, const char *name, const char *style)
{
    widget_t *w = find(win, name);
    if (w != NULL) widget_use_style(w, style);
}

static void set_visible(widget_t *win, const char *name, bool visible)
{
    widget_t *w = find(win, name);
    if (w != NULL) widget_set_visible(w, visible ? TRUE : FALSE);
}

/* ---- rows ---- */

#define ROW_EDITOR_STATE_KEY "row_editor_state"

row_editor_state_t *row_editor_state_new(widget_t *win)
{
    return page_state_new<row_editor_state_t>(win, ROW_EDITOR_STATE_KEY);
}

row_editor_state_t *row_editor_state(widget_t *win)
{
    return page_state_of<row_editor_state_t>(win, ROW_EDITOR_STATE_KEY);
}

digit_draft_t *row_editor_draft(widget_t *win, int row)
{
    row_editor_state_t *st = row_editor_state(win);
    // Drafts are indexed by row id directly, so the array holds one more entry than the maximum
    // row count and index 0 is never used.
    if (st == NULL || row < 1 || row > ROW_EDITOR_MAX_ROWS) return NULL;
    return &st->drafts[row];
}

int row_editor_current_row(widget_t *win)
{
    const row_editor_state_t *st = row_editor_state(win);
    return st != NULL ? st->current_row : 0;
}

void row_editor_begin_edit(row_editor_state_t *st, int row)
{
    if (st == NULL || row < 1 || row > ROW_EDITOR_MAX_ROWS) return;
    // Copies both drafts and both blank flags, so a later comparison covers dashes as well as
    // digits.
    st->entered = st->drafts[row];
}

bool row_editor_digits_changed(const row_editor_state_t *st, int row)
{
    if (st == NULL || row < 1 || row > ROW_EDITOR_MAX_ROWS) return false;
    const digit_draft_t *now = &st->drafts[row], *was = &st->entered;
    /* A blank value's digits are zeros: the flag tells dashes from them. */
    return now->blank1 != was->blank1 || now->blank2 != was->blank2 ||
           memcmp(now->draft_val1, was->draft_val1, sizeof now->draft_val1) != 0 ||
           memcmp(now->draft_val2, was->draft_val2, sizeof now->draft_val2) != 0;
}

const row_item_config_t *row_editor_row(const row_editor_t *page, int row)
{
    // Linear search by id; the first row with a matching id wins.
    for (int i = 0; i < page->count; i++)
        if (page->rows[i].item_id == row) return &page->rows[i];
    return NULL;
}

Info_ballistics *row_editor_group_profile(void)
{
    // Guards the index into info, so a bad cursor group never reaches the profile array.
    if (IR_Cursor.u8CurrentGroup >= VESK_PROFILE_COUNT) {
        vesk_log_printf(VESK_LOG_ERROR, EDITOR_LOG_TAG, "profile group %u is not one of the %d: edit refused",
                        IR_Cursor.u8CurrentGroup, VESK_PROFILE_COUNT);
        return NULL;
    }
    return &info[IR_Cursor.u8CurrentGroup];
}

int16_t row_editor_trunc16(double v)
{
    // NaN has no integer value and becomes 0.
    if (isnan(v)) return 0;
    /* A count of tenths made from a decimal draft can land just below its
     * whole number (0.3 x 10); a millionth keeps it from losing one. */
    v += v >= 0 ? 1e-6 : -1e-6;
    // Out-of-range values stick at the ends instead of wrapping: 40000 gives 32767. The cast below
    // truncates toward zero, so -2.7 gives -2.
    if (v >= INT16_MAX) return INT16_MAX;
    if (v <= INT16_MIN) return INT16_MIN;
    return (int16_t)v;
}

ret_t row_editor_draw_number(const row_editor_t *page, widget_t *win, int row, int key)
{
    const row_item_config_t *item = row_editor_row(page, row);
    digit_draft_t *d = item != NULL ? row_editor_draft(win, row) : NULL;
    if (item == NULL || item->digit_cfg == NULL || d == NULL) return RET_OK;
    const digit_param_t *cfg = item->digit_cfg;
    // The unit label follows the device's distance unit: 0 shows the metre key, anything else
    // yards.
    if (cfg->unit_label != NULL)
        row_editor_set_tr_text(win, cfg->unit_label, stDevStatus.s8DistanceUint == 0 ? "unit_m" : "unit_yd");
    // bit_count is capped at the size of the labels and offsets arrays.
    int count = cfg->bit_count < DIGIT_MAX_POSITIONS ? cfg->bit_count : DIGIT_MAX_POSITIONS;
    for (int p = 0; p < count; p++) {
        // Eight bytes hold a digit, a dash or the sign text, including a translated hemisphere
        // letter.
        char text[8];
        digit_text(cfg, d, p, text, sizeof text);
        row_editor_set_text(win, cfg->labels[p], text);
        use_style(win, cfg->labels[p], STYLE_DIGIT);
    }
    const row_editor_state_t *st = row_editor_state(win);
    int mode = st != NULL ? st->edit_mode : 0;
    int at = st != NULL ? st->edit_index : 0;
    // The cursor widgets are hidden unless this row is the one being edited and the cursor
    // position is within its digits.
    if (st == NULL || row != st->current_row || mode == 0 || at < 0 || at >= count) {
        set_visible(win, cfg->sel_view, false);
        set_visible(win, cfg->arrow_view, false);
        return RET_OK;
    }
    int x = cfg->offsets[at];
    widget_t *sel = find(win, cfg->sel_view);
    widget_t *arrow = find(win, cfg->arrow_view);
    // Mode 1 (cursor moved or just entered) shows the selection box around the digit. Mode 2
    // (digit stepped) shows the up/down arrows instead.
    if (mode == 1) {
        if (arrow != NULL) widget_set_visible(arrow, FALSE);
        if (sel != NULL) {
            widget_set_visible(sel, TRUE);
            widget_move_resize(sel, (xy_t)(x - 2), 4, 20, 40);
        }
    } else if (arrow != NULL) {
        widget_set_visible(arrow, TRUE);
        widget_move_resize(arrow, (xy_t)(x + 2), -3, 12, 54);
        widget_t *up = find(arrow, cfg->up_img);
        widget_t *down = find(arrow, cfg->down_img);
        // Only the focus keys change which arrow image is selected; other keys leave the images as
        // they were.
        if (up != NULL && down != NULL && key == GUI_KEY_FOCUS_UP_S) {
            image_base_set_image(up, "hold_menu_arrow_up_sel");
            image_base_set_image(down, "hold_menu_arrow_down_def");
        } else if (up != NULL && down != NULL && key == GUI_KEY_FOCUS_DOWN_S) {
            image_base_set_image(up, "hold_menu_arrow_up_def");
            image_base_set_image(down, "hold_menu_arrow_down_sel");
        }
    }
    // Applied after the loop's plain style, so only the cursor digit stands out.
    use_style(win, cfg->labels[at], STYLE_DIGIT_CURSOR);
    return RET_OK;
}

/* A value a commit stores: the draft's, held to the row's limits; a value
 * still blank (the other one of a dual row was stepped) keeps the stored
 * one, at the row's nearer end as every commit is held. */
static double committed_value(const uint8_t *draft, bool blank, int ints, int fracs, bool sign, double lo, double hi,
                              double stored)
{
    // Example: a blank second value with a stored NaN commits the lower limit. A stored 120 with
    // limits 0 to 100 commits 100.
    if (blank) return isnan(stored) ? lo : clamp(stored, lo, hi);
    return clamp(draft_to_value(draft, ints, fracs, sign), lo, hi);
}

static void commit(row_editor_state_t *st, widget_t *win, const row_item_config_t *item, int key)
{
    const digit_param_t *cfg = item->digit_cfg;
    digit_draft_t *d = &st->drafts[item->item_id];
    // Editing ends before anything is stored, so the redraw below draws no cursor.
    st->edit_mode = 0;
    /* Left showing the digits it was entered with (untouched, or stepped
     * and stepped back): nothing is stored or sent, so what the row only
     * showed (rounded to its digits, or blank past its limits) never
     * replaces what is in force. */
    if (row_editor_digits_changed(st, item->item_id) && item->store != NULL) {
        double s1 = 0, s2 = 0;
        // The stored values are read first so that a blank half of a dual row can keep its stored
        // value.
        if (item->load != NULL) item->load(item->item_id, &s1, &s2);
        double v1 = committed_value(d->draft_val1, d->blank1, cfg->int_digits, cfg->frac_digits, cfg->has_sign,
                                    cfg->min_val, cfg->max_val, s1);
        double v2 = cfg->is_dual ? committed_value(d->draft_val2, d->blank2, cfg->int_digits2, cfg->frac_digits2,
                                                   cfg->has_sign2, cfg->min_val2, cfg->max_val2, s2)
                                 : 0;
        // A refused value is only logged, and only the first value appears in the message. The
        // reload below then shows what remains stored.
        if (item->store(item->item_id, v1, v2) != 0)
            vesk_log_printf(VESK_LOG_ERROR, EDITOR_LOG_TAG, "row %d: %g not stored", item->item_id, v1);
    }
    /* From the stored field, so the row shows what is kept and sent. */
    row_editor_load_draft(win, item);
    // The row redraws after its draft is reloaded, so it shows the stored result.
    if (item->on_update_ui != NULL) item->on_update_ui(win, item->item_id, key);
}

ret_t row_editor_number_key(const row_editor_t *page, widget_t *win, int row, int key)
{
    const row_item_config_t *item = row_editor_row(page, row);
    row_editor_state_t *st = row_editor_state(win);
    digit_draft_t *d = item != NULL ? row_editor_draft(win, row) : NULL;
    if (item == NULL || item->digit_cfg == NULL || st == NULL || d == NULL) return RET_OK;
    const digit_param_t *cfg = item->digit_cfg;
    int count = cfg->bit_count;
    // A layout with no positions, or more than the draft holds, is not editable.
    if (count < 1 || count > DIGIT_MAX_POSITIONS) return RET_OK;
    if (st->edit_mode == 0) {
        // Entering reloads the draft from the store and snapshots it, so the change check compares
        // against what is stored now, not against an older draft.
        if (key == GUI_KEY_MID_S || ((page->rules & ROW_EDITOR_RIGHT_ENTERS) && key == GUI_KEY_RIGHT_S)) {
            st->edit_mode = 1;
            st->edit_index = 0;
            row_editor_load_draft(win, item);
            row_editor_begin_edit(st, row);
            item->on_update_ui(win, row, key);
        }
        return RET_OK;
    }
    if (key == GUI_KEY_LEFT_S || key == GUI_KEY_RIGHT_S) {
        // Adding count - 1 modulo count moves the cursor back one with wrap-around. Example: with
        // 4 positions, left from 0 goes to 3.
        int step = key == GUI_KEY_LEFT_S ? count - 1 : 1;
        st->edit_index = (st->edit_index + step) % count;
        st->edit_mode = 1;
        item->on_update_ui(win, row, key);
    } else if (key == GUI_KEY_FOCUS_UP_S || key == GUI_KEY_FOCUS_DOWN_S) {
        st->edit_mode = 2;
        digit_slot_t s = digit_slot(cfg, d, st->edit_index);
        /* A blank value becomes its zeros, and the step starts there. */
        *s.blank = false;
        // A sign byte only steps between 0 and 1; a digit steps between 0 and 9.
        modify_draft_bit(s.draft, s.byte, s.sign ? 1 : 9, key);
        item->on_update_ui(win, row, key);
    } else if (key == GUI_KEY_MID_L || (!(page->rules & ROW_EDITOR_DOT_COMMITS_ONLY) && key == GUI_KEY_MID_S)) {
        commit(st, win, item, key);
    }
    return RET_OK;
}

/* ---- the page ---- */

ret_t row_editor_draw_nothing(widget_t *win, int row, int key)
{
    (void)win;
    (void)row;
    (void)key;
    return RET_OK;
}

bool row_editor_link_key(int key) { return key == GUI_KEY_MID_S || key == GUI_KEY_RIGHT_S; }

void row_editor_link(const char *child)
{
    // The current page is popped before the child opens, so the child replaces it instead of
    // stacking on top of it.
    navigator_back();
    navigator_to(child);
}

void row_editor_return(const char *parent, int ctx)
{
    navigator_back();
    // The row selector travels as an integer packed into the context pointer.
    navigator_to_with_context(parent, (void *)(intptr_t)ctx);
}

ret_t row_editor_ok_closes(widget_t *win, int key)
{
    (void)win;
    if (key == GUI_KEY_MID_S) navigator_back();
    return RET_OK;
}

bool row_editor_toggle_key(int key) { return key == GUI_KEY_MID_S || key == GUI_KEY_LEFT_S || key == GUI_KEY_RIGHT_S; }

void row_editor_highlight(const row_editor_t *page, widget_t *win, int row)
{
    // Rows are greyed only when the page has a master switch and it reads other than 1. Row id 1
    // is never greyed.
    bool grey = page->master_on != NULL && page->master_on() != 1;
    for (int i = 0; i < page->count; i++) {
        const row_item_config_t *r = &page->rows[i];
        bool off = grey && r->item_id != 1;
        bool ok = r->item_id == page->ok_row;
        bool current = r->item_id == row;
        // The OK row keeps its own title style even while the other rows are greyed.
        const char *title = ok ? STYLE_OK : off ? STYLE_ROW_GREY : STYLE_ROW;
        const char *value = off ? STYLE_ROW_VALUE_GREY : STYLE_ROW_VALUE;
        if (current) {
            title = ok ? STYLE_OK_CURRENT : STYLE_ROW_CURRENT;
            value = STYLE_ROW_VALUE_CURRENT;
        }
        use_style(win, r->label_name, title);
        use_style(win, r->arrow_name, value);
    }
    widget_t *bar = find(win, "hightlight");
    if (bar != NULL) {
        // The bar is hidden on the OK row and for an id with no row. Other rows place it by row
        // id, one ROW_HEIGHT per id.
        if (row_editor_row(page, row) == NULL || row == page->ok_row) {
            widget_set_visible(bar, FALSE);
        } else {
            widget_set_visible(bar, TRUE);
            widget_move_resize(bar, 0, (xy_t)((row - 1) * ROW_HEIGHT), ROW_WIDTH, ROW_HEIGHT);
        }
    }
    if (page->after_highlight != NULL) page->after_highlight(win, row);
}

void row_editor_rehighlight(const row_editor_t *page, widget_t *win)
{
    const row_editor_state_t *st = row_editor_state(win);
    if (st != NULL) row_editor_highlight(page, win, st->current_row);
}

static ret_t visit_nothing(void *ctx, const void *data)
{
    (void)ctx;
    (void)data;
    return RET_OK;
}

ret_t on_go_back(void *ctx, event_t *e)
{
    (void)ctx;
    (void)e;
    navigator_back();
    return RET_OK;
}

ret_t row_editor_open(const row_editor_t *page, widget_t *win, int row, event_func_t on_key_pressed_event,
                      event_func_t on_window_close)
{
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    // Row ids must fit the drafts array, which holds ROW_EDITOR_MAX_ROWS + 1 entries.
    return_value_if_fail(page->count <= ROW_EDITOR_MAX_ROWS, RET_BAD_PARAMS);
    row_editor_state_t *st = row_editor_state_new(win);
    return_value_if_fail(st != NULL, RET_OOM);
    st->page = page;
    st->current_row = row;
    // All drafts are loaded before any row draws, so a row's drawing can read any row's draft.
    for (int i = 0; i < page->count; i++) row_editor_load_draft(win, &page->rows[i]);
    for (int i = 0; i < page->count; i++)
        if (page->rows[i].on_update_ui != NULL) page->rows[i].on_update_ui(win, page->rows[i].item_id, DIGIT_KEY_NONE);
    row_editor_highlight(page, win, row);
    widget_foreach(win, visit_nothing, win);
    widget_on(win, EVT_KEY_DOWN, on_key_pressed_event, win);
    widget_on(win, EVT_WINDOW_CLOSE, on_window_close, win);
    // The page subscribes to a single event; when a profile frame arrives, on_go_back closes the
    // page.
    static const int events[] = {UI_EV_PROFILE_ARRIVED};
    vesk_page_subscribe(win, events, 1, on_go_back);
    return RET_OK;
}

ret_t row_editor_on_key(const row_editor_t *page, widget_t *win, event_t *e)
{
    key_event_t *ke = key_event_cast(e);
    row_editor_state_t *st = row_editor_state(win);
    if (ke == NULL || st == NULL) return RET_OK;
    int key = (int)ke->key;
    // Taken before dispatch, because a row handler may end the edit while it handles the key.
    bool editing = st->edit_mode != 0;
    const row_item_config_t *item = row_editor_row(page, st->current_row);
    switch (key) {
    // Short MID, left and right always go to the current row's handler, whether or not it is
    // editing.
    case GUI_KEY_MID_S:
    case GUI_KEY_LEFT_S:
    case GUI_KEY_RIGHT_S:
        if (item != NULL && item->on_key_event != NULL) item->on_key_event(win, key);
        break;
    // Long MID goes to the row while editing (to commit). Otherwise the way back is chosen in
    // order: on_back, then back_to, then a plain navigator_back.
    case GUI_KEY_MID_L:
        if (editing) {
            if (item != NULL && item->on_key_event != NULL) item->on_key_event(win, key);
        } else if (page->on_back != NULL) {
            page->on_back(win);
        } else if (page->back_to != NULL) {
            row_editor_return(page->back_to, page->back_ctx);
        } else {
            navigator_back();
        }
        break;
    case GUI_KEY_POWER_S:
        /* The draft is dropped; the field keeps its value. */
        st->edit_mode = 0;
        navigator_back_to_home();
        break;
    case GUI_KEY_FOCUS_UP_S:
    case GUI_KEY_FOCUS_DOWN_S:
        if (editing) {
            if (item != NULL && item->on_key_event != NULL) item->on_key_event(win, key);
        } else if (page->master_on == NULL || page->master_on() == 1) {
            // Moves the current row within ids 1 to count, but only while the master switch, if
            // the page has one, is on.
            st->current_row = getIndexVal(key, 1, page->count, st->current_row, 0);
            row_editor_highlight(page, win, st->current_row);
        }
        break;
    default:
        break;
    }
    return RET_OK;
}

ret_t row_editor_on_close(const row_editor_t *page, widget_t *win)
{
    // Save-all is sent on close. The calculation request is sent only when profile 0's ballistics
    // switch is 1.
    if (!(page->rules & ROW_EDITOR_NO_SAVE)) {
        GUI_SEND_PARAM_FUNCTION_MSG(SAVE_ALLPARAM);
        if (info[0].ballistics_sw == 1) GUI_SEND_BALLISTIC_PARM_MSG(BALLISTIC_OPEN_CALCU, 1);
    }
    row_editor_state_t *st = row_editor_state(win);
    // Any edit still open is dropped; its draft was never stored.
    if (st != NULL) st->edit_mode = 0;
    vesk_page_unsubscribe(win);
    return RET_OK;
}
