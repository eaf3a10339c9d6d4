// The home page's reticle and the marks that go with it: the reticle's
// properties, brightness, switches, position and zoom, the range mark, the
// picture-in-picture reticle and the laser mark.
#include "home_page_internal.h"
#include "ui_status.h"
#include "utils_common.h"
#include "vesk_lrf_ui.h"
#include "vesk_profile_fields.h"
#include "vesk_settings_limits.h"

// Given to the reticle widget as both resolution_x and resolution_y.
#define HOME_RETICLE_RESOLUTION 1000
/* The reticle widget is 1680 pixels square: its centre, 839, lies on the
 * zero position. */
#define HOME_RETICLE_HALF 839
// The laser image is placed 22 pixels up and left of the indicator point on each axis.
#define HOME_LASER_HALF 22

/* The ballistic mark takes the reticle's colours, the one that follows the
 * scene last in both rows. */
static_assert(vesk_settings_ballistic_reticle_colour.hi == vesk_settings_reticle_colour_scene,
              "the ballistic mark's colours are the reticle's");

// Colours 0 to 4 map straight to words, e.g. 3 gives "red"; the scene colour gives "black" when
// the temporary colour is not 0, else "white"; any other number gives "white".
const char *home_mark_colour_word(int colour, int temporary)
{
    static const char *const words[] = {"white", "black", "green", "red", "blue"};
    static_assert(ARRAY_SIZE(words) == vesk_settings_reticle_colour_scene, "a word for each fixed colour");
    if (colour >= 0 && colour < (int)ARRAY_SIZE(words)) return words[colour];
    if (colour == vesk_settings_reticle_colour_scene) return temporary ? "black" : "white";
    return "white"; /* the menus set no other colour */
}

/* The range mark and the picture-in-picture reticle follow the ballistic
 * mark's colour while ballistics are on, else the reticle's. */
static void range_mark_colour(int *colour, int *temporary)
{
    // The choice depends only on the first profile's ballistics switch being exactly 1.
    if (info[0].ballistics_sw == 1) {
        *colour = stDevStatus.s8BallisticReticleColor;
        *temporary = stUIStatus.s8TempBallReticleColor;
    } else {
        *colour = stDevStatus.s8ReticleColour;
        *temporary = stUIStatus.s8TempReticleColor;
    }
}

// E.g. colour 2 gives the image "LRF_reticle_green".
void home_redraw_range_mark(home_state_t *home)
{
    int colour, temporary;
    range_mark_colour(&colour, &temporary);
    char image[32];
    tk_snprintf(image, sizeof image, "LRF_reticle_%s", home_mark_colour_word(colour, temporary));
    home_set_image(home->win, "image_reticle_range", image);
}

// Uses the same choice as the colour words, but as border colours: a fixed colour takes its own
// entry; the scene colour takes entry 1 only when the temporary colour is set, else white. Each of
// the three border views that exists gets the colour.
void home_redraw_pip_reticle(home_state_t *home)
{
    static const rgba_t colours[] = {
        {255, 255, 255, 255}, {0, 0, 0, 0}, {0, 255, 0, 255}, {255, 17, 0, 255}, {0, 0, 255, 255},
    };
    int colour, temporary;
    range_mark_colour(&colour, &temporary);
    static_assert(ARRAY_SIZE(colours) == vesk_settings_reticle_colour_scene, "a border for each fixed colour");
    rgba_t c = colours[0];
    if (colour >= 0 && colour < (int)ARRAY_SIZE(colours))
        c = colours[colour];
    else if (colour == vesk_settings_reticle_colour_scene && temporary)
        c = colours[1];
    color_t value = color_init(c.r, c.g, c.b, c.a);
    static const char *const borders[] = {"view_pip_reticle_1_1", "view_pip_reticle_2_1", "view_pip_reticle_2_2"};
    for (size_t i = 0; i < ARRAY_SIZE(borders); i++) {
        widget_t *w = home_widget(home->win, borders[i]);
        if (w != NULL) widget_set_style_color(w, "normal:border_color", value.color);
    }
}

// The type is numbered from 1 and the colour is a letter, e.g. type 0 with colour 1 gives
// "laser_1_r.png"; a colour of 3 or more falls back to "w".
void home_redraw_laser_image(home_state_t *home)
{
    static const char *const letters[] = {"w", "r", "g"};
    int colour = stDevStatus.s8LaserReticleColor;
    char image[32];
    tk_snprintf(image, sizeof image, "laser_%d_%s.png", stDevStatus.s8LaserReticleType + 1,
                colour < (int)ARRAY_SIZE(letters) ? letters[colour] : "w");
    home_set_image(home->win, "image_reticle_laser", image);
}

