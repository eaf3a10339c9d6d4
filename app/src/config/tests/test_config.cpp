// The persistence service: debounce, edit sections, the stores' writers,
// crash consistency at every kill point, every fault switch, and the EEPROM.
#include <ctype.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <dirent.h>
#include <sqlite3.h>
#include <zlib.h>

#include "hold_check.h"
#include "iniparser_handler.h"
#include "log_keep_terminal.h"
#include "persist_unit_test.h"
#include "vesk_device_db.h"
#include "vesk_device_db_schema.h"
#include "vesk_fault.h"
#include "vesk_io.h"
#include "vesk_persist.h"
#include "vesk_persist_internal.h"
#include "vesk_profile_fields.h"

namespace {

// Reads the service's own monotonic millisecond clock, so the test's times and the deadlines
// handed to vesk_persist_prepare (now_ms() plus a span) share one time base.
uint64_t now_ms() { return vesk_persist_mono_ms(); }

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Counts the lines of a file that are exactly tag. A match must start the text or follow a
// newline, and must end in a newline. So with tag "current-ini", the text
// "current-ini\nxcurrent-ini\ncurrent-ini\n" counts 2.
int count_lines(const std::string &path, const std::string &tag)
{
    std::string text = read_text(path);
    // A count file the service has not yet made comes back as "<missing>" and holds no tags.
    if (text == "<missing>") return 0;
    int n = 0;
    // Each search resumes just past the matched newline, so consecutive tag lines are each found
    // once.
    for (size_t at = 0; (at = text.find(tag + "\n", at)) != std::string::npos; at += tag.size() + 1)
        if (at == 0 || text[at - 1] == '\n') n++;
    return n;
}

// The service fixture adds a count file inside the test's own folder. Each vesk_test_count call
// made while the service runs adds a tag line to it, and the tests count a store's writes by
// reading those lines back.
class Service : public PersistUnitTest {
protected:
    std::string count_file;

