// The phone's exchange files against the six profiles of a unit's files:
// which keys reach all six and which the current one, the conversions, the
// four result values, the export's lines, a round trip, and files that
// must change nothing.
#include "bccal.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ballistic_fbc.h"
#include "ballistic_request.h"
#include "ballistic_thread.h"
#include "ballistic_units.h"
#include "hold_check.h"
#include "log_keep_terminal.h"
#include "persist_fixture.h"
#include "qel_dev_status.h"
#include "vesk_log.h"
#include "vesk_persist.h"

namespace {

/* The logger writes into a folder of the suite's own, read back below. */
vesk_log_to_folder g_log;

// Returns the whole text the suite's logger has written so far, so a search sees every earlier
// test's lines as well as this one's.
std::string logged() { return g_log.logged(); }

// Polls instead of reading once so that a line that reaches the log folder a little after the
// import returns is still found: 500 tries 10 ms apart, about five seconds, before it answers
// false.
bool wait_logged(const std::string &needle)
{
    for (int i = 0; i < 500; i++) {
        if (logged().find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Each test gets a folder of its own and a persist store started on it. The profiles that store
// loads are copied into the globals the import and export work on, so no test sees another's
// edits.
class Exchange : public ::testing::Test {
protected:
    // The logger is started once for the whole suite and stopped after it. That is why a log
    // search can also match lines left by earlier tests.
    static void SetUpTestSuite() { ASSERT_EQ(g_log.start(), 0); }
    static void TearDownTestSuite() { g_log.stop(); }

    // Test folder holding the store's files and the usrdata folder where the phone's exchange
    // files lie.
    PersistDir dir;
    // Filled by vesk_persist_start with the ballistics and cursor sets it loaded; zero-initialised
    // so nothing stale is read if the start fails.
    vesk_persist_profiles profiles = {};
    // Path of the upload name the import reads, set in SetUp.
    std::string file;

    void SetUp() override
    {
        dir.create();
        // The store gets empty hooks, so none of its callbacks run in these tests.
        vesk_persist_paths p = dir.paths();
        vesk_persist_hooks hooks = {};
        ASSERT_EQ(vesk_persist_start(&p, &hooks, &qel_dev_status, &profiles), 0);
        // The globals start from what the store loaded, not from the previous test's values.
        qel_ballistics = profiles.vesk_ballistics;
        qel_ir_cursor = profiles.vesk_cursor;
        // The result values are cleared so the result and refusal tests see only what this test's
        // import wrote; the refusal test expects moaV to stay 0.
        memset(&g_ballistics_result, 0, sizeof g_ballistics_result);
        // The upload lands under this name in usrdata; import() writes its text there before every
        // call.
        file = dir.root + "/usrdata/http_send_bccalfile.txt";
    }
    void TearDown() override
    {
        // The store is stopped before its folder is deleted.
        vesk_persist_stop(2000);
        dir.remove();
    }

    // Sets the current ballistics profile and the current cursor group to the same index. The
    // tests that check the zero point read group[index] of the cursor alongside ballistics[index].
    void current(unsigned index)
    {
        qel_ballistics.u8CurrentBallistics = (uint8_t)index;
        qel_ir_cursor.u8CurrentGroup = (uint8_t)index;
    }
    // Writes the text as the phone's file and imports it. Returns the import's code: 0, or a
    // negative errno such as -EINVAL, -EFBIG or -ECANCELED, as the tests below expect.
    int import(const std::string &text)
    {
        write_text(file, text);
        return vesk_bccal_import_from(file.c_str());
    }
    // Reference into the global set, so a test's edits here are what the import and export see.
    Info_ballistics &profile(int i) { return qel_ballistics.ballistics[i]; }
};

TEST_F(Exchange, TargetDistanceReachesEveryProfileWithinItsLimits)
{
    // Profile 3 is current, so the range reaching all six profiles shows it is not written to the
    // current one only.
    current(3);
    // Count of accepted profile edits before the import; a rise shows the import handed the
    // profiles to the store.
    const uint64_t before = persist_accepted(VESK_PERSIST_PROFILES);
    // 2500 m is held in tenths of a metre: 2500 × 10 = 25000.
    ASSERT_EQ(import("[bccal]\ntarget_distance=2500\n"), 0);
    for (int i = 0; i < 6; i++) EXPECT_EQ(profile(i).target.range, 25000) << "profile " << i;
    EXPECT_GT(persist_accepted(VESK_PERSIST_PROFILES), before) << "the profiles are staged";
    // The flush must succeed, so the staged profiles can be written.
    EXPECT_EQ(vesk_persist_flush(5000), 0);

    // 4000 m is past the 3000 m limit: the line is refused and every profile keeps 25000.
    ASSERT_EQ(import("[bccal]\ntarget_distance=4000\n"), 0);
    for (int i = 0; i < 6; i++) EXPECT_EQ(profile(i).target.range, 25000) << "refused, profile " << i;
    // 123.45 m is 1234.5 tenths and is stored as 1234. The fraction is cut off, not rounded up to
    // 1235.
    ASSERT_EQ(import("[bccal]\ntarget_distance=123.45\n"), 0);
    for (int i = 0; i < 6; i++) EXPECT_EQ(profile(i).target.range, 1234) << "truncated, profile " << i;
    // A negative distance is below the 0 limit and is refused, so 1234 stays.
    ASSERT_EQ(import("[bccal]\ntarget_distance=-5\n"), 0);
    for (int i = 0; i < 6; i++) EXPECT_EQ(profile(i).target.range, 1234) << "refused, profile " << i;
}

TEST_F(Exchange, BulletValuesReachTheCurrentProfileOnly)
{
    // Profile 2 is current; the bullet lines must change it alone.
    current(2);
    // A copy of all six profiles, to compare the other bullets with byte by byte.
    Qel_IR_Ballistics before = qel_ballistics;
    ASSERT_EQ(import("[bccal]\ngun_bullet_weight=10\ngun_bullet_muzzleVelocity=850\n"
                     "gun_bullet_zeroingWeather_temperature=-5\ngun_bullet_isOpenzeroingWeather=true\n"),
              0);
    // The file's weight is in grams and the field holds grains: 10 × 15.432 = 154.32.
    EXPECT_NEAR(profile(2).gun.bullet.weight, 154.32, 1e-9);
    EXPECT_EQ(profile(2).gun.bullet.velocity, 850);
    EXPECT_EQ(profile(2).gun.bullet.atmosphere.temperature, -5.0f);
    // The word true in the file is stored as 1.
    EXPECT_EQ(profile(2).gun.bullet.isOpenAtmosphere, 1);
    // Every other profile's bullet must be byte for byte as it was before the import.
    for (int i : {0, 1, 3, 4, 5})
        EXPECT_EQ(memcmp(&profile(i).gun.bullet, &before.ballistics[i].gun.bullet, sizeof(Info_bullet)), 0) << i;
}

TEST_F(Exchange, OffsetsAreHeldInBothUnits)
{
    // No current() call: the offsets are common values and reach all six profiles whichever one is
    // current.
    ASSERT_EQ(import("[bccal]\ngun_bullet_zeroOffsetUnit=mrad\ngun_bullet_zeroOffsetVertical=1\n"
                     "gun_bullet_zeroOffsetHorizontal=-0.5\ngun_scope_unit=x\n"),
              0);
    // With the mrad unit line, the file's offsets are read as mrad and also held in MOA at 3.44
    // MOA per mrad: 1 gives 3.44 and -0.5 gives -1.72.
    for (int i = 0; i < 6; i++) {
        const Info_bullet &b = profile(i).gun.bullet;
        EXPECT_EQ(b.zeroOffsetUnit, MRAD) << i;
        EXPECT_DOUBLE_EQ(b.zeroOffsetVerticalMRAD, 1) << i;
        EXPECT_DOUBLE_EQ(b.zeroOffsetVerticalMOA, 3.44) << i;
        EXPECT_DOUBLE_EQ(b.zeroOffsetHorizontalMRAD, -0.5) << i;
        EXPECT_DOUBLE_EQ(b.zeroOffsetHorizontalMOA, -1.72) << i;
        EXPECT_EQ(profile(i).gun.scope.unit, MRAD) << i;
    }
    // With the moa unit line, 3.44 is read as MOA and gives back 3.44 / 3.44 = 1 mrad.
    ASSERT_EQ(import("[bccal]\ngun_bullet_zeroOffsetUnit=moa\ngun_bullet_zeroOffsetVertical=3.44\ngun_scope_unit=0\n"),
              0);
    for (int i = 0; i < 6; i++) {
        EXPECT_DOUBLE_EQ(profile(i).gun.bullet.zeroOffsetVerticalMOA, 3.44) << i;
        EXPECT_DOUBLE_EQ(profile(i).gun.bullet.zeroOffsetVerticalMRAD, 1) << i;
        EXPECT_EQ(profile(i).gun.scope.unit, MOA) << i;
    }
}

TEST_F(Exchange, WordsAndTheirConversions)
{
    // Every row is checked on profile 1, the current one.
    current(1);
    // One import per row: the line, an accessor for the field it should set in profile 1, and the
    // value that field must then hold.
    const struct {
        const char *line;
        int (*got)(Info_ballistics &b);
        int want;
    } rows[] = {
        {"gun_bullet_dragModel=g1", [](Info_ballistics &b) { return b.gun.bullet.dragFunction; }, 0},
        {"gun_bullet_dragModel=g2", [](Info_ballistics &b) { return b.gun.bullet.dragFunction; }, 1},
        {"gun_bullet_dragModel=g5", [](Info_ballistics &b) { return b.gun.bullet.dragFunction; }, 2},
        {"gun_bullet_dragModel=g6", [](Info_ballistics &b) { return b.gun.bullet.dragFunction; }, 3},
        {"gun_bullet_dragModel=g8", [](Info_ballistics &b) { return b.gun.bullet.dragFunction; }, 5},
        {"gun_bullet_dragModel=g7", [](Info_ballistics &b) { return b.gun.bullet.dragFunction; }, 4},
        {"gun_bullet_dragModel=xyz", [](Info_ballistics &b) { return b.gun.bullet.dragFunction; }, 4},
        {"gun_riflingDirection=left", [](Info_ballistics &b) { return (int)b.gun.direction; }, LEFT},
        {"gun_riflingDirection=1", [](Info_ballistics &b) { return (int)b.gun.direction; }, LEFT},
        {"gun_riflingDirection=right", [](Info_ballistics &b) { return (int)b.gun.direction; }, RIGHT},
        {"spinDrift=false", [](Info_ballistics &b) { return (int)b.spinDriftOpt; }, 0},
        {"spinDrift=true", [](Info_ballistics &b) { return (int)b.spinDriftOpt; }, 1},
        {"spinDrift=0", [](Info_ballistics &b) { return (int)b.spinDriftOpt; }, 0},
        {"spinDrift=1", [](Info_ballistics &b) { return (int)b.spinDriftOpt; }, 1},
        {"wind_direction=-90", [](Info_ballistics &b) { return (int)lround(b.wind.angle); }, 270},
        {"wind_direction = 45", [](Info_ballistics &b) { return (int)lround(b.wind.angle); }, 45},
        {"target_angle=12.4 degrees", [](Info_ballistics &b) { return (int)lround(b.target.shootingAngle); }, 12},
        {"target_angle=abc", [](Info_ballistics &b) { return (int)lround(b.target.shootingAngle); }, 12},
        {"target_angle=nan", [](Info_ballistics &b) { return (int)lround(b.target.shootingAngle); }, 12},
        {"gun_scope_zeroingDistance=99.6", [](Info_ballistics &b) { return (int)b.gun.scope.zeroRange; }, 100},
        {"gun_scope_zeroingDistance=5000", [](Info_ballistics &b) { return (int)b.gun.scope.zeroRange; }, 100},
    };
    // Rows run in order on the same profile, so a refused row expects what the row before left.
    // The abc and nan angle rows expect 12 only because the 12.4 degrees row set it. The 5000
    // zeroing row keeps the 100 that 99.6 gave; that value was rounded, whereas the target
    // distance is cut.
    for (const auto &r : rows) {
        // The line name goes with each failure, so a failing row can be told from the others.
        ASSERT_EQ(import(std::string("[bccal]\n") + r.line + "\n"), 0) << r.line;
        EXPECT_EQ(r.got(profile(1)), r.want) << r.line;
    }
    /* The zero point follows the zeroing distance it took, not one refused. */
    EXPECT_EQ(qel_ir_cursor.group[1].zero[0].u16IrCursorDistance, 100);
}

// Every row sets the same starting value into each of the five fields of all six profiles, imports
// one line and reads the field the row names in profile 4. Where before and want are equal, the
// line left that field alone.
TEST_F(Exchange, WordsAreTakenAsThePhoneWritesThem)
{
    /* The phone writes its words in lower case; another spelling is no
     * word of the file: the words leave the scope's value alone (the drag
     * models, which the scope's own screens write in capitals, are read in
     * either case below). */
    current(4);
    // The before value is written into the drag model, rifling direction, offset unit,
    // open-weather flag and spin-drift option, by casts to each field's type, so whichever field a
    // row reads starts from a known value.
    const struct {
        const char *line;
        int (*got)(Info_ballistics &b);
        int before, want;
    } rows[] = {
        {"gun_riflingDirection=LEFT", [](Info_ballistics &b) { return (int)b.gun.direction; }, RIGHT, RIGHT},
        {"gun_riflingDirection=Right", [](Info_ballistics &b) { return (int)b.gun.direction; }, LEFT, LEFT},
        {"gun_bullet_zeroOffsetUnit=MRAD", [](Info_ballistics &b) { return (int)b.gun.bullet.zeroOffsetUnit; }, MOA,
         MOA},
        {"gun_bullet_isOpenzeroingWeather=TRUE", [](Info_ballistics &b) { return b.gun.bullet.isOpenAtmosphere; }, 0,
         0},
        {"gun_bullet_isOpenzeroingWeather=False", [](Info_ballistics &b) { return b.gun.bullet.isOpenAtmosphere; }, 1,
         1},
        {"spinDrift=FALSE", [](Info_ballistics &b) { return (int)b.spinDriftOpt; }, 0, 1},
        {"spinDrift=falsely", [](Info_ballistics &b) { return (int)b.spinDriftOpt; }, 1, 0},
    };
    // Profiles are reset before every row, so no row depends on the one before.
    for (const auto &r : rows) {
        for (int i = 0; i < 6; i++) {
            Info_ballistics &b = profile(i);
            b.gun.bullet.dragFunction = r.before;
            b.gun.direction = (RiflingDirection)r.before;
            b.gun.bullet.zeroOffsetUnit = (ScopeUnit)r.before;
            b.gun.bullet.isOpenAtmosphere = r.before;
            b.spinDriftOpt = (uint8_t)r.before;
        }
        ASSERT_EQ(import(std::string("[bccal]\n") + r.line + "\n"), 0) << r.line;
        EXPECT_EQ(r.got(profile(4)), r.want) << r.line;
    }
}

/* A drag model of the file is read in either case and stored only when
 * the calculator has a table for it: the profile then gives a hold at
 * 523.4 m ("G1" the hold of g1, not of g7). GC has none and would leave
 * every range without a solution: refused with a line, the bullet keeps
 * its model. Any other token is the g7 model. */
TEST_F(Exchange, ADragModelIsOneTheCalculatorSolvesInEitherCase)
{
    // Profile 2 is current; the drag model is written only to it.
    current(2);
    // A snapshot of the profiles as loaded. Every row starts from it, so the hold solved for one
    // token is not swayed by another row's edits.
    const Qel_IR_Ballistics factory = qel_ballistics;
    // G5 is named only by g5, and no row below uses g5. A refused token therefore shows as the
    // drag model staying G5.
    const int kept = G5; /* named by no token below but "g5" */
    const struct {
        const char *token;
        int want; /* -1: refused, the bullet keeps its model */
    } rows[] = {
        {"g1", G1}, {"G1", G1}, {"g2", G2},  {"G6", G6},  {"G7", G7}, {"G8", G8}, {"gi", GI}, {"Gi", GI},
        {"GS", GS}, {"gs", GS}, {"xyz", G7}, {"g1x", G7}, {"gc", -1}, {"Gc", -1}, {"GC", -1},
    };
    // The first G1 hold found is kept; later G1 rows, including the capital G1, must give the same
    // value.
    double g1_hold = NAN;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.token);
        qel_ballistics = factory;
        current(2);
        profile(2).gun.bullet.dragFunction = kept;
        ASSERT_EQ(import(std::string("[bccal]\ngun_bullet_dragModel=") + r.token + "\n"), 0);
        // A refused token (want -1) must leave G5; any other must store its model. g1x gives G7
        // like any unknown token, so only the whole token names a model.
        EXPECT_EQ(profile(2).gun.bullet.dragFunction, r.want < 0 ? kept : r.want);
        const std::string refusal = std::string("gun_bullet_dragModel=") + r.token + " refused";
        if (r.want < 0) {
            EXPECT_TRUE(wait_logged(refusal)) << logged();
        }
        double v = NAN, h = NAN;
        std::string printed;
        // The profile must be solvable whatever the token did, so a refusal never leaves a model
        // without a solution. The printed text goes with any failure.
        ASSERT_EQ(hold_check_solve(profile(2), &v, &h, &printed), 0) << printed;
        if (r.want == G1 && isnan(g1_hold)) g1_hold = v;
        if (r.want == G1) {
            EXPECT_DOUBLE_EQ(v, g1_hold);
        } else if (r.want == G7) {
            // An unknown token's G7 hold must differ from the G1 hold by more than 1, so the
            // fallback is shown to be a different model and not G1.
            EXPECT_GT(fabs(v - g1_hold), 1.0) << "the g7 hold is another";
        }
    }
    /* The log is written in order: the last refusal there, every line is. */
    for (const auto &r : rows)
        EXPECT_EQ(logged().find(std::string("gun_bullet_dragModel=") + r.token + " refused") != std::string::npos,
                  r.want < 0)
            << r.token;
}

TEST_F(Exchange, DistancesWithinTheirLimitsAreTakenAndTheirYardsFollow)
{
    /* A scope set to yards shows and edits the yard fields: they follow
     * the metres the file brought, as the GUI's own editors keep them. A
     * distance beyond its limits, however written, is refused: the
     * profiles and the zero point keep theirs. */
    current(2);
    // range and zero are in the field's own units: range in tenths of a metre, zero in whole
    // metres, each with its yard value.
    const struct {
        const char *text;
        bool taken;
        short range, range_yard, zero, zero_yard;
    } rows[] = {
        {"[bccal]\ntarget_distance=812.5\ngun_scope_zeroingDistance=200\n", true, 8125, 8885, 200, 218},
        {"[bccal]\ntarget_distance=3000\ngun_scope_zeroingDistance=1500\n", true, 30000, 32767, 1500, 1640},
        {"[bccal]\ntarget_distance=250\ngun_scope_zeroingDistance=1250\n", true, 2500, 2734, 1250, 1367},
        {"[bccal]\ntarget_distance=4000\ngun_scope_zeroingDistance=5000\n", false},
        {"[bccal]\ntarget_distance=1e12\ngun_scope_zeroingDistance=1e12\n", false},
        {"[bccal]\ntarget_distance=1e400\ngun_scope_zeroingDistance=-1e400\n", false},
        {"[bccal]\ntarget_distance=-1e12\ngun_scope_zeroingDistance=10\n", false},
    };
    for (const auto &r : rows) {
        // A copy of both sets, kept for the byte-by-byte comparison when the file is refused.
        const Qel_IR_Ballistics profiles = qel_ballistics;
        const Qel_IR_Cursor cursor = qel_ir_cursor;
        ASSERT_EQ(import(r.text), 0) << r.text;
        if (!r.taken) {
            EXPECT_EQ(memcmp(&profiles, &qel_ballistics, sizeof profiles), 0) << r.text;
            EXPECT_EQ(memcmp(&cursor, &qel_ir_cursor, sizeof cursor), 0) << r.text;
            continue;
        }
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(profile(i).target.range, r.range) << r.text << " profile " << i;
            EXPECT_EQ(profile(i).target.range_yard, r.range_yard) << r.text << " profile " << i;
        }
        EXPECT_EQ(profile(2).gun.scope.zeroRange, r.zero) << r.text;
        EXPECT_EQ(profile(2).gun.scope.zeroRange_yard, r.zero_yard) << r.text;
        // The cursor's zero point for the current group follows the zeroing distance in metres and
        // in yards.
        EXPECT_EQ(qel_ir_cursor.group[2].zero[0].u16IrCursorDistance, r.zero) << r.text;
        EXPECT_EQ(qel_ir_cursor.group[2].zero[0].u16IrCursorDistanceYD, r.zero_yard) << r.text;
    }
    // After the last row: a file without a distance must not recompute profile 2's range in yards,
    // and profile 4, another group, must keep its own zero in yards.
    const short range_yard = profile(2).target.range_yard, other_zero = profile(4).gun.scope.zeroRange_yard;
    ASSERT_EQ(import("[bccal]\nwind_speed=3\n"), 0);
    EXPECT_EQ(profile(2).target.range_yard, range_yard) << "no distance in the file";
    EXPECT_EQ(profile(4).gun.scope.zeroRange_yard, other_zero) << "another group's zero";
}

TEST_F(Exchange, ValuesForEveryProfileAreKeptInTheirLimitsInEveryProfile)
{
    /* Profile 0 carries the values common to all groups, whichever is
     * current: the GUI shows them and the export serves them from there.
     * Values at their limits reach every profile; past them, none. */
    current(3);
    // Every value here is at its limit and is taken.
    ASSERT_EQ(import("[bccal]\nwind_speed=30\ntarget_angle=90\nweather_airPressure=825.1\n"
                     "weather_temperature=-40\ngun_riflingRange=24.02\ngun_bullet_zeroOffsetVertical=99.99\n"),
              0);
    // Every value here is past its limit: each line is refused, so the values from the first
    // import stay.
    ASSERT_EQ(import("[bccal]\nwind_speed=50\ntarget_angle=120\nweather_airPressure=2000\n"
                     "weather_temperature=-60\ngun_riflingRange=40\ngun_bullet_zeroOffsetVertical=150\n"),
              0);
    for (int i = 0; i < 6; i++) {
        const Info_ballistics &b = profile(i);
        EXPECT_EQ(b.wind.speed, 30) << i;
        EXPECT_EQ(b.target.shootingAngle, 90) << i;
        EXPECT_FLOAT_EQ(b.atmosphere.barometer, 825.1f) << i;
        EXPECT_FLOAT_EQ(b.atmosphere.temperature, -40.0f) << i;
        EXPECT_DOUBLE_EQ(b.gun.riflingRange, 24.02) << i;
        EXPECT_DOUBLE_EQ(b.gun.bullet.zeroOffsetVerticalMOA, 99.99) << i;
    }
    char text[4096];
    // The export serves the common values from profile 0 with %f formatting, so the wind and angle
    // come back as 30.000000 and 90.000000.
    ASSERT_GT(vesk_bccal_export_text(&qel_ballistics, text, sizeof text), 0);
    EXPECT_NE(strstr(text, "\nwind_speed=30.000000\n"), nullptr) << text;
    EXPECT_NE(strstr(text, "\ntarget_angle=90.000000\n"), nullptr) << text;
}

/* Every number the phone's file may carry, in the file's unit, with the
 * limits of the GUI editor for its field as the field holds them. Whatever
 * came, the current profile gives a hold at 523.4 m that no offset beyond
 * the offset page's moves, or no solution. */
struct file_row {
    // Key of the phone's file that sets the field.
    const char *key;
    // Lines written ahead of the key; empty unless an offset needs its unit line.
    const char *before; /* lines ahead of it: the unit of an offset */
    double lo, hi;      /* in the file's unit */
    // The limits as the field holds them, in the field's unit: tenths of a metre for the target
    // distance, grains for the weight.
    double stored_lo, stored_hi;
    // Reads the field back from a profile as a double, so one loop covers fields of several types.
    double (*read)(const Info_ballistics &);
};

// A lambda with no capture, so it converts to the plain function pointer that file_row holds.
#define FIELD_OF(expr) [](const Info_ballistics &p) -> double { return expr; }
// The offset limit in mrad: 99.99 MOA / 3.44 = 29.067, written as 29.06.
const double kMrad = 29.06;
const file_row kFileRows[] = {
    {"target_distance", "", 0, 3000, 0, 30000, FIELD_OF(p.target.range)},
    {"target_angle", "", -90, 90, -90, 90, FIELD_OF(p.target.shootingAngle)},
    {"wind_speed", "", 0, 30, 0, 30, FIELD_OF(p.wind.speed)},
    {"coriolisEffect_lat", "", -90, 90, -90, 90, FIELD_OF(p.corioliseffect.lat)},
    {"coriolisEffect_azimuth", "", 0, 359.9, 0, 359.9, FIELD_OF(p.corioliseffect.angle)},
    {"weather_temperature", "", -40, 50, -40, 50, FIELD_OF(p.atmosphere.temperature)},
    {"weather_airPressure", "", 225, 825.1, 225, 825.1, FIELD_OF(p.atmosphere.barometer)},
    {"weather_humidity", "", 0, 99, 0, 99, FIELD_OF(p.atmosphere.relative_humidity)},
    {"gun_riflingRange", "", 3.94, 24.02, 3.94, 24.02, FIELD_OF(p.gun.riflingRange)},
    {"gun_bullet_length", "", 5, 80, 5, 80, FIELD_OF(p.gun.bullet.length)},
    {"gun_bullet_diameter", "", 2.54, 20.3, 2.54, 20.3, FIELD_OF(p.gun.bullet.diameter)},
    {"gun_bullet_weight", "", 1.55 / 15.432, 3086.47 / 15.432, 1.55, 3086.47, FIELD_OF(p.gun.bullet.weight)},
    {"gun_bullet_coefficient", "", 0.05, 2, 0.05, 2, FIELD_OF(p.gun.bullet.ballisticsCoef)},
    {"gun_bullet_muzzleVelocity", "", 100, 1500, 100, 1500, FIELD_OF(p.gun.bullet.velocity)},
    {"gun_bullet_zeroingWeather_temperature", "", -40, 50, -40, 50, FIELD_OF(p.gun.bullet.atmosphere.temperature)},
    {"gun_bullet_zeroingWeather_airPressure", "", 225, 825.1, 225, 825.1, FIELD_OF(p.gun.bullet.atmosphere.barometer)},
    {"gun_bullet_zeroingWeather_humidity", "", 0, 99, 0, 99, FIELD_OF(p.gun.bullet.atmosphere.relative_humidity)},
    {"gun_bullet_zeroOffsetVertical", "gun_bullet_zeroOffsetUnit=moa\n", -99.99, 99.99, -99.99, 99.99,
     FIELD_OF(p.gun.bullet.zeroOffsetVerticalMOA)},
    {"gun_bullet_zeroOffsetVertical", "gun_bullet_zeroOffsetUnit=mrad\n", -kMrad, kMrad, -kMrad, kMrad,
     FIELD_OF(p.gun.bullet.zeroOffsetVerticalMRAD)},
    {"gun_bullet_zeroOffsetHorizontal", "gun_bullet_zeroOffsetUnit=mrad\n", -kMrad, kMrad, -kMrad, kMrad,
     FIELD_OF(p.gun.bullet.zeroOffsetHorizontalMRAD)},
    {"gun_scope_zeroingDistance", "", 11, 1500, 11, 1500, FIELD_OF(p.gun.scope.zeroRange)},
    {"gun_scope_height", "", 0, 250, 0, 250, FIELD_OF(p.gun.scope.sightHeightOverBore)},
};

/* The phone is a peer like any other: a value of its file within the
 * limits of the field's editor is stored, one beyond them (or no number)
 * is refused and the field keeps what it held. */
TEST_F(Exchange, AValueOfTheFileOutsideTheEditorsLimitsIsRefused)
{
    // Profile 2 is current; every row reads its field from profile 2.
    current(2);
    // A snapshot of both sets as loaded, restored before every case so each case starts from the
    // same field value.
    const vesk_persist_profiles factory = {qel_ballistics, qel_ir_cursor};
    for (const file_row &r : kFileRows) {
        // The step past a limit is 1 for a span of 100 or more and 0.01 below that. For example,
        // the target distance (span 3000) tries 3001, and the coefficient (span 1.95) tries 2.01.
        const double step = r.hi - r.lo >= 100 ? 1 : 0.01;
        const struct {
            const char *what, *token;
            // For a case with a token, the token goes into the file instead of a number printed
            // from value.
            double value; /* NAN: the field keeps what it held */
            double stored;
        } cases[] = {
            {"at the minimum", nullptr, r.lo, r.stored_lo},
            {"at the maximum", nullptr, r.hi, r.stored_hi},
            {"just below", nullptr, r.lo - step, NAN},
            {"just above", nullptr, r.hi + step, NAN},
            {"far below", nullptr, r.lo - 1e6, NAN},
            {"far above", nullptr, r.hi + 1e6, NAN},
            {"NaN", "nan", NAN, NAN},
            {"infinity", "inf", NAN, NAN},
            {"minus infinity", "-inf", NAN, NAN},
            {"garbage", "abc", NAN, NAN},
        };
        for (const auto &c : cases) {
            qel_ballistics = factory.vesk_ballistics;
            qel_ir_cursor = factory.vesk_cursor;
            current(2);
            // The field's value before the import is what a refused case must leave.
            const double kept = r.read(profile(2));
            char token[64];
            if (c.token != nullptr)
                snprintf(token, sizeof token, "%s", c.token);
            else
                snprintf(token, sizeof token, "%.6f", c.value);
            const std::string what = std::string(r.key) + " " + c.what + " (" + token + ")";
            ASSERT_EQ(import(std::string("[bccal]\n") + r.before + r.key + "=" + token + "\n"), 0) << what;
            const double want = isnan(c.stored) ? kept : c.stored;
            // The tolerance is 1e-4 of the expected value, but never less than 1e-4.
            EXPECT_NEAR(r.read(profile(2)), want, 1e-4 * fmax(1, fabs(want))) << what;
            // These checks from hold_check run for every case, whether the value was taken or
            // refused.
            expect_offsets_one_angle(profile(2), what);
            expect_sound_hold(profile(2), what);
        }
    }
}

/* The shot angle of the phone's file is the one the scope solves with, as
 * one typed on the scope is, until the next measurement; a file without
 * one, one the import refuses, or an import the store refuses leaves the
 * angle in force as it was. */
TEST_F(Exchange, ThePhonesShotAngleIsTheOneInForce)
{
    // Marks -45 as an angle typed on the scope, so the readout starts with a typed angle in force.
    vesk_ballistics_readout_angle_set(-45.0f); /* typed on the scope before */
    // Rows run in order; each expects the angle the rows before it left in force.
    const struct {
        const char *what;
        const char *file;
        int rc;
        float angle;
    } rows[] = {
        {"the phone's angle", "[bccal]\ntarget_angle=20\n", 0, 20.0f},
        {"a file without one", "[bccal]\nwind_speed=3\n", 0, 20.0f},
        {"one past straight up", "[bccal]\ntarget_angle=95\n", 0, 20.0f},
        {"straight down", "[bccal]\ntarget_angle=-90\n", 0, -90.0f},
        {"an import the store refuses", "[bccal]\ntarget_angle=10\n", -ECANCELED, -90.0f},
    };
    for (const auto &r : rows) {
        // Abandoning the store's pending edits before the import makes the import end with
        // -ECANCELED, and the angle must then stay -90.
        if (r.rc == -ECANCELED) vesk_persist_abandon_pending();
        EXPECT_EQ(import(r.file), r.rc) << r.what;
        const vesk_ballistics_readout readout = vesk_ballistics_readout_get();
        // Every row, refused or not, still has a typed angle in force.
        EXPECT_EQ(readout.has_angle, 1) << r.what;
        EXPECT_EQ(readout.angle_typed, 1) << r.what;
        EXPECT_FLOAT_EQ(readout.angle, r.angle) << r.what;
    }
    // After the clear, no typed angle is left.
    vesk_ballistics_readout_clear(); /* the next measurement: it is gone */
    EXPECT_EQ(vesk_ballistics_readout_get().angle_typed, 0);
}

TEST_F(Exchange, ResultValuesAndTheCoriolisSwitch)
{
    // All four result values are stored with their signs reversed: 1.5 gives -1.5, -2 gives 2,
    // 0.25 gives -0.25, 3 gives -3.
    ASSERT_EQ(import("[bccal]\nresult_moaVertical=1.5\nresult_moaHorizontal=-2\nresult_mradVertical=0.25\n"
                     "result_mradHorizontal=3\ncoriolisEffect_lat=45\ncoriolisEffect_azimuth=0\n"),
              0);
    EXPECT_DOUBLE_EQ(g_ballistics_result.moaV, -1.5);
    EXPECT_DOUBLE_EQ(g_ballistics_result.moaH, 2);
    EXPECT_DOUBLE_EQ(g_ballistics_result.mradV, -0.25);
    EXPECT_DOUBLE_EQ(g_ballistics_result.mradH, -3);
    // A latitude of 45 turns the Coriolis switch on in every profile, even with an azimuth of 0.
    for (int i = 0; i < 6; i++) EXPECT_EQ(profile(i).corioliseffect.CoriolisEffectSwitch, 1) << i;
    // A latitude of 0 on its own turns the switch off.
    ASSERT_EQ(import("[bccal]\ncoriolisEffect_lat=0\n"), 0);
    for (int i = 0; i < 6; i++) EXPECT_EQ(profile(i).corioliseffect.CoriolisEffectSwitch, 0) << i;
    /* Both 0 in the file: off, the stored place and heading kept. */
    for (int i = 0; i < 6; i++) profile(i).corioliseffect = {45, 90, 1};
    ASSERT_EQ(import("[bccal]\ncoriolisEffect_lat=0\ncoriolisEffect_azimuth=0\n"), 0);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(profile(i).corioliseffect.CoriolisEffectSwitch, 0) << i;
        EXPECT_EQ(profile(i).corioliseffect.lat, 45) << i;
        EXPECT_EQ(profile(i).corioliseffect.angle, 90) << i;
    }
}

