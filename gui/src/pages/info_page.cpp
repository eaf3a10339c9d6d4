// "Info_menu", the scope's identity: product, part and serial numbers, the
// thermal sensor's version (read back from the build-identity file that
// sightd writes) and the software version.
#include "info_page.h"

#include <stdio.h>

#include "list_menu.h"
#include "navigator.h"
#include "page_state.h"
#include "pages.h"
#include "ui_keys.h"
#include "ui_model.h"
#include "utils_common.h"
#include "vesk_page.h"

#define INFO_PRODUCT "VeskNV Nurax PRO 520 LRF"
#define INFO_SOFTWARE "v1.0.10-Vesk-T4"
// get_version reads this file at init, and QZ_verArr is indexed with the VER_ values below.
#define INFO_VERSION_FILE "/tmp/apps.version"
#define INFO_FONT "Roboto_Regular"
// The canvas is set to this font before measuring, so the measured widths only fit name labels
// drawn in it.
#define INFO_FONT_SIZE 28
#define INFO_GAP 10

// Entry 2 of QZ_verArr is not shown on this page.
enum { VER_PN = 0, VER_SN = 1, VER_FPA2 = 3 };

typedef struct {
    const char *name_label;
    const char *value_label;
} info_row_t;

static const info_row_t s_info_rows[] = {
    {"label_PRODUCT", "PRODUCT_value"}, {"label_PN", "PN_value"}, {"label_SN", "SN_value"},
    {"label_FPA2", "FPA2_value"},       {"label_SW", "SW_value"},
};

/* An open info window's pending idle layout, removed with the window so
 * that it never lays out a window that is gone. */
typedef struct info_page_t {
    // This is TK_INVALID_ID when no idle is pending, so the destructor only removes an idle that
    // has not yet run.
    uint32_t layout_idle_id = TK_INVALID_ID;
    ~info_page_t()
    {
        if (layout_idle_id != TK_INVALID_ID) idle_remove(layout_idle_id);
    }
} info_page_t;
#define INFO_PAGE_KEY "info_page"

// The name label's text is measured and the label is set to that width, rounded. The value label
// is then placed 10 px after it: a name at x 20 measuring 95.6 becomes 96 wide, and its value
// moves to x 126. Empty text, or no canvas even from the window manager, leaves both labels where
// they are.
ret_t layout_info_row_pair(widget_t *win, const char *name_label, const char *value_label)
{
    widget_t *label_name = vesk_page_widget(win, name_label);
    widget_t *label_val = vesk_page_widget(win, value_label);
    return_value_if_fail(label_name != NULL && label_val != NULL, RET_BAD_PARAMS);
    char text[128];
    widget_get_text_utf8(label_name, text, sizeof text);
    canvas_t *c = widget_get_canvas(win);
    if (c == NULL) c = widget_get_canvas(window_manager());
    if (text[0] == '\0' || c == NULL) return RET_OK;
    canvas_set_font(c, INFO_FONT, INFO_FONT_SIZE);
    int w = (int)(canvas_measure_utf8(c, text) + 0.5f);
    if (w > 0) {
        widget_set_prop_int(label_name, "w", w);
        widget_move(label_val, (xy_t)(label_name->x + w + INFO_GAP), label_val->y);
    }
    return RET_OK;
}

void info_menu_update_all_labels(widget_t *win)
{
    for (size_t i = 0; i < ARRAY_SIZE(s_info_rows); i++)
        layout_info_row_pair(win, s_info_rows[i].name_label, s_info_rows[i].value_label);
}

// Values pass through a 32-byte buffer, so a longer value is held to that size before it is shown.
static void set_value(widget_t *win, const char *name, const char *value)
{
    char text[32];
    vesk_utf8_copy(text, sizeof text, value);
    vesk_page_set_text(win, name, text);
}

// A middle press, short or long, goes back to setting_menu with the info row selected, and a short
// power press goes home. Other keys are passed on.
static ret_t on_info_key(void *ctx, event_t *e)
{
    (void)ctx;
    key_event_t *key = key_event_cast(e);
    if (key == NULL) return RET_OK;
    if (key->key == GUI_KEY_MID_S || key->key == GUI_KEY_MID_L) {
        list_menu_replace("setting_menu", SETTING_ROW_INFO);
        return RET_STOP;
    }
    if (key->key == GUI_KEY_POWER_S) {
        vesk_page_go_home();
        return RET_STOP;
    }
    return RET_OK;
}

static ret_t on_info_open(void *ctx, event_t *e)
{
    (void)e;
    info_menu_update_all_labels(WIDGET(ctx));
    return RET_OK;
}

// The id is cleared before returning RET_REMOVE, so the page state's destructor does not remove an
// idle that has already run.
static ret_t on_info_idle(const idle_info_t *idle)
{
    widget_t *win = WIDGET(idle->ctx);
    info_page_t *page = page_state_of<info_page_t>(win, INFO_PAGE_KEY);
    if (page != NULL) page->layout_idle_id = TK_INVALID_ID;
    info_menu_update_all_labels(win);
    return RET_REMOVE;
}

// The labels are laid out three times: at init, when the window opens, and on the first idle. The
// idle id lives in the page state, so destroying the window cancels a layout that is still
// pending. If the page state cannot be made, the values are already set but no layout runs.
ret_t Info_menu_init(widget_t *win, void *ctx)
{
    (void)ctx;
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    vesk_page_bind_named_keys(win, on_info_key);
    get_version(INFO_VERSION_FILE);
    set_value(win, "PRODUCT_value", INFO_PRODUCT);
    set_value(win, "PN_value", QZ_verArr[VER_PN]);
    set_value(win, "SN_value", QZ_verArr[VER_SN]);
    set_value(win, "FPA2_value", QZ_verArr[VER_FPA2]);
    set_value(win, "SW_value", INFO_SOFTWARE);
    info_page_t *page = page_state_new<info_page_t>(win, INFO_PAGE_KEY);
    return_value_if_fail(page != NULL, RET_OOM);
    info_menu_update_all_labels(win);
    widget_on(win, EVT_WINDOW_OPEN, on_info_open, win);
    page->layout_idle_id = idle_add(on_info_idle, win);
    return RET_OK;
}
