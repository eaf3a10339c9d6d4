// The switches of the ballistic feature: ballistics, ballistic reticle
// type and colour, spin drift, the dynamic ballistic coefficient, the links
// to the Coriolis page and to the whole profile (the ballistic menu, whose
// rows lead on to the weather, bullet, zeroing-weather and zero-offset
// pages), and OK.
#include <stdint.h>

#include "ballistic_rows.h"
#include "navigator.h"
#include "pages.h"
#include "ui_events.h"
#include "ui_keys.h"
#include "ui_senders.h"
#include "ui_status.h"
#include "vesk_dynamic_bc_gui.h"
#include "vesk_page.h"

// Rows 1 to 3 must stay the switch, reticle type and colour rows: BALLISTIC_SWITCH_RETICLE_ITEMS
// fills them, and ballistic_reticle_images marks "sel" only when the current row is 2 or 3.
typedef enum {
    BALLISTIC_SETTING_SWITCH = 1,
    BALLISTIC_SETTING_RETICLE_TYPE,
    BALLISTIC_SETTING_RETICLE_COLOR,
    BALLISTIC_SETTING_SPIN_DRIFT,
    VESK_BALLISTIC_SETTING_DYNAMIC_BC,
    BALLISTIC_SETTING_CORIOLIS,
    VESK_BALLISTIC_SETTING_PROFILE,
    BALLISTIC_SETTING_CALCULATE,
    BALLISTIC_SETTING_MENU_MIN = BALLISTIC_SETTING_SWITCH,
    BALLISTIC_SETTING_MENU_MAX = BALLISTIC_SETTING_CALCULATE,
} ballistic_setting_menu_item_t;

// ROW_EDITOR_DECLARE must precede BALLISTIC_SWITCH_RETICLE_ROWS, whose switch handler calls
// this_editor().
ROW_EDITOR_DECLARE
ROW_EDITOR_LINK(on_key_coriolis, "ballistic_coriolis")
ROW_EDITOR_LINK(on_key_vesk_profile, "ballistic_menu")
BALLISTIC_SWITCH_RETICLE_ROWS

static ret_t on_update_spin_drift_ui(widget_t *win, int row, int key)
{
    (void)row;
    (void)key;
    // Row and key go unused, so the key handler can call this to redraw after a toggle.
    row_editor_show_on_off(win, "label_spin_drift_state", info[0].spinDriftOpt);
    return RET_OK;
}

static ret_t on_key_spin_drift(widget_t *win, int key)
{
    // Keys other than the toggle keys leave the switch as it is.
    if (!row_editor_toggle_key(key)) return RET_OK;
    // Only 1 turns into 0; 0 or any other stored value turns into 1.
    info[0].spinDriftOpt = info[0].spinDriftOpt == 1 ? 0 : 1;
    on_update_spin_drift_ui(win, BALLISTIC_SETTING_SPIN_DRIFT, key);
    // The switch is redrawn first, then (BALLISTIC_SPINDRIFT_INFO, 0) is sent.
    GUI_SEND_BALLISTIC_PARM_MSG(BALLISTIC_SPINDRIFT_INFO, 0);
    return RET_OK;
}

static ret_t on_update_dynamic_bc_ui(widget_t *win, int row, int key)
{
    (void)row;
    (void)key;
    int value = vesk_dynamic_bc_gui_value();
    // The checks run in order: a negative value shows the placeholder text even when the feature
    // is unsupported, and only a supported, non-negative value shows ON/OFF.
    if (value < 0)
        row_editor_set_text(win, "vesk_label_dynamic_bc_value", "\xE2\x80\x94");
    else if (!vesk_dynamic_bc_gui_supported())
        row_editor_set_tr_text(win, "vesk_label_dynamic_bc_value", "vesk_dynamic_bc_unavailable");
    else
        row_editor_show_on_off(win, "vesk_label_dynamic_bc_value", value);
    return RET_OK;
}