/* The holds a phone can report are angles of at most a right angle (5400
 * MOA, 5400 / 3.44 mrad); a value past them is no solution and its line is
 * skipped, the others apply. */
TEST_F(Exchange, ResultValuesOutsideASolutionAreSkipped)
{
    // A right angle in mrad: 5400 / 3.44 = 1569.77. That is why 1570 and -1600 are refused below.
    const double mrad_max = 5400 / 3.44;
    const struct {
        const char *key;
        double value;
        bool taken;
    } rows[] = {
        {"result_moaVertical", 5400, true},         {"result_moaVertical", -5400, true},
        {"result_moaVertical", 5400.01, false},     {"result_moaVertical", -1e9, false},
        {"result_moaHorizontal", -5399.5, true},    {"result_moaHorizontal", 1e9, false},
        {"result_mradVertical", mrad_max, true},    {"result_mradVertical", -1600, false},
        {"result_mradHorizontal", -mrad_max, true}, {"result_mradHorizontal", 1e9, false},
        {"result_mradHorizontal", 1570, false},     {"result_moaHorizontal", 0, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << r.key << "=" << r.value);
        // All four values start at 7.0, so a skipped line shows as 7.0 and a taken one as the
        // negated value.
        g_ballistics_result = {};
        g_ballistics_result.moaV = g_ballistics_result.moaH = g_ballistics_result.mradV = g_ballistics_result.mradH =
            7.0;
        char line[96];
        // %.17g prints the double exactly, so mrad_max is read back as the same value.
        // target_angle=3 follows in the same file, to show the other lines apply.
        snprintf(line, sizeof line, "[bccal]\n%s=%.17g\ntarget_angle=3\n", r.key, r.value);
        for (int i = 0; i < 6; i++) profile(i).target.shootingAngle = 0;
        ASSERT_EQ(import(line), 0);
        // The value is picked by the key's name; any key that matches none of the first three is
        // moaHorizontal.
        const double got = strstr(r.key, "mradVertical")     ? g_ballistics_result.mradV
                           : strstr(r.key, "mradHorizontal") ? g_ballistics_result.mradH
                           : strstr(r.key, "moaVertical")    ? g_ballistics_result.moaV
                                                             : g_ballistics_result.moaH;
        EXPECT_DOUBLE_EQ(got, r.taken ? -r.value : 7.0);
        EXPECT_EQ(profile(0).target.shootingAngle, 3) << "the other lines apply";
    }
}

