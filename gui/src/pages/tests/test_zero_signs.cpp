// Signed values as the pages show them: a value that is, or rounds to,
// zero reads as a positive one ("+00.0", "0.00 mm", "N 00"), never "-0",
// which the shooter would take for a correction the other way; a value
// just large enough to show keeps its minus.
#include "menu_test.h"

#include <functional>

#include "ui_status.h"
#include "vesk_profile_fields.h"

using namespace menu_test;
using sightui_test::in_gui_child;

namespace {

/* The zero slot the movement panel opens on, 100 m away: 10 mm a pixel. */
Qel_Cursor_Zero &zero_at_100m()
{
    Qel_Cursor_Zero &z = IR_Cursor.group[ui_current_group()].zero[ui_current_zero()];
    z.u16IrCursorDistance = 100;
    z.s8IrCursorCurrentX = VESK_ZERO_CENTRE;
    z.s8IrCursorCurrentY = VESK_ZERO_CENTRE;
    z.flIrCursorOffsetY = 0;
    return z;
}

struct Row {
    const char *what;
    const char *window;
    std::function<void()> set; /* after boot, before the window opens */
    const char *label;
    const char *shown;
};

const Row k_rows[] = {
    {"declination 0", "magnetic_declination", [] { stDevStatus.s16CompassMagnetic = 0; }, "label_signal", "+"},
    {"declination -0.1", "magnetic_declination", [] { stDevStatus.s16CompassMagnetic = -1; }, "label_signal", "-"},
    {"shooting angle -0.04", "ballistic_quickmenu", [] { info[0].target.shootingAngle = -0.04; },
     "label_angle_sign", "+"},
    {"shooting angle -0.05", "ballistic_quickmenu", [] { info[0].target.shootingAngle = -0.05; },
     "label_angle_sign", "-"},
    {"latitude -0.4", "ballistic_coriolis", [] { info[0].corioliseffect.lat = -0.4; }, "label_lat_sign", "N"},
    {"latitude -0.5", "ballistic_coriolis", [] { info[0].corioliseffect.lat = -0.5; }, "label_lat_sign", "S"},
    {"zero offset -0.004", "bullistic_lens",
     [] {
         ui_current_profile()->gun.bullet.zeroOffsetVerticalMOA = -0.004;
         ui_current_profile()->gun.bullet.zeroOffsetVerticalMRAD = -0.004;
     },
     "label_vert_sign", "+"},
    {"old zero -0.002 mm", "QZ_reticle_zero_dist", [] { zero_at_100m().flIrCursorOffsetX = -0.0002f; },
     "label_x_set_mm_value", "0.00 mm"},
    {"reticle -0.002 mm", "QZ_reticle_zero_dist", [] { zero_at_100m().flIrCursorOffsetX = -0.0002f; },
     "label_x_cur_mm_value", "0.00 mm"},
    {"reticle -0.1 mm", "QZ_reticle_zero_dist", [] { zero_at_100m().flIrCursorOffsetX = -0.01f; },
     "label_x_cur_mm_value", "-0.10 mm"},
};

TEST(ZeroSigns, AValueThatShowsAsZeroReadsPositive)
{
    for (const Row &r : k_rows) {
        SCOPED_TRACE(r.what);
        in_gui_child([&r] {
            boot_to_home();
            r.set();
            open(r.window);
            ASSERT_EQ(top(), r.window);
            EXPECT_EQ(node(r.label).text, r.shown);
        });
    }
}

} // namespace
