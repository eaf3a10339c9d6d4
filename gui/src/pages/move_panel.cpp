/*
 * Drives the seven-key panel shared by the mark-moving pages. A key is mapped through a table to a
 * kind, a button and a step, and the page then calls flash, hold, stop or restore to light keys
 * and run steps. A move_panel_t, filled by move_panel_open, holds the found widgets, the lit key
 * and two timers; both timers carry the panel pointer, so move_panel_close must run before the
 * panel's memory goes. Freeze, picture-in-picture and the ballistic calculation are kept in the
 * shared status mirrors and sent as requests, and move_panel_place_mark turns a stored offset into
 * a screen position under the current zoom.
 */
#include "move_panel.h"

#include <math.h>
#include <string.h>

#include "navigator.h"
#include "ui_events.h"
#include "ui_keys.h"
#include "ui_senders.h"
#include "ui_status.h"
#include "utils_common.h"
#include "vesk_page.h"
#include "vesk_profile_fields.h"
#include "vesk_settings_limits.h"

#define MOVE_FLASH_MS 200
#define MOVE_STEP_MS 500
#define MOVE_BG_DEF "ic_key_bg_def"
#define MOVE_BG_SEL "ic_key_bg_sel"
#define MOVE_PICTURE_RADIUS2 409600 /* 640 pixels */
// Rows outside 128..1152 hide the mark even inside the circle.
#define MOVE_PICTURE_TOP 128
#define MOVE_PICTURE_BOTTOM 1152

// Indexed by move_panel_button_t; the widget pointers stay NULL here, and each panel fills in its
// own copy on open.
static const move_panel_btn_state_t s_panel_buttons[MOVE_BTN_COUNT] = {
    {"image_btn_exit", "ic_exit_def", "view_btn_exit", "ic_key_bg_long", NULL, NULL},
    {"image_btn_freeze", "ic_freeze_un", "view_btn_freeze", "ic_key_bg_long", NULL, NULL},
    {"image_btn_left", "ic_move_left_def", "view_btn_left", MOVE_BG_DEF, NULL, NULL},
    {"image_btn_right", "ic_move_right_def", "view_btn_right", MOVE_BG_DEF, NULL, NULL},
    {"image_btn_up", "ic_move_up_def", "view_btn_up", MOVE_BG_DEF, NULL, NULL},
    {"image_btn_down", "ic_move_down_def", "view_btn_down", MOVE_BG_DEF, NULL, NULL},
    {"image_btn_centralinfo", "ic_centralinfo_def", "view_btn_centralinfo", MOVE_BG_DEF, NULL, NULL},
};

// The first match wins in move_panel_key; fine steps are 1 pixel and held steps 10. Long up and
// down are released by different key codes from long left and right.
static const struct {
    uint32_t key;
    move_key_t what;
} s_panel_keys[] = {
    {GUI_KEY_FOCUS_UP_S, {MOVE_KEY_FINE, MOVE_BTN_UP, 0, -1}},
    {GUI_KEY_FOCUS_DOWN_S, {MOVE_KEY_FINE, MOVE_BTN_DOWN, 0, 1}},
    {GUI_KEY_LEFT_S, {MOVE_KEY_FINE, MOVE_BTN_LEFT, -1, 0}},
    {GUI_KEY_RIGHT_S, {MOVE_KEY_FINE, MOVE_BTN_RIGHT, 1, 0}},
    {GUI_KEY_FOCUS_UP_L, {MOVE_KEY_HELD, MOVE_BTN_UP, 0, -10}},
    {GUI_KEY_FOCUS_DOWN_L, {MOVE_KEY_HELD, MOVE_BTN_DOWN, 0, 10}},
    {GUI_KEY_LEFT_L, {MOVE_KEY_HELD, MOVE_BTN_LEFT, -10, 0}},
    {GUI_KEY_RIGHT_L, {MOVE_KEY_HELD, MOVE_BTN_RIGHT, 10, 0}},
    {GUI_KEY_UP_L_Release, {MOVE_KEY_RELEASE, MOVE_BTN_UP, 0, 0}},
    {GUI_KEY_DOWN_L_Release, {MOVE_KEY_RELEASE, MOVE_BTN_DOWN, 0, 0}},
    {GUI_KEY_LEFT_L_POP, {MOVE_KEY_RELEASE, MOVE_BTN_LEFT, 0, 0}},
    {GUI_KEY_RIGHT_L_POP, {MOVE_KEY_RELEASE, MOVE_BTN_RIGHT, 0, 0}},
    {GUI_KEY_MID_S, {MOVE_KEY_CENTRE, MOVE_BTN_CENTRE, 0, 0}},
    {GUI_KEY_RANGE_S, {MOVE_KEY_FREEZE, MOVE_BTN_FREEZE, 0, 0}},
    {GUI_KEY_MID_L, {MOVE_KEY_CLOSE, MOVE_BTN_EXIT, 0, 0}},
    {GUI_KEY_FUCTION_S, {MOVE_KEY_CLOSE, MOVE_BTN_EXIT, 0, 0}},
    {GUI_KEY_POWER_S, {MOVE_KEY_HOME, -1, 0, 0}},
};