/* A file need not end its last line with a newline: that line is read
 * like any other, whatever it holds. */
TEST_F(Exchange, TheLastLineCountsWithoutItsNewline)
{
    const struct {
        const char *name;
        const char *text;
    } rows[] = {
        {"a value", "[bccal]\ntarget_angle=7\nwind_speed=4"},
        {"a value behind CR LF lines", "[bccal]\r\ntarget_angle=7\r\nwind_speed=4"},
        {"a value with blanks behind", "[bccal]\ntarget_angle=7\nwind_speed = 4  "},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // Both fields are set to 0 before each row, so a 4 and a 7 can only come from the file.
        for (int i = 0; i < 6; i++) profile(i).wind.speed = 0, profile(i).target.shootingAngle = 0;
        ASSERT_EQ(import(r.text), 0);
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(profile(i).wind.speed, 4) << i;
            EXPECT_EQ(profile(i).target.shootingAngle, 7) << i;
        }
    }
    /* A section line alone, without its newline, is still the section. */
    EXPECT_EQ(import("[bccal]"), 0);
    // Without the section line, the import refuses the whole file with -EINVAL.
    EXPECT_EQ(import("target_angle=7"), -EINVAL);
}

TEST_F(Exchange, LinesBeforeTheSectionAndBadValuesAreSkipped)
{
    // wind_speed=9 comes before the section and is ignored. A section line with a trailing blank
    // and CR still counts. fast is no number and is refused; the unknown key and the empty line
    // are passed over.
    ASSERT_EQ(import("wind_speed=9\n[bccal] \r\nwind_speed=fast\ntarget_angle=7\r\nunknown=1\n\n"), 0);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(profile(i).target.shootingAngle, 7) << i;
        // The wind speed keeps whatever it held: only the 9 ahead of the section is ruled out.
        EXPECT_NE(profile(i).wind.speed, 9) << i;
    }
    EXPECT_TRUE(wait_logged("no value for wind_speed")) << logged();
}

