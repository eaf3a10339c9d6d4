// The ballistic profile editors against the widget-tree dump and the queue:
// key sequences, what they leave in the mirrors and the frames they send,
// byte for byte.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "awtk_host.h"
#include "digit_editor.h"
#include "navigator.h"
#include "pages.h"
#include "sightui_test.h"
#include "sim_tree.h"
#include "ui_model.h"
#include "ui_status.h"
#include "vesk_dynamic_bc_gui.h"

using namespace sightui_test;

namespace {

/* ---- frames, built here from the wire layout ---- */

bytes wire(uint8_t obj, uint8_t cmd, uint8_t item, const bytes &payload)
{
    // Frame layout: 0xAA, then a length byte equal to payload size + 6, then obj, cmd, item and a
    // zero byte, then the payload, a checksum, and 0xEB 0xAA. For a four-byte payload the length
    // byte is 10 and the frame is 13 bytes long. The checksum and trailer are not counted in the
    // length.
    bytes f;
    for (uint8_t b : {(uint8_t)0xAA, (uint8_t)(payload.size() + 6), obj, cmd, item, (uint8_t)0x00}) f.push_back(b);
    for (uint8_t b : payload) f.push_back(b);
    uint8_t sum = 0;
    // The sum is taken in uint8_t, so it wraps modulo 256. It covers every byte before it,
    // including the header and length, but not itself or the trailer.
    for (uint8_t b : f) sum = (uint8_t)(sum + b);
    f.push_back(sum);
    f.push_back(0xEB);
    f.push_back(0xAA);
    return f;
}

bytes le_f32(float v)
{
    // memcpy copies the float's bit pattern without breaking aliasing rules. The bytes are then
    // written least significant first, whatever the host's order; for example, 1.0f gives 00 00 80
    // 3F.
    uint32_t u;
    memcpy(&u, &v, 4);
    return {(uint8_t)u, (uint8_t)(u >> 8), (uint8_t)(u >> 16), (uint8_t)(u >> 24)};
}

// Two values as 16-bit little-endian. Bits above 16 are dropped, so 30000 and 32767 give 30 75 FF
// 7F.
bytes pair16(int a, int b) { return {(uint8_t)a, (uint8_t)(a >> 8), (uint8_t)b, (uint8_t)(b >> 8)}; }

/* Ballistic-parameter requests: section, item, the four payload bytes. */
bytes bal_f(int index, int sub, float v) { return wire(27, (uint8_t)index, (uint8_t)sub, le_f32(v)); }
// A one-byte setting still fills the four-byte payload, padded with zeros.
bytes bal_b(int index, int sub, uint8_t v) { return wire(27, (uint8_t)index, (uint8_t)sub, {v, 0, 0, 0}); }
bytes bal_pair(int index, int sub, int a, int b) { return wire(27, (uint8_t)index, (uint8_t)sub, pair16(a, b)); }
/* The current zero slot's distance, metres and yards. */
bytes zero_distance(int metres, int yards) { return wire(22, 10, 0xFF, pair16(metres, yards)); }
// Frames that several cases expect, built once and compared by value. Not all of these constants
// are built from the bal_ helpers: k_save_all and k_dynamic_bc_query come straight from wire.
const bytes k_save_all = wire(16, 3, 0, {0});
const bytes k_calculate = bal_b(0, 1, 1);
const bytes k_dynamic_bc_query = wire(0, 0, 43, {0xFF});

std::string hexes(const std::vector<bytes> &frames)
{
    // One hex line per frame, so a failed comparison shows which frame differs. With no frames the
    // result is "", which the "nothing sent" checks rely on.
    std::string out;
    for (const bytes &f : frames) out += hex(f) + "\n";
    return out;
}

/* ---- the page ---- */

sim_widget node(const std::string &name)
{
    // The tree is dumped again on every call, so a lookup always sees the page as it is after the
    // last pump. The dump is freed here, and a null dump is searched as empty text.
    char *dump = awtk_host_dump_tree();
    std::string text = dump != nullptr ? dump : "";
    free(dump);
    return sim_tree_widget(text, name);
}

std::string text_of(const std::vector<const char *> &labels)
{
    // The texts are joined in the order given, which is the display order. For example, digit
    // labels showing 3, 0, 0, 0 give "3000".
    std::string out;
    for (const char *l : labels) out += node(l).text;
    return out;
}

std::string style_of(const std::string &name)
{
    char *dump = awtk_host_dump_tree();
    std::string text = dump != nullptr ? dump : "";
    free(dump);
    std::istringstream lines(text);
    // The name is matched with its leading space and quotes, so one name cannot match inside a
    // longer one. The first matching line wins, and "" means no such widget.
    for (std::string line; std::getline(lines, line);)
        if (line.find(" name=\"" + name + "\"") != std::string::npos) return sim_tree_field(line, "style");
    return "";
}

/* A device after the boot push: metres, group 0, ballistics on, a profile
 * inside every limit. */
void defaults()
{
    stUIStatus.event_distrubut_reday = 1;
    // memset clears every field before the listed ones are set, so nothing from an earlier case
    // survives. The bullet's atmosphere is set to the same values as the profile's, which is why
    // the zeroing-weather case can expect 50 for humidity in every untouched group.
    for (Info_ballistics &p : info) {
        memset(&p, 0, sizeof p);
        p.ballistics_sw = 1;
        p.atmosphere = {0, 760, 15, 50};
        p.gun.bullet = {};
        p.gun.bullet.ballisticsCoef = 0.5;
        p.gun.bullet.velocity = 800;
        p.gun.bullet.length = 30;
        p.gun.bullet.diameter = 7.82;
        p.gun.bullet.weight = 175;
        p.gun.bullet.atmosphere = {0, 760, 15, 50};
        p.gun.scope.zeroRange = 100;
        p.gun.scope.zeroRange_yard = 109;
        p.gun.scope.sightHeightOverBore = 40;
        p.gun.riflingRange = 10;
        p.gun.direction = RIGHT;
    }
    // Metres and group 0. Cases that need yards or another group change these in their setup,
    // which runs after this.
    stDevStatus.s8DistanceUint = 0;
    IR_Cursor.u8CurrentGroup = 0;
}

void keys(const char *sequence)
{
    // Each character is one key, pumped before the next, so a page has handled a key before the
    // following one arrives, as with real presses.
    for (const char *k = sequence; *k != '\0'; k++) {
        awtk_test_key((uint32_t)(unsigned char)*k);
        awtk_test_pump();
    }
}

/* Opens the page with its context on the queues and drops the frames its
 * opening sent. */
void open(const char *page, intptr_t ctx = 0)
{
    // ASSERT in a void function returns only from open. The sent_frames() call drains what opening
    // sent, so later checks count only frames caused by keys.
    ASSERT_EQ(navigator_to_with_context(page, (void *)ctx), RET_OK);
    awtk_test_pump();
    ASSERT_EQ(top_name(), page);
    sent_frames();
}

/* The row the highlight bar stands on (0: hidden). */
int bar_row()
{
    // Rows are 64 pixels high, so a bar at y 0 is row 1 and one at y 192 is row 4. A missing or
    // hidden bar gives 0.
    sim_widget bar = node("hightlight");
    if (!bar.found || !bar.visible) return 0;
    int x, y, w, h;
    sscanf(bar.rect.c_str(), "%d,%d,%d,%d", &x, &y, &w, &h);
    return y / 64 + 1;
}

/* ---- the digit editor's conversions ---- */

struct DraftRow {
    // Digit counts before and after the point. With sign set, draft[0] holds the sign and the
    // digits follow it.
    int ints, fracs;
    bool sign;
    double value;
    std::vector<uint8_t> draft; /* as value_to_draft writes it */
    double back;                /* draft_to_value of it */
};

TEST(DigitEditor, ValueAndDraftConvertBothWaysAsTheDisplayShowsThem)
{
    // Worked rows: -12.35 with two integer digits, one fraction digit and a sign gives {1, 1, 2,
    // 4}, which reads back as -12.4, rounded away from zero. 12345.678 with 2.2 digits keeps only
    // 45.68, because the leading digits are dropped.
    const DraftRow rows[] = {
        {4, 0, false, 1234, {1, 2, 3, 4}, 1234},
        {4, 1, false, 123.4f, {0, 1, 2, 3, 4}, 123.4},
        {2, 1, true, -12.35, {1, 1, 2, 4}, -12.4}, /* halves away from zero */
        {2, 0, true, -0.0, {0, 0, 0}, 0},          /* a signed zero is "+" */
        {2, 0, true, 0.4, {0, 0, 0}, 0},
        {2, 1, true, -0.04, {0, 0, 0, 0}, 0}, /* and so is one that rounds to zero */
        {2, 1, true, -0.05, {1, 0, 0, 1}, -0.1},
        {3, 1, false, 825.1f, {8, 2, 5, 1}, 825.1},    /* the float's 825.09998 */
        {2, 2, false, 12345.678, {4, 5, 6, 8}, 45.68}, /* digits that do not fit are dropped */
        {1, 3, false, 0.05, {0, 0, 5, 0}, 0.05},
    };
    for (const DraftRow &r : rows) {
        // The draft buffer starts zeroed and is larger than any row needs. Only the first
        // r.draft.size() bytes are compared.
        uint8_t draft[8] = {0};
        value_to_draft(r.ints, r.fracs, r.sign, draft, r.value);
        std::vector<uint8_t> got(draft, draft + r.draft.size());
        EXPECT_EQ(got, r.draft) << r.value;
        EXPECT_NEAR(draft_to_value(draft, r.ints, r.fracs, r.sign), r.back, 1e-9) << r.value;
    }
}

TEST(DigitEditor, AStepWrapsAtTheLargestDigitAndASignStepsOnlyBetweenTwo)
{
    // From the rows, '3' steps up and '5' steps down. With largest 9 a digit wraps 9→0 and 0→9.
    // With largest 1 (a sign) either key toggles between 0 and 1.
    struct Step {
        uint8_t before;
        int largest;
        int key;
        uint8_t after;
    } steps[] = {{9, 9, '3', 0}, {0, 9, '5', 9}, {4, 9, '3', 5}, {1, 1, '3', 0}, {0, 1, '5', 1}, {0, 1, '3', 1}};
    for (const Step &s : steps) {
        uint8_t d[1] = {s.before};
        modify_draft_bit(d, 0, s.largest, s.key);
        EXPECT_EQ(d[0], s.after) << (int)s.before << " " << (char)s.key;
    }
}

/* ---- the digit editor on a page ---- */

TEST(DigitEditor, AllNinesOnARowLimitedTo3000CommitThe3000ItShows)
{
    in_gui_child([] {
        defaults();
        start_queues();
        open("ballistic_menu");
        // The distance row is entered, and each of four positions is stepped down from 0 to 9 to
        // type 9999. The row's limit turns this into 3000 m, stored in tenths as 30000, and that
        // is what both the labels and the single frame carry.
        keys("555,5]5]5]5."); /* distance row, 9999 */
        EXPECT_EQ(info[0].target.range, 30000);
        /* range_yard holds its largest count: 3000 m is 32808 tenths of a
         * yard, which a 16-bit count cannot hold. */
        EXPECT_EQ(info[0].target.range_yard, 32767);
        EXPECT_EQ(text_of({"label_dist_four", "label_dist_three", "label_dist_two", "label_dist_one"}), "3000");
        // Only one frame is sent, and it carries the limited values, not the typed 9999.
        EXPECT_EQ(hexes(sent_frames()), hexes({bal_pair(7, 0, 30000, 32767)}));
    });
}

TEST(DigitEditor, RangeYardSaturatesAboveTheLargestCountOnEveryPageThatStoresIt)
{
    in_gui_child([] {
        defaults();
        start_queues();
        open("ballistic_quickmenu");
        keys(",33]5]5]5]5,"); /* 2999.9 m: 32806.9 tenths of a yard */
        // The quick menu keeps a tenths digit, so 2999.9 m is stored as 29999.
        EXPECT_EQ(info[0].target.range, 29999);
        EXPECT_EQ(info[0].target.range_yard, 32767);
        EXPECT_EQ(hexes(sent_frames()), hexes({bal_pair(7, 0, 29999, 32767)}));
    });
}

TEST(DigitEditor, ASignedZeroCommitsAsZeroAndShowsPlus)
{
    in_gui_child([] {
        defaults();
        start_queues();
        open("ballistic_menu");
        keys("55555,3."); /* shooting angle: sign to "-", digits 0 */
        EXPECT_EQ(info[0].target.shootingAngle, 0);
        // -0.0 compares equal to 0, so EXPECT_EQ alone would pass. signbit checks that a positive
        // zero was stored.
        EXPECT_FALSE(signbit(info[0].target.shootingAngle));
        EXPECT_EQ(node("label_angle_sign").text, "+");
        // 0.0f is four zero bytes. A stored -0.0f would differ in its top byte, so this frame also
        // checks the sign.
        EXPECT_EQ(hexes(sent_frames()), hexes({bal_f(7, 1, 0.0f)}));
    });
}

TEST(DigitEditor, TheCursorWrapsAtBothEndsAndRowsStayWhileEditing)
{
    in_gui_child([] {
        defaults();
        start_queues();
        open("ballistic_menu");
        // The selection box sits two pixels left of its digit. It starts on the first position at
        // x -2.
        keys("555,");
        EXPECT_TRUE(node("view_dist_sel").visible);
        EXPECT_EQ(node("view_dist_sel").rect, "-2,4,20,40");
        // '[' on the first position wraps to the last one, at 46, and ']' there wraps back to -2.
        keys("[");
        EXPECT_EQ(node("view_dist_sel").rect, "46,4,20,40"); /* the last position, x 48 */
        // While editing, the digit under the cursor takes the highlighted style.
        EXPECT_EQ(style_of("label_dist_one"), "00E6BB_28_Medium_left");
        keys("]");
        EXPECT_EQ(node("view_dist_sel").rect, "-2,4,20,40");
        /* Up and down step the digit, not the row. */
        keys("3");
        EXPECT_TRUE(node("view_dist_arrow").visible);
        EXPECT_EQ(node("view_dist_arrow").rect, "2,-3,12,54");
        EXPECT_EQ(node("image_dist_up").image, "hold_menu_arrow_up_sel");
        EXPECT_EQ(node("image_dist_down").image, "hold_menu_arrow_down_def");
        keys("5");
        EXPECT_EQ(node("image_dist_up").image, "hold_menu_arrow_up_def");
        EXPECT_EQ(node("image_dist_down").image, "hold_menu_arrow_down_sel");
        // Up and down changed digits only, so the bar is still on the distance row (row 4).
        EXPECT_EQ(bar_row(), 4);
        EXPECT_TRUE(sent_frames().empty()) << "nothing is sent while a number is edited";
        keys(".");
        EXPECT_FALSE(node("view_dist_sel").visible);
        EXPECT_FALSE(node("view_dist_arrow").visible);
    });
}

/* ---- a row entered and left with its digits as they were ---- */

const std::vector<const char *> k_quick_distance = {"label_dist_four", "label_dist_three", "label_dist_two",
                                                    "label_dist_one", "label_dist_point1"};
const std::vector<const char *> k_menu_distance = {"label_dist_four", "label_dist_three", "label_dist_two",
                                                   "label_dist_one"};

/* sightd's result for a shot: a hold, or none (NaN) past the calculator. */
void shot(float hold, float metres, float degrees) { deliver(ballistic_result(hold, hold, metres, degrees)); }

const std::vector<const char *> k_zero_distance = {"label_zero_dist_four", "label_zero_dist_three",
                                                   "label_zero_dist_two", "label_zero_dist_one"};
const std::vector<const char *> k_latitude = {"label_lat_two", "label_lat_one", "label_lat_sign"};

/* Coriolis on at a latitude, as a case's setup. */
std::function<void()> latitude(double degrees)
{
    // degrees is captured by value, so the closure stays valid in the static table after this call
    // returns.
    return [=] {
        info[0].corioliseffect.CoriolisEffectSwitch = 1;
        info[0].corioliseffect.lat = degrees;
    };
}

/* Profile 0's wind, as a case's setup. */
std::function<void()> wind(double speed, double angle)
{
    // The same, for speed and angle.
    return [=] {
        info[0].wind.speed = speed;
        info[0].wind.angle = angle;
    };
}

/* A number row as a page opens it: the keys from the page's first row into
 * the edit, its labels, what they show, its selection box, and whether ','
 * leaves the edit as '.' does. */
struct UntouchedRow {
    const char *what;
    const char *page;
    std::function<void()> setup; /* after the defaults, the queues up */
    // The keys move from the page's first row to the number row and enter its edit. In this test
    // only the first pass uses them.
    const char *enter;
    std::vector<const char *> labels;
    const char *shown;
    const char *sel;
    // Whether ',' also ends the edit without a change. Pages where it is false are left only by
    // '.' in this test.
    bool ok_leaves;
};

// clang-format off
const UntouchedRow k_untouched[] = {
    /* distances past the calculator and the row, and ones the row rounds */
    {"quick: a range of 3500 m", "ballistic_quickmenu", [] { shot(NAN, 3500, 0); }, ",",
     k_quick_distance, "-----", "view_dist_sel", true},
    {"quick: a range of 6500 m", "ballistic_quickmenu", [] { shot(NAN, 6500, 0); }, ",",
     k_quick_distance, "-----", "view_dist_sel", true},
    {"quick: a range of 2999.9 m", "ballistic_quickmenu", [] { shot(15, 2999.9f, 0); }, ",",
     k_quick_distance, "29999", "view_dist_sel", true},
    {"quick: the stored 3000 m in yards, ballistics off", "ballistic_quickmenu", [] {
         // Ballistics off, yards selected, and the stored 3000 m with its 32767 yard count. The
         // row still shows dashes.
         info[0].ballistics_sw = 0;
         stDevStatus.s8DistanceUint = 1;
         info[0].target.range = 30000;
         info[0].target.range_yard = 32767;
     }, ",", k_quick_distance, "-----", "view_dist_sel", true},
    {"quick: a shot at -12.5 degrees", "ballistic_quickmenu", [] { shot(15, 812.6f, -12.5f); }, "5,",
     {"label_angle_sign", "label_angle_two", "label_angle_one", "label_angle_point1"}, "-125", "view_angle_sel", true},
    {"quick: a Coriolis azimuth of 400", "ballistic_quickmenu", [] { info[0].corioliseffect.angle = 400; }, "55,",
     {"label_coriolis_angle_three", "label_coriolis_angle_two", "label_coriolis_angle_one",
      "label_coriolis_angle_point1"}, "----", "view_coriolis_angle_sel", true},
    {"quick: a wind of 35 m/s from 270", "ballistic_quickmenu", wind(35, 270), "555,",
     {"label_winddir_two", "label_winddir_one", "label_windir_point1", "label_windrate_three", "label_windrate_two",
      "label_windrate_one", "label_windrate_point1"}, "---2700", "view_wind_sel", true},
    {"menu: a range of 3500 m", "ballistic_menu", [] { shot(NAN, 3500, 0); }, "555,",
     k_menu_distance, "----", "view_dist_sel", false},
    {"menu: a range of 2999.9 m", "ballistic_menu", [] { shot(15, 2999.9f, 0); }, "555,",
     k_menu_distance, "3000", "view_dist_sel", false},
    {"menu: a range of 812.6 m", "ballistic_menu", [] { shot(15, 812.6f, -12.5f); }, "555,",
     k_menu_distance, "0813", "view_dist_sel", false},
    {"menu: a shot at -12.5 degrees", "ballistic_menu", [] { shot(15, 812.6f, -12.5f); }, "55555,",
     {"label_angle_sign", "label_angle_two", "label_angle_one"}, "-13", "view_angle_sel", false},
    {"menu: a sight height of 300 mm", "ballistic_menu", [] { info[0].gun.scope.sightHeightOverBore = 300; }, "5555,",
     {"label_scope_three", "label_scope_two", "label_scope_one", "label_scope_point1", "label_scope_point2"}, "-----",
     "view_scope_sel", false},
    {"menu: a wind of 12.34 m/s from 100", "ballistic_menu", wind(12.34, 100), "555555,",
     {"label_winddir_two", "label_winddir_one", "label_windir_point1", "label_windrate_sign", "label_windrate_three",
      "label_windrate_two", "label_windrate_one"}, "123+100", "view_wind_sel", false},
    {"menu: a zero at 1640 yd", "ballistic_menu", [] {
         // A zero of 1640 yd in yards shows dashes, as does one at 5 m in the next row.
         stDevStatus.s8DistanceUint = 1;
         info[0].gun.scope.zeroRange = 1500;
         info[0].gun.scope.zeroRange_yard = 1640;
     }, "55555555,", k_zero_distance, "----", "view_zero_dist_sel", false},
    {"menu: a zero at 5 m, below the row", "ballistic_menu", [] { info[0].gun.scope.zeroRange = 5; }, "55555555,",
     k_zero_distance, "----", "view_zero_dist_sel", false},
    /* the other pages' numbers */
    {"group: a sight height of 40.5 mm", "ballistic_group_info", [] { info[0].gun.scope.sightHeightOverBore = 40.5; },
     "5,", {"label_scope_three", "label_scope_two", "label_scope_one"}, "041", "view_scope_sel", true},
    {"bullet: a coefficient of 0.5", "ballistic_bullet", nullptr, ",",
     {"label_coef_one", "label_coef_point1", "label_coef_point2", "label_coef_point3"}, "0500", "view_coef_sel", true},
    {"bullet: a velocity of 2000 m/s", "ballistic_bullet", [] { info[0].gun.bullet.velocity = 2000; }, "55,",
     {"label_velocity_four", "label_velocity_three", "label_velocity_two", "label_velocity_one"}, "----",
     "view_velocity_sel", true},
    {"bullet: a weight of 175.126 gr", "ballistic_bullet", [] { info[0].gun.bullet.weight = 175.126; }, "3,",
     {"label_weight_four", "label_weight_three", "label_weight_two", "label_weight_one", "label_weight_point1",
      "label_weight_point2"}, "017513", "view_weight_sel", true},
    {"coriolis: a latitude of 45 S", "ballistic_coriolis", latitude(-45), "5,", k_latitude, "45S", "view_lat_sel", true},
    {"coriolis: a latitude of 95", "ballistic_coriolis", latitude(95), "5,", k_latitude, "---", "view_lat_sel", true},
    {"weather: -60 degrees, below the row", "ballistic_weather", [] { info[0].atmosphere.temperature = -60; }, ",",
     {"label_temp_sign", "label_temp_two", "label_temp_one"}, "---", "view_temp_sel", true},
    {"weather: 900 mmHg", "ballistic_weather", [] { info[0].atmosphere.barometer = 900; }, "5,",
     {"label_press_three", "label_press_two", "label_press_one", "label_press_point1"}, "----", "view_press_sel", true},
    {"weather: a humidity of -5", "ballistic_weather", [] { info[0].atmosphere.relative_humidity = -5; }, "55,",
     {"label_humi_two", "label_humi_one"}, "--", "view_humi_sel", true},
    {"zeroweather: -12.6 degrees", "ballistic_zeroweather", [] {
         // The zeroing weather is switched on so its rows can be entered. -12.6 is shown rounded
         // as -13.
         info[0].gun.bullet.isOpenAtmosphere = 1;
         info[0].gun.bullet.atmosphere.temperature = -12.6f;
     }, "5,", {"label_temp_sign", "label_temp_two", "label_temp_one"}, "-13", "view_temp_sel", true},
    {"lens: -12.345 MOA", "bullistic_lens", [] { info[0].gun.bullet.zeroOffsetVerticalMOA = -12.345; }, "5,",
     {"label_vert_sign", "label_vert_two", "label_vert_one", "label_vert_point1", "label_vert_point2"}, "-1235",
     "view_vert_sel", false},
    {"lens: 150 MOA", "bullistic_lens", [] { info[0].gun.bullet.zeroOffsetHorizontalMOA = 150; }, "55,",
     {"label_hori_sign", "label_hori_two", "label_hori_one", "label_hori_point1", "label_hori_point2"}, "-----",
     "view_hori_sel", false},
};
// clang-format on

/* Steps that leave the digits as they were: up then down, down then up,
 * one digit around all ten of its values, and a step undone after the
 * cursor went away and came back. */
const char *const k_round_trips[] = {"35", "53", "3333333333", "3][5"};

/* Whether the number under the cursor as the edit begins shows dashes: a
 * value past its row shows one in every position, where a minus sign is
 * followed by a digit. */
bool blank_at_cursor(const UntouchedRow &c) { return strncmp(c.shown, "--", 2) == 0; }

/* Every row kind, with and without decimals, signed, rounded by its digits
 * or past either limit: entered and left by each way out of the edit
 * (cursor moves on the way), or with digits stepped and stepped back, it
 * stores nothing, sends nothing and shows what it showed; a value past the
 * row shows only dashes (where any step is a change). The ways follow one
 * another on the open page, each from the same state: entered again on
 * the row the last one left. */
TEST(DigitEditor, ARowEnteredAndLeftWithItsDigitsUnchangedStoresAndSendsNothing)
{
    for (const UntouchedRow &c : k_untouched) {
        // '.' and ']][.' leave every row; ',' and '[],' leave only rows where ',' ends the edit.
        // Round trips are added only where the cursor is not on dashes, because there any step is
        // a change.
        std::vector<std::string> leaves = {".", "]][."};
        if (c.ok_leaves) leaves.insert(leaves.end(), {",", "[],"});
        if (!blank_at_cursor(c))
            for (const char *trip : k_round_trips) {
                leaves.push_back(std::string(trip) + ".");
                if (c.ok_leaves) leaves.push_back(std::string(trip) + ",");
            }
        SCOPED_TRACE(c.what);
        in_gui_child([&] {
            defaults();
            start_queues();
            // DataTime is opened first, so the page under test has a page beneath it. The setup
            // runs after that and before the page opens, so the page reads what the setup left.
            ASSERT_EQ(navigator_to("DataTime"), RET_OK);
            awtk_test_pump();
            if (c.setup) c.setup();
            open(c.page);
            EXPECT_EQ(text_of(c.labels), c.shown) << "opened";
            // A snapshot of the mirror bytes. Every way out must leave them exactly like this.
            const bytes before = mirrors();
            const char *enter = c.enter;
            for (const std::string &leave : leaves) {
                SCOPED_TRACE("left by \"" + leave + "\"");
                keys(enter);
                // After the first pass, only ',' is needed: the bar stays on the row the last edit
                // left.
                enter = ",";
                ASSERT_TRUE(node(c.sel).visible) << "the edit began";
                EXPECT_EQ(text_of(c.labels), c.shown) << "entered";
                keys(leave.c_str());
                EXPECT_EQ(top_name(), c.page);
                EXPECT_FALSE(node(c.sel).visible) << "the edit ended";
                EXPECT_EQ(text_of(c.labels), c.shown) << "left";
                EXPECT_EQ(hex(mirrors()), hex(before)) << "nothing stored";
                EXPECT_EQ(hexes(sent_frames()), "") << "nothing sent";
            }
        });
    }
}

/* A blank row offers no number: the first step starts from zeros, and
 * only then does the edit commit what it shows. */
TEST(DigitEditor, AStepOnABlankRowStartsFromZerosAndCommitsWhatItShows)
{
    in_gui_child([] {
        defaults();
        start_queues();
        // A 3500 m result is past the calculator, so the row shows dashes. Moving the cursor three
        // places does not change them.
        shot(NAN, 3500, 0);
        open("ballistic_quickmenu");
        keys(",]]]");
        EXPECT_EQ(text_of(k_quick_distance), "-----");
        // The first step starts from zeros: '5' steps the fourth position down from 0 to 9, giving
        // 00090.
        keys("5");
        EXPECT_EQ(text_of(k_quick_distance), "00090");
        keys(",");
        EXPECT_EQ(info[0].target.range, 90);
        EXPECT_EQ(text_of(k_quick_distance), "00090");
        // 90 tenths is 9.0 m, which is 9.84 yd and is sent as 98 tenths of a yard.
        EXPECT_EQ(hexes(sent_frames()), hexes({bal_pair(7, 0, 90, 98)}));
    });
}

TEST(DigitEditor, HomeDropsTheDraftAndTheFieldKeepsItsValue)
{
    in_gui_child([] {
        defaults();
        info[0].target.range = 5000;
        start_queues();
        ASSERT_EQ(navigator_to(VESK_HOME_PAGE), RET_OK);
        awtk_test_pump();
        open("ballistic_menu");
        // The edit changes the first digit of 5000, then '1' goes home before any commit. The
        // stored range stays 5000.
        keys("555,3333");
        keys("1");
        EXPECT_EQ(top_name(), VESK_HOME_PAGE);
        EXPECT_EQ(info[0].target.range, 5000);
        std::vector<bytes> sent = sent_frames();
        // In the wire layout f[2] is the obj byte. No frame may carry 27, the obj used by every
        // ballistic request here.
        for (const bytes &f : sent) EXPECT_NE(f[2], 27) << "no ballistic value sent: " << hex(f);
    });
}

TEST(DigitEditor, AMasterSwitchThatIsOffHoldsTheRowUntilItIsTurnedOn)
{
    in_gui_child([] {
        defaults();
        info[0].ballistics_sw = 0;
        start_queues();
        open("ballistic_menu");
        EXPECT_EQ(style_of("label_type"), "c5c5c5_28_Regular_left");
        EXPECT_EQ(style_of("label_arrow_weather"), "c5c5c5_28_Regular_right");
        // With the master switch off, up and down keep the bar on row 1, and the rows below keep
        // the grey style.
        keys("5353");
        EXPECT_EQ(bar_row(), 1);
        // ',' turns the switch on and sends the single switch frame. After that, '5' can move the
        // bar to row 2, which takes the highlighted style.
        keys(",");
        EXPECT_EQ(info[0].ballistics_sw, 1);
        EXPECT_EQ(node("label_ballistic_sw_state").text, "ON");
        EXPECT_EQ(style_of("label_type"), "FFFFFF_28_Regular_left");
        EXPECT_EQ(hexes(sent_frames()), hexes({bal_b(0, 0, 1)}));
        keys("5");
        EXPECT_EQ(bar_row(), 2);
        EXPECT_EQ(style_of("label_type"), "00E6BB_28_Medium_left");
        EXPECT_EQ(node("image_ballistic_reticle").image, "LRF_reticle_arrow_sel");
    });
}

TEST(DigitEditor, ClosingAndReopeningLeavesOneSubscriptionThatGoesBackOnce)
{
    in_gui_child([] {
        start_queues();
        ASSERT_EQ(navigator_to(VESK_HOME_PAGE), RET_OK);
        awtk_test_pump();
        for (const char *page :
             {"ballistic_quickmenu", "ballistic_bullet", "ballistic_setting_menu", "bullistic_lens"}) {
            // Each page is opened, closed and opened again, then a profile frame of 248 zero bytes
            // is delivered. If the first opening had left its subscription behind, two windows
            // would close instead of one.
            defaults();
            open("DataTime");
            open(page);
            ASSERT_EQ(navigator_back(), RET_OK);
            awtk_test_pump();
            open(page);
            /* A profile frame under the editor: exactly one window closes. */
            deliver(report(16, 2, 0, bytes(248, 0)));
            EXPECT_EQ(top_name(), "DataTime") << page;
            // Going back home between pages gives each page the same stack to start from.
            ASSERT_EQ(navigator_back_to_home(), RET_OK);
            awtk_test_pump();
        }
    });
}

/* ---- each page's edge cases: keys -> mirrors -> frames ---- */

struct PageCase {
    const char *what;
    const char *page;
    // Passed as the window's context. It decides the row the page opens on, and where some links
    // lead back to.
    intptr_t ctx;
    std::function<void()> setup; /* after the defaults */
    const char *keys;
    std::function<void()> check; /* mirrors and widgets after the keys */
    std::vector<bytes> frames;   /* sent by the keys, in order */
};

// The MRAD value the lens page sends for -1.5 MOA, at 3.44 MOA per MRAD: about -0.43605, as a
// float.
const float k_mrad_150 = (float)(-1.5 / 3.44);

// Each case gets its defaults, then its setup, then the queues. DataTime is opened below, then the
// page with its context, then the keys. After that come the check and an exact comparison of every
// frame sent, in order.
const PageCase k_cases[] = {
    /* ---- ballistic menu ---- */
    {"menu: 1234 m stores range 12340 and range_yard 13495",
     "ballistic_menu",
     0,
     nullptr,
     "555,3]33]333]3333.",
     [] {
         // 1234 m is stored in tenths as 12340. It is 1349.54 yd, which gives 13495 tenths.
         EXPECT_EQ(info[0].target.range, 12340);
         EXPECT_EQ(info[0].target.range_yard, 13495);
         EXPECT_EQ(text_of({"label_dist_four", "label_dist_three", "label_dist_two", "label_dist_one"}), "1234");
     },
     {bal_pair(7, 0, 12340, 13495)}},
    {"menu: ',' while editing changes nothing, '.' commits",
     "ballistic_menu",
     0,
     nullptr,
     "555,3,,]3",
     [] {
         EXPECT_EQ(info[0].target.range, 0);
         // ',' neither commits nor ends the edit, so ']' and '3' still act on the number. The
         // arrow stands on position 1.
         EXPECT_EQ(node("view_dist_arrow").rect, "18,-3,12,54"); /* still editing, cursor on position 1 */
         keys(".");
         // '3' on position 0 and '3' on position 1 make 1100 m, so 11000 tenths. The frame's 12029
         // is 1202.97 yd with the last tenth cut, not rounded.
         EXPECT_EQ(info[0].target.range, 11000);
     },
     {bal_pair(7, 0, 11000, 12029)}},
    {"menu: zero distance 100 yd stores 100 yd and 91 m",
     "ballistic_menu",
     0,
     [] {
         stDevStatus.s8DistanceUint = 1;
         info[0].gun.scope.zeroRange_yard = 0;
     },
     "55555555,]3.",
     [] {
         // 100 yd is 91.44 m, so 91 m is stored. Both the zero slot's frame and the ballistic
         // frame carry 91 and 100.
         EXPECT_EQ(info[0].gun.scope.zeroRange_yard, 100);
         EXPECT_EQ(info[0].gun.scope.zeroRange, 91);
         EXPECT_EQ(node("label_zero_dist_unit").text, "yd");
         /* The current zero, shown on the home page, is the same zero. */
         EXPECT_EQ(IR_Cursor.group[0].zero[0].u16IrCursorDistance, 91);
         EXPECT_EQ(IR_Cursor.group[0].zero[0].u16IrCursorDistanceYD, 100);
     },
     {zero_distance(91, 100), bal_pair(5, 1, 91, 100)}},
    {"menu: zero distance 11 yd keeps sightd's 11 m",
     "ballistic_menu",
     0,
     [] {
         stDevStatus.s8DistanceUint = 1;
         info[0].gun.scope.zeroRange_yard = 0;
     },
     "55555555,]]3]3.",
     [] { EXPECT_EQ(info[0].gun.scope.zeroRange, 11); },
     {zero_distance(11, 11), bal_pair(5, 1, 11, 11)}},
    {"menu: wind 35 / -200 stores 30 and -180, as the clock direction 180",
     "ballistic_menu",
     0,
     nullptr,
     "555555,333]33333]]3]33.",
     [] {
         // 35 is held at a speed of 30. -200 is held at -180, which shows as -180 and is stored
         // and sent as 180. The angle frame is sent before the speed frame.
         EXPECT_EQ(info[0].wind.speed, 30);
         EXPECT_EQ(info[0].wind.angle, 180);
         EXPECT_EQ(text_of({"label_winddir_two", "label_winddir_one", "label_windir_point1"}), "300");
         EXPECT_EQ(text_of({"label_windrate_sign", "label_windrate_three", "label_windrate_two", "label_windrate_one"}),
                   "-180");
     },
     {bal_f(6, 0, 180), bal_f(6, 1, 30)}},
    {"menu: a west wind typed -90 is kept as 270",
     "ballistic_menu",
     0,
     nullptr,
     "555555,]]]3]]5.",
     [] {
         // A typed -90 is stored and sent as 270, but the row goes on showing -090.
         EXPECT_EQ(info[0].wind.angle, 270);
         EXPECT_EQ(text_of({"label_windrate_sign", "label_windrate_three", "label_windrate_two", "label_windrate_one"}),
                   "-090");
     },
     {bal_f(6, 0, 270), bal_f(6, 1, 0)}},
    {"menu: '[' on type 0 gives point",
     "ballistic_menu",
     0,
     nullptr,
     "5[",
     [] {
         // '[' from reticle type 0 wraps to 2.
         EXPECT_EQ(stDevStatus.s8BallisticReticle, 2);
         EXPECT_EQ(node("image_ballistic_reticle").image, "LRF_reticle_point_sel");
     },
     {bal_b(0, 2, 2)}},
    {"menu: colour ']' on invert wraps to white",
     "ballistic_menu",
     0,
     [] { stDevStatus.s8BallisticReticleColor = 5; },
     "55]",
     [] { EXPECT_EQ(node("image_reticle_color").image, "hold_ic_reticle_white_sel"); },
     {bal_b(0, 3, 0)}},
    {"menu: sight height 123.45 of group 2",
     "ballistic_menu",
     0,
     [] { IR_Cursor.u8CurrentGroup = 2; },
     "5555,3]55]333]3333]33333.",
     [] {
         // The edit goes to the current group's profile only. Profile 0 keeps its default of 40.
         EXPECT_DOUBLE_EQ(info[2].gun.scope.sightHeightOverBore, 123.45);
         EXPECT_DOUBLE_EQ(info[0].gun.scope.sightHeightOverBore, 40);
     },
     {bal_f(5, 0, 123.45f)}},
    {"menu: context 2 selects the bullet row", "ballistic_menu", 2, nullptr, "", [] { EXPECT_EQ(bar_row(), 10); }, {}},
    {"menu: context 7 selects row 1", "ballistic_menu", 7, nullptr, "", [] { EXPECT_EQ(bar_row(), 1); }, {}},
    {"menu: OK asks for a calculation and closes, nothing else on close",
     "ballistic_menu",
     0,
     nullptr,
     "3,",
     [] { EXPECT_NE(top_name(), "ballistic_menu"); },
     {k_calculate}},
    {"menu: the weather link returns to the quick menu's weather row",
     "ballistic_menu",
     1,
     nullptr,
     ",.",
     [] {
         EXPECT_EQ(top_name(), "ballistic_quickmenu");
         EXPECT_EQ(bar_row(), 5);
     },
     {k_save_all, k_calculate}},
    {"menu: the lens link returns to the lens row",
     "ballistic_menu",
     4,
     nullptr,
     "].",
     [] {
         EXPECT_EQ(top_name(), "ballistic_menu");
         EXPECT_EQ(bar_row(), 12);
     },
     {}},
    {"menu: the bullet link returns to the bullet row",
     "ballistic_menu",
     2,
     nullptr,
     ",.",
     [] {
         EXPECT_EQ(top_name(), "ballistic_menu");
         EXPECT_EQ(bar_row(), 10);
     },
     {k_save_all, k_calculate}},

    /* ---- quick menu ---- */
    {"quick: 0123.4 stores range 1234 and range_yard 1349",
     "ballistic_quickmenu",
     0,
     nullptr,
     ",]3]33]333]3333,",
     [] {
         // 0123.4 is 1234 tenths of a metre. 123.4 m is 134.95 yd, sent as 1349 tenths, again cut.
         EXPECT_EQ(info[0].target.range, 1234);
         EXPECT_EQ(info[0].target.range_yard, 1349);
     },
     {bal_pair(7, 0, 1234, 1349)}},
    {"quick: range 1234 shows 0123.4",
     "ballistic_quickmenu",
     0,
     [] { info[0].target.range = 1234; },
     "",
     [] {
         EXPECT_EQ(
             text_of({"label_dist_four", "label_dist_three", "label_dist_two", "label_dist_one", "label_dist_point1"}),
             "01234");
     },
     {}},
    {"quick: in yards 0100.0 stores range_yard 1000 and range 914",
     "ballistic_quickmenu",
     0,
     [] { stDevStatus.s8DistanceUint = 1; },
     ",]3.",
     [] {
         // In yards the row stores 1000 tenths. 100 yd is 91.44 m, stored as 914 tenths.
         EXPECT_EQ(info[0].target.range_yard, 1000);
         EXPECT_EQ(info[0].target.range, 914);
     },
     {bal_pair(7, 0, 914, 1000)}},
    {"quick: Coriolis azimuth 999.9 stores 359.9",
     "ballistic_quickmenu",
     0,
     nullptr,
     "55,5]5]5]5,",
     [] { EXPECT_DOUBLE_EQ(info[0].corioliseffect.angle, 359.9); },
     {bal_f(8, 2, 359.9f)}},
    {"quick: shooting angle -12.5",
     "ballistic_quickmenu",
     0,
     nullptr,
     "5,3]3]33]33333.",
     [] { EXPECT_DOUBLE_EQ(info[0].target.shootingAngle, -12.5); },
     {bal_f(7, 1, -12.5f)}},
    {"quick: a wind kept signed (-90) shows as 270.0 and, its tenths stepped, commits as 270.1",
     "ballistic_quickmenu",
     0,
     [] { info[0].wind.angle = -90; },
     "555,]]]]]]3.",
     [] {
         // -90 shows as 270.0. Stepping the tenths commits 270.1 and sends a zero speed after it.
         EXPECT_EQ(
             text_of({"label_windrate_three", "label_windrate_two", "label_windrate_one", "label_windrate_point1"}),
             "2701");
         EXPECT_DOUBLE_EQ(info[0].wind.angle, 270.1);
     },
     {bal_f(6, 0, 270.1f), bal_f(6, 1, 0)}},
    {"quick: wind direction 999.9 stores 359.9",
     "ballistic_quickmenu",
     0,
     nullptr,
     "555,]]]5]5]5]5,",
     [] { EXPECT_DOUBLE_EQ(info[0].wind.angle, 359.9); },
     {bal_f(6, 0, 359.9f), bal_f(6, 1, 0)}},
    {"quick: context 1 selects the weather row",
     "ballistic_quickmenu",
     1,
     nullptr,
     "",
     [] { EXPECT_EQ(bar_row(), 5); },
     {}},
    {"quick: OK with ballistics off sends the save-all only",
     "ballistic_quickmenu",
     0,
     [] { info[0].ballistics_sw = 0; },
     "3,",
     [] { EXPECT_NE(top_name(), "ballistic_quickmenu"); },
     {k_save_all}},
    {"quick: OK with ballistics on saves and asks for a calculation",
     "ballistic_quickmenu",
     0,
     nullptr,
     "3,",
     nullptr,
     {k_save_all, k_calculate}},
    {"quick: the weather row opens the weather page",
     "ballistic_quickmenu",
     1,
     nullptr,
     "]",
     [] { EXPECT_EQ(top_name(), "ballistic_weather"); },
     {k_save_all, k_calculate}},

    /* ---- settings menu ---- */
    {"settings: the profile row opens the ballistic menu",
     "ballistic_setting_menu",
     0,
     nullptr,
     "555555]",
     [] { EXPECT_EQ(top_name(), "ballistic_menu"); },
     {k_save_all, k_calculate}},
    {"settings: ']' on type 2 gives arrow",
     "ballistic_setting_menu",
     0,
     [] { stDevStatus.s8BallisticReticle = 2; },
     "5]",
     [] { EXPECT_EQ(node("image_ballistic_reticle").image, "LRF_reticle_arrow_sel"); },
     {bal_b(0, 2, 0)}},
    {"settings: spin drift toggles",
     "ballistic_setting_menu",
     0,
     nullptr,
     "555,",
     [] {
         // ',' on the spin-drift row flips it from 0 to 1 and sends the new value at once.
         EXPECT_EQ(info[0].spinDriftOpt, 1);
         EXPECT_EQ(node("label_spin_drift_state").text, "ON");
     },
     {bal_b(9, 0, 1)}},
    {"settings: before any reply the coefficient row shows a dash and sends nothing",
     "ballistic_setting_menu",
     0,
     nullptr,
     "5555,[]",
     [] { EXPECT_EQ(node("vesk_label_dynamic_bc_value").text, "\xE2\x80\x94"); },
     {}},
    {"settings: switch off, '5' stays; context 5 opens on the Coriolis row, which still opens",
     "ballistic_setting_menu",
     5,
     [] { info[0].ballistics_sw = 0; },
     "5",
     [] {
         // Context 5 opens on row 6 with the switch off. '5' does not move the bar, yet ',' still
         // opens the Coriolis page.
         EXPECT_EQ(bar_row(), 6);
         EXPECT_EQ(style_of("label_coriolis"), "00E6BB_28_Medium_left");
         keys(",");
         EXPECT_EQ(top_name(), "ballistic_coriolis");
     },
     {k_save_all}},

    /* ---- bullet ---- */
    {"bullet: coefficient 0.000 stores 0.05 and shows 0.050",
     "ballistic_bullet",
     0,
     nullptr,
     ",]55555,",
     [] {
         // 0.000 is below the row's lower limit, so 0.05 is stored and shown as 0050.
         EXPECT_DOUBLE_EQ(info[0].gun.bullet.ballisticsCoef, 0.05);
         EXPECT_EQ(text_of({"label_coef_one", "label_coef_point1", "label_coef_point2", "label_coef_point3"}), "0050");
     },
     {bal_f(1, 3, 0.05f)}},
    {"bullet: weight 9999.99 stores 3086.47",
     "ballistic_bullet",
     0,
     [] { info[0].gun.bullet.weight = 0; },
     "3,5]5]5]5]5]5,",
     [] {
         // 9999.99 is held at the upper limit, 3086.47.
         EXPECT_DOUBLE_EQ(info[0].gun.bullet.weight, 3086.47);
         EXPECT_EQ(text_of({"label_weight_four", "label_weight_three", "label_weight_two", "label_weight_one",
                            "label_weight_point1", "label_weight_point2"}),
                   "308647");
     },
     {bal_f(1, 2, 3086.47f)}},
    {"bullet: '[' on G1 gives G8, ']' on G8 gives G1",
     "ballistic_bullet",
     0,
     nullptr,
     "5[",
     [] {
         // '[' from G1 (0) wraps to G8 (5), and ']' from G8 wraps back to 0. One frame is sent per
         // step.
         EXPECT_EQ(info[0].gun.bullet.dragFunction, 5);
         EXPECT_EQ(node("label_model_setval").text, "G8");
         keys("]");
         EXPECT_EQ(info[0].gun.bullet.dragFunction, 0);
         EXPECT_EQ(node("label_model_setval").text, "G1");
     },
     {bal_f(1, 4, 5), bal_f(1, 4, 0)}},
    {"bullet: velocity 0750 of group 3",
     "ballistic_bullet",
     0,
     [] { IR_Cursor.u8CurrentGroup = 3; },
     "55,]5]33333,",
     [] {
         // Only group 3's profile changes; profile 0 keeps its 800.
         EXPECT_DOUBLE_EQ(info[3].gun.bullet.velocity, 750);
         EXPECT_DOUBLE_EQ(info[0].gun.bullet.velocity, 800);
     },
     {bal_f(1, 5, 750)}},
    {"bullet: twist 10.00 in, left",
     "ballistic_bullet",
     0,
     nullptr,
     "5555,",
     [] {
         // Twist direction left is sent as 0.
         EXPECT_EQ(info[0].gun.direction, LEFT);
         EXPECT_EQ(node("label_twist_setval").text, "Left");
     },
     {bal_b(2, 1, 0)}},
    {"bullet: a group outside the six refuses the edit",
     "ballistic_bullet",
     0,
     [] { IR_Cursor.u8CurrentGroup = 7; },
     ",5555,5[",
     [] {
         // With group 7 there is no profile to edit: no coefficient or drag model changes, and
         // nothing is sent.
         for (const Info_ballistics &p : info) EXPECT_DOUBLE_EQ(p.gun.bullet.ballisticsCoef, 0.5);
         EXPECT_EQ(info[5].gun.bullet.dragFunction, 0);
     },
     {}},
    {"bullet: opened by the ballistic menu, '.' returns to its bullet row",
     "ballistic_bullet",
     0,
     [] { ballistic_bullet_enable = 1; },
     ".",
     [] {
         // ballistic_bullet_enable decides where '.' returns: 1 goes to the ballistic menu's row
         // 10, 0 to the group page's row 1.
         EXPECT_EQ(top_name(), "ballistic_menu");
         EXPECT_EQ(bar_row(), 10);
     },
     {k_save_all, k_calculate}},
    {"bullet: opened by the group page, '.' returns to its bullet row",
     "ballistic_bullet",
     0,
     [] { ballistic_bullet_enable = 0; },
     ".",
     [] {
         EXPECT_EQ(top_name(), "ballistic_group_info");
         EXPECT_EQ(bar_row(), 1);
     },
     {k_save_all, k_calculate}},

    /* ---- group information ---- */
    {"group: ']' enters the sight height on the hundreds digit",
     "ballistic_group_info",
     0,
     nullptr,
     "5]",
     [] {
         EXPECT_TRUE(node("view_scope_sel").visible);
         // x 30 is the third digit box, the hundreds digit.
         EXPECT_EQ(node("view_scope_sel").rect, "30,4,20,40");
     },
     {}},
    {"group: sight height 999 stores 250",
     "ballistic_group_info",
     0,
     nullptr,
     "5]5]5]5,",
     [] {
         // 999 is held at the upper limit, 250.
         EXPECT_DOUBLE_EQ(info[0].gun.scope.sightHeightOverBore, 250);
         EXPECT_EQ(text_of({"label_scope_three", "label_scope_two", "label_scope_one"}), "250");
     },
     {bal_f(5, 0, 250)}},
    {"group: '.' opens the reticle menu on its ballistic row",
     "ballistic_group_info",
     0,
     [] { reticle_menu_index = 1; },
     ".",
     [] {
         EXPECT_EQ(top_name(), "reticle_menu");
         // Leaving sets reticle_menu_index to 6 before the reticle menu opens.
         EXPECT_EQ(reticle_menu_index, 6);
     },
     {k_save_all, k_calculate}},
    {"group: back from the zeroing weather selects row 3",
     "ballistic_group_info",
     0,
     nullptr,
     "3,.",
     [] {
         // Two pages are left, so save-all and calculate are each sent twice, once per page.
         EXPECT_EQ(top_name(), "ballistic_group_info");
         EXPECT_EQ(bar_row(), 3);
     },
     {k_save_all, k_calculate, k_save_all, k_calculate}},
    {"group: back from the bullet page selects row 1",
     "ballistic_group_info",
     3,
     nullptr,
     "5,.",
     [] {
         EXPECT_EQ(top_name(), "ballistic_group_info");
         EXPECT_EQ(bar_row(), 1);
     },
     {k_save_all, k_calculate, k_save_all, k_calculate}},

    /* ---- Coriolis ---- */
    {"coriolis: latitude -45 shows 4 5 S; N commits 45",
     "ballistic_coriolis",
     0,
     [] {
         info[0].corioliseffect.CoriolisEffectSwitch = 1;
         info[0].corioliseffect.lat = -45;
     },
     "5",
     [] {
         EXPECT_EQ(text_of({"label_lat_two", "label_lat_one", "label_lat_sign"}), "45S");
         // ',' enters the edit, '[' wraps the cursor to the sign, and '3' turns S into N. The
         // stored latitude becomes +45.
         keys(",[3.");
         EXPECT_DOUBLE_EQ(info[0].corioliseffect.lat, 45);
         EXPECT_EQ(text_of({"label_lat_two", "label_lat_one", "label_lat_sign"}), "45N");
     },
     {bal_f(8, 1, 45)}},
    {"coriolis: 99 with S stores -90",
     "ballistic_coriolis",
     0,
     [] { info[0].corioliseffect.CoriolisEffectSwitch = 1; },
     "5,5]5]3,",
     [] {
         // 99 with S is held at -90.
         EXPECT_DOUBLE_EQ(info[0].corioliseffect.lat, -90);
         EXPECT_EQ(text_of({"label_lat_two", "label_lat_one", "label_lat_sign"}), "90S");
     },
     {bal_f(8, 1, -90)}},
    {"coriolis: off holds row 1; ',' turns it on and rows 2 and 3 turn white",
     "ballistic_coriolis",
     0,
     nullptr,
     "5",
     [] {
         EXPECT_EQ(bar_row(), 1);
         // With Coriolis off, its rows keep the grey style and the bar stays on row 1. After ','
         // they turn white, and the auto-angle row can be switched too.
         EXPECT_EQ(style_of("label_lat"), "c5c5c5_28_Regular_left");
         keys(",");
         EXPECT_EQ(style_of("label_lat"), "FFFFFF_28_Regular_left");
         EXPECT_EQ(style_of("label_auto_angle_state"), "FFFFFF_28_Regular_right");
         EXPECT_EQ(node("label_coriolis_sw_state").text, "ON");
         keys("55]");
         EXPECT_EQ(stDevStatus.s8CompassAutoAngleSwitch, 1);
         EXPECT_EQ(node("label_auto_angle_state").text, "ON");
     },
     {bal_b(8, 0, 1), wire(0, 0, 40, {1})}},
    {"coriolis: '.' returns to the settings menu's Coriolis row",
     "ballistic_coriolis",
     0,
     nullptr,
     ".",
     [] {
         EXPECT_EQ(top_name(), "ballistic_setting_menu");
         // Back on the settings menu, a coefficient query follows the save and calculate frames.
         EXPECT_EQ(bar_row(), 6);
     },
     {k_save_all, k_calculate, k_dynamic_bc_query}},

    /* ---- weather ---- */
    {"weather: -99 stores -40 and shows - 4 0",
     "ballistic_weather",
     0,
     [] { info[0].atmosphere.temperature = 0; },
     ",3]5]5,",
     [] {
         // -99 is held at the lower limit, -40.
         EXPECT_EQ(info[0].atmosphere.temperature, -40.0f);
         EXPECT_EQ(text_of({"label_temp_sign", "label_temp_two", "label_temp_one"}), "-40");
     },
     {bal_f(4, 0, -40)}},
    {"weather: pressure 000.0 stores 225.0",
     "ballistic_weather",
     0,
     nullptr,
     "5,333]3333,",
     [] {
         // 000.0 is held at 225.0 and 999.9 at 825.1. The label shows the stored value.
         EXPECT_EQ(info[0].atmosphere.barometer, 225.0f);
         EXPECT_EQ(text_of({"label_press_three", "label_press_two", "label_press_one", "label_press_point1"}), "2250");
     },
     {bal_f(4, 1, 225)}},
    {"weather: pressure 999.9 stores 825.1",
     "ballistic_weather",
     0,
     nullptr,
     "5,33]333]5]5,",
     [] {
         EXPECT_EQ(info[0].atmosphere.barometer, 825.1f);
         EXPECT_EQ(text_of({"label_press_three", "label_press_two", "label_press_one", "label_press_point1"}), "8251");
     },
     {bal_f(4, 1, 825.1f)}},
    {"weather: humidity 99 of profile 0 whichever group",
     "ballistic_weather",
     0,
     [] { IR_Cursor.u8CurrentGroup = 4; },
     "55,3333]5,",
     [] {
         // Weather always edits profile 0, whatever the group; profile 4 keeps 50.
         EXPECT_EQ(info[0].atmosphere.relative_humidity, 99.0f);
         EXPECT_EQ(info[4].atmosphere.relative_humidity, 50.0f);
     },
     {bal_f(4, 2, 99)}},
    {"weather: '.' returns to the quick menu's weather row",
     "ballistic_weather",
     0,
     nullptr,
     ".",
     [] {
         EXPECT_EQ(top_name(), "ballistic_quickmenu");
         EXPECT_EQ(bar_row(), 5);
     },
     {k_save_all, k_calculate}},

    /* ---- zeroing weather ---- */
    {"zeroweather: humidity on group 3 changes profile 3 only and is sent as (3, 3)",
     "ballistic_zeroweather",
     0,
     [] {
         IR_Cursor.u8CurrentGroup = 3;
         info[3].gun.bullet.isOpenAtmosphere = 1;
     },
     "555,3]3,",
     [] {
         // Tens stepped from 5 to 6 and ones from 0 to 1 give 61. Only profile 3 changes, and its
         // frame carries section 3.
         EXPECT_EQ(info[3].gun.bullet.atmosphere.relative_humidity, 61.0f);
         for (int g : {0, 1, 2, 4, 5}) EXPECT_EQ(info[g].gun.bullet.atmosphere.relative_humidity, 50.0f) << g;
     },
     {bal_f(3, 3, 61)}},
    {"zeroweather: off holds row 1; ',' turns it on",
     "ballistic_zeroweather",
     0,
     nullptr,
     "5,",
     [] {
         EXPECT_EQ(info[0].gun.bullet.isOpenAtmosphere, 1);
         // Turning the switch on keeps the bar on row 1 but whitens the rows below it.
         EXPECT_EQ(bar_row(), 1);
         EXPECT_EQ(node("label_weather_switch_value").text, "ON");
         EXPECT_EQ(style_of("label_temp"), "FFFFFF_28_Regular_left");
     },
     {bal_b(3, 0, 1)}},
    {"zeroweather: '.' returns to the group page's zeroing-weather row",
     "ballistic_zeroweather",
     0,
     nullptr,
     ".",
     [] {
         EXPECT_EQ(top_name(), "ballistic_group_info");
         EXPECT_EQ(bar_row(), 3);
     },
     {k_save_all, k_calculate}},

    /* ---- offset unit ---- */
    {"lens: MOA 1.25 shows; the unit row switches to MRAD 0.40",
     "bullistic_lens",
     0,
     [] {
         info[0].gun.bullet.zeroOffsetVerticalMOA = 1.25;
         info[0].gun.bullet.zeroOffsetVerticalMRAD = 0.40;
     },
     "",
     [] {
         // MOA is shown first. ',' on the unit row switches to MRAD, which relabels both units and
         // shows the stored MRAD value.
         EXPECT_EQ(node("label_unit_sel").text, "MOA");
         EXPECT_EQ(
             text_of({"label_vert_sign", "label_vert_two", "label_vert_one", "label_vert_point1", "label_vert_point2"}),
             "+0125");
         keys(",");
         EXPECT_EQ(info[0].gun.bullet.zeroOffsetUnit, MRAD);
         EXPECT_EQ(node("label_unit_sel").text, "MRAD");
         EXPECT_EQ(node("label_vert_unit").text, "MRAD");
         EXPECT_EQ(
             text_of({"label_vert_sign", "label_vert_two", "label_vert_one", "label_vert_point1", "label_vert_point2"}),
             "+0040");
     },
     {bal_b(3, 4, 1)}},
    {"lens: -1.50 MOA horizontal keeps its conversion in MRAD",
     "bullistic_lens",
     0,
     nullptr,
     "55,3]]3]33333.",
     [] {
         // -1.5 MOA is stored along with its MRAD equivalent. The MOA frame is sent first, then
         // the MRAD one.
         EXPECT_DOUBLE_EQ(info[0].gun.bullet.zeroOffsetHorizontalMOA, -1.5);
         EXPECT_NEAR(info[0].gun.bullet.zeroOffsetHorizontalMRAD, -0.43605, 1e-5);
     },
     {bal_f(3, 6, -1.5f), bal_f(3, 8, k_mrad_150)}},
    {"lens: 1.00 MRAD vertical keeps 3.44 MOA",
     "bullistic_lens",
     0,
     [] { info[0].gun.bullet.zeroOffsetUnit = MRAD; },
     "5,]]3.",
     [] {
         // 1.00 MRAD stores its MOA equivalent, 3.44.
         EXPECT_DOUBLE_EQ(info[0].gun.bullet.zeroOffsetVerticalMRAD, 1.0);
         EXPECT_DOUBLE_EQ(info[0].gun.bullet.zeroOffsetVerticalMOA, 3.44);
     },
     {bal_f(3, 5, 3.44f), bal_f(3, 7, 1.0f)}},
    {"lens: -99.99 MOA commits as it is",
     "bullistic_lens",
     0,
     nullptr,
     "5,3]5]5]5]5.",
     [] {
         EXPECT_DOUBLE_EQ(info[0].gun.bullet.zeroOffsetVerticalMOA, -99.99);
         EXPECT_EQ(
             text_of({"label_vert_sign", "label_vert_two", "label_vert_one", "label_vert_point1", "label_vert_point2"}),
             "-9999");
     },
     /* its MRAD twin the largest the page gives */
     {bal_f(3, 5, -99.99f), bal_f(3, 7, -29.06f)}},
    {"lens: 99.99 MRAD is held where its MOA twin stays in range",
     "bullistic_lens",
     0,
     [] { info[0].gun.bullet.zeroOffsetUnit = MRAD; },
     "5,]5]5]5]5.",
     [] {
         // 99.99 MRAD is held at 29.06, whose MOA equivalent, 99.9664, stays within 99.99.
         // Likewise -99.99 MOA gives -29.0669 MRAD, sent as -29.06.
         EXPECT_DOUBLE_EQ(info[0].gun.bullet.zeroOffsetVerticalMRAD, 29.06);
         EXPECT_LE(info[0].gun.bullet.zeroOffsetVerticalMOA, 99.99);
     },
     {bal_f(3, 5, (float)(29.06 * 3.44)), bal_f(3, 7, 29.06f)}},
    {"lens: ',' does not commit; '.' returns to the ballistic menu's lens row without saving",
     "bullistic_lens",
     0,
     nullptr,
     "5,]3,",
     [] {
         // ',' has not committed, so MOA is still 0. The first '.' commits the stepped 10.00 and
         // the second leaves. No save-all is sent.
         EXPECT_EQ(info[0].gun.bullet.zeroOffsetVerticalMOA, 0);
         keys("..");
         EXPECT_EQ(top_name(), "ballistic_menu");
         EXPECT_EQ(bar_row(), 12);
     },
     {bal_f(3, 5, 10), bal_f(3, 7, (float)(10 / 3.44))}},
};

TEST(BallisticEditors, EachPageStoresAndSendsWhatItsKeysCommit)
{
    /* BALLISTIC_CASE=<part of a name> runs only the matching cases. */
    const char *only = getenv("BALLISTIC_CASE");
    for (const PageCase &c : k_cases) {
        // BALLISTIC_CASE filters by substring of the case name; an empty value matches every case.
        if (only != nullptr && strstr(c.what, only) == nullptr) continue;
        SCOPED_TRACE(c.what);
        in_gui_child([&c] {
            SCOPED_TRACE(c.what);
            defaults();
            // Unlike the untouched-row test, the setup here runs before the queues start and
            // before any page is open.
            if (c.setup) c.setup();
            start_queues();
            /* A page below the editor, as the editors are always opened
             * from another page. */
            ASSERT_EQ(navigator_to("DataTime"), RET_OK);
            awtk_test_pump();
            open(c.page, c.ctx);
            keys(c.keys);
            if (c.check) c.check();
            EXPECT_EQ(hexes(sent_frames()), hexes(c.frames));
        });
    }
}

TEST(BallisticEditors, ACoefficientReplyRedrawsItsRowAndAKeyAsksForTheOtherValue)
{
    in_gui_child([] {
        defaults();
        start_queues();
        open("ballistic_setting_menu");
        EXPECT_EQ(hexes(sent_frames()), "") << "the query went out when the page opened";
        // A reply with 0 shows OFF. A key then sends one query, whose item byte (sent[0][4]) is 43
        // and whose first payload byte (sent[0][6]) is 1.
        deliver(report(0, 0, 43, {0x00, 0x00}));
        EXPECT_EQ(node("vesk_label_dynamic_bc_value").text, "OFF");
        keys("5555,");
        std::vector<bytes> sent = sent_frames();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0][4], 43);
        EXPECT_EQ(sent[0][6], 1);
        // The label follows only replies, not the key that asked.
        EXPECT_EQ(node("vesk_label_dynamic_bc_value").text, "OFF") << "until the reply";
        deliver(report(0, 0, 43, {0x01, 0x00}));
        EXPECT_EQ(node("vesk_label_dynamic_bc_value").text, "ON");
    });
}

