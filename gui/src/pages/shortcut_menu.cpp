/*
 * A quick menu of six image settings (scene, palette, image brightness, contrast, enhancement and
 * screen brightness) laid out as columns under their icons. Opening copies each mirror field into
 * a shortcut_values_t kept on the window, replacing any value outside its limit with the default.
 * A key steps the selected value within its limits, and send_menu_command writes it back to the
 * mirror and sends the row's message at once. on_menu_display redraws icons, values and the title
 * from those window values and the module-wide menu_index, which opening resets to 1.
 */
#include "shortcut_menu.h"

#include "list_menu.h"
#include "page_state.h"
#include "pages.h"
#include "ui_keys.h"
#include "ui_senders.h"
#include "ui_status.h"
#include "utils_common.h"
#include "vesk_page.h"
#include "vesk_settings_limits.h"

#define SHORTCUT_VALUE_SEL "00E6BB_32_Medium_left"
#define SHORTCUT_VALUE_DEF "FFFFFF_32_Medium_left"
// The palette row shows an image for its value instead of text.
#define SHORTCUT_PALETTE_ROW 2
/* Each setting has a column of the panel; a value never leaves its own. */
#define SHORTCUT_COLUMN_W 160

// Module-wide and so shared by every window, unlike the values; reset to 1 on each opening.
static int32_t menu_index = 1;

/* The six values of an open quick menu, its window's: each is read from
 * its mirror field when the menu opens. */
typedef struct shortcut_values_t {
    // These defaults stand only until QZ_shortcut_menu_init overwrites each one from its mirror
    // field.
    int mode_value = vesk_settings_ir_scene.def;
    int palette_index = vesk_settings_ir_polarity.def;
    int bright_value = vesk_settings_ir_brightness.def;
    int contrast_value = vesk_settings_ir_contrast.def;
    int enhance_value = vesk_settings_ir_enhance.def;
    int screen_value = vesk_settings_screen_brightness.def;
} shortcut_values_t;
#define SHORTCUT_VALUES_KEY "shortcut_values"

static shortcut_values_t *values_of(widget_t *win)
{
    // Callers treat a NULL result as no values: get_menu_value returns 0, while set_menu_value,
    // send_menu_command and on_menu_display do nothing.
    return page_state_of<shortcut_values_t>(win, SHORTCUT_VALUES_KEY);
}

typedef enum { SEND_INFRARED, SEND_BASIC } shortcut_sender_t;

typedef struct {
    const char *title;
    vesk_settings_limit limit;
    // A pointer to member that picks the field of shortcut_values_t this row reads and writes,
    // used as v->*r->value.
    int shortcut_values_t::*value;
    // The row's stDevStatus field, written as a char by send_menu_command.
    char *mirror;
    shortcut_sender_t sender;
    int item;
    const char *icon_name;
    const char *icon_sel;
    const char *icon_def;
    const char *value_name;
} shortcut_row_t;

// The order sets rows 1 to 6; the palette must stay second to match SHORTCUT_PALETTE_ROW, and the
// scene first, since on_menu_display names row 1.
static const shortcut_row_t s_rows[SHORTCUT_MENU_ROWS] = {
    {"Mode", vesk_settings_ir_scene, &shortcut_values_t::mode_value, &stDevStatus.s8IrScene, SEND_INFRARED,
     INFRARED_SCENE, "image_mode", "ic_menuimage_scene_sel", "ic_menuimage_scene_def", "label_mode_value"},
    {"Palette", vesk_settings_ir_polarity, &shortcut_values_t::palette_index, &stDevStatus.s8IrPolarity, SEND_INFRARED,
     INFRARED_POLARITY, "image_palette", "ic_menuimage_palette_sel", "ic_menuimage_palette_def", "image_palette_value"},
    {"Bright", vesk_settings_ir_brightness, &shortcut_values_t::bright_value, &stDevStatus.s8IrBrightness,
     SEND_INFRARED, INFRARED_LIGHT, "image_bright", "ic_menu2_imgbrightness_sel", "ic_menu2_imgbrightness_def",
     "label_bright_value"},
    {"Contrast", vesk_settings_ir_contrast, &shortcut_values_t::contrast_value, &stDevStatus.s8IrContrast,
     SEND_INFRARED, INFRARED_CONTRACT, "image_contrast", "ic_menuimage_contrast_sel", "ic_menuimage_contrast_def",
     "label_contrast_value"},
    {"Enhance", vesk_settings_ir_enhance, &shortcut_values_t::enhance_value, &stDevStatus.s8IrEnchance, SEND_INFRARED,
     INFRARED_ENHANCE, "image_enhance", "ic_menuimage_enhance_sel", "ic_menuimage_enhance_def", "label_enhance_value"},
    {"Screen Bright", vesk_settings_screen_brightness, &shortcut_values_t::screen_value,
     &stDevStatus.s8ScreenBrightness, SEND_BASIC, BASIC_SCREEN_LIGHT, "image_screen_bright",
     "ic_menuimage_brightness_sel", "ic_menuimage_brightness_def", "label_screen_bright_value"},
};