TEST_F(Exchange, ALineTooLongIsSkippedAndTheOthersApply)
{
    /* A value cut at the line's limit would be another number: 1.5e-07
     * cut after its mantissa reads 1.5. */
    const std::string pad(63 - strlen("wind_speed=e-07"), '0');
    const std::string text = "[bccal]\nwind_speed=1.5" + pad + "e-07\ntarget_angle=12\n" + "x_" + std::string(80, 'y') +
                             "\ntarget_distance=250\n";
    // Every profile starts at 7, so the skipped wind line shows as 7 staying.
    for (int i = 0; i < 6; i++) profile(i).wind.speed = 7;
    ASSERT_EQ(import(text), 0);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(profile(i).wind.speed, 7) << i;
        EXPECT_EQ(profile(i).target.shootingAngle, 12) << i;
        EXPECT_EQ(profile(i).target.range, 2500) << i;
    }
    EXPECT_TRUE(wait_logged("line 2 skipped: 66 characters, at most 63")) << logged();
    EXPECT_TRUE(wait_logged("line 4 skipped: 82 characters, at most 63")) << logged();
}

TEST_F(Exchange, BrokenFilesChangeNothingAndAreLogged)
{
    std::string big = "[bccal]\n";
    while (big.size() <= VESK_BCCAL_FILE_MAX) big += "wind_speed=3\n";
    const struct {
        const char *name;
        std::string text;
        int rc;
        const char *log;
    } rows[] = {
        {"no section", "target_distance=100\n", -EINVAL, "no [bccal] line"},
        {"empty", "", -EINVAL, "no [bccal] line"},
        {"binary", std::string("[bccal]\ntarget_distance=100\n\0\x01\n", 31), -EINVAL, "is no text"},
        {"oversized", big, -EFBIG, "import refused: 16"},
    };
    for (const auto &r : rows) {
        const Qel_IR_Ballistics before = qel_ballistics;
        const Qel_IR_Cursor cursor = qel_ir_cursor;
        // The count of accepted edits must not change: a broken file sends nothing to the store.
        const uint64_t staged = persist_accepted(VESK_PERSIST_PROFILES);
        EXPECT_EQ(import(r.text), r.rc) << r.name;
        EXPECT_EQ(memcmp(&before, &qel_ballistics, sizeof before), 0) << r.name;
        EXPECT_EQ(memcmp(&cursor, &qel_ir_cursor, sizeof cursor), 0) << r.name;
        EXPECT_EQ(persist_accepted(VESK_PERSIST_PROFILES), staged) << r.name;
        EXPECT_TRUE(wait_logged(r.log)) << r.name << "\n" << logged();
    }
    // A missing file gives -1, not a negative errno.
    EXPECT_EQ(vesk_bccal_import_from((dir.root + "/no-such-file").c_str()), -1);
}