    void SetUp() override
    {
        PersistUnitTest::SetUp();
        count_file = dir.root + "/count";
        // Overwrite is on, so each test's count file replaces the one named by the test before it;
        // it must be set before start() for the service to see it.
        setenv("VESK_PERSIST_TEST_COUNT_FILE", count_file.c_str(), 1);
    }
    // A copy of the service's status at this moment; later calls do not change it.
    vesk_persist_status status()
    {
        vesk_persist_status st;
        vesk_persist_get_status(&st);
        return st;
    }
    // Changes profile 0's target.range the way the GUI would. It opens an edit section, changes
    // the shared globals under the profiles lock, stages a snapshot of both globals, then unlocks
    // and closes the section. If edit_begin fails, nothing is changed and its error is returned;
    // otherwise the stage call's result is returned.
    int stage_range(int range)
    {
        int rc = vesk_persist_edit_begin();
        if (rc != 0) return rc;
        vesk_profiles_lock();
        // Profile 0 is stored as device_id 1, so a staged 321 shows as distance 321 in that
        // ballistics row.
        qel_ballistics.ballistics[0].target.range = (short)range;
        // The snapshot is copied while the lock is still held, so it cannot mix in a half-made
        // change from another thread.
        vesk_persist_profiles snap = {qel_ballistics, qel_ir_cursor};
        rc = vesk_persist_stage_profiles(&snap);
        vesk_profiles_unlock();
        vesk_persist_edit_end();
        return rc;
    }
    /* Times (ms after t0) at which the count file gained each tag line,
     * polled every 2 ms until until_ms after t0. */
    std::vector<uint64_t> write_times(const std::string &tag, uint64_t t0, uint64_t until_ms)
    {
        std::vector<uint64_t> times;
        // Polls until until_ms has passed since t0, even after the expected writes have come, so a
        // write that should not happen is also caught.
        while (now_ms() - t0 < until_ms) {
            int n = count_lines(count_file, tag);
            while ((int)times.size() < n) times.push_back(now_ms() - t0);
            sleep_ms(2);
        }
        return times;
    }
};

TEST_F(Service, StartArgumentsAndSecondStart)
{
    // Starting with a NULL for any one of hooks, status or profiles is refused with -EINVAL before
    // anything is loaded.
    vesk_persist_paths p = dir.paths();
    vesk_persist_hooks hooks = {};
    EXPECT_EQ(vesk_persist_start(&p, NULL, &qel_dev_status, &profiles), -EINVAL);
    EXPECT_EQ(vesk_persist_start(&p, &hooks, NULL, &profiles), -EINVAL);
    EXPECT_EQ(vesk_persist_start(&p, &hooks, &qel_dev_status, NULL), -EINVAL);
    // Before a successful start there is no service, so opening an edit section gives -ENODEV.
    EXPECT_EQ(vesk_persist_edit_begin(), -ENODEV);
    ASSERT_EQ(start(), 0);
    // A second start while running is refused with -EBUSY and leaves the first one running.
    EXPECT_EQ(start(), -EBUSY);
    EXPECT_EQ(status().vesk_phase, VESK_PERSIST_RUNNING);
    // The fixture's database gives profile p target.range 100 + p, so profile 3 loads 103.
    EXPECT_EQ(profiles.vesk_ballistics.ballistics[3].target.range, 103);
    // Zero distance is 100 + 10 g + z, so group 5, zero 1 loads 100 + 50 + 1 = 151.
    EXPECT_EQ(profiles.vesk_cursor.group[5].zero[1].u16IrCursorDistance, 151);
    EXPECT_EQ(vesk_persist_stop(2000), 0);
    EXPECT_EQ(status().vesk_phase, VESK_PERSIST_STOPPED);
    // Stopping a service that is already stopped still returns 0.
    EXPECT_EQ(vesk_persist_stop(2000), 0);
    EXPECT_EQ(start(), 0); /* starts again after a stop */
}

/* When the debounce rule writes, given the times of the changes: 100 ms
 * after the last change, at most 500 ms after the first unsaved one. */
std::vector<uint64_t> expected_writes(const std::vector<uint64_t> &changes)
{
    // Needs at least one change. first is the oldest change not yet written and last is the
    // newest; together they fix the next due time.
    std::vector<uint64_t> writes;
    uint64_t first = changes[0], last = changes[0];
    for (size_t i = 1; i < changes.size(); i++) {
        // The due time uses the state before change i. With changes every 50 ms, after the change
        // at 450 ms the due time is min(550, 0 + 500) = 500.
        uint64_t due = std::min(last + 100, first + 500);
        // A change at or after the due time means the write already happened at that time, and
        // this change starts a new batch. The tie counts too: a change at exactly 500 ms follows
        // the write at 500.
        if (changes[i] >= due) {
            writes.push_back(due);
            first = changes[i];
        }
        last = changes[i];
    }
    // The last batch is always written, at min(last + 100, first + 500).
    writes.push_back(std::min(last + 100, first + 500));
    return writes;
}

// The parameter is the number of changes in the burst.
class Debounce : public Service, public ::testing::WithParamInterface<int> {};

TEST_P(Debounce, ChangesFiftyMsApartAreWrittenByTheRule)
{
    ASSERT_EQ(start(), 0);
    const int count = GetParam();
    uint64_t t0 = now_ms();
    std::vector<uint64_t> changes;
    std::thread burst([&] {
        /* Each change at its own time after t0, so one late wake-up does
         * not push every later change (and the rule's answer) along. */
        for (int i = 1; i <= count; i++) {
            // Change i is due at (i - 1) x 50 ms after t0: 0, 50, 100, and so on. Sleeping only
            // the time still missing keeps one late wake-up from shifting the whole schedule.
            const uint64_t at = (uint64_t)(i - 1) * 50;
            if (now_ms() - t0 < at) sleep_ms((int)(at - (now_ms() - t0)));
            // The time is recorded before the set, so expected_writes works from the times the
            // changes were actually made, not the planned ones.
            changes.push_back(now_ms() - t0);
            // Each value differs from the one before (1011, 1012, ...), so every set is a real
            // change that restarts the debounce.
            Qel_DevStatusSet("vesk_lrf_max_m", 1000 + 10 + i, 0);
        }
    });
    // The polling window runs 500 ms past the last change's slot. For 10 changes that is 1000 ms,
    // which covers the single write at 500 ms plus room for late writes.
    std::vector<uint64_t> times = write_times("current-ini", t0, 50 * count + 500);
    // The changes vector is written by the burst thread, so it is read only after the join.
    burst.join();
    // With ten changes the rule writes once, at 500 ms (the last change came
    // at 450 ms); with fourteen, at 500 ms and 100 ms after the last change.
    std::vector<uint64_t> want = expected_writes(changes);
    ASSERT_EQ(times.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        // A write may seem up to 5 ms early. Changes are stamped on this thread and writes are
        // seen only at the 2 ms polls.
        EXPECT_GE(times[i] + 5, want[i]) << "write " << i;
        /* Never early; late only by the worker's wake-up on a busy machine. */
        EXPECT_LE(times[i], want[i] + 400) << "write " << i;
    }
    // The final value is 1000 + 10 + count, for example "= 1020" after ten changes, so the last
    // write must carry the last change.
    EXPECT_NE(read_text(dir.current_ini).find("= " + std::to_string(1000 + 10 + count)), std::string::npos);

    // The same text again writes nothing.
    Qel_DevStatusSet("vesk_lrf_max_m", 1000 + 10 + count, 0);
    EXPECT_EQ(write_times("current-ini", now_ms(), 400).size(), want.size());
    EXPECT_EQ(status().vesk_pending_mask, 0u);
}

INSTANTIATE_TEST_SUITE_P(Burst, Debounce, ::testing::Values(10, 14));

TEST_F(Service, SettingsWaitForOpenEditSectionsButProfilesDoNot)
{
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(vesk_persist_edit_begin(), 0);
    // The set runs inside the section already open, so it nests in it instead of closing it.
    Qel_DevStatusSet("vesk_lrf_max_m", 1005, 0); /* nested section */
    ASSERT_EQ(stage_range(321), 0);
    // The open section holds the settings write back until the flush gives up. The profiles,
    // staged in the same section, still reach the database, as the next check shows.
    EXPECT_EQ(vesk_persist_flush(400), -ETIMEDOUT);
    EXPECT_EQ(sql_value(dir.profiles_db, "SELECT distance FROM ballistics WHERE device_id = 1"), "321");
    // The settings file must not yet carry 1005 while the section stays open.
    EXPECT_EQ(read_text(dir.current_ini).find("= 1005"), std::string::npos);
    vesk_persist_edit_end();
    // Once the outer section ends, nothing holds the settings back and the flush completes.
    EXPECT_EQ(vesk_persist_flush(2000), 0);
    EXPECT_NE(read_text(dir.current_ini).find("vesk_lrf_max_m"), std::string::npos);
    vesk_persist_edit_end(); /* an end without a begin does nothing */
    EXPECT_EQ(vesk_persist_edit_begin(), 0);
    vesk_persist_edit_end();
}

TEST_F(Service, SnapshotsWithNonFiniteNumbersOrBadIndexesAreRefused)
{
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(vesk_persist_edit_begin(), 0);
    // Each damage is applied to a fresh copy of the loaded profiles, so each refusal is caused by
    // that single damage. The index cases use one past the last valid index: six groups, six
    // profiles, and two zero slots per group.
    const std::function<void(vesk_persist_profiles &)> damage[] = {
        [](vesk_persist_profiles &p) { p.vesk_cursor.u8CurrentGroup = 6; },
        [](vesk_persist_profiles &p) { p.vesk_ballistics.u8CurrentBallistics = 6; },
        [](vesk_persist_profiles &p) { p.vesk_cursor.group[2].u8CurrentZero = 2; },
        [](vesk_persist_profiles &p) { p.vesk_cursor.group[5].zero[1].flIrCursorOffsetY = NAN; },
        [](vesk_persist_profiles &p) { p.vesk_ballistics.ballistics[4].gun.bullet.ballisticsCoef = INFINITY; },
        [](vesk_persist_profiles &p) { p.vesk_ballistics.ballistics[0].atmosphere.temperature = NAN; },
        [](vesk_persist_profiles &p) { p.vesk_ballistics.ballistics[1].gun.bullet.atmosphere.barometer = -INFINITY; },
        [](vesk_persist_profiles &p) { p.vesk_ballistics.ballistics[5].wind.speed = NAN; },
    };
    // Store 2's accepted generation is noted here; none of the refused snapshots may advance it.
    uint64_t before = status().vesk_accepted[2];
    for (const auto &d : damage) {
        vesk_persist_profiles p = profiles;
        d(p);
        EXPECT_EQ(vesk_persist_stage_profiles(&p), -EINVAL);
    }
    // A NULL snapshot is refused like a damaged one.
    EXPECT_EQ(vesk_persist_stage_profiles(NULL), -EINVAL);
    EXPECT_EQ(status().vesk_accepted[2], before);
    Qel_DevStatus s = qel_dev_status;
    // The EEPROM snapshot is checked for non-finite numbers as well.
    s.f_zero_slant = NAN;
    EXPECT_EQ(vesk_persist_stage_eeprom(&s, NULL), -EINVAL);
    vesk_persist_edit_end();
}

TEST_F(Service, ProfilesReachTheDatabaseInOneTransaction)
{
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(vesk_persist_edit_begin(), 0);
    vesk_profiles_lock();
    // Every profile gets its own velocity (700..705), so a profile written to the wrong row or
    // left out shows in the concatenation.
    for (int p = 0; p < 6; p++) qel_ballistics.ballistics[p].gun.bullet.velocity = 700 + p;
    qel_ir_cursor.group[3].zero[1].flIrCursorOffsetX = -0.75f;
    qel_ir_cursor.group[3].zero[1].u16IrCursorDistanceYD = 77;
    vesk_persist_profiles snap = {qel_ballistics, qel_ir_cursor};
    ASSERT_EQ(vesk_persist_stage_profiles(&snap), 0);
    vesk_profiles_unlock();
    vesk_persist_edit_end();
    ASSERT_EQ(vesk_persist_flush(3000), 0);
    // The velocity is stored in the muzzie_velocity column, one row per device_id in profile
    // order.
    EXPECT_EQ(sql_value(dir.profiles_db, "SELECT group_concat(muzzie_velocity) FROM ballistics ORDER BY device_id"),
              "700,701,702,703,704,705");
    // Group 3 is device_id 4 and zero 1 is index_show 1. The X offset is stored in remark2 and the
    // yards in remark.
    EXPECT_EQ(sql_value(dir.profiles_db, "SELECT remark2 || '/' || remark FROM zero_point WHERE device_id = 4 AND "
                                         "index_show = 1"),
              "-0.75/77");
    EXPECT_EQ(sql_value(dir.profiles_db, "PRAGMA integrity_check"), "ok");
    // Stopping and starting again reloads from the database, so the values checked next are the
    // stored ones, not the ones left in memory.
    ASSERT_EQ(vesk_persist_stop(2000), 0);
    ASSERT_EQ(start(), 0);
    EXPECT_DOUBLE_EQ(profiles.vesk_ballistics.ballistics[5].gun.bullet.velocity, 705.0);
    EXPECT_FLOAT_EQ(profiles.vesk_cursor.group[3].zero[1].flIrCursorOffsetX, -0.75f);
}

/* While a reticle-moving page rests the calculation, a power cut must find
 * the switch stored as it was: every snapshot staged during the rest keeps
 * it, whatever else changed. */
TEST_F(Service, ARestedSwitchIsStoredAsItWasUntilTheRestEnds)
{
    ASSERT_EQ(start(), 0);
    // Stages a profile with the given switch and velocity, then flushes, so each check below reads
    // what the store wrote.
    auto stage = [](uint8_t sw, double velocity) {
        ASSERT_EQ(vesk_persist_edit_begin(), 0);
        vesk_profiles_lock();
        qel_ballistics.ballistics[0].ballistics_sw = sw;
        qel_ballistics.ballistics[0].gun.bullet.velocity = velocity;
        vesk_persist_profiles snap = {qel_ballistics, qel_ir_cursor};
        ASSERT_EQ(vesk_persist_stage_profiles(&snap), 0);
        vesk_profiles_unlock();
        vesk_persist_edit_end();
        ASSERT_EQ(vesk_persist_flush(3000), 0);
    };
    // Reads profile 0's switch and velocity together. The velocity shows whether a write took
    // place, and the switch shows which value the rest let through.
    const char *stored = "SELECT switch || '/' || muzzie_velocity FROM ballistics ORDER BY device_id LIMIT 1";
    stage(1, 800);
    // From here on, the switch is stored as 1 whatever the snapshots say.
    vesk_persist_rest_ballistics_switch(1);
    stage(0, 801);
    EXPECT_EQ(sql_value(dir.profiles_db, stored), "1/801") << "the rest itself is not stored";
    // Calling rest again with another value does not replace the value that the first rest froze.
    vesk_persist_rest_ballistics_switch(0); /* a second rest keeps the first one's value */
    stage(0, 802);
    EXPECT_EQ(sql_value(dir.profiles_db, stored), "1/802");
    // -1 ends the rest; the next snapshot's switch (0) is stored as it is.
    vesk_persist_rest_ballistics_switch(-1);
    stage(0, 803);
    EXPECT_EQ(sql_value(dir.profiles_db, stored), "0/803") << "a switch-off after the rest is stored";
    ASSERT_EQ(vesk_persist_stop(2000), 0);
}

TEST_F(Service, WifiNamesAndPassphrasesCannotInjectLines)
{
    ASSERT_EQ(start(), 0);
    vesk_persist_wifi w;
    ASSERT_EQ(vesk_persist_get_wifi(&w), 0);
    // The fixture's access point starts as "Scope-1" with passphrase "12345678", at generation 1.
    EXPECT_STREQ(w.vesk_ssid, "Scope-1");
    EXPECT_STREQ(w.vesk_password, "12345678");
    EXPECT_EQ(w.vesk_generation, 1u);
    static const std::string too_long(64, 'a');
    // Refused names: empty, containing a space, a newline, or a semicolon, and a 64-character
    // name, which is over the length limit. NULL for the passphrase leaves it as it is.
    const char *bad_names[] = {"", "two words", "x\nssid=evil", "semi;colon", too_long.c_str()};
    for (const char *n : bad_names) EXPECT_EQ(vesk_persist_stage_wifi(n, NULL, NULL), -EINVAL) << n;
    // A passphrase may contain spaces and "#", but not a newline or a tab, either of which would
    // end its line in the config file.
    EXPECT_EQ(vesk_persist_stage_wifi(NULL, "pass\nwpa=1", NULL), -EINVAL);
    EXPECT_EQ(vesk_persist_stage_wifi(NULL, "tab\tinside", NULL), -EINVAL);
    uint64_t gen = 0;
    // A successful stage returns the next generation, 2, through the last argument.
    ASSERT_EQ(vesk_persist_stage_wifi("Scope_2", "new pass #9", &gen), 0);
    EXPECT_EQ(gen, 2u);
    ASSERT_EQ(vesk_persist_flush(3000), 0);
    // The WPA2 file carries the passphrase and the open-network file only the name; both must
    // carry the same new ssid.
    EXPECT_EQ(read_text(dir.wifi_wpa2), "interface=wlan0\nssid=Scope_2\nwpa_passphrase=new pass #9\nwpa=2\n");
    EXPECT_EQ(read_text(dir.wifi_none), "interface=wlan0\nssid=Scope_2\n");
}

TEST_F(Service, WifiPatchAppendsMissingKeysAndEndsEveryLine)
{
    char *out = NULL;
    size_t n = 0;
    // The input holds two ssid lines, no passphrase line, and a last line without a newline.
    const char text[] = "ctrl=1\nssid=old\nssid=older\nlast";
    ASSERT_EQ(vesk_wifi_patch(text, strlen(text), "NEW", "secret12", &out, &n), 0);
    // Every ssid line is replaced, not only the first. The unterminated last line gets its
    // newline, and the missing passphrase key is added at the end.
    EXPECT_EQ(std::string(out, n), "ctrl=1\nssid=NEW\nssid=NEW\nlast\nwpa_passphrase=secret12\n");
    free(out);
    // Empty input with a NULL passphrase gives a single ssid line; no passphrase line is added.
    ASSERT_EQ(vesk_wifi_patch("", 0, "N", NULL, &out, &n), 0);
    EXPECT_EQ(std::string(out, n), "ssid=N\n");
    free(out);
}

TEST_F(Service, StaleTemporaryFilesAreSweptAtStart)
{
    const std::string stale[] = {dir.current_ini + ".tmp-4242-4243", dir.authority_ini + ".tmp-1-2",
                                 dir.wifi_wpa2 + ".tmp-77-78"};
    for (const std::string &s : stale) write_text(s, "partial");
    // A suffix after ".tmp-" that is not in that form must be left alone, so only the service's
    // own leftovers are removed.
    write_text(dir.current_ini + ".tmp-notours", "kept"); /* not a temporary name */
    ASSERT_EQ(start(), 0);
    for (const std::string &s : stale) EXPECT_FALSE(file_exists(s)) << s;
    EXPECT_TRUE(file_exists(dir.current_ini + ".tmp-notours"));
}

TEST_F(Service, FailedStoreWaitsForAChangeOrAForce)
{
    ASSERT_EQ(start(), 0);
    setenv("VESK_PERSIST_FAULT_OP", "rename", 1);
    // HITS 1 makes only the first rename fail.
    setenv("VESK_PERSIST_FAULT_HITS", "1", 1);
    Qel_DevStatusSet("vesk_lrf_max_m", 1008, 0);
    // Well past the 100 ms debounce: the store has tried once and failed.
    sleep_ms(300);
    vesk_persist_status st = status();
    // Store 0 records EIO and stays pending, bit 0 of the mask.
    EXPECT_EQ(st.vesk_store_error[0], EIO);
    EXPECT_EQ(st.vesk_pending_mask, 1u);
    sleep_ms(300); /* held: no second attempt */
    // No "current-ini" tag has been counted: the failed try added none, and no automatic retry
    // followed.
    EXPECT_EQ(count_lines(count_file, "current-ini"), 0);
    // A flush forces a retry without a new change. The single hit is used up, so the retry
    // succeeds.
    EXPECT_EQ(vesk_persist_flush(2000), 0); /* the fault fired once: the forced retry stores it */
    EXPECT_NE(read_text(dir.current_ini).find("= 1008"), std::string::npos);
}

TEST_F(Service, RenameFaultHitsTheThirdReplaceAndReArmsOnANewNonce)
{
    ASSERT_EQ(start(), 0);
    setenv("VESK_PERSIST_FAULT_OP", "rename", 1);
    // With HITS 3 and nonce "a", only the third rename counted under that nonce fails.
    setenv("VESK_PERSIST_FAULT_HITS", "3", 1);
    setenv("VESK_PERSIST_FAULT_NONCE", "a", 1);
    int results[5];
    for (int i = 0; i < 5; i++) {
        Qel_DevStatusSet("vesk_lrf_max_m", 1000 + 40 + i, 0);
        // Each change is flushed on its own, so each result belongs to exactly one replace.
        results[i] = vesk_persist_flush(2000);
    }
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    // Only the third result fails; the fourth and fifth show the fault fired once and did not fire
    // again.
    EXPECT_EQ(results[2], -EIO);
    EXPECT_EQ(results[3], 0);
    EXPECT_EQ(results[4], 0);
    // A new nonce starts a new count, so the third replace after it fails again.
    setenv("VESK_PERSIST_FAULT_NONCE", "b", 1);
    for (int i = 0; i < 3; i++) {
        Qel_DevStatusSet("vesk_lrf_max_m", 1000 + 50 + i, 0);
        results[i] = vesk_persist_flush(2000);
    }
    EXPECT_EQ(results[2], -EIO);
    // The failed third value (1052) must not reach the file.
    EXPECT_EQ(read_text(dir.current_ini).find("= 1052"), std::string::npos);
    // The failed renames must leave no temporary file under factory.
    EXPECT_TRUE(temp_files(dir.root + "/factory").empty());
}

TEST_F(Service, CorruptEepromReadBackLeavesTheStoreInError)
{
    ASSERT_EQ(start(), 0);
    // The read-back after writing the EEPROM reports a mismatch, so the write counts as not done.
    setenv("VESK_PERSIST_FAULT_OP", "eeprom_verify_corrupt", 1);
    snprintf(qel_dev_status.sn, sizeof qel_dev_status.sn, "SN-99");
    uint64_t gen = 0;
    ASSERT_EQ(vesk_persist_stage_eeprom(&qel_dev_status, &gen), 0);
    // This is the EEPROM's first staged record since start, so its generation is 1.
    EXPECT_EQ(gen, 1u);
    EXPECT_EQ(vesk_persist_flush(2000), -EIO);
    vesk_persist_status st = status();
    // Store 4 is the EEPROM. It keeps EIO and its pending bit, and its record waits in
    // eeprom.pending until a write is confirmed.
    EXPECT_EQ(st.vesk_store_error[4], EIO);
    EXPECT_EQ(st.vesk_pending_mask, 1u << 4);
    EXPECT_TRUE(file_exists(dir.recovery + "/eeprom.pending")); /* the record waits in its journal */
    unsetenv("VESK_PERSIST_FAULT_OP");
    // With the fault off, the forced retry writes the record and removes the journal.
    EXPECT_EQ(vesk_persist_flush(2000), 0);
    std::string e = read_text(dir.eeprom);
    // The device image is always the full 4096 bytes, with the record at its start.
    EXPECT_EQ(e.size(), 4096u);
    EXPECT_EQ(e.substr(0, 28), "[info]\npn=PN-7\nsn=SN-99\ns16r");
    EXPECT_FALSE(file_exists(dir.recovery + "/eeprom.pending"));
}

TEST_F(Service, UnreadableEepromIsNeverOverwrittenWithDefaults)
{
    /* Tests run as root, which reads any mode: take the device away. */
    rename(dir.eeprom.c_str(), (dir.eeprom + ".away").c_str());
    // The service still starts without its EEPROM, and the loaded offset keeps the value 639 in
    // place of one read from the device.
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(qel_dev_status.s16RangeOffsetX, 639);
    // With no image read at start, staging an EEPROM record is refused with -EIO. So it never
    // becomes pending, and the device is never created from in-memory defaults.
    EXPECT_EQ(vesk_persist_stage_eeprom(&qel_dev_status, NULL), -EIO);
    EXPECT_EQ(status().vesk_pending_mask, 0u);
    EXPECT_FALSE(file_exists(dir.eeprom));
}

// ---- crash consistency -------------------------------------------------

struct CrashCase {
    // action is split on single spaces into the probe's arguments; point is the kill point passed
    // through VESK_PERSIST_TEST_KILL_AT.
    const char *action; /* probe arguments, space separated */
    const char *point;
};

// Splits on each single space. Two spaces in a row give an empty word, a trailing space adds none,
// and an empty string gives no words.
std::vector<std::string> split(const std::string &s)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < s.size()) {
        size_t sp = s.find(' ', at);
        if (sp == std::string::npos) sp = s.size();
        out.push_back(s.substr(at, sp - at));
        at = sp + 1;
    }
    return out;
}

std::vector<std::string> stored_files(const PersistDir &d)
{
    // The order is relied on: FaultCase.file indexes it (0 settings, 3 WPA2, 5 EEPROM), and the
    // crash test takes the last entry to be the EEPROM.
    return {d.current_ini, d.authority_ini, d.defaults_ini, d.wifi_wpa2, d.wifi_none, d.eeprom};
}

/* The files one action leaves on a fresh unit, keyed by file index. */
std::vector<std::string> new_version(const char *action)
{
    // The cache is static and keyed by the action text, so each action's reference run is done
    // once per test program and shared by all the crash and fault cases that use it.
    static std::map<std::string, std::vector<std::string>> cache;
    auto it = cache.find(action);
    if (it != cache.end()) return it->second;
    PersistDir ref;
    ref.create();
    // A failing reference run is reported against the test that first asked for it; its files are
    // cached all the same.
    EXPECT_EQ(run_probe(ref, split(action)), 0) << action;
    std::vector<std::string> files;
    for (const std::string &f : stored_files(ref)) files.push_back(read_text(f));
    ref.remove();
    cache[action] = files;
    return files;
}

const char *const kSet = "set vesk_lrf_max_m 1007";
const char *const kDefaults = "defaults vesk_lrf_max_m 1007";
const char *const kWifi = "wifi Scope_9 passphrase9";
const char *const kEeprom = "eeprom SN-NEW";

