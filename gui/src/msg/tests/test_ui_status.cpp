// Reports of sightd as the GUI takes them: each selector's mirror change
// and the user events it raises, in order; short frames change nothing;
// the ready gate; the parameter blocks, lifecycle and update reports.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>

#include "awtk_host.h"
#include "navigator.h"
#include "qel_msg.h"
#include "sightui_test.h"
#include "ui_actions.h"
#include "ui_senders.h"
#include "ui_status.h"
#include "vesk_debug.h"
#include "vesk_dynamic_bc_gui.h"
#include "vesk_lrf_ui.h"

using namespace sightui_test;

namespace {

// One row of the report table, naming one selector and how the GUI should take it; the
// parameterised test runs each row twice, once with the ready flag set and once without.
struct ReportRow {
    // Used as the test-name prefix that the instantiation's name generator builds, so each name
    // must be a valid identifier and unique in the table.
    const char *name;
    // The three selector bytes handed to report(); rows that pass 0xFF as item use that value as
    // it stands.
    uint8_t obj, sub, item;
    // The whole good payload; it may hold more than reads bytes, as replay_length does with its
    // trailing rate, and the extra bytes are sent only in the good frame.
    bytes payload;
    /* Bytes of payload the selector reads; the short frame has one fewer. */
    size_t reads;
    /* Events raised only once the GUI is ready. */
    bool gated;
    // Event numbers expected from the good frame, in raising order; an empty list means the
    // selector raises none.
    std::vector<int> events;
    // Runs after the good frame, inside the child, and asserts the mirror fields the selector
    // writes; for gated rows it runs whether or not the GUI is ready, so the mirror must change
    // even when the events are held back.
    std::function<void()> check;
};

// Built once as a function-local static on first call, which the instantiation's Range and name
// generator also make, so every index they produce refers to the same vector.
const std::vector<ReportRow> &report_rows()
{
    // Rows are ordered by object number, with the range-finder object at the end; an index shifts
    // every later test name, so new rows change names only for what follows them.
    static const std::vector<ReportRow> rows = {
        {"basic_auto_screen", 0, 0, 14, {2}, 1, false, {61}, [] { EXPECT_EQ(stUIStatus.Autoscreen, 2); }},
        {"basic_overheat", 0, 0, 25, {1}, 1, false, {26}, [] { EXPECT_EQ(stUIStatus.s8LightOverheat, 1); }},
        {"basic_wind_speed", 0, 0, 38, le16(-300), 2, false, {51}, [] { EXPECT_EQ(stUIStatus.s16WindSpeed, -300); }},
        {"basic_debug_on",
         0,
         0,
         41,
         {1},
         1,
         false,
         {75},
         [] {
             // vesk_debug_init runs at the start of each case, so a debug level seen here was set
             // by this frame and not by a previous row.
             EXPECT_EQ(vesk_debug_enabled(), 1);
             EXPECT_EQ(log_get_log_level(), LOG_LEVEL_DEBUG);
         }},
        {"basic_lifecycle_recovery",
         0,
         0,
         42,
         {5, 2},
         2,
         false,
         {76},
         [] {
             EXPECT_EQ(stUIStatus.vesk_lifecycle_reason, 5);
             EXPECT_EQ(stUIStatus.vesk_lifecycle_status, 2);
             // A lifecycle report with this pair also opens the ready gate, which the ReadyGate
             // test uses as its second way to readiness.
             EXPECT_EQ(stUIStatus.event_distrubut_reday, 1);
             EXPECT_EQ(stUIStatus.vesk_recovery_latched, 1);
         }},
        {"basic_dynamic_bc",
         0,
         0,
         43,
         {1, 0},
         2,
         false,
         {77},
         [] {
             EXPECT_EQ(vesk_dynamic_bc_gui_value(), 1);
             EXPECT_EQ(vesk_dynamic_bc_gui_supported(), 1);
         }},
        {"ir_bright_light", 1, 0, 6, {1}, 1, false, {44}, [] { EXPECT_EQ(stUIStatus.s8IrBrightLight, 1); }},
        {"ir_zoom", 1, 0, 16, le16(4), 2, true, {35, 56}, [] { EXPECT_EQ(stUIStatus.s8IRZoom, 4); }},
        {"wifi_name",
         5,
         5,
         0xFF,
         {'S', 'C', 'O', 'P', 'E', '_', '1'},
         0,
         false,
         {71},
         [] { EXPECT_STREQ(stUIStatus.WifiName, "SCOPE_1"); }},
        {"wifi_connection", 5, 7, 0xFF, {1}, 1, false, {19}, [] { EXPECT_EQ(stUIStatus.s8WifiConnection, 1); }},
        {"compass_azimuth",
         6,
         0,
         0,
         {0, 0x68, 0x01, 5},
         4,
         true,
         {10},
         [] { EXPECT_FLOAT_EQ(stUIStatus.s16CompassAzimuth, 360.5f); }},
        {"compass_pitch",
         6,
         0,
         1,
         {1, 12, 0, 3},
         4,
         true,
         {11},
         [] { EXPECT_FLOAT_EQ(stUIStatus.s16CompassPitch, -12.3f); }},
        {"compass_slant",
         6,
         0,
         2,
         {0, 7, 0, 9},
         4,
         true,
         {12},
         [] { EXPECT_FLOAT_EQ(stUIStatus.s16CompassSlant, 7.9f); }},
        {"battery_value",
         15,
         0,
         0,
         {0x10, 0x0E, 0, 0},
         2,
         true,
         {15},
         [] { EXPECT_EQ(stUIStatus.s16BatteryValue, 3600); }},
        {"battery_type", 15, 0, 1, {2, 0, 0, 0}, 1, true, {15}, [] { EXPECT_EQ(stUIStatus.s8BatteryType, 2); }},
        {"reticle_colour", 22, 0, 0, {3}, 1, false, {42, 63}, [] { EXPECT_EQ(stUIStatus.s8TempReticleColor, 3); }},
        {"reticle_ball_colour",
         22,
         0,
         1,
         {4},
         1,
         false,
         {60, 63},
         [] { EXPECT_EQ(stUIStatus.s8TempBallReticleColor, 4); }},
        {"reticle_position_x",
         22,
         3,
         1,
         le16(639),
         2,
         false,
         {5},
         [] { EXPECT_EQ(stDevStatus.s16ReticlePositionX, 639); }},
        {"reticle_position_y",
         22,
         3,
         2,
         le16(-7),
         2,
         false,
         {5},
         [] { EXPECT_EQ(stDevStatus.s16ReticlePositionY, -7); }},
        {"laser_indicator_x",
         22,
         8,
         1,
         le16(700),
         2,
         false,
         {34},
         [] { EXPECT_EQ(stDevStatus.s16LaserIndicatX, 700); }},
        {"laser_indicator_y",
         22,
         8,
         2,
         le16(600),
         2,
         false,
         {34},
         [] { EXPECT_EQ(stDevStatus.s16LaserIndicatY, 600); }},
        {"range_offset_x", 22, 9, 1, le16(12), 2, false, {35}, [] { EXPECT_EQ(stDevStatus.s16RangeOffsetX, 12); }},
        {"range_offset_y", 22, 9, 2, le16(13), 2, false, {35}, [] { EXPECT_EQ(stDevStatus.s16RangeOffsetY, 13); }},
        {"replay_position",
         23,
         0,
         2,
         le64(0x1122334455ull),
         8,
         false,
         {13},
         [] {
             // One position report moves both the current and the forward frame counters to the
             // same value.
             EXPECT_EQ(stUIStatus.u64VideoCurrentFrames, 0x1122334455ull);
             EXPECT_EQ(stUIStatus.u64VideoForwardFrames, 0x1122334455ull);
         }},
        {"replay_length",
         23,
         0,
         4,
         cat({le64(900), le16(30)}),
         8,
         false,
         {14},
         [] {
             // reads is 8 while the payload is 10 bytes, so the short frame has 7 bytes of the
             // length, and the 2-byte rate goes only with the good frame; 30 lands in the
             // frame-rate field.
             EXPECT_EQ(stUIStatus.u64VideoTotalFrames, 900u);
             EXPECT_EQ(stUIStatus.u8VideoCurrentFrames, 30);
         }},
        {"bad_pixel_save", 24, 3, 0xFF, {1}, 1, false, {22}, [] { EXPECT_EQ(stUIStatus.s8BlindSaveStatus, 1); }},
        {"gg_clear", 25, 0, 0xFF, {1}, 1, false, {27}, [] { EXPECT_EQ(stUIStatus.s8GGClearStatus, 1); }},
        {"gg_get", 25, 1, 0xFF, {2}, 1, false, {28}, [] { EXPECT_EQ(stUIStatus.s8GGGetStatus, 2); }},
        {"gg_save", 25, 2, 0xFF, {3}, 1, false, {29}, [] { EXPECT_EQ(stUIStatus.s8GGSaveStatus, 3); }},
        {"update_state", 26, 0, 0xFF, {4}, 1, false, {57}, [] { EXPECT_EQ(stUIStatus.s8Updata_state, 4); }},
        {"update_result", 26, 1, 0xFF, {5}, 1, false, {57}, [] { EXPECT_EQ(stUIStatus.s8Updata_result, 5); }},
        {"ballistic_result",
         27,
         0,
         0,
         cat({f32(3.44f), f32(6.88f), f32(500), f32(2.5f), f32(90)}),
         20,
         false,
         {35, 48},
         [] {
             // The test expects each mrad value to equal its MOA value divided by 3.44 within
             // 1e-6: 3.44 gives 1.0 and 6.88 gives 2.0.
             EXPECT_FLOAT_EQ((float)result_ball.moaV, 3.44f);
             EXPECT_NEAR(result_ball.mradV, 1.0, 1e-6);
             EXPECT_NEAR(result_ball.mradH, 2.0, 1e-6);
             EXPECT_NEAR(result_ball.moveX, 20.0f, 1e-4);
             EXPECT_NEAR(result_ball.moveY, 10.0f, 1e-4);
             EXPECT_FLOAT_EQ(result_ball.distanche, 500);
             EXPECT_FLOAT_EQ(result_ball.fl_angle, 2.5f);
             EXPECT_FLOAT_EQ(result_ball.azimuth, 90);
         }},
        {"recording_started", 28, 5, 0xFF, {}, 0, false, {54}, [] { EXPECT_EQ(stUIStatus.s8Record_start_end, 1); }},
        {"recording_prepared", 28, 8, 0xFF, {}, 0, false, {58}, [] { EXPECT_EQ(stUIStatus.s8Record_prepare, 1); }},
        {"wind_meter", 29, 0, 0, {1}, 1, false, {}, [] { EXPECT_EQ(stUIStatus.wind_connect_state, 1); }},
        {"device_status", 16, 0, 0, bytes(96, 7), 0, false, {}, [] { EXPECT_EQ(stDevStatus.s8ReticleType, 7); }},
        {"cursor_block",
         16,
         1,
         0,
         cat({bytes{2, 0, 0, 0}, bytes(216, 1)}),
         0,
         false,
         {},
         [] {
             // The first four bytes carry group 2 and every byte after them is 1, so group 0's
             // current zero reads as 1.
             EXPECT_EQ(IR_Cursor.u8CurrentGroup, 2);
             EXPECT_EQ(IR_Cursor.group[0].u8CurrentZero, 1);
         }},
        {"profile_3", 16, 2, 3, bytes(248, 1), 0, true, {52}, [] { EXPECT_EQ(info[3].ballistics_sw, 1); }},
        {"lrf_state",
         4,
         0,
         0xFF,
         {2, 1},
         2,
         false,
         {73},
         [] {
             // Both bytes of the two-byte state report land in separate fields, state first.
             EXPECT_EQ(vesk_lrf_ui.state, 2);
             EXPECT_EQ(vesk_lrf_ui.reason, 1);
         }},
        {"lrf_result",
         4,
         2,
         0xFF,
         unhex("00 07 01 02 02 04 D2 05 00 64 00 00 00 00 21 09"),
         16,
         false,
         {72},
         [] {
             // The expected values are what the lrf_result selector stores from these 16 bytes;
             // note that dm[2] is 0 while nib[2] is 9, so the two arrays are filled independently.
             EXPECT_EQ(vesk_lrf_ui.has_result, 1);
             EXPECT_EQ(vesk_lrf_ui.session, 7);
             EXPECT_EQ(vesk_lrf_ui.count, 2);
             EXPECT_EQ(vesk_lrf_ui.dm[0], 12345u);
             EXPECT_EQ(vesk_lrf_ui.dm[1], 1000u);
             EXPECT_EQ(vesk_lrf_ui.dm[2], 0u);
             EXPECT_EQ(vesk_lrf_ui.nib[0], 1);
             EXPECT_EQ(vesk_lrf_ui.nib[1], 2);
             EXPECT_EQ(vesk_lrf_ui.nib[2], 9);
         }},
        {"lrf_settings",
         4,
         8,
         0xFF,
         unhex("01 02 00 0A 4E 20 00 14 3A 98 00"),
         11,
         false,
         {74},
         [] {
             // The 11-byte settings report fills the configured pair, then the two range limits
             // and their effective counterparts.
             EXPECT_EQ(vesk_lrf_ui.set_target, 1);
             EXPECT_EQ(vesk_lrf_ui.set_processing, 2);
             EXPECT_EQ(vesk_lrf_ui.min_m, 10);
             EXPECT_EQ(vesk_lrf_ui.max_m, 20000);
             EXPECT_EQ(vesk_lrf_ui.eff_min_m, 20);
             EXPECT_EQ(vesk_lrf_ui.eff_max_m, 15000);
         }},
    };
    // Returned by reference; callers index it with the tuple's first element, which Range keeps
    // below size().
    return rows;
}

// The tuple carries a row index into report_rows() and whether the GUI is marked ready before the
// frames arrive.
class ReportTable : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(ReportTable, ShortFrameChangesNothingGoodFrameWritesTheMirrorAndRaisesItsEvents)
{
    // Bound by reference to the static table, so the row outlives the lambda that in_gui_child
    // runs.
    const ReportRow &row = report_rows()[std::get<0>(GetParam())];
    bool ready = std::get<1>(GetParam());
    in_gui_child([&] {
        // Resets the debug feature so basic_debug_on starts from the disabled state in every case.
        vesk_debug_init();
        // Sets the gate directly instead of sending profile blocks, so gated rows can be tested
        // both ways without extra frames and their events.
        stUIStatus.event_distrubut_reday = ready ? 1 : 0;
        // Created before either frame, so it sees events from the short frame and from the good
        // one; take() drains what it holds.
        EventTap tap;
        // Rows with reads 0 take whatever length arrives, or none, so a shorter frame is not a
        // fault for them and is skipped.
        if (row.reads > 0) {
            // Sends reads minus one bytes: for ballistic_result, 20 becomes 19; the cast keeps the
            // iterator arithmetic signed.
            bytes cut(row.payload.begin(), row.payload.begin() + (long)row.reads - 1);
            // A snapshot of every mirror, compared whole afterwards, so a short frame that touched
            // any field, not just the row's, fails.
            bytes before = mirrors();
            deliver(report(row.obj, row.sub, row.item, cut));
            EXPECT_EQ(mirrors(), before) << "short frame changed a mirror";
            // Draining here also clears the tap, so the check after the good frame counts only
            // that frame's events.
            EXPECT_EQ(tap.take(), std::vector<int>{}) << "short frame raised events";
        }
        // The full payload, including any bytes beyond reads.
        deliver(report(row.obj, row.sub, row.item, row.payload));
        row.check();
        // A gated row delivered while not ready must raise nothing, although check() has already
        // confirmed that its mirror was written.
        std::vector<int> expected = (row.gated && !ready) ? std::vector<int>{} : row.events;
        // Compared as a vector, so both the set and the order of events must match.
        EXPECT_EQ(tap.take(), expected);
    });
}

// Combine makes twice as many cases as there are rows; Range's end is exclusive.
INSTANTIATE_TEST_SUITE_P(Reports, ReportTable,
                         ::testing::Combine(::testing::Range<size_t>(0, report_rows().size()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>> &info) {
                             // Names come out as the row name plus _ready or _not_ready, e.g.
                             // ir_zoom_ready.
                             return std::string(report_rows()[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) ? "_ready" : "_not_ready");
                         });

/* Events are queued: none arrives while the raising handler runs, and they
 * arrive in the order raised. */
TEST(Reports, EventsArriveAfterTheHandlerInRaisingOrder)
{
    // Calls uiOperationControl itself instead of deliver, so nothing drives the event loop until
    // awtk_test_pump; the reticle-colour frame raises 42 then 63, as its table row does.
    in_gui_child([] {
        EventTap tap;
        bytes f = report(22, 0, 0, {3});
        uiOperationControl(f.data(), (int)f.size());
        // Empty because the raised events are still queued while the handler has returned.
        EXPECT_EQ(tap.take(), std::vector<int>{});
        awtk_test_pump();
        EXPECT_EQ(tap.take(), (std::vector<int>{42, 63}));
    });
}

/* A result frame whose numbers no calculation gives (the phone's exchange
 * file reaches the frame unchecked) is no solution: the mirror holds none,
 * says so, and the page still hears of it; the edges of what a solution
 * can hold are taken. */
TEST(Reports, ResultFrameWithoutASolutionLeavesNoHold)
{
    // Used to build holds, distances, angles and azimuths that no calculation yields.
    const float nan = NAN, inf = INFINITY;
    /* A right angle: 1570.796 mil of 3.44 MOA. */
    const float edge = 5403.5f;
    // Each row is a result frame and whether it must be taken as a solution.
    const struct {
        const char *what;
        float moa_v, moa_h, distance, angle, azimuth;
        bool solution;
    } rows[] = {
        {"ordinary", 12.5f, -3.0f, 456.7f, -4.5f, 271.0f, true},
        /* The calculator's 3000 m, straight down, the last tenth of a
         * degree before north again. */
        {"edges", edge, -edge, 3000, -90, 359.9f, true},
        {"zero distance", 0, 0, 0, 90, 0, true},
        {"a billion MOA", 1e9f, 0, 300, 0, 0, false},
        {"beyond a right angle", 0, 5404, 300, 0, 0, false},
        {"NaN hold", nan, 0, 300, 0, 0, false},
        {"infinite hold", 0, -inf, 300, 0, 0, false},
        {"negative distance", 1, 1, -0.1f, 0, 0, false},
        {"too far", 1, 1, 3000.1f, 0, 0, false},
        {"as far as the rangefinder reaches", 1, 1, 20000, 0, 0, false},
        {"NaN distance", 1, 1, nan, 0, 0, false},
        {"steeper than straight up", 1, 1, 300, 90.5f, 0, false},
        {"steeper than straight down", 1, 1, 300, -90.1f, 0, false},
        {"negative azimuth", 1, 1, 300, 0, -0.1f, false},
        {"azimuth a whole turn", 1, 1, 300, 0, 360, false},
        {"NaN azimuth", 1, 1, 300, 0, nan, false},
    };
    in_gui_child([&] {
        EventTap tap;
        for (const auto &r : rows) {
            /* A sound result first, so that a refused one must clear it. */
            deliver(report(27, 10, 0, cat({f32(3.44f), f32(3.44f), f32(100), f32(1), f32(2)})));
            // ASSERT stops the case here, because a refused sound frame would make the following
            // check meaningless.
            ASSERT_EQ(vesk_result_refused, 0) << r.what;
            deliver(
                report(27, 10, 0, cat({f32(r.moa_v), f32(r.moa_h), f32(r.distance), f32(r.angle), f32(r.azimuth)})));
            // vesk_result_refused reports the outcome of the last result frame: 0 after one taken,
            // 1 after one refused.
            EXPECT_EQ(vesk_result_refused, r.solution ? 0 : 1) << r.what;
            if (r.solution) {
                EXPECT_FLOAT_EQ((float)result_ball.moaV, r.moa_v) << r.what;
                EXPECT_FLOAT_EQ(result_ball.distanche, r.distance) << r.what;
            } else {
                // A refused frame must leave result_ball all zero; memcmp compares byte for byte,
                // so padding must be zero too, as memset leaves it.
                Result_ballistics none;
                memset(&none, 0, sizeof none);
                EXPECT_EQ(memcmp(&result_ball, &none, sizeof none), 0) << r.what;
            }
            // Drains this row's events so the final check sees only the last frame's.
            tap.take();
        }
        // A refused frame raises the same 35 and 48 that the table's taken result raises.
        deliver(report(27, 10, 0, cat({f32(1e9f), f32(0), f32(300), f32(0), f32(0)})));
        EXPECT_EQ(tap.take(), (std::vector<int>{35, 48})) << "the page must hear that the hold is gone";
    });
}

/* The shot in force, which the ballistic menus' rows open at, is the one
 * the box solves: the last frame's distance and angle, also when it held
 * no solution for them, none when it named no distance or ballistics are
 * off; what the shooter commits is in force at once; a lost read-out
 * leaves none. */
TEST(Reports, TheShotInForceIsTheOneTheBoxSolves)
{
    const float nan = NAN;
    // Both holds get moa_v and the azimuth is always 0, so each step varies only the hold, the
    // distance and the angle.
    auto frame = [](float moa_v, float distance, float angle) {
        return report(27, 10, 0, cat({f32(moa_v), f32(moa_v), f32(distance), f32(angle), f32(0)}));
    };
    const struct {
        const char *what;
        std::function<void()> act;
        bool in_force;
        float distance, angle;
    } steps[] = {
        {"boot: no frame yet", [] {}, false, 0, 0},
        {"a solution", [&] { deliver(frame(15.4f, 523.4f, 5.0f)); }, true, 523.4f, 5.0f},
        {"ballistics off", [] { info[0].ballistics_sw = 0; }, false, 0, 0},
        {"ballistics on again", [] { info[0].ballistics_sw = 1; }, true, 523.4f, 5.0f},
        {"an angle committed", [] { ui_shot_typed_angle(-45.0f); }, true, 523.4f, -45.0f},
        {"a distance committed", [] { ui_shot_typed_distance(300.0f); }, true, 300.0f, -45.0f},
        {"beyond the calculator", [&] { deliver(frame(nan, 3500.0f, -2.0f)); }, true, 3500.0f, -2.0f},
        {"no distance on the read-out", [&] { deliver(frame(nan, 0, 0)); }, false, 0, 0},
        {"an angle committed with no distance", [] { ui_shot_typed_angle(10.0f); }, false, 0, 0},
        {"a frame no calculation gives", [&] { deliver(frame(1.0f, 300.0f, nan)); }, false, 0, 0},
        {"the next solution", [&] { deliver(frame(15.4f, 600.0f, -30.0f)); }, true, 600.0f, -30.0f},
        {"a distance committed as 0", [] { ui_shot_typed_distance(0); }, false, 0, 0},
        {"a solution again", [&] { deliver(frame(15.4f, 600.0f, -30.0f)); }, true, 600.0f, -30.0f},
        {"the read-out lost", [] { ui_result_lost(); }, false, 0, 0},
    };
    in_gui_child([&] {
        // Ballistics are switched on for profile 0 before the steps, and two steps flip this same
        // field to test the off case.
        info[0].ballistics_sw = 1;
        for (const auto &s : steps) {
            // Each step acts first, then the query below asserts what is in force after it; the
            // steps depend on their order.
            s.act();
            // Preset to -1; the values are only checked when the call says a shot is in force.
            float distance = -1, angle = -1;
            ASSERT_EQ(ui_shot_in_force(&distance, &angle), s.in_force ? 1 : 0) << s.what;
            // With no shot in force the out-values are not asserted.
            if (!s.in_force) continue;
            EXPECT_FLOAT_EQ(distance, s.distance) << s.what;
            EXPECT_FLOAT_EQ(angle, s.angle) << s.what;
        }
        // After ui_result_lost the refused flag is 1, the same flag a refused result frame sets.
        EXPECT_EQ(vesk_result_refused, 1) << "the lost read-out holds no hold either";
    });
}

TEST(Reports, ObjectsWithoutHandlerAndUnknownSelectorsAreIgnored)
{
    in_gui_child([] {
        // Ready is set so that gated handlers, had they run, would have raised events the tap
        // could see.
        stUIStatus.event_distrubut_reday = 1;
        EventTap tap;
        bytes before = mirrors();
        // Each frame names either an object with no handler or a selector no handler takes; all
        // are well formed and none may change state.
        const bytes frames[] = {
            report(8, 0, 0, {1}),  report(2, 0, 0, {1}),          report(4, 1, 0xFF, {1, 2}),
            report(0, 0, 99, {1}), report(22, 5, 1, le16(3)),     report(28, 7, 0xFF, {}),
            report(16, 3, 0, {}),  report(6, 1, 0, {0, 1, 0, 2}),
        };
        for (const bytes &f : frames) deliver(f);
        // Compared against the snapshot of every mirror, so a stray write anywhere fails.
        EXPECT_EQ(mirrors(), before);
        EXPECT_EQ(tap.take(), std::vector<int>{});
    });
}

/* The routes are the application's: without them every frame is checked
 * and dropped. */
TEST(Reports, WithoutRoutesEveryFrameIsDropped)
{
    in_gui_child([] {
        stUIStatus.event_distrubut_reday = 1;
        // Clearing the routes makes the frames that elsewhere change the reticle colour and the
        // overheat flag change nothing and raise nothing.
        ui_set_report_routes(NULL, 0);
        EventTap tap;
        bytes before = mirrors();
        deliver(report(22, 0, 0, {3}));
        deliver(report(0, 0, 25, {1}));
        EXPECT_EQ(mirrors(), before);
        EXPECT_EQ(tap.take(), std::vector<int>{});
    });
}

TEST(Reports, BadChecksumLogsTheLineAndChangesNoMirror)
{
    in_gui_child([] {
        EventTap tap;
        // A battery frame, chosen because it would otherwise write a mirror and raise an event.
        bytes f = report(15, 0, 0, {0x10, 0x0E, 0, 0});
        // The check byte sits three from the end; good keeps its value for the expected log text.
        uint8_t good = f[f.size() - 3];
        // Adding one wraps within uint8_t, so the spoiled byte always differs from the good one.
        f[f.size() - 3] = (uint8_t)(good + 1);
        bytes before = mirrors();
        std::string log = error_log_of([&] { deliver(f); });
        char line[80];
        // The log line names both the expected and the received check byte in lower-case two-digit
        // hex.
        snprintf(line, sizeof(line), "CMD_END_CHECK ERROR expected=0x%02x got=0x%02x", good, (uint8_t)(good + 1));
        EXPECT_NE(log.find(line), std::string::npos) << log;
        // The log must also name the channel the frame came in on.
        EXPECT_NE(log.find("ipc.app_to_gui"), std::string::npos) << log;
        EXPECT_EQ(mirrors(), before);
        EXPECT_EQ(tap.take(), std::vector<int>{});
    });
}

TEST(Reports, EachFrameFaultLogsOnlyItsFirstLine)
{
    struct Fault {
        std::function<void(bytes *)> spoil;
        const char *line;
    };
    // Each fault spoils a fresh frame and names the single line it must log; the last spoils two
    // bytes and expects only the check-byte line.
    const Fault faults[] = {
        {[](bytes *f) {
             (*f)[0] = 0xAB;
             (*f)[f->size() - 3]++;
         },
         "CMD_HEADER_0 ERROR byte=0xab"},
        {[](bytes *f) { (*f)[f->size() - 2] = 0; }, "CMD_END_SEC ERROR byte=0x00"},
        {[](bytes *f) { (*f)[f->size() - 1] = 0x55; }, "CMD_END_FIR ERROR byte=0x55"},
        {[](bytes *f) {
             (*f)[f->size() - 3]++;
             (*f)[f->size() - 1] = 0;
         },
         "CMD_END_CHECK ERROR"},
    };
    in_gui_child([&] {
        for (const Fault &fault : faults) {
            /* A line the logger dropped because its console thread held the
             * ring at that instant is counted; only then is the frame sent
             * again. A line missing without a counted drop fails. */
            std::string log;
            uint64_t drops = 0;
            // Retries at most 20 times, and only while error_log_of counts console drops; a run
            // that finds the line, or has no drops, ends the loop.
            for (int attempt = 0; attempt < 20; attempt++) {
                log = error_log_of(
                    [&] {
                        bytes f = report(0, 0, 14, {1});
                        fault.spoil(&f);
                        deliver(f);
                    },
                    &drops);
                if (log.find(fault.line) != std::string::npos || drops == 0) break;
            }
            EXPECT_NE(log.find(fault.line), std::string::npos) << fault.line << " (console drops " << drops << ")";
            // No fault may produce this end-byte line.
            EXPECT_EQ(log.find("CMD_END_SEC ERROR byte=0xeb"), std::string::npos);
        }
        // Every frame here carried the auto-screen selector and was spoiled, so the mirror stays
        // 0.
        EXPECT_EQ(stUIStatus.Autoscreen, 0);
    });
}

TEST(Reports, FrameWhoseLengthByteDisagreesIsDroppedWithoutALine)
{
    in_gui_child([] {
        bytes f = report(0, 0, 14, {1});
        // One byte appended makes the length byte disagree with the frame size.
        f.push_back(0);
        std::string log = error_log_of([&] { deliver(f); });
        // This kind of fault is dropped with an empty log, unlike the faults above.
        EXPECT_EQ(log, "");
        // Protocol_parse itself returns -1 for such a frame.
        EXPECT_EQ(Protocol_parse(f.data(), (int)f.size()), -1);
        EXPECT_EQ(stUIStatus.Autoscreen, 0);
    });
}

/* ---- ready gate ---- */

TEST(ReadyGate, SixthProfileBlockOrRecoveryMakesTheGuiReady)
{
    in_gui_child([] {
        // Sending the ready message with 0 clears the gate, as the next check shows.
        GUI_SEND_UI_READY_MSG(0);
        EXPECT_EQ(stUIStatus.event_distrubut_reday, 0);
        // Profile blocks 0 to 4 leave the gate closed; only the block with index 5 opens it.
        for (int i = 0; i < 5; i++) deliver(report(16, 2, (uint8_t)i, bytes(248, 0)));
        EXPECT_EQ(stUIStatus.event_distrubut_reday, 0);
        deliver(report(16, 2, 5, bytes(248, 0)));
        EXPECT_EQ(stUIStatus.event_distrubut_reday, 1);

        GUI_SEND_UI_READY_MSG(0);
        EXPECT_EQ(stUIStatus.event_distrubut_reday, 0);
        // A lifecycle report with the pair 9/2, a pair the lifecycle table accepts, opens the gate
        // without any profile block.
        deliver(report(0, 0, 42, {9, 2}));
        EXPECT_EQ(stUIStatus.event_distrubut_reday, 1);
    });
}

TEST(ReadyGate, CompassBeforeReadyUpdatesTheAngleSilently)
{
    in_gui_child([] {
        EventTap tap;
        // Not ready yet: the azimuth mirror updates to 45 but event 10 is held back.
        deliver(report(6, 0, 0, {0, 45, 0, 0}));
        EXPECT_FLOAT_EQ(stUIStatus.s16CompassAzimuth, 45.0f);
        EXPECT_EQ(tap.take(), std::vector<int>{});
        deliver(report(16, 2, 5, bytes(248, 0)));
        // Drains the events raised by the sixth profile block, so only the compass's event
        // remains.
        tap.take();
        deliver(report(6, 0, 0, {0, 46, 0, 0}));
        EXPECT_EQ(tap.take(), std::vector<int>{10});
    });
}

TEST(ReadyGate, ProfileWhileAnEditorIsOpenRaisesGoBackFirst)
{
    in_gui_child([] {
        stUIStatus.event_distrubut_reday = 1;
        // Opens an editor page and pumps so it is on top before the profile arrives.
        ASSERT_EQ(navigator_to("ballistic_weather"), RET_OK);
        awtk_test_pump();
        EventTap tap;
        deliver(report(16, 2, 3, bytes(248, 0)));
        // Event 67 comes before the profile's own 52, so the editor is left before the profile is
        // read.
        EXPECT_EQ(tap.take(), (std::vector<int>{67, 52}));
    });
}

/* ---- parameter blocks ---- */

TEST(ParameterBlocks, ShortBlockLeavesTheTailZeroAndLongOneIsCut)
{
    in_gui_child([] {
        // Fills the record with 0x55 so any byte the short block does not reach is visible.
        memset(&stDevStatus, 0x55, sizeof(stDevStatus));
        deliver(report(16, 0, 0, bytes(10, 3)));
        EXPECT_EQ(stDevStatus.s8IrScene, 3);
        // The field past the 10 sent bytes reads 0, not 0x55, so the tail of a short block is
        // cleared.
        EXPECT_EQ(stDevStatus.s8IrSize, 0);
        /* More than the record holds: the record takes its own size. */
        deliver(report(16, 0, 0, bytes(120, 9)));
        // A 120-byte block fills the record up to its own size; the bytes past it do not spill
        // into IR_Cursor, which stays 0.
        EXPECT_EQ(stDevStatus.s8CompassAutoAngleSwitch, 9);
        EXPECT_EQ(IR_Cursor.u8CurrentGroup, 0);
        // A 249-byte profile, one more than the 248 the other tests send, is still taken and, as
        // index 5, opens the gate.
        deliver(report(16, 2, 5, bytes(249, 4)));
        EXPECT_EQ(info[5].ballistics_sw, 4);
        EXPECT_EQ(stUIStatus.event_distrubut_reday, 1);
    });
}

TEST(ParameterBlocks, VersionTextIsAlwaysTerminated)
{
    in_gui_child([] {
        // 96 'x' bytes fill the version field, yet the last byte is forced to the terminator, so
        // strlen is one less than the field.
        deliver(report(16, 0, 0, bytes(96, 'x')));
        EXPECT_EQ(strlen(stDevStatus.version), sizeof(stDevStatus.version) - 1);
    });
}

TEST(ParameterBlocks, ProfileIndexAboveFiveIsDropped)
{
    in_gui_child([] {
        EventTap tap;
        bytes before = mirrors();
        // Indexes 6 and 0xFF both fall outside the six profiles, so neither frame writes anything
        // or raises an event.
        deliver(report(16, 2, 6, bytes(248, 1)));
        deliver(report(16, 2, 0xFF, bytes(248, 1)));
        EXPECT_EQ(mirrors(), before);
        EXPECT_EQ(tap.take(), std::vector<int>{});
    });
}

TEST(ParameterBlocks, GroupAndZeroIndexesAreClamped)
{
    in_gui_child([] {
        Qel_IR_Cursor c;
        memset(&c, 0, sizeof(c));
        // Out-of-range indexes are planted in the block: group 9, zero 7 in group 5 and temporary
        // zero 200 in group 2.
        c.u8CurrentGroup = 9;
        c.group[5].u8CurrentZero = 7;
        c.group[5].zero[1].u16IrCursorDistance = 100;
        c.group[2].u8TempZero = 200;
        const uint8_t *p = (const uint8_t *)&c;
        deliver(report(16, 1, 0, bytes(p, p + sizeof(c))));
        // On receipt group 9 clamps to 5 and both zero indexes clamp to 1.
        EXPECT_EQ(IR_Cursor.u8CurrentGroup, 5);
        EXPECT_EQ(IR_Cursor.group[5].u8CurrentZero, 1);
        EXPECT_EQ(IR_Cursor.group[2].u8TempZero, 1);
        // The current zero point follows the clamped indexes to group 5's zero 1, where distance
        // 100 was planted.
        EXPECT_EQ(ui_current_zero_point()->u16IrCursorDistance, 100);
        /* A page that stores a bad index indexes nothing outside either. */
        IR_Cursor.u8CurrentGroup = 200;
        IR_Cursor.group[5].u8CurrentZero = 77;
        // The accessors clamp on read too: 200 reads as group 5, 77 as zero 1, and the profile is
        // info[5].
        EXPECT_EQ(ui_current_group(), 5);
        EXPECT_EQ(ui_current_zero(), 1);
        EXPECT_EQ(ui_current_profile(), &info[5]);
    });
}

TEST(ParameterBlocks, CurrentGroupBlockWritesThatGroupAndAsksForACalculation)
{
    in_gui_child([] {
        // Starts the queues so frames the GUI sends to sightd can be read back with sent_frames().
        start_queues();
        IR_Cursor.u8CurrentGroup = 2;
        info[0].ballistics_sw = 1;
        EventTap tap;
        Info_ballistics p;
        memset(&p, 0, sizeof(p));
        p.gun.scope.zeroRange = 100;
        const uint8_t *b = (const uint8_t *)&p;
        // A block with sub 4 is written into the profile of the current group, here info[2].
        deliver(report(16, 4, 0, bytes(b, b + sizeof(p))));
        EXPECT_EQ(info[2].gun.scope.zeroRange, 100);
        EXPECT_EQ(tap.take(), std::vector<int>{52});
        std::vector<bytes> sent = sent_frames();
        // Exactly one frame goes out, the calculation request, with the exact bytes shown.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(hex(sent[0]), "AA 0A 1B 00 01 00 01 00 00 00 D1 EB AA");
    });
}

/* ---- Wi-Fi name ---- */

TEST(WifiName, ANameOfUpTo32BytesIsKeptWholeALongerOneCutBetweenCharacters)
{
    const std::string a29(29, 'a'), a30(30, 'a'), a31(31, 'a'), a32(32, 'a');
    struct Row {
        std::string sent;
        std::string kept;
    } rows[] = {
        {"ab", "ab"},
        {a31, a31},
        {a32, a32},
        {std::string(40, 'n'), std::string(32, 'n')},
        {a29 + "中", a29 + "中"}, /* 32 bytes, the last character whole */
        {a30 + "中", a30},        /* 33 bytes: the character that does not fit goes */
        {a31 + "é", a31},         /* 33 bytes */
        {a30 + "é", a30 + "é"},   /* 32 bytes */
        {a31 + "中中", a31},
        {"", ""},
    };
    for (const Row &r : rows) {
        // Each row runs in its own child so one row's name cannot leak into the next.
        in_gui_child([&] {
            // A 40-byte name first fills the field, so a shorter name must clear what lies past
            // it.
            deliver(report(5, 5, 0xFF, bytes(40, 'x')));
            deliver(report(5, 5, 0xFF, bytes(r.sent.begin(), r.sent.end())));
            // strnlen is bounded by the field size, so a field with no terminator still reads
            // without going past it.
            std::string kept(stUIStatus.WifiName, strnlen(stUIStatus.WifiName, sizeof stUIStatus.WifiName));
            // For example, 30 'a's plus a 3-byte character is 33 bytes; the character does not fit
            // whole, so only the 30 'a's are kept, not 32 bytes.
            EXPECT_EQ(kept, r.kept) << r.sent.size() << " bytes sent";
        });
    }
}

/* ---- replay length without its rate ---- */

TEST(Replay, LengthWithoutRateKeepsTheRate)
{
    in_gui_child([] {
        stUIStatus.u8VideoCurrentFrames = 25;
        // A length with no rate leaves the stored rate at 25.
        deliver(report(23, 0, 4, le64(29)));
        EXPECT_EQ(stUIStatus.u64VideoTotalFrames, 29u);
        EXPECT_EQ(stUIStatus.u8VideoCurrentFrames, 25);
        // A rate of 0 is also ignored, so 25 stays.
        deliver(report(23, 0, 4, cat({le64(30), le16(0)})));
        EXPECT_EQ(stUIStatus.u8VideoCurrentFrames, 25);
    });
}

/* ---- lifecycle ---- */

struct LifecycleCase {
    // reason and outcome are the two payload bytes of the lifecycle report.
    uint8_t reason, outcome;
    // Whether the pair must be taken, which writes the reason and raises event 76.
    bool accepted;
};

TEST(Lifecycle, OnlyTheListedPairsAreTaken)
{
    const LifecycleCase cases[] = {
        {1, 1, true},  {1, 3, true}, {1, 4, true},  {1, 2, false}, {1, 5, false}, {2, 1, true},    {2, 3, true},
        {2, 4, false}, {5, 1, true}, {5, 2, true},  {5, 3, false}, {6, 2, true},  {7, 1, true},    {7, 4, false},
        {9, 2, true},  {9, 5, true}, {9, 1, false}, {3, 1, false}, {0, 0, false}, {9, 200, false},
    };
    for (const LifecycleCase &c : cases) {
        in_gui_child([&] {
            EventTap tap;
            deliver(report(0, 0, 42, {c.reason, c.outcome}));
            // A refused pair leaves the reason at its starting 0.
            EXPECT_EQ(stUIStatus.vesk_lifecycle_reason, c.accepted ? c.reason : 0)
                << int(c.reason) << "/" << int(c.outcome);
            EXPECT_EQ(tap.take(), c.accepted ? std::vector<int>{76} : std::vector<int>{});
        });
    }
}

TEST(Lifecycle, RetryUnsavedOpensTheWindowAndASecondOneRestartsIt)
{
    in_gui_child([] {
        uint64_t t0 = time_now_ms();
        // Retry-unsaved opens a forced window ending 5000 ms from now.
        deliver(report(0, 0, 42, {1, 3}));
        EXPECT_EQ(vesk_gui_force_until_ms, t0 + 5000);
        // Advances the clock by 3000 ms, so the second report restarts the window at t0 + 3000 +
        // 5000.
        awtk_test_step(3000);
        deliver(report(0, 0, 42, {1, 3}));
        EXPECT_EQ(vesk_gui_force_until_ms, t0 + 8000);
        // The pair 1/1 closes the window, setting it to 0, and leaves recovery unlatched.
        deliver(report(0, 0, 42, {1, 1}));
        EXPECT_EQ(vesk_gui_force_until_ms, 0u);
        EXPECT_EQ(stUIStatus.vesk_recovery_latched, 0);
    });
}

TEST(Lifecycle, OnlyTheElevenByteReportIsTaken)
{
    in_gui_child([] {
        // An extra payload byte, a frame built with 0x00 as frame()'s fourth argument, and sub 1
        // are each refused; none opens the window or sets the status.
        deliver(report(0, 0, 42, {1, 3, 0}));
        deliver(frame(0, 0, 42, 0x00, {1, 3}));
        deliver(report(0, 1, 42, {1, 3}));
        EXPECT_EQ(vesk_gui_force_until_ms, 0u);
        EXPECT_EQ(stUIStatus.vesk_lifecycle_status, 0);
    });
}

/* ---- pages and answers the reports trigger ---- */

TEST(ReportActions, LowTemperatureReportOpensItsPage)
{
    in_gui_child([] {
        // Selector 13 carries no payload and only opens the low-temperature shutdown page.
        deliver(report(0, 0, 13, {}));
        EXPECT_EQ(top_name(), "shut_down_low_temp");
    });
}

/* The actions are the application's too: without them a report still
 * writes its mirrors and raises its events, and asks nothing of sightd or
 * of the debug and dynamic-coefficient features. */
TEST(ReportActions, WithoutThemAReportOnlyWritesTheMirrorsAndRaisesItsEvents)
{
    in_gui_child([] {
        start_queues();
        // Clearing the actions keeps the mirror writes and events but suppresses every request and
        // feature call.
        ui_set_report_actions(NULL);
        EventTap tap;
        deliver(report(0, 0, 39, {}));
        EXPECT_EQ(stUIStatus.s8CurrentMenu, 1);
        deliver(report(0, 0, 41, {1}));
        EXPECT_EQ(vesk_debug_enabled(), 0);
        deliver(report(0, 0, 43, {1, 0}));
        // -1 is what the dynamic coefficient reads when no frame has set it.
        EXPECT_EQ(vesk_dynamic_bc_gui_value(), -1);
        EXPECT_TRUE(sent_frames().empty());
        // Only the debug report raises its event 75; the menu query and the dynamic coefficient
        // raise none here.
        EXPECT_EQ(tap.take(), (std::vector<int>{75}));
    });
}

TEST(ReportActions, MenuLevelQueryIsAnsweredWithTheTopWindow)
{
    in_gui_child([] {
        start_queues();
        // The first query is answered while the home page is not on top, so the menu mirror is 1.
        deliver(report(0, 0, 39, {}));
        EXPECT_EQ(stUIStatus.s8CurrentMenu, 1);
        std::vector<bytes> sent = sent_frames();
        ASSERT_EQ(navigator_to(VESK_HOME_PAGE), RET_OK);
        /* The home page asks for a calculation and the rangefinder's
         * settings as it opens. */
        sent_frames();
        deliver(report(0, 0, 39, {}));
        EXPECT_EQ(stUIStatus.s8CurrentMenu, 0);
        for (const bytes &f : sent_frames()) sent.push_back(f);
        // One answer per query, in order, differing in the value they carry.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(hex(sent[0]), "AA 07 00 00 27 00 01 D9 EB AA");
        EXPECT_EQ(hex(sent[1]), "AA 07 00 00 27 00 00 D8 EB AA");
    });
}

TEST(ReportActions, RangeSwitchAcknowledgementStopsContinuousRangingFirst)
{
    in_gui_child([] {
        start_queues();
        // Continuous ranging is on (mode 3) and the range switch is on before the acknowledgement.
        stUIStatus.s8RangeMode = 3;
        stDevStatus.s8RangeSwitch = 1;
        EventTap tap;
        deliver(report(4, 7, 0xFF, {0}));
        std::vector<bytes> sent = sent_frames();
        ASSERT_EQ(sent.size(), 2u);
        // Ranging is stopped first, then the switch acknowledgement is answered, in this order.
        EXPECT_EQ(hex(sent[0]), "AA 07 04 00 FF 00 00 B4 EB AA");
        EXPECT_EQ(hex(sent[1]), "AA 07 04 07 FF 00 00 BB EB AA");
        EXPECT_EQ(stUIStatus.s8RangeMode, 0);
        EXPECT_EQ(stDevStatus.s8RangeSwitch, 0);
        // The three events follow in this order once both mirrors are cleared.
        EXPECT_EQ(tap.take(), (std::vector<int>{48, 66, 50}));
        // An acknowledgement carrying 1, and the frame() form with 0x00, send nothing.
        deliver(report(4, 7, 0xFF, {1}));
        deliver(frame(4, 7, 0xFF, 0x00, {0}));
        EXPECT_TRUE(sent_frames().empty());
    });
}

TEST(ReportActions, FirstUpdateNoticeOpensTheUpdatePageLaterOnesAnswer)
{
    in_gui_child([] {
        start_queues();
        // Set so the test can see that opening the update page clears it.
        stUIStatus.s8BlindSwitch = 1;
        EventTap tap;
        uint64_t t0 = time_now_ms();
        deliver(report(26, 2, 0xFF, {}));
        EXPECT_EQ(top_name(), "QZ_updata");
        EXPECT_GE(time_now_ms() - t0, 1000u) << "the GUI thread waits 1 s after opening the page";
        EXPECT_EQ(stUIStatus.s8BlindSwitch, 0);
        std::vector<bytes> sent = sent_frames();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(hex(sent[0]), "AA 07 18 00 FF 00 00 C8 EB AA");
        /* The page's own check follows with the notice's event: no battery
         * reported yet, so check value 2. */
        EXPECT_EQ(hex(sent[1]), "AA 07 1A 02 FF 00 02 CE EB AA");

        deliver(report(26, 2, 0xFF, {}));
        // The second notice does not open the page again; the window manager still has one child.
        EXPECT_EQ(widget_count_children(window_manager()), 1);
        // Later notices set the check to 3 and send only the answer frame.
        EXPECT_EQ(stUIStatus.s8Updata_check, 3);
        sent = sent_frames();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(hex(sent[0]), "AA 07 1A 02 FF 00 03 CF EB AA");
        deliver(report(26, 9, 0xFF, {}));
        // Three 57 events are raised across the three update frames.
        EXPECT_EQ(tap.take(), (std::vector<int>{57, 57, 57}));
    });
}

} // namespace