/* Whatever the daemon's folder holds under the import name, the import
 * answers at once: a pipe nobody writes to must not hold the phone
 * handler's thread, and neither it nor a folder changes anything. */
TEST_F(Exchange, AnImportNameThatIsNoFileIsRefusedAtOnce)
{
    // The same upload name the fixture's import() writes, made here into a pipe and then into a
    // folder.
    const std::string path = dir.root + "/usrdata/http_send_bccalfile.txt";
    for (const char *kind : {"pipe", "folder"}) {
        ASSERT_EQ(strcmp(kind, "pipe") == 0 ? mkfifo(path.c_str(), 0600) : mkdir(path.c_str(), 0700), 0) << kind;
        const Qel_IR_Ballistics before = qel_ballistics;
        const uint64_t staged = persist_accepted(VESK_PERSIST_PROFILES);
        // The import runs on another thread, so a blocked open cannot stop the test from seeing
        // that it waited.
        auto done = std::async(std::launch::async, [&] { return vesk_bccal_import_from(path.c_str()); });
        // After five seconds the import counts as blocked.
        if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            /* A writer lets the blocked open go, so the test can end. */
            int w = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (w >= 0) close(w);
            ADD_FAILURE() << "the import waited on the " << kind;
        }
        // Both kinds must be refused with -EINVAL.
        EXPECT_EQ(done.get(), -EINVAL) << kind;
        EXPECT_EQ(memcmp(&before, &qel_ballistics, sizeof before), 0) << kind;
        EXPECT_EQ(persist_accepted(VESK_PERSIST_PROFILES), staged) << kind;
        EXPECT_TRUE(wait_logged("is no regular file")) << kind << "\n" << logged();
        // The name is removed after each kind, so the next kind can be created under it.
        if (strcmp(kind, "pipe") == 0)
            unlink(path.c_str());
        else
            rmdir(path.c_str());
    }
}