// One test runs per entry, each killing the probe at one checkpoint of that action's writes. Every
// durable replace has written, fsynced, renamed and done points. The defaults write has two such
// replaces (authority and mirror) and the access point has two (WPA2 and open), each followed by a
// point between them. The EEPROM has its journal replace, then cleared, done and verified.
const CrashCase kCrashCases[] = {
    {kSet, "current-ini:written"},
    {kSet, "current-ini:fsynced"},
    {kSet, "current-ini:renamed"},
    {kSet, "current-ini:done"},
    {kDefaults, "defaults-authority:written"},
    {kDefaults, "defaults-authority:fsynced"},
    {kDefaults, "defaults-authority:renamed"},
    {kDefaults, "defaults-authority:done"},
    {kDefaults, "defaults:authority-done"},
    {kDefaults, "defaults-mirror:written"},
    {kDefaults, "defaults-mirror:fsynced"},
    {kDefaults, "defaults-mirror:renamed"},
    {kDefaults, "defaults-mirror:done"},
    {kDefaults, "defaults:ini-mirror-done"},
    {kWifi, "wifi-wpa2:written"},
    {kWifi, "wifi-wpa2:fsynced"},
    {kWifi, "wifi-wpa2:renamed"},
    {kWifi, "wifi-wpa2:done"},
    {kWifi, "wifi:wpa2-done"},
    {kWifi, "wifi-none:written"},
    {kWifi, "wifi-none:fsynced"},
    {kWifi, "wifi-none:renamed"},
    {kWifi, "wifi-none:done"},
    {kEeprom, "eeprom-journal:written"},
    {kEeprom, "eeprom-journal:fsynced"},
    {kEeprom, "eeprom-journal:renamed"},
    {kEeprom, "eeprom-journal:done"},
    {kEeprom, "eeprom:cleared"},
    {kEeprom, "eeprom:done"},
    {kEeprom, "eeprom:verified"},
};

// gtest prints this in test names and failure messages in place of the raw struct bytes.
void PrintTo(const CrashCase &c, std::ostream *os) { *os << c.action << " @ " << c.point; }

/* The "ssid=" line of an access-point file, empty when it has none. */
std::string ssid_line(const std::string &path)
{
    // Prefixing a newline lets a "ssid=" on the first line match the same search as any later one.
    const std::string text = "\n" + read_text(path);
    size_t at = text.find("\nssid=");
    if (at == std::string::npos) return "";
    // Returns the line without its newline. If the line is the last one and unterminated, substr
    // takes the rest of the text.
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

class CrashAtKillPoint : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashAtKillPoint, EachFileIsOldOrNewAndTheSettingSurvives)
{
    const CrashCase &c = GetParam();
    // The reference result is fetched before this test's folder is made, so the cached reference
    // run never shares a folder with the killed one.
    std::vector<std::string> fresh = new_version(c.action);
    PersistDir dir;
    dir.create();
    std::vector<std::string> paths = stored_files(dir);
    std::vector<std::string> old;
    for (const std::string &f : paths) old.push_back(read_text(f));
    // The EEPROM action alone is allowed a torn device until the next boot.
    const bool eeprom_case = std::string(c.action) == kEeprom;

    std::string ready = dir.root + "/ready";
    ProbeRun run;
    // The checkpoint named by KILL_AT makes the ready file once it is reached; the test then sends
    // SIGKILL, so the process ends at that exact point with no clean-up.
    run.start(dir, split(c.action),
              {std::string("VESK_PERSIST_TEST_KILL_AT=") + c.point, "VESK_PERSIST_TEST_READY_FILE=" + ready});
    ASSERT_TRUE(wait_for_file(ready, 10000)) << c.point << " never reached";
    run.kill9();

    // The EEPROM is a device without rename: between its clear and its
    // read-back it may hold neither version until the next boot replays
    // the journal. Every other file is old or new at every instant.
    for (size_t i = 0; i < paths.size(); i++) {
        // Skips only the EEPROM image, the last of stored_files, and only for the EEPROM action.
        if (eeprom_case && i == paths.size() - 1) continue;
        std::string now = read_text(paths[i]);
        EXPECT_TRUE(now == old[i] || now == fresh[i]) << c.point << ": torn " << paths[i];
    }

    // One boot of the probe must repair whatever the kill left, with every file old or new.
    ASSERT_EQ(run_probe(dir, {"boot"}), 0) << c.point;
    for (size_t i = 0; i < paths.size(); i++) {
        std::string now = read_text(paths[i]);
        EXPECT_TRUE(now == old[i] || now == fresh[i]) << c.point << ": after restart " << paths[i];
    }
    // Both access points carry one name again, whichever it is, and the
    // next boot keeps it so.
    EXPECT_EQ(ssid_line(dir.wifi_none), ssid_line(dir.wifi_wpa2)) << c.point << ": the access points disagree";
    ASSERT_EQ(run_probe(dir, {"boot"}), 0) << c.point;
    EXPECT_EQ(ssid_line(dir.wifi_none), ssid_line(dir.wifi_wpa2)) << c.point << ": after a second restart";
    // At the journal's written and fsynced points it is still only a temporary, so the boot may
    // leave the old image. Once the journal has been renamed into place, the boot must replay it
    // and end on the new record.
    bool journalled = strcmp(c.point, "eeprom-journal:written") != 0 && strcmp(c.point, "eeprom-journal:fsynced") != 0;
    if (eeprom_case && journalled) {
        EXPECT_EQ(read_text(paths.back()), fresh.back()) << c.point << ": journal not replayed";
    }
    // The boot sweeps every temporary the killed process left.
    EXPECT_TRUE(temp_files(dir.root).empty()) << c.point;

    // Running again, the same change is stored.
    ASSERT_EQ(run_probe(dir, split(c.action)), 0) << c.point;
    for (size_t i = 0; i < paths.size(); i++) EXPECT_EQ(read_text(paths[i]), fresh[i]) << c.point << " " << paths[i];
    dir.remove();
}

std::string case_name(const testing::TestParamInfo<CrashCase> &info)
{
    // The index keeps names unique and in table order. Every non-alphanumeric character becomes
    // "_" because gtest parameter names allow only letters, digits and underscores; so
    // "current-ini:written" at index 0 becomes "0_current_ini_written".
    std::string s = std::to_string(info.index) + "_" + info.param.point;
    for (char &ch : s)
        if (!isalnum((unsigned char)ch)) ch = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(EveryStore, CrashAtKillPoint, ::testing::ValuesIn(kCrashCases), case_name);

// ---- fault switches ----------------------------------------------------

struct FaultCase {
    const char *op;
    const char *action;
    // The index selects which file of stored_files the action writes.
    int file;      /* index into stored_files, the file the action writes */
    bool fails;    /* reported as -EIO; else retried inside the write */
    bool kept_old; /* the failed save left the old file */
};

const FaultCase kFaultCases[] = {
    {"open", kSet, 0, true, true},
    {"write", kSet, 0, true, true},
    {"shortwrite", kSet, 0, false, false},
    {"eintr", kSet, 0, false, false},
    {"read", kWifi, 3, true, true},
    {"fsync", kSet, 0, true, true},
    {"rename", kSet, 0, true, true},
    /* the rename has happened: the new file is whole, the store retries */
    {"dirfsync", kSet, 0, true, false},
    {"eeprom_open", kEeprom, 5, true, true},
    /* written, but not confirmed: the store stays dirty and its journal kept */
    {"eeprom_verify_open", kEeprom, 5, true, false},
    {"eeprom_verify_corrupt", kEeprom, 5, true, false},
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.op << " during " << c.action; }

class FaultSwitch : public Service, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultSwitch, FailureIsReportedAndTheNextSaveStores)
{
    const FaultCase &c = GetParam();
    // The reference files come from a separate probe run in its own folder, before this test's
    // service starts.
    std::vector<std::string> fresh = new_version(c.action);
    std::string path = stored_files(dir)[c.file];
    std::string old = read_text(path);
    ASSERT_EQ(start(), 0);
    setenv("VESK_PERSIST_FAULT_OP", c.op, 1);
    // Staging can fail at once, as the EEPROM open does; only a staged change goes on to the
    // flush.
    int rc = persist_action(split(c.action));
    if (rc == 0) rc = vesk_persist_flush(3000);
    if (c.fails) {
        EXPECT_EQ(rc, -EIO) << c.op;
        // A failed save keeps its store pending, so a later flush can retry it.
        EXPECT_NE(status().vesk_pending_mask, 0u) << c.op;
        std::string now = read_text(path);
        if (c.kept_old) {
            EXPECT_EQ(now, old) << c.op;
        } else {
            // When kept_old is false the fault came after the new bytes may already be in place,
            // so either version is accepted.
            EXPECT_TRUE(now == old || now == fresh[c.file]) << c.op;
        }
    } else {
        EXPECT_EQ(rc, 0) << c.op;
        EXPECT_EQ(read_text(path), fresh[c.file]) << c.op;
    }
    // Whichever way the save ended, no temporary file may be left under the unit's folder.
    EXPECT_TRUE(temp_files(dir.root).empty()) << c.op;
    unsetenv("VESK_PERSIST_FAULT_OP");
    // The switch is off, so a plain flush must retry and store the reference version.
    EXPECT_EQ(vesk_persist_flush(3000), 0) << c.op;
    EXPECT_EQ(read_text(path), fresh[c.file]) << c.op;
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, FaultSwitch, ::testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.op); });

TEST(FaultPoints, CheckpointsAndSwitchesAreInertWithoutTheirVariables)
{
    // Every variable is cleared, so the checkpoints and switches below must do nothing: no
    // failure, no wait, no file.
    for (const char *v : {"VESK_PERSIST_FAULT_OP", "VESK_PERSIST_TEST_KILL_AT", "VESK_PERSIST_TEST_PAUSE_AT",
                          "VESK_PERSIST_TEST_DELAY_AT", "VESK_PERSIST_TEST_COUNT_FILE"})
        unsetenv(v);
    EXPECT_FALSE(vesk_fault_should_fail("write"));
    vesk_test_checkpoint("current-ini:written");
    vesk_test_pause_point("attempt:ini-captured");
    vesk_test_delay_point("io:write");
    vesk_test_count("current-ini");
    setenv("VESK_PERSIST_FAULT_OP", "write", 1);
    // HITS below 1 is taken as 1, so the first matching call fails.
    setenv("VESK_PERSIST_FAULT_HITS", "0", 1); /* below 1 means the first call */
    setenv("VESK_PERSIST_FAULT_ERRNO", "28", 1);
    // A call for another operation does not fail and does not use up the hit, as the next call
    // shows.
    EXPECT_FALSE(vesk_fault_should_fail("read"));
    EXPECT_TRUE(vesk_fault_should_fail("write"));
    // After its one hit the switch stays quiet.
    EXPECT_FALSE(vesk_fault_should_fail("write"));
    // FAULT_ERRNO gives the error to report: 28 is returned as ENOSPC.
    EXPECT_EQ(vesk_fault_errno(), ENOSPC);
}

TEST(FaultPoints, PausePointWaitsForTheResumeFile)
{
    char tmpl[] = "/tmp/vesk-pause-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string ready = std::string(tmpl) + "/ready", resume = std::string(tmpl) + "/resume";
    // The pause point is matched by name, and the ready and resume files are set so this test can
    // see the wait and end it.
    setenv("VESK_PERSIST_TEST_PAUSE_AT", "attempt:ini-captured", 1);
    setenv("VESK_PERSIST_TEST_READY_FILE", ready.c_str(), 1);
    setenv("VESK_PERSIST_TEST_RESUME_FILE", resume.c_str(), 1);
    std::atomic<bool> passed{false};
    std::thread t([&] {
        vesk_test_pause_point("attempt:ini-captured");
        passed = true;
    });
    // The ready file shows the thread has reached the point. The 20 ms sleep gives it time to run
    // past it if it were not actually blocked.
    ASSERT_TRUE(wait_for_file(ready, 2000));
    sleep_ms(20);
    EXPECT_FALSE(passed);
    // Creating the resume file, even empty, lets the paused thread go on.
    write_text(resume, "");
    t.join();
    EXPECT_TRUE(passed);
    struct stat st;
    ASSERT_EQ(stat(ready.c_str(), &st), 0);
    // The ready file is created with mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    unlink(ready.c_str());
    unlink(resume.c_str());
    rmdir(tmpl);
}

TEST(DurableWrite, ReplaceSetsTheModeAndLeavesNoTemporaryOnFailure)
{
    char tmpl[] = "/tmp/vesk-io-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string path = std::string(tmpl) + "/f";
    // The first replace creates the file with the mode asked for, 0600.
    ASSERT_EQ(vesk_io_atomic_replace("t", path.c_str(), "abc", 3, 0600), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    setenv("VESK_PERSIST_FAULT_OP", "fsync", 1);
    // A nonce of its own starts a fresh hit count for this test's fsync fault, apart from any
    // earlier series.
    setenv("VESK_PERSIST_FAULT_NONCE", "io", 1);
    setenv("VESK_PERSIST_FAULT_ERRNO", "28", 1);
    // The fsync fault reports errno 28 as -ENOSPC. The old content "abc" stays, the new mode is
    // not applied, and no temporary is left beside the file.
    EXPECT_EQ(vesk_io_atomic_replace("t", path.c_str(), "defg", 4, 0644), -ENOSPC);
    EXPECT_EQ(read_text(path), "abc");
    EXPECT_TRUE(temp_files(tmpl).empty());
    // A missing folder is reported as -ENOENT, not as a generic I/O error.
    EXPECT_EQ(vesk_io_atomic_replace("t", "/nonexistent-dir/x", "a", 1, 0644), -ENOENT);
    char *data = NULL;
    size_t n = 0;
    EXPECT_EQ(vesk_io_read_file((std::string(tmpl) + "/missing").c_str(), &data, &n), -ENOENT);
    unlink(path.c_str());
    rmdir(tmpl);
}

} // namespace

// ---- profile database ------------------------------------------------------

