// The calculation cycle and its result frames, with our calculator library
// behind the binding and the senders and the profiles lock played here.
#include <gtest/gtest.h>
#include <math.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "ballistic_fbc.h"
#include "ballistic_thread.h"
#include "qel_dev_status.h"

static int g_lock_depth;
static int g_lock_taken;
struct Sent {
    int to_media;
    uint8_t type;
    std::vector<uint8_t> frame;
};
static std::vector<Sent> g_sent;

void vesk_profiles_lock(void)
{
    EXPECT_EQ(0, g_lock_depth);
    g_lock_depth++;
    g_lock_taken++;
}
void vesk_profiles_unlock(void) { g_lock_depth--; }
int vesk_debug_enabled(void) { return 0; }
int vesk_dynamic_bc_get(void) { return 0; }
int Msgtext_App_To_Ui(uint8_t type, uint32_t length, const uint8_t *frame)
{
    g_sent.push_back({0, type, std::vector<uint8_t>(frame, frame + length)});
    return 1;
}
int Msgtext_App_To_Media(uint8_t type, uint32_t length, const uint8_t *frame)
{
    g_sent.push_back({1, type, std::vector<uint8_t>(frame, frame + length)});
    return 1;
}

namespace {

Info_ballistics profile()
{
    Info_ballistics b = {};
    b.ballistics_sw = 1;
    b.target.range = 3000;
    b.target.shootingAngle = 2.5;
    b.wind = {0, 0};
    b.atmosphere = {0, 760, 15, 0};
    b.gun.bullet = {31.2, 7.82, 175, 0.243, G7, 792.48, {0, 760, 15, 0}, 0, MOA, 0, 0, 0, 0};
    b.gun.scope = {100, 109, 38.1, MOA, 0.25, 0.25};
    b.gun.riflingRange = 10;
    b.gun.direction = RIGHT;
    b.corioliseffect = {0, 215.5, 0};
    return b;
}

Info_ballistics profile_with_wind(double speed)
{
    Info_ballistics b = profile();
    b.wind = {90, speed};
    return b;
}

float f32_at(const std::vector<uint8_t> &f, size_t off)
{
    float v;
    memcpy(&v, &f[off], 4);
    return v;
}

// The frame as a peer checks it: layout, checksum and trailer.
void expect_result_frame(const std::vector<uint8_t> &f, float moaV, float moaH, float distance, float pitch,
                         float azimuth)
{
    ASSERT_EQ(29u, f.size());
    const uint8_t head[] = {0xAA, 0x1A, 0x1B, 0x0A, 0x00, 0x80};
    EXPECT_EQ(0, memcmp(head, f.data(), sizeof(head)));
    unsigned sum = 0;
    for (int i = 0; i < 26; i++) sum += f[i];
    EXPECT_EQ((uint8_t)sum, f[26]);
    EXPECT_EQ(0xEB, f[27]);
    EXPECT_EQ(0xAA, f[28]);
    EXPECT_FLOAT_EQ(moaV, f32_at(f, 6));
    EXPECT_FLOAT_EQ(moaH, f32_at(f, 10));
    EXPECT_FLOAT_EQ(distance, f32_at(f, 14));
    EXPECT_FLOAT_EQ(pitch, f32_at(f, 18));
    EXPECT_FLOAT_EQ(azimuth, f32_at(f, 22));
}

class BallisticThread : public testing::Test {
protected:
    void SetUp() override
    {
        g_sent.clear();
        g_lock_taken = 0;
        memset(&qel_ballistics, 0, sizeof(qel_ballistics));
        for (Info_ballistics &b : qel_ballistics.ballistics) b = profile();
        qel_dev_status.s8CompassAutoAngleSwitch = 0;
        vesk_ballistics_readout_clear(); /* also forgets an angle typed in an earlier test */
        vesk_ballistics_request_drop();
        FBC_params_init();
    }
    // The hold the library gives for a profile and live inputs.
    void library_hold(Info_ballistics b, int range, double angle, double azimuth, double *drop, double *windage)
    {
        ASSERT_EQ(0, Qel_ballistics_FBC_Calculator(b, range, -1, angle, azimuth, drop, windage));
    }
    // What the shooter or the scope does, then a calculation with the
    // inclinometer at pitch_now: the frame both peers get carries distance
    // and angle and the library's hold for them.
    struct ShotStep {
        const char *what;
        void (*act)(void);
        float pitch_now;
        float distance, angle;
    };
    void expect_shots(const std::vector<ShotStep> &steps)
    {
        for (const ShotStep &s : steps) {
            SCOPED_TRACE(s.what);
            s.act();
            vesk_ballistics_request(VESK_BALLISTICS_RECALC);
            g_sent.clear();
            ASSERT_EQ(1, vesk_ballistics_cycle(s.pitch_now, 0));
            ASSERT_EQ(2u, g_sent.size());
            double drop, windage;
            library_hold(qel_ballistics.ballistics[0], (int)lroundf(s.distance * 10), s.angle, -1, &drop, &windage);
            expect_result_frame(g_sent[0].frame, (float)drop, (float)-windage, s.distance, s.angle, 215.5f);
            EXPECT_EQ(g_sent[0].frame, g_sent[1].frame) << "the media process hears the same";
        }
    }
};

TEST_F(BallisticThread, RangefinderDistanceGivesTheLibrarysHold)
{
    qel_ballistics.u8CurrentBallistics = 2;
    qel_ballistics.ballistics[2].wind = {270, 4}; // from the left: drifts right
    vesk_ballistics_new_distance(4567, NAN);
    EXPECT_EQ(1, vesk_ballistics_cycle(3.25f, 77.0f));
    const vesk_ballistics_pending after = vesk_ballistics_pending_get();
    EXPECT_EQ(0, after.refresh);
    EXPECT_EQ(0, after.from_lrf);
    EXPECT_EQ(4567, after.distance_now);
    EXPECT_EQ(0, vesk_ballistics_cycle(3.25f, 77.0f)) << "one request, one solution";
    double drop, windage;
    library_hold(qel_ballistics.ballistics[2], 4567, 3.25f, -1, &drop, &windage);
    EXPECT_LT(drop, -5.0) << "the impact lies low";
    EXPECT_LT(windage, -0.5) << "the drift to the right is held left";
    ASSERT_EQ(2u, g_sent.size());
    EXPECT_EQ(0, g_sent[0].to_media);
    EXPECT_EQ(MSGQ_COMMAND_APP_TO_UI, g_sent[0].type);
    EXPECT_EQ(1, g_sent[1].to_media);
    EXPECT_EQ(MSGQ_COMMAND_APP_TO_MEDIA, g_sent[1].type);
    expect_result_frame(g_sent[0].frame, (float)drop, (float)-windage, 456.7f, 3.25f, 215.5f);
    EXPECT_EQ(g_sent[0].frame, g_sent[1].frame);
    EXPECT_FLOAT_EQ(456.7f, qel_dev_status.f_distance_4ballistics);
    EXPECT_EQ(drop, g_ballistics_result.moaV);
    EXPECT_EQ(-windage, g_ballistics_result.moaH);
    EXPECT_EQ(0, g_ballistics_result.mradV);
    EXPECT_EQ(0, g_lock_depth);
}

TEST_F(BallisticThread, CompassAzimuthOnlyWithCoriolisAndAutoAngle)
{
    struct Row {
        char coriolis;
        char auto_angle;
        float azimuth;
    };
    const Row rows[] = {{1, 1, 77.0f}, {1, 0, 215.5f}, {0, 1, 215.5f}};
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.coriolis) << int(r.auto_angle));
        g_sent.clear();
        qel_ballistics.ballistics[0].corioliseffect.CoriolisEffectSwitch = r.coriolis;
        qel_dev_status.s8CompassAutoAngleSwitch = r.auto_angle;
        vesk_ballistics_new_distance(8000, NAN);
        ASSERT_EQ(1, vesk_ballistics_cycle(-1.5f, 77.0f));
        ASSERT_EQ(2u, g_sent.size());
        EXPECT_FLOAT_EQ(r.azimuth, f32_at(g_sent[0].frame, 22));
        EXPECT_FLOAT_EQ(800.0f, f32_at(g_sent[0].frame, 14));
        EXPECT_FLOAT_EQ(-1.5f, f32_at(g_sent[0].frame, 18));
    }
}

