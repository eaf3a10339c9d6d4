// The ballistic editors end to end, both real programs in the sandbox: keys
// pressed on the key device edit the profile on its pages, sightd keeps the
// values in its profile database, solves with them, and the home page shows
// the new hold-over; the values come back after both programs restart.
#include <gtest/gtest.h>

#include <math.h>
#include <sqlite3.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "ballistic_fbc.h"
#include "ballistic_units.h"
#include "home_road.h"
#include "sim_factory.h"

/* The binding reads these of sightd's settings; here those of the factory
 * image the road boots with. */
int vesk_dynamic_bc_get(void) { return 1; }
int vesk_debug_enabled(void) { return 0; }

namespace {

/* The scope's keys, pressed on the key device: name and kind. */
const std::string UP = "up", DOWN = "down", DOWN_LONG = "down long", RIGHT = "right", OK = "ok", OK_LONG = "ok long";

const double MOA_PER_MRAD = 3.44;

bool wait_until(int timeout_ms, const std::function<bool()> &done) { return sim_wait_for(timeout_ms, done); }

/* Several keys, one after the other. */
bool press(HomeRoad &road, const std::vector<std::string> &keys)
{
    for (const std::string &k : keys) {
        size_t space = k.find(' ');
        if (!road.key(k.substr(0, space), space == std::string::npos ? "short" : k.substr(space + 1))) return false;
    }
    return true;
}

std::string dump_of(HomeRoad &road)
{
    std::string dump;
    return road.snapshot(&dump) ? dump : "";
}

bool wait_top(HomeRoad &road, const std::string &window) { return road.wait_top(window, SIM_REPLY_MS * 2); }

/* Types want (one digit per label, in display order) into the number under
 * edit, from what its labels show: up presses for each digit, right to the
 * next. The cursor is on the first label when this starts. */
bool type_digits(HomeRoad &road, const std::vector<std::string> &labels, const std::string &want)
{
    std::string dump = dump_of(road);
    std::vector<std::string> codes;
    for (size_t i = 0; i < labels.size(); i++) {
        std::string shown = sim_tree_widget(dump, labels[i]).text;
        if (shown.size() != 1 || want.size() != labels.size()) return false;
        int steps = ((want[i] - shown[0]) % 10 + 10) % 10;
        for (int s = 0; s < steps; s++) codes.push_back(UP);
        codes.push_back(RIGHT);
    }
    codes.pop_back();
    return press(road, codes);
}

std::string shown(const std::string &dump, const std::vector<std::string> &labels)
{
    std::string out;
    for (const std::string &l : labels) out += sim_tree_widget(dump, l).text;
    return out;
}

const std::vector<std::string> k_distance = {"label_dist_four", "label_dist_three", "label_dist_two", "label_dist_one",
                                             "label_dist_point1"};
const std::vector<std::string> k_wind_speed = {"label_winddir_two", "label_winddir_one", "label_windir_point1"};
const std::vector<std::string> k_wind_direction = {"label_windrate_three", "label_windrate_two", "label_windrate_one",
                                                   "label_windrate_point1"};

float f32_at(const std::vector<uint8_t> &f, size_t off)
{
    float v;
    memcpy(&v, f.data() + off, 4);
    return v;
}

/* The newest 29-byte result the media process got for a distance. */
bool result_at(HomeRoad &road, float distance, std::vector<uint8_t> *frame, size_t after = 0)
{
    return wait_until(SIM_REPLY_MS * 2, [&] {
        std::vector<sim_bytes> all = road.frames("media", sim_head{27, -1, -1, -1});
        for (size_t i = all.size(); i > after; i--)
            if (all[i - 1].size() == 29 && f32_at(all[i - 1], 14) == distance) {
                *frame = all[i - 1];
                return true;
            }
        return false;
    });
}

/* The hold the library gives for profile 0 as changed here, as sightd
 * turns it into MOA. */
void library_hold(const Info_ballistics &b, int range_dm, double angle, double *moa_v, double *moa_h)
{
    Qel_ballistics_Init_FBC();
    double drop = 0, windage = 0;
    ASSERT_EQ(Qel_ballistics_FBC_Calculator(b, range_dm, -1.0, angle, -1.0, &drop, &windage), 0);
    const Info_bullet &u = b.gun.bullet;
    *moa_v = getVerticalMOAOrigin(u.zeroOffsetUnit, u.zeroOffsetVerticalMOA, u.zeroOffsetVerticalMRAD, drop);
    *moa_h = -getHorizontalMOAOrigin(u.zeroOffsetUnit, u.zeroOffsetHorizontalMOA, u.zeroOffsetHorizontalMRAD, windage);
}

std::string mil_text(double moa)
{
    char text[32];
    snprintf(text, sizeof text, "%.02f", fabs(moa / MOA_PER_MRAD));
    return text;
}

/* Columns of every profile row of sightd's database, "" when unreadable. */
std::vector<std::string> db_column(HomeRoad &road, const char *column)
{
    std::vector<std::string> out;
    sqlite3 *db = nullptr;
    std::string path = sim_path(road.sb, "/factory/ballistics_config.db");
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        std::string sql = std::string("SELECT ") + column + " FROM ballistics ORDER BY id;";
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) {
                const unsigned char *t = sqlite3_column_text(st, 0);
                out.push_back(t != nullptr ? (const char *)t : "");
            }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

bool db_holds(HomeRoad &road, const char *column, double want)
{
    return wait_until(SIM_REPLY_MS * 2, [&] {
        std::vector<std::string> v = db_column(road, column);
        if (v.size() != 6) return false;
        for (const std::string &s : v)
            if (fabs(atof(s.c_str()) - want) > 1e-6) return false;
        return true;
    });
}

TEST(BallisticEditorsRoad, QuickMenuDistanceAndCrosswindReachTheProfilesTheHoldOverAndARestart)
{
    HomeRoad road;
    HomeRoadImage image;
    image.reticle_menu = true;
    ASSERT_TRUE(road.start(image, 1ull << 30)) << road.why;

    /* Down, long: the quick menu. */
    ASSERT_TRUE(press(road, {DOWN_LONG}));
    ASSERT_TRUE(wait_top(road, "ballistic_quickmenu")) << dump_of(road);

    /* Distance 0456.7 m, committed with OK. */
    ASSERT_TRUE(press(road, {OK}));
    ASSERT_TRUE(type_digits(road, k_distance, "04567"));
    ASSERT_TRUE(press(road, {OK}));
    /* Wind row: 05.0 m/s from 090.0 degrees, a full-value crosswind. */
    ASSERT_TRUE(press(road, {DOWN, DOWN, DOWN, OK}));
    std::vector<std::string> wind = k_wind_speed;
    wind.insert(wind.end(), k_wind_direction.begin(), k_wind_direction.end());
    ASSERT_TRUE(type_digits(road, wind, "0500900"));
    ASSERT_TRUE(press(road, {OK}));
    std::string dump = dump_of(road);
    EXPECT_EQ(shown(dump, k_distance), "04567") << dump;
    EXPECT_EQ(shown(dump, wind), "0500900") << dump;

    /* OK long closes the page: save-all and a calculation request. */
    size_t before = road.frames("media", sim_head{27, -1, -1, -1}).size();
    ASSERT_TRUE(press(road, {OK_LONG}));
    ASSERT_TRUE(wait_top(road, "QZ_home_page_1"));

    /* The profile database holds the values in all six profiles. */
    EXPECT_TRUE(db_holds(road, "distance", 4567)) << ::testing::PrintToString(db_column(road, "distance"));
    EXPECT_TRUE(db_holds(road, "wind_velocity", 5));
    EXPECT_TRUE(db_holds(road, "wind_direction", 90));

    /* sightd's next result solves the new shot. */
    std::vector<uint8_t> frame;
    ASSERT_TRUE(result_at(road, 456.7f, &frame, before)) << "no result for 456.7 m";
    Info_ballistics profiles[VESK_PROFILE_COUNT];
    Qel_IR_Cursor cursor;
    sim_factory_profiles(profiles, &cursor);
    Info_ballistics b = profiles[0];
    b.ballistics_sw = 1;
    b.target.range = 4567;
    b.wind.speed = 5;
    b.wind.angle = 90;
    double moa_v = 0, moa_h = 0;
    library_hold(b, 4567, f32_at(frame, 18), &moa_v, &moa_h);
    EXPECT_NEAR(f32_at(frame, 6), moa_v, 1e-3 * fabs(moa_v) + 1e-4);
    EXPECT_NEAR(f32_at(frame, 10), moa_h, 1e-3 * fabs(moa_h) + 1e-4);
    Info_ballistics calm = b;
    calm.wind.speed = 0;
    double calm_v = 0, calm_h = 0;
    library_hold(calm, 4567, f32_at(frame, 18), &calm_v, &calm_h);
    EXPECT_GT(fabs(moa_h - calm_h), 1.0) << "a 5 m/s crosswind moves the hold by more than a minute at 457 m";

    /* The home page shows that hold-over, beside the typed distance on
     * the read-out. */
    ASSERT_TRUE(wait_until(5000, [&] {
        dump = dump_of(road);
        return sim_tree_widget(dump, "label_MOA_H").text == mil_text(moa_h);
    })) << dump;
    EXPECT_EQ(sim_tree_widget(dump, "label_MOA_V").text, mil_text(moa_v));
    EXPECT_EQ(sim_tree_widget(dump, "label_RngeValue").text, "456.7 m") << dump;
    EXPECT_EQ(sim_tree_widget(dump, "label_distance_ballistic").text, "456.7m") << dump;

    /* Both programs again: nothing is on the read-out, so no hold; the
     * quick menu shows what was typed, and a distance changed there (its
     * tenths stepped: a row left as it was commits nothing) becomes the
     * read-out and is solved with the kept wind. */
    ASSERT_TRUE(road.restart()) << road.why;
    dump = dump_of(road);
    EXPECT_EQ(sim_tree_widget(dump, "label_RngeValue").text, "---- m") << dump;
    EXPECT_EQ(sim_tree_widget(dump, "label_MOA_V").text, "----") << dump;
    before = road.frames("media", sim_head{27, -1, -1, -1}).size();
    ASSERT_TRUE(press(road, {DOWN_LONG}));
    ASSERT_TRUE(wait_top(road, "ballistic_quickmenu"));
    dump = dump_of(road);
    EXPECT_EQ(shown(dump, k_distance), "04567") << dump;
    EXPECT_EQ(shown(dump, wind), "0500900") << dump;
    ASSERT_TRUE(press(road, {OK, RIGHT, RIGHT, RIGHT, RIGHT, UP, OK, OK_LONG}));
    ASSERT_TRUE(result_at(road, 456.8f, &frame, before)) << "no result for 456.8 m";
    b.target.range = 4568;
    library_hold(b, 4568, f32_at(frame, 18), &moa_v, &moa_h);
    EXPECT_NEAR(f32_at(frame, 6), moa_v, 1e-3 * fabs(moa_v) + 1e-4);
    EXPECT_NEAR(f32_at(frame, 10), moa_h, 1e-3 * fabs(moa_h) + 1e-4);
    ASSERT_TRUE(wait_until(5000, [&] {
        dump = dump_of(road);
        return sim_tree_widget(dump, "label_MOA_H").text == mil_text(moa_h);
    })) << dump;
    EXPECT_EQ(sim_tree_widget(dump, "label_RngeValue").text, "456.8 m") << dump;
    EXPECT_TRUE(db_holds(road, "distance", 4568)) << ::testing::PrintToString(db_column(road, "distance"));
}

/* The newest 29-byte result the media process got after the first after
 * frames. */
bool newest_result(HomeRoad &road, size_t after, std::vector<uint8_t> *frame)
{
    return wait_until(SIM_REPLY_MS * 2, [&] {
        std::vector<sim_bytes> all = road.frames("media", sim_head{27, -1, -1, -1});
        for (size_t i = all.size(); i > after; i--)
            if (all[i - 1].size() == 29) {
                *frame = all[i - 1];
                return true;
            }
        return false;
    });
}

/* The ballistic settings' profile row opens the ballistic menu, and its OK
 * row solves and closes; false with why. */
/* The ballistic settings' profile row: the ballistic menu, on its first
 * row; false with why. */
bool open_ballistic_menu(HomeRoad &road)
{
    std::vector<std::string> keys = {"fn"};
    for (int i = 0; i < 6; i++) keys.push_back(DOWN);
    keys.push_back(OK);
    return press(road, keys) && wait_top(road, "ballistic_menu");
}

bool solve_from_the_ballistic_menu(HomeRoad &road)
{
    if (!open_ballistic_menu(road)) return false;
    std::vector<std::string> keys(12, DOWN);
    keys.push_back(OK);
    return press(road, keys) && wait_top(road, "QZ_home_page_1");
}

/* Both programs with ballistics and the reticle menu on, and 523.4 m on
 * the read-out: a hold is only shown for a range. false with road.why, or
 * with the screen in dump. */
bool start_ranged(HomeRoad &road, std::string *dump)
{
    HomeRoadImage image;
    image.reticle_menu = true;
    if (!road.start(image, 1ull << 30) || !road.lrf_command("range 523.4") || !road.key("range")) return false;
    return wait_until(5000, [&] {
        *dump = dump_of(road);
        return sim_tree_widget(*dump, "label_RngeValue").text == "523.4 m";
    });
}

int rect_field(const std::string &rect, int index)
{
    size_t at = 0;
    for (int i = 0; i < index && at != std::string::npos; i++) at = rect.find(',', at) + 1;
    return atoi(rect.c_str() + at);
}

/* The offset page is reached by keys (ballistic settings, profile row,
 * ballistic menu, its lens row), and a positive offset moves the mark the
 * way the page's words read: vertical up, horizontal right. */
TEST(BallisticEditorsRoad, TheOffsetPageOpensByKeysAndItsOffsetsMoveTheMarkUpAndRight)
{
    HomeRoad road;
    std::string dump;
    ASSERT_TRUE(start_ranged(road, &dump)) << road.why << "\n" << dump;

    size_t before = road.frames("media", sim_head{27, -1, -1, -1}).size();
    ASSERT_TRUE(solve_from_the_ballistic_menu(road)) << road.why << "\n" << dump_of(road);
    std::vector<uint8_t> plain;
    ASSERT_TRUE(newest_result(road, before, &plain)) << "no result from the ballistic menu's OK";
    ASSERT_TRUE(wait_until(5000, [&] {
        dump = dump_of(road);
        return sim_tree_widget(dump, "image_point").visible;
    })) << dump;
    const std::string point_before = sim_tree_widget(dump, "image_point").rect;

    /* Settings, profile, the lens row: the offset page. */
    ASSERT_TRUE(open_ballistic_menu(road)) << road.why << "\n" << dump_of(road);
    std::vector<std::string> keys(11, DOWN);
    keys.push_back(OK);
    ASSERT_TRUE(press(road, keys));
    ASSERT_TRUE(wait_top(road, "bullistic_lens")) << dump_of(road);

    /* +01.00 MOA on both axes: the units digit up once, OK long commits. */
    ASSERT_TRUE(press(road, {DOWN, OK, RIGHT, RIGHT, UP, OK_LONG, DOWN, OK, RIGHT, RIGHT, UP, OK_LONG}));
    EXPECT_TRUE(db_holds(road, "offset_vertial", 1.0)) << ::testing::PrintToString(db_column(road, "offset_vertial"));
    EXPECT_TRUE(db_holds(road, "offset_horiazontal", 1.0));
    /* Back to the ballistic menu's lens row; OK below solves. */
    ASSERT_TRUE(press(road, {OK_LONG}));
    ASSERT_TRUE(wait_top(road, "ballistic_menu"));
    before = road.frames("media", sim_head{27, -1, -1, -1}).size();
    ASSERT_TRUE(press(road, {DOWN, OK}));
    ASSERT_TRUE(wait_top(road, "QZ_home_page_1"));
    std::vector<uint8_t> offset;
    ASSERT_TRUE(newest_result(road, before, &offset)) << "no result after the offsets";
    ASSERT_EQ(f32_at(offset, 14), f32_at(plain, 14)) << "the same distance";
    EXPECT_NEAR(f32_at(offset, 6) - f32_at(plain, 6), 1.0, 1e-3) << "one minute up";
    EXPECT_NEAR(f32_at(offset, 10) - f32_at(plain, 10), 1.0, 1e-3) << "one minute right";

    /* The home page's ballistic point: right and up on the screen. */
    ASSERT_TRUE(wait_until(5000, [&] {
        dump = dump_of(road);
        return sim_tree_widget(dump, "image_point").rect != point_before;
    })) << dump;
    const std::string point_after = sim_tree_widget(dump, "image_point").rect;
    EXPECT_GT(rect_field(point_after, 0), rect_field(point_before, 0)) << point_before << " -> " << point_after;
    EXPECT_LT(rect_field(point_after, 1), rect_field(point_before, 1)) << point_before << " -> " << point_after;

    /* sightd keeps the offsets in every group: group B's offset page shows
     * the ones its hold is solved with. */
    ASSERT_TRUE(press(road, {OK_LONG}));
    ASSERT_TRUE(wait_top(road, "main_menu"));
    keys.assign(6, DOWN);
    keys.push_back(OK);
    ASSERT_TRUE(press(road, keys));
    ASSERT_TRUE(wait_top(road, "reticle_menu"));
    ASSERT_TRUE(press(road, {DOWN, DOWN, DOWN, RIGHT, "power"}));
    ASSERT_TRUE(wait_top(road, "QZ_home_page_1"));
    ASSERT_TRUE(open_ballistic_menu(road)) << road.why;
    keys.assign(11, DOWN);
    keys.push_back(OK);
    ASSERT_TRUE(press(road, keys));
    ASSERT_TRUE(wait_top(road, "bullistic_lens"));
    dump = dump_of(road);
    EXPECT_EQ(sim_tree_widget(dump, "label_group_value").text.substr(0, 1), "B") << dump;
    EXPECT_EQ(
        shown(dump, {"label_vert_sign", "label_vert_two", "label_vert_one", "label_vert_point1", "label_vert_point2"}),
        "+0100")
        << dump;
    EXPECT_EQ(
        shown(dump, {"label_hori_sign", "label_hori_two", "label_hori_one", "label_hori_point1", "label_hori_point2"}),
        "+0100")
        << dump;
}

/* The zero distance typed on the ballistic menu is the group's zero: the
 * home page's group label shows it beside the hold solved with it, sightd
 * keeps it in the zero store too, and both come back after a restart. */
TEST(BallisticEditorsRoad, TheBallisticMenusZeroDistanceIsTheZeroTheHomePageShows)
{
    HomeRoad road;
    std::string dump;
    ASSERT_TRUE(start_ranged(road, &dump)) << road.why << "\n" << dump;
    const std::string zero_91_hold = sim_tree_widget(dump, "label_MOA_V").text;
    ASSERT_EQ(sim_tree_widget(dump, "label_group_value").text, "A91m") << dump;

    /* Settings, profile, the zero distance row: 0200 m, '.' commits; the OK
     * row below solves and closes. */
    ASSERT_TRUE(open_ballistic_menu(road)) << road.why << "\n" << dump_of(road);
    std::vector<std::string> keys(8, DOWN);
    keys.push_back(OK);
    ASSERT_TRUE(press(road, keys));
    const std::vector<std::string> zero_digits = {"label_zero_dist_four", "label_zero_dist_three",
                                                  "label_zero_dist_two", "label_zero_dist_one"};
    ASSERT_TRUE(type_digits(road, zero_digits, "0200")) << dump_of(road);
    ASSERT_TRUE(press(road, {OK_LONG, DOWN, DOWN, DOWN, DOWN, OK}));
    ASSERT_TRUE(wait_top(road, "QZ_home_page_1")) << dump_of(road);
    ASSERT_TRUE(wait_until(5000,
                           [&] {
                               dump = dump_of(road);
                               return sim_tree_widget(dump, "label_MOA_V").text != zero_91_hold;
                           }))
        << "the hold is solved for the new zero\n"
        << dump;
    EXPECT_EQ(sim_tree_widget(dump, "label_group_value").text, "A200m") << dump;
    EXPECT_TRUE(wait_until(SIM_REPLY_MS * 2, [&] {
        std::vector<std::string> v = db_column(road, "zero_distance");
        return !v.empty() && v[0] == "200";
    })) << ::testing::PrintToString(db_column(road, "zero_distance"));

    ASSERT_TRUE(road.restart()) << road.why;
    ASSERT_TRUE(wait_until(5000, [&] {
        dump = dump_of(road);
        return sim_tree_widget(dump, "label_group_value").text == "A200m";
    })) << dump;
}

} // namespace
