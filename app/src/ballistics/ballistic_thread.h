// The ballistic calculation: a change of profile or distance turned into a
// fresh hold-over, kept here and sent as one 29-byte result frame to the GUI
// and then to the media process; and the same frame for a result that the
// phone computed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ballistic_request.h"
#include "boardcast.h"
#include "vesk_frame.h"
#include "vesk_records.h"

typedef struct {
    double moaV; /* vertical hold, MOA, zero offset removed */
    double moaH; /* horizontal hold, MOA, zero offset removed, sign as sent */
    double mradV;
    double mradH;
    double clicksV;
    double clicksH;
    int moveX;
    int moveY;
} Result_ballistics;

#define VESK_BALLISTIC_FRAME_SIZE 29
#define VESK_BALLISTIC_COMMAND 10

extern Result_ballistics g_ballistics_result;
extern _union_float_data moa_data_v;
extern _union_float_data moa_data_h;

/* A copy of the current profile under the profiles lock: 1, or 0 for a null
 * pointer or a current index outside the six profiles. */
int Qel_ballistics_getParams_FBC(Info_ballistics *out);
/* One calculation and, with the switch of profile 0 on, its frame: the
 * solution, or the no-solution frame when the calculator refuses. Range
 * <= 0, wind < 0, angle >= 99 and azimuth < 0 take the profile's value. */
void Qel_ballistics_CalcResult_FBC(Info_ballistics info, int range_current, double wind_speed, double shootingAngle,
                                   double azimuth);
/* The hold one profile gives at range_current (tenths of a metre) as the
 * calculation sends it: MOA, the zero offset removed, the horizontal side
 * as sent. 0, or the calculator's refusal, printed as "no solution". The
 * other arguments as above. */
int vesk_ballistics_solve(const Info_ballistics *info, int range_current, double wind_speed, double shootingAngle,
                          double azimuth, double *moaV, double *moaH);
/* The phone's profiles were applied: the hold is solved again for the
 * read-out (the phone's own result is for its own distance). */
void set_ballistics_result_from_mobile_app(const Result_ballistics *result);
int Qel_ballistics_getResult_FBC(Result_ballistics *out);
/* The working profile and the result as one group, under its lock: a copy
 * (either pointer may be null), and the exchange-file import's change or
 * restore of them. The thread changes them with the holds it sends. */
void vesk_ballistics_state_get(Info_ballistics *working, Result_ballistics *result);
void vesk_ballistics_state_put(const Info_ballistics *working, const Result_ballistics *result);

/* One cycle of the calculation thread with the inclinometer's pitch and the
 * compass azimuth (degrees): 1 when it sent a frame (the next cycle starts
 * at once), 0 when the thread waits for a request, 100 ms at most, before
 * the next. A requested cycle solves for the distance on the read-out with
 * the inclination taken with it (the pitch now, the first time), whatever
 * raised the request; with no distance on the read-out it sends the
 * no-solution frame. */
int vesk_ballistics_cycle(float pitch_display, float azimuth_display);

/* The result frame (29 bytes): moaV, moaH, distance (m), pitch and azimuth
 * (degrees) as little-endian floats. "No solution" is both holds a quiet
 * NaN: the calculator refused the distance or the bullet falls short (the
 * distance is then the one it was asked for), or the read-out shows no
 * distance (a measurement failed, is under way, or none was made yet; the
 * distance is then 0). The peers show no hold and no mark for it. */
#define VESK_BALLISTIC_NO_SOLUTION __builtin_nan("")
size_t vesk_ballistic_build_frame(uint8_t *out, float moaV, float moaH, float distance, float pitch, float azimuth);

/* Sets up the calculator binding and starts the calculation thread: 0 or -1.
 * The thread ends on the quit flag, so Qel_BallisticsExit's join returns. */
int Qel_BallisticsInit(event_handle *main_bus, event_handle *app_bus);
void Qel_BallisticsExit(void);