move_key_t move_panel_key(uint32_t key)
{
    for (const auto &k : s_panel_keys)
        if (k.key == key) return k.what;
    // Unlisted keys give MOVE_KEY_NONE with button -1, which button_of turns into NULL.
    return move_key_t{MOVE_KEY_NONE, -1, 0, 0};
}

static const move_panel_btn_state_t *button_of(const move_panel_t *p, int button)
{
    // Out-of-range buttons, such as the home key's -1, yield NULL so light and restore do nothing.
    return button >= 0 && button < MOVE_BTN_COUNT ? &p->buttons[button] : NULL;
}

static void set_bg(widget_t *view, const char *bg)
{
    if (view != NULL) widget_set_style_str(view, "bg_image", bg);
}

void move_panel_open(move_panel_t *p, widget_t *win, move_panel_step_t on_step)
{
    // Clearing first zeroes both timer ids and the step, which the stop and end-flash checks rely
    // on; a panel must be opened before any other panel call.
    memset(p, 0, sizeof *p);
    memcpy(p->buttons, s_panel_buttons, sizeof p->buttons);
    p->win = win;
    p->on_step = on_step;
    for (move_panel_btn_state_t &b : p->buttons) {
        // Missing widgets stay NULL and are skipped by the NULL checks in every later use.
        b.img = vesk_page_widget(win, b.img_name);
        b.view = vesk_page_widget(win, b.view_name);
        if (b.img != NULL) image_base_set_image(b.img, b.img_asset);
        set_bg(b.view, b.view_bg);
    }
    move_panel_show_freeze(p);
}

static void show_freeze(widget_t *img)
{
    if (img != NULL) image_base_set_image(img, stUIStatus.s8Irfreeze ? "ic_freeze" : "ic_freeze_un");
}

void move_panel_show_freeze(move_panel_t *p) { show_freeze(p->buttons[MOVE_BTN_FREEZE].img); }

static ret_t on_freeze_released(void *ctx, event_t *e)
{
    (void)e;
    stUIStatus.s8Irfreeze = 0;
    // Only the window is at hand here, so the freeze icon is looked up by its name from the static
    // table.
    show_freeze(vesk_page_widget(WIDGET(ctx), s_panel_buttons[MOVE_BTN_FREEZE].img_name));
    return RET_OK;
}

void move_panel_bind(widget_t *win, event_func_t on_key, event_func_t on_close)
{
    widget_on(win, EVT_KEY_DOWN, on_key, win);
    vesk_page_bind_close(win, on_close);
    static const int events[] = {UI_EV_FREEZE_RELEASED};
    vesk_page_subscribe(win, events, ARRAY_SIZE(events), on_freeze_released);
}

void move_panel_set_freeze(move_panel_t *p, int frozen)
{
    stUIStatus.s8Irfreeze = (char)(frozen ? 1 : 0);
    move_panel_show_freeze(p);
    // The mirror is set and the icon shown before the request is sent.
    GUI_SEND_INFRARED_MSG(INFRARED_FREEZE);
}

void move_panel_toggle_freeze(move_panel_t *p) { move_panel_set_freeze(p, !stUIStatus.s8Irfreeze); }

void move_panel_sel_name(const char *def_name, char *out, size_t size)
{
    size_t n = strlen(def_name);
    // Example: "ic_move_left_def" gives "ic_move_left_sel", while "ic_key_bg_long" gives
    // "ic_key_bg_long_sel"; names shorter than four characters always get "_sel".
    if (n >= 4 && strcmp(def_name + n - 3, "def") == 0)
        tk_snprintf(out, size, "%.*ssel", (int)(n - 3), def_name);
    else
        tk_snprintf(out, size, "%s_sel", def_name);
}