static const char *const s_scene_names[] = {"Forest", "Rainy", "Ultra Clear"};
// Indexed directly by the palette value, whereas scene names are indexed by value - 1.
static const char *const s_palette_names[] = {"White Hot", "Black Hot", "Red Hot", "Red Monochrome",
                                              "Green Monochrome"};
static const char *const s_palette_sel[] = {"palette_whitehot_sel", "palette_blackhot_sel", "palette_redhot_sel",
                                            "palette_red_sel", "palette_green_sel"};
static const char *const s_palette_def[] = {"palette_whitehot_def", "palette_blackhot_def", "palette_redhot_def",
                                            "palette_red_def", "palette_green_def"};

// NULL for any row outside 1..SHORTCUT_MENU_ROWS.
static const shortcut_row_t *row_of(int row) { return row >= 1 && row <= SHORTCUT_MENU_ROWS ? &s_rows[row - 1] : NULL; }

static const char *tr(const char *key) { return locale_info_tr(locale_info(), key); }

/* The value styles align left; the label is made as wide as its text and
 * centred under the row's icon, so a value of any length in any language
 * stands under the setting it belongs to. */
static void centre_under_icon(widget_t *win, const shortcut_row_t *r, const char *text)
{
    widget_t *label = vesk_page_widget(win, r->value_name);
    widget_t *icon = vesk_page_widget(win, r->icon_name);
    canvas_t *c = widget_get_canvas(win);
    // Falls back to the window manager's canvas while the window has none.
    if (c == NULL) c = widget_get_canvas(window_manager());
    if (label == NULL || icon == NULL || c == NULL) return;
    // The label's own font is measured, with size 32 when the style gives none.
    canvas_set_font(c, widget_get_style_str(label, STYLE_ID_FONT_NAME, NULL),
                    (uint16_t)widget_get_style_int(label, STYLE_ID_FONT_SIZE, 32));
    // The width rounds up and adds 2 pixels, so a text of 57.3 becomes 60; it is capped at the
    // column width.
    int w = (int)(canvas_measure_utf8(c, text) + 0.99f) + 2;
    if (w > SHORTCUT_COLUMN_W) w = SHORTCUT_COLUMN_W;
    // With the icon at x 160 and width 80 the centre is 200, so a label 60 wide starts at 170.
    int centre = icon->x + icon->w / 2;
    widget_move_resize(label, (xy_t)(centre - w / 2), label->y, (wh_t)w, label->h);
}

int get_menu_value(widget_t *win, int row)
{
    const shortcut_row_t *r = row_of(row);
    const shortcut_values_t *v = values_of(win);
    // Gives 0 for a bad row or a window without values.
    return r != NULL && v != NULL ? v->*r->value : 0;
}

void set_menu_value(widget_t *win, int row, int value)
{
    const shortcut_row_t *r = row_of(row);
    shortcut_values_t *v = values_of(win);
    if (r != NULL && v != NULL) v->*r->value = value;
}

void send_menu_command(widget_t *win, int row)
{
    const shortcut_row_t *r = row_of(row);
    const shortcut_values_t *v = values_of(win);
    if (r == NULL || v == NULL) return;
    *r->mirror = (char)(v->*r->value);
    if (r->sender == SEND_BASIC)
        GUI_SEND_BASIC_FUNCTION_MSG(r->item);
    else
        GUI_SEND_INFRARED_MSG(r->item);
}

