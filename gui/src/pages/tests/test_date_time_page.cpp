// The date and time page: field wraps, leap days, the day brought back
// when the month or year leaves it past the month's end, the selection,
// and what leaving writes to the clocks: nothing when no field changed,
// else the fields moved on by the time the page stood open.
#include "menu_test.h"

#include <time.h>

#include <fstream>
#include <sstream>

#include "date_time_page.h"
#include "setting_menu.h"
#include "ui_model.h"

using namespace menu_test;
using sightui_test::in_gui_child;

namespace {

// The order matches field numbers 1 to 6, so field f is labelled k_labels[f - 1].
const char *const k_labels[] = {"label_year", "label_month", "label_day", "label_hour", "label_minute", "label_second"};

void open_date()
{
    boot_to_home();
    open("DataTime");
    ASSERT_EQ(top(), "DataTime");
}

/* Moves the selection to field f (1..6) with right. */
void go_field(int f)
{
    // The count outlives each call and follows the cursor through the right presses made here.
    // When the frame is back at x 154, where the first field sits, it resets to 1.
    static int at = 1;
    if (top() == "DataTime" && node("view_sel").rect.rfind("154,", 0) == 0) at = 1;
    while (at != f) {
        press(']');
        // This wraps 6 back to 1 as right does. For example, at 6 gives 6 % 6 + 1 = 1.
        at = at % 6 + 1;
    }
}

/* Steps field f up until it shows text (at most 100 presses). */
void set_field(int f, const std::string &text)
{
    go_field(f);
    // Calling with the text the field already shows only moves the cursor there. The tests rely on
    // this to select a field without changing it.
    for (int i = 0; i < 100 && node(k_labels[f - 1]).text != text; i++) press('3');
    ASSERT_EQ(node(k_labels[f - 1]).text, text) << k_labels[f - 1];
}

std::string fields()
{
    std::string out;
    // Each value gets a trailing space, giving for example "24 02 29 13 45 07 ".
    for (const char *l : k_labels) out += node(l).text + " ";
    return out;
}

/* The page opened with the board log recording the clocks it sets. */
void open_date_logging_clocks()
{
    // The board layer appends its clock calls to this log. The tests read it back with slurp and
    // clock_writes.
    setenv("VESK_BOARD_LOG", "/tmp/board.log", 1);
    /* The hardware clock's node, which the board layer answers for. */
    ASSERT_EQ(mount("tmpfs", "/dev", "tmpfs", 0, "size=1m"), 0);
    // The node is created empty and closed at once, so it exists when the page sets the clock.
    close(::open("/dev/rtc0", O_WRONLY | O_CREAT, 0600));
    open_date();
}

/* 2024-02-29 13:45:07 set field by field. */
void set_leap_day_afternoon()
{
    set_field(1, "24");
    set_field(2, "02");
    set_field(3, "29");
    set_field(4, "13");
    set_field(5, "45");
    set_field(6, "07");
}

/* Fields stepped and stepped back: the year up and down, the minute
 * around its sixty values. */
void step_year_and_back() { press("35"); }
void step_minute_around()
{
    // Four right presses from the first field reach the minute. Sixty up steps bring it back to
    // its starting value.
    press("]]]]");
    for (int i = 0; i < 60; i++) press('3');
}

/* 2099-12-31 23:59:59, the last second the clocks keep. */
void set_last_second_of_2099()
{
    set_field(1, "99");
    set_field(2, "12");
    set_field(3, "31");
    set_field(4, "23");
    set_field(5, "59");
    set_field(6, "59");
}

struct tm utc(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0. Fields not set here, such as tm_wday,
    // stay 0.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

std::string slurp(const std::string &path)
{
    // A missing file yields an empty string, which leaves the find() checks failing and
    // clock_writes empty.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(DataTime, WrapsOfEveryField)
{
    in_gui_child([] {
        open_date();
        // Years run from 23 to 99: 99 up wraps to 23, and 23 down wraps to 99.
        set_field(1, "99");
        press('3');
        EXPECT_EQ(node("label_year").text, "23");
        press('5');
        EXPECT_EQ(node("label_year").text, "99");
        // Month 12 up gives 01, hour 23 up gives 00, minute 00 down gives 59, and second 59 up
        // gives 00.
        set_field(2, "12");
        press('3');
        EXPECT_EQ(node("label_month").text, "01");
        press('5');
        EXPECT_EQ(node("label_month").text, "12");
        set_field(4, "23");
        press('3');
        EXPECT_EQ(node("label_hour").text, "00");
        set_field(5, "00");
        press('5');
        EXPECT_EQ(node("label_minute").text, "59");
        set_field(6, "59");
        press('3');
        EXPECT_EQ(node("label_second").text, "00");
    });
}

TEST(DataTime, LeapDaysAndTheDayBroughtBackIntoItsMonth)
{
    struct Row {
        const char *year;
        const char *month;
        const char *day;
        int change_field; /* 1 year, 2 month */
        char key;
        const char *want_day;
    } rows[] = {
        {"24", "01", "31", 2, '3', "29"}, /* 31 January to February 2024 */
        {"25", "01", "31", 2, '3', "28"}, {"24", "03", "31", 2, '5', "29"},
        {"24", "02", "29", 1, '3', "28"}, /* 29 February 2024, year to 2025 */
        {"25", "04", "30", 2, '3', "30"}, /* May keeps 30 */
        {"24", "05", "31", 2, '3', "30"},
    };
    for (const Row &r : rows) {
        in_gui_child([&] {
            open_date();
            set_field(1, r.year);
            set_field(2, r.month);
            set_field(3, r.day);
            // The changing field is set to its own current text, which only moves the cursor onto
            // it before the single key press.
            set_field(r.change_field, r.change_field == 1 ? node("label_year").text : node("label_month").text);
            press((uint32_t)r.key);
            // A day past the new month's end is brought back to that month's last day: 31 January
            // 2024 to February gives 29, in 2025 it gives 28, and 31 May down to April gives 30.
            EXPECT_EQ(node("label_day").text, r.want_day) << r.year << "-" << r.month << "-" << r.day << " " << r.key;
        });
    }
    in_gui_child([] {
        /* 29 February is reachable in 2024, not in 2023. */
        open_date();
        set_field(1, "24");
        set_field(2, "02");
        set_field(3, "01");
        // In February 2024 the day wraps between 01 and 29 both ways. Once the year is 2023, 01
        // down gives 28.
        press('5');
        EXPECT_EQ(node("label_day").text, "29");
        press('3');
        EXPECT_EQ(node("label_day").text, "01");
        set_field(1, "23");
        set_field(3, "01");
        press('5');
        EXPECT_EQ(node("label_day").text, "28");
    });
}

TEST(DataTime, SelectionWrapsAndMovesFrameAndArrows)
{
    in_gui_child([] {
        open_date();
        // Fields sit 74 apart starting at x 154. '[' from the first field wraps to the sixth at x
        // 511, and the arrow column is drawn 9 to the right of the frame.
        EXPECT_EQ(node("view_sel").rect, "154,244,42,48");
        EXPECT_EQ(node("view_arrow").rect, "163,216,24,104");
        press('[');
        EXPECT_EQ(node("view_sel").rect, "511,244,42,48");
        EXPECT_EQ(node("view_arrow").rect, "520,216,24,104");
        press(']');
        EXPECT_EQ(node("view_sel").rect, "154,244,42,48");
        press(']');
        EXPECT_EQ(node("view_sel").rect, "228,244,42,48");
        // '3' marks the up arrow and '5' the down arrow. Moving the cursor clears the mark.
        press('3');
        EXPECT_EQ(node("image_arrow_up").image, "ic_stepper2_up_sel");
        EXPECT_EQ(node("image_arrow_down").image, "ic_stepper2_down_def");
        press('5');
        EXPECT_EQ(node("image_arrow_up").image, "ic_stepper2_up_def");
        EXPECT_EQ(node("image_arrow_down").image, "ic_stepper2_down_sel");
        press(']');
        EXPECT_EQ(node("image_arrow_down").image, "ic_stepper2_down_def");
    });
}

TEST(DataTime, LeavingWritesBothClocksInUtcAndReturnsToItsRow)
{
    // The same fields give the same writes under UTC and UTC-2, so the page treats what it shows
    // as UTC.
    for (const char *zone : {"UTC", "UTC-2"}) {
        for (char leave : {',', '.', '1'}) {
            in_gui_child([&] {
                private_root();
                setenv("TZ", zone, 1);
                tzset();
                open_date_logging_clocks();
                set_leap_day_afternoon();
                // The labels are read before leaving, to show that the fields set are the ones
                // written.
                std::string shown = fields();
                press((uint32_t)leave);
                std::string log = slurp("/tmp/board.log");
                /* 2024-02-29 13:45:07 UTC */
                EXPECT_NE(log.find("call=settimeofday sec=1709214307 usec=0"), std::string::npos) << zone << log;
                // The hardware clock takes struct tm fields: mon=1 for February and year=124 for
                // 2024.
                EXPECT_NE(log.find("sec=7 min=45 hour=13 mday=29 mon=1 year=124"), std::string::npos) << log;
                if (leave == '1') {
                    EXPECT_EQ(top(), "QZ_home_page_1");
                } else {
                    EXPECT_EQ(top(), "setting_menu");
                    EXPECT_EQ(setting_menu_index, SETTING_ROW_DATE_TIME);
                }
                EXPECT_EQ(shown, "24 02 29 13 45 07 ");
            });
        }
    }
}

TEST(DataTime, TheTimeWrittenRunsOnByTheTimeThePageStoodOpen)
{
    struct Row {
        struct tm set;
        uint64_t open_ms;
        struct tm want;
    } rows[] = {
        {utc(2026, 12, 12, 14, 1, 11), 8000, utc(2026, 12, 12, 14, 1, 19)},
        {utc(2026, 12, 12, 14, 1, 11), 999, utc(2026, 12, 12, 14, 1, 11)},
        {utc(2024, 12, 31, 23, 59, 55), 8500, utc(2025, 1, 1, 0, 0, 3)},
        {utc(2023, 2, 28, 23, 59, 59), 1000, utc(2023, 3, 1, 0, 0, 0)},
        {utc(2024, 2, 28, 23, 59, 59), 1000, utc(2024, 2, 29, 0, 0, 0)},
        {utc(2024, 4, 30, 23, 0, 0), 3600 * 1000, utc(2024, 5, 1, 0, 0, 0)},
        {utc(2099, 12, 31, 23, 59, 59), 2000, utc(2100, 1, 1, 0, 0, 1)},
    };
    for (const Row &r : rows) {
        // Whole seconds of open time are added: 999 ms adds nothing, and 8500 ms adds 8 s, so
        // 23:59:55 on the last day of 2024 becomes 00:00:03 on 1 January 2025. The carry runs
        // through month ends, leap days and into 2100.
        struct tm got = vesk_date_to_write(&r.set, r.open_ms);
        EXPECT_FALSE(vesk_date_fields_differ(&got, &r.want))
            << asctime(&r.set) << "+" << r.open_ms << " ms gave " << asctime(&got);
    }
    struct tm a = utc(2026, 12, 12, 14, 1, 11);
    // Raising any one of the six fields by one must count as a change.
    for (int f = 0; f < 6; f++) {
        struct tm b = a;
        int *fields[] = {&b.tm_year, &b.tm_mon, &b.tm_mday, &b.tm_hour, &b.tm_min, &b.tm_sec};
        (*fields[f])++;
        EXPECT_TRUE(vesk_date_fields_differ(&a, &b)) << f;
    }
    struct tm same = a;
    // tm_wday is not compared, so only the six shown fields decide whether anything is written.
    same.tm_wday = 3;
    EXPECT_FALSE(vesk_date_fields_differ(&a, &same));
}

/* The clocks as the board log saw them set: the system clock's seconds and
 * the hardware clock's fields ("" when not set). */
struct ClockWrites {
    std::string sys;
    std::string rtc;
};

ClockWrites clock_writes(const std::string &log)
{
    ClockWrites out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find("call=settimeofday sec=");
        // 22 is the length of "call=settimeofday sec=". The number runs up to the next space, so
        // "call=settimeofday sec=1709214307 usec=0" gives "1709214307". A later call overwrites an
        // earlier one.
        if (at != std::string::npos) out.sys = line.substr(at + 22, line.find(' ', at + 22) - at - 22);
        at = line.find(" wday=");
        // Only lines naming /dev/rtc0 count. The text from "sec=" up to " wday=" is kept, so that
        // part must come before wday on the line.
        if (line.find("node=/dev/rtc0") != std::string::npos && at != std::string::npos)
            out.rtc = line.substr(line.find("sec="), at - line.find("sec="));
    }
    return out;
}

TEST(DataTime, LeavingWritesOnlyAChangeMovedOnByTheTimeOpen)
{
    struct Row {
        const char *what;
        void (*set)(void); /* the fields set, or none */
        uint32_t open_ms;  /* the toolkit's clock run on while the page is open */
        char leave;
        const char *want_sys; /* "" for no write */
        const char *want_rtc;
    } rows[] = {
        {"untouched, OK", nullptr, 8000, ',', "", ""},
        {"untouched, power", nullptr, 8000, '1', "", ""},
        {"the year stepped and back, OK", step_year_and_back, 8000, ',', "", ""},
        {"the minute around its sixty values, power", step_minute_around, 8000, '1', "", ""},
        {"set, left after 8 s", set_leap_day_afternoon, 8000, ',', "1709214315",
         "sec=15 min=45 hour=13 mday=29 mon=1 year=124"},
        {"set, left at once", set_leap_day_afternoon, 0, '1', "1709214307",
         "sec=7 min=45 hour=13 mday=29 mon=1 year=124"},
        {"set, on into the next hour", set_leap_day_afternoon, 37 * 60 * 1000 + 500, '.', "1709216527",
         "sec=7 min=22 hour=14 mday=29 mon=1 year=124"},
        {"the last second of 2099, left at once", set_last_second_of_2099, 0, ',', "4102444799",
         "sec=59 min=59 hour=23 mday=31 mon=11 year=199"},
        {"the last second of 2099, on into 2100", set_last_second_of_2099, 2000, ',', "", ""},
    };
    for (const Row &r : rows) {
        in_gui_child([&] {
            private_root();
            open_date_logging_clocks();
            if (r.set != nullptr) r.set();
            // This runs the toolkit's clock on by open_ms between setting the fields and leaving.
            awtk_test_step(r.open_ms);
            press((uint32_t)r.leave);
            ClockWrites got = clock_writes(slurp("/tmp/board.log"));
            EXPECT_EQ(got.sys, r.want_sys) << r.what;
            EXPECT_EQ(got.rtc, r.want_rtc) << r.what;
            // Every exit key, whether or not anything was written, leaves the page.
            EXPECT_NE(top(), "DataTime") << r.what;
        });
    }
}

TEST(DataTime, OpensOnTheClockAndScreen)
{
    in_gui_child([] {
        open_date();
        time_t t = time(nullptr);
        struct tm now;
        // The page opens on the current UTC date. The year is shown modulo 100 with no zero
        // padding.
        gmtime_r(&t, &now);
        char want[16];
        snprintf(want, sizeof want, "%d", (now.tm_year + 1900) % 100);
        EXPECT_EQ(node("label_year").text, want);
        snprintf(want, sizeof want, "%02d", now.tm_mon + 1);
        EXPECT_EQ(node("label_month").text, want);
        set_field(1, "26");
        set_field(2, "03");
        set_field(3, "14");
        set_field(4, "09");
        set_field(5, "30");
        set_field(6, "00");
        // Moving to the month and stepping up then down leaves the month at 03, with the cursor
        // there and the down arrow marked for the screenshot.
        go_field(2);
        press('3');
        press('5');
        expect_resolved("DataTime");
        EXPECT_TRUE(page_screenshot::matches("DataTime"));
    });
}
