// Where sightd's reports go: the route of each object code to its handler
// (the mirrors, the keys, the rangefinder), and what the mirrors' handlers
// ask of the senders and features. The application connects both at
// start-up; the transport and the mirrors know neither.
#pragma once

#include <stdint.h>

/* Installs the report routes and the report actions. */
void ui_reports_connect(void);

/* The range-switch acknowledgement (rangefinder command 7): a sound one
 * ends continuous ranging and switches the rangefinder off. */
void RangeSwitch_func(const uint8_t *frame, int length);