namespace {

struct DbCase {
    const char *what;
    // Runs on the fixture's database after it is made; an empty string leaves the database sound.
    const char *damage_sql; /* empty: a sound database */
    int want;
};

// Each row damages one aspect of the stored schema. want is the result that both validation and
// opening must give.
const DbCase kDbCases[] = {
    {"sound database", "", 0},
    {"missing ballistics row", "DELETE FROM ballistics WHERE device_id = 6;", -EINVAL},
    {"third zero slot of a device", "INSERT INTO zero_point VALUES(999, 3, 1, 1, 1, 1, '1', '0', '0');", -EINVAL},
    {"zero slot 2 beside the two", "INSERT INTO zero_point VALUES(999, 3, 2, 1, 1, 1, '1', '0', '0');", 0},
    {"swapped columns",
     "ALTER TABLE ballistics RENAME COLUMN distance TO tmp; ALTER TABLE ballistics RENAME COLUMN distance_yard TO "
     "distance; ALTER TABLE ballistics RENAME COLUMN tmp TO distance_yard;",
     -EINVAL},
    {"extra trailing column", "ALTER TABLE ballistics ADD COLUMN extra text;", 0},
    {"missing device table", "DROP TABLE device;", -EINVAL},
    /* A NULL value is one value lost, loaded as its default. */
    {"null in a stored column", "UPDATE ballistics SET latitude = NULL WHERE device_id = 2;", 0},
    {"nulls in every profile", "UPDATE ballistics SET twist_rate = NULL, bullet_dragmodel = NULL;", 0},
    {"null yards of a zero point", "UPDATE zero_point SET remark = NULL WHERE id = 30;", 0},
    {"null altitude is allowed", "UPDATE ballistics SET remark = NULL;", 0},
    {"device id out of range", "UPDATE ballistics SET device_id = 7 WHERE device_id = 6;", -EINVAL},
    {"duplicate device id", "UPDATE ballistics SET device_id = 5 WHERE device_id = 6;", -EINVAL},
    {"fractional device id in zero points", "UPDATE zero_point SET device_id = 1.5 WHERE id = 10;", -EINVAL},
    {"negative zero slot", "UPDATE zero_point SET index_show = -1 WHERE id = 10;", -EINVAL},
};

void PrintTo(const DbCase &c, std::ostream *os) { *os << c.what; }

class DatabaseVerification : public ::testing::TestWithParam<DbCase> {};

TEST_P(DatabaseVerification, GivesThePartsVerdict)
{
    PersistDir dir;
    dir.create();
    // The database is rebuilt in a fresh folder with this row's damage only.
    make_profile_db(dir.profiles_db, GetParam().damage_sql);
    EXPECT_EQ(vesk_device_db_validate(dir.profiles_db.c_str()), GetParam().want) << GetParam().what;
    Qel_DevStatus s = {};
    vesk_persist_profiles p;
    // Opening must reach the same verdict as validation, so a database validation passes is never
    // refused on open, and the reverse.
    int rc = vesk_device_db_open(dir.profiles_db.c_str(), &s, &p);
    EXPECT_EQ(rc, GetParam().want) << GetParam().what;
    if (rc == 0) {
        EXPECT_EQ(p.vesk_ballistics.ballistics[2].target.range, 102);
        // Group 2 zero 1 should be 100 + 20 + 1 = 121. This holds even in the row that adds slot 2
        // rows to device 3.
        EXPECT_EQ(p.vesk_cursor.group[2].zero[1].u16IrCursorDistance, 121); /* slot 2 rows are ignored */
        EXPECT_EQ(vesk_device_db_close(), 0);
    }
    dir.remove();
}

INSTANTIATE_TEST_SUITE_P(Table, DatabaseVerification, ::testing::ValuesIn(kDbCases));

/* Another connection (a copy of the file being read) holds the lock for a
 * moment: the write waits for it instead of failing the store. */
TEST(Database, AWriteWaitsForAReaderToLetGo)
{
    PersistDir dir;
    dir.create();
    const std::string path = dir.root + "/locked.db";
    __sql_db writer;
    ASSERT_EQ(sql_db_open(&writer, path.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), 0);
    ASSERT_EQ(sql_db_exec(&writer, "CREATE TABLE t(v INTEGER);", NULL, NULL), 0);
    sqlite3 *reader = NULL;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, NULL), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM t;", NULL, NULL, NULL), SQLITE_OK);
    std::thread release([&] {
        sleep_ms(200);
        sqlite3_exec(reader, "COMMIT;", NULL, NULL, NULL);
    });
    EXPECT_EQ(sql_db_exec(&writer, "INSERT INTO t VALUES (1);", NULL, NULL), 0);
    release.join();
    sqlite3_close(reader);
    sql_db_close(&writer);
    dir.remove();
}

/* The profile fields' table names each stored field's column and its
 * declared type; reading, verifying and writing find a column only by its
 * place, so a type the table gets wrong would show nowhere else. */
TEST(Database, EveryProfileColumnStandsInTheSchemaAsTheFieldTableSays)
{
    sqlite3 *db = NULL;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // The schema is built in an in-memory database, so its declared names and types are checked
    // without any file.
    ASSERT_EQ(sqlite3_exec(db, VESK_DEVICE_DB_SCHEMA, NULL, NULL, NULL), SQLITE_OK);
    char **t = NULL;
    int rows = 0, cols = 0;
    ASSERT_EQ(sqlite3_get_table(db, "PRAGMA table_info(ballistics);", &t, &rows, &cols, NULL), SQLITE_OK);
    ASSERT_EQ(cols, 6); /* cid, name, type, notnull, dflt_value, pk */
    EXPECT_EQ(rows, VESK_PF_DB_COLUMNS);
    int stored = 0;
    for (const vesk_profile_field &f : vesk_profile_fields) {
        // A negative db_column marks a field that has no column of its own.
        if (f.db_column < 0) continue;
        stored++;
        ASSERT_LT(f.db_column, rows) << f.name;
        char *const *column = t + (f.db_column + 1) * cols;
        EXPECT_STREQ(column[1], f.db_name) << f.name;
        EXPECT_STRCASEEQ(column[2], f.db_type) << f.name; /* SQLite reports the type in capitals */
    }
    // Two columns, id and device_id, have no field; every other column must be named by exactly
    // one field, so the count of stored fields is rows - 2.
    EXPECT_EQ(stored, rows - 2) << "every column but id and device_id holds a field";
    sqlite3_free_table(t);
    sqlite3_close(db);
}

TEST(Database, ForeignFilesAreRejected)
{
    PersistDir dir;
    dir.create();
    // 4096 bytes with no SQLite header must be rejected as a foreign file, not opened as an empty
    // database.
    write_text(dir.profiles_db, std::string(4096, 'x'));
    EXPECT_EQ(vesk_device_db_validate(dir.profiles_db.c_str()), -EINVAL);
    EXPECT_EQ(vesk_device_db_validate((dir.root + "/none.db").c_str()), -ENOENT);
    // SQLite's result code for a full database maps to -ENOSPC.
    EXPECT_EQ(vesk_device_db_errno(13 /* SQLITE_FULL */), -ENOSPC);
    dir.remove();
}

} // namespace

namespace {

/* Each stored field with the limits of the GUI editor that gives it and
 * the factory's value; an offset names its twin column, the same angle in
 * the other unit (the fixture's offsets are in MOA). */
struct stored_row {
    const char *table, *column;
    double lo, hi, def;
    const char *twin;
    // When twin is set, the value in the other unit is written beside this one so the two columns
    // hold the same angle.
    double twin_factor; /* twin = value x factor */
};

// 29.06 x 3.44 = 99.97, which stays within the MOA limit of 99.99.
const double kMradMax = 29.06;
// One row per stored field of profile 0 and of group 0's first zero point, in the order the test
// tries them. lo and hi are the limits a loaded value must keep, and def is what it loads as when
// refused.
const stored_row kStoredRows[] = {
    {"ballistics", "switch", 0, 1, 0, nullptr, 0},
    {"ballistics", "distance", 0, 30000, 914, nullptr, 0},
    {"ballistics", "distance_yard", 0, 32767, 1000, nullptr, 0},
    {"ballistics", "ei_angle", -90, 90, 0, nullptr, 0},
    {"ballistics", "wind_velocity", 0, 30, 0, nullptr, 0},
    {"ballistics", "wind_direction", 0, 359.9, 0, nullptr, 0},
    {"ballistics", "weather_temperature", -40, 50, 15, nullptr, 0},
    {"ballistics", "weather_pressure", 225, 825.1, 760, nullptr, 0},
    {"ballistics", "weather_humidity", 0, 99, 50, nullptr, 0},
    {"ballistics", "zero_distance", 11, 1500, 91, nullptr, 0},
    {"ballistics", "zero_distance_yard", 11, 1640, 100, nullptr, 0},
    {"ballistics", "bullet_coefficient", 0.05, 2, 0.462, nullptr, 0},
    {"ballistics", "bullet_dragmodel", 0, 7, 0, nullptr, 0}, /* GC (8): no table, loads as G1 */
    {"ballistics", "muzzie_velocity", 100, 1500, 790, nullptr, 0},
    {"ballistics", "twist_rate", 3.94, 24.02, 10, nullptr, 0},
    {"ballistics", "twist_direction", 0, 1, 1, nullptr, 0},
    {"ballistics", "bullet_length", 5, 80, 31.2, nullptr, 0},
    {"ballistics", "bullet_weight", 1.55, 3086.47, 168, nullptr, 0},
    {"ballistics", "bullet_diameter", 2.54, 20.3, 7.82, nullptr, 0},
    {"ballistics", "zero_weather_enable", 0, 1, 0, nullptr, 0},
    {"ballistics", "zero_weather_temperature", -40, 50, 15, nullptr, 0},
    {"ballistics", "zero_weather_pressure", 225, 825.1, 760, nullptr, 0},
    {"ballistics", "zero_weather_humidity", 0, 99, 50, nullptr, 0},
    {"ballistics", "offset_unit", 0, 1, 0, nullptr, 0},
    {"ballistics", "offset_vertial", -99.99, 99.99, 0, "offset_vertial_mrad", 1 / 3.44},
    {"ballistics", "offset_vertial_mrad", -kMradMax, kMradMax, 0, "offset_vertial", 3.44},
    {"ballistics", "offset_horiazontal", -99.99, 99.99, 0, "offset_horiazontal_mrad", 1 / 3.44},
    {"ballistics", "offset_horiazontal_mrad", -kMradMax, kMradMax, 0, "offset_horiazontal", 3.44},
    {"ballistics", "scope_height", 0, 250, 50, nullptr, 0},
    {"ballistics", "spindrift_enable", 0, 1, 0, nullptr, 0},
    {"ballistics", "corioliseffect_enable", 0, 1, 0, nullptr, 0},
    {"ballistics", "latitude", -90, 90, 0, nullptr, 0},
    {"ballistics", "azimuth", 0, 359.9, 0, nullptr, 0},
    {"ballistics", "remark", 0, 1, 0, nullptr, 0},
    {"zero_point", "distance", 11, 1500, 91, nullptr, 0},
    {"zero_point", "x", 439, 839, 639, nullptr, 0},
    {"zero_point", "y", 439, 839, 639, nullptr, 0},
    {"zero_point", "remark", 11, 1640, 100, nullptr, 0},
    {"zero_point", "remark2", -1, 1, 0, nullptr, 0},
    {"zero_point", "remark3", -1, 1, 0, nullptr, 0},
};

/* The loaded value of a row: profile 0, or zero slot 0 of group 0. */
double loaded(const vesk_persist_profiles &p, const stored_row &r)
{
    // For a zero-point column the value comes straight from group 0's first zero, matched by
    // column name. A name not in the list gives NaN, which no EXPECT_NEAR accepts.
    if (strcmp(r.table, "zero_point") == 0) {
        const Qel_Cursor_Zero &z = p.vesk_cursor.group[0].zero[0];
        const double v[] = {(double)z.u16IrCursorDistance,   (double)z.s8IrCursorCurrentX, (double)z.s8IrCursorCurrentY,
                            (double)z.u16IrCursorDistanceYD, z.flIrCursorOffsetX,          z.flIrCursorOffsetY};
        const char *names[] = {"distance", "x", "y", "remark", "remark2", "remark3"};
        for (size_t i = 0; i < 6; i++)
            if (strcmp(r.column, names[i]) == 0) return v[i];
        return NAN;
    }
    // For a profile column, the field whose db_name matches is read from profile 0 through
    // vesk_pf_get. A column no field names also gives NaN.
    for (const vesk_profile_field &f : vesk_profile_fields)
        if (f.db_name != nullptr && strcmp(f.db_name, r.column) == 0)
            return vesk_pf_get(&p.vesk_ballistics.ballistics[0], &f);
    return NAN;
}

size_t count_of(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    // The search restarts one character after each match, so overlapping matches count: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
    return n;
}

} // namespace

/* A stored value past the limits, NaN, infinity, text that is no number or
 * NULL loads as the factory's value with one line naming the field, the
 * value and the store; the next write keeps what was loaded. A value at a
 * limit loads as it is. Either way the profile gives a hold at 523.4 m
 * within the offset page's reach, or no solution. */