/* Lights the key and remembers what to restore. */
static void light(move_panel_t *p, int button)
{
    const move_panel_btn_state_t *b = button_of(p, button);
    if (b == NULL) return;
    // Names too long for the 80-byte buffer are cut short by tk_snprintf.
    char sel[80];
    move_panel_sel_name(b->img_asset, sel, sizeof sel);
    if (b->img != NULL) image_base_set_image(b->img, sel);
    set_bg(b->view, MOVE_BG_SEL);
    // Remembered so that end_flash, on_flash_end or restore can put the default image and
    // background back.
    p->icon_sel_target = b->img;
    tk_snprintf(p->icon_sel_def_name, sizeof p->icon_sel_def_name, "%s", b->img_asset);
    p->bg_sel_view = b->view;
}

void move_panel_end_flash(move_panel_t *p)
{
    // Only a running short highlight is ended; the light of a held key is left for
    // move_panel_restore.
    if (p->icon_sel_timer_id == 0) return;
    // A global timer rather than a widget timer: it carries p, so it must be removed before p
    // goes.
    timer_remove(p->icon_sel_timer_id);
    p->icon_sel_timer_id = 0;
    if (p->icon_sel_target != NULL) image_base_set_image(p->icon_sel_target, p->icon_sel_def_name);
    set_bg(p->bg_sel_view, MOVE_BG_DEF);
    p->icon_sel_target = NULL;
    p->bg_sel_view = NULL;
}

static ret_t on_flash_end(const timer_info_t *timer)
{
    move_panel_t *p = (move_panel_t *)timer->ctx;
    /* The timer ends itself: only the widgets come back. */
    p->icon_sel_timer_id = 0;
    // Puts back the same image and background as end_flash does.
    if (p->icon_sel_target != NULL) image_base_set_image(p->icon_sel_target, p->icon_sel_def_name);
    set_bg(p->bg_sel_view, MOVE_BG_DEF);
    p->icon_sel_target = NULL;
    p->bg_sel_view = NULL;
    return RET_REMOVE;
}

void move_panel_flash(move_panel_t *p, int button)
{
    // Ending the previous flash restores its key before this one lights.
    move_panel_end_flash(p);
    light(p, button);
    // The id is kept so a later flash, hold or close can end this one early.
    p->icon_sel_timer_id = timer_add(on_flash_end, p, MOVE_FLASH_MS);
}

static ret_t on_step_timer(const timer_info_t *timer)
{
    move_panel_t *p = (move_panel_t *)timer->ctx;
    // When a stop has zeroed the step, the timer removes itself at its next tick.
    if (p->step_dx == 0 && p->step_dy == 0) {
        p->step_timer_id = 0;
        return RET_REMOVE;
    }
    // Each tick repeats the same step through the page's callback with the panel's window.
    if (p->on_step != NULL) p->on_step(p->win, p->step_dx, p->step_dy);
    return RET_REPEAT;
}

void move_panel_stop(move_panel_t *p)
{
    // Zero means none; the step is zeroed too, so a tick that is still pending ends itself.
    if (p->step_timer_id != 0) timer_remove(p->step_timer_id);
    p->step_timer_id = 0;
    p->step_dx = 0;
    p->step_dy = 0;
}

void move_panel_hold(move_panel_t *p, int button, int dx, int dy)
{
    // Order: any short highlight is restored, the key lit, and an earlier hold ended; then one
    // step runs at once and the repeat starts 500 ms later. A held left with dx -10 moves 10
    // pixels now and again every 500 ms until its release.
    move_panel_end_flash(p);
    light(p, button);
    move_panel_stop(p);
    p->step_dx = dx;
    p->step_dy = dy;
    if (p->on_step != NULL) p->on_step(p->win, dx, dy);
    p->step_timer_id = timer_add(on_step_timer, p, MOVE_STEP_MS);
}

void move_panel_restore(move_panel_t *p, int button, const char *bg)
{
    const move_panel_btn_state_t *b = button_of(p, button);
    if (b == NULL) return;
    if (b->img != NULL) image_base_set_image(b->img, b->img_asset);
    set_bg(b->view, bg != NULL ? bg : b->view_bg);
    // The lit key is forgotten only when no short highlight is running; a running flash keeps its
    // target so that its own end restores it.
    if (p->icon_sel_target == b->img && p->icon_sel_timer_id == 0) {
        p->icon_sel_target = NULL;
        p->bg_sel_view = NULL;
    }
}

