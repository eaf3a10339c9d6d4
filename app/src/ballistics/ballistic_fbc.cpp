/*
 * Turns a device ballistic profile into the input records of a ballistic solver library and runs
 * one solution. FBC_params_init fills the module-wide M855_* records with fixed defaults.
 * FBC_params_change rebuilds them from an Info_ballistics, converting units as it goes.
 * Qel_ballistics_FBC_Calculator then overrides a few inputs for the shot at hand, checks that
 * every number is finite, and calls either an entry point looked up once at run time with dlsym or
 * the linked SingleCustBallisticCalculation. A separate copy of the working profile sits under its
 * own mutex and is only saved or read whole.
 */
#include "ballistic_fbc.h"

#include <dlfcn.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "ballistic_units.h"
#include "iniparser_handler.h"
#include "vesk_debug.h"
#include "vesk_profile_fields.h"

// The solver's input records, handed to it by pointer. FBC_params_change zeroes and refills every
// one but ZeroingAtmosphere, so any field it does not set is 0. ZeroingAtmosphere is written only
// when the bullet carries its own atmosphere.
CustAmmunition M855_Ammunition;
CustSight M855_Sight;
CustRifling M855_Rifling;
CustZeroing M855_Zeroing;
CustAtmosphere M855_Atmosphere;
CustAtmosphere ZeroingAtmosphere;
CustShotParameters M855_ShotParameters;
CustWind M855_Wind;
CustBallisticCalculationOption M855_Option;

// The working profile is written by the exchange-file apply on the app-bus
// thread and by the calculation thread, and read by the phone's result
// sender; a torn copy would report one profile's range with another's angle.
static Info_ballistics ballistics;
static pthread_mutex_t ballistics_lock = PTHREAD_MUTEX_INITIALIZER;

// resolve_once runs once per process. dynamic_bc_entry stays null if the lookup fails, and every
// reader goes through pthread_once first.
static pthread_once_t dynamic_bc_once = PTHREAD_ONCE_INIT;
static VeskSingleCustBallisticCalculation_fn dynamic_bc_entry;

// Any nonzero value turns the library's log on.
void Qel_ballistics_DebugLogSet(int on) { Ballistic_Calculation_LogSet(on != 0); }

void FBC_params_init(void)
{
    // Defaults in effect until a profile is applied. Each record is replaced whole by aggregate
    // assignment, in field declaration order.
    M855_Ammunition = {4.0175318, 943.356, 0.224 * 25.4, 0.9 * 25.4, 0.205, G1};
    M855_Sight = {88.9, 1.0 / 3, 1.0 / 3, 50, 2};
    M855_Rifling = {304.8, 1};
    M855_Zeroing = {91.44, NULL, NULL};
    M855_Atmosphere = {0, 101.32073365744, 15, 0.78};
    ZeroingAtmosphere = {0, 118.7, -15.7, 0.53};
    M855_ShotParameters = {298.0944, 0, 45.72, 2743.2};
    M855_Wind = {6.7056, 45};
    M855_Option = {false, false, 0, 0};
}

void Qel_ballistics_Init_FBC(void)
{
    // The buffer is zeroed and strncpy copies at most 32 bytes, so byte 32 stays 0 and even a long
    // version string is terminated. A null text prints as empty.
    char version[33] = {0};
    const char *text = GetThisLibVerion();
    if (text != NULL) strncpy(version, text, 32);
    if (vesk_debug_enabled()) printf("FBC_lib_version = %s\n", version);
    Qel_ballistics_DebugLogSet(vesk_debug_enabled());
    FBC_params_init();
}

// Altitude and temperature are copied as they are. The barometer goes through convertmmHgTokPa,
// and humidity goes from percent to a fraction, so 78 becomes 0.78.
static void atmosphere_from(const Info_atmosphere *in, CustAtmosphere *out)
{
    out->Altitude = in->altitude;
    out->Temperature = in->temperature;
    out->Pressure = convertmmHgTokPa(in->barometer);
    out->Humidity = in->relative_humidity / 100.0;
}