TEST_F(Service, AStoredValueOutsideItsLimitsLoadsAsTheFactorys)
{
    for (const stored_row &r : kStoredRows) {
        // An integer range at least 2 wide steps by 1, anything else by 0.01. So distance 0..30000
        // is tried at -1 and 30001, switch 0..1 at -0.01 and 1.01, and twist_rate 3.94..24.02 at
        // 3.93 and 24.03.
        const bool whole = r.hi - r.lo >= 2 && r.lo == floor(r.lo) && r.hi == floor(r.hi);
        const double step = whole ? 1 : 0.01;
        char lo[32], hi[32], below[32], above[32], far_below[32], far_above[32];
        snprintf(lo, sizeof lo, "%.6f", r.lo);
        snprintf(hi, sizeof hi, "%.6f", r.hi);
        snprintf(below, sizeof below, "%.6f", r.lo - step);
        snprintf(above, sizeof above, "%.6f", r.hi + step);
        // Values a million past each limit check that refusal does not depend on being near the
        // limit.
        snprintf(far_below, sizeof far_below, "%.6f", r.lo - 1e6);
        snprintf(far_above, sizeof far_above, "%.6f", r.hi + 1e6);
        const struct {
            const char *text;
            bool kept;
        } cases[] = {{lo, true},         {hi, true},     {below, false}, {above, false}, {far_below, false},
                     {far_above, false}, {"nan", false}, {"inf", false}, {"abc", false}, {nullptr, false}};
        for (const auto &c : cases) {
            const std::string what = std::string(r.table) + "." + r.column + " = " +
                                     (c.text != nullptr ? std::string("'") + c.text + "'" : "NULL");
            const char *where =
                strcmp(r.table, "zero_point") == 0 ? "device_id = 1 AND index_show = 0" : "device_id = 1";
            if (c.text == nullptr) {
                /* The schema keeps NULL out of a column it declares not
                 * null; the altitude's NULL is a file that never wrote it. */
                make_profile_db(dir.profiles_db);
                const std::string declared = sql_value(dir.profiles_db, std::string("SELECT \"notnull\" FROM "
                                                                                    "pragma_table_info('") +
                                                                            r.table + "') WHERE name = '" + r.column +
                                                                            "'");
                // A NOT NULL column cannot hold the NULL this case needs, so the case is skipped.
                // The altitude (ballistics.remark) is skipped too, since its NULL is allowed, not
                // refused.
                if (declared != "0" || (strcmp(r.table, "ballistics") == 0 && strcmp(r.column, "remark") == 0))
                    continue;
            }
            std::string sql = std::string("UPDATE ") + r.table + " SET " + r.column + " = " +
                              (c.text != nullptr ? std::string("'") + c.text + "'" : "NULL");
            /* An offset's twin holds the same angle, or a sound one of its
             * own beside a refused value. */
            const double v = c.text != nullptr ? atof(c.text) : 0;
            if (r.twin != nullptr) {
                // A factor above 1 marks an MRAD row whose twin is MOA (limit 99.99). The reverse
                // marks an MOA row whose twin is MRAD (limit kMradMax).
                const double twin_max = r.twin_factor > 1 ? 99.99 : kMradMax;
                sql += std::string(", ") + r.twin + " = '" +
                       std::to_string(c.kept ? fmin(fmax(v * r.twin_factor, -twin_max), twin_max)
                                             : (r.twin_factor > 1 ? 3.44 : 1.0)) +
                       "'";
            }
            make_profile_db(dir.profiles_db, sql + " WHERE " + where + ";");
            /* as the column's type keeps it: '9.000000' in an int column is 9 */
            const std::string stored =
                sql_value(dir.profiles_db, std::string("SELECT ") + r.column + " FROM " + r.table + " WHERE " + where);
            testing::internal::CaptureStdout();
            // stdout is captured around start, because the load reports each refused value there.
            const int rc = start();
            const std::string printed = testing::internal::GetCapturedStdout();
            ASSERT_EQ(rc, 0) << what;
            // A refused value is replaced field by field; it does not make the whole file count as
            // damaged.
            EXPECT_EQ(status().vesk_profiles_recovered, 0) << what << ": the file itself is sound";
            /* A refused MRAD figure beside a sound MOA one in force (3.44)
             * takes its angle, not the factory's. */
            const double want = c.kept ? v : r.twin_factor > 1 ? 1.0 : r.def;
            // The tolerance is relative (1e-4 of the value), with a floor of 1e-4 for values near
            // zero.
            EXPECT_NEAR(loaded(profiles, r), want, 1e-4 * fmax(1, fabs(want))) << what;
            const std::string line = std::string("vesk_device_db_open: ") + r.table + "." + r.column;
            EXPECT_EQ(count_of(printed, line), c.kept ? 0u : 1u) << what << "\n" << printed;
            // The load must print nothing when the value is kept, and exactly one line when it is
            // refused, naming only this field.
            EXPECT_EQ(count_of(printed, "vesk_device_db_open: "), c.kept ? 0u : 1u) << what << "\n" << printed;
            if (!c.kept) {
                // The line quotes the value as the column's type stored it, so the expected text
                // uses the read-back value, not the text written.
                const std::string as = c.text != nullptr ? "'" + stored + "'" : "NULL";
                EXPECT_NE(printed.find("is " + as + " in " + dir.profiles_db), std::string::npos) << what << "\n"
                                                                                                  << printed;
            }
            expect_offsets_one_angle(profiles.vesk_ballistics.ballistics[0], what);
            expect_sound_hold(profiles.vesk_ballistics.ballistics[0], what);
            /* What the next write stores is what was loaded. */
            qel_ballistics = profiles.vesk_ballistics;
            qel_ir_cursor = profiles.vesk_cursor;
            ASSERT_EQ(stage_range(profiles.vesk_ballistics.ballistics[0].target.range), 0) << what;
            ASSERT_EQ(vesk_persist_flush(3000), 0) << what;
            const double written = atof(
                sql_value(dir.profiles_db, std::string("SELECT ") + r.column + " FROM " + r.table + " WHERE " + where)
                    .c_str());
            EXPECT_NEAR(written, want, 1e-4 * fmax(1, fabs(want))) << what;
            // Each case stops the service so the next start reloads from the file made for it.
            ASSERT_EQ(vesk_persist_stop(2000), 0) << what;
        }
    }
}

/* One NULL cell is one value lost: its profile or zero point takes that
 * field's default with one line and keeps every other value, the other
 * profiles and zero points load as stored, nothing is restored from the
 * defaults, and the next write stores the default where the NULL was. */
TEST_F(Service, ANullCellLosesOnlyItsOwnValue)
{
    // A twist rate of 12.5 in every profile differs from the field's default, so a lost value and
    // a kept one can be told apart.
    const std::string sound = "UPDATE ballistics SET twist_rate = '12.5';";
    make_profile_db(dir.profiles_db, sound);
    ASSERT_EQ(start(), 0);
    // The loaded profiles from the sound file; each row's expectation is this copy with only its
    // one lost field changed.
    const vesk_persist_profiles whole = profiles;
    ASSERT_EQ(vesk_persist_stop(2000), 0);
    const struct {
        const char *what, *sql, *read_back;
        double def;
        void (*lose)(vesk_persist_profiles &p);
    } rows[] = {
        {"twist rate of profile 1", "UPDATE ballistics SET twist_rate = NULL WHERE device_id = 1;",
         "SELECT twist_rate FROM ballistics WHERE device_id = 1", vesk_profile_fields[VESK_PF_TWIST_RATE].def,
         [](vesk_persist_profiles &p) {
             p.vesk_ballistics.ballistics[0].gun.riflingRange = vesk_profile_fields[VESK_PF_TWIST_RATE].def;
         }},
        {"yards of group 1's first zero", "UPDATE zero_point SET remark = NULL WHERE device_id = 1 AND index_show = 0;",
         "SELECT remark FROM zero_point WHERE device_id = 1 AND index_show = 0",
         vesk_zero_fields[VESK_ZF_DISTANCE_YARD].def,
         [](vesk_persist_profiles &p) {
             p.vesk_cursor.group[0].zero[0].u16IrCursorDistanceYD =
                 (uint16_t)vesk_zero_fields[VESK_ZF_DISTANCE_YARD].def;
         }},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        make_profile_db(dir.profiles_db, sound + r.sql);
        testing::internal::CaptureStdout();
        const int rc = start();
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(status().vesk_profiles_recovered, 0);
        // One NULL cell loses only its value, so the whole file is not set aside.
        EXPECT_FALSE(file_exists(dir.profiles_db + ".rejected"));
        EXPECT_EQ(count_of(printed, "vesk_device_db_open: "), 1u) << printed;
        // Exactly one line must report device 1's field as NULL.
        EXPECT_EQ(count_of(printed, " of device 1 is NULL in " + dir.profiles_db), 1u) << printed;
        vesk_persist_profiles want = whole;
        r.lose(want);
        // Compared byte for byte: every other profile and zero point must load exactly as from the
        // sound file.
        EXPECT_EQ(memcmp(&profiles, &want, sizeof want), 0);
        qel_ballistics = profiles.vesk_ballistics;
        qel_ir_cursor = profiles.vesk_cursor;
        ASSERT_EQ(stage_range(profiles.vesk_ballistics.ballistics[0].target.range), 0);
        ASSERT_EQ(vesk_persist_flush(3000), 0);
        // The write triggered by re-staging must replace the NULL with the field's default.
        EXPECT_DOUBLE_EQ(atof(sql_value(dir.profiles_db, r.read_back).c_str()), r.def);
        ASSERT_EQ(vesk_persist_stop(2000), 0);
    }
}

TEST_F(Service, RejectedDatabaseIsSetAsideAndTheDefaultsRestored)
{
    // The defaults authority holds profile 0 at 555, so a profile restored from the defaults shows
    // as range 555.
    make_profile_db(dir.authority_db, "UPDATE ballistics SET distance = '555' WHERE device_id = 1;");
    for (int round = 0; round < 2; round++) {
        // Deleting device 6's row is a rejected database (see the database table), remade each
        // round.
        make_profile_db(dir.profiles_db, "DELETE FROM ballistics WHERE device_id = 6;");
        ASSERT_EQ(start(), 0);
        // The whole profile set comes from the defaults, and status reports it as recovered.
        EXPECT_EQ(status().vesk_profiles_recovered, 1);
        EXPECT_EQ(profiles.vesk_ballistics.ballistics[0].target.range, 555);
        ASSERT_EQ(vesk_persist_stop(2000), 0);
    }
    // Both rejected files are kept, neither replaced the other.
    EXPECT_EQ(sql_value(dir.profiles_db + ".rejected", "SELECT count(*) FROM ballistics"), "5");
    EXPECT_EQ(sql_value(dir.profiles_db + ".rejected-1", "SELECT count(*) FROM ballistics"), "5");
    EXPECT_EQ(sql_value(dir.profiles_db, "PRAGMA integrity_check"), "ok");
    ASSERT_EQ(start(), 0);
    // The database restored last round is sound, so a plain start reports nothing recovered.
    EXPECT_EQ(status().vesk_profiles_recovered, 0);
}

TEST_F(Service, UnreadableSettingsFileIsSetAsideAndTheDefaultsSeeded)
{
    /* A missing file is only seeded: there is nothing to keep. */
    unlink(dir.current_ini.c_str());
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(vesk_persist_stop(2000), 0);
    EXPECT_FALSE(file_exists(dir.current_ini + ".rejected"));
    // The seeded file is a byte-for-byte copy of the defaults authority.
    EXPECT_EQ(read_text(dir.current_ini), read_text(dir.authority_ini));
    /* A line the parser cannot take: the file is kept aside, every time
     * under a name of its own, before the defaults take its place. */
    const std::string damaged[] = {"[qeldevstatus]\ns8language = 2\n" + std::string(2000, 'x') + "\n",
                                   "[qeldevstatus]\ns8language = 1\n" + std::string(1500, 'y') + "\n"};
    for (const std::string &text : damaged) {
        write_text(dir.current_ini, text);
        ASSERT_EQ(start(), 0);
        ASSERT_EQ(vesk_persist_stop(2000), 0);
        EXPECT_EQ(read_text(dir.current_ini), read_text(dir.authority_ini));
    }
    // The two damaged files are kept in the order they were rejected, each with its exact bytes.
    EXPECT_EQ(read_text(dir.current_ini + ".rejected"), damaged[0]);
    EXPECT_EQ(read_text(dir.current_ini + ".rejected-1"), damaged[1]);
}

// ---- prepare and commit ----------------------------------------------------

namespace {

vesk_persist_request request(vesk_persist_reason reason, const char *ssid = "")
{
    // Zero-initialised, so fields a test does not set are 0. The reset name is copied with
    // truncation to the field's size.
    vesk_persist_request r = {};
    r.vesk_reason = reason;
    snprintf(r.vesk_reset_ssid, sizeof r.vesk_reset_ssid, "%s", ssid);
    snprintf(r.vesk_update_path, sizeof r.vesk_update_path, "/usrdata/media/update.zip");
    return r;
}

/* Polls a status call until it leaves 0. */
int settle(int (*call)(const vesk_persist_token *), const vesk_persist_token &t)
{
    int rc;
    // Polls up to 2500 times at 2 ms, about 5 s. Returns the first nonzero result, or 0 if the
    // call never leaves 0 in that time.
    for (int i = 0; i < 2500 && (rc = call(&t)) == 0; i++) sleep_ms(2);
    return rc;
}

// A format hook that always refuses, for the row that must cancel a format.
int busy_format(void *) { return -EBUSY; }

/* A prepare that completes, and its admitted commit. */
void prepare_and_commit(vesk_persist_reason reason, vesk_persist_token *t)
{
    vesk_persist_request r = request(reason);
    // The prepare gets a 3 s deadline; a status of 1 means it has finished and the commit may
    // follow.
    ASSERT_EQ(vesk_persist_prepare(&r, now_ms() + 3000, t), 0);
    ASSERT_EQ(settle(vesk_persist_prepare_status, *t), 1);
    ASSERT_EQ(vesk_persist_commit(t), 0);
}

} // namespace

TEST_F(Service, PrepareWhoseDeadlinePassesWithAnEditOpenLeavesTheTokenStale)
{
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(vesk_persist_edit_begin(), 0);
    vesk_persist_token t;
    vesk_persist_request r = request(VESK_PERSIST_SHUTDOWN_VOLUNTARY);
    // The prepare is accepted while a section is still open; it can finish only once that section
    // closes, and its deadline is 120 ms.
    ASSERT_EQ(vesk_persist_prepare(&r, now_ms() + 120, &t), 0);
    // Only one prepare may be in flight.
    EXPECT_EQ(vesk_persist_prepare(&r, now_ms() + 120, &t), -EBUSY);
    // The thread whose section is already open may still nest another one in it.
    EXPECT_EQ(vesk_persist_edit_begin(), 0); /* nested: admitted */
    vesk_persist_edit_end();
    // Once a prepare is pending, a section opened from another thread is refused with -EBUSY.
    std::thread other([] { EXPECT_EQ(vesk_persist_edit_begin(), -EBUSY); });
    other.join();
    EXPECT_EQ(vesk_persist_prepare_status(&t), 0);
    sleep_ms(200);
    // The deadline passed with the section still open: the prepare is abandoned and its token goes
    // stale.
    EXPECT_EQ(vesk_persist_prepare_status(&t), -ESTALE);
    EXPECT_EQ(vesk_persist_commit(&t), -ESTALE);
    EXPECT_EQ(vesk_persist_resume(&t), -ESTALE);
    vesk_persist_status st = status();
    EXPECT_EQ(st.vesk_phase, VESK_PERSIST_RUNNING);
    EXPECT_EQ(st.vesk_lifecycle_error, -ETIMEDOUT);
    // The abandoned prepare moves the epoch on by one, so any use of its old token is refused.
    EXPECT_EQ(st.vesk_token.vesk_epoch, t.vesk_epoch + 1);
    // Closes the section opened at the start of the test.
    vesk_persist_edit_end();
}

