// The one hand-off to the ballistic thread: every module that changes what
// the hold-over depends on asks here, and the thread wakes at once instead
// of finding the flag at its next poll.
#pragma once

/* Set with ballistics_refresh when the rangefinder stored distance_now: the
 * thread then solves for that distance instead of the profile's. */
extern volatile int vesk_lrf_ballistics_from_lrf;

typedef enum {
    /* A ballistic setting, the current profile or the coefficient changed. */
    VESK_BALLISTICS_RECALC,
    /* As RECALC, but only while profile 0's switch is on, read under the
     * profiles lock (the caller must not hold it). */
    VESK_BALLISTICS_RECALC_IF_ON,
    /* The rangefinder stored a new distance_now: as RECALC_IF_ON, and the
     * thread takes that distance. */
    VESK_BALLISTICS_NEW_DISTANCE,
} vesk_ballistics_cause;

/* Raises ballistics_refresh (with the rangefinder's flag for a new
 * distance) and wakes the ballistic thread; from any thread. */
void vesk_ballistics_request(vesk_ballistics_cause cause);

/* The distance the range read-out shows, which every hold is solved for:
 * a hold belongs to that distance and to the inclination measured with it,
 * whatever raised the calculation (a new range, an editor, a group switch,
 * the phone). Without one ("----": none yet, failed, or a measurement under
 * way) the thread sends its no-solution frame. */
typedef struct {
    int shown;          /* 1: range_dm is on the read-out */
    int range_dm;       /* decimetres */
    int has_angle;      /* 0 until the thread solved for it once */
    float angle;        /* the inclination taken with the range, degrees */
    unsigned long mark; /* changes with every new read-out */
} vesk_ballistics_readout;

/* A measured or chosen distance (decimetres, above 0), or one the shooter
 * typed: it becomes the read-out, with the inclination of its first
 * solution. The caller raises the request. */
void vesk_ballistics_readout_set(int range_dm);
/* The read-out shows no distance: a measurement failed or started. Raises
 * the request (as RECALC_IF_ON), so that the GUI and the media process hear
 * at once that no hold stands. From any thread without the profiles lock. */
void vesk_ballistics_readout_clear(void);
vesk_ballistics_readout vesk_ballistics_readout_get(void);
/* The inclination the thread solved the read-out of that mark with; kept
 * for every later solution of the same read-out. */
void vesk_ballistics_readout_take_angle(unsigned long mark, float angle);

/* The ballistic thread's wait: returns once a request came after the
 * previous call returned, or after at most ms. */
void vesk_ballistics_wait_request(int ms);
