// The hold-over shown is always the solution for the range on the read-out,
// both real programs in the sandbox: whatever road a shooter takes (a new
// range, a failed or running one, a range beyond the calculator, an editor,
// a group switch, the phone's import, a target choice), the home page shows
// a hold and its mark only beside the distance it was solved for, and says
// "----" otherwise; the media process is told the same.
#include "home_road.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "ballistic_fbc.h"
#include "ballistic_units.h"
#include "sim.h"
#include "sim_factory.h"
#include "sim_iio.h"
#include "sim_peer.h"

/* The binding reads these of sightd's settings; here those of the factory
 * image the road boots with. */
int vesk_dynamic_bc_get(void) { return 1; }
int vesk_debug_enabled(void) { return 0; }

namespace {

const sim_head kResult = {0x1B, 0x0A, 0x00, 0x80};
const double MOA_PER_MRAD = 3.44;

float f32_at(const std::vector<uint8_t> &f, size_t off)
{
    float v;
    memcpy(&v, f.data() + off, 4);
    return v;
}

std::string text_of(const std::string &dump, const char *widget) { return sim_tree_widget(dump, widget).text; }

/* The read-out as the ballistic box writes a distance: "523.4 m" is
 * "523.4m". */
std::string box_distance_of(const std::string &readout)
{
    std::string d = readout;
    size_t space = d.find(' ');
    if (space != std::string::npos) d.erase(space, 1);
    return d;
}

bool hold_shown(const std::string &dump)
{
    return sim_tree_widget(dump, "view_ballistics").visible && text_of(dump, "label_MOA_V") != "----";
}

/* The one rule, judged from the widget tree: a hold or its mark stands
 * only beside the distance it was solved for; a read-out without a
 * distance has neither. */
void expect_hold_belongs_to_readout(const std::string &dump)
{
    const std::string readout = text_of(dump, "label_RngeValue");
    const bool mark = sim_tree_widget(dump, "image_point").visible;
    if (readout.rfind("----", 0) == 0) {
        EXPECT_FALSE(hold_shown(dump)) << "a hold beside \"" << readout << "\"\n" << dump;
        EXPECT_FALSE(mark) << "a mark beside \"" << readout << "\"\n" << dump;
    }
    if (hold_shown(dump) || mark) {
        EXPECT_EQ(text_of(dump, "label_distance_ballistic"), box_distance_of(readout)) << dump;
        EXPECT_NE(text_of(dump, "label_MOA_V"), "----") << dump;
    }
}

/* What the home page shows for a hold of moa: "%.02f" of its size in mil. */
std::string mil_text(double moa)
{
    char text[32];
    snprintf(text, sizeof text, "%.02f", fabs(moa / MOA_PER_MRAD));
    return text;
}

/* Group B's load in the image of the group road: slower than A's, so that
 * its hold differs. */
const int kGroupBVelocity = 700;

/* The library's hold for a factory profile (0 = group A) at a range and
 * shot angle, with wind from 90 degrees, as sightd turns it into MOA. */
void library_hold(int profile, int velocity, double wind_speed, int range_dm, double angle, double *moa_v,
                  double *moa_h)
{
    Info_ballistics profiles[VESK_PROFILE_COUNT];
    Qel_IR_Cursor cursor;
    sim_factory_profiles(profiles, &cursor);
    Info_ballistics b = profiles[profile];
    b.ballistics_sw = 1;
    b.gun.bullet.velocity = velocity;
    b.wind.speed = wind_speed;
    b.wind.angle = 90;
    Qel_ballistics_Init_FBC();
    double drop = 0, windage = 0;
    ASSERT_EQ(Qel_ballistics_FBC_Calculator(b, range_dm, -1.0, angle, -1.0, &drop, &windage), 0);
    const Info_bullet &u = b.gun.bullet;
    *moa_v = getVerticalMOAOrigin(u.zeroOffsetUnit, u.zeroOffsetVerticalMOA, u.zeroOffsetVerticalMRAD, drop);
    *moa_h = -getHorizontalMOAOrigin(u.zeroOffsetUnit, u.zeroOffsetHorizontalMOA, u.zeroOffsetHorizontalMRAD, windage);
}

/* Short presses in order, "down*3" for three. */
bool keys(HomeRoad &road, const std::vector<std::string> &presses) { return road.presses(presses); }

/* In a quick-menu row being edited: the presses that turn what its labels
 * show (left to right, a sign or a digit each) into want, moving right
 * between them; then OK ends the edit and a long OK closes the menu, back
 * on the home page. */
bool type_and_close(HomeRoad &road, const std::vector<std::string> &labels, const std::string &want)
{
    std::string dump;
    if (!road.snapshot(&dump)) return false;
    std::vector<std::string> presses;
    for (size_t i = 0; i < labels.size(); i++) {
        const std::string shown = text_of(dump, labels[i].c_str());
        if (shown.size() != 1 || i >= want.size()) {
            road.why = "\"" + shown + "\" in " + labels[i] + "\n" + dump;
            return false;
        }
        const bool sign = want[i] == '+' || want[i] == '-';
        const int steps = sign ? shown[0] != want[i] : ((want[i] - shown[0]) % 10 + 10) % 10;
        if (steps) presses.push_back("up*" + std::to_string(steps));
        if (i + 1 < labels.size()) presses.push_back("right");
    }
    presses.push_back("ok");
    presses.push_back("ok long");
    return keys(road, presses) && road.wait_top("QZ_home_page_1", SIM_REPLY_MS * 2);
}

/* The quick menu's number rows: the presses from its first row into the
 * edit, and the row's labels. */
struct QuickRow {
    std::vector<std::string> enter;
    std::vector<std::string> labels;
};
const QuickRow kDistanceRow = {
    {"ok"}, {"label_dist_four", "label_dist_three", "label_dist_two", "label_dist_one", "label_dist_point1"}};
const QuickRow kAngleRow = {{"down", "ok"},
                            {"label_angle_sign", "label_angle_two", "label_angle_one", "label_angle_point1"}};

/* want ("+300" for +30.0 in the angle row) typed into the quick menu's
 * row from the home page, back there after. */
bool type_in_quick_menu(HomeRoad &road, const QuickRow &row, const std::string &want)
{
    return keys(road, {"down long"}) && road.wait_top("ballistic_quickmenu", SIM_REPLY_MS * 2) &&
           keys(road, row.enter) && type_and_close(road, row.labels, want);
}
bool type_shot_angle(HomeRoad &road, const std::string &want) { return type_in_quick_menu(road, kAngleRow, want); }

/* The quick menu opened and closed from the home page, nothing edited;
 * what row shows meanwhile in shown. */
bool open_and_close_quick_menu(HomeRoad &road, const QuickRow &row, std::string *shown)
{
    std::string dump;
    if (!keys(road, {"down long"}) || !road.wait_top("ballistic_quickmenu", SIM_REPLY_MS * 2) || !road.snapshot(&dump))
        return false;
    shown->clear();
    for (const std::string &label : row.labels) *shown += text_of(dump, label.c_str());
    return keys(road, {"ok long"}) && road.wait_top("QZ_home_page_1", SIM_REPLY_MS * 2);
}

/* The page once pred holds, or the last tree; a failure says which road. */
std::string settled(HomeRoad &road, const std::function<bool(const std::string &)> &pred, std::string *png = nullptr)
{
    std::string dump;
    road.wait_tree(pred, SIM_REPLY_MS * 2, &dump, png);
    return dump;
}

/* The page once the read-out shows readout and the box shows a hold for
 * that distance (want_hold) or none. */
std::string after_range(HomeRoad &road, const std::string &readout, bool want_hold = true, std::string *png = nullptr)
{
    return settled(
        road,
        [&](const std::string &t) {
            if (text_of(t, "label_RngeValue") != readout) return false;
            if (!want_hold) return text_of(t, "label_MOA_V") == "----";
            return text_of(t, "label_distance_ballistic") == box_distance_of(readout) &&
                   text_of(t, "label_MOA_V") != "----";
        },
        png);
}

/* Ranges a target with the range key; the page as after_range. */
std::string range(HomeRoad &road, const char *metres, const std::string &readout, bool want_hold = true,
                  std::string *png = nullptr)
{
    EXPECT_TRUE(road.lrf_command(std::string("range ") + metres)) << road.why;
    EXPECT_TRUE(road.key("range")) << road.why;
    return after_range(road, readout, want_hold, png);
}

/* The newest result the media process got. */
std::vector<uint8_t> last_result(HomeRoad &road)
{
    std::vector<sim_bytes> all = road.frames("media", kResult);
    return all.empty() ? std::vector<uint8_t>() : all.back();
}

bool no_solution(const std::vector<uint8_t> &f)
{
    return f.size() == 29 && isnan(f32_at(f, 6)) && isnan(f32_at(f, 10));
}

/* In a TEST body: the road up to the home page, with the target at
 * 523.4 m ranged and its hold shown; the page in dump. */
#define START_RANGED(road, image, peers, dump)                                                                         \
    do {                                                                                                               \
        ASSERT_TRUE((road).start((image), 1ull << 30, peers)) << (road).why;                                           \
        (dump) = range((road), "523.4", "523.4 m");                                                                    \
        ASSERT_TRUE(hold_shown(dump)) << (dump);                                                                       \
    } while (0)

/* The HTTP daemon leaves the phone's file and the phone asks for the
 * import: true once a hold-over followed. */
bool import_phone_file(HomeRoad &road, const char *file)
{
    if (sim_write_file(road.sb, "/usrdata/http_send_bccalfile.txt", file) != 0) return false;
    const size_t before = road.frames("media", kResult).size();
    return road.send("http", sim_http_command(8, {})) && road.wait_frames("media", kResult, before + 1).size() > before;
}

TEST(ReadoutHold, NoHoldWithoutADistanceOnTheReadOut)
{
    HomeRoad road;
    HomeRoadImage image;
    image.reticle_menu = true; /* the reticle and its mark on screen */
    ASSERT_TRUE(road.start(image, 1ull << 30)) << road.why;
    std::string png;

    /* Boot: nothing measured yet. */
    std::string dump = settled(
        road, [](const std::string &t) { return sim_tree_widget(t, "view_ballistics").visible; }, &png);
    home_road_keep_picture(png, "boot");
    EXPECT_EQ(text_of(dump, "label_RngeValue"), "---- m") << dump;
    EXPECT_EQ(text_of(dump, "label_MOA_V"), "----") << dump;
    EXPECT_EQ(text_of(dump, "label_MOA_H"), "----") << dump;
    expect_hold_belongs_to_readout(dump);

    /* A good range: a hold beside it. */
    dump = range(road, "523.4", "523.4 m", true, &png);
    home_road_keep_picture(png, "ranged");
    EXPECT_TRUE(hold_shown(dump)) << dump;
    EXPECT_TRUE(sim_tree_widget(dump, "image_point").visible) << dump;
    expect_hold_belongs_to_readout(dump);

    /* A measurement that finds no target: "----" and no hold, at both. */
    dump = range(road, "none", "---- m", false, &png);
    home_road_keep_picture(png, "failed");
    EXPECT_FALSE(hold_shown(dump)) << dump;
    expect_hold_belongs_to_readout(dump);
    EXPECT_TRUE(road.wait(SIM_REPLY_MS, [&] { return no_solution(last_result(road)); })) << sim_hex(last_result(road));

    /* A measurement under way: the old hold goes with the old read-out. */
    (void)range(road, "523.4", "523.4 m");
    ASSERT_TRUE(road.lrf_command("delay 700")); /* within the module's one-second answer time */
    ASSERT_TRUE(road.lrf_command("range 612.0"));
    ASSERT_TRUE(road.key("range")) << road.why;
    dump = settled(road, [](const std::string &t) { return text_of(t, "label_MOA_V") == "----"; });
    EXPECT_EQ(text_of(dump, "label_RngeValue"), "---- m") << dump;
    expect_hold_belongs_to_readout(dump);
    EXPECT_TRUE(road.wait(SIM_REPLY_MS, [&] { return no_solution(last_result(road)); }));
    dump = after_range(road, "612.0 m");
    EXPECT_TRUE(hold_shown(dump)) << dump;
    expect_hold_belongs_to_readout(dump);
    ASSERT_TRUE(road.lrf_command("delay 0"));

    /* Beyond the calculator's 3000 m: the read-out shows the range, the box
     * no hold, the mark is hidden, and the video overlay hears the same. */
    dump = range(road, "800.0", "800.0 m");
    EXPECT_TRUE(hold_shown(dump)) << dump;
    (void)range(road, "3500.0", "3500.0 m", false);
    EXPECT_TRUE(road.wait(SIM_REPLY_MS, [&] {
        std::vector<uint8_t> f = last_result(road);
        return no_solution(f) && f32_at(f, 14) == 3500.0f;
    })) << sim_hex(last_result(road));
    ASSERT_TRUE(road.snapshot(&dump, &png));
    home_road_keep_picture(png, "over_range");
    EXPECT_EQ(text_of(dump, "label_RngeValue"), "3500.0 m") << dump;
    EXPECT_EQ(text_of(dump, "label_MOA_V"), "----") << dump;
    EXPECT_FALSE(sim_tree_widget(dump, "image_point").visible) << dump;
    expect_hold_belongs_to_readout(dump);

    /* Both programs again: nothing measured, no hold. */
    ASSERT_TRUE(road.restart()) << road.why;
    dump = settled(road, [](const std::string &t) { return sim_tree_widget(t, "view_ballistics").visible; });
    EXPECT_EQ(text_of(dump, "label_RngeValue"), "---- m") << dump;
    EXPECT_EQ(text_of(dump, "label_MOA_V"), "----") << dump;
    expect_hold_belongs_to_readout(dump);
}

TEST(ReadoutHold, EditorsAndAGroupSwitchSolveForTheReadOut)
{
    HomeRoad road;
    HomeRoadImage image;
    image.reticle_menu = true;
    image.group_b_velocity = kGroupBVelocity;
    std::string dump;
    START_RANGED(road, image, {"media"}, dump);
    const std::string group_a_v = text_of(dump, "label_MOA_V");
    const std::string calm_h = text_of(dump, "label_MOA_H");
    const float angle = f32_at(last_result(road), 18);

    /* The quick menu's wind, 5 m/s from 90 degrees, and OK: the hold moves
     * with the wind and stays for 523.4 m. */
    ASSERT_TRUE(keys(road, {"down long"}));
    ASSERT_TRUE(road.wait_top("ballistic_quickmenu", SIM_REPLY_MS * 2));
    ASSERT_TRUE(keys(road, {"down*3", "ok"}));
    /* Speed "05.0", direction "090.0": digit by digit from what is shown. */
    const std::vector<std::string> wind = {"label_winddir_two",    "label_winddir_one",  "label_windir_point1",
                                           "label_windrate_three", "label_windrate_two", "label_windrate_one",
                                           "label_windrate_point1"};
    ASSERT_TRUE(type_and_close(road, wind, "0500900")) << road.why;
    std::string png;
    dump = settled(
        road,
        [&](const std::string &t) {
            return text_of(t, "label_MOA_H") != calm_h && text_of(t, "label_distance_ballistic") == "523.4m";
        },
        &png);
    home_road_keep_picture(png, "quick_menu_wind");
    EXPECT_EQ(text_of(dump, "label_RngeValue"), "523.4 m") << dump;
    EXPECT_NE(text_of(dump, "label_MOA_H"), calm_h) << "a 5 m/s crosswind moves the hold\n" << dump;
    expect_hold_belongs_to_readout(dump);

    /* Group B from the reticle menu: its own hold, for the same 523.4 m. */
    ASSERT_TRUE(keys(road, {"ok long"}));
    ASSERT_TRUE(road.wait_top("main_menu", SIM_REPLY_MS * 2));
    ASSERT_TRUE(keys(road, {"down*6", "ok"}));
    ASSERT_TRUE(road.wait_top("reticle_menu", SIM_REPLY_MS * 2));
    ASSERT_TRUE(keys(road, {"down*3", "right", "power"}));
    ASSERT_TRUE(road.wait_top("QZ_home_page_1", SIM_REPLY_MS * 2));
    double moa_v = 0, moa_h = 0;
    library_hold(1, kGroupBVelocity, 5, 5234, angle, &moa_v, &moa_h);
    ASSERT_NE(mil_text(moa_v), group_a_v) << "group B's slower load drops more";
    dump = settled(
        road, [&](const std::string &t) { return text_of(t, "label_MOA_V") == mil_text(moa_v); }, &png);
    home_road_keep_picture(png, "group_b");
    EXPECT_EQ(text_of(dump, "label_group_value").substr(0, 1), "B") << dump;
    EXPECT_EQ(text_of(dump, "label_MOA_V"), mil_text(moa_v)) << dump;
    EXPECT_EQ(text_of(dump, "label_distance_ballistic"), "523.4m") << dump;
    expect_hold_belongs_to_readout(dump);
}

/* The shooter's own input wins until the scope measures again: a shot
 * angle or a distance typed in the quick menu is what the box shows and
 * the hold is solved for (the factory .308 holds 4.49 mil at 523.4 m
 * level, 3.74 at +30 degrees, 1.68 at 300 m); ranging again brings the
 * measurement back, and opening and closing the quick menu after it,
 * nothing edited, leaves the measurement standing: its rows show the
 * measurement, and only a commit sends a value. */
TEST(ReadoutHold, TypedInputStandsUntilTheNextRangeAndNoLonger)
{
    const struct {
        const char *what;
        const QuickRow &row;
        const char *typed;
        const char *readout; /* with the typed value */
        const char *angle;
        const char *hold;
        const char *picture;
        const char *measured_row; /* the row once the next range stands */
    } cases[] = {
        {"a shot angle", kAngleRow, "+300", "523.4 m", "30.0°", "3.74", "typed_angle", "+000"},
        {"a distance", kDistanceRow, "03000", "300.0 m", "0.0°", "1.68", "typed_distance", "05234"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HomeRoad road;
        HomeRoadImage image;
        image.reticle_menu = true;
        std::string dump;
        START_RANGED(road, image, {"media"}, dump);
        const std::string level_angle = text_of(dump, "label_pitch_ballistic");
        ASSERT_EQ(level_angle, "0.0°") << "the sandbox's scope lies level\n" << dump;
        EXPECT_EQ(text_of(dump, "label_MOA_V"), "4.49") << dump;

        ASSERT_TRUE(type_in_quick_menu(road, c.row, c.typed)) << road.why;
        std::string png;
        dump = settled(
            road,
            [&](const std::string &t) {
                return text_of(t, "label_RngeValue") == c.readout && text_of(t, "label_pitch_ballistic") == c.angle &&
                       text_of(t, "label_MOA_V") == c.hold;
            },
            &png);
        home_road_keep_picture(png, c.picture);
        EXPECT_EQ(text_of(dump, "label_pitch_ballistic"), c.angle) << dump;
        EXPECT_EQ(text_of(dump, "label_MOA_V"), c.hold) << dump;
        EXPECT_EQ(text_of(dump, "label_RngeValue"), c.readout) << dump;
        expect_hold_belongs_to_readout(dump);
        std::vector<uint8_t> f = last_result(road);
        ASSERT_EQ(f.size(), 29u);
        EXPECT_FLOAT_EQ(f32_at(f, 18), (float)atof(c.angle)) << "the video overlay hears the same angle";
        EXPECT_FLOAT_EQ(f32_at(f, 14), (float)atof(c.readout));

        /* The next range: the measurement and its hold again, and they
         * stand through the quick menu opened and closed. */
        ASSERT_TRUE(road.lrf_command("range 523.4")) << road.why;
        ASSERT_TRUE(road.key("range")) << road.why;
        auto measured = [&](const std::string &t) {
            return text_of(t, "label_RngeValue") == "523.4 m" && text_of(t, "label_pitch_ballistic") == level_angle &&
                   text_of(t, "label_MOA_V") == "4.49";
        };
        dump = settled(road, measured);
        ASSERT_TRUE(measured(dump)) << dump;
        expect_hold_belongs_to_readout(dump);
        const size_t results = road.frames("media", kResult).size();
        std::string row;
        ASSERT_TRUE(open_and_close_quick_menu(road, c.row, &row)) << road.why;
        EXPECT_EQ(row, c.measured_row) << "the row shows the measurement in force";
        /* Closing asks for a calculation: once it came, nothing typed
         * earlier came back with it. */
        ASSERT_GT(road.wait_frames("media", kResult, results + 1).size(), results);
        dump = settled(road, measured);
        EXPECT_TRUE(measured(dump)) << dump;
        expect_hold_belongs_to_readout(dump);
        const std::vector<sim_bytes> sent = road.frames("media", kResult);
        for (size_t i = results - 1; i < sent.size(); i++) {
            EXPECT_FLOAT_EQ(f32_at(sent[i], 14), 523.4f) << sim_hex(sent[i]);
            EXPECT_FLOAT_EQ(f32_at(sent[i], 18), 0.0f) << sim_hex(sent[i]);
        }
    }
}

/* Ranges 523.4 m with the scope tilted slope_deg until sightd's solution
 * carries the inclinometer's angle (its filters take some samples to
 * settle on a new attitude); that angle as the box writes it. */
std::string range_at_slope(HomeRoad &road, double slope_deg)
{
    EXPECT_EQ(sim_iio_set_attitude(road.sb, slope_deg, 0, 0), 0);
    auto at_range = [](const std::vector<uint8_t> &f) { return kResult(f) && f32_at(f, 14) == 523.4f; };
    for (int tries = 0; tries < 20; tries++) {
        EXPECT_TRUE(road.lrf_command("range 523.4")) << road.why;
        const size_t before = road.frames("media", at_range).size();
        EXPECT_TRUE(road.key("range")) << road.why;
        std::vector<sim_bytes> got = road.wait_frames("media", at_range, before + 1);
        if (got.size() > before && fabsf(f32_at(got.back(), 18) - (float)slope_deg) < 0.3f) {
            char text[32];
            snprintf(text, sizeof text, "%.01f\xC2\xB0", f32_at(got.back(), 18));
            return text;
        }
    }
    ADD_FAILURE() << "no solution at " << slope_deg << " degrees";
    return "";
}

/* The compass menu's switch, from the home page and back to it. */
bool flip_compass(HomeRoad &road)
{
    return keys(road, {"ok long"}) && road.wait_top("main_menu", SIM_REPLY_MS * 2) && keys(road, {"down*2", "ok"}) &&
           road.wait_top("compass_menu", SIM_REPLY_MS * 2) && keys(road, {"ok", "power"}) &&
           road.wait_top("QZ_home_page_1", SIM_REPLY_MS * 2);
}

/* The compass switch is no measurement: a shot angle typed with the bore
 * 5 degrees up stands through switching the compass on (its own pitch
 * read-out shows the bore's 5 degrees meanwhile) and off, in the box, the
 * hold, the media process's frame and the quick menu's row; the next range
 * brings the inclinometer's angle back. */
TEST(ReadoutHold, TheCompassSwitchKeepsATypedShotAngle)
{
    HomeRoad road;
    HomeRoadImage image;
    image.reticle_menu = true;
    ASSERT_TRUE(road.start(image, 1ull << 30, {"media"})) << road.why;
    const std::string bore = range_at_slope(road, 5);
    ASSERT_FALSE(bore.empty());
    std::string dump = after_range(road, "523.4 m");
    ASSERT_EQ(text_of(dump, "label_pitch_ballistic"), bore) << dump;
    const std::string bore_hold = text_of(dump, "label_MOA_V");

    ASSERT_TRUE(type_shot_angle(road, "-450")) << road.why;
    dump = settled(road, [](const std::string &t) { return text_of(t, "label_pitch_ballistic") == "-45.0°"; });
    const std::string typed_hold = text_of(dump, "label_MOA_V");
    ASSERT_EQ(typed_hold, "2.80") << "the factory .308 at 523.4 m, 45 degrees down\n" << dump;
    const size_t results = road.frames("media", kResult).size();

    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "compass on" : "compass off");
        ASSERT_TRUE(flip_compass(road)) << road.why;
        std::string png;
        dump = settled(
            road,
            [&](const std::string &t) {
                return sim_tree_widget(t, "compass_pitch").visible == on &&
                       (!on || text_of(t, "label_pitch").rfind("5.0", 0) == 0);
            },
            &png);
        home_road_keep_picture(png, on ? "compass_on_typed_angle" : "compass_off_typed_angle");
        EXPECT_EQ(sim_tree_widget(dump, "compass_pitch").visible, on) << dump;
        if (on) {
            EXPECT_EQ(text_of(dump, "label_pitch").rfind("5.0", 0), 0u) << "the bore's own angle\n" << dump;
        }
        EXPECT_EQ(text_of(dump, "label_pitch_ballistic"), "-45.0°") << dump;
        EXPECT_EQ(text_of(dump, "label_MOA_V"), typed_hold) << dump;
        EXPECT_EQ(text_of(dump, "label_RngeValue"), "523.4 m") << dump;
        expect_hold_belongs_to_readout(dump);
        const std::vector<sim_bytes> sent = road.frames("media", kResult);
        for (size_t i = results - 1; i < sent.size(); i++)
            EXPECT_FLOAT_EQ(f32_at(sent[i], 18), -45.0f) << "the video overlay hears the typed angle";

        /* The quick menu's row still holds what was typed. */
        std::string row;
        ASSERT_TRUE(open_and_close_quick_menu(road, kAngleRow, &row)) << road.why;
        EXPECT_EQ(row, "-450");
    }