TEST_F(Service, ShutdownPrepareFlushesEveryStoreAndResumesAfterCommit)
{
    ASSERT_EQ(start(), 0);
    Qel_DevStatusSet("vesk_lrf_max_m", 1009, 0);
    ASSERT_EQ(stage_range(444), 0);
    vesk_persist_token t;
    vesk_persist_request r = request(VESK_PERSIST_SHUTDOWN_VOLUNTARY);
    ASSERT_EQ(vesk_persist_prepare(&r, now_ms() + 3000, &t), 0);
    EXPECT_EQ(settle(vesk_persist_prepare_status, t), 1);
    // A shutdown prepare writes every store before reporting ready: nothing is pending, and both
    // changes are on disk.
    EXPECT_EQ(status().vesk_pending_mask, 0u);
    EXPECT_NE(read_text(dir.current_ini).find("= 1009"), std::string::npos);
    EXPECT_EQ(sql_value(dir.profiles_db, "SELECT distance FROM ballistics WHERE device_id = 1"), "444");
    // A token must match in both epoch and reason to commit.
    vesk_persist_token other = {t.vesk_epoch, VESK_PERSIST_REBOOT};
    EXPECT_EQ(vesk_persist_commit(&other), -ESTALE); /* right epoch, other reason */
    ASSERT_EQ(vesk_persist_commit(&t), 0);
    EXPECT_EQ(settle(vesk_persist_completion, t), 1);
    EXPECT_EQ(vesk_persist_resume(&t), 0);
    EXPECT_EQ(status().vesk_phase, VESK_PERSIST_RUNNING);
    EXPECT_EQ(vesk_persist_edit_begin(), 0);
    vesk_persist_edit_end();
}

/* A power-off that did not happen (safety ones included) may go on
 * working; a process exit closed the database and may not. */
TEST_F(Service, ResumeAfterCommitOnlyForPowerOffAndReboot)
{
    const struct {
        vesk_persist_reason reason;
        int resume;
    } rows[] = {
        {VESK_PERSIST_SHUTDOWN_VOLUNTARY, 0}, {VESK_PERSIST_REBOOT, 0},        {VESK_PERSIST_SHUTDOWN_LOW_BATTERY, 0},
        {VESK_PERSIST_SHUTDOWN_LOW_TEMP, 0},  {VESK_PERSIST_PROCESS_EXIT, -1},
    };
    for (const auto &row : rows) {
        // The service is started again for each row, so every prepare begins from a running
        // service.
        ASSERT_EQ(start(), 0);
        vesk_persist_token t;
        ASSERT_NO_FATAL_FAILURE(prepare_and_commit(row.reason, &t));
        ASSERT_EQ(settle(vesk_persist_completion, t), 1);
        EXPECT_EQ(vesk_persist_resume(&t), row.resume) << row.reason;
        ASSERT_EQ(vesk_persist_stop(2000), 0);
    }
}

TEST_F(Service, HookOutcomesCancelOrRequireRecovery)
{
    const struct {
        vesk_persist_reason reason;
        int (*format)(void *);
        vesk_persist_phase phase;
        int completion;
        int error;
    } rows[] = {
        {VESK_PERSIST_FORMAT, busy_format, VESK_PERSIST_RUNNING, -EBUSY, -EBUSY},
        {VESK_PERSIST_FORMAT, NULL, VESK_PERSIST_RUNNING, -ENOSYS, -ENOSYS},
        {VESK_PERSIST_UPDATE, NULL, VESK_PERSIST_RECOVERY_REQUIRED, -EIO, -ENOSYS},
    };
    for (const auto &row : rows) {
        // The hook is set in the fixture's hooks before start, so each row's service sees its own
        // format hook.
        hooks.vesk_format_media = row.format;
        ASSERT_EQ(start(), 0);
        vesk_persist_token t;
        ASSERT_NO_FATAL_FAILURE(prepare_and_commit(row.reason, &t));
        EXPECT_EQ(settle(vesk_persist_completion, t), row.completion);
        vesk_persist_status st = status();
        EXPECT_EQ(st.vesk_phase, row.phase);
        EXPECT_EQ(st.vesk_lifecycle_error, row.error);
        if (row.phase == VESK_PERSIST_RECOVERY_REQUIRED) {
            // A service that needs recovery refuses to resume.
            EXPECT_EQ(vesk_persist_resume(&t), -1);
        }
        ASSERT_EQ(vesk_persist_stop(2000), 0);
    }
}

TEST_F(Service, ResetPrepareFlushesOnlyTheEepromAndStagesThePayloads)
{
    ASSERT_EQ(start(), 0);
    // The settings file is read before the change; the reset prepare must leave it as it was.
    std::string ini_before = read_text(dir.current_ini);
    Qel_DevStatusSet("vesk_lrf_max_m", 1009, 0);
    snprintf(qel_dev_status.sn, sizeof qel_dev_status.sn, "SN-RESET");
    // The EEPROM record is staged, and the reset prepare must write it before reporting ready.
    ASSERT_EQ(vesk_persist_stage_eeprom(&qel_dev_status, NULL), 0);
    vesk_persist_token t;
    vesk_persist_request r = request(VESK_PERSIST_RESET, "Scope_R");
    r.vesk_from_upper = 1;
    r.vesk_reticle_menu = 1;
    ASSERT_EQ(vesk_persist_prepare(&r, now_ms() + 3000, &t), 0);
    ASSERT_EQ(settle(vesk_persist_prepare_status, t), 1);
    EXPECT_EQ(read_text(dir.current_ini), ini_before);
    // Only the settings store stays pending after the prepare.
    EXPECT_EQ(status().vesk_pending_mask, 1u << VESK_PERSIST_CURRENT_INI);
    EXPECT_NE(read_text(dir.eeprom).find("sn=SN-RESET"), std::string::npos);
    // The staging folder is named after the prepare's epoch and the process id.
    std::string stage = dir.recovery + "/reset-" + std::to_string(t.vesk_epoch) + "-" + std::to_string(getpid());
    for (const char *p : {"current_ini", "defaults_ini", "current_db", "wifi_wpa2", "wifi_none"})
        EXPECT_TRUE(file_exists(stage + "/" + p)) << p;
    std::string staged = read_text(stage + "/current_ini");
    EXPECT_EQ(staged, read_text(stage + "/defaults_ini"));
    // The staged current and defaults settings are the same text. The reset's three choices (from
    // upper, format, menu) appear as fixed-width lines in it.
    EXPECT_NE(staged.find("s8reticleswitch                = 0"), std::string::npos) << staged;
    EXPECT_NE(staged.find("s8reticlemenuswitch            = 1"), std::string::npos) << staged;
    EXPECT_NE(staged.find("vesk_dynamic_bc                = 1"), std::string::npos) << staged;
    EXPECT_EQ(read_text(stage + "/wifi_wpa2"), "interface=wlan0\nssid=Scope_R\nwpa_passphrase=40715926\nwpa=2\n");
    // The staged profile database is a copy of the defaults authority's database.
    EXPECT_EQ(read_text(stage + "/current_db"), read_text(dir.authority_db));
    // The prepare only stages; no manifest is written before a commit.
    EXPECT_FALSE(file_exists(dir.manifest));
    ASSERT_EQ(vesk_persist_resume(&t), 0);
    // Waits up to about 1 s for the worker to remove the dropped stage after the resume.
    for (int i = 0; i < 500 && file_exists(stage); i++) sleep_ms(2);
    EXPECT_FALSE(file_exists(stage)); /* the dropped stage is removed by the worker */
}

TEST_F(Service, ResetWithABadNameIsRefusedAtPrepare)
{
    ASSERT_EQ(start(), 0);
    for (const char *ssid : {"", "bad name", "../x"}) {
        vesk_persist_token t;
        vesk_persist_request r = request(VESK_PERSIST_RESET, ssid);
        // The prepare itself is accepted. The name is checked as it runs, so the refusal shows as
        // a stale token and a lifecycle error of -EINVAL.
        ASSERT_EQ(vesk_persist_prepare(&r, now_ms() + 3000, &t), 0);
        EXPECT_EQ(settle(vesk_persist_prepare_status, t), -ESTALE) << ssid;
        EXPECT_EQ(status().vesk_lifecycle_error, -EINVAL) << ssid;
    }
}

TEST_F(Service, AbandonRefusesEditsAndPrepares)
{
    ASSERT_EQ(start(), 0);
    // After an abandon, both new edit sections and prepares are refused with -ECANCELED.
    vesk_persist_abandon_pending();
    EXPECT_EQ(vesk_persist_edit_begin(), -ECANCELED);
    vesk_persist_token t;
    vesk_persist_request r = request(VESK_PERSIST_SHUTDOWN_VOLUNTARY);
    EXPECT_EQ(vesk_persist_prepare(&r, now_ms() + 100, &t), -ECANCELED);
}

// ---- defaults bootstrap ----------------------------------------------------

TEST_F(Service, DamagedAuthorityIsRepairedFromItsMirrorWhichStaysAsItWas)
{
    write_text(dir.authority_ini, "garbage without a section\n");
    // Neither damaged authority file can be read as settings or as a database, so both are
    // replaced from their mirrors.
    write_text(dir.authority_db, std::string(2048, 'z'));
    std::string mirror_ini = read_text(dir.defaults_ini), mirror_db = read_text(dir.defaults_db);
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(read_text(dir.authority_ini), mirror_ini);
    EXPECT_EQ(read_text(dir.authority_db), mirror_db);
    // Repairing the authority copies from the mirrors and leaves them byte for byte as they were.
    EXPECT_EQ(read_text(dir.defaults_ini), mirror_ini);
    EXPECT_EQ(read_text(dir.defaults_db), mirror_db);
}

TEST_F(Service, AuthorityAndMirrorBothInvalidAreLeftForRecovery)
{
    write_text(dir.authority_ini, "nothing\n");
    write_text(dir.defaults_ini, "nothing either\n");
    // With no valid source for the defaults, start fails with -EINVAL, touches neither file, and
    // leaves no running service.
    EXPECT_EQ(start(), -EINVAL);
    EXPECT_EQ(read_text(dir.authority_ini), "nothing\n");
    EXPECT_EQ(read_text(dir.defaults_ini), "nothing either\n");
    EXPECT_EQ(vesk_persist_edit_begin(), -ENODEV);
}

TEST_F(Service, StaleMirrorFollowsTheAuthority)
{
    // A readable mirror that differs from the authority is rewritten to match it; the authority is
    // what counts.
    write_text(dir.defaults_ini, "[qeldevstatus]\ns8language = 3\n");
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(read_text(dir.defaults_ini), read_text(dir.authority_ini));
}

TEST_F(Service, VendorHandoffMarkerMustBeExact)
{
    std::string authority = read_text(dir.authority_ini);
    // A trailing space, a missing newline and another value are each refused. The marker stays,
    // and the authority is unchanged.
    for (const char *marker : {"VESK_VENDOR_HANDOFF=1 \n", "VESK_VENDOR_HANDOFF=1", "VESK_VENDOR_HANDOFF=2\n"}) {
        write_text(dir.recovery + "/vendor.handoff", marker);
        EXPECT_EQ(start(), -EINVAL) << marker;
        EXPECT_TRUE(file_exists(dir.recovery + "/vendor.handoff"));
        EXPECT_EQ(read_text(dir.authority_ini), authority);
    }
    // With the exact marker, the authority is taken from the mirror and the marker is removed, so
    // the handoff happens once.
    write_text(dir.defaults_ini, "[qeldevstatus]\ns8language = 4\n");
    write_text(dir.recovery + "/vendor.handoff", "VESK_VENDOR_HANDOFF=1\n");
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(read_text(dir.authority_ini), "[qeldevstatus]\ns8language = 4\n");
    EXPECT_FALSE(file_exists(dir.recovery + "/vendor.handoff"));
}

TEST_F(Service, FirstMigrationTakesTheTemplatesWhenTheMirrorsAreDamaged)
{
    // With no ready marker and no authority, this start is a first migration.
    unlink(dir.ready.c_str());
    unlink(dir.authority_ini.c_str());
    unlink(dir.authority_db.c_str());
    // The mirror cannot be read as settings, so the image's templates are used in its place.
    write_text(dir.defaults_ini, "damaged\n");
    write_text(dir.image_ini, "[qeldevstatus]\ns8language = 2\n");
    make_profile_db(dir.image_db, "UPDATE ballistics SET distance = '321';");
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(read_text(dir.authority_ini), read_text(dir.image_ini));
    EXPECT_EQ(read_text(dir.authority_db), read_text(dir.image_db));
    // The ready marker is written, so later boots are not first migrations.
    EXPECT_EQ(read_text(dir.ready), "1\n");
    EXPECT_EQ(read_text(dir.defaults_ini), read_text(dir.image_ini)); /* the mirror follows */
}

// ---- a new unit's first boot ------------------------------------------------

