// Settings and profiles changed by the GUI stand-in, as they land in the
// files and come back on the next boot.
#include "scope_e2e.h"

#include <sqlite3.h>

namespace {

// The two heads select gui frames for latest() and expect_boot_pushes; they differ in the second
// byte, and profile_frame has -1 where status_frame has 0x00.
const sim_head status_frame = {0x10, 0x00, 0x00, 0x80};
const sim_head profile_frame = {0x10, 0x02, -1, 0x80};

/* Frames of the latest boot push: the newest status frame and the six
 * profile frames after it. */
std::vector<scope_frame> latest(const sim_harness &run, const sim_head &head, size_t n)
{
    std::vector<scope_frame> all = run.frames("gui", head);
    // Keeps the newest n matching frames in arrival order; with fewer than n it returns an empty
    // vector so that callers' size checks fail instead of indexing past the end. For example, 14
    // matching frames and n = 6 give frames 8 to 13.
    return all.size() < n ? std::vector<scope_frame>() : std::vector<scope_frame>(all.end() - (long)n, all.end());
}

/* Boots sightd again and checks that its boot pushes the six profiles
 * of want, every byte of them. */
void expect_boot_pushes(sim_harness &run, const wire_profile *want)
{
    // Frames of earlier boots stay in the record, so the count taken before this boot lets the
    // wait look only for frames this boot adds.
    const size_t before = run.frames("gui", profile_frame).size();
    ASSERT_TRUE(run.boot_sightd()) << run.why;
    // Waits for at least six new profile frames; latest() then takes the last six, which are this
    // boot's push.
    ASSERT_TRUE(run.wait(SIM_REPLY_MS, [&] {
        return run.frames("gui", profile_frame).size() >= before + SCOPE_PROFILES;
    })) << "the boot pushed no six profiles";
    std::vector<scope_frame> pushed = latest(run, profile_frame, SCOPE_PROFILES);
    ASSERT_EQ(pushed.size(), (size_t)SCOPE_PROFILES);
    for (int i = 0; i < SCOPE_PROFILES; i++) {
        SCOPED_TRACE("profile " + std::to_string(i));
        // Byte 4 of each pushed frame carries its profile index. The body compared with
        // scope_bytes(want[i]) runs from byte 6 up to, but not including, the last three bytes.
        EXPECT_EQ(pushed[i][4], i);
        EXPECT_EQ(std::vector<uint8_t>(pushed[i].begin() + 6, pushed[i].end() - 3), scope_bytes(want[i]));
    }
}

TEST(Settings, AGuiSettingIsOnDiskWithinTheWriteDelayAndSurvivesARestart)
{
    sim_harness run;
    SCOPE_START(run, {"media", "gui"});
    ASSERT_TRUE(run.boot_sightd()) << run.why;
    const std::string ini = sim_path(run.sb, SCOPE_CURRENT_INI);
    std::string value;
    // The seeded value 5 is checked first, so the later value 8 can only come from this test's
    // request.
    ASSERT_TRUE(scope_ini_get(ini, "qeldevstatus:s8screenbrightness", &value)) << "no settings seeded";
    ASSERT_EQ(value, "5");

    /* Screen brightness 8 (basic item 7). */
    auto sent = std::chrono::steady_clock::now();
    // The request sets basic item 7 to 8.
    ASSERT_TRUE(run.send("gui", scope_request(0x00, 0x00, 0x07, 8)));
    ASSERT_TRUE(run.wait(SIM_REPLY_MS,
                         [&] { return scope_ini_get(ini, "qeldevstatus:s8screenbrightness", &value) && value == "8"; }))
        << "the file still reads " << value;
    // The time is measured from just before the send until the file reads 8. The 600 ms bound,
    // scaled by SIM_SLOW, allows 100 ms beyond the 500 ms write delay for polling and the send
    // itself.
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    /* A change is written at most 500 ms after it was made. */
    EXPECT_LE(took.count(), 600 * SIM_SLOW);
    /* The media process has it too. */
    EXPECT_EQ(run.frames("media", [](const scope_frame &f) { return f == scope_request(0, 0, 7, 8); }).size(), 1u);

    // Stopping and booting again makes the status frame come from what was stored on disk, not
    // from the running process.
    ASSERT_TRUE(scope_stop_sightd(run));
    ASSERT_TRUE(run.boot_sightd()) << run.why;
    std::vector<scope_frame> status = latest(run, status_frame, 1);
    ASSERT_EQ(status.size(), 1u);
    std::vector<uint8_t> want = scope_factory_status_image();
    // The expected status is the factory image with only byte 37 changed to 8, so byte 37 is where
    // this image carries the screen brightness.
    want[37] = 8;
    EXPECT_EQ(std::vector<uint8_t>(status[0].begin() + 6, status[0].end() - 3), want);
    scope_stop_sightd(run);
}

/* The ballistic profiles through the profile database. */
class ProfileDb {
public:
    explicit ProfileDb(const std::string &path)
    {
        // On failure the handle is closed and set to null, so open() reports false and rows()
        // returns no rows.
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }
    // sqlite3_close accepts a null handle, so the destructor is also correct after a failed open.
    ~ProfileDb() { sqlite3_close(db_); }
    bool open() const { return db_ != nullptr; }