/* The row changes when sightd's reply raises 8192 + 77, not on the key. */
static ret_t on_key_dynamic_bc(widget_t *win, int key)
{
    (void)win;
    // The key is ignored on a negative value or an unsupported feature, the same cases where the
    // row shows no ON/OFF.
    int value = vesk_dynamic_bc_gui_value();
    if (!row_editor_toggle_key(key) || value < 0 || !vesk_dynamic_bc_gui_supported()) return RET_OK;
    // 1 asks for 0 and any other value asks for 1. Nothing local changes, so a request that gets
    // no reply leaves the row as it was.
    vesk_dynamic_bc_gui_request(value == 1 ? 0 : 1);
    return RET_OK;
}

static ret_t on_vesk_dynamic_bc_changed_event(void *ctx, event_t *e)
{
    (void)e;
    // ctx is taken as the page window; only the dynamic BC row is redrawn, with no key.
    on_update_dynamic_bc_ui(WIDGET(ctx), VESK_BALLISTIC_SETTING_DYNAMIC_BC, DIGIT_KEY_NONE);
    return RET_OK;
}

static const setting_menu_item_config_t s_setting_menu_table[] = {
    BALLISTIC_SWITCH_RETICLE_ITEMS(BALLISTIC_SETTING_SWITCH, BALLISTIC_SETTING_RETICLE_TYPE,
                                   BALLISTIC_SETTING_RETICLE_COLOR),
    {BALLISTIC_SETTING_SPIN_DRIFT, "label_spin_drift", "label_spin_drift_state", NULL, on_key_spin_drift,
     on_update_spin_drift_ui, NULL, NULL},
    {VESK_BALLISTIC_SETTING_DYNAMIC_BC, "vesk_label_dynamic_bc", "vesk_label_dynamic_bc_value", NULL, on_key_dynamic_bc,
     on_update_dynamic_bc_ui, NULL, NULL},
    {BALLISTIC_SETTING_CORIOLIS, "label_coriolis", "label_arrow_coriolis", NULL, on_key_coriolis,
     row_editor_draw_nothing, NULL, NULL},
    {VESK_BALLISTIC_SETTING_PROFILE, "vesk_label_profile", "vesk_label_arrow_profile", NULL, on_key_vesk_profile,
     row_editor_draw_nothing, NULL, NULL},
    {BALLISTIC_SETTING_CALCULATE, "label_OK", NULL, NULL, row_editor_ok_closes, row_editor_draw_nothing, NULL, NULL},
};

// Unlike the quick menu, it passes ballistic_switch_on and ballistic_reticle_images, the same
// functions the shared switch and reticle rows use.
static const row_editor_t s_editor = {
    s_setting_menu_table, BALLISTIC_SETTING_MENU_MAX,  NULL, 0,
    ballistic_switch_on,  BALLISTIC_SETTING_CALCULATE, 0,    ballistic_reticle_images};

ROW_EDITOR_HANDLERS(s_editor)

ret_t ballistic_setting_menu_init(widget_t *win, void *ctx)
{
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    // A ctx of 5 opens on the Coriolis row; any other ctx opens on the switch row.
    int row = (intptr_t)ctx == 5 ? BALLISTIC_SETTING_CORIOLIS : BALLISTIC_SETTING_SWITCH;
    ret_t ret = row_editor_open(&s_editor, win, row, on_key_pressed_event, on_window_close);
    // The page subscribes and sends its request only after the editor has opened.
    if (ret != RET_OK) return ret;
    static const int events[] = {UI_EV_DYNAMIC_BC};
    // The count 1 must match the length of events.
    vesk_page_subscribe(win, events, 1, on_vesk_dynamic_bc_changed_event);
    // The request goes out after subscribing, so its reply finds the handler in place.
    vesk_dynamic_bc_gui_request(255);
    return RET_OK;
}
