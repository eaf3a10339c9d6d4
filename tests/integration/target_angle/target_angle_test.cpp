// The angle measured with a range belongs to every target of that
// measurement, both real programs in the sandbox: with the rangefinder set
// to several targets, the bore tilted while the module measures and moved
// before the shooter picks a target, leaves the list, or the module's list
// ends on its wait for more, the home page and the media process get the
// hold for the angle of the measurement, the one a single range at that
// angle gives.
#include "home_road.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "sim.h"
#include "sim_iio.h"

namespace {

const sim_head kResult = {0x1B, 0x0A, 0x00, 0x80};

float f32_at(const std::vector<uint8_t> &f, size_t off)
{
    float v;
    memcpy(&v, f.data() + off, 4);
    return v;
}

std::string text_of(const std::string &dump, const char *widget) { return sim_tree_widget(dump, widget).text; }

/* What a shot reads on the home page and in the media process's frame. */
struct Shot {
    std::string box_distance, box_angle, hold; /* "600.0m", "30.0°", "4.78" */
    float frame_distance = 0, frame_angle = 0, frame_moa_v = 0;
};

struct TargetAngle : ::testing::Test {
    HomeRoad road;

    void SetUp() override
    {
        HomeRoadImage image;
        image.multi_target = true;
        image.reticle_menu = true;
        ASSERT_TRUE(road.start(image, 1ull << 30, {"media"})) << road.why;
        /* The compass on: its read-out says when sightd's inclinometer has
         * settled on the bore's new angle. */
        for (const char *k : {"ok long"}) ASSERT_TRUE(press(k));
        ASSERT_TRUE(road.wait_top("main_menu", SIM_REPLY_MS * 2)) << road.why;
        for (const char *k : {"down", "down", "ok"}) ASSERT_TRUE(press(k));
        ASSERT_TRUE(road.wait_top("compass_menu", SIM_REPLY_MS * 2)) << road.why;
        for (const char *k : {"ok", "power"}) ASSERT_TRUE(press(k));
        ASSERT_TRUE(road.wait_top("QZ_home_page_1", SIM_REPLY_MS * 2)) << road.why;
    }

    /* "ok long" for a long press. */
    bool press(const std::string &key)
    {
        size_t space = key.find(' ');
        if (space == std::string::npos) return road.key(key);
        return road.key(key.substr(0, space), key.substr(space + 1));
    }

    /* The bore tilted to deg, once the compass's pitch reads it ("-10.0"). */
    void tilt(double deg)
    {
        ASSERT_EQ(sim_iio_set_attitude(road.sb, deg, 0, 0), 0);
        char want[16];
        snprintf(want, sizeof want, "%.1f", deg);
        std::string dump;
        road.wait_tree([&](const std::string &t) { return text_of(t, "label_pitch").rfind(want, 0) == 0; },
                       SIM_REPLY_MS * 2, &dump);
        ASSERT_EQ(text_of(dump, "label_pitch").rfind(want, 0), 0u) << "the bore at " << want << "\n" << dump;
    }

    /* The module's targets (metres) ranged with the range key; once the
     * choice opens with them, true. */
    bool range_several(const std::string &targets)
    {
        return road.lrf_command("range " + targets) && road.key("range") &&
               road.wait_top("vesk_lrf_select", SIM_REPLY_MS * 2);
    }

    /* The shot once the media process has a new frame (beyond the first
     * before) with a hold for distance ("600.0m") and the box shows the
     * same; picture names the PNG. */
    Shot solved(size_t before, const std::string &distance, const std::string &picture)
    {
        Shot s;
        const float metres = (float)atof(distance.c_str());
        auto held = [&](const std::vector<uint8_t> &f) {
            return kResult(f) && f32_at(f, 14) == metres && !isnan(f32_at(f, 6));
        };
        std::vector<sim_bytes> frames = road.frames("media", kResult);
        EXPECT_TRUE(road.wait(SIM_REPLY_MS * 2,
                              [&] {
                                  frames = road.frames("media", kResult);
                                  return frames.size() > before && held(frames.back());
                              }))
            << "the media process hears the hold for " << distance;
        if (frames.size() <= before) return s;
        s.frame_distance = f32_at(frames.back(), 14);
        s.frame_angle = f32_at(frames.back(), 18);
        s.frame_moa_v = f32_at(frames.back(), 6);
        /* The box says what the frame says: distance, angle, hold in mil. */
        char angle[32], hold[32];
        snprintf(angle, sizeof angle, "%.01f\xC2\xB0", s.frame_angle);
        snprintf(hold, sizeof hold, "%.02f", fabs(s.frame_moa_v / 3.44));
        std::string dump, png;
        road.wait_tree(
            [&](const std::string &t) {
                return text_of(t, "label_distance_ballistic") == distance &&
                       text_of(t, "label_pitch_ballistic") == angle && text_of(t, "label_MOA_V") == hold;
            },
            SIM_REPLY_MS * 2, &dump, &png);
        home_road_keep_picture(png, picture);
        s.box_distance = text_of(dump, "label_distance_ballistic");
        s.box_angle = text_of(dump, "label_pitch_ballistic");
        s.hold = text_of(dump, "label_MOA_V");
        EXPECT_EQ(s.box_distance, distance) << dump;
        EXPECT_EQ(s.box_angle, angle) << dump;
        EXPECT_EQ(s.hold, hold) << dump;
        return s;
    }
    size_t results() { return road.frames("media", kResult).size(); }