// Writes back into *b: a zero vertical click becomes 0.1, and the wind angle is folded. Always
// returns 1.
int FBC_params_change(Info_ballistics *b)
{
    M855_Ammunition = {};
    M855_Sight = {};
    M855_Rifling = {};
    M855_Zeroing = {};
    M855_Atmosphere = {};
    M855_ShotParameters = {};
    M855_Wind = {};
    M855_Option = {};

    const Info_bullet *bullet = &b->gun.bullet;
    Info_scope *scope = &b->gun.scope;
    // The profile's weight is scaled by 0.0647989. For example, 62 gives about 4.0175, the default
    // weight above.
    M855_Ammunition.Weight = bullet->weight * 0.0647989;
    M855_Ammunition.MuzzleVelocity = bullet->velocity;
    M855_Ammunition.BulletDiameter = bullet->diameter;
    M855_Ammunition.BulletLength = bullet->length;
    M855_Ammunition.BallisticCoefficientValue = bullet->ballisticsCoef;
    M855_Ammunition.TableId = (DragTableId)bullet->dragFunction;

    M855_Sight.SightHeight = scope->sightHeightOverBore;
    // Only the vertical click gets a default. A zero horizontal click reaches the library as 0.
    if (scope->verticalUnitPerCard == 0) scope->verticalUnitPerCard = 0.1;
    M855_Sight.VerticalClick = scope->verticalUnitPerCard;
    M855_Sight.HorizontalClick = scope->horizontalUnitPerCard;
    // For any unit other than MOA, both clicks go through mrad2Moa, so the library always gets
    // them in one unit.
    if (vesk_enum_value(&scope->unit) != MOA) {
        M855_Sight.VerticalClick = mrad2Moa(M855_Sight.VerticalClick);
        M855_Sight.HorizontalClick = mrad2Moa(M855_Sight.HorizontalClick);
    }
    // Focal length and pixel size are fixed here; the profile does not supply them.
    M855_Sight.ObjectiveLense_FocalLength = 60;
    M855_Sight.ImagesensorPixel_Size = 12;

    M855_Rifling.RiflingStep = convertInchToMM(b->gun.riflingRange);
    M855_Rifling.Direction = vesk_enum_value(&b->gun.direction);

    atmosphere_from(&b->atmosphere, &M855_Atmosphere);
    M855_Zeroing.Distance = scope->zeroRange;
    // Zeroing always uses the shot's ammunition. Its atmosphere is the bullet's own when
    // isOpenAtmosphere is set; otherwise it shares the shot atmosphere record.
    M855_Zeroing.pZeroingAmmunition = &M855_Ammunition;
    if (bullet->isOpenAtmosphere) {
        atmosphere_from(&bullet->atmosphere, &ZeroingAtmosphere);
        M855_Zeroing.pZeroingAtmosphere = &ZeroingAtmosphere;
    } else {
        M855_Zeroing.pZeroingAtmosphere = &M855_Atmosphere;
    }

    // The profile's range is divided by 10, so 2743 becomes 274.3. Step and maximum distance do
    // not come from the profile.
    M855_ShotParameters.ShootDistance = b->target.range / 10.0;
    M855_ShotParameters.ShotAngle = b->target.shootingAngle;
    M855_ShotParameters.Step = 300;
    M855_ShotParameters.MaximumDistance = vesk_pf_range_max_m;

    // Angles of 180 and above become negative: 270 gives -90, 180 gives -180. A NaN angle stays
    // NaN here and is rejected later by records_finite.
    if (!(b->wind.angle < 180)) b->wind.angle = -(360 - b->wind.angle);
    M855_Wind.Velocity = b->wind.speed;
    M855_Wind.Direction = b->wind.angle;

    // Latitude and azimuth are left at 0 unless the Coriolis switch is on, because the option
    // record was zeroed.
    M855_Option.SpinDrift_option = b->spinDriftOpt != 0;
    M855_Option.CoriolisEffect_option = b->corioliseffect.CoriolisEffectSwitch != 0;
    if (M855_Option.CoriolisEffect_option) {
        M855_Option.Latitude = b->corioliseffect.lat;
        M855_Option.Azimuth = b->corioliseffect.angle;
    }
    return 1;
}

// Every number handed to the library, for the check that none is NaN or
// infinite: a profile edited on the GUI or the phone is not clamped.
static int records_finite(void)
{
    // Reads through the zeroing atmosphere pointer, so it must run after FBC_params_change has set
    // it. The calculator checks that pointer before calling this.
    const CustAtmosphere *zero_air = M855_Zeroing.pZeroingAtmosphere;
    const double values[] = {
        M855_Ammunition.Weight,
        M855_Ammunition.MuzzleVelocity,
        M855_Ammunition.BulletDiameter,
        M855_Ammunition.BulletLength,
        M855_Ammunition.BallisticCoefficientValue,
        M855_Sight.SightHeight,
        M855_Sight.VerticalClick,
        M855_Sight.HorizontalClick,
        M855_Rifling.RiflingStep,
        M855_Rifling.Direction,
        M855_Atmosphere.Altitude,
        M855_Atmosphere.Pressure,
        M855_Atmosphere.Temperature,
        M855_Atmosphere.Humidity,
        zero_air->Altitude,
        zero_air->Pressure,
        zero_air->Temperature,
        zero_air->Humidity,
        M855_Zeroing.Distance,
        M855_ShotParameters.ShootDistance,
        M855_ShotParameters.ShotAngle,
        M855_Wind.Velocity,
        M855_Wind.Direction,
        M855_Option.Latitude,
        M855_Option.Azimuth,
    };
    for (double v : values)
        if (!isfinite(v)) return 0;
    return 1;
}

static void resolve_once(void)
{
    // The error state is cleared first, so an error left by an earlier dl call is not taken for
    // this lookup's result. RTLD_DEFAULT searches the process's global symbols.
    dlerror();
    void *entry = dlsym(RTLD_DEFAULT, "VeskSingleCustBallisticCalculation");
    if (dlerror() == NULL && entry != NULL) dynamic_bc_entry = (VeskSingleCustBallisticCalculation_fn)entry;
}