    /* The next range: the inclinometer's angle and its hold again. */
    EXPECT_EQ(range_at_slope(road, 5), bore);
    dump = settled(road, [&](const std::string &t) { return text_of(t, "label_pitch_ballistic") == bore; });
    EXPECT_EQ(text_of(dump, "label_pitch_ballistic"), bore) << dump;
    EXPECT_EQ(text_of(dump, "label_MOA_V"), bore_hold) << dump;
    expect_hold_belongs_to_readout(dump);
}

/* Key presses, then the window they lead to. */
struct Step {
    std::vector<std::string> presses;
    const char *top;
};
bool walk(HomeRoad &road, const std::vector<Step> &steps)
{
    for (const Step &s : steps)
        if (!keys(road, s.presses) || !road.wait_top(s.top, SIM_REPLY_MS * 2)) return false;
    return true;
}

/* A ballistic menu with distance and angle rows: the way there from the
 * home page and back (the ballistic settings make way for the ballistic
 * menu, which goes back home), the rows' labels and their decimals. */
struct ShotMenu {
    const char *name;
    std::vector<Step> open, close;
    std::vector<std::string> distance, angle;
    int decimals;
};
const ShotMenu kQuickMenu = {"quick_menu",
                             {{{"down long"}, "ballistic_quickmenu"}},
                             {{{"ok long"}, "QZ_home_page_1"}},
                             kDistanceRow.labels,
                             kAngleRow.labels,
                             1};