void home_redraw_laser_position(home_state_t *home)
{
    home_move(home->win, "image_reticle_laser", stDevStatus.s16LaserIndicatX - HOME_LASER_HALF,
              stDevStatus.s16LaserIndicatY - HOME_LASER_HALF);
}

// The widget takes a fixed colour, so the scene colour is resolved here to 1 or 0 by the temporary
// colour. In picture-in-picture the zoom property stays at 100, else it is the IR zoom percent.
// The range mark is redrawn last so that its colour follows.
void home_redraw_reticle_properties(home_state_t *home)
{
    widget_t *reticle = home_widget(home->win, HOME_RETICLE_NAME);
    if (reticle != NULL) {
        int colour = stDevStatus.s8ReticleColour;
        if (colour == vesk_settings_reticle_colour_scene) colour = stUIStatus.s8TempReticleColor != 0 ? 1 : 0;
        widget_set_prop_int(reticle, "zoom", home_is_pip() ? 100 : stUIStatus.s8IRZoom);
        widget_set_prop_int(reticle, "reticle_color", colour);
        widget_set_prop_int(reticle, "reticle_type", stDevStatus.s8ReticleType);
        widget_set_prop_int(reticle, "resolution_x", HOME_RETICLE_RESOLUTION);
        widget_set_prop_int(reticle, "resolution_y", HOME_RETICLE_RESOLUTION);
        widget_invalidate(reticle, NULL);
    }
    home_redraw_range_mark(home);
}

// Brightness steps 0 to 4 give opacity 50 to 255; the byte cast turns a negative level into a
// large one, so any level outside the table leaves the opacity as it was.
void home_redraw_reticle_brightness(home_state_t *home)
{
    static const uint8_t opacity[] = {50, 100, 150, 200, 255};
    static_assert(vesk_settings_reticle_bright.lo == 0 && ARRAY_SIZE(opacity) == vesk_settings_reticle_bright.hi + 1,
                  "an opacity for each brightness step the settings hold");
    widget_t *reticle = home_widget(home->win, HOME_RETICLE_NAME);
    uint8_t level = (uint8_t)stDevStatus.s8ReticleBrightness;
    if (reticle != NULL && level < ARRAY_SIZE(opacity)) widget_set_opacity(reticle, opacity[level]);
}

// All four conditions must hold; the ballistics switch counts only when it is exactly 1.
bool_t home_ballistic_box_shown(void)
{
    return is_corner_info_visible && stDevStatus.s8ReticleMenuSwitch && info[0].ballistics_sw == 1 &&
           !vesk_ballistics_hidden();
}

bool_t home_several_targets(void) { return vesk_lrf_ui.status == 0 && vesk_lrf_ui.count > 1; }

// The picture-in-picture reticle needs the menu switch to be exactly 1, while the other views need
// it only to be non-zero; the ballistic point is redrawn last.
void home_redraw_reticle_switch(home_state_t *home)
{
    widget_t *win = home->win;
    bool_t menu = stDevStatus.s8ReticleMenuSwitch != 0;
    home_set_visible(win, HOME_RETICLE_NAME, menu);
    home_set_visible(win, "view_ballistics", home_ballistic_box_shown());
    home_set_visible(win, "view_position_diff_mil", menu);
    home_set_visible(win, "view_pip_reticle", home_is_pip() && stDevStatus.s8ReticleMenuSwitch == 1);
    home_show_ballistic_point(home);
}

// The range mark and read-out need both the reticle switch and the read-out toggle; the box of
// other targets also needs more than one target.
void home_redraw_temp_switch(home_state_t *home)
{
    widget_t *win = home->win;
    bool_t on = stDevStatus.s8ReticleSwitch != 0;
    bool_t range = on && home->is_range_info_visible;
    home_set_visible(win, HOME_RETICLE_NAME, on);
    home_set_visible(win, "view_position_diff_mil", on);
    home_set_visible(win, "image_reticle_range", range);
    home_set_visible(win, "Range", range);
    home_set_visible(win, "vesk_range_multi", range && home_several_targets());
}

void home_redraw_corner_info(home_state_t *home)
{
    widget_t *win = home->win;
    bool_t range = is_corner_info_visible && home->is_range_info_visible;
    home_set_visible(win, "view_ballistics", home_ballistic_box_shown());
    home_set_visible(win, "Range", range);
    home_set_visible(win, "image_reticle_range", range);
    home_set_visible(win, "vesk_range_multi", range && home_several_targets());
    home_set_visible(win, "view_position_diff_mil", is_corner_info_visible);
}

/* The reticle's centre at the cursor plus a shift of the zoomed picture; a
 * zero slot's fraction is below a pixel by design, so a shift that is no
 * number or beyond any screen comes from a damaged slot and moves nothing. */