void vesk_dynamic_bc_resolve(void) { pthread_once(&dynamic_bc_once, resolve_once); }

int vesk_dynamic_bc_supported(void)
{
    vesk_dynamic_bc_resolve();
    return dynamic_bc_entry != NULL;
}

// Returns -1 when no entry point was found; otherwise it returns whatever the entry returns.
int vesk_dynamic_bc_calculate(CustBallisticCalculationResult *result, const CustAmmunition *ammunition,
                              const CustSight *sight, const CustRifling *rifling, const CustZeroing *zeroing,
                              const CustAtmosphere *atmosphere, const CustShotParameters *shot, const CustWind *wind,
                              bool hasWind, double windLength, const CustBallisticCalculationOption *option,
                              int dynamicBc)
{
    vesk_dynamic_bc_resolve();
    if (dynamic_bc_entry == NULL) return -1;
    return dynamic_bc_entry(result, ammunition, sight, rifling, zeroing, atmosphere, shot, wind, hasWind, windLength,
                            option, dynamicBc);
}

// b arrives by value, so the writes FBC_params_change makes into the profile touch only this copy.
// Each override applies only inside its range, and a NaN fails every test: range_current at or
// below 0, a negative wind speed, an angle of 99 or more, or a negative azimuth all keep the
// profile's value. The azimuth override is applied even with Coriolis off.
int Qel_ballistics_FBC_Calculator(Info_ballistics b, int range_current, double wind_speed, double shootingAngle,
                                  double azimuth, double *DropAdjustment, double *WindageAdjustment)
{
    const bool has_wind = true;
    const double wind_length = 1.0;
    CustBallisticCalculationResult result = {};
    // Both output pointers are checked before any record is rebuilt.
    if (DropAdjustment == NULL || WindageAdjustment == NULL) return -1;
    FBC_params_change(&b);
    if (range_current > 0) M855_ShotParameters.ShootDistance = range_current / 10.0;
    if (wind_speed >= 0) M855_Wind.Velocity = wind_speed;
    if (shootingAngle < 99) M855_ShotParameters.ShotAngle = shootingAngle;
    if (azimuth >= 0) M855_Option.Azimuth = azimuth;
    if (M855_Zeroing.pZeroingAmmunition == NULL || M855_Zeroing.pZeroingAtmosphere == NULL) return -1;
    // The drag function indexes the library's tables: a stored index from
    // outside the list never reaches it, nor does a number that is not one.
    if (b.gun.bullet.dragFunction < G1 || b.gun.bullet.dragFunction > GC || !records_finite()) return -1;
    if (vesk_debug_enabled())
        printf("range_current = %f, wind_speed = %f, ShotAngle = %f\n", (double)range_current, wind_speed,
               M855_ShotParameters.ShotAngle);
    int rc;
    // Only the dynamic entry receives the vesk_dynamic_bc_get() argument; the linked solver is
    // called without it.
    if (vesk_dynamic_bc_supported())
        rc = vesk_dynamic_bc_calculate(&result, &M855_Ammunition, &M855_Sight, &M855_Rifling, &M855_Zeroing,
                                       &M855_Atmosphere, &M855_ShotParameters, &M855_Wind, has_wind, wind_length,
                                       &M855_Option, vesk_dynamic_bc_get());
    else
        rc = SingleCustBallisticCalculation(&result, &M855_Ammunition, &M855_Sight, &M855_Rifling, &M855_Zeroing,
                                            &M855_Atmosphere, &M855_ShotParameters, &M855_Wind, has_wind, wind_length,
                                            &M855_Option);
    if (vesk_debug_enabled())
        printf("\n\n\n++++++++%0.5f;%0.5f;%0.5f;%0.5f\n\n\n", result.AimX, result.AimY, result.DropAdjustment,
               result.WindageAdjustment);
    // A nonzero solver code is passed through unchanged. The outputs are written only on success
    // with finite results, so on any failure the caller's values stay as they were.
    if (rc != 0) return rc;
    if (!isfinite(result.DropAdjustment) || !isfinite(result.WindageAdjustment)) return -1;
    *DropAdjustment = result.DropAdjustment;
    *WindageAdjustment = result.WindageAdjustment;
    return 0;
}

int Qel_ballistics_paramsSave_FBC(const Info_ballistics *info)
{
    // A null profile is ignored, and the return is 0 either way.
    if (info == NULL) return 0;
    pthread_mutex_lock(&ballistics_lock);
    ballistics = *info;
    pthread_mutex_unlock(&ballistics_lock);
    return 0;
}

// The caller supplies a non-null out; the whole profile is copied under the lock.
void vesk_ballistics_working_get(Info_ballistics *out)
{
    pthread_mutex_lock(&ballistics_lock);
    *out = ballistics;
    pthread_mutex_unlock(&ballistics_lock);
}