bool is_no_solution(const std::vector<uint8_t> &f) { return isnan(f32_at(f, 6)) && isnan(f32_at(f, 10)); }

// Whatever raised the calculation, the hold sent is the solution for the
// distance on the read-out, with the inclination measured with it; with no
// distance there, or one the calculator refuses, both peers get the
// no-solution frame (quiet-NaN holds) and never the profile's own target.
TEST_F(BallisticThread, TheHoldIsAlwaysForTheReadOut)
{
    const struct {
        const char *what;
        int readout_dm;      // 0: the read-out shows "----"
        float solved_before; // pitch of an earlier solution of the same read-out, or NAN
        bool cleared;        // a measurement started or failed after it
        int current;         // profile in use
        float pitch_now;
        bool solution;
        float distance, angle; // in the frame
    } rows[] = {
        {"boot: nothing measured yet", 0, NAN, false, 0, 1.0f, false, 0, 0},
        {"a new range", 5234, NAN, false, 0, 2.0f, true, 523.4f, 2.0f},
        {"an editor later: the measured angle stays", 5234, 2.0f, false, 0, 7.0f, true, 523.4f, 2.0f},
        {"a group switch later", 5234, 2.0f, false, 3, 7.0f, true, 523.4f, 2.0f},
        {"beyond the calculator's reach", 35000, NAN, false, 0, 0.0f, false, 3500.0f, 0.0f},
        {"a measurement failed or started", 5234, 2.0f, true, 0, 2.0f, false, 0, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        for (Info_ballistics &b : qel_ballistics.ballistics) b = profile();
        for (Info_ballistics &b : qel_ballistics.ballistics) b.target.range = 914; // the stored target
        qel_ballistics.ballistics[3].gun.bullet.velocity = 700;                    // group D shoots slower
        qel_ballistics.u8CurrentBallistics = 0;
        if (r.readout_dm > 0)
            vesk_ballistics_new_distance(r.readout_dm, NAN);
        else
            vesk_ballistics_readout_clear();
        if (!isnan(r.solved_before)) {
            vesk_ballistics_request(VESK_BALLISTICS_RECALC);
            ASSERT_EQ(1, vesk_ballistics_cycle(r.solved_before, 0));
        }
        if (r.cleared) vesk_ballistics_readout_clear();
        qel_ballistics.u8CurrentBallistics = (uint8_t)r.current;
        g_sent.clear();
        vesk_ballistics_request(VESK_BALLISTICS_RECALC);
        ASSERT_EQ(1, vesk_ballistics_cycle(r.pitch_now, 0));
        ASSERT_EQ(2u, g_sent.size());
        EXPECT_EQ(g_sent[0].frame, g_sent[1].frame) << "the media process hears the same";
        EXPECT_FLOAT_EQ(r.distance, f32_at(g_sent[0].frame, 14));
        EXPECT_FLOAT_EQ(r.angle, f32_at(g_sent[0].frame, 18));
        if (!r.solution) {
            EXPECT_TRUE(is_no_solution(g_sent[0].frame));
            continue;
        }
        double drop, windage;
        library_hold(qel_ballistics.ballistics[r.current], r.readout_dm, r.angle, -1, &drop, &windage);
        expect_result_frame(g_sent[0].frame, (float)drop, (float)-windage, r.distance, r.angle, 215.5f);
    }
}

// The shooter's own input wins until the scope measures again: a typed
// shot angle is solved with and reported, through editors and a typed
// distance, and the next measurement brings the inclinometer's angle back.
TEST_F(BallisticThread, ATypedAngleStandsUntilTheNextMeasurement)
{
    expect_shots({
        {"a new range", [] { vesk_ballistics_new_distance(5234, NAN); }, 0.0f, 523.4f, 0.0f},
        {"an angle typed", [] { vesk_ballistics_readout_angle_set(30.0f); }, 0.0f, 523.4f, 30.0f},
        {"an editor later", [] {}, 5.0f, 523.4f, 30.0f},
        {"a distance typed", [] { vesk_ballistics_readout_set(6000); }, 5.0f, 600.0f, 30.0f},
        {"no angle beyond straight down", [] { vesk_ballistics_readout_angle_set(-120.0f); }, 5.0f, 600.0f, 30.0f},
        {"the next range", [] { vesk_ballistics_new_distance(5234, NAN); }, -4.0f, 523.4f, -4.0f},
        {"a typed angle, then a measurement that fails",
         [] {
             vesk_ballistics_readout_angle_set(12.5f);
             vesk_ballistics_readout_clear();
             vesk_ballistics_readout_set(5234);
         },
         6.0f, 523.4f, 6.0f},
        {"an angle typed with no distance shown, then a typed distance",
         [] {
             vesk_ballistics_readout_clear();
             vesk_ballistics_readout_angle_set(-7.5f);
             vesk_ballistics_readout_set(4000);
         },
         6.0f, 400.0f, -7.5f},
    });
}

// A range is solved with the bore's angle when it was measured, however
// much later the solve comes and wherever the bore points then: ballistics
// switched on after the range, a distance typed to correct it; an angle no
// shot can have leaves it to the solve.
TEST_F(BallisticThread, ARangeIsSolvedWithTheAngleMeasuredWithIt)
{
    expect_shots({
        {"ranged 30 degrees down with ballistics off, levelled, switched on",
         [] {
             qel_ballistics.ballistics[0].ballistics_sw = 0;
             vesk_ballistics_new_distance(6000, -30.0f);
             EXPECT_EQ(0, vesk_ballistics_pending_get().refresh) << "nothing is solved while off";
             qel_ballistics.ballistics[0].ballistics_sw = 1;
         },
         0.0f, 600.0f, -30.0f},
        {"a distance typed to correct it", [] { vesk_ballistics_readout_set(6100); }, 0.0f, 610.0f, -30.0f},
        {"the next range", [] { vesk_ballistics_new_distance(5234, 4.0f); }, -8.0f, 523.4f, 4.0f},
        {"no angle measured", [] { vesk_ballistics_new_distance(5234, NAN); }, 7.0f, 523.4f, 7.0f},
        {"an angle beyond straight up", [] { vesk_ballistics_new_distance(5234, 95.0f); }, -2.0f, 523.4f, -2.0f},
    });
}

TEST_F(BallisticThread, SwitchOfProfileZeroRules)
{
    qel_ballistics.ballistics[0].ballistics_sw = 0;
    qel_ballistics.u8CurrentBallistics = 2;
    vesk_ballistics_request(VESK_BALLISTICS_RECALC);
    EXPECT_EQ(0, vesk_ballistics_cycle(0, 0));
    EXPECT_EQ(0, vesk_ballistics_pending_get().refresh);
    qel_ballistics.ballistics[0].ballistics_sw = 1;
    EXPECT_EQ(0, vesk_ballistics_cycle(0, 0)) << "a request met with the switch off is forgotten";
    qel_ballistics.ballistics[0].ballistics_sw = 0;
    EXPECT_TRUE(g_sent.empty());
    // A calculation whose switch reads off when it ends sends nothing.
    Qel_ballistics_CalcResult_FBC(profile(), 5000, -1, 100, -1);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_NE(0, g_ballistics_result.moaV);
}

// A zero offset moves the mark as the offset page reads: a positive
// vertical one up (the frame's vertical value grows), a positive horizontal
// one right (the frame's horizontal value grows), by the offset in MOA,
// from the pair of the unit in force.
TEST_F(BallisticThread, AZeroOffsetMovesTheMarkUpAndRight)
{
    Info_ballistics b = profile();
    b.wind = {270, 4}; // from the left
    double drop, windage;
    library_hold(b, -1, 100, -1, &drop, &windage);
    const struct {
        const char *name;
        ScopeUnit unit;
        double v_moa, v_mrad, h_moa, h_mrad;
        double up, right; // MOA the mark moves
    } rows[] = {
        {"up and right, in MOA", MOA, 1.0, 0.29, 0.5, 0.145, 1.0, 0.5},
        {"down and left, in MOA", MOA, -2.0, -0.58, -1.5, -0.44, -2.0, -1.5},
        {"up and left, in mrad", MRAD, 3.44, 1.0, -1.72, -0.5, 3.44, -1.72},
        {"down and right, in mrad", MRAD, -1.72, -0.5, 3.44, 1.0, -1.72, 3.44},
        {"one field of a pair unset: none", MOA, 1.0, 0, 0, 0.5, 0, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        g_sent.clear();
        Info_bullet &u = b.gun.bullet;
        u.zeroOffsetUnit = r.unit;
        u.zeroOffsetVerticalMOA = r.v_moa;
        u.zeroOffsetVerticalMRAD = r.v_mrad;
        u.zeroOffsetHorizontalMOA = r.h_moa;
        u.zeroOffsetHorizontalMRAD = r.h_mrad;
        Qel_ballistics_CalcResult_FBC(b, -1, -1, 100, -1);
        ASSERT_EQ(2u, g_sent.size());
        EXPECT_NEAR(drop + r.up, f32_at(g_sent[0].frame, 6), 1e-4);
        EXPECT_NEAR(-windage + r.right, f32_at(g_sent[0].frame, 10), 1e-4);
    }
}

TEST_F(BallisticThread, AProfileTheLibraryRefusesSaysThereIsNoSolution)
{
    Info_ballistics b = profile();
    Qel_ballistics_CalcResult_FBC(b, -1, -1, 100, -1);
    ASSERT_EQ(2u, g_sent.size());
    // A profile the library refuses: the last hold was for another shot,
    // so both peers hear there is none for the distance asked.
    g_sent.clear();
    b.gun.bullet.dragFunction = GC;
    Qel_ballistics_CalcResult_FBC(b, 4200, -1, 100, -1);
    ASSERT_EQ(2u, g_sent.size());
    EXPECT_TRUE(is_no_solution(g_sent[0].frame));
    EXPECT_FLOAT_EQ(420.0f, f32_at(g_sent[0].frame, 14));
    Result_ballistics after;
    Qel_ballistics_getResult_FBC(&after);
    EXPECT_TRUE(isnan(after.moaV) && isnan(after.moaH));
    EXPECT_EQ(0, Qel_ballistics_getResult_FBC(nullptr));
}

// The phone solved for its own distance: after its import the scope solves
// again for its read-out, with the profiles the import left.
TEST_F(BallisticThread, PhoneResultIsSolvedAgainForTheReadOut)
{
    Info_ballistics working = profile();
    working.target.range = 6543;
    Qel_ballistics_paramsSave_FBC(&working);
    vesk_ballistics_readout_set(5234);
    Result_ballistics r = {1.5, 2.5, 0.4, 0.7, 0, 0, 0, 0};
    set_ballistics_result_from_mobile_app(&r);
    EXPECT_TRUE(g_sent.empty()) << "the phone's hold is never shown";
    ASSERT_EQ(1, vesk_ballistics_pending_get().refresh);
    ASSERT_EQ(1, vesk_ballistics_cycle(1.0f, 0));
    ASSERT_EQ(2u, g_sent.size());
    EXPECT_FLOAT_EQ(523.4f, f32_at(g_sent[0].frame, 14));
    EXPECT_FALSE(is_no_solution(g_sent[0].frame));
    g_sent.clear();
    qel_ballistics.ballistics[0].ballistics_sw = 0;
    set_ballistics_result_from_mobile_app(&r);
    EXPECT_EQ(0, vesk_ballistics_pending_get().refresh);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(BallisticThread, CurrentProfileCopy)
{
    Info_ballistics out;
    qel_ballistics.u8CurrentBallistics = 5;
    qel_ballistics.ballistics[5].target.range = 777;
    EXPECT_EQ(1, Qel_ballistics_getParams_FBC(&out));
    EXPECT_EQ(777, out.target.range);
    qel_ballistics.u8CurrentBallistics = 6;
    EXPECT_EQ(0, Qel_ballistics_getParams_FBC(&out));
    EXPECT_EQ(0, Qel_ballistics_getParams_FBC(nullptr));
    EXPECT_EQ(0, g_lock_depth);
}

} // namespace

TEST_F(BallisticThread, TheHoldOverUsesTheProfilesWindWhateverTheWindMeterSays)
{
    // The meter's reading has no unit and no direction: the solution takes
    // the profile's own wind, the switch on or off, a reading or none.
    for (Info_ballistics &b : qel_ballistics.ballistics) b.wind = {90, 2}; // from the right, 2 m/s in the profile
    double drop, windage;
    ASSERT_EQ(0, Qel_ballistics_FBC_Calculator(profile_with_wind(2), 6000, -1, 0.0, -1, &drop, &windage));
    ASSERT_GT(fabs(windage), 0.1) << "the profile's wind moves the bullet";
    struct Row {
        char wind_switch;
        int meter;
        int from_lrf;
    };
    const Row rows[] = {{0, 9, 1}, {1, 9, 1}, {1, 0, 1}, {1, 45, 1}, {1, -3, 1}, {1, 9, 0}};
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "switch " << int(r.wind_switch) << ", meter " << r.meter << ", range "
                                        << (r.from_lrf ? "measured" : "raised by an edit"));
        g_sent.clear();
        qel_dev_status.s8WindBalSwitch = r.wind_switch;
        qel_dev_status.wind_speed_now = r.meter;
        if (r.from_lrf) {
            vesk_ballistics_new_distance(6000, NAN);
        } else {
            vesk_ballistics_readout_set(6000);
            vesk_ballistics_request(VESK_BALLISTICS_RECALC);
        }
        for (Info_ballistics &b : qel_ballistics.ballistics) {
            b.target.range = 6000; // the range and angle of the calculation above
            b.target.shootingAngle = 0;
        }
        ASSERT_EQ(1, vesk_ballistics_cycle(0.0f, 0.0f));
        ASSERT_EQ(2u, g_sent.size());
        EXPECT_FLOAT_EQ((float)-windage, f32_at(g_sent[0].frame, 10));
    }
}

