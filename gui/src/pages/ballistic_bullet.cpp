// The bullet and barrel of the current group: ballistic coefficient, drag
// model, muzzle velocity, twist rate and direction, bullet length, diameter
// and weight. It returns to whichever page opened it.
#include <stdint.h>

#include "ballistic_limits.h"
#include "ballistic_rows.h"
#include "navigator.h"
#include "pages.h"
#include "ui_keys.h"
#include "ui_model.h"
#include "ui_senders.h"
#include "ui_status.h"

// Rows are numbered from 1 in the page's top-to-bottom order, the same order as
// s_bullet_menu_table; MENU_MAX is the row count handed to the row editor, so a new row needs both
// a table entry and a matching MENU_MAX.
typedef enum {
    BALLISTIC_BULLET_COEF = 1,
    BALLISTIC_BULLET_MODEL,
    BALLISTIC_BULLET_VELOCITY,
    BALLISTIC_BULLET_TWISTRATE,
    BALLISTIC_BULLET_TWIST_DIR,
    BALLISTIC_BULLET_LENGTH,
    BALLISTIC_BULLET_DIAMETER,
    BALLISTIC_BULLET_WEIGHT,
    BALLISTIC_BULLET_MENU_MIN = BALLISTIC_BULLET_COEF,
    BALLISTIC_BULLET_MENU_MAX = BALLISTIC_BULLET_WEIGHT,
} ballistic_bullet_menu_item_t;

// Indexed by the profile's dragFunction: the keys step only through 0 to 5 (G1 to G8), while 6 to
// 8 are shown when another source has set them.
static const char *const model_names[] = {"G1", "G2", "G5", "G6", "G7", "G8", "GI", "GS", "GC"};

// DIGIT_PLAIN's three counts are the digits in all, the integer digits and the fraction digits, so
// the coefficient is edited as one integer and three fraction digits, such as 0.452; the wider
// step from 0 to 32 after the first digit leaves room for the point.
static const digit_param_t PARAM_BULLET_COEF =
    DIGIT_PLAIN(BALLISTIC_BULLET_COEF, 4, 1, 3, false, UI_LIMIT_LO(VESK_PF_BULLET_COEFFICIENT),
                UI_LIMIT_HI(VESK_PF_BULLET_COEFFICIENT), "coef", NULL,
                DIGIT_LIST("label_coef_one", "label_coef_point1", "label_coef_point2", "label_coef_point3"),
                DIGIT_LIST(0, 32, 48, 64));
// Four integer digits and no fraction, so the offsets step evenly by 16 with no gap for a point.
static const digit_param_t PARAM_BULLET_VELOCITY =
    DIGIT_PLAIN(BALLISTIC_BULLET_VELOCITY, 4, 4, 0, false, UI_LIMIT_LO(VESK_PF_MUZZLE_VELOCITY),
                UI_LIMIT_HI(VESK_PF_MUZZLE_VELOCITY), "velocity", NULL,
                DIGIT_LIST("label_velocity_four", "label_velocity_three", "label_velocity_two", "label_velocity_one"),
                DIGIT_LIST(0, 16, 32, 48));
/* Two integer and two fraction digits within the field's limits, the
 * widgets named after the stem (label_length_two, label_length_one,
 * label_length_point1 ...). */
#define BULLET_PARAM_2_2(row, field, stem)                                                                             \
    DIGIT_PLAIN(                                                                                                       \
        row, 4, 2, 2, false, UI_LIMIT_LO(field), UI_LIMIT_HI(field), stem, NULL,                                       \
        DIGIT_LIST("label_" stem "_two", "label_" stem "_one", "label_" stem "_point1", "label_" stem "_point2"),      \
        DIGIT_LIST(0, 16, 48, 64))
// Twist rate, length and diameter share one layout: two digits, a gap for the point at 16 to 48,
// then two fraction digits.
static const digit_param_t PARAM_BULLET_TWISTRATE =
    BULLET_PARAM_2_2(BALLISTIC_BULLET_TWISTRATE, VESK_PF_TWIST_RATE, "twistrate");
static const digit_param_t PARAM_BULLET_LENGTH =
    BULLET_PARAM_2_2(BALLISTIC_BULLET_LENGTH, VESK_PF_BULLET_LENGTH, "length");
static const digit_param_t PARAM_BULLET_DIAMETER =
    BULLET_PARAM_2_2(BALLISTIC_BULLET_DIAMETER, VESK_PF_BULLET_DIAMETER, "diameter");
// Six digits, four integer and two fraction, with the point's gap falling between offsets 48 and
// 80.
static const digit_param_t PARAM_BULLET_WEIGHT =
    DIGIT_PLAIN(BALLISTIC_BULLET_WEIGHT, 6, 4, 2, false, UI_LIMIT_LO(VESK_PF_BULLET_WEIGHT),
                UI_LIMIT_HI(VESK_PF_BULLET_WEIGHT), "weight", NULL,
                DIGIT_LIST("label_weight_four", "label_weight_three", "label_weight_two", "label_weight_one",
                           "label_weight_point1", "label_weight_point2"),
                DIGIT_LIST(0, 16, 32, 48, 80, 96));