TEST_F(Exchange, ARefusalOfTheStoreAppliesNothing)
{
    // Each row makes the store refuse the import in a different way; the import's code and a log
    // piece are given for each.
    const struct {
        const char *name;
        int rc;
        const char *log;
    } rows[] = {
        {"a profile the store cannot keep", -EINVAL, "profiles not staged"},
        {"an edit refused", -ECANCELED, "edit refused"},
    };
    for (const auto &r : rows) {
        // A NaN latitude in profile 4 makes the profiles something the store cannot keep, so the
        // import returns -EINVAL.
        if (r.rc == -EINVAL) profile(4).corioliseffect.lat = NAN;
        Info_ballistics working_before;
        // The calculator's working profile is saved too; a refusal must not reach it.
        vesk_ballistics_working_get(&working_before);
        const Qel_IR_Ballistics before = qel_ballistics;
        const Qel_IR_Cursor cursor = qel_ir_cursor;
        const uint64_t staged = persist_accepted(VESK_PERSIST_PROFILES);
        // Abandoning the pending edits makes the store refuse this import, and the import returns
        // -ECANCELED.
        if (r.rc == -ECANCELED) vesk_persist_abandon_pending();
        EXPECT_EQ(import("[bccal]\ntarget_distance=250\ngun_scope_zeroingDistance=300\nresult_moaVertical=2\n"), r.rc)
            << r.name;
        EXPECT_EQ(memcmp(&before, &qel_ballistics, sizeof before), 0) << r.name;
        EXPECT_EQ(memcmp(&cursor, &qel_ir_cursor, sizeof cursor), 0) << r.name;
        // moaV was cleared in SetUp, so the file's result_moaVertical=2 would show here as -2 if
        // any of the file were applied.
        EXPECT_EQ(g_ballistics_result.moaV, 0) << r.name;
        Info_ballistics working;
        vesk_ballistics_working_get(&working);
        EXPECT_EQ(memcmp(&working, &working_before, sizeof working), 0) << r.name << ": the calculator's profile";
        EXPECT_EQ(persist_accepted(VESK_PERSIST_PROFILES), staged) << r.name;
        EXPECT_TRUE(wait_logged(r.log)) << r.name << "\n" << logged();
        // The latitude is set back to 0 so the next row fails only for its own reason.
        profile(4).corioliseffect.lat = 0;
    }
}

TEST_F(Exchange, ExportLinesInOrder)
{
    // Profile 1 is current: the bullet and scope lines come from it, the common lines from profile
    // 0.
    current(1);
    Info_ballistics &p0 = profile(0), &p1 = profile(1);
    // 4567 tenths of a metre are exported as 456.700000.
    p0.target.range = 4567;
    // An angle of 270 is exported as 270 - 360 = -90.
    p0.wind.angle = 270;
    p0.spinDriftOpt = 1;
    // With the switch off, the export writes a latitude and azimuth of 0, whatever latitude is
    // stored.
    p0.corioliseffect.CoriolisEffectSwitch = 0;
    p0.corioliseffect.lat = 12;
    p0.gun.direction = LEFT;
    p0.gun.bullet.zeroOffsetVerticalMOA = 1.25;
    // Drag model 4 is exported as g7.
    p1.gun.bullet.dragFunction = 4;
    // 154.32 grains are exported as 154.32 / 15.432 = 10 g.
    p1.gun.bullet.weight = 154.32;
    p1.gun.scope.zeroRange = 100;
    char text[4096];
    int n = vesk_bccal_export_text(&qel_ballistics, text, sizeof text);
    ASSERT_GT(n, 0);
    // The text must end with a newline, so the phone reads its last line whole.
    ASSERT_EQ(text[n - 1], '\n');
    std::vector<std::string> lines;
    // strtok splits the buffer in place; no line may be longer than the 63 characters the import
    // reads.
    for (char *l = strtok(text, "\n"); l != nullptr; l = strtok(nullptr, "\n")) {
        EXPECT_LE(strlen(l), 63u) << l;
        lines.push_back(l);
    }
    const char *keys[] = {"[bccal]",
                          "spinDrift=",
                          "target_distance=",
                          "target_angle=",
                          "wind_direction=",
                          "wind_speed=",
                          "coriolisEffect_lat=",
                          "coriolisEffect_azimuth=",
                          "weather_temperature=",
                          "weather_airPressure=",
                          "weather_humidity=",
                          "gun_riflingRange=",
                          "gun_riflingDirection=",
                          "gun_bullet_length=",
                          "gun_bullet_diameter=",
                          "gun_bullet_weight=",
                          "gun_bullet_coefficient=",
                          "gun_bullet_dragModel=",
                          "gun_bullet_muzzleVelocity=",
                          "gun_bullet_zeroingWeather_temperature=",
                          "gun_bullet_zeroingWeather_airPressure=",
                          "gun_bullet_zeroingWeather_humidity=",
                          "gun_bullet_isOpenzeroingWeather=",
                          "gun_bullet_zeroOffsetUnit=",
                          "gun_bullet_zeroOffsetVertical=",
                          "gun_bullet_zeroOffsetHorizontalMOA=",
                          "gun_scope_zeroingDistance=",
                          "gun_scope_height=",
                          "gun_scope_unit=",
                          "gun_scope_verticalUnitPerCard=",
                          "gun_scope_horizontalUnitPerCard="};
    ASSERT_EQ(lines.size(), sizeof keys / sizeof keys[0]);
    // rfind(key, 0) == 0 checks that the line starts with the key, so the order of the lines is
    // checked without their values.
    for (size_t i = 0; i < lines.size(); i++) EXPECT_EQ(lines[i].rfind(keys[i], 0), 0u) << lines[i];
    const char *exact[] = {"spinDrift=1",
                           "target_distance=456.700000",
                           "wind_direction=-90.000000",
                           "coriolisEffect_lat=0",
                           "coriolisEffect_azimuth=0",
                           "gun_riflingDirection=0",
                           "gun_bullet_dragModel=g7",
                           "gun_bullet_zeroOffsetUnit=0",
                           "gun_bullet_zeroOffsetVertical=1.250000",
                           "gun_scope_zeroingDistance=100",
                           "gun_scope_unit=0"};
    for (const char *e : exact) EXPECT_NE(std::find(lines.begin(), lines.end(), e), lines.end()) << e;
    // lines[15] is the weight line; its value in grams must be close to 10.
    EXPECT_NEAR(atof(lines[15].c_str() + strlen("gun_bullet_weight=")), 10, 1e-3);
}

TEST_F(Exchange, AFailedExportLeavesNoEarlierFileToServe)
{
    // The export's name in usrdata. Each row writes an older file there first, so a failed export
    // must also delete it.
    const std::string out = dir.root + "/usrdata/http_get_bccalfile.txt";
    const struct {
        const char *name;
        int rc;
    } rows[] = {{"a value that does not fit its line", -EOVERFLOW}, {"a file that cannot be created", -1}};
    for (const auto &r : rows) {
        write_text(out, "[bccal]\ntarget_distance=1.000000\n");
        const Qel_IR_Ballistics before = qel_ballistics;
        if (r.rc == -EOVERFLOW) {
            // With the switch on, the latitude is printed. 1e60 printed with %f runs to far more
            // than 63 characters, so the export ends with -EOVERFLOW.
            profile(0).corioliseffect.CoriolisEffectSwitch = 1;
            profile(0).corioliseffect.lat = 1e60;
        } else {
            // A folder takes the name of the .tmp file beside the export, so the file cannot be
            // created and the export returns -1.
            ASSERT_EQ(mkdir((out + ".tmp").c_str(), 0700), 0);
        }
        EXPECT_EQ(vesk_bccal_export_to(out.c_str()), r.rc) << r.name;
        EXPECT_FALSE(file_exists(out)) << r.name;
        // The profiles are restored and the folder removed, so the next row and the final export
        // start clean.
        qel_ballistics = before;
        rmdir((out + ".tmp").c_str());
    }
    // With nothing in the way, the export succeeds and writes a new file that starts with the
    // section line.
    ASSERT_EQ(vesk_bccal_export_to(out.c_str()), 0);
    EXPECT_EQ(read_text(out).rfind("[bccal]\nspinDrift=", 0), 0u);
}

/* The aside file lies in the HTTP daemon's folder: a link left under its
 * name must not carry the export into the file it points at. */