    /* The rows of a query, each column as text. */
    std::vector<std::vector<std::string>> rows(const std::string &sql) const
    {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt *st = nullptr;
        // Without a database or a valid statement the result is empty, and it then compares
        // unequal to any expected rows.
        if (db_ == nullptr || sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(st); i++) {
                const unsigned char *t = sqlite3_column_text(st, i);
                // A NULL cell becomes an empty string rather than a null pointer.
                row.push_back(t ? (const char *)t : "");
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3 *db_ = nullptr;
};

/* A ballistic edit as the GUI sends it, and what it must do to the stored
 * profiles. */
struct edit_row {
    const char *what;
    scope_frame frame;
    void (*apply)(wire_profile *p, int index, int current);
};

// Keeps only the low 8 bits of v.
uint8_t byte_of(int v) { return (uint8_t)v; }

scope_frame words(uint8_t sub, uint8_t item, uint16_t w1, uint16_t w2)
{
    // Packs both 16-bit words low byte first. For example, 4567 (0x11D7) becomes D7 11 and 4994
    // (0x1382) becomes 82 13.
    const uint8_t b[4] = {byte_of(w1), byte_of(w1 >> 8), byte_of(w2), byte_of(w2 >> 8)};
    return scope_request4(0x1B, sub, item, b);
}

scope_frame one(uint8_t sub, uint8_t item, uint8_t value)
{
    // The single value goes in the first of the four bytes and the rest are zero.
    const uint8_t b[4] = {value, 0, 0, 0};
    return scope_request4(0x1B, sub, item, b);
}

// Order matters here: the row that makes profile 2 current changes where later per-profile rows
// apply. So 175.5 lands on profile 0, while 190.25 and the sight height land on profile 2.
const edit_row edits[] = {
    {"ballistics on: profile 0 only", one(0, 0, 1),
     [](wire_profile *p, int i, int) {
         if (i == 0) p->ballistics_sw = 1;
     }},
    {"bullet weight: the current profile", scope_request_float(0x1B, 1, 2, 175.5f),
     [](wire_profile *p, int i, int current) {
         if (i == current) p->gun.bullet.weight = 175.5;
     }},
    {"wind speed: all six", scope_request_float(0x1B, 6, 1, 4.25f),
     [](wire_profile *p, int, int) { p->wind.speed = 4.25; }},
    {"target range and yards: all six", words(7, 0, 4567, 4994),
     [](wire_profile *p, int, int) {
         p->target.range = 4567;
         p->target.range_yard = 4994;
     }},
    {"twist direction left: all six", one(2, 1, 0), [](wire_profile *p, int, int) { p->gun.direction = 0; }},
    {"profile 2 becomes current", one(0, 4, 2), [](wire_profile *, int, int) {}},
    {"bullet weight of profile 2", scope_request_float(0x1B, 1, 2, 190.25f),
     [](wire_profile *p, int i, int current) {
         if (i == current) p->gun.bullet.weight = 190.25;
     }},
    {"sight height: the current profile", scope_request_float(0x1B, 5, 0, 62.5f),
     [](wire_profile *p, int i, int current) {
         if (i == current) p->gun.scope.sightHeightOverBore = 62.5;
     }},
};

TEST(Settings, EditedProfilesAreInTheDatabaseAndSurviveARestart)
{
    sim_harness run;
    SCOPE_START(run, {"media", "gui"});
    ASSERT_TRUE(run.boot_sightd()) << run.why;

    wire_profile want[SCOPE_PROFILES];
    for (int i = 0; i < SCOPE_PROFILES; i++) want[i] = scope_factory_profile(i);
    int current = 0;
    for (const edit_row &row : edits) {
        ASSERT_TRUE(run.send("gui", row.frame)) << row.what;
        // A frame with byte 3 equal to 0 and byte 4 equal to 4 switches the current profile to the
        // index in byte 6. For example, one(0, 4, 2) sets current to 2 before any apply runs.
        if (row.frame[3] == 0 && row.frame[4] == 4) current = row.frame[6];
        // Each row's apply sees every profile with the already updated current index; the
        // switching row's own apply changes nothing.
        for (int i = 0; i < SCOPE_PROFILES; i++) row.apply(&want[i], i, current);
    }
    /* The save-all request of the editor pages. */
    ASSERT_TRUE(run.send("gui", scope_request(0x10, 0x03, 0x00, 0x00)));

    const std::string db_path = sim_path(run.sb, SCOPE_PROFILES_DB);
    // Rows are ordered by device_id, and device_id 1 to 6 pairs with want[0] to want[5].
    const std::string query = "SELECT device_id, switch, bullet_weight, wind_velocity, distance, distance_yard, "
                              "twist_direction, scope_height FROM ballistics ORDER BY device_id;";
    auto expected_rows = [&] {
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < SCOPE_PROFILES; i++) {
            const wire_profile &p = want[i];
            char line[256];
            // Numbers are printed with two decimals so that values stored as floats still compare
            // as text. For example, 175.5 becomes "175.50".
            snprintf(line, sizeof line, "%d|%d|%.2f|%.2f|%d|%d|%d|%.2f", i + 1, p.ballistics_sw, p.gun.bullet.weight,
                     p.wind.speed, p.target.range, p.target.range_yard, p.gun.direction,
                     p.gun.scope.sightHeightOverBore);
            rows.push_back({line});
        }
        return rows;
    };
    auto stored_rows = [&] {
        std::vector<std::vector<std::string>> rows;
        ProfileDb db(db_path);
        for (const auto &r : db.rows(query)) {
            char line[256];
            // Stored text is parsed with atof and printed in the same format as the expected rows,
            // so "4.25" and "4.250000" both read "4.25".
            snprintf(line, sizeof line, "%s|%s|%.2f|%.2f|%s|%s|%s|%.2f", r[0].c_str(), r[1].c_str(), atof(r[2].c_str()),
                     atof(r[3].c_str()), r[4].c_str(), r[5].c_str(), r[6].c_str(), atof(r[7].c_str()));
            rows.push_back({line});
        }
        return rows;
    };
    // Writes are delayed, so the database is polled until it matches. The EXPECT_EQ after it
    // repeats the comparison so a failure prints both sides.
    EXPECT_TRUE(run.wait(SIM_REPLY_MS, [&] { return stored_rows() == expected_rows(); }));
    EXPECT_EQ(stored_rows(), expected_rows());

    ASSERT_TRUE(scope_stop_sightd(run));
    {
        ProfileDb db(db_path);
        ASSERT_TRUE(db.open());
        // The file is checked only after sightd stopped, so no write can be in progress.
        EXPECT_EQ(db.rows("PRAGMA integrity_check;"), (std::vector<std::vector<std::string>>{{"ok"}}));
        EXPECT_EQ(db.rows("SELECT count(*) FROM zero_point;"), (std::vector<std::vector<std::string>>{{"12"}}));
    }

    /* The next boot pushes the edited profiles. */
    expect_boot_pushes(run, want);
    scope_stop_sightd(run);
}

/* One NULL cell in the profile database (twist_rate of profile 1, as
 * another tool may leave it): the next boot keeps the file, gives that
 * field its default with an error line, and pushes every other value of
 * all six profiles as stored. */
TEST(Settings, ANullCellInTheProfileDatabaseLosesOnlyItsValue)
{
    sim_harness run;
    SCOPE_START(run, {"media", "gui"});
    ASSERT_TRUE(run.boot_sightd()) << run.why;
    ASSERT_TRUE(scope_stop_sightd(run));

    const std::string db_path = sim_path(run.sb, SCOPE_PROFILES_DB);
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
        // Every row gets twist_rate 12.5 and device 2 gets velocity 812; then device 1's
        // twist_rate is set to NULL, which the next boot must replace with the factory value.
        EXPECT_EQ(sqlite3_exec(db,
                               "UPDATE ballistics SET twist_rate = '12.5'; "
                               "UPDATE ballistics SET muzzie_velocity = 812 WHERE device_id = 2; "
                               "UPDATE ballistics SET twist_rate = NULL WHERE device_id = 1;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    wire_profile want[SCOPE_PROFILES];
    for (int i = 0; i < SCOPE_PROFILES; i++) {
        want[i] = scope_factory_profile(i);
        // Index 0 is device_id 1, the row with the NULL cell, so it expects the factory value
        // instead of 12.5.
        want[i].gun.riflingRange = i == 0 ? 10 /* the factory's */ : 12.5;
    }
    want[1].gun.bullet.velocity = 812;

    /* The first boot found no database: its own restore. */
    const size_t unusable = run.log_lines("errors", "profiles database unusable").size();
    expect_boot_pushes(run, want);
    // A failed ASSERT inside expect_boot_pushes only returns from that helper, so the test stops
    // here itself.
    if (HasFatalFailure()) return;
    std::vector<std::string> errors;
    EXPECT_TRUE(run.wait(SIM_REPLY_MS, [&] {
        // Exactly one error line is expected for the single NULL cell.
        errors = run.log_lines("errors", "ballistics.twist_rate of device 1 is NULL");
        return errors.size() == 1;
    })) << errors.size();
    EXPECT_EQ(run.log_lines("errors", "profiles database unusable").size(), unusable)
        << "the file is restored from the defaults";
    // The database was kept, not renamed aside as rejected.
    EXPECT_FALSE(run.exists(std::string(SCOPE_PROFILES_DB) + ".rejected"));
    scope_stop_sightd(run);
}

} // namespace
