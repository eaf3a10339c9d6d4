#include "ballistic_request.h"

#include <errno.h>
#include <math.h>
#include <pthread.h>

#include "qel_dev_status.h"
#include "vesk_clock.h"
#include "vesk_persist.h"
#include "vesk_profile_fields.h"

/* The hand-over lock: taken inside the profiles lock by the requests that
 * read the switch, never around it. It guards everything below. The device
 * record keeps its own fields of these names for its layout only: it is
 * copied whole by other threads under another owner. */
static pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t s_wake;
static pthread_once_t s_once = PTHREAD_ONCE_INIT;
static vesk_ballistics_readout s_readout;
/* The rangefinder's last distance, decimetres. */
static int distance_now;
/* A calculation is asked for. */
static int ballistics_refresh;
/* Set with the refresh when the raising request came with a new distance. */
static int vesk_lrf_ballistics_from_lrf;
/* A request count rather than a bare signal, so that a request made while
 * the thread was solving is not lost: the thread sleeps only while the
 * count it last saw is still current. */
static unsigned long s_requests;
static unsigned long s_seen;

/* The wait runs on the monotonic clock, so that setting the date (the PC
 * link and the phone may) neither stretches nor cuts it. */
static void init_wake(void) { vesk_cond_init_monotonic(&s_wake); }

/* A measurement (made, failed or started) drops the angle in force, a
 * typed one too: the scope measured again, and a made one brings the
 * inclination measured with it. A typed or chosen distance keeps it: it
 * corrects the shot at hand, not its angle. */
static void readout_set_locked(int range_dm, int measured)
{
    s_readout.shown = range_dm > 0;
    s_readout.range_dm = range_dm > 0 ? range_dm : 0;
    if (measured) {
        s_readout.has_angle = 0;
        s_readout.angle = 0;
        s_readout.angle_typed = 0;
    }
    s_readout.mark++;
}

static void raise_locked(int from_lrf)
{
    ballistics_refresh = 1;
    if (from_lrf) vesk_lrf_ballistics_from_lrf = 1;
    s_requests++;
    pthread_cond_signal(&s_wake);
}

/* What one caller hands over, changed in one hold of the lock. */
typedef enum { KEEP_READOUT, CLEAR_READOUT, NEW_DISTANCE } readout_change;

/* Called outside the lock: the compass takes its own. */
static float (*s_pitch_now)(void);

void vesk_ballistics_inclinometer_set(float (*pitch_now)(void))
{
    pthread_mutex_lock(&s_lock);
    s_pitch_now = pitch_now;
    pthread_mutex_unlock(&s_lock);
}

float vesk_ballistics_inclination(void)
{
    pthread_mutex_lock(&s_lock);
    float (*source)(void) = s_pitch_now;
    pthread_mutex_unlock(&s_lock);
    return source != NULL ? source() : NAN;
}

static void hand_over(readout_change change, int range_dm, float angle, int only_if_on)
{
    pthread_once(&s_once, init_wake);
    int on = 1;
    if (only_if_on) {
        vesk_profiles_lock();
        on = qel_ballistics.ballistics[0].ballistics_sw != 0;
    }
    pthread_mutex_lock(&s_lock);
    if (change == CLEAR_READOUT) readout_set_locked(0, 1);
    if (change == NEW_DISTANCE) {
        distance_now = range_dm;
        readout_set_locked(range_dm, 1);
        /* An angle no shot can have (or none measured) leaves it to the
         * first solve, as before any measurement. */
        if (vesk_pf_in_limits(&vesk_profile_fields[VESK_PF_TARGET_ANGLE], angle)) {
            s_readout.has_angle = 1;
            s_readout.angle = angle;
        }
    }
    if (on) raise_locked(change == NEW_DISTANCE);
    pthread_mutex_unlock(&s_lock);
    if (only_if_on) vesk_profiles_unlock();
}

void vesk_ballistics_request(vesk_ballistics_cause cause)
{
    hand_over(KEEP_READOUT, 0, NAN, cause == VESK_BALLISTICS_RECALC_IF_ON);
}

void vesk_ballistics_new_distance(int range_dm, float angle) { hand_over(NEW_DISTANCE, range_dm, angle, 1); }

void vesk_ballistics_readout_clear(void) { hand_over(CLEAR_READOUT, 0, NAN, 1); }

void vesk_ballistics_readout_set(int range_dm)
{
    pthread_mutex_lock(&s_lock);
    readout_set_locked(range_dm, 0);
    pthread_mutex_unlock(&s_lock);
}

void vesk_ballistics_readout_angle_set(float angle)
{
    /* A typed angle is held to the shooting angle's limits, as every
     * other door holds it: no shot goes beyond straight up or down. */
    if (!vesk_pf_in_limits(&vesk_profile_fields[VESK_PF_TARGET_ANGLE], angle)) return;
    pthread_mutex_lock(&s_lock);
    s_readout.has_angle = 1;
    s_readout.angle = angle;
    s_readout.angle_typed = 1;
    s_readout.mark++;
    pthread_mutex_unlock(&s_lock);
}

vesk_ballistics_readout vesk_ballistics_readout_get(void)
{
    pthread_mutex_lock(&s_lock);
    vesk_ballistics_readout r = s_readout;
    pthread_mutex_unlock(&s_lock);
    return r;
}

int vesk_ballistics_request_take(float pitch_now, vesk_ballistics_readout *readout)
{
    pthread_mutex_lock(&s_lock);
    const int raised = ballistics_refresh != 0;
    if (raised) {
        ballistics_refresh = 0;
        // Whoever asked, the hold is solved for the read-out: the
        // rangefinder's flag only said the read-out is new.
        vesk_lrf_ballistics_from_lrf = 0;
        if (s_readout.shown && !s_readout.has_angle) {
            s_readout.has_angle = 1;
            s_readout.angle = pitch_now;
        }
        *readout = s_readout;
    }
    pthread_mutex_unlock(&s_lock);
    return raised;
}

void vesk_ballistics_request_drop(void)
{
    pthread_mutex_lock(&s_lock);
    ballistics_refresh = 0;
    vesk_lrf_ballistics_from_lrf = 0;
    pthread_mutex_unlock(&s_lock);
}

vesk_ballistics_pending vesk_ballistics_pending_get(void)
{
    pthread_mutex_lock(&s_lock);
    vesk_ballistics_pending p = {ballistics_refresh, vesk_lrf_ballistics_from_lrf, distance_now};
    pthread_mutex_unlock(&s_lock);
    return p;
}

void vesk_ballistics_wait_request(int ms)
{
    pthread_once(&s_once, init_wake);
    struct timespec deadline;
    if (ms > 0)
        vesk_deadline_tick(&deadline, (uint32_t)ms);
    else
        vesk_deadline_in(&deadline, 0);
    pthread_mutex_lock(&s_lock);
    int rc = 0;
    while (s_seen == s_requests && rc != ETIMEDOUT) rc = pthread_cond_timedwait(&s_wake, &s_lock, &deadline);
    s_seen = s_requests;
    pthread_mutex_unlock(&s_lock);
}