TEST_F(Exchange, AnExportNeverWritesThroughALinkLeftBesideIt)
{
    const std::string out = dir.root + "/usrdata/http_get_bccalfile.txt";
    const std::string victim = dir.root + "/usrdata/victim.ini";
    write_text(victim, "[qeldevstatus]\ns8language = 1\n");
    // A symbolic link stands under the name of the .tmp file beside the export, pointing at
    // another file.
    ASSERT_EQ(symlink(victim.c_str(), (out + ".tmp").c_str()), 0);
    ASSERT_EQ(vesk_bccal_export_to(out.c_str()), 0);
    EXPECT_EQ(read_text(victim), "[qeldevstatus]\ns8language = 1\n");
    // The export is a new file of its own, while the linked file keeps its text.
    EXPECT_EQ(read_text(out).rfind("[bccal]\nspinDrift=", 0), 0u);
    struct stat st;
    // lstat does not follow links: the export's name must be a regular file, and the .tmp name
    // must be gone.
    EXPECT_EQ(lstat(out.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_NE(lstat((out + ".tmp").c_str(), &st), 0);
    unlink(victim.c_str());
}

TEST(ExchangeExport, EveryLineAsThePhoneReadsIt)
{
    /* The common values from profile 0, the bullet and scope from the
     * current profile (2), the offsets and clicks from profile 0. */
    Qel_IR_Ballistics set = {};
    set.u8CurrentBallistics = 2;
    Info_ballistics &p0 = set.ballistics[0], &cur = set.ballistics[2];
    p0.spinDriftOpt = 1;
    // 3005 tenths of a metre give target_distance=300.500000.
    p0.target.range = 3005;
    p0.target.shootingAngle = -12.5;
    // 200 degrees are exported as 200 - 360 = -160.
    p0.wind.angle = 200;
    p0.wind.speed = 4.25;
    p0.corioliseffect = {48.5, 270, 1};
    // The second to fourth members are the pressure 760, the temperature -5.5 and the humidity 40,
    // in the order the weather lines show them.
    p0.atmosphere = {0, 760, -5.5f, 40};
    p0.gun.riflingRange = 10;
    p0.gun.direction = RIGHT;
    p0.gun.bullet.zeroOffsetVerticalMOA = 1.5;
    p0.gun.bullet.zeroOffsetHorizontalMOA = -0.75;
    // Offset unit mrad, yet the file says 0 and carries the MOA offsets 1.5 and -0.75.
    p0.gun.bullet.zeroOffsetUnit = MRAD;
    p0.gun.scope.verticalUnitPerCard = 0.1;
    p0.gun.scope.horizontalUnitPerCard = 0.25;
    cur.gun.bullet.length = 31.5;
    cur.gun.bullet.diameter = 7.82;
    // 175 grains are exported as 175 / 15.432 = 11.34 g.
    cur.gun.bullet.weight = 175;
    cur.gun.bullet.ballisticsCoef = 0.243;
    // Drag model 7 is exported as gs.
    cur.gun.bullet.dragFunction = 7;
    cur.gun.bullet.velocity = 790;
    cur.gun.bullet.atmosphere = {0, 750, 20, 55};
    cur.gun.bullet.isOpenAtmosphere = 1;
    cur.gun.scope.zeroRange = 100;
    cur.gun.scope.sightHeightOverBore = 45;
    cur.gun.scope.unit = MRAD;
    char text[4096];
    ASSERT_GT(vesk_bccal_export_text(&set, text, sizeof text), 0);
    EXPECT_STREQ(text, "[bccal]\n"
                       "spinDrift=1\n"
                       "target_distance=300.500000\n"
                       "target_angle=-12.500000\n"
                       "wind_direction=-160.000000\n"
                       "wind_speed=4.250000\n"
                       "coriolisEffect_lat=48.500000\n"
                       "coriolisEffect_azimuth=270.000000\n"
                       "weather_temperature=-5.500000\n"
                       "weather_airPressure=760.000000\n"
                       "weather_humidity=40.000000\n"
                       "gun_riflingRange=10.000000\n"
                       "gun_riflingDirection=1\n"
                       "gun_bullet_length=31.500000\n"
                       "gun_bullet_diameter=7.820000\n"
                       "gun_bullet_weight=11.340000\n"
                       "gun_bullet_coefficient=0.243000\n"
                       "gun_bullet_dragModel=gs\n"
                       "gun_bullet_muzzleVelocity=790.000000\n"
                       "gun_bullet_zeroingWeather_temperature=20.000000\n"
                       "gun_bullet_zeroingWeather_airPressure=750.000000\n"
                       "gun_bullet_zeroingWeather_humidity=55.000000\n"
                       "gun_bullet_isOpenzeroingWeather=1\n"
                       "gun_bullet_zeroOffsetUnit=0\n"
                       "gun_bullet_zeroOffsetVertical=1.500000\n"
                       "gun_bullet_zeroOffsetHorizontalMOA=-0.750000\n"
                       "gun_scope_zeroingDistance=100\n"
                       "gun_scope_height=45.000000\n"
                       "gun_scope_unit=0\n"
                       "gun_scope_verticalUnitPerCard=0.100000\n"
                       "gun_scope_horizontalUnitPerCard=0.250000\n");
}

TEST_F(Exchange, AnExportImportedAgainKeepsTheScope)
{
    // Profile 0 is current, so it supplies both the common lines and the bullet and scope lines.
    current(0);
    // Mrad unit, left twist, spin drift off and a 270 degree wind in every profile; the round trip
    // must keep all of them.
    for (int i = 0; i < 6; i++) {
        profile(i).gun.bullet.zeroOffsetUnit = MRAD;
        profile(i).gun.direction = LEFT;
        profile(i).spinDriftOpt = 0;
        profile(i).wind.angle = 270;
    }
    Info_ballistics_valid(&profile(0));
    // The snapshot is taken after the Info_ballistics_valid call, so the comparisons below start
    // from the profile as that call left it.
    const Qel_IR_Ballistics before = qel_ballistics;
    const std::string out = dir.root + "/usrdata/http_get_bccalfile.txt";
    ASSERT_EQ(vesk_bccal_export_to(out.c_str()), 0);
    // The served file is copied to the upload name, as a phone would send it back unchanged.
    write_text(file, read_text(out));
    ASSERT_EQ(vesk_bccal_import_from(file.c_str()), 0);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(profile(i).gun.bullet.zeroOffsetUnit, MRAD) << i;
        EXPECT_EQ(profile(i).gun.direction, LEFT) << i;
        EXPECT_EQ(profile(i).spinDriftOpt, 0) << i;
        // The target distance reaches every profile, so each must equal profile 0's.
        EXPECT_EQ(profile(i).target.range, before.ballistics[0].target.range) << i;
        EXPECT_NEAR(profile(i).wind.angle, 270, 1e-6) << i;
    }
    // The weight goes through grams with six decimals, so the grains must come back within 0.01.
    EXPECT_NEAR(profile(0).gun.bullet.weight, before.ballistics[0].gun.bullet.weight, 0.01);
    EXPECT_EQ(profile(0).gun.bullet.dragFunction, before.ballistics[0].gun.bullet.dragFunction);
}

/* What the phone is served comes back as it was: the offsets in both units
 * (the file's offsets are in the unit its offset line names, the shooter's
 * unit stays), every drag model, and a Coriolis switched off with its
 * latitude and azimuth kept. */
TEST_F(Exchange, AnExportImportedAgainKeepsOffsetsDragAndCoriolis)
{
    const struct {
        const char *name;
        ScopeUnit unit;
        // r.v and r.h are in the row's unit; the loop below derives the other unit by the factor
        // 3.44.
        double v, h; // in the unit
        int drag;
        int coriolis;
    } rows[] = {
        {"mrad offsets, gi, Coriolis off", MRAD, 1.0, 0.5, 6, 0},
        {"moa offsets, gs, Coriolis on", MOA, -2.5, 1.25, 7, 1},
        {"negative mrad, g1, Coriolis off", MRAD, -0.75, -1.5, 0, 0},
        {"g8", MOA, 0.25, 0, 5, 1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // Profile 2 is current; its drag model is the one exported and read back.
        current(2);
        for (int i = 0; i < 6; i++) {
            Info_bullet &b = profile(i).gun.bullet;
            b.zeroOffsetUnit = r.unit;
            // Both units are filled consistently: 1 mrad is 3.44 MOA, so each pair stands for one
            // angle.
            b.zeroOffsetVerticalMOA = r.unit == MOA ? r.v : r.v * 3.44;
            b.zeroOffsetVerticalMRAD = r.unit == MRAD ? r.v : r.v / 3.44;
            b.zeroOffsetHorizontalMOA = r.unit == MOA ? r.h : r.h * 3.44;
            b.zeroOffsetHorizontalMRAD = r.unit == MRAD ? r.h : r.h / 3.44;
            b.dragFunction = r.drag;
            // Latitude 48.5 and azimuth 270 with the row's switch. When the switch is off, the
            // export writes both as 0, the import keeps the stored pair, and the checks below see
            // 48.5 and 270 again.
            profile(i).corioliseffect = {48.5, 270, (char)r.coriolis};
        }
        const std::string out = dir.root + "/usrdata/http_get_bccalfile.txt";
        ASSERT_EQ(vesk_bccal_export_to(out.c_str()), 0);
        write_text(file, read_text(out));
        ASSERT_EQ(vesk_bccal_import_from(file.c_str()), 0);
        for (int i = 0; i < 6; i++) {
            const Info_ballistics &p = profile(i);
            const Info_bullet &b = p.gun.bullet;
            EXPECT_EQ(b.zeroOffsetUnit, r.unit) << i;
            // The offset is read in the row's unit, which the round trip must keep.
            const double v = r.unit == MRAD ? b.zeroOffsetVerticalMRAD : b.zeroOffsetVerticalMOA;
            const double h = r.unit == MRAD ? b.zeroOffsetHorizontalMRAD : b.zeroOffsetHorizontalMOA;
            EXPECT_NEAR(v, r.v, 1e-5) << i;
            EXPECT_NEAR(h, r.h, 1e-5) << i;
            expect_offsets_one_angle(p, std::to_string(i));
            EXPECT_NEAR(p.corioliseffect.lat, 48.5, 1e-9) << i;
            EXPECT_NEAR(p.corioliseffect.angle, 270, 1e-9) << i;
            EXPECT_EQ(p.corioliseffect.CoriolisEffectSwitch, r.coriolis) << i;
        }
        // Only the current profile's drag model goes into the file and back.
        EXPECT_EQ(profile(2).gun.bullet.dragFunction, r.drag);
    }
}

/* The unit line tells how to read the file's offsets whichever way it is
 * written; only the words put a unit in force. */
TEST_F(Exchange, TheOffsetLineUnitIsTheUnitOfTheFilesOffsets)
{
    const struct {
        const char *unit_line;
        ScopeUnit before, after;
        double want_moa; // of "...Vertical=2"
    } rows[] = {
        {"gun_bullet_zeroOffsetUnit=0", MRAD, MRAD, 2},        {"gun_bullet_zeroOffsetUnit=1", MOA, MOA, 2 * 3.44},
        {"gun_bullet_zeroOffsetUnit=moa", MRAD, MOA, 2},       {"gun_bullet_zeroOffsetUnit=mrad", MOA, MRAD, 2 * 3.44},
        {"gun_bullet_zeroOffsetUnit=2", MRAD, MRAD, 2 * 3.44}, /* no unit: the profile's */
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.unit_line);
        // Every profile starts with the row's unit, so the result shows whether the line changed
        // it.
        for (int i = 0; i < 6; i++) profile(i).gun.bullet.zeroOffsetUnit = r.before;
        ASSERT_EQ(import(std::string("[bccal]\n") + r.unit_line + "\ngun_bullet_zeroOffsetVertical=2\n"), 0);
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(profile(i).gun.bullet.zeroOffsetUnit, r.after) << i;
            EXPECT_NEAR(profile(i).gun.bullet.zeroOffsetVerticalMOA, r.want_moa, 1e-9) << i;
            EXPECT_NEAR(profile(i).gun.bullet.zeroOffsetVerticalMRAD, r.want_moa / 3.44, 1e-9) << i;
        }
    }
}

