// "image_menu": scene mode, palette, image brightness, contrast,
// enhancement and screen brightness. Each step stores the new value in the
// device mirror and sends it at once, so the thermal image follows the key.
#include <stdio.h>

#include "list_menu.h"
#include "page_state.h"
#include "pages.h"
#include "ui_model.h"
#include "ui_senders.h"
#include "ui_status.h"
#include "vesk_page.h"
#include "vesk_settings_limits.h"

typedef void (*image_menu_key_t)(widget_t *win, widget_t *value, uint32_t key);
typedef void (*image_menu_refresh_t)(widget_t *win, widget_t *value, bool_t selected);

// A row's label and value widget names, the locale key shown as the menu title while the row is
// selected, and its key and refresh handlers.
typedef struct {
    const char *lab_name;
    const char *value_name;
    const char *title_locale_key;
    image_menu_key_t on_key_event;
    image_menu_refresh_t on_refresh;
} image_menu_item_t;

#define IMAGE_MENU_ROWS 6

/* The rows' label and value widgets, found when the menu opens; its
 * window's. */
typedef struct image_menu_widgets_t {
    // Index r matches both s_image_menu_items[r] and s_settings[r]; setting_of relies on this to
    // find a value widget's setting.
    widget_t *name_widget[IMAGE_MENU_ROWS];
    widget_t *value_widget[IMAGE_MENU_ROWS];
} image_menu_widgets_t;
#define IMAGE_MENU_WIDGETS_KEY "image_menu_widgets"

// This gives NULL until image_menu_init has stored the state, and every caller checks for that.
static image_menu_widgets_t *widgets_of(widget_t *win)
{
    return page_state_of<image_menu_widgets_t>(win, IMAGE_MENU_WIDGETS_KEY);
}
// Menu indexes are 1-based, so row 2 is entry 1 in the tables.
#define IMAGE_MENU_PALETTE_ROW 2
#define IMAGE_MENU_ROW_H 56
// The selection bar's y is (index - 1) * 56 + 472; row 3, for example, puts it at 584.
#define IMAGE_MENU_BAR_Y 472

/* A value row's setting: where it lives, its range and default, and how it
 * reaches the device. */
typedef struct {
    // This points into the device mirror's char field; steps write it back through a char cast.
    char *value;
    vesk_settings_limit limit;
    int (*send)(int item);
    int item;
} image_setting_t;

static const char *const s_scene_names[] = {"Forest", "Rainy", "Ultra Clear"};
static const char *const s_palette_names[] = {"White Hot", "Black Hot", "Red Hot", "Red Monochrome",
                                              "Green Monochrome"};
static const char *const s_palette_images[] = {"palette_whitehot", "palette_blackhot", "palette_redhot", "palette_red",
                                               "palette_green"};

// The entries are in row order. Each one's send function gets its item, so a step reaches the
// device at once.
static const image_setting_t s_settings[IMAGE_MENU_ROWS] = {
    {&stDevStatus.s8IrScene, vesk_settings_ir_scene, GUI_SEND_INFRARED_MSG, INFRARED_SCENE},
    {&stDevStatus.s8IrPolarity, vesk_settings_ir_polarity, GUI_SEND_INFRARED_MSG, INFRARED_POLARITY},
    {&stDevStatus.s8IrBrightness, vesk_settings_ir_brightness, GUI_SEND_INFRARED_MSG, INFRARED_LIGHT},
    {&stDevStatus.s8IrContrast, vesk_settings_ir_contrast, GUI_SEND_INFRARED_MSG, INFRARED_CONTRACT},
    {&stDevStatus.s8IrEnchance, vesk_settings_ir_enhance, GUI_SEND_INFRARED_MSG, INFRARED_ENHANCE},
    {&stDevStatus.s8ScreenBrightness, vesk_settings_screen_brightness, GUI_SEND_BASIC_FUNCTION_MSG, BASIC_SCREEN_LIGHT},
};

/* The stored value, or the row's default when it is out of range. */
static int setting_value(const image_setting_t *s)
{
    // The uint8_t cast makes a stored negative char read as 128 or more, so it fails the range
    // check. The row then shows and steps from the default.
    int v = (uint8_t)*s->value;
    return v < s->limit.lo || v > s->limit.hi ? s->limit.def : v;
}

static const image_setting_t *setting_of(widget_t *value);

// The step starts from the checked value, stays within lo..hi, is stored, and is sent straight
// away. A value widget that was not found at init maps to no setting, so its row ignores keys.
static void step_setting(widget_t *win, widget_t *value, uint32_t key)
{
    (void)win;
    const image_setting_t *s = setting_of(value);
    if (s == NULL) return;
    *s->value = (char)list_menu_step(setting_value(s), s->limit.lo, s->limit.hi, key);
    s->send(s->item);
}

static void style_value(widget_t *value, bool_t selected)
{
    if (value != NULL) widget_use_style(value, selected ? LIST_MENU_VALUE_SEL : LIST_MENU_VALUE_DEF);
}

static void refresh_scene(widget_t *win, widget_t *value, bool_t selected)
{
    (void)win;
    if (value == NULL) return;
    // A scene value v is named by s_scene_names[v - 1]: 1 Forest, 2 Rainy, 3 Ultra Clear.
    int v = setting_value(&s_settings[0]);
    widget_set_text_utf8(value, locale_info_tr(locale_info(), s_scene_names[v - 1]));
    style_value(value, selected);
}

