// The one hand-off to the ballistic thread: every module that changes what
// the hold-over depends on asks here, and the thread wakes at once instead
// of finding the flag at its next poll.
//
// The read-out, the rangefinder's last distance (distance_now), the
// recalculation flag (ballistics_refresh), the rangefinder's flag and the
// thread's wake-up are one group under one lock: a distance and the request
// that solves it change together, so the thread never takes a request
// without its distance, nor a distance without its request. Only this
// module touches them while threads run.
#pragma once

typedef enum {
    /* A ballistic setting, the current profile or the coefficient changed. */
    VESK_BALLISTICS_RECALC,
    /* As RECALC, but only while profile 0's switch is on, read under the
     * profiles lock (the caller must not hold it). */
    VESK_BALLISTICS_RECALC_IF_ON,
} vesk_ballistics_cause;

/* Raises ballistics_refresh and wakes the ballistic thread; from any
 * thread. */
void vesk_ballistics_request(vesk_ballistics_cause cause);

/* The distance the range read-out shows, which every hold is solved for:
 * a hold belongs to that distance and to the inclination measured with it,
 * or to the shot angle the shooter typed since, whatever raised the
 * calculation (a new range, an editor, a group switch, the phone). Without
 * one ("----": none yet, failed, or a measurement under way) the thread
 * sends its no-solution frame. */
typedef struct {
    int shown;          /* 1: range_dm is on the read-out */
    int range_dm;       /* decimetres */
    int has_angle;      /* 0: no angle goes with the distance yet, the thread's first solve takes one */
    float angle;        /* the inclination measured with the range, or the typed angle, degrees */
    int angle_typed;    /* 1: angle is the shooter's own, kept until the next measurement */
    unsigned long mark; /* changes with every new read-out */
} vesk_ballistics_readout;

/* Where the bore's inclination comes from (degrees): sightd gives the
 * compass's before the rangefinder starts. */
void vesk_ballistics_inclinometer_set(float (*pitch_now)(void));
/* The inclinometer's angle now, degrees; NaN without one. The rangefinder
 * takes it when it measures. */
float vesk_ballistics_inclination(void);
/* The rangefinder hands over range_dm (decimetres, above 0), a distance it
 * measured with the bore at angle (degrees): it becomes distance_now and
 * the read-out, and angle the angle every hold for it is solved with,
 * however much later the hand-over or the first solve comes (a target
 * chosen among several, a scan accepted at its stop, ballistics switched
 * on after the range). An angle no shot can have (NaN: none measured)
 * leaves it to the first solve. While profile 0's switch is on, the
 * request that solves it is raised with the rangefinder's flag, all at
 * once. From any thread without the profiles lock. */
void vesk_ballistics_new_distance(int range_dm, float angle);
/* A distance typed (decimetres, above 0) becomes the read-out.
 * It is the same shot corrected: the angle in force stays with it (the
 * one measured with the last range, or the one typed since); with none
 * (nothing measured since the read-out was cleared) the first solve takes
 * the inclinometer's. The caller raises the request. */
void vesk_ballistics_readout_set(int range_dm);
/* The shooter typed a shot angle (degrees): every hold is solved with it
 * and reports it until the rangefinder measures again, which brings the
 * inclinometer's angle back. The caller raises the request. */
void vesk_ballistics_readout_angle_set(float angle);
/* The read-out shows no distance: a measurement failed or started. Raises
 * the request (as RECALC_IF_ON) with it, so that the GUI and the media
 * process hear at once that no hold stands. From any thread without the
 * profiles lock. */
void vesk_ballistics_readout_clear(void);
vesk_ballistics_readout vesk_ballistics_readout_get(void);

/* The ballistic thread's side. take: with a request raised, clears it (and
 * the rangefinder's flag) and copies the read-out it solves, 1; else 0. A
 * read-out that came with no angle keeps pitch_now, taken at its first
 * solution, for every later one. drop: profile 0's switch is off, a raised
 * request is forgotten. */
int vesk_ballistics_request_take(float pitch_now, vesk_ballistics_readout *readout);
void vesk_ballistics_request_drop(void);

/* A copy of the hand-over as it stands, for whoever watches it from
 * another thread. */
typedef struct {
    int refresh;      /* ballistics_refresh */
    int from_lrf;     /* the rangefinder raised it with a new distance */
    int distance_now; /* the rangefinder's last distance, decimetres */
} vesk_ballistics_pending;
vesk_ballistics_pending vesk_ballistics_pending_get(void);

/* The ballistic thread's wait: returns once a request came after the
 * previous call returned, or at the next whole multiple of ms on the
 * monotonic clock (at most ms from now; at once for 0), the instant the
 * other periodic threads wake at too. */
void vesk_ballistics_wait_request(int ms);