static void move_reticle(home_state_t *home, int cursor_x, int cursor_y, float shift_x, float shift_y)
{
    // A non-zero return from vesk_round_coord means the shift could not be used, and it becomes 0.
    // E.g. a cursor x of 320 with dx 5 places the widget at 320 + 5 - 839 = -514.
    int dx = 0, dy = 0;
    if (vesk_round_coord(shift_x, &dx) != 0) dx = 0;
    if (vesk_round_coord(shift_y, &dy) != 0) dy = 0;
    home->reticle_value_x = cursor_x + dx - HOME_RETICLE_HALF;
    home->reticle_value_y = cursor_y + dy - HOME_RETICLE_HALF;
    home_move(home->win, HOME_RETICLE_NAME, home->reticle_value_x, home->reticle_value_y);
}

void home_redraw_reticle_position(home_state_t *home)
{
    // The zoom percent becomes a factor, e.g. 150 gives 1.5. The reticle moves by the zoomed
    // distance from the cursor to the zero point plus its offset, while the ballistic point gets
    // that distance unzoomed together with the factor.
    float z = stUIStatus.s8IRZoom * 0.01f;
    const Qel_Cursor_Zero *zero = ui_current_zero_point();
    float ox = zero->flIrCursorOffsetX, oy = zero->flIrCursorOffsetY;
    int X = zero->s8IrCursorCurrentX, Y = zero->s8IrCursorCurrentY;
    int cx = stUIStatus.CursorZoomX, cy = stUIStatus.CursorZoomY;

    move_reticle(home, cx, cy, z * (X - cx + ox), z * (Y - cy + oy));
    home_place_ballistic_point(home, cx, cy, z, X - cx + ox, Y - cy + oy);
    // The mil read-outs take a tenth of the zero point's distance from VESK_ZERO_CENTRE, e.g. X +
    // ox 12.5 past the centre reads 1.25; the y value's sign is flipped.
    home_set_number(home->win, "label_x_diff_mil_value", "%.2f", (X + ox - VESK_ZERO_CENTRE) * 0.1, " ",
                    "home_unit_mil");
    home_set_number(home->win, "label_y_diff_mil_value", "%.2f", -((Y + oy - VESK_ZERO_CENTRE) * 0.1), " ",
                    "home_unit_mil");
}

/* The zoom texts and the inset's parts; the zoom the marks move by. */
static float redraw_zoom_texts(home_state_t *home)
{
    // Examples: 102 % gives b 1.04, 150 % gives 1.5, so the label reads 4.5 (z times 3). In
    // picture-in-picture the main label reads 3.0 and the inset reads Keep_decimal_place(4.5) * 2
    // = 9.0. Both factors are kept for the ballistic point.
    widget_t *win = home->win;
    int zoom = stUIStatus.s8IRZoom;
    /* Below 101 % (and at 0, before the first zoom report) the picture is
     * at its base magnification. */
    float b = zoom < 101 ? 1.0f : zoom <= 103 ? 1.04f : zoom * 0.01f;
    float z = b;
    float p = 0;
    bool_t pip = home_is_pip();
    if (pip) {
        z = 1;
        p = Keep_decimal_place(b * 3) * 2;
    }
    home_set_visible(win, "label_PIP_zoom_value", pip);
    home_set_visible(win, "view_pip_border", pip);
    home_set_visible(win, "view_pip_reticle", pip && stDevStatus.s8ReticleMenuSwitch == 1);
    home_set_number(win, "label_PIP_zoom_value", "%0.1f", p, "", "unit_zoom");
    home_set_number(win, "label_zoom_value", "%0.1f", z * 3, "", "unit_zoom");
    home_redraw_reticle_properties(home);
    home->ballistic_zoom_value = z;
    home->ballistic_pip_zoom_value = b;
    return z;
}

// Resets the zoom cursor to the zero point before anything moves, so every mark is placed from the
// same point and only the offsets are zoomed.
void home_redraw_zoom(home_state_t *home)
{
    float z = redraw_zoom_texts(home);
    const Qel_Cursor_Zero *zero = ui_current_zero_point();
    int X = zero->s8IrCursorCurrentX, Y = zero->s8IrCursorCurrentY;
    float ox = zero->flIrCursorOffsetX, oy = zero->flIrCursorOffsetY;
    stUIStatus.CursorZoomX = (int16_t)X;
    stUIStatus.CursorZoomY = (int16_t)Y;
    move_reticle(home, X, Y, z * ox, z * oy);
    Set_ZoomRangeMove(&home->rangeX, &home->rangeY, stDevStatus.s16RangeOffsetX, stDevStatus.s16RangeOffsetY, X, Y, z);
    home_move(home->win, "image_reticle_range", home->rangeX, home->rangeY);
    home_place_ballistic_point(home, X, Y, z, ox, oy);
}