const ShotMenu kBallisticMenu = {"ballistic_menu",
                                 {{{"fn"}, "ballistic_setting_menu"}, {{"down*6", "ok"}, "ballistic_menu"}},
                                 {{{"ok long"}, "QZ_home_page_1"}},
                                 {"label_dist_four", "label_dist_three", "label_dist_two", "label_dist_one"},
                                 {"label_angle_sign", "label_angle_two", "label_angle_one"},
                                 0};

/* The rows as a menu should show a shot: "0523.4", "+05.0" without the
 * points for one decimal, "0523", "+05" for none; a distance and an angle
 * that round to it read alike. */
std::string rows_of_shot(float distance, float angle, int decimals)
{
    const double scale = decimals ? 10 : 1;
    const double d = floor(distance * scale + 0.5), a = floor(fabs(angle) * scale + 0.5);
    char text[32];
    snprintf(text, sizeof text, "%0*.0f|%c%0*.0f", 4 + decimals, d, angle < 0 && a != 0 ? '-' : '+', 2 + decimals, a);
    return text;
}

/* Opens the menu from the home page, reads its two rows ("distance|angle"
 * as their labels show them) and closes it, nothing edited. */
bool menu_rows(HomeRoad &road, const ShotMenu &m, const char *picture, std::string *rows)
{
    std::string dump, png;
    if (!walk(road, m.open) || !road.snapshot(&dump, &png)) return false;
    home_road_keep_picture(png, picture);
    rows->clear();
    for (const std::string &l : m.distance) *rows += text_of(dump, l.c_str());
    *rows += "|";
    for (const std::string &l : m.angle) *rows += text_of(dump, l.c_str());
    return walk(road, m.close);
}