/* A number row's double in profile p, its limit and its request: one
 * place that pairs each row with its field. */
typedef struct {
    // Points into the profile handed to bullet_field, so a store writes that profile directly.
    double *field;
    // The limit field_store clamps the typed value to before writing it.
    vesk_pf_id limit;
    // This and sub are the two arguments to GUI_SEND_BALLISTIC_PARM_MSG; the model (BULLET_INFO 4)
    // and twist direction (TWIST_INFO 1) use the remaining pairs, so a new field must not reuse
    // them.
    int index;
    int sub;
} bullet_field_t;

// Only number rows carry field_load and field_store in the table, so the model and twist-direction
// rows never reach this switch; any row not named here falls to the weight field.
static bullet_field_t bullet_field(Info_ballistics *p, int row)
{
    // Most fields live in the bullet, but the twist rate is kept on the gun itself.
    Info_bullet *b = &p->gun.bullet;
    switch (row) {
    case BALLISTIC_BULLET_COEF:
        return {&b->ballisticsCoef, VESK_PF_BULLET_COEFFICIENT, BALLISTIC_BULLET_INFO, 3};
    case BALLISTIC_BULLET_VELOCITY:
        return {&b->velocity, VESK_PF_MUZZLE_VELOCITY, BALLISTIC_BULLET_INFO, 5};
    case BALLISTIC_BULLET_TWISTRATE:
        // The twist rate goes out as TWIST_INFO sub 0, a different request from the bullet fields,
        // and shares that request with the twist direction, which is sub 1.
        return {&p->gun.riflingRange, VESK_PF_TWIST_RATE, BALLISTIC_TWIST_INFO, 0};
    case BALLISTIC_BULLET_LENGTH:
        return {&b->length, VESK_PF_BULLET_LENGTH, BALLISTIC_BULLET_INFO, 0};
    case BALLISTIC_BULLET_DIAMETER:
        return {&b->diameter, VESK_PF_BULLET_DIAMETER, BALLISTIC_BULLET_INFO, 1};
    default: /* the weight row */
        return {&b->weight, VESK_PF_BULLET_WEIGHT, BALLISTIC_BULLET_INFO, 2};
    }
}

/* The number rows: each edits one double of the current group's profile. */
static void field_load(int row, double *v1, double *) { *v1 = *bullet_field(ui_current_profile(), row).field; }

// Writes into the group profile, while field_load and the drawers read ui_current_profile.
static int field_store(int row, double v1, double)
{
    Info_ballistics *p = row_editor_group_profile();
    // With no group profile nothing is written or sent, and -1 reports that nothing was stored.
    if (p == NULL) return -1;
    bullet_field_t f = bullet_field(p, row);
    *f.field = ui_limit(f.limit, v1);
    // The macro is given only the field's index and sub, so the clamped value is written into the
    // profile before the request goes out.
    GUI_SEND_BALLISTIC_PARM_MSG(f.index, f.sub);
    return 0;
}

// The macros below make one key handler for each number row, under the names the table uses, plus
// the drawer that all the number rows share.
ROW_EDITOR_DECLARE
ROW_EDITOR_NUMBER_KEY(on_key_bullet_coef, BALLISTIC_BULLET_COEF)
ROW_EDITOR_NUMBER_KEY(on_key_bullet_velocity, BALLISTIC_BULLET_VELOCITY)
ROW_EDITOR_NUMBER_KEY(on_key_bullet_twistrate, BALLISTIC_BULLET_TWISTRATE)
ROW_EDITOR_NUMBER_KEY(on_key_bullet_length, BALLISTIC_BULLET_LENGTH)
ROW_EDITOR_NUMBER_KEY(on_key_bullet_diameter, BALLISTIC_BULLET_DIAMETER)
ROW_EDITOR_NUMBER_KEY(on_key_bullet_weight, BALLISTIC_BULLET_WEIGHT)
ROW_EDITOR_NUMBER_UI(update_digit_bullet_item_ui)

static ret_t on_update_bullet_model_ui(widget_t *win, int row, int key)
{
    (void)row;
    (void)key;
    /* Each model by its own name, those the keys do not step to (GI and
     * GS from the phone or an earlier scope) as well. */
    const int last = (int)(sizeof model_names / sizeof model_names[0]) - 1;
    // Out-of-range values are clamped into the name table: -1 shows G1 and 12 shows GC.
    int v = ui_current_profile()->gun.bullet.dragFunction;
    row_editor_set_text(win, "label_model_setval", model_names[v < 0 ? 0 : v > last ? last : v]);
    return RET_OK;
}

