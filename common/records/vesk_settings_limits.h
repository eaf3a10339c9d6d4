// The limits of the settings (config.ini): sightd's table of the settings
// keys holds every door and every load to them, the key tables and the
// record take their defaults from here, and every GUI menu that edits a
// setting steps within the same ones. A key of the settings file has its
// row here or nowhere.
#pragma once

#include <stdint.h>

#include "vesk_records.h"

/* A setting's levels, both ends inclusive, and the value it takes when it
 * has none: the key's default when the settings file lacks it, and what an
 * editor shows for a level beyond the ends. */
typedef struct {
    int lo, hi, def;
} vesk_settings_limit;

/* An off/on switch, off unless set. */
inline constexpr vesk_settings_limit vesk_settings_switch = {0, 1, 0};

/* ---- [irparam] ---- */
/* The thermal core's three scenes, five palettes, ten brightness and
 * contrast steps and five enhancement levels (it has no level 0). */
inline constexpr vesk_settings_limit vesk_settings_ir_scene = {1, 3, 1};
inline constexpr vesk_settings_limit vesk_settings_ir_polarity = {0, 4, 0};
inline constexpr vesk_settings_limit vesk_settings_ir_brightness = {1, 10, 5};
inline constexpr vesk_settings_limit vesk_settings_ir_contrast = {1, 10, 5};
inline constexpr vesk_settings_limit vesk_settings_ir_enhance = {1, 5, 3};
/* No screen or peer sets the red-hot threshold: it holds its default. */
inline constexpr vesk_settings_limit vesk_settings_ir_red_hot = {3, 3, 3};

/* ---- [reticleparam] ---- */
/* What the GUI draws and offers: six reticles in six colours (the last
 * follows the scene), five brightness steps; beyond them the reticle is
 * not drawn at all. */
inline constexpr vesk_settings_limit vesk_settings_reticle_colour = {0, 5, 5};
inline constexpr int vesk_settings_reticle_colour_scene = vesk_settings_reticle_colour.hi;
inline constexpr vesk_settings_limit vesk_settings_reticle_type = {0, 5, 0};
inline constexpr vesk_settings_limit vesk_settings_reticle_bright = {0, 4, 2};
/* The group and zero-slot entries index the profile tables at boot. */
inline constexpr vesk_settings_limit vesk_settings_reticle_group = {0, VESK_PROFILE_COUNT - 1, 0};
inline constexpr vesk_settings_limit vesk_settings_reticle_zero = {0, VESK_ZERO_COUNT - 1, 0};

/* ---- [compassparam] ---- */
/* The declination editor's sign and three digits of tenths of a degree;
 * the magnetometer's 16-bit offsets. */
inline constexpr vesk_settings_limit vesk_settings_compass_declination = {-999, 999, 0};
inline constexpr vesk_settings_limit vesk_settings_compass_offset = {INT16_MIN, INT16_MAX, 0};

/* ---- [qeldevstatus] ---- */
/* The panel's ten levels, which the media process takes as they stand. */
inline constexpr vesk_settings_limit vesk_settings_screen_brightness = {1, 10, 5};
/* No screen or peer sets the screen's hue: it holds its default. */
inline constexpr vesk_settings_limit vesk_settings_screen_hue = {0, 0, 0};
/* The view is plain (0) or picture-in-picture (3). */
inline constexpr vesk_settings_limit vesk_settings_video_mode = {0, 3, 0};
inline constexpr int vesk_settings_video_mode_pip = vesk_settings_video_mode.hi;
/* The GUI has texts for three languages (0 English, 1 Chinese, 2
 * Russian) and two distance units (0 metres, 1 yards). */
inline constexpr vesk_settings_limit vesk_settings_language = {0, 2, 0};
inline constexpr vesk_settings_limit vesk_settings_distance_unit = {0, 1, 1};
/* The media list sorts four ways. */
inline constexpr vesk_settings_limit vesk_settings_sort_type = {0, 3, 0};
/* The recoil clip keeps 5, 10 or 15 seconds (0..2) either side of the
 * shot; the shot threshold 225 - 25 x sensitivity goes to the media
 * process: beyond 1..5 it falls below any recoil, or to 225 for none. */
inline constexpr vesk_settings_limit vesk_settings_shot_time = {0, 2, 0};
inline constexpr vesk_settings_limit vesk_settings_recoil_sensitivity = {1, 5, 3};
/* Ranging is single (0) or continuous (1). */
inline constexpr vesk_settings_limit vesk_settings_range_type = {0, 1, 1};
/* The rangefinder's first, last or every target (1..3), and its median of
 * three (0 or 1). A gate is 10..20000 m; 0 leaves the module's own. */
inline constexpr vesk_settings_limit vesk_settings_lrf_target = {1, 3, 1};
inline constexpr vesk_settings_limit vesk_settings_lrf_processing = {0, 1, 0};
inline constexpr vesk_settings_limit vesk_settings_lrf_gate = {10, 20000, 0};
/* The shutter interval in minutes, in steps of five; 0 is off. */
inline constexpr vesk_settings_limit vesk_settings_auto_shutter = {0, 30, 5};
inline constexpr int vesk_settings_auto_shutter_step = 5;
/* The ballistic mark's three shapes in the reticle's six colours. */
inline constexpr vesk_settings_limit vesk_settings_ballistic_reticle = {0, 2, 0};
inline constexpr vesk_settings_limit vesk_settings_ballistic_reticle_colour = {0, 5, 1};
inline constexpr vesk_settings_limit vesk_settings_ballistic_group = {0, VESK_PROFILE_COUNT - 1, 0};
/* The laser, range and picture-in-picture marks: three shapes in three
 * colours each. */
inline constexpr vesk_settings_limit vesk_settings_laser_reticle_type = {0, 2, 0};
inline constexpr vesk_settings_limit vesk_settings_laser_reticle_colour = {0, 2, 2};
inline constexpr vesk_settings_limit vesk_settings_range_reticle_type = {0, 2, 0};
inline constexpr vesk_settings_limit vesk_settings_range_reticle_colour = {0, 2, 1};
inline constexpr vesk_settings_limit vesk_settings_pip_reticle_type = {0, 2, 0};
inline constexpr vesk_settings_limit vesk_settings_pip_reticle_colour = {0, 2, 0};
/* The dynamic ballistic coefficient is on unless set off. */
inline constexpr vesk_settings_limit vesk_settings_dynamic_bc = {0, 1, 1};
