// A distance row of the quick menu and of the ballistic menu, entered and
// left with its digits as they were (untouched, or a digit stepped up and
// back down), both real programs in the sandbox: after a range past the
// calculator (3500 m, which the rows cannot offer) and one the ballistic
// menu's whole metres round (2999.9 m), the home page keeps its read-out
// and hold, sightd keeps solving the range measured, and the six stored
// profiles stay byte for byte.
#include <gtest/gtest.h>

#include <math.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "home_road.h"

namespace {

const sim_head kResult = {0x1B, 0x0A, 0x00, 0x80};
/* Past sightd's save delay (at most 500 ms after a change) and a solution. */
const int kSettleMs = 2000 * SIM_SLOW;

std::string text_of(const std::string &dump, const std::string &widget) { return sim_tree_widget(dump, widget).text; }

std::string texts_of(const std::string &dump, const std::vector<std::string> &labels)
{
    std::string out;
    for (const std::string &l : labels) out += text_of(dump, l);
    return out;
}

float f32_at(const std::vector<uint8_t> &f, size_t off)
{
    float v;
    memcpy(&v, f.data() + off, 4);
    return v;
}

/* Every cell of sightd's stored profiles, row by row; "" when unreadable. */
std::string stored_profiles(HomeRoad &road)
{
    std::string out;
    sqlite3 *db = nullptr;
    const std::string path = sim_path(road.sb, "/factory/ballistics_config.db");
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT * FROM ballistics ORDER BY id;", -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(st); c++) {
                    const unsigned char *t = sqlite3_column_text(st, c);
                    out += std::string(sqlite3_column_name(st, c)) + "=" + (t != nullptr ? (const char *)t : "") + " ";
                }
                out += "\n";
            }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

/* A menu's distance row: the way to it from the home page, the keys that
 * enter and leave it, the way home, its labels and its decimals. */
struct DistanceRow {
    const char *menu;
    std::vector<std::pair<std::vector<std::string>, const char *>> open; /* presses, then the top window */
    std::vector<std::string> to_row, enter, leave, close;
    std::vector<std::string> labels;
    int decimals;
};

const DistanceRow kRows[] = {
    {"ballistic_quickmenu",
     {{{"down long"}, "ballistic_quickmenu"}},
     {},
     {"ok"},
     {"ok"},
     {"ok long"},
     {"label_dist_four", "label_dist_three", "label_dist_two", "label_dist_one", "label_dist_point1"},
     1},
    {"ballistic_menu",
     {{{"fn"}, "ballistic_setting_menu"}, {{"down*6", "ok"}, "ballistic_menu"}},
     {"down*3"},
     {"ok"},
     {"ok long"},
     {"ok long"},
     {"label_dist_four", "label_dist_three", "label_dist_two", "label_dist_one"},
     0},
};

/* What the row shows for a range: its digits, or a dash each past 3000 m. */
std::string row_of(double metres, int decimals)
{
    const int width = 4 + decimals;
    if (metres > 3000) return std::string((size_t)width, '-');
    char text[16];
    snprintf(text, sizeof text, "%0*.0f", width, floor(metres * (decimals ? 10 : 1) + 0.5));
    return text;
}

/* A range, its read-out, whether it has a hold, and the steps taken in the
 * row between entering and leaving it: none, or up and back down where the
 * row shows digits (past the rows, any step is a change). */
struct Range {
    const char *metres;
    const char *readout;
    bool solved;
    std::vector<std::vector<std::string>> touches;
};

void PrintTo(const Range &r, std::ostream *os) { *os << r.readout; }

} // namespace

class UntouchedRow : public ::testing::TestWithParam<Range> {};

/* One range a case, each on a unit of its own: the rows of both menus are
 * walked for it, and the cases run side by side. */