// Who may raise a recalculation, and what the thread then solves for: a
// distance from the rangefinder comes with its request, a measurement
// started or failed with the request that says no hold stands.
TEST_F(BallisticThread, RequestsRaiseTheRefreshAsTheirCauseAllows)
{
    const struct {
        const char *what;
        void (*raise)(void);
        int switch_on;
        int refresh, from_lrf;
        int readout_dm; // what the read-out then shows, 0 for "----"
        int distance_now;
    } rows[] = {
        {"setting, switch off", [] { vesk_ballistics_request(VESK_BALLISTICS_RECALC); }, 0, 1, 0, 1111, 1111},
        {"setting, switch on", [] { vesk_ballistics_request(VESK_BALLISTICS_RECALC); }, 1, 1, 0, 1111, 1111},
        {"wind, switch off", [] { vesk_ballistics_request(VESK_BALLISTICS_RECALC_IF_ON); }, 0, 0, 0, 1111, 1111},
        {"wind, switch on", [] { vesk_ballistics_request(VESK_BALLISTICS_RECALC_IF_ON); }, 1, 1, 0, 1111, 1111},
        {"distance, switch off", [] { vesk_ballistics_new_distance(2345, NAN); }, 0, 0, 0, 2345, 2345},
        {"distance, switch on", [] { vesk_ballistics_new_distance(2345, NAN); }, 1, 1, 1, 2345, 2345},
        {"measuring, switch off", [] { vesk_ballistics_readout_clear(); }, 0, 0, 0, 0, 1111},
        {"measuring, switch on", [] { vesk_ballistics_readout_clear(); }, 1, 1, 0, 0, 1111},
    };
    for (const auto &r : rows) {
        qel_ballistics.ballistics[0].ballistics_sw = 1;
        vesk_ballistics_new_distance(1111, NAN);
        vesk_ballistics_request_drop();
        qel_ballistics.ballistics[0].ballistics_sw = (char)r.switch_on;
        r.raise();
        const vesk_ballistics_pending p = vesk_ballistics_pending_get();
        EXPECT_EQ(r.refresh, p.refresh) << r.what;
        EXPECT_EQ(r.from_lrf, p.from_lrf) << r.what;
        EXPECT_EQ(r.distance_now, p.distance_now) << r.what;
        const vesk_ballistics_readout shown = vesk_ballistics_readout_get();
        EXPECT_EQ(r.readout_dm != 0, shown.shown) << r.what;
        EXPECT_EQ(r.readout_dm, shown.range_dm) << r.what;
        EXPECT_EQ(0, g_lock_depth) << r.what;
    }
}

// The thread's wait ends on a request, also one made while it was solving,
// long before its own limit; the bound here is generous, never a speed check.
TEST_F(BallisticThread, AWaitEndsOnARequest)
{
    const int never_ms = 600000;
    vesk_ballistics_wait_request(0); /* forget requests of earlier tests */
    for (int made_before : {0, 1}) {
        if (made_before) vesk_ballistics_request(VESK_BALLISTICS_RECALC);
        auto waited = std::async(std::launch::async, [&] { vesk_ballistics_wait_request(never_ms); });
        if (!made_before) vesk_ballistics_request(VESK_BALLISTICS_RECALC);
        EXPECT_EQ(std::future_status::ready, waited.wait_for(std::chrono::seconds(30)))
            << (made_before ? "request before the wait" : "request during the wait");
        if (waited.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            vesk_ballistics_request(VESK_BALLISTICS_RECALC); /* let it end */
        }
        waited.get();
    }
}