/* Both menus open at the shot the box solves, read from the newest result
 * frame, which the box shows; closing them leaves that shot in force. */
void expect_menus_show_the_box(HomeRoad &road, const char *when)
{
    SCOPED_TRACE(when);
    const std::vector<uint8_t> f = last_result(road);
    ASSERT_EQ(f.size(), 29u);
    const float distance = f32_at(f, 14), angle = f32_at(f, 18);
    std::string dump;
    ASSERT_TRUE(road.snapshot(&dump)) << road.why;
    char box[32];
    snprintf(box, sizeof box, "%.01fm", distance);
    ASSERT_EQ(text_of(dump, "label_distance_ballistic"), box) << dump;
    snprintf(box, sizeof box, "%.01f\xC2\xB0", angle);
    ASSERT_EQ(text_of(dump, "label_pitch_ballistic"), box) << dump;
    const std::string hold = text_of(dump, "label_MOA_V");
    for (const ShotMenu *m : {&kQuickMenu, &kBallisticMenu}) {
        SCOPED_TRACE(m->name);
        std::string rows;
        const std::string picture = std::string(m->name) + "_" + when;
        ASSERT_TRUE(menu_rows(road, *m, picture.c_str(), &rows)) << road.why;
        EXPECT_EQ(rows, rows_of_shot(distance, angle, m->decimals))
            << "the box reads " << distance << " m at " << angle << " degrees";
    }
    /* Closed, nothing edited: whatever solved again solved the same shot. */
    dump = settled(road, [&](const std::string &t) {
        return text_of(t, "label_pitch_ballistic") == box && text_of(t, "label_MOA_V") == hold;
    });
    EXPECT_EQ(text_of(dump, "label_pitch_ballistic"), box) << dump;
    EXPECT_EQ(text_of(dump, "label_MOA_V"), hold) << dump;
    const std::vector<uint8_t> after = last_result(road);
    EXPECT_FLOAT_EQ(f32_at(after, 14), distance);
    EXPECT_FLOAT_EQ(f32_at(after, 18), angle);
}

