/*
 * Helpers every page shares. Event subscriptions go on the window manager with the window as
 * context, so one widget_off_by_ctx ends them all. vesk_page_bind_close does that on window close
 * and frees its record on destroy. Key binding attaches one handler to each named widget below a
 * window. The named-widget setters do nothing when the lookup finds nothing. The formatting
 * helpers drop a minus-zero sign and append a translated unit.
 */
#include "vesk_page.h"

#include <stdio.h>
#include <string.h>

#include "navigator.h"
#include "ui_events.h"
#include "ui_keys.h"
#include "ui_status.h"
#include "utils_common.h"

ret_t vesk_page_subscribe(widget_t *win, const int *events, uint32_t count, event_func_t handler)
{
    return_value_if_fail(win != NULL && handler != NULL, RET_BAD_PARAMS);
    // Each handler has win as its context, which is how vesk_page_unsubscribe finds it. A window
    // subscribed here needs vesk_page_bind_close, or its handlers stay on the window manager. A
    // count of 0 subscribes nothing.
    for (uint32_t i = 0; i < count; i++) widget_on(window_manager(), (uint32_t)UI_EVT(events[i]), handler, win);
    return RET_OK;
}

ret_t vesk_page_unsubscribe(widget_t *win) { return widget_off_by_ctx(window_manager(), win); }

typedef struct {
    widget_t *win;
    event_func_t on_close;
} vesk_page_close_t;

static ret_t on_page_close(void *ctx, event_t *e)
{
    vesk_page_close_t *close = (vesk_page_close_t *)ctx;
    // Unsubscribing comes first, so no window-manager event reaches this page while or after
    // on_close runs. on_close receives the window as its context.
    vesk_page_unsubscribe(close->win);
    if (close->on_close != NULL) close->on_close(close->win, e);
    return RET_OK;
}

static ret_t on_page_destroy(void *ctx, event_t *e)
{
    (void)e;
    // Frees the record shared with on_page_close. RET_REMOVE drops this handler after its single
    // run.
    free(ctx);
    return RET_REMOVE;
}

ret_t vesk_page_bind_close(widget_t *win, event_func_t on_close)
{
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    // Each call allocates its own record, so binding twice runs the close path twice.
    vesk_page_close_t *close = (vesk_page_close_t *)malloc(sizeof(*close));
    return_value_if_fail(close != NULL, RET_OOM);
    close->win = win;
    close->on_close = on_close;
    widget_on(win, EVT_WINDOW_CLOSE, on_page_close, close);
    widget_on(win, EVT_DESTROY, on_page_destroy, close);
    return RET_OK;
}

const char *vesk_page_text_font(void)
{
    // Any language other than Chinese gets the Latin face.
    return tk_str_eq(locale_info()->language, "zh") ? "default" : "Roboto_Regular";
}

ret_t vesk_page_go_home(void) { return window_manager_back_to(window_manager(), VESK_HOME_PAGE); }

static ret_t on_plain_key(void *ctx, event_t *e)
{
    (void)ctx;
    key_event_t *key = key_event_cast(e);
    if (key == NULL) return RET_OK;
    // Only these two keys react. Every other key falls through with RET_OK, so it keeps
    // propagating.
    if (key->key == GUI_KEY_MID_L) {
        navigator_back();
    } else if (key->key == GUI_KEY_POWER_S) {
        vesk_page_go_home();
    }
    return RET_OK;
}

typedef struct {
    widget_t *win;
    event_func_t handler;
} vesk_page_keys_t;

static ret_t bind_named_key(void *ctx, const void *data)
{
    const vesk_page_keys_t *keys = (const vesk_page_keys_t *)ctx;
    widget_t *w = WIDGET(data);
    // Widgets with a NULL or empty name are skipped. The handler and window are copied into each
    // registration, so the stack record in vesk_page_bind_named_keys may end with the call.
    if (w->name != NULL && *w->name != '\0') widget_on(w, EVT_KEY_DOWN, keys->handler, keys->win);
    return RET_OK;
}