/* The page offers the first six models: G1 to G8, wrapping. */
static ret_t on_key_bullet_model(widget_t *win, int key)
{
    // Only short left, right and mid presses change the model; mid steps forward just as right
    // does.
    if (key != GUI_KEY_LEFT_S && key != GUI_KEY_RIGHT_S && key != GUI_KEY_MID_S) return RET_OK;
    Info_ballistics *p = row_editor_group_profile();
    if (p == NULL) return RET_OK;
    int v = p->gun.bullet.dragFunction;
    // Left from 0 wraps to 5 (G8) and right or mid from 5 wraps to 0; right from any value above 5
    // also lands on G1, while left from 8 walks down through GS and GI before reaching G8.
    if (key == GUI_KEY_LEFT_S)
        v = v < 1 ? 5 : v - 1;
    else
        v = v >= 5 ? 0 : v + 1;
    p->gun.bullet.dragFunction = v;
    on_update_bullet_model_ui(win, BALLISTIC_BULLET_MODEL, key);
    // Sub 4 of BULLET_INFO is the drag model.
    GUI_SEND_BALLISTIC_PARM_MSG(BALLISTIC_BULLET_INFO, 4);
    return RET_OK;
}

static ret_t on_update_bullet_twist_dir_ui(widget_t *win, int row, int key)
{
    (void)row;
    (void)key;
    // Any value other than LEFT reads as Right.
    bool right = ui_current_profile()->gun.direction != LEFT;
    row_editor_set_tr_text(win, "label_twist_setval", right ? "Right" : "Left");
    return RET_OK;
}

static ret_t on_key_bullet_twist_dir(widget_t *win, int key)
{
    if (!row_editor_toggle_key(key)) return RET_OK;
    Info_ballistics *p = row_editor_group_profile();
    if (p == NULL) return RET_OK;
    // Any value other than LEFT toggles to LEFT, so an unexpected value becomes a valid one on the
    // first press.
    p->gun.direction = p->gun.direction == LEFT ? RIGHT : LEFT;
    on_update_bullet_twist_dir_ui(win, BALLISTIC_BULLET_TWIST_DIR, key);
    GUI_SEND_BALLISTIC_PARM_MSG(BALLISTIC_TWIST_INFO, 1);
    return RET_OK;
}

// One entry per row in enum order: number rows carry a digit layout plus load and store, while the
// model and direction rows carry a value label and draw themselves.
static const bullet_menu_item_config_t s_bullet_menu_table[] = {
    {BALLISTIC_BULLET_COEF, "label_coef", NULL, &PARAM_BULLET_COEF, on_key_bullet_coef, update_digit_bullet_item_ui,
     field_load, field_store},
    {BALLISTIC_BULLET_MODEL, "label_model", "label_model_setval", NULL, on_key_bullet_model, on_update_bullet_model_ui,
     NULL, NULL},
    {BALLISTIC_BULLET_VELOCITY, "label_velocity", NULL, &PARAM_BULLET_VELOCITY, on_key_bullet_velocity,
     update_digit_bullet_item_ui, field_load, field_store},
    {BALLISTIC_BULLET_TWISTRATE, "label_twistrate", NULL, &PARAM_BULLET_TWISTRATE, on_key_bullet_twistrate,
     update_digit_bullet_item_ui, field_load, field_store},
    {BALLISTIC_BULLET_TWIST_DIR, "label_twist", "label_twist_setval", NULL, on_key_bullet_twist_dir,
     on_update_bullet_twist_dir_ui, NULL, NULL},
    {BALLISTIC_BULLET_LENGTH, "label_length", NULL, &PARAM_BULLET_LENGTH, on_key_bullet_length,
     update_digit_bullet_item_ui, field_load, field_store},
    {BALLISTIC_BULLET_DIAMETER, "label_diameter", NULL, &PARAM_BULLET_DIAMETER, on_key_bullet_diameter,
     update_digit_bullet_item_ui, field_load, field_store},
    {BALLISTIC_BULLET_WEIGHT, "label_weight", NULL, &PARAM_BULLET_WEIGHT, on_key_bullet_weight,
     update_digit_bullet_item_ui, field_load, field_store},
};

static ret_t on_back(widget_t *win)
{
    (void)win;
    // A context of 2 is the one for which ballistic_menu_init selects its bullet row, and
    // ballistic_group_info_init also opens on its bullet row for that value.
    row_editor_return(ballistic_bullet_enable == 1 ? "ballistic_menu" : "ballistic_group_info", 2);
    return RET_OK;
}

// The return-page slots stay empty here and on_back picks the way out, because this page can be
// opened from either of two pages.
static const row_editor_t s_editor = {
    s_bullet_menu_table, BALLISTIC_BULLET_MENU_MAX, NULL, 0, NULL, 0, 0, NULL, on_back};

// Defines on_key_pressed_event and on_window_close, which the init below passes to
// row_editor_open.
ROW_EDITOR_HANDLERS(s_editor)

ret_t ballistic_bullet_init(widget_t *win, void *ctx)
{
    (void)ctx;
    return_value_if_fail(win != NULL, RET_BAD_PARAMS);
    // The page always opens on the coefficient row.
    return row_editor_open(&s_editor, win, BALLISTIC_BULLET_COEF, on_key_pressed_event, on_window_close);
}