/* The quick menu and the ballistic menu open at the distance and angle
 * the box solves, never at the profile's stored target (91.4 m, level, on
 * the factory image): a range with the bore 5 degrees up, an angle typed,
 * and the phone's file, whose shot angle is then the one in force. */
TEST(ReadoutHold, TheMenusOpenAtTheShotTheBoxSolves)
{
    HomeRoad road;
    HomeRoadImage image;
    image.reticle_menu = true;
    ASSERT_TRUE(road.start(image, 1ull << 30, {"media", "http"})) << road.why;
    const std::string bore = range_at_slope(road, 5);
    ASSERT_FALSE(bore.empty());
    std::string dump = after_range(road, "523.4 m");
    ASSERT_EQ(text_of(dump, "label_pitch_ballistic"), bore) << dump;
    expect_menus_show_the_box(road, "ranged");

    ASSERT_TRUE(type_shot_angle(road, "-450")) << road.why;
    dump = settled(road, [](const std::string &t) { return text_of(t, "label_pitch_ballistic") == "-45.0°"; });
    ASSERT_EQ(text_of(dump, "label_pitch_ballistic"), "-45.0°") << dump;
    expect_menus_show_the_box(road, "typed");

    ASSERT_TRUE(import_phone_file(road, "[bccal]\ntarget_angle=20\nwind_speed=0\n")) << "no hold-over";
    dump = settled(road, [](const std::string &t) { return text_of(t, "label_pitch_ballistic") == "20.0°"; });
    ASSERT_EQ(text_of(dump, "label_pitch_ballistic"), "20.0°") << "the phone's angle is in force\n" << dump;
    EXPECT_EQ(text_of(dump, "label_RngeValue"), "523.4 m") << dump;
    expect_hold_belongs_to_readout(dump);
    expect_menus_show_the_box(road, "phone");
}