void on_menu_display(widget_t *win)
{
    const shortcut_values_t *values = values_of(win);
    if (values == NULL) return;
    for (int row = 1; row <= SHORTCUT_MENU_ROWS; row++) {
        const shortcut_row_t *r = row_of(row);
        bool_t current = row == menu_index;
        vesk_page_set_image(win, r->icon_name, current ? r->icon_sel : r->icon_def);
        int v = values->*r->value;
        if (row == SHORTCUT_PALETTE_ROW) {
            // A palette value outside the limit leaves the image as it was.
            if (v >= r->limit.lo && v <= r->limit.hi)
                vesk_page_set_image(win, r->value_name, current ? s_palette_sel[v] : s_palette_def[v]);
            continue;
        }
        char text[64];
        // Row 1 shows the translation of s_scene_names[v - 1]; every other row, and any scene
        // value outside its limit, shows the number.
        if (row == 1 && v >= r->limit.lo && v <= r->limit.hi)
            vesk_utf8_copy(text, sizeof text, tr(s_scene_names[v - 1]));
        else
            vesk_utf8_format(text, sizeof text, "%d", v);
        vesk_page_set_style(win, r->value_name, current ? SHORTCUT_VALUE_SEL : SHORTCUT_VALUE_DEF);
        vesk_page_set_text(win, r->value_name, text);
        centre_under_icon(win, r, text);
    }
    const shortcut_row_t *cur = row_of(menu_index);
    const char *title = cur != NULL ? cur->title : "";
    // On the palette row the title names the palette in use instead of the row.
    if (menu_index == SHORTCUT_PALETTE_ROW && values->palette_index >= vesk_settings_ir_polarity.lo &&
        values->palette_index <= vesk_settings_ir_polarity.hi)
        title = s_palette_names[values->palette_index];
    vesk_page_set_text(win, "label_menu_title", tr(title));
}

static uint32_t shortcut_rows(void) { return SHORTCUT_MENU_ROWS; }

/* ',' ']' up and '[' down, wrapping; the new value goes out at once. */
static void shortcut_row_key(widget_t *win, uint32_t key)
{
    const shortcut_row_t *r = row_of(menu_index);
    if (r == NULL) return;
    // Each key reads, steps, stores and sends; keys list_menu_step does not act on are passed
    // through it too.
    set_menu_value(win, menu_index, list_menu_step(get_menu_value(win, menu_index), r->limit.lo, r->limit.hi, key));
    send_menu_command(win, menu_index);
}

/* Long OK leaves for the home page, as the power key does. */
static ret_t shortcut_key_first(widget_t *win, uint32_t key)
{
    (void)win;
    // Other keys return RET_NOT_FOUND so that list_menu handles them.
    if (key != GUI_KEY_MID_L) return RET_NOT_FOUND;
    vesk_page_go_home();
    return RET_OK;
}

static const list_menu_t s_shortcut_menu = {
    NULL, &menu_index, shortcut_rows, shortcut_row_key, on_menu_display, TRUE, NULL, shortcut_key_first, NULL, 0, NULL,
};

ret_t QZ_shortcut_menu_init(widget_t *win, void *ctx)
{
    (void)ctx;
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    // The values belong to this window and are made before anything reads them; if that fails the
    // page returns RET_OOM without drawing.
    shortcut_values_t *values = page_state_new<shortcut_values_t>(win, SHORTCUT_VALUES_KEY);
    return_value_if_fail(values != NULL, RET_OOM);
    menu_index = 1;
    for (const shortcut_row_t &r : s_rows) {
        int v = (int)*r.mirror;
        // A mirror value of -1 with a lower limit of 0, for example, is replaced by the limit's
        // default.
        values->*r.value = v >= r.limit.lo && v <= r.limit.hi ? v : r.limit.def;
    }
    // Drawn before binding, so the first frame already shows row 1 selected.
    on_menu_display(win);
    vesk_page_bind_close(win, NULL);
    list_menu_bind(win, &s_shortcut_menu);
    return RET_OK;
}