static void refresh_palette(widget_t *win, widget_t *value, bool_t selected)
{
    (void)win;
    if (value == NULL) return;
    char name[48];
    // The image name is the palette's base name with "_sel" or "_def" added; polarity 1 while
    // selected gives "palette_blackhot_sel".
    snprintf(name, sizeof name, "%s%s", s_palette_images[setting_value(&s_settings[1])], selected ? "_sel" : "_def");
    image_base_set_image(value, name);
}

static void refresh_number(widget_t *win, widget_t *value, bool_t selected)
{
    (void)win;
    const image_setting_t *s = setting_of(value);
    if (s == NULL) return;
    char text[8];
    snprintf(text, sizeof text, "%d", setting_value(s));
    widget_set_text_utf8(value, text);
    style_value(value, selected);
}

static const image_menu_item_t s_image_menu_items[IMAGE_MENU_ROWS] = {
    {"label_mode_name", "label_mode_value", "Mode", step_setting, refresh_scene},
    {"label_palette_name", "image_palette_value", "Palette", step_setting, refresh_palette},
    {"label_bright_name", "label_bright_value", "Bright", step_setting, refresh_number},
    {"label_contrast_name", "label_contrast_value", "Contrast", step_setting, refresh_number},
    {"label_enhance_name", "label_enhance_value", "Enhance", step_setting, refresh_number},
    {"label_screen_bright_name", "label_screen_bright_value", "Screen Bright", step_setting, refresh_number},
};

// The value widget is matched against the ones stored for its own window, and its row gives the
// setting. A NULL widget or a window without state gives NULL.
static const image_setting_t *setting_of(widget_t *value)
{
    const image_menu_widgets_t *w = value != NULL ? widgets_of(widget_get_window(value)) : NULL;
    if (w == NULL) return NULL;
    for (int r = 0; r < IMAGE_MENU_ROWS; r++)
        if (w->value_widget[r] == value) return &s_settings[r];
    return NULL;
}

// Every draw moves the bar, restyles all six rows and refreshes their values, then sets the title.
// The palette row's title is the current palette's name instead of its row title.
static void image_menu_draw(widget_t *win)
{
    int32_t i = image_menu_index;
    const image_menu_widgets_t *w = widgets_of(win);
    if (w == NULL) return;
    widget_t *bar = vesk_page_widget(win, "view_image_sel");
    if (bar != NULL) widget_move(bar, bar->x, (i - 1) * IMAGE_MENU_ROW_H + IMAGE_MENU_BAR_Y);
    for (int r = 0; r < IMAGE_MENU_ROWS; r++) {
        const image_menu_item_t *row = &s_image_menu_items[r];
        bool_t selected = r + 1 == i;
        if (w->name_widget[r] != NULL)
            widget_use_style(w->name_widget[r], selected ? LIST_MENU_LABEL_SEL : LIST_MENU_LABEL_DEF);
        row->on_refresh(win, w->value_widget[r], selected);
    }
    // With an index outside 1..6, no row is drawn as selected and the title is left as it was.
    if (i < 1 || i > IMAGE_MENU_ROWS) return;
    const char *title = s_image_menu_items[i - 1].title_locale_key;
    if (i == IMAGE_MENU_PALETTE_ROW) {
        uint8_t palette = (uint8_t)stDevStatus.s8IrPolarity;
        /* An unknown palette has no name: the title stays as it was. */
        if (palette >= ARRAY_SIZE(s_palette_names)) return;
        title = s_palette_names[palette];
    }
    vesk_page_set_text(win, "label_menu_title", locale_info_tr(locale_info(), title));
}

static uint32_t image_menu_rows(void) { return IMAGE_MENU_ROWS; }

// The key goes to the selected row's handler together with that row's value widget.
static void image_menu_row_key(widget_t *win, uint32_t key)
{
    int32_t i = image_menu_index;
    const image_menu_widgets_t *w = widgets_of(win);
    if (i < 1 || i > IMAGE_MENU_ROWS || w == NULL) return;
    s_image_menu_items[i - 1].on_key_event(win, w->value_widget[i - 1], key);
}

static const list_menu_t s_image_menu = {
    NULL, &image_menu_index, image_menu_rows, image_menu_row_key, image_menu_draw, TRUE, NULL, NULL, "main_menu", 0,
    NULL,
};

// The widget state is made first because drawing and setting_of both look it up. The index is
// reset to 1, so the menu always opens on Mode. The widgets are found once here and reused on
// every draw.
ret_t image_menu_init(widget_t *win, void *ctx)
{
    (void)ctx;
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    image_menu_widgets_t *w = page_state_new<image_menu_widgets_t>(win, IMAGE_MENU_WIDGETS_KEY);
    return_value_if_fail(w != NULL, RET_OOM);
    image_menu_index = 1;
    for (int r = 0; r < IMAGE_MENU_ROWS; r++) {
        w->name_widget[r] = vesk_page_widget(win, s_image_menu_items[r].lab_name);
        w->value_widget[r] = vesk_page_widget(win, s_image_menu_items[r].value_name);
    }
    image_menu_draw(win);
    list_menu_bind(win, &s_image_menu);
    vesk_page_bind_close(win, NULL);
    return RET_OK;
}
