// Zeroing and the aim mark end to end, both real programs in the sandbox:
// the shooter's keys move the reticle of the current zero slot on the
// movement panel and the rangefinder's aim mark on its page; the home page
// draws the new reticle, and sightd keeps both through a restart (the zero
// in its profile database, the aim mark in its settings).
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "home_road.h"

namespace {

/* Left and right held past the five seconds that open the aim-mark page. */
const int AIM_MARK_HOLD_MS = 5600;

std::string dump_of(HomeRoad &road)
{
    std::string dump;
    return road.snapshot(&dump) ? dump : "";
}

/* x of a widget's rect in the tree. */
int rect_x(const std::string &tree, const std::string &name) { return atoi(sim_tree_widget(tree, name).rect.c_str()); }

/* x and distance of every zero point sightd's database holds. */
std::vector<std::pair<int, int>> db_zero_points(HomeRoad &road)
{
    std::vector<std::pair<int, int>> out;
    sqlite3 *db = nullptr;
    std::string path = sim_path(road.sb, "/factory/ballistics_config.db");
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT x, distance FROM zero_point ORDER BY id;", -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out.push_back({sqlite3_column_int(st, 0), sqlite3_column_int(st, 1)});
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

/* The ballistics switch of profile 0 as sightd's database holds it, -1
 * while unreadable. */
int db_ballistics_switch(HomeRoad &road)
{
    int on = -1;
    sqlite3 *db = nullptr;
    std::string path = sim_path(road.sb, "/factory/ballistics_config.db");
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT switch FROM ballistics WHERE device_id = 1;", -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            on = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return on;
}

std::string zero_text(HomeRoad &road)
{
    std::string out;
    for (const auto &z : db_zero_points(road)) out += std::to_string(z.first) + "/" + std::to_string(z.second) + " ";
    return out;
}

bool db_has_zero(HomeRoad &road, int x, int distance)
{
    return road.wait(SIM_REPLY_MS * 2, [&] {
        for (const auto &z : db_zero_points(road))
            if (z.first == x && z.second == distance) return true;
        return false;
    });
}

/* Short presses in order on the key device, "down*6" for six. */
bool keys(HomeRoad &road, const std::vector<std::string> &presses)
{
    for (const std::string &p : presses) {
        size_t star = p.find('*');
        std::string name = p.substr(0, star);
        int times = star == std::string::npos ? 1 : atoi(p.c_str() + star + 1);
        for (int i = 0; i < times; i++)
            if (!road.key(name)) return false;
    }
    return true;
}

/* Where the media process draws the reticle: the whole pixel plus the
 * fraction of each axis from its newest reticle point frame, or nothing
 * when it got none. */
bool media_reticle(HomeRoad &road, float *x, float *y)
{
    sim_head point;
    point.obj = 22, point.sub = 3, point.item = 0xFF;
    std::vector<sim_bytes> all = road.frames("media", point);
    if (all.empty() || all.back().size() < 21) return false;
    const sim_bytes &f = all.back();
    float ox, oy;
    memcpy(&ox, f.data() + 10, 4);
    memcpy(&oy, f.data() + 14, 4);
    *x = (float)(int16_t)(f[6] | f[7] << 8) + ox;
    *y = (float)(int16_t)(f[8] | f[9] << 8) + oy;
    return true;
}

} // namespace

TEST(ZeroingRoad, TheMovedZeroMovesTheHomeReticleAndOutlivesARestart)
{
    HomeRoad road;
    HomeRoadImage image;
    image.reticle_menu = true;
    ASSERT_TRUE(road.start(image, 256ull << 20)) << road.why;
    std::string tree;
    ASSERT_TRUE(road.wait_tree([](const std::string &t) { return sim_tree_widget(t, "general_reticle").visible; },
                               SIM_REPLY_MS, &tree))
        << tree;
    const int reticle_x = rect_x(tree, "general_reticle");
    float media_x = 0, media_y = 0;
    ASSERT_TRUE(road.wait(SIM_REPLY_MS, [&] { return media_reticle(road, &media_x, &media_y); }))
        << "sightd tells the media process the reticle at start";
    const float start_x = media_x, start_y = media_y;

    /* Main menu, its zero row, the reticle menu's movement row. */
    ASSERT_TRUE(road.key("ok", "long")) << road.why;
    ASSERT_TRUE(road.wait_top("main_menu")) << road.why;
    ASSERT_TRUE(keys(road, {"down*6", "ok"})) << road.why;
    ASSERT_TRUE(road.wait_top("reticle_menu")) << road.why;
    ASSERT_TRUE(keys(road, {"down*4", "ok"})) << road.why;
    ASSERT_TRUE(road.wait_top("QZ_reticle_zero_child"))
        << "the reticle menu's movement row opens the zero editor: " << road.why << "\n"
        << dump_of(road);

    /* The zero distance gains 100 m: the hundreds digit up once. */
    ASSERT_TRUE(road.snapshot(&tree));
    std::string digits;
    for (const char *l :
         {"distance_value_dig_4", "distance_value_dig_3", "distance_value_dig_2", "distance_value_dig_1"})
        digits += sim_tree_widget(tree, l).text;
    ASSERT_EQ(digits.size(), 4u) << tree;
    const int distance = atoi(digits.c_str()) + 100;
    ASSERT_LT(distance, 1000) << "the factory zero distance is below 900 m";
    ASSERT_TRUE(keys(road, {"ok", "right", "up", "ok"})) << road.why;
    /* Then on to the panel: four pixels right at the picture's 1.00x (a
     * whole pixel of fraction stays a fraction until the next step). */
    ASSERT_TRUE(keys(road, {"down", "ok"})) << road.why;
    ASSERT_TRUE(road.wait_top("QZ_reticle_zero_dist")) << road.why;
    ASSERT_TRUE(road.wait_tree([](const std::string &t) { return sim_tree_widget(t, "label_curr_mm").text != ""; },
                               SIM_REPLY_MS, &tree));
    ASSERT_TRUE(keys(road, {"right*4"})) << road.why;
    ASSERT_TRUE(road.wait_tree(
        [](const std::string &t) { return sim_tree_widget(t, "label_x_diff_mil_value").text == "0.40 MIL"; },
        SIM_REPLY_MS, &tree))
        << tree;
    /* The panel lies over the home page: its reticle is in sight and moves
     * with the keys. */
    EXPECT_TRUE(road.wait_tree(
        [&](const std::string &t) {
            return sim_tree_top(t) == "QZ_reticle_zero_dist" && sim_tree_widget(t, "general_reticle").visible &&
                   rect_x(t, "general_reticle") == reticle_x + 4;
        },
        SIM_REPLY_MS, &tree))
        << tree;
    ASSERT_TRUE(road.key("power")) << road.why;
    ASSERT_TRUE(road.wait_top("QZ_home_page_1")) << road.why;
    /* The ballistics the panel switched off while the reticle moved are on
     * again, in the profile database too. */
    EXPECT_TRUE(road.wait(SIM_REPLY_MS * 2, [&] { return db_ballistics_switch(road) == 1; }))
        << "switch " << db_ballistics_switch(road);
    ASSERT_TRUE(road.wait_tree([&](const std::string &t) { return rect_x(t, "general_reticle") == reticle_x + 4; },
                               SIM_REPLY_MS, &tree))
        << "the home reticle moved by the four pixels\n"
        << tree;
    /* The media process draws the reticle on the video and the photos where
     * the shooter now has it, without waiting for the zoom ring. */
    EXPECT_TRUE(road.wait(
        SIM_REPLY_MS,
        [&] { return media_reticle(road, &media_x, &media_y) && media_x == start_x + 4 && media_y == start_y; }))
        << "the media process has the reticle at " << media_x << ", " << media_y << ", the shooter at " << start_x + 4
        << ", " << start_y;

    /* sightd stages the zero for its database; it is there after both
     * programs start again, and the home page draws it there. */
    ASSERT_TRUE(db_has_zero(road, 643, distance)) << "zero points in the database: " << zero_text(road);
    ASSERT_TRUE(road.restart()) << road.why;
    EXPECT_TRUE(db_has_zero(road, 643, distance));
    EXPECT_EQ(db_ballistics_switch(road), 1);
    EXPECT_TRUE(road.wait_tree([&](const std::string &t) { return rect_x(t, "general_reticle") == reticle_x + 4; },
                               SIM_REPLY_MS, &tree))
        << tree;
}

/* The power fails while the zero panel rests the calculation: the unit
 * comes back with it on, as the shooter had it. */
TEST(ZeroingRoad, APowerCutWhileTheZeroPanelIsOpenLeavesTheCalculationOn)
{
    HomeRoad road;
    HomeRoadImage image;
    image.reticle_menu = true;
    ASSERT_TRUE(road.start(image, 256ull << 20)) << road.why;
    ASSERT_TRUE(road.key("ok", "long")) << road.why;
    ASSERT_TRUE(road.wait_top("main_menu")) << road.why;
    ASSERT_TRUE(keys(road, {"down*6", "ok"})) << road.why;
    ASSERT_TRUE(road.wait_top("reticle_menu")) << road.why;
    ASSERT_TRUE(keys(road, {"down*4", "ok"})) << road.why;
    ASSERT_TRUE(road.wait_top("QZ_reticle_zero_child")) << road.why;
    ASSERT_TRUE(keys(road, {"down", "ok"})) << road.why;
    ASSERT_TRUE(road.wait_top("QZ_reticle_zero_dist")) << road.why;
    std::string tree;
    ASSERT_TRUE(road.wait_tree([](const std::string &t) { return sim_tree_widget(t, "label_curr_mm").text != ""; },
                               SIM_REPLY_MS, &tree));
    /* sightd took the rest: the media process has the switch off. A
     * switch-off it stored would be in the database half a second later. */
    const sim_match switch_off = [](const sim_bytes &f) {
        sim_head ballistic_switch;
        ballistic_switch.obj = 27, ballistic_switch.sub = 0, ballistic_switch.item = 0;
        return ballistic_switch(f) && f.size() > 6 && f[6] == 0; /* the value byte */
    };
    sim_bytes frame;
    ASSERT_TRUE(road.take("media", switch_off, SIM_REPLY_MS, &frame)) << road.why;
    usleep(2000 * 1000 * SIM_SLOW);
    EXPECT_EQ(db_ballistics_switch(road), 1) << "stored off while the panel is open";
    ASSERT_TRUE(road.restart(true)) << road.why;
    EXPECT_EQ(db_ballistics_switch(road), 1);
    ASSERT_TRUE(road.key("range")) << road.why;
    EXPECT_TRUE(road.wait_tree([](const std::string &t) { return sim_tree_widget(t, "view_ballistics").visible; },
                               SIM_REPLY_MS, &tree))
        << "no hold after the power came back\n"
        << tree;
}

TEST(ZeroingRoad, TheAimMarkMovedOnItsPageIsSavedWhenThePageCloses)
{
    HomeRoad road;
    HomeRoadImage image;
    image.reticle_menu = true; /* the ballistic box on the home page */
    ASSERT_TRUE(road.start(image, 256ull << 20)) << road.why;
    /* The aim mark is adjusted while the rangefinder measures on. */
    ASSERT_TRUE(road.key("range", "long")) << road.why;
    /* The page opens on left and right held together for five seconds. */
    ASSERT_TRUE(road.key("left+right", "long", AIM_MARK_HOLD_MS)) << road.why;
    ASSERT_TRUE(road.wait_top("lrf_reticle_move")) << road.why << "\n" << dump_of(road);
    std::string tree;
    ASSERT_TRUE(road.wait_tree([](const std::string &t) { return sim_tree_widget(t, "label_x_set_mm_value").found; },
                               SIM_REPLY_MS, &tree));
    const int x0 = atoi(sim_tree_widget(tree, "label_x_set_mm_value").text.c_str() + 2);
    ASSERT_TRUE(keys(road, {"right*5"})) << road.why;
    const std::string want = "X:" + std::to_string(x0 + 5);
    ASSERT_TRUE(
        road.wait_tree([&](const std::string &t) { return sim_tree_widget(t, "label_x_set_mm_value").text == want; },
                       SIM_REPLY_MS, &tree))
        << tree;
    ASSERT_TRUE(road.key("ok", "long")) << road.why;
    ASSERT_TRUE(road.wait_top("QZ_home_page_1")) << road.why;
    /* The calculation rested while the mark moved; it is on again, on the
     * screen once the measurement ends and in sightd's store. */
    ASSERT_TRUE(road.key("range")) << road.why;
    EXPECT_TRUE(road.wait_tree([](const std::string &t) { return sim_tree_widget(t, "view_ballistics").visible; },
                               SIM_REPLY_MS, &tree))
        << tree;
    ASSERT_TRUE(road.restart()) << road.why;
    EXPECT_EQ(db_ballistics_switch(road), 1);
    ASSERT_TRUE(road.key("range", "long")) << road.why;
    ASSERT_TRUE(road.key("left+right", "long", AIM_MARK_HOLD_MS)) << road.why;
    ASSERT_TRUE(road.wait_top("lrf_reticle_move")) << road.why;
    EXPECT_TRUE(
        road.wait_tree([&](const std::string &t) { return sim_tree_widget(t, "label_x_set_mm_value").text == want; },
                       SIM_REPLY_MS, &tree))
        << "the mark came back from sightd's settings\n"
        << tree;
}
