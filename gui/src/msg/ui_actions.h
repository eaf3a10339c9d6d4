// What a report asks of the layers above the mirrors: the answers sent back
// to sightd, the debug and dynamic-coefficient features and the automatic
// shutter. The mirrors' handlers call these at the point the report calls
// for them; the application installs the calls at start-up (ui_reports.h),
// so the mirrors depend on no sender and no feature. While nothing is
// installed, a report still changes the mirrors and raises its events, and
// nothing else happens.
#pragma once

#include <stdint.h>

/* Requests a report calls for; each reads its values from the mirrors. */
typedef enum {
    UI_ANSWER_MENU_LEVEL,   /* the menu-level answer (basic item 39) */
    UI_ANSWER_CALCULATE,    /* a new calculation (ballistic section 0, item 1) */
    UI_ANSWER_BLIND_CURSOR, /* the bad-pixel cursor switch */
    UI_ANSWER_UPDATE_CHECK, /* the update check answer */
} ui_answer;

typedef struct {
    void (*answer)(ui_answer what);
    /* The debug switch as sightd reported it. */
    void (*debug_mode)(int enabled);
    /* A dynamic-coefficient reply: 0 when it was taken, -1 otherwise. */
    int (*dynamic_bc)(const uint8_t *frame, int length);
    /* A profile block was stored: the automatic shutter starts when it is
     * on and not running. */
    void (*profile_stored)(void);
} ui_report_actions;

/* Copies the table; NULL uninstalls it. */
void ui_set_report_actions(const ui_report_actions *actions);

/* The installed calls; each does nothing (dynamic_bc: -1) while none is. */
void ui_action_answer(ui_answer what);
void ui_action_debug_mode(int enabled);
int ui_action_dynamic_bc(const uint8_t *frame, int length);
void ui_action_profile_stored(void);