TEST_F(Exchange, AnImportIsInTheProfileDatabaseAfterARestart)
{
    // Profile 1 is current; the bullet and scope values go only to it, and its zero point is
    // cursor group 1.
    current(1);
    ASSERT_EQ(import("[bccal]\nspinDrift=true\ntarget_distance=812.5\nwind_direction=-45\nwind_speed=4.5\n"
                     "coriolisEffect_lat=48.25\nweather_humidity=55\ngun_riflingDirection=left\n"
                     "gun_bullet_weight=11.5\ngun_bullet_dragModel=g7\ngun_bullet_muzzleVelocity=812\n"
                     "gun_bullet_isOpenzeroingWeather=true\ngun_bullet_zeroOffsetUnit=mrad\n"
                     "gun_bullet_zeroOffsetVertical=0.4\ngun_bullet_zeroOffsetHorizontal=-0.2\n"
                     "gun_scope_zeroingDistance=200\ngun_scope_height=42\n"),
              0);
    // A copy of what the import applied, to compare the reloaded profiles with field by field.
    const Qel_IR_Ballistics applied = qel_ballistics;
    // Flush, stop, then start again on the same folder: the values below come from the store's
    // files, not from memory.
    ASSERT_EQ(vesk_persist_flush(5000), 0);
    ASSERT_EQ(vesk_persist_stop(2000), 0);
    vesk_persist_paths p = dir.paths();
    vesk_persist_hooks hooks = {};
    // A fresh zeroed struct, so every value checked has been loaded by the store.
    vesk_persist_profiles loaded = {};
    ASSERT_EQ(vesk_persist_start(&p, &hooks, &qel_dev_status, &loaded), 0);
    for (int i = 0; i < 6; i++) {
        const Info_ballistics &a = applied.ballistics[i], &b = loaded.vesk_ballistics.ballistics[i];
        EXPECT_EQ(b.spinDriftOpt, 1) << i;
        EXPECT_EQ(b.target.range, 8125) << i;
        EXPECT_EQ(b.target.range_yard, 8885) << i;
        // A wind of -45 in the file is stored as 315.
        EXPECT_DOUBLE_EQ(b.wind.angle, 315) << i;
        EXPECT_DOUBLE_EQ(b.wind.speed, 4.5) << i;
        EXPECT_DOUBLE_EQ(b.corioliseffect.lat, 48.25) << i;
        EXPECT_EQ(b.corioliseffect.CoriolisEffectSwitch, 1) << i;
        EXPECT_EQ(b.atmosphere.relative_humidity, 55) << i;
        EXPECT_EQ(b.gun.direction, LEFT) << i;
        EXPECT_EQ(b.gun.bullet.zeroOffsetUnit, MRAD) << i;
        EXPECT_NEAR(b.gun.bullet.zeroOffsetVerticalMRAD, 0.4, 1e-6) << i;
        // 0.4 mrad × 3.44 = 1.376 MOA and -0.2 × 3.44 = -0.688.
        EXPECT_NEAR(b.gun.bullet.zeroOffsetVerticalMOA, 1.376, 1e-6) << i;
        EXPECT_NEAR(b.gun.bullet.zeroOffsetHorizontalMRAD, -0.2, 1e-6) << i;
        EXPECT_NEAR(b.gun.bullet.zeroOffsetHorizontalMOA, -0.688, 1e-6) << i;
        // The bullet and scope fields differ between profiles, since only the current one took the
        // file's values. Each profile is therefore compared with what was applied to it, not with
        // one constant.
        EXPECT_NEAR(b.gun.bullet.weight, a.gun.bullet.weight, 1e-6) << i;
        EXPECT_EQ(b.gun.bullet.dragFunction, a.gun.bullet.dragFunction) << i;
        EXPECT_NEAR(b.gun.bullet.velocity, a.gun.bullet.velocity, 1e-6) << i;
        EXPECT_EQ(b.gun.bullet.isOpenAtmosphere, a.gun.bullet.isOpenAtmosphere) << i;
        EXPECT_EQ(b.gun.scope.zeroRange, a.gun.scope.zeroRange) << i;
        EXPECT_NEAR(b.gun.scope.sightHeightOverBore, a.gun.scope.sightHeightOverBore, 1e-6) << i;
    }
    const Info_bullet &cur = loaded.vesk_ballistics.ballistics[1].gun.bullet;
    // 11.5 g × 15.432 = 177.468 grains; g7 is stored as 4.
    EXPECT_NEAR(cur.weight, 11.5 * 15.432, 1e-6);
    EXPECT_EQ(cur.dragFunction, 4);
    EXPECT_EQ(cur.velocity, 812);
    EXPECT_EQ(cur.isOpenAtmosphere, 1);
    EXPECT_EQ(loaded.vesk_ballistics.ballistics[1].gun.scope.zeroRange, 200);
    EXPECT_EQ(loaded.vesk_ballistics.ballistics[1].gun.scope.sightHeightOverBore, 42);
    EXPECT_EQ(loaded.vesk_cursor.group[1].zero[0].u16IrCursorDistance, 200);
    // The 200 m zero gives 218 yd (218.7 with the fraction cut off) in the reloaded cursor.
    EXPECT_EQ(loaded.vesk_cursor.group[1].zero[0].u16IrCursorDistanceYD, 218);
}

TEST(ExchangeToken, ValueAfterTheKey)
{
    const struct {
        const char *line, *key;
        int rc;
        // The token the call must leave in the buffer; on a failure it is the empty string.
        const char *token;
    } rows[] = {
        {"wind_speed=5", "wind_speed", 0, "5"},
        {"wind_speed =  5 m/s", "wind_speed", 0, "5"},
        {"wind_speed=", "wind_speed", -1, ""},
        {"wind_speed 5", "wind_speed", -1, ""},
        {"gun_bullet_zeroOffsetHorizontalMOA=1.5", "gun_bullet_zeroOffsetHorizontal", 0, "1.5"},
        {"target_angle=1", "wind_speed", -1, ""},
        {"k=12345678", "k", -1, ""}, /* longer than the capacity of 8 */
        {"k=1234567", "k", 0, "1234567"},
    };
    for (const auto &r : rows) {
        // The buffer starts as junk, so a failure is seen to empty it rather than leave it as it
        // was.
        char out[8] = "junk";
        EXPECT_EQ(parse_equal_value_str(r.line, r.key, out, sizeof out), r.rc) << r.line;
        EXPECT_STREQ(out, r.token) << r.line;
    }
}

} // namespace
