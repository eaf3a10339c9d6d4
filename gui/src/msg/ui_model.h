// What the pages share: the values one page sets for another to read (the
// row a menu opens on, the way back from the bullet page, the rows pages
// return to), the corner information switch, the recovery state and the
// recoil-video recording. They outlive any one window, are read and
// written on the GUI thread only, and are here so that no page reaches
// into another page for them.
#pragma once

#include <stdint.h>

/* The corner information is shown (1 at start); written by the bad-pixel
 * page, which raises user event 70. */
extern uint8_t is_corner_info_visible;
/* Set once recovery is required by the home page; never cleared while the
 * program runs. */
extern uint8_t vesk_non_operational;
/* The home page's recoil-video blink runs: a recoil video is being
 * recorded. The home page sets and clears it with its blink timer. */
extern uint8_t vesk_rav_recording;

/* The row a menu shows first (1-based), set by the page that opens it:
 * the main menu's by the home page, the image, compass and reticle menus'
 * by the main menu (the reticle menu's also by the zero editor and the
 * ballistic group page), the rangefinder menu's by the settings menu and
 * the zero editor's by the reticle menu. */
extern int32_t menu_index;
extern int32_t image_menu_index;
extern int32_t compass_menu_index;
extern int32_t reticle_menu_index;
extern int32_t lrf_menu_index;
extern int32_t QZ_reticle_zero_child_index;

/* Set by the bullet page's openers: 1 the ballistic menu, 0 the group
 * information page, to which the page returns. */
extern int32_t ballistic_bullet_enable;

/* Rows of the settings menu that the pages it opens return to. */
enum {
    SETTING_ROW_DATE_TIME = 5,
    SETTING_ROW_RESET = 6,
    SETTING_ROW_INFO = 8,
    SETTING_ROW_FORMAT = 9,
    SETTING_ROW_LRF = 10,
};
/* The reticle menu's row that leads to the zero editor. */
#define RETICLE_MENU_MOVEMENT_ROW 5
