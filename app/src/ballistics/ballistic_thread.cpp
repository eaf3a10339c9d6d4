#include "ballistic_thread.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "ballistic_fbc.h"
#include "ballistic_units.h"
#include "qel_dev_status.h"
#include "vesk_debug.h"
#include "vesk_msg.h"
#include "vesk_persist.h"

Result_ballistics g_ballistics_result;
_union_float_data moa_data_v;
_union_float_data moa_data_h;

/* The working profile, the result, the holds as sent and the three values
 * reported with them are one group: the thread and the exchange-file
 * import change or copy it whole under this lock, so that no reader sees a
 * hold beside another profile or distance. Taken inside the profiles lock,
 * never around it; the working profile's own lock is taken inside it. */
static pthread_mutex_t s_result_lock = PTHREAD_MUTEX_INITIALIZER;

// The master switch is profile 0's, whichever profile is current.
static int switch_on_locked(void)
{
    vesk_profiles_lock();
    int on = qel_ballistics.ballistics[0].ballistics_sw != 0;
    vesk_profiles_unlock();
    return on;
}

int Qel_ballistics_getParams_FBC(Info_ballistics *out)
{
    if (out == NULL) return 0;
    vesk_profiles_lock();
    unsigned index = qel_ballistics.u8CurrentBallistics;
    if (index < VESK_PROFILE_COUNT) *out = qel_ballistics.ballistics[index];
    vesk_profiles_unlock();
    return index < VESK_PROFILE_COUNT;
}

int Qel_ballistics_getResult_FBC(Result_ballistics *out)
{
    if (out == NULL) return 0;
    pthread_mutex_lock(&s_result_lock);
    *out = g_ballistics_result;
    pthread_mutex_unlock(&s_result_lock);
    return 1;
}

void vesk_ballistics_state_get(Info_ballistics *working, Result_ballistics *result)
{
    pthread_mutex_lock(&s_result_lock);
    if (working != NULL) vesk_ballistics_working_get(working);
    if (result != NULL) *result = g_ballistics_result;
    pthread_mutex_unlock(&s_result_lock);
}

void vesk_ballistics_state_put(const Info_ballistics *working, const Result_ballistics *result)
{
    pthread_mutex_lock(&s_result_lock);
    if (working != NULL) Qel_ballistics_paramsSave_FBC(working);
    if (result != NULL) g_ballistics_result = *result;
    pthread_mutex_unlock(&s_result_lock);
}

size_t vesk_ballistic_build_frame(uint8_t *out, float moaV, float moaH, float distance, float pitch, float azimuth)
{
    uint8_t payload[20];
    vesk_put_f32(payload, moaV);
    vesk_put_f32(payload + 4, moaH);
    vesk_put_f32(payload + 8, distance);
    vesk_put_f32(payload + 12, pitch);
    vesk_put_f32(payload + 16, azimuth);
    return vesk_frame_build(out, VESK_BALLISTIC_FRAME_SIZE, SUB_NOTIFIER_BALLISTICS, VESK_BALLISTIC_COMMAND, 0,
                            VESK_FRAME_FLAG_REPORT, payload, sizeof(payload));
}

/* Changes the whole group and sends its frame, with the switch on, to the
 * GUI and then to the media process. Only the ballistic thread publishes,
 * so the frames leave in the order the group changed. */
static void publish(const Info_ballistics *info, const Result_ballistics *result, float distance, float pitch,
                    float azimuth)
{
    uint8_t frame[VESK_BALLISTIC_FRAME_SIZE];
    pthread_mutex_lock(&s_result_lock);
    Qel_ballistics_paramsSave_FBC(info);
    g_ballistics_result = *result;
    moa_data_v.f_data = (float)result->moaV;
    moa_data_h.f_data = (float)result->moaH;
    vesk_dev_set(qel_dev_status.f_distance_4ballistics, distance);
    vesk_dev_set(qel_dev_status.f_pitch_4ballistics, pitch);
    vesk_dev_set(qel_dev_status.f_azimuth_4ballistics, azimuth);
    size_t size = vesk_ballistic_build_frame(frame, moa_data_v.f_data, moa_data_h.f_data, distance, pitch, azimuth);
    pthread_mutex_unlock(&s_result_lock);
    // A switch turned off while the library ran: nothing is shown.
    if (!switch_on_locked()) return;
    Msgtext_App_To_Ui(MSGQ_COMMAND_APP_TO_UI, (uint32_t)size, frame);
    Msgtext_App_To_Media(MSGQ_COMMAND_APP_TO_MEDIA, (uint32_t)size, frame);
}

/* The frame that tells both peers no hold stands for this distance. */
static void publish_no_solution(const Info_ballistics *info, float distance, float pitch, float azimuth)
{
    Result_ballistics none;
    memset(&none, 0, sizeof none);
    none.moaV = VESK_BALLISTIC_NO_SOLUTION;
    none.moaH = VESK_BALLISTIC_NO_SOLUTION;
    publish(info, &none, distance, pitch, azimuth);
}