/* Ballistics on or off from the home page: the ballistic settings' first
 * row. */
bool flip_ballistics(HomeRoad &road)
{
    return walk(road, {{{"fn"}, "ballistic_setting_menu"}, {{"ok", "ok long"}, "QZ_home_page_1"}});
}

/* A range is solved for the angle measured with it, also when ballistics
 * come on only after the bore was levelled: ranged 30 degrees down, the
 * box reads the hold at -30 degrees, not the level one (5.68 MIL at
 * 600 m). */
TEST(ReadoutHold, ARangeIsSolvedForTheAngleMeasuredWithIt)
{
    HomeRoad road;
    HomeRoadImage image;
    image.reticle_menu = true;
    ASSERT_TRUE(road.start(image, 1ull << 30, {"media"})) << road.why;
    /* With ballistics on the bore settles 30 degrees down, as its first
     * solution says; then off, and the range. */
    ASSERT_FALSE(range_at_slope(road, -30).empty());
    ASSERT_TRUE(flip_ballistics(road)) << road.why;
    const size_t results = road.frames("media", kResult).size();
    ASSERT_TRUE(road.lrf_command("range 600")) << road.why;
    ASSERT_TRUE(road.key("range")) << road.why;
    std::string dump = settled(road, [](const std::string &t) { return text_of(t, "label_RngeValue") == "600.0 m"; });
    ASSERT_EQ(text_of(dump, "label_RngeValue"), "600.0 m") << dump;
    EXPECT_FALSE(sim_tree_widget(dump, "view_ballistics").visible) << "ballistics off\n" << dump;

    /* Level, as the compass's own read-out shows. */
    ASSERT_EQ(sim_iio_set_attitude(road.sb, 0, 0, 0), 0);
    ASSERT_TRUE(flip_compass(road)) << road.why;
    dump = settled(road, [](const std::string &t) { return text_of(t, "label_pitch").rfind("0.0", 0) == 0; });
    ASSERT_EQ(text_of(dump, "label_pitch").rfind("0.0", 0), 0u) << "the bore lies level\n" << dump;
    EXPECT_EQ(road.frames("media", kResult).size(), results) << "nothing solved while off";

    ASSERT_TRUE(flip_ballistics(road)) << road.why;
    std::string png;
    dump = settled(
        road,
        [](const std::string &t) {
            return text_of(t, "label_distance_ballistic") == "600.0m" && text_of(t, "label_MOA_V") != "----";
        },
        &png);
    home_road_keep_picture(png, "ranged_down_then_on");
    EXPECT_EQ(text_of(dump, "label_distance_ballistic"), "600.0m") << dump;
    const std::vector<uint8_t> f = last_result(road);
    ASSERT_EQ(f.size(), 29u);
    EXPECT_NEAR(f32_at(f, 18), -30.0f, 0.3f) << "the angle measured with the range";
    char angle[32];
    snprintf(angle, sizeof angle, "%.01f\xC2\xB0", f32_at(f, 18));
    EXPECT_EQ(text_of(dump, "label_pitch_ballistic"), angle) << dump;
    double moa_v = 0, moa_h = 0;
    library_hold(0, 790, 0, 6000, f32_at(f, 18), &moa_v, &moa_h);
    EXPECT_EQ(text_of(dump, "label_MOA_V"), mil_text(moa_v)) << dump;
    EXPECT_NE(text_of(dump, "label_MOA_V"), "5.68") << "the level hold\n" << dump;
    expect_hold_belongs_to_readout(dump);
    expect_menus_show_the_box(road, "ranged_down");
}

