#include "ballistic_limits.h"

#include <math.h>

/* The profile field behind each, in ui_limit_field order. */
static const vesk_pf_id ui_limit_fields[UI_LIMIT_COUNT] = {
    VESK_PF_TARGET_RANGE,        VESK_PF_TARGET_ANGLE,     VESK_PF_WIND_ANGLE,          VESK_PF_WIND_SPEED,
    VESK_PF_WEATHER_PRESSURE,    VESK_PF_WEATHER_HUMIDITY, VESK_PF_WEATHER_TEMPERATURE, VESK_PF_BULLET_LENGTH,
    VESK_PF_BULLET_DIAMETER,     VESK_PF_BULLET_WEIGHT,    VESK_PF_BULLET_COEFFICIENT,  VESK_PF_MUZZLE_VELOCITY,
    VESK_PF_OFFSET_VERTICAL_MOA, VESK_PF_SCOPE_HEIGHT,     VESK_PF_ZERO_RANGE,          VESK_PF_TWIST_RATE,
};

double ui_params_limit(double value, double minimum, double maximum)
{
    double v = value;
    if (minimum < 0 && maximum > 0) {
        if (v < 0 && fabs(v) > fabs(minimum))
            v = minimum;
        else if (v >= 0 && v > maximum)
            v = maximum;
    } else if (minimum >= 0 && maximum >= 0 && minimum <= maximum) {
        if (v < 0) {
            v = minimum;
        } else {
            if (fabs(v) > maximum) v = maximum;
            if (fabs(v) < minimum) v = minimum;
        }
    }
    return v;
}

double ui_limit_min(ui_limit_field field)
{
    return field >= 0 && field < UI_LIMIT_COUNT ? vesk_profile_fields[ui_limit_fields[field]].lo : 0;
}

double ui_limit_max(ui_limit_field field)
{
    return field >= 0 && field < UI_LIMIT_COUNT ? vesk_profile_fields[ui_limit_fields[field]].hi : 0;
}

double ui_limit(ui_limit_field field, double value)
{
    if (field < 0 || field >= UI_LIMIT_COUNT) return value;
    if (!isfinite(value)) return ui_limit_min(field);
    return ui_params_limit(value, ui_limit_min(field), ui_limit_max(field));
}