    /* A single target ranged at the bore's present angle: the hold that
     * angle and distance give. */
    Shot single(const std::string &metres, const std::string &picture)
    {
        const size_t before = results();
        EXPECT_TRUE(road.lrf_command("range " + metres) && road.key("range")) << road.why;
        return solved(before, metres + "m", picture);
    }
};

void expect_same_shot(const Shot &got, const Shot &want)
{
    EXPECT_EQ(got.box_distance, want.box_distance);
    EXPECT_EQ(got.box_angle, want.box_angle) << "the angle of the measurement";
    EXPECT_EQ(got.hold, want.hold) << "the hold of a single range at that angle";
    EXPECT_FLOAT_EQ(got.frame_distance, want.frame_distance);
    EXPECT_NEAR(got.frame_angle, want.frame_angle, 0.05f);
    EXPECT_NEAR(got.frame_moa_v, want.frame_moa_v, 0.01f);
}

/* Ranged at +30 degrees (120 m and 600 m), the scope levelled on the list,
 * 600 m picked: the hold a single 600 m range at +30 degrees gives (the
 * factory .308 holds 4.78 mil there, 5.68 level), whether the module ends
 * its list itself or the receiver's wait for more ends it. */
TEST_F(TargetAngle, APickedTargetIsSolvedAtTheAngleOfItsMeasurement)
{
    ASSERT_NO_FATAL_FAILURE(tilt(0));
    const Shot level = single("600.0", "single_600_level");
    EXPECT_EQ(level.hold, "5.68");
    ASSERT_NO_FATAL_FAILURE(tilt(30));
    const Shot up = single("600.0", "single_600_up_30");
    EXPECT_EQ(up.box_angle, "30.0\xC2\xB0");
    EXPECT_EQ(up.hold, "4.78");
    for (const bool trail : {false, true}) {
        SCOPED_TRACE(trail ? "the list ended by the wait for more" : "the list ended by the module");
        ASSERT_TRUE(road.lrf_command(trail ? "trail on" : "trail off")) << road.why;
        ASSERT_NO_FATAL_FAILURE(tilt(30));
        ASSERT_TRUE(range_several("120.0 600.0")) << road.why;
        ASSERT_NO_FATAL_FAILURE(tilt(0));
        const size_t before = results();
        ASSERT_TRUE(press("down") && press("ok")) << road.why;
        ASSERT_TRUE(road.wait_top("QZ_home_page_1", SIM_REPLY_MS * 2)) << road.why;
        const Shot picked = solved(before, "600.0m", trail ? "picked_600_waited" : "picked_600");
        expect_same_shot(picked, up);
        std::string dump;
        ASSERT_TRUE(road.snapshot(&dump)) << road.why;
        EXPECT_EQ(text_of(dump, "label_RngeValue"), "600.0 m") << "the read-out shows the target solved\n" << dump;
    }
}

/* Ranged at +15 degrees (450 m and 700 m), the list left with the bore at
 * -10: the first target is taken, at +15 degrees. */
TEST_F(TargetAngle, AListLeftTakesTheFirstTargetAtTheAngleOfItsMeasurement)
{
    ASSERT_NO_FATAL_FAILURE(tilt(15));
    const Shot up = single("450.0", "single_450_up_15");
    EXPECT_EQ(up.box_angle, "15.0\xC2\xB0");
    ASSERT_TRUE(range_several("450.0 700.0")) << road.why;
    ASSERT_NO_FATAL_FAILURE(tilt(-10));
    const size_t before = results();
    ASSERT_TRUE(press("power")) << road.why;
    ASSERT_TRUE(road.wait_top("QZ_home_page_1", SIM_REPLY_MS * 2)) << road.why;
    expect_same_shot(solved(before, "450.0m", "left_450"), up);
}

} // namespace