TEST(ReadoutHold, ThePhonesImportIsSolvedForTheReadOut)
{
    HomeRoad road;
    std::string dump;
    START_RANGED(road, HomeRoadImage{}, (std::vector<std::string>{"media", "http"}), dump);
    const std::string v_before = text_of(dump, "label_MOA_V");

    /* The phone's file: its own target at 300 m and its hold for it. */
    const char *file = "[bccal]\ntarget_distance=300\nresult_moaVertical=15.4456\nresult_moaHorizontal=-1.72\n"
                       "result_mradVertical=4.49\nresult_mradHorizontal=-0.5\n";
    ASSERT_TRUE(import_phone_file(road, file)) << "no hold-over after the import";
    std::string png;
    dump = settled(
        road, [&](const std::string &t) { return text_of(t, "label_distance_ballistic") == "523.4m"; }, &png);
    home_road_keep_picture(png, "phone_import");
    EXPECT_EQ(text_of(dump, "label_RngeValue"), "523.4 m") << dump;
    EXPECT_EQ(text_of(dump, "label_MOA_V"), v_before) << "the phone's 4.49 is for its own 300 m\n" << dump;
    expect_hold_belongs_to_readout(dump);
    std::vector<uint8_t> f = last_result(road);
    ASSERT_EQ(f.size(), 29u);
    EXPECT_FLOAT_EQ(f32_at(f, 14), 523.4f);
}