void move_panel_close(move_panel_t *p)
{
    // A frozen picture is released with a request; then both timers end, so neither fires on a
    // closed page.
    if (stUIStatus.s8Irfreeze) move_panel_set_freeze(p, 0);
    move_panel_stop(p);
    move_panel_end_flash(p);
}

void move_panel_leave_pip(void)
{
    // Nothing is sent unless the video mode is picture-in-picture.
    if (stDevStatus.s8VideoMode != vesk_settings_video_mode_pip) return;
    stDevStatus.s8VideoMode = 0;
    GUI_SEND_BASIC_FUNCTION_MSG(BASIC_VIDEO_MODE);
}

static int calculation_off(void)
{
    // Returns 1 only when it switched the calculation off, which callers keep as was_on.
    if (info[0].ballistics_sw != 1) return 0;
    ui_send_calculation_rest();
    return 1;
}

void move_panel_calculation_restore(int was_on)
{
    // Turns on again only what calculation_off turned off, and only while it is still off, so a
    // second restore sends nothing.
    if (!was_on || info[0].ballistics_sw == 1) return;
    info[0].ballistics_sw = 1;
    GUI_SEND_BALLISTIC_PARM_MSG(BALLISTIC_OPEN_CALCU, 0);
}

static ret_t on_rest_background(void *ctx, event_t *e)
{
    (void)e;
    // ctx points at the page's int, which must live as long as the window's handlers.
    move_panel_calculation_restore(*(int *)ctx);
    return RET_OK;
}

static ret_t on_rest_foreground(void *ctx, event_t *e)
{
    (void)e;
    // The calculation rests again only if it was on when the page first opened.
    if (*(int *)ctx) calculation_off();
    return RET_OK;
}

void move_panel_rest_calculation(widget_t *win, int *was_on)
{
    *was_on = calculation_off();
    widget_on(win, EVT_WINDOW_TO_BACKGROUND, on_rest_background, was_on);
    widget_on(win, EVT_WINDOW_TO_FOREGROUND, on_rest_foreground, was_on);
}

float move_panel_zoom(void)
{
    // Example: a zoom of 250 percent gives 2.5.
    return stDevStatus.s8VideoMode == vesk_settings_video_mode_pip ? 1.0f : (float)ui_ir_zoom_percent() * 0.01f;
}

void move_panel_place_mark(widget_t *win, const char *name, float tx, float ty, float z, int shift)
{
    int cx = stUIStatus.CursorZoomX, cy = stUIStatus.CursorZoomY;
    /* tx and ty come from a stored zero slot: one that is no number or lies
     * beyond any screen converts to a point outside the picture. */
    int b = 0, c = 0;
    // Offsets are taken about the zoom cursor and scaled: with the cursor at VESK_ZERO_CENTRE, tx
    // 10 and z 2 put b 20 pixels to its right.
    vesk_round_coord((tx + VESK_ZERO_CENTRE - cx) * z, &b);
    vesk_round_coord((ty + VESK_ZERO_CENTRE - cy) * z, &c);
    b += cx;
    c += cy;
    widget_t *mark = vesk_page_widget(win, name);
    if (mark == NULL) return;
    widget_move(mark, (xy_t)(b - shift), (xy_t)(c - shift));
    // The squared distance from VESK_ZERO_CENTRE is compared with 640 squared, so no square root
    // is needed; long holds the squares.
    long dx = b - VESK_ZERO_CENTRE, dy = c - VESK_ZERO_CENTRE;
    bool_t inside = dx * dx + dy * dy <= MOVE_PICTURE_RADIUS2 && c >= MOVE_PICTURE_TOP && c <= MOVE_PICTURE_BOTTOM;
    widget_set_visible(mark, inside);
}

void move_panel_leave(move_key_t k, const char *reopen, intptr_t ctx)
{
    if (k.kind == MOVE_KEY_CLOSE) {
        navigator_back();
        // Goes back first, so reopen opens on the page below rather than over the closing panel.
        if (reopen != NULL) navigator_to_with_context(reopen, (void *)ctx);
    } else if (k.kind == MOVE_KEY_HOME) {
        // Home needs no reopen; kinds other than close and home fall through with nothing done.
        vesk_page_go_home();
    }
}