namespace {

/* How a unit whose stores were never made gets its defaults: what the
 * factory and the firmware image leave on it before its first boot. */
struct NewUnit {
    const char *what;
    // Each flag controls one file the lay function writes or removes.
    bool handoff;         /* the vendor's handoff marker */
    bool mirrors;         /* the VFAT mirrors */
    bool mirrors_damaged; /* ... the settings mirror unreadable */
    bool image_taken;     /* the image marker */
};

const NewUnit kNewUnits[] = {
    {"vendor handoff", true, true, false, false},
    {"vendor handoff on an image already taken over", true, true, false, true},
    {"first migration from the mirrors", false, true, false, false},
    {"first migration from the templates", false, false, false, false},
    {"first migration from the templates, the mirrors damaged", false, true, true, false},
};

/* A unit that booted before (the fixture's folder) made new: no stores,
 * no recovery folder, no image marker; image templates that differ from
 * the mirrors, so that whichever the defaults came from shows. */
void lay_new_unit(PersistDir &d, const NewUnit &u)
{
    // Removes every store and marker that shows a boot happened: current settings and database,
    // ready, the defaults authority, and the image marker.
    for (const std::string &f :
         {d.current_ini, d.profiles_db, d.ready, d.authority_ini, d.authority_db, d.image_marker})
        unlink(f.c_str());
    // rmdir removes only an empty folder; the handoff case makes it again below.
    rmdir(d.recovery.c_str());
    // The templates differ from the fixture's mirrors, so the authority shows whether it came from
    // the image or from the mirrors.
    write_text(d.image_ini, "[qeldevstatus]\ns8screenbrightness = 3\ns8language = 2\n");
    make_profile_db(d.image_db, "UPDATE ballistics SET distance = '321';");
    if (!u.mirrors)
        for (const std::string &f : {d.defaults_ini, d.defaults_db}) unlink(f.c_str());
    // The settings mirror is made unreadable, while the database mirror stays as the fixture left
    // it.
    if (u.mirrors_damaged) write_text(d.defaults_ini, "damaged\n");
    if (u.handoff) {
        mkdir(d.recovery.c_str(), 0700);
        write_text(d.recovery + "/vendor.handoff", "VESK_VENDOR_HANDOFF=1\n");
    }
    if (u.image_taken) write_text(d.image_marker, "1\n");
}

void PrintTo(const NewUnit &u, std::ostream *os) { *os << u.what; }

/* The named kill points a new unit's first boot passes besides those of
 * its atomic replaces. */
std::vector<std::string> named_points(const NewUnit &u)
{
    // A handoff passes one named point; a migration passes three.
    if (u.handoff) return {"handoff:marker-removed"};
    return {"bootstrap:authority-ready", "bootstrap:image-refreshed", "bootstrap:image-marker-done"};
}

/* Every kill point of a new unit's first boot, in the order it passes
 * them: those of each file it replaces (as a reference boot counts them),
 * then the named ones. */
std::vector<std::string> first_boot_points(const NewUnit &u)
{
    PersistDir ref;
    ref.create();
    lay_new_unit(ref, u);
    const std::string count = ref.root + "/count";
    // A reference boot counts one tag per atomic replace in the count file. Each tag gives four
    // kill points: written, fsynced, renamed and done.
    EXPECT_EQ(run_probe(ref, {"boot"}, {"VESK_PERSIST_TEST_COUNT_FILE=" + count}), 0);
    std::vector<std::string> points;
    const std::string tags = read_text(count);
    // Reads one tag per line; a final line without a newline is not read.
    for (size_t at = 0, nl; (nl = tags.find('\n', at)) != std::string::npos; at = nl + 1)
        for (const char *step : {":written", ":fsynced", ":renamed", ":done"})
            points.push_back(tags.substr(at, nl - at) + step);
    for (const std::string &p : named_points(u)) points.push_back(p);
    return points;
}

} // namespace

/* The boot's log, read back: each boot's ERROR lines, and whether the
 * GUI would be told of restored profiles. */
class FirstBoot : public Service, public ::testing::WithParamInterface<NewUnit> {
protected:
    // One log writer is shared by the whole suite. It is started before the first test and stopped
    // after the last, so every test's boot lines go to the same folder.
    static vesk_log_to_folder log;
    static void SetUpTestSuite() { ASSERT_EQ(log.start(), 0); }
    static void TearDownTestSuite() { log.stop(); }
    void SetUp() override
    {
        Service::SetUp();
        unsetenv("VESK_PERSIST_TEST_COUNT_FILE"); /* the folder is laid again and again */
    }

