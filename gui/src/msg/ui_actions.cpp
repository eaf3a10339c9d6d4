/*
 * Keeps one copy of the installed action table and forwards each request to it, skipping any
 * pointer left NULL; dynamic_bc answers -1 when it has nothing to call.
 */
#include "ui_actions.h"

#include <string.h>

/* Written once at start-up and read on the GUI thread only. */
static ui_report_actions report_actions;

void ui_set_report_actions(const ui_report_actions *actions)
{
    // A NULL table zeroes every pointer, so each forwarder then falls back to doing nothing.
    if (actions != NULL)
        report_actions = *actions;
    else
        memset(&report_actions, 0, sizeof report_actions);
}

void ui_action_answer(ui_answer what)
{
    if (report_actions.answer != NULL) report_actions.answer(what);
}

void ui_action_debug_mode(int enabled)
{
    if (report_actions.debug_mode != NULL) report_actions.debug_mode(enabled);
}

int ui_action_dynamic_bc(const uint8_t *frame, int length)
{
    return report_actions.dynamic_bc != NULL ? report_actions.dynamic_bc(frame, length) : -1;
}

void ui_action_profile_stored(void)
{
    if (report_actions.profile_stored != NULL) report_actions.profile_stored();
}
