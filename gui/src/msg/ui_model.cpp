/*
 * Defines the shared page values; corner information starts shown and each menu starts on row 1.
 */
#include "ui_model.h"

uint8_t is_corner_info_visible = 1;
uint8_t vesk_non_operational;
uint8_t vesk_rav_recording;

int32_t menu_index = 1;
int32_t image_menu_index = 1;
int32_t compass_menu_index = 1;
int32_t reticle_menu_index = 1;
int32_t lrf_menu_index = 1;
int32_t QZ_reticle_zero_child_index = 1;

int32_t ballistic_bullet_enable;