    /* The errors log's lines so far. */
    static std::string errors_log()
    {
        // Concatenates every file in VeskLogs whose name starts with "errors", in the order the
        // folder lists them.
        std::string text;
        const std::string folder = log.root + "/VeskLogs";
        DIR *d = opendir(folder.c_str());
        if (d == nullptr) return text;
        while (struct dirent *e = readdir(d))
            if (strncmp(e->d_name, "errors", 6) == 0) text += read_text(folder + "/" + e->d_name);
        closedir(d);
        return text;
    }
    /* Every ERROR line so far, once a mark logged after them is written
     * (the boot logs on this thread, so its lines come first). */
    std::vector<std::string> error_lines()
    {
        // The static counter makes each mark unique for the whole test program, so a mark from an
        // earlier call is never taken for this one.
        static int marks;
        const std::string mark = "mark " + std::to_string(++marks) + "\n";
        vesk_log_printf(VESK_LOG_ERROR, "test.mark", "%s", mark.c_str());
        std::string text;
        // Waits up to 300 x 10 ms, 3 s, for the mark to reach the file. Lines logged before it on
        // this thread are then on disk too.
        for (int i = 0; i < 300 && (text = errors_log()).find(mark) == std::string::npos; i++) sleep_ms(10);
        EXPECT_NE(text.find(mark), std::string::npos) << "the log stopped";
        std::vector<std::string> lines;
        for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
            std::string line = text.substr(at, nl - at);
            // Keeps ERROR-level lines only, and leaves out the marks themselves.
            if (line.find(" level=E ") != std::string::npos && line.find("tag=test.mark") == std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }
    /* Starts the service: its result, and the ERROR lines it logged in
     * *errors. */
    int boot(std::vector<std::string> *errors)
    {
        // Taking the lines before and after start, and setting aside each line already there,
        // leaves only this boot's own lines.
        std::vector<std::string> before = error_lines();
        int rc = start();
        std::vector<std::string> after = error_lines();
        // A multiset removes one earlier copy per match. If a line was there once before and
        // appears twice after, one copy counts as new.
        std::multiset<std::string> old(before.begin(), before.end());
        errors->clear();
        for (const std::string &line : after) {
            auto it = old.find(line);
            if (it != old.end())
                old.erase(it);
            else
                errors->push_back(line);
        }
        return rc;
    }
    /* A boot that must be quiet: no ERROR line, no notice, both stores
     * made from the defaults authority, nothing left that calls a later
     * boot a first one. */
    void expect_quiet_boot(const std::string &when)
    {
        SCOPED_TRACE(when);
        std::vector<std::string> errors;
        ASSERT_EQ(boot(&errors), 0);
        std::string text;
        for (const std::string &e : errors) text += e + "\n";
        EXPECT_EQ(text, "");
        EXPECT_EQ(status().vesk_profiles_recovered, 0);
        EXPECT_EQ(read_text(dir.current_ini), read_text(dir.authority_ini));
        EXPECT_EQ(sql_value(dir.profiles_db, "PRAGMA integrity_check"), "ok");
        // The ready marker holds "1\n" after every quiet boot, so the next boot is not taken for a
        // first one.
        EXPECT_EQ(read_text(dir.ready), "1\n");
        EXPECT_FALSE(file_exists(dir.recovery + "/vendor.handoff"));
        // Neither the handoff marker nor a stores-pending record may be left.
        EXPECT_FALSE(file_exists(dir.recovery + "/stores.pending"));
        EXPECT_TRUE(temp_files(dir.root).empty());
        ASSERT_EQ(vesk_persist_stop(2000), 0);
    }
};
vesk_log_to_folder FirstBoot::log;

/* A unit whose stores were never made boots quietly whichever way its
 * defaults come, also when its first boot is cut at any of its kill
 * points (a power loss): the boot after it finishes the first boot as
 * quietly. The defaults it ends on are the way's own. */
TEST_P(FirstBoot, AUnitWhoseStoresWereNeverMadeBootsQuietly)
{
    const NewUnit &u = GetParam();
    lay_new_unit(dir, u);
    const std::string vendor_ini = read_text(dir.defaults_ini), template_ini = read_text(dir.image_ini);
    // An uncut first boot comes first; it also checks that the laid unit boots at all.
    expect_quiet_boot("an uncut first boot");
    /* The handoff keeps the vendor's defaults; a migration ends on the
     * image's templates, which a new image's first boot takes over. */
    EXPECT_EQ(read_text(dir.authority_ini), u.handoff ? vendor_ini : template_ini);

    for (const std::string &point : first_boot_points(u)) {
        SCOPED_TRACE(point);
        // Each kill point starts from a freshly laid unit.
        dir.remove();
        dir.create();
        lay_new_unit(dir, u);
        const std::string ready = dir.root + "/killed";
        ProbeRun run;
        run.start(dir, {"boot"}, {"VESK_PERSIST_TEST_KILL_AT=" + point, "VESK_PERSIST_TEST_READY_FILE=" + ready});
        ASSERT_TRUE(wait_for_file(ready, 10000)) << "never reached";
        // The boot killed at this point is followed by one plain boot, which must finish it
        // quietly and end on the same authority.
        run.kill9();
        expect_quiet_boot("the boot after the cut");
        EXPECT_EQ(read_text(dir.authority_ini), u.handoff ? vendor_ini : template_ini);
    }
}

/* A store that existed and was lost is reported, with an ERROR line each,
 * and a lost profile database is noticed, whichever way the unit was made
 * and also on a unit made before new units were told apart (the fixture's
 * folder); a boot that lost nothing says nothing. A store there but
 * unusable on a new unit is no store never made. The ext4 side lost with
 * both stores is no new unit either: the image marker on the other
 * partition says a boot finished here. */
TEST_P(FirstBoot, AStoreLostLaterIsReportedAndNoticed)
{
    const NewUnit &u = GetParam();
    const char *const kSettingsLost = "config.ini missing or unreadable; seeding it from the defaults";
    const char *const kProfilesLost = "profiles database unusable (-2); restoring it from the defaults";
    const char *const kProfilesDamaged = "profiles database unusable (-22); restoring it from the defaults";
    using Files = std::vector<std::string PersistDir::*>;
    const Files settings = {&PersistDir::current_ini}, database = {&PersistDir::profiles_db},
                both = {&PersistDir::current_ini, &PersistDir::profiles_db},
                ext4 = {&PersistDir::current_ini,   &PersistDir::profiles_db,  &PersistDir::ready,
                        &PersistDir::authority_ini, &PersistDir::authority_db, &PersistDir::recovery},
                mirrors_too = {&PersistDir::current_ini, &PersistDir::profiles_db, &PersistDir::defaults_ini,
                               &PersistDir::defaults_db};
    const std::vector<const char *> both_lost = {kSettingsLost, kProfilesLost};
    // kMadeNew: laid new and booted once. kMadeBefore: the fixture's folder as it stands.
    // kNewWithADamagedDatabase: laid new, then its database file is given non-database content
    // without a first boot.
    enum Unit { kMadeNew, kMadeBefore, kNewWithADamagedDatabase };
    const struct {
        const char *what;
        Unit unit; /* made by a first boot of this way; by an earlier firmware; ... */
        Files lost;
        std::vector<const char *> lines;
        bool noticed;
    } rows[] = {
        {"the settings file", kMadeNew, settings, {kSettingsLost}, false},
        {"the profile database", kMadeNew, database, {kProfilesLost}, true},
        {"both stores", kMadeNew, both, both_lost, true},
        {"the ext4 side", kMadeNew, ext4, both_lost, true},
        {"both stores and the mirrors", kMadeNew, mirrors_too, both_lost, true},
        {"nothing", kMadeNew, {}, {}, false},
        {"both stores of a unit made before", kMadeBefore, both, both_lost, true},
        {"a damaged database on a new unit",
         kNewWithADamagedDatabase,
         {},
         {kProfilesDamaged, "rejected profile database kept as"},
         true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        dir.remove();
        dir.create();
        // A unit made before keeps the fixture's folder; the other two are laid as this
        // parameter's new unit.
        if (r.unit != kMadeBefore) lay_new_unit(dir, u);
        if (r.unit == kMadeNew) expect_quiet_boot("the first boot");
        // Plain text where the database should be: the store exists but cannot be used.
        if (r.unit == kNewWithADamagedDatabase) write_text(dir.profiles_db, "not a database\n");
        // The stdio remove deletes files and empty folders; the ext4 row also removes the recovery
        // folder.
        for (std::string PersistDir::*f : r.lost) ASSERT_EQ(remove((dir.*f).c_str()), 0) << dir.*f;
        std::vector<std::string> errors;
        ASSERT_EQ(boot(&errors), 0);
        for (const char *line : r.lines) {
            size_t n = 0;
            // Each expected message must appear in exactly one of this boot's ERROR lines.
            for (const std::string &e : errors) n += e.find(line) != std::string::npos;
            EXPECT_EQ(n, 1u) << line;
        }
        EXPECT_EQ(errors.size(), r.lines.size()) << "no other ERROR line";
        // Status reports recovered profiles only in rows that lost or damaged the profile
        // database.
        EXPECT_EQ(status().vesk_profiles_recovered, r.noticed ? 1 : 0);
        EXPECT_EQ(read_text(dir.current_ini), read_text(dir.authority_ini));
        EXPECT_EQ(sql_value(dir.profiles_db, "PRAGMA integrity_check"), "ok");
        ASSERT_EQ(vesk_persist_stop(2000), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWay, FirstBoot, ::testing::ValuesIn(kNewUnits),
                         [](const testing::TestParamInfo<NewUnit> &info) {
                             std::string s = info.param.what;
                             for (char &ch : s)
                                 if (!isalnum((unsigned char)ch)) ch = '_';
                             return s;
                         });

TEST_F(Service, ANewRecoveryFolderIsDurableBeforeAnythingIsWrittenInIt)
{
    // No ready marker and no authority, so start must make the recovery folder and write into it.
    for (const std::string &f : {dir.ready, dir.authority_ini, dir.authority_db}) unlink(f.c_str());
    ASSERT_EQ(rmdir(dir.recovery.c_str()), 0);
    /* The first directory fsync is refused: it must be the one of the
     * folder that holds the new recovery folder, so nothing lands inside. */
    setenv("VESK_PERSIST_FAULT_OP", "dirfsync", 1);
    // The fsync of the folder holding the new recovery folder is refused. So start fails after
    // making the folder and before writing anything into it.
    EXPECT_EQ(start(), -EIO);
    EXPECT_TRUE(file_exists(dir.recovery));
    EXPECT_FALSE(file_exists(dir.authority_ini)) << "written into a folder not yet durable";
    EXPECT_FALSE(file_exists(dir.ready));
    unsetenv("VESK_PERSIST_FAULT_OP");
    // The result is not checked; stop is called only to clear whatever state the failed start
    // left.
    vesk_persist_stop(2000);
    ASSERT_EQ(start(), 0);
    // With the fault gone, a second start fills the folder from the mirrors.
    EXPECT_EQ(read_text(dir.authority_ini), read_text(dir.defaults_ini));
    EXPECT_EQ(read_text(dir.ready), "1\n");
}

TEST_F(Service, EmptyUnitHasNoDefaultsSource)
{
    PersistDir empty;
    char tmpl[] = "/tmp/vesk-empty-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // layout only names the paths; no files are made. Creating the three top folders then leaves a
    // unit with no defaults at all.
    empty.layout(tmpl);
    for (const char *d : {"/factory", "/factory2", "/usrdata"}) mkdir((empty.root + d).c_str(), 0755);
    vesk_persist_paths p = empty.paths();
    // With neither an authority, a mirror nor an image template, start reports -ENOENT.
    EXPECT_EQ(vesk_persist_start(&p, &hooks, &qel_dev_status, &profiles), -ENOENT);
    EXPECT_EQ(vesk_persist_edit_begin(), -ENODEV);
    empty.remove();
}

TEST_F(Service, MissingCurrentSettingsAreSeededFromTheAuthority)
{
    unlink(dir.current_ini.c_str());
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(read_text(dir.current_ini), read_text(dir.authority_ini));
    // The brightness loaded comes from the authority the file was seeded from.
    EXPECT_EQ(qel_dev_status.s8ScreenBrightness, 5);
}

TEST_F(Service, NewImageTemplatesReplaceTheAuthorityOnce)
{
    // Without the image marker, the templates are taken over at the next start.
    unlink(dir.image_marker.c_str());
    write_text(dir.image_ini, "[qeldevstatus]\ns8language = 6\n");
    make_profile_db(dir.image_db, "UPDATE ballistics SET distance = '222';");
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(read_text(dir.authority_ini), read_text(dir.image_ini));
    EXPECT_EQ(read_text(dir.defaults_ini), read_text(dir.image_ini));
    EXPECT_EQ(read_text(dir.defaults_db), read_text(dir.image_db));
    // Writing the marker makes the takeover happen only once, as the second start below shows.
    EXPECT_EQ(read_text(dir.image_marker), "1\n");
    ASSERT_EQ(vesk_persist_stop(2000), 0);
    write_text(dir.image_ini, "[qeldevstatus]\ns8language = 7\n");
    ASSERT_EQ(start(), 0); /* the marker is there: no second take-over */
    // The later template is ignored; the authority keeps the first takeover's text.
    EXPECT_EQ(read_text(dir.authority_ini), "[qeldevstatus]\ns8language = 6\n");
}

// ---- factory-reset staging -------------------------------------------------

namespace {

// Parsed by the probe as reset SSID FROM_UPPER FORMAT MENU: the name Scope_R with all three
// choices set to 1.
const char *const kReset = "reset Scope_R 1 1 1";

/* Files a reset replaces, compared byte for byte with a finished reset. */
std::vector<std::string> reset_files(const PersistDir &d)
{
    // The files a finished reset rewrites. Each must end either byte for byte as the reference
    // reset left it or as it was before.
    return {d.current_ini, d.authority_ini, d.defaults_ini, d.profiles_db, d.wifi_wpa2, d.wifi_none};
}

/* A unit whose profiles and settings differ from its defaults, so a reset
 * that did not happen shows. */
void make_used_unit(PersistDir &d)
{
    d.create();
    // Distance 999 in every profile differs from the defaults, so a reset that was not applied
    // shows in the database.
    make_profile_db(d.profiles_db, "UPDATE ballistics SET distance = '999';");
}

// A fresh reference reset is run for each test instance; its result is not cached.
std::vector<std::string> finished_reset()
{
    PersistDir ref;
    make_used_unit(ref);
    EXPECT_EQ(run_probe(ref, split(kReset)), 0);
    std::vector<std::string> out;
    for (const std::string &f : reset_files(ref)) out.push_back(read_text(f));
    ref.remove();
    return out;
}

bool staging_left(const PersistDir &d)
{
    DIR *dir = opendir(d.recovery.c_str());
    bool found = false;
    struct dirent *e;
    // Any entry starting "reset-" counts as a staging folder left behind. A recovery folder that
    // cannot be opened counts as none.
    while (dir && (e = readdir(dir)) != NULL)
        if (strncmp(e->d_name, "reset-", 6) == 0) found = true;
    if (dir) closedir(dir);
    return found;
}

struct ResetCase {
    const char *point;
    // A crash from the intent's rename onward must finish the reset at the next boot; before it,
    // the unit must be left as it was.
    bool published; /* the manifest was on disk: the reset must complete */
};

/* Names built below live as long as the test program. */
const char *keep(const std::string &name)
{
    // A deque keeps earlier strings in place as new ones are appended, so the pointers stored in
    // ResetCase stay valid.
    static std::deque<std::string> names;
    names.push_back(name);
    return names.back().c_str();
}

std::vector<ResetCase> reset_cases()
{
    std::vector<ResetCase> cases;
    const char *steps[] = {"written", "fsynced", "renamed", "done"};
    for (const char *p : {"current_ini", "defaults_ini", "current_db", "wifi_wpa2", "wifi_none"})
        for (const char *s : steps) cases.push_back({keep(std::string("reset:stage:") + p + ":" + s), false});
    cases.push_back({"reset:staged", false});
    cases.push_back({"prepare:prepared", false});
    cases.push_back({"commit:reset-intent:written", false});
    cases.push_back({"commit:reset-intent:fsynced", false});
    // Once the intent file has been renamed into place, the manifest is on disk and the reset
    // counts as published.
    cases.push_back({"commit:reset-intent:renamed", true});
    cases.push_back({"commit:reset-intent:done", true});
    cases.push_back({"commit:reset-intent-published", true});
    cases.push_back({"reset:settings:db-closed", true});
    for (const char *tag : {"reset:authority-defaults-ini", "reset:mirror-defaults-ini"})
        for (const char *s : steps) cases.push_back({keep(std::string(tag) + ":" + s), true});
    cases.push_back({"reset:settings:defaults-done", true});
    // The current settings, database and access-point files follow the defaults, each with its
    // four steps and a point after each group.
    for (const char *s : steps) cases.push_back({keep(std::string("reset:current-ini:") + s), true});
    cases.push_back({"reset:settings:current-ini-done", true});
    for (const char *s : steps) cases.push_back({keep(std::string("reset:current-db:") + s), true});
    cases.push_back({"reset:settings:current-db-done", true});
    for (const char *tag : {"reset:wifi-wpa2", "reset:wifi-none"})
        for (const char *s : steps) cases.push_back({keep(std::string(tag) + ":" + s), true});
    cases.push_back({"reset:settings:wifi-done", true});
    for (const char *tag : {"reset:phase1", "reset:phase2", "reset:phase3"})
        for (const char *s : steps) cases.push_back({keep(std::string(tag) + ":" + s), true});
    cases.push_back({"reset:before-marker-removed", true});
    cases.push_back({"reset:done", true});
    return cases;
}

void PrintTo(const ResetCase &c, std::ostream *os) { *os << c.point; }

class ResetKilledAt : public ::testing::TestWithParam<ResetCase> {};

TEST_P(ResetKilledAt, NextBootFinishesItOrLeavesTheUnitAsItWas)
{
    const ResetCase &c = GetParam();
    // The reference reset is run for this instance before its own used unit is made.
    std::vector<std::string> reset = finished_reset();
    PersistDir dir;
    make_used_unit(dir);
    std::vector<std::string> files = reset_files(dir), old;
    for (const std::string &f : files) old.push_back(read_text(f));

    std::string ready = dir.root + "/ready";
    ProbeRun run;
    run.start(dir, split(kReset),
              {std::string("VESK_PERSIST_TEST_KILL_AT=") + c.point, "VESK_PERSIST_TEST_READY_FILE=" + ready});
    ASSERT_TRUE(wait_for_file(ready, 10000)) << c.point << " never reached";
    run.kill9();

    // A single boot must either finish the published reset or undo the unpublished one, and leave
    // no manifest, staging or temporary behind.
    ASSERT_EQ(run_probe(dir, {"boot"}), 0) << c.point;
    for (size_t i = 0; i < files.size(); i++)
        EXPECT_EQ(read_text(files[i]), c.published ? reset[i] : old[i]) << c.point << ": " << files[i];
    EXPECT_FALSE(file_exists(dir.manifest)) << c.point;
    EXPECT_FALSE(staging_left(dir)) << c.point;
    EXPECT_TRUE(temp_files(dir.root).empty()) << c.point;
    // The database must be sound, whichever version it ends on.
    EXPECT_EQ(sql_value(dir.profiles_db, "PRAGMA integrity_check"), "ok") << c.point;
    dir.remove();
}

INSTANTIATE_TEST_SUITE_P(EveryCheckpoint, ResetKilledAt, ::testing::ValuesIn(reset_cases()),
                         [](const testing::TestParamInfo<ResetCase> &info) {
                             std::string s = std::to_string(info.index) + "_" + info.param.point;
                             for (char &ch : s)
                                 if (!isalnum((unsigned char)ch)) ch = '_';
                             return s;
                         });

/* A unit killed with its manifest published, for tampering. */
void killed_after_publication(PersistDir &dir)
{
    make_used_unit(dir);
    std::string ready = dir.root + "/ready";
    ProbeRun run;
    run.start(dir, split(kReset),
              {"VESK_PERSIST_TEST_KILL_AT=commit:reset-intent-published", "VESK_PERSIST_TEST_READY_FILE=" + ready});
    ASSERT_TRUE(wait_for_file(ready, 10000));
    run.kill9();
}

/* Rewrites one manifest line and, when reseal, its CRC line. */
void tamper(const PersistDir &dir, const std::string &key, const std::string &value, bool reseal)
{
    std::string text = read_text(dir.manifest);
    // Finds the first "key=" in the manifest and replaces the rest of that line.
    size_t at = text.find(key + "=");
    ASSERT_NE(at, std::string::npos);
    size_t nl = text.find('\n', at);
    text.replace(at, nl - at, key + "=" + value);
    if (reseal) {
        // Resealing computes the CRC-32 of every byte before the crc line. It writes the line as
        // eight lower-case hex digits and makes it the last line, so the content checks are what
        // refuse the manifest.
        size_t crc_at = text.find("manifest_crc32=");
        char line[32];
        // zlib's crc32 seeded with 0 is the standard CRC-32.
        snprintf(line, sizeof line, "manifest_crc32=%08lx\n", crc32(0L, (const Bytef *)text.data(), (uInt)crc_at));
        text = text.substr(0, crc_at) + line;
    }
    write_text(dir.manifest, text);
}

} // namespace

TEST(ResetManifest, TamperedManifestIsRefusedAndNothingApplied)
{
    static const std::string empty_name(128, '0');
    const struct {
        const char *key, *value;
        bool reseal;
    } rows[] = {
        {"phase", "1", false},                 /* CRC no longer matches */
        {"manifest_crc32", "00000000", false}, /* last line altered */
        {"staging", "../../etc", true},        /* outside the recovery folder */
        {"staging", "reset-1-2/../../x", true},
        {"ssid_hex", empty_name.c_str(), true}, /* empty name */
        {"phase", "4", true},
        {"magic", "OTHER", true},
    };
    for (const auto &r : rows) {
        PersistDir dir;
        killed_after_publication(dir);
        std::string current = read_text(dir.current_ini);
        tamper(dir, r.key, r.value, r.reseal);
        // The probe exits with 100 plus the errno, so -EINVAL shows as 122 on Linux. The settings
        // stay as they were, and the manifest is kept for recovery.
        EXPECT_EQ(run_probe(dir, {"boot"}), 100 + EINVAL) << r.key << "=" << r.value;
        EXPECT_EQ(read_text(dir.current_ini), current) << r.key;
        EXPECT_TRUE(file_exists(dir.manifest)) << r.key;
        dir.remove();
    }
}

TEST(ResetManifest, DamagedPayloadStopsTheResetBeforeItsTarget)
{
    PersistDir dir;
    killed_after_publication(dir);
    std::string stage;
    DIR *d = opendir(dir.recovery.c_str());
    struct dirent *e;
    while ((e = readdir(d)) != NULL)
        if (strncmp(e->d_name, "reset-", 6) == 0) stage = dir.recovery + "/" + e->d_name;
    closedir(d);
    std::string payload = read_text(stage + "/current_ini");
    // Flipping one bit in the middle of the staged settings damages the payload but keeps its
    // size.
    payload[payload.size() / 2] ^= 1;
    write_text(stage + "/current_ini", payload);
    std::string current = read_text(dir.current_ini);
    // The payload no longer matches what the manifest recorded, so the boot stops with EUCLEAN
    // before writing anything.
    EXPECT_EQ(run_probe(dir, {"boot"}), 100 + EUCLEAN);
    EXPECT_EQ(read_text(dir.current_ini), current);
    EXPECT_TRUE(file_exists(dir.manifest));
    dir.remove();
}

TEST(ResetManifest, StrayFileKeepsItsStagingFolder)
{
    PersistDir dir;
    dir.create();
    std::string stage = dir.recovery + "/reset-3-77";
    mkdir(stage.c_str(), 0700);
    write_text(stage + "/current_ini", "x");
    // A staging folder holds a known payload, a temporary, and a file of a name the reset never
    // writes.
    write_text(stage + "/wifi_none.tmp-12-34", "x");
    write_text(stage + "/stray", "x");
    std::string orphan = dir.recovery + "/reset-4-78";
    mkdir(orphan.c_str(), 0700);
    write_text(orphan + "/defaults_ini", "x");
    ASSERT_EQ(run_probe(dir, {"boot"}), 0);
    EXPECT_FALSE(file_exists(stage + "/current_ini"));
    EXPECT_FALSE(file_exists(stage + "/wifi_none.tmp-12-34"));
    // Known payloads and temporaries are removed, but the unknown file is kept, and with it its
    // folder.
    EXPECT_TRUE(file_exists(stage + "/stray"));
    // A staging folder holding only known payloads is removed completely.
    EXPECT_FALSE(file_exists(orphan));
    dir.remove();
}