/* The phone's file with its offsets in mrad and a vertical one of 500, far
 * beyond the offset page's 29.06: the value is refused and the profile
 * keeps its offset, so the home page still shows the hold of the stored
 * zero (4.49 MIL), never 495.51 nor the hold of a zero the shooter never
 * gave. */
TEST(ReadoutHold, AnImportedOffsetPastTheOffsetPageIsRefused)
{
    HomeRoad road;
    std::string dump;
    START_RANGED(road, HomeRoadImage{}, (std::vector<std::string>{"media", "http"}), dump);
    const std::string plain_v = text_of(dump, "label_MOA_V");
    EXPECT_EQ(plain_v, "4.49") << dump;

    const char *file = "[bccal]\ngun_bullet_zeroOffsetUnit=mrad\ngun_bullet_zeroOffsetVertical=500\n";
    ASSERT_TRUE(import_phone_file(road, file)) << "no hold-over after the import";
    std::string png;
    dump = settled(
        road, [&](const std::string &t) { return text_of(t, "label_distance_ballistic") == "523.4m"; }, &png);
    home_road_keep_picture(png, "phone_offset_500");
    const std::vector<uint8_t> f = last_result(road);
    ASSERT_EQ(f.size(), 29u);
    double moa_v = 0, moa_h = 0;
    library_hold(0, 790, 0, 5234, f32_at(f, 18), &moa_v, &moa_h);
    EXPECT_NEAR(f32_at(f, 6), moa_v, 1e-3 * fabs(moa_v)) << "the stored zero, no offset";
    EXPECT_EQ(text_of(dump, "label_MOA_V"), plain_v) << dump;
    expect_hold_belongs_to_readout(dump);
}

/* The drag model of the phone's file is read in either case: "G1", as the
 * scope's own screens write it, keeps the factory load's G1 hold (4.49 MIL
 * at 523.4 m), where it once became the g7 model's. "gc" names a curve the
 * calculator has no table for: refused with an error line, the load keeps
 * its model and the home page its hold, never "----". */
TEST(ReadoutHold, ThePhonesDragModelIsTheOneItNamesAndOneTheCalculatorSolves)
{
    HomeRoad road;
    std::string dump;
    START_RANGED(road, HomeRoadImage{}, (std::vector<std::string>{"media", "http"}), dump);
    EXPECT_EQ(text_of(dump, "label_MOA_V"), "4.49") << dump;
    for (const char *file : {"[bccal]\ngun_bullet_dragModel=G1\n", "[bccal]\ngun_bullet_dragModel=gc\n"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(import_phone_file(road, file)) << "no hold-over after the import";
        dump = settled(road, [&](const std::string &t) {
            return text_of(t, "label_distance_ballistic") == "523.4m" && text_of(t, "label_MOA_V") != "----";
        });
        /* The solve after the import: the factory load's, with G1. */
        const std::vector<uint8_t> f = last_result(road);
        ASSERT_EQ(f.size(), 29u);
        double moa_v = 0, moa_h = 0;
        library_hold(0, 790, 0, 5234, f32_at(f, 18), &moa_v, &moa_h);
        EXPECT_NEAR(f32_at(f, 6), moa_v, 1e-3 * fabs(moa_v));
        EXPECT_EQ(text_of(dump, "label_MOA_V"), "4.49") << dump;
        expect_hold_belongs_to_readout(dump);
    }
    std::vector<std::string> errors;
    EXPECT_TRUE(road.wait(SIM_REPLY_MS, [&] {
        errors = road.log_lines("errors", "gun_bullet_dragModel=gc refused");
        return errors.size() == 1;
    })) << errors.size();
    EXPECT_TRUE(road.log_lines("errors", "gun_bullet_dragModel=G1").empty());
}

TEST(ReadoutHold, ACancelledTargetChoiceSolvesTheFirstTarget)
{
    HomeRoad road;
    HomeRoadImage image;
    image.multi_target = true;
    image.reticle_menu = true;
    std::string dump;
    START_RANGED(road, image, {"media"}, dump);

    ASSERT_TRUE(road.lrf_command("range 300.0 650.0 800.0"));
    ASSERT_TRUE(road.key("range")) << road.why;
    ASSERT_TRUE(road.wait_top("vesk_lrf_select", SIM_REPLY_MS * 2)) << road.why;
    /* While the shooter chooses, the earlier hold is gone. */
    dump = settled(road, [](const std::string &t) { return text_of(t, "label_MOA_V") == "----"; });
    EXPECT_EQ(text_of(dump, "label_MOA_V"), "----") << dump;
    ASSERT_TRUE(keys(road, {"power"}));
    ASSERT_TRUE(road.wait_top("QZ_home_page_1", SIM_REPLY_MS * 2));
    std::string png;
    dump = after_range(road, "300.0 m", true, &png);
    home_road_keep_picture(png, "target_choice_cancelled");
    EXPECT_EQ(text_of(dump, "label_distance_ballistic"), "300.0m") << dump;
    EXPECT_TRUE(hold_shown(dump)) << dump;
    expect_hold_belongs_to_readout(dump);
}

} // namespace