TEST_P(UntouchedRow, ADistanceRowLeftUntouchedKeepsTheReadOutItsHoldAndTheProfiles)
{
    HomeRoad road;
    HomeRoadImage image;
    image.reticle_menu = true; /* the ballistic menus open */
    ASSERT_TRUE(road.start(image, 1ull << 30)) << road.why;
    const Range &r = GetParam();
    ASSERT_TRUE(road.lrf_command(std::string("range ") + r.metres)) << road.why;
    ASSERT_TRUE(road.key("range")) << road.why;
    std::string home;
    ASSERT_TRUE(road.wait_tree(
        [&](const std::string &t) {
            return text_of(t, "label_RngeValue") == r.readout && (text_of(t, "label_MOA_V") != "----") == r.solved;
        },
        SIM_REPLY_MS * 2, &home))
        << home;
    const std::string hold = text_of(home, "label_MOA_V"), box = text_of(home, "label_distance_ballistic");
    const std::string profiles = stored_profiles(road);
    ASSERT_NE(profiles, "");
    for (const DistanceRow &row : kRows)
        for (const std::vector<std::string> &touch : r.touches) {
            SCOPED_TRACE(std::string(row.menu) + (touch.empty() ? ", untouched" : ", stepped up and down"));
            for (const auto &step : row.open)
                ASSERT_TRUE(road.presses(step.first) && road.wait_top(step.second)) << road.why;
            ASSERT_TRUE(road.presses(row.to_row)) << road.why;
            std::string dump, png;
            ASSERT_TRUE(road.snapshot(&dump, &png)) << road.why;
            home_road_keep_picture(png, std::string(row.menu) + "_" + r.metres);
            const std::string shown = row_of(atof(r.metres), row.decimals);
            EXPECT_EQ(texts_of(dump, row.labels), shown) << dump;
            const size_t results = road.frames("media", kResult).size();
            ASSERT_TRUE(road.presses(row.enter)) << road.why;
            ASSERT_TRUE(road.snapshot(&dump)) << road.why;
            EXPECT_EQ(texts_of(dump, row.labels), shown) << "entered\n" << dump;
            for (size_t k = 0; k < touch.size(); k++) {
                ASSERT_TRUE(road.presses({touch[k]})) << road.why;
                if (k > 0) continue;
                /* The step took: the row shows another number on the way. */
                EXPECT_TRUE(road.wait_tree([&](const std::string &t) { return texts_of(t, row.labels) != shown; },
                                           SIM_REPLY_MS, &dump))
                    << "stepped\n"
                    << dump;
            }
            ASSERT_TRUE(road.presses(row.leave)) << road.why;
            ASSERT_TRUE(road.snapshot(&dump)) << road.why;
            EXPECT_EQ(texts_of(dump, row.labels), shown) << "left\n" << dump;
            ASSERT_TRUE(road.presses(row.close) && road.wait_top("QZ_home_page_1", SIM_REPLY_MS * 2)) << road.why;
            /* The quick menu's close asks for a calculation and has
             * sightd save: whatever it solved since is the range
             * measured, and a profile the row changed would be on its
             * way to the database once the solution is on screen. */
            std::vector<sim_bytes> since;
            (void)road.wait(kSettleMs, [&] { return (since = road.frames("media", kResult)).size() > results; });
            if (since.size() > results) {
                EXPECT_FLOAT_EQ(f32_at(since.back(), 14), (float)atof(r.metres));
            }
            ASSERT_TRUE(road.snapshot(&home)) << road.why;
            EXPECT_EQ(text_of(home, "label_RngeValue"), r.readout) << home;
            EXPECT_EQ(text_of(home, "label_MOA_V"), hold) << home;
            EXPECT_EQ(text_of(home, "label_distance_ballistic"), box) << home;
            std::string now;
            EXPECT_FALSE(road.wait(kSettleMs, [&] { return (now = stored_profiles(road)) != profiles; }))
                << "before:\n"
                << profiles << "after:\n"
                << now;
        }
}

INSTANTIATE_TEST_SUITE_P(Ranges, UntouchedRow,
                         ::testing::Values(Range{"3500.0", "3500.0 m", false, {{}}},
                                           Range{"2999.9", "2999.9 m", true, {{}, {"up", "down"}}}),
                         [](const ::testing::TestParamInfo<Range> &info) {
                             return info.param.solved ? std::string("WithinTheRows") : std::string("PastTheRows");
                         });