/* The bullet page names the group's drag model by its own name, GI and GS
 * too, which its keys do not step to; from either a key steps on as from
 * any model past G8. */
TEST(BallisticEditors, TheBulletPageNamesEveryDragModelByItsOwnName)
{
    // Indexed by the model value 0..7, so names[v] is the label model v must show.
    const char *const names[] = {"G1", "G2", "G5", "G6", "G7", "G8", "GI", "GS"};
    const auto open_with = [](int model) {
        defaults();
        info[0].gun.bullet.dragFunction = model;
        start_queues();
        ASSERT_EQ(navigator_to("DataTime"), RET_OK);
        awtk_test_pump();
        open("ballistic_bullet");
    };
    for (int v = 0; v < 8; v++) {
        SCOPED_TRACE(names[v]);
        in_gui_child([&] {
            open_with(v);
            EXPECT_EQ(node("label_model_setval").text, names[v]);
        });
    }
    const struct {
        int from;
        const char *key;
        int to;
    } steps[] = {{6, "[", 5}, {7, "[", 6}, {6, "]", 0}, {7, "]", 0}};
    for (const auto &s : steps) {
        SCOPED_TRACE(std::string(names[s.from]) + s.key);
        in_gui_child([&] {
            open_with(s.from);
            keys("5");
            keys(s.key);
            EXPECT_EQ(info[0].gun.bullet.dragFunction, s.to);
            EXPECT_EQ(node("label_model_setval").text, names[s.to]);
            EXPECT_EQ(hexes(sent_frames()), hexes({bal_f(1, 4, (float)s.to)}));
        });
    }
}

TEST(BallisticEditors, AnInitWithoutWindowLogsItsConditionAndBindsNothing)
{
    in_gui_child([] {
        const page_init_t inits[] = {ballistic_menu_init,    ballistic_quickmenu_init,   ballistic_setting_menu_init,
                                     ballistic_bullet_init,  ballistic_group_info_init,  ballistic_coriolis_init,
                                     ballistic_weather_init, ballistic_zeroweather_init, bullistic_lens_init};
        for (page_init_t init : inits) {
            // Each init is given a null window and must return RET_BAD_PARAMS. Its printed output
            // must name the _init and the failed condition.
            std::string out = stdout_of([&] { EXPECT_EQ(init(nullptr, nullptr), RET_BAD_PARAMS); });
            EXPECT_NE(out.find("_init:"), std::string::npos) << out;
            EXPECT_NE(out.find("condition(win != NULL) failed!"), std::string::npos) << out;
        }
    });
}

} // namespace