int vesk_ballistics_solve(const Info_ballistics *info, int range_current, double wind_speed, double shootingAngle,
                          double azimuth, double *moaV, double *moaH)
{
    double drop = 0, windage = 0;
    int rc = Qel_ballistics_FBC_Calculator(*info, range_current, wind_speed, shootingAngle, azimuth, &drop, &windage);
    if (rc != 0) {
        // Beyond the calculator's reach or short of the target: the last
        // hold belongs to another shot, so the peers hear there is none.
        printf("ballistics: no solution at %.1f m, angle %.1f: calculator %d\n",
               (range_current > 0 ? range_current : info->target.range) / 10.0,
               shootingAngle < 99 ? shootingAngle : info->target.shootingAngle, rc);
        return rc;
    }
    if (vesk_debug_enabled()) printf("result.moaV = %f  result.moaH = %f\n", drop, windage);

    const Info_bullet *b = &info->gun.bullet;
    // A unit outside the two known ones removes no offset; it is read as
    // stored, since a profile from a file may hold anything there.
    unsigned unit = vesk_enum_value(&b->zeroOffsetUnit);
    double v = drop, h = windage;
    if (unit <= MRAD) {
        // A positive offset raises the mark, as a positive horizontal one
        // moves it right: the vertical result grows upwards, so its offset
        // goes in with the sign turned.
        v = getVerticalMOAOrigin((ScopeUnit)unit, -b->zeroOffsetVerticalMOA, -b->zeroOffsetVerticalMRAD, drop);
        h = getHorizontalMOAOrigin((ScopeUnit)unit, b->zeroOffsetHorizontalMOA, b->zeroOffsetHorizontalMRAD, windage);
    }
    if (vesk_debug_enabled()) printf("\n\ngetVerticalMOAOrigin : V =  %f \n", v);
    // The library's windage is the hold to the right; the GUI and the video
    // overlay take the horizontal value as the side the bullet goes to.
    *moaV = v;
    *moaH = -h;
    if (vesk_debug_enabled()) printf("\n\n!!!!!!!!!!!MOA Origin : V =  %f  H = %f\n", *moaV, *moaH);
    return 0;
}

void Qel_ballistics_CalcResult_FBC(Info_ballistics info, int range_current, double wind_speed, double shootingAngle,
                                   double azimuth)
{
    const float distance = (float)((range_current > 0 ? range_current : info.target.range) / 10.0);
    const float pitch = (float)(shootingAngle < 99 ? shootingAngle : info.target.shootingAngle);
    const float az = (float)(azimuth >= 0 ? azimuth : info.corioliseffect.angle);
    Result_ballistics result;
    memset(&result, 0, sizeof result);
    if (vesk_ballistics_solve(&info, range_current, wind_speed, shootingAngle, azimuth, &result.moaV, &result.moaH) !=
        0) {
        publish_no_solution(&info, distance, pitch, az);
        return;
    }
    publish(&info, &result, distance, pitch, az);
}

/* The phone's result was computed for the phone's distance, not for the
 * range on the read-out: what the scope shows is solved again for the
 * read-out with the profile the import left in use. */
void set_ballistics_result_from_mobile_app(const Result_ballistics *result)
{
    if (result == NULL) return;
    if (vesk_debug_enabled())
        printf("set_ballistics_result_from_mobile_app: moa_V is %f, moa_H is %f, mrad_V is %f, mrad_H is %f\n",
               result->moaV, result->moaH, result->mradV, result->mradH);
    vesk_ballistics_request(VESK_BALLISTICS_RECALC_IF_ON);
}

int vesk_ballistics_cycle(float pitch_display, float azimuth_display)
{
    Info_ballistics info;
    int have = Qel_ballistics_getParams_FBC(&info);
    if (!switch_on_locked() || !have) {
        vesk_ballistics_request_drop();
        return 0;
    }
    // The request and the read-out it solves come as one: a new range
    // handed over meanwhile raises a request of its own.
    vesk_ballistics_readout readout;
    if (!vesk_ballistics_request_take(pitch_display, &readout)) return 0;
    const int use_compass =
        info.corioliseffect.CoriolisEffectSwitch && vesk_dev_get(qel_dev_status.s8CompassAutoAngleSwitch);
    const double azimuth = use_compass ? azimuth_display : -1.0;
    if (!readout.shown) {
        printf("PthreadBallisticCalculation: no distance on the read-out, no solution\n");
        publish_no_solution(&info, 0, 0, (float)(azimuth >= 0 ? azimuth : info.corioliseffect.angle));
        return 1;
    }
    // The inclination measured with the range stays with it: a hold
    // solved again later (an editor, a group switch) is for the same shot.
    if (use_compass)
        printf("PthreadBallisticCalculation: distance_now is %d, Pitch_display is %f, use compass azimuth is %f\n",
               readout.range_dm, readout.angle, azimuth_display);
    else
        printf("PthreadBallisticCalculation: distance_now is %d, Pitch_display is %f, not use compass azimuth\n",
               readout.range_dm, readout.angle);
    Qel_ballistics_CalcResult_FBC(info, readout.range_dm, -1.0, readout.angle, azimuth);
    return 1;
}