ret_t vesk_page_bind_named_keys(widget_t *win, event_func_t handler)
{
    return_value_if_fail(win != NULL && handler != NULL, RET_BAD_PARAMS);
    vesk_page_keys_t keys = {win, handler};
    return widget_foreach(win, bind_named_key, &keys);
}

ret_t vesk_page_bind_plain_keys(widget_t *win)
{
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    widget_on(win, EVT_KEY_DOWN, on_plain_key, win);
    return RET_OK;
}

widget_t *vesk_page_widget(widget_t *win, const char *name)
{
    // TRUE searches the whole subtree, not only direct children.
    return win != NULL && name != NULL ? widget_lookup(win, name, TRUE) : NULL;
}

void vesk_page_set_style(widget_t *win, const char *name, const char *style)
{
    widget_t *w = vesk_page_widget(win, name);
    if (w != NULL) widget_use_style(w, style);
}

void vesk_page_set_text(widget_t *win, const char *name, const char *text)
{
    widget_t *w = vesk_page_widget(win, name);
    if (w != NULL) widget_set_text_utf8(w, text);
}

void vesk_page_set_visible(widget_t *win, const char *name, bool_t visible)
{
    widget_t *w = vesk_page_widget(win, name);
    if (w != NULL) widget_set_visible(w, visible);
}

void vesk_page_set_image(widget_t *win, const char *name, const char *image)
{
    widget_t *w = vesk_page_widget(win, name);
    if (w != NULL) image_base_set_image(w, image);
}

void vesk_page_set_state(widget_t *win, const char *name, const char *state)
{
    widget_t *w = vesk_page_widget(win, name);
    if (w != NULL) widget_set_state(w, state);
}

void vesk_page_move_resize(widget_t *win, const char *name, int x, int y, int w, int h)
{
    widget_t *widget = vesk_page_widget(win, name);
    if (widget != NULL) widget_move_resize(widget, (xy_t)x, (xy_t)y, (wh_t)w, (wh_t)h);
}

const char *vesk_page_tr(const char *key) { return locale_info_tr(locale_info(), key); }

int vesk_format_measure(char *out, size_t size, const char *number_format, double value, const char *gap,
                        const char *unit_key)
{
    // A zero-size or NULL buffer writes nothing and returns 0.
    if (out == NULL || size == 0) return 0;
    char number[32];
    // The number is first cut to 32 bytes; the whole text is then cut to out on a UTF-8 boundary.
    tk_snprintf_float(number, sizeof number, number_format, value);
    /* Cut on a character boundary: a unit is Cyrillic or Chinese too. */
    return (int)vesk_utf8_format(out, size, "%s%s%s", number, gap != NULL ? gap : "", vesk_page_tr(unit_key));
}

void storage_show_usage(widget_t *win, const char *used_label, const char *total_label, const char *gap,
                        const char *unit_key)
{
    int used = 0, total = 0;
    // Storage figures come in hundredths. used 1234 becomes 12.34, which "%.1f" shows as "12.3".
    Get_StorageData(&used, &total);
    char text[32];
    vesk_format_measure(text, sizeof text, "%.1f", used / 100.0, gap, unit_key);
    vesk_page_set_text(win, used_label, text);
    vesk_format_measure(text, sizeof text, "%.1f", total / 100.0, gap, unit_key);
    vesk_page_set_text(win, total_label, text);
    widget_t *bar = vesk_page_widget(win, "progress_bar");
    // A zero total shows an empty bar instead of dividing by zero. used 500 of total 2000 sets 25.
    if (bar != NULL) widget_set_value(bar, total > 0 ? (float)used / (float)total * 100.0f : 0.0f);
}

int tk_snprintf_float(char *buffer, size_t size, const char *format, double value)
{
    if (buffer == NULL || size == 0 || format == NULL) return 0;
    tk_snprintf(buffer, size, format, value);
    size_t len = strlen(buffer);
    // The sign goes only when no digit 1..9 follows it, so "-0.0" becomes "0.0" while "-0.05"
    // stays. memmove moves len bytes from buffer + 1, which includes the terminator.
    if (buffer[0] == '-' && strpbrk(buffer + 1, "123456789") == NULL) {
        memmove(buffer, buffer + 1, len);
        len--;
    }
    return (int)len;
}
