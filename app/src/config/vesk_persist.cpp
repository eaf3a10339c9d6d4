// The persistence service: store states, the worker that writes them, edit
// sections, staging calls and the store writers.
#include "vesk_persist.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "vesk_clock.h"
#include "vesk_device_db.h"
#include "vesk_fault.h"
#include "vesk_io.h"
#include "vesk_log.h"
#include "vesk_persist_internal.h"

// Stores are debounced: a write is due 100 ms after the last change, but never later than 500 ms
// after the first change since the store was last clean.
#define DEBOUNCE_QUIET_MS 100
#define DEBOUNCE_MAX_MS 500
#define EEPROM_SIZE 4096
#define MIRROR_RETRY_FIRST_MS 1000
#define MIRROR_RETRY_MAX_MS 60000

// The shared service state: per-store generation counters, staged snapshots, resolved paths and
// the lifecycle phase. Outside the boot in vesk_persist_start, it is read and changed under
// g_mutex.
vesk_persist_state g_vesk_persist;
// Callbacks installed by vesk_persist_set_settings. vesk_persist_start refuses to run unless
// settings_registered finds each of them set.
vesk_persist_settings g_vesk_settings;

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
// Set to the monotonic clock in vesk_persist_start, so timed waits are not moved by wall-clock
// changes. Each state change that the worker or a flush may wait on is followed by a broadcast.
static pthread_cond_t g_cond;
static pthread_t g_worker;
static pthread_mutex_t g_profiles_mutex = PTHREAD_MUTEX_INITIALIZER;
// Depth of nested edit sections on the calling thread. Only the outermost begin and end change
// outstanding_edits.
static thread_local int t_edit_depth;

uint64_t vesk_persist_mono_ms(void) { return vesk_mono_ms(); }

void vesk_persist_lock(void) { pthread_mutex_lock(&g_mutex); }
void vesk_persist_unlock(void) { pthread_mutex_unlock(&g_mutex); }
void vesk_persist_broadcast(void) { pthread_cond_broadcast(&g_cond); }

void vesk_persist_wait_until(uint64_t until_ms)
{
    // The caller must hold g_mutex, which the wait releases and retakes. VESK_NEVER waits with no
    // timeout. Any broadcast can end the wait early, so callers recheck their condition in a loop.
    if (until_ms == VESK_NEVER) {
        pthread_cond_wait(&g_cond, &g_mutex);
        return;
    }
    struct timespec ts;
    vesk_deadline_at(&ts, until_ms);
    pthread_cond_timedwait(&g_cond, &g_mutex, &ts);
}

void vesk_profiles_lock(void) { pthread_mutex_lock(&g_profiles_mutex); }
void vesk_profiles_unlock(void) { pthread_mutex_unlock(&g_profiles_mutex); }

/* ---- store states ----------------------------------------------------- */

int vesk_persist_store_dirty_locked(int store)
{
    // A store is dirty while its accepted generation is ahead of its durable one. In this file
    // durable is only raised to a target taken from accepted, so it never passes accepted.
    const vesk_store_state *st = &g_vesk_persist.stores[store];
    return st->accepted != st->durable;
}

void vesk_persist_mark_dirty_locked(int store, uint64_t now_ms)
{
    vesk_store_state *st = &g_vesk_persist.stores[store];
    // Only the first change after the store was clean starts the latency window. Later changes
    // leave it alone, so a stream of edits cannot put off the write past the maximum.
    if (st->accepted == st->durable) st->first_dirty_ms = now_ms;
    // A change made while a write is running is timed here. If that write succeeds, the window
    // restarts from this change rather than from the older first_dirty_ms.
    if (st->in_flight != 0 && st->after_flight_ms == 0) st->after_flight_ms = now_ms;
    st->accepted++;
    st->last_change_ms = now_ms;
    // Clearing hold lets a store whose last write failed be tried again now that there is a newer
    // generation to write.
    st->hold = 0;
    vesk_log_printf(VESK_LOG_DETAIL, "persist.dirty", "store=%d accepted=%llu", store,
                    (unsigned long long)st->accepted);
    // Wakes the worker so it recomputes the due times with the new change.
    pthread_cond_broadcast(&g_cond);
}

static uint64_t due_ms(int store)
{
    const vesk_store_state *st = &g_vesk_persist.stores[store];
    // Clean or held stores are never due. The force flag, set by a checkpoint or a flush, makes a
    // store due at once.
    if (st->accepted == st->durable || st->hold) return VESK_NEVER;
    if (st->force) return 0;
    uint64_t quiet = st->last_change_ms + DEBOUNCE_QUIET_MS;
    uint64_t latest = st->first_dirty_ms + DEBOUNCE_MAX_MS;
    // The earlier of the two deadlines wins. For example, a first change at 1000 and a last change
    // at 1450 give quiet 1550 and latest 1500, so the write is due at 1500. A single change at
    // 1000 is due at 1100.
    return quiet < latest ? quiet : latest;
}

void vesk_persist_apply_deadline_locked(uint64_t now_ms)
{
    vesk_persist_state *s = &g_vesk_persist;
    // Only an unfinished prepare whose deadline has passed is touched. The worker, edit_begin and
    // get_status all call this, so whichever runs first after the deadline applies it.
    if (s->phase != VESK_PERSIST_PREPARING || now_ms < s->prepare_deadline_ms) return;
    s->phase = VESK_PERSIST_RUNNING;
    // On timeout the prepare is given up: the phase returns to RUNNING, the epoch advances and
    // lifecycle_error records -ETIMEDOUT for status readers.
    s->epoch++;
    s->lifecycle_error = -ETIMEDOUT;
    vesk_log_printf(VESK_LOG_ERROR, "persist.prepare", "epoch=%llu reason=%d deadline passed",
                    (unsigned long long)s->epoch, (int)s->reason);
    pthread_cond_broadcast(&g_cond);
}

/* ---- store writers ---------------------------------------------------- */

/* Takes the generation an attempt writes. */
static void begin_flight_locked(int store, uint64_t *target)
{
    // The caller holds g_mutex. The attempt writes the generation accepted at this moment.
    // Clearing force means a checkpoint that arrives during the write forces another attempt.
    // Setting in_flight lets mark_dirty notice changes made while the write runs.
    vesk_store_state *st = &g_vesk_persist.stores[store];
    *target = st->accepted;
    st->force = 0;
    st->in_flight = st->accepted;
    st->after_flight_ms = 0;
}

/* Stores 0 and 1: capture the dictionary under the settings lock, unless an
 * edit section is open, so a file never holds half of one change. */
static int capture_ini(int store, uint64_t *target, char **text, size_t *length)
{
    vesk_test_pause_point("attempt:before-ini-capture");
    // The settings lock is taken first and the persist mutex inside it. Any code holding both must
    // keep this order to avoid deadlock.
    g_vesk_settings.vesk_lock();
    vesk_persist_lock();
    // -EAGAIN leaves the store dirty with no error and no hold. The worker skips the ini stores
    // until the edit count drops back to zero.
    if (g_vesk_persist.outstanding_edits > 0) {
        vesk_persist_unlock();
        g_vesk_settings.vesk_unlock();
        return -EAGAIN;
    }
    begin_flight_locked(store, target);
    // The persist mutex is dropped before serializing, so other stores can be staged meanwhile.
    // The settings lock stays held until the text is captured.
    vesk_persist_unlock();
    // The defaults store serializes with to_defaults set; the current file uses the other form.
    int rc = g_vesk_settings.vesk_serialize_locked(store == VESK_PERSIST_DEFAULTS, text, length);
    g_vesk_settings.vesk_unlock();
    vesk_test_pause_point("attempt:ini-captured");
    return rc;
}

static int files_equal(const char *a, const char *b)
{
    char *da = NULL, *db = NULL;
    size_t la = 0, lb = 0;
    // If either file cannot be read, the pair counts as unequal, so a missing or unreadable mirror
    // gets rewritten.
    int equal = 0;
    if (vesk_io_read_file(a, &da, &la) == 0 && vesk_io_read_file(b, &db, &lb) == 0)
        equal = la == lb && memcmp(da, db, la) == 0;
    free(da);
    free(db);
    return equal;
}

static int sync_one_mirror(const char *tag, const char *authority, const char *mirror)
{
    // A missing authority returns success, so no mirror retry is scheduled for it.
    if (access(authority, F_OK) != 0) return 0; /* nothing to mirror */
    // Copying happens only when the contents differ, which avoids rewriting an identical mirror.
    if (files_equal(authority, mirror)) return 0;
    int rc = vesk_io_copy_file(tag, authority, mirror, 0644);
    if (rc < 0)
        fprintf(stderr, "vesk_persist: VFAT mirror write failed for %s (%d); continuing boot from the ext4 authority\n",
                mirror, rc);
    return rc;
}

int vesk_persist_sync_mirrors(const char *tag_ini, const char *tag_db)
{
    const vesk_persist_resolved_paths *p = &g_vesk_persist.paths;
    // Both mirrors are attempted even if the first fails. A negative ini result wins; otherwise
    // the database result is returned.
    int rc = sync_one_mirror(tag_ini, p->authority_ini, p->defaults_ini);
    int rc_db = sync_one_mirror(tag_db, p->authority_db, p->defaults_db);
    return rc < 0 ? rc : rc_db;
}

/* A mirror that failed after its authority became durable is retried on
 * its own timer, so it never holds a save back. */
static void schedule_mirror_retry_locked(int failed, uint64_t now_ms)
{
    // Called with g_mutex held. Success clears pending and resets the backoff. Each failure
    // doubles the delay: 1000, 2000, 4000, 8000, 16000, 32000, then 64000 is cut to 60000 and
    // stays there.
    vesk_persist_state *s = &g_vesk_persist;
    if (!failed) {
        s->mirror_pending = 0;
        s->mirror_backoff_ms = 0;
        return;
    }
    s->mirror_backoff_ms = s->mirror_backoff_ms == 0 ? MIRROR_RETRY_FIRST_MS : s->mirror_backoff_ms * 2;
    if (s->mirror_backoff_ms > MIRROR_RETRY_MAX_MS) s->mirror_backoff_ms = MIRROR_RETRY_MAX_MS;
    s->mirror_pending = 1;
    s->mirror_due_ms = now_ms + s->mirror_backoff_ms;
}

static int write_defaults(const char *text, size_t length)
{
    const vesk_persist_resolved_paths *p = &g_vesk_persist.paths;
    // The authority copy is written first, and it is the only write whose failure fails the save.
    // Once it succeeds, the defaults store can become durable.
    int rc = vesk_io_atomic_replace("defaults-authority", p->authority_ini, text, length, 0644);
    if (rc < 0) return rc;
    vesk_test_checkpoint("defaults:authority-done");
    // Mirror failures are logged and left to the worker's retry timer. The database mirror is
    // synced only after the ini mirror succeeds; if the ini mirror fails, the retry covers both.
    int mirror = vesk_io_atomic_replace("defaults-mirror", p->defaults_ini, text, length, 0644);
    if (mirror == 0) {
        vesk_test_checkpoint("defaults:ini-mirror-done");
        mirror = sync_one_mirror("defaults-db-mirror", p->authority_db, p->defaults_db);
    } else {
        vesk_log_printf(VESK_LOG_ERROR, "persist", "defaults mirror %s not written (%d); retrying later",
                        p->defaults_ini, mirror);
    }
    vesk_persist_lock();
    schedule_mirror_retry_locked(mirror < 0, vesk_persist_mono_ms());
    vesk_persist_unlock();
    // Returns 0 even when a mirror failed, so a mirror never marks the defaults store as failed.
    return 0;
}

static int retry_mirrors(void)
{
    const vesk_persist_resolved_paths *p = &g_vesk_persist.paths;
    int rc = sync_one_mirror("defaults-mirror", p->authority_ini, p->defaults_ini);
    int rc_db = sync_one_mirror("defaults-db-mirror", p->authority_db, p->defaults_db);
    // Both syncs run on every retry. A failing ini mirror takes precedence over the database
    // result.
    if (rc == 0) rc = rc_db;
    if (rc < 0) vesk_log_printf(VESK_LOG_ERROR, "persist", "defaults mirror retry failed (%d)", rc);
    return rc;
}

int vesk_wifi_name_valid(const char *name)
{
    // NULL counts as length zero and is rejected. A valid name is 1 to 63 characters, each an
    // ASCII letter, digit, underscore or hyphen.
    size_t n = name ? strlen(name) : 0;
    if (n < 1 || n > 63) return 0;
    for (size_t i = 0; i < n; i++) {
        char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return 0;
    }
    return 1;
}

/* A passphrase goes into a line of a configuration file: printable ASCII
 * only, so it can never end the line or start another. */
static int wifi_passphrase_valid(const char *text)
{
    // An empty passphrase passes. Otherwise it may have at most 63 bytes, each from space to
    // tilde, so no newline or control byte reaches the file.
    size_t n = strlen(text);
    if (n > 63) return 0;
    for (size_t i = 0; i < n; i++)
        if ((unsigned char)text[i] < 0x20 || (unsigned char)text[i] > 0x7E) return 0;
    return 1;
}

static int starts_with(const char *line, size_t n, const char *key)
{
    // Compares the key against the start of an unterminated line of n bytes. A line shorter than
    // the key never matches.
    size_t k = strlen(key);
    return n >= k && memcmp(line, key, k) == 0;
}

int vesk_wifi_patch(const char *text, size_t length, const char *ssid, const char *passphrase, char **out,
                    size_t *out_length)
{
    // Each line starting with ssid= or wpa_passphrase= is replaced when the matching argument is
    // non-null. Other lines are copied, and keys not found are appended. Every output line ends in
    // a newline, so "ssid=a\nchannel=6" patched with ssid "b" becomes "ssid=b\nchannel=6\n".
    char *buf = NULL;
    size_t n = 0;
    FILE *f = open_memstream(&buf, &n);
    if (f == NULL) return -errno;
    int saw_ssid = 0, saw_pass = 0;
    size_t at = 0;
    while (at < length) {
        const char *line = text + at;
        const char *nl = (const char *)memchr(line, '\n', length - at);
        // A last line without a newline runs to the end of the text. The offset skips the newline
        // only when one was found, so a trailing newline adds no empty line.
        size_t len = nl ? (size_t)(nl - line) : length - at;
        at += len + (nl ? 1 : 0);
        if (ssid != NULL && starts_with(line, len, "ssid=")) {
            fprintf(f, "ssid=%s\n", ssid);
            saw_ssid = 1;
        } else if (passphrase != NULL && starts_with(line, len, "wpa_passphrase=")) {
            fprintf(f, "wpa_passphrase=%s\n", passphrase);
            saw_pass = 1;
        } else {
            fwrite(line, 1, len, f);
            fputc('\n', f);
        }
    }
    if (ssid != NULL && !saw_ssid) fprintf(f, "ssid=%s\n", ssid);
    if (passphrase != NULL && !saw_pass) fprintf(f, "wpa_passphrase=%s\n", passphrase);
    // ferror catches failed writes into the stream. buf and n are final only after fclose, and the
    // caller owns and must free *out on success.
    int rc = ferror(f) ? -EIO : 0;
    if (fclose(f) != 0 && rc == 0) rc = -errno;
    if (rc < 0) {
        free(buf);
        return rc;
    }
    *out = buf;
    *out_length = n;
    return 0;
}

static int patch_wifi_file(const char *tag, const char *path, const char *ssid, const char *passphrase)
{
    char *old = NULL;
    size_t old_len = 0;
    int rc = vesk_io_read_file(path, &old, &old_len);
    // A missing file is treated as empty, so patching creates it with only the supplied keys. Any
    // other read error aborts before anything is written.
    if (rc == -ENOENT) {
        old = NULL;
        old_len = 0;
    } else if (rc < 0) {
        return rc;
    }
    char *text = NULL;
    size_t len = 0;
    rc = vesk_wifi_patch(old ? old : "", old_len, ssid, passphrase, &text, &len);
    free(old);
    if (rc < 0) return rc;
    // The file is replaced atomically, so it holds either the old text or the fully patched text.
    rc = vesk_io_atomic_replace(tag, path, text, len, 0644);
    free(text);
    return rc;
}

static int write_wifi(const vesk_wifi_cache *w)
{
    const vesk_persist_resolved_paths *p = &g_vesk_persist.paths;
    /* An empty cached value was never set: the file keeps its own. */
    const char *ssid = w->ssid[0] ? w->ssid : NULL;
    const char *pass = w->password[0] ? w->password : NULL;
    // The WPA2 file is written first. If it fails, the open-network file is not touched and the
    // whole store fails.
    int rc = patch_wifi_file("wifi-wpa2", p->wifi_wpa2, ssid, pass);
    if (rc < 0) return rc;
    vesk_test_checkpoint("wifi:wpa2-done");
    // The open-network file receives only the SSID; its passphrase argument is NULL.
    return patch_wifi_file("wifi-none", p->wifi_none, ssid, NULL);
}

/* The EEPROM is a device node: no rename, so the record is cleared and
 * written in place and read back. The intended record is journalled on the
 * ext4 partition first; a boot that finds the journal writes it again, so
 * a power cut half-way never leaves the calibration erased. */
int vesk_eeprom_write_verify(const char *path, const char *text, size_t length)
{
    // A record larger than the part is refused before the device is opened.
    if (length > EEPROM_SIZE) return -EFBIG;
    if (vesk_fault_should_fail("eeprom_open")) return -vesk_fault_errno();
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -errno;
    // The whole part is zeroed and the record is then written from offset 0, so bytes past a
    // shorter new record never keep old content.
    static const char zeros[EEPROM_SIZE] = {0};
    int rc = vesk_io_write_all(fd, zeros, sizeof zeros);
    if (rc == 0 && lseek(fd, 0, SEEK_SET) != 0) rc = -errno;
    if (rc == 0) {
        vesk_test_checkpoint("eeprom:cleared");
        rc = vesk_io_write_all(fd, text, length);
    }
    /* A regular file (the sandbox's stand-in) needs the fsync; the nvmem
     * node has nothing to flush and may refuse it. */
    if (rc == 0 && fsync(fd) != 0 && errno != EINVAL && errno != EROFS) rc = -errno;
    if (close(fd) != 0 && rc == 0) rc = -errno;
    if (rc < 0) return rc;
    vesk_test_checkpoint("eeprom:done");

    if (vesk_fault_should_fail("eeprom_verify_open")) return -vesk_fault_errno();
    fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    // The extra byte keeps the allocation non-zero when length is 0. An empty record skips the
    // read and compares equal.
    char *back = (char *)malloc(length + 1);
    if (back == NULL) {
        close(fd);
        return -ENOMEM;
    }
    rc = length > 0 ? vesk_io_read_exact(fd, back, length) : 0;
    close(fd);
    if (rc == 0 && length > 0 && vesk_fault_should_fail("eeprom_verify_corrupt")) back[0] = (char)~back[0];
    // The read-back must match the record byte for byte; any difference is reported as -EIO.
    if (rc == 0 && memcmp(back, text, length) != 0) rc = -EIO;
    free(back);
    if (rc < 0) return rc;
    vesk_test_checkpoint("eeprom:verified");
    return 0;
}

static int write_eeprom(const Qel_DevStatus *status)
{
    const vesk_persist_resolved_paths *p = &g_vesk_persist.paths;
    char *text = NULL;
    size_t length = 0;
    // Serializes the copy that vesk_persist_attempt took under g_mutex, so no lock is needed here.
    int rc = g_vesk_settings.vesk_eeprom_serialize(status, &text, &length);
    if (rc < 0) return rc;
    // The journal is written before the part is touched. If writing or verifying the part fails,
    // the journal is left in place.
    rc = vesk_io_atomic_replace("eeprom-journal", p->eeprom_journal, text, length, 0600);
    if (rc == 0) rc = vesk_eeprom_write_verify(p->eeprom, text, length);
    free(text);
    if (rc < 0) return rc;
    // The journal is removed only after a verified write, and the directory fsync makes the
    // removal durable. A journal that is already gone is accepted.
    if (unlink(p->eeprom_journal) != 0 && errno != ENOENT) return -errno;
    return vesk_io_fsync_dir_of(p->eeprom_journal);
}

void vesk_persist_attempt(int store)
{
    vesk_persist_state *s = &g_vesk_persist;
    uint64_t target = 0;
    int rc;
    // Fixes the target generation and sets in_flight under g_mutex, runs the I/O with the mutex
    // released, then folds the result back into the store state and wakes waiters. A store changed
    // during the write stays dirty and becomes due again through due_ms.
    if (store == VESK_PERSIST_CURRENT_INI || store == VESK_PERSIST_DEFAULTS) {
        char *text = NULL;
        size_t length = 0;
        rc = capture_ini(store, &target, &text, &length);
        if (rc == 0) {
            rc = store == VESK_PERSIST_CURRENT_INI
                     ? vesk_io_atomic_replace("current-ini", s->paths.current_ini, text, length, 0644)
                     : write_defaults(text, length);
        }
        free(text);
    } else {
        /* The snapshots are large; copy out of the state under the mutex. */
        static vesk_persist_profiles profiles;
        // The large snapshots live in static storage rather than on the stack. The wifi cache is
        // copied to a local.
        static Qel_DevStatus eeprom;
        vesk_wifi_cache wifi;
        vesk_persist_lock();
        begin_flight_locked(store, &target);
        if (store == VESK_PERSIST_PROFILES) profiles = s->profiles;
        if (store == VESK_PERSIST_WIFI) wifi = s->wifi;
        if (store == VESK_PERSIST_EEPROM) eeprom = s->eeprom;
        vesk_persist_unlock();
        if (store == VESK_PERSIST_PROFILES)
            rc = vesk_device_db_commit(&profiles);
        else if (store == VESK_PERSIST_WIFI)
            rc = write_wifi(&wifi);
        else
            rc = write_eeprom(&eeprom);
    }

    vesk_persist_lock();
    vesk_store_state *st = &s->stores[store];
    if (rc == -EAGAIN) {
        /* an edit section opened: tried again once it closes */
    } else if (rc == 0) {
        // durable only moves forward. target cannot pass accepted because it was read from
        // accepted.
        if (target > st->durable) st->durable = target;
        st->error = 0;
        st->hold = 0;
        // If the store is clean again, the next change reopens the window. Otherwise it restarts
        // at the first change made during the write. For example, a write of generation 3 starts
        // at 2000 and a change at 2050 raises accepted to 4; on success durable is 3 and
        // first_dirty_ms becomes 2050, so generation 4 is due by 2550 at the latest.
        if (st->accepted == st->durable)
            st->first_dirty_ms = 0;
        else if (st->after_flight_ms != 0 && target == st->durable)
            st->first_dirty_ms = st->after_flight_ms;
        vesk_log_printf(VESK_LOG_DETAIL, "persist.attempt", "store=%d gen=%llu durable", store,
                        (unsigned long long)target);
    } else {
        // The error is stored as a positive errno.
        st->error = -rc;
        // hold stops the worker retrying an unchanged generation that just failed. A new change or
        // force_dirty_locked releases it. No hold is set if a checkpoint forced the store again
        // during the write.
        if (st->accepted == target && !st->force) st->hold = 1;
        vesk_log_printf(VESK_LOG_ERROR, "persist.attempt", "store=%d gen=%llu failed rc=%d", store,
                        (unsigned long long)target, rc);
    }
    // Cleared on every outcome, so the next change starts with no flight recorded.
    st->in_flight = 0;
    st->after_flight_ms = 0;
    pthread_cond_broadcast(&g_cond);
    vesk_persist_unlock();
}

/* ---- worker ----------------------------------------------------------- */

static void *worker_main(void *)
{
    // Holds g_mutex except around blocking work. Each branch drops the mutex for its work, retakes
    // it and restarts the loop, so time and state are read afresh. Priority: the prepare deadline,
    // shutdown, a pending reset cleanup, prepare, a queued commit, the first due store by index, a
    // due mirror retry, and finally a sleep.
    vesk_persist_state *s = &g_vesk_persist;
    vesk_persist_lock();
    for (;;) {
        uint64_t now = vesk_persist_mono_ms();
        vesk_persist_apply_deadline_locked(now);
        // Shutdown is checked only at the top of the loop, so a write or commit already running
        // completes first.
        if (s->shutdown_requested) break;
        if (s->reset_cleanup[0] != '\0') {
            char dir[sizeof s->reset_cleanup];
            // The directory is copied and the request cleared under the mutex. The removal can
            // then run unlocked, and a new request made during it is kept for the next pass.
            memcpy(dir, s->reset_cleanup, sizeof dir);
            s->reset_cleanup[0] = '\0';
            vesk_persist_unlock();
            vesk_reset_stage_remove(dir);
            vesk_persist_lock();
            continue;
        }
        if (s->phase == VESK_PERSIST_PREPARING) {
            vesk_persist_unlock();
            vesk_persist_run_prepare();
            vesk_persist_lock();
            continue;
        }
        if (s->phase == VESK_PERSIST_COMMITTING && s->commit_queued) {
            s->commit_queued = 0;
            vesk_persist_unlock();
            vesk_persist_run_commit();
            vesk_persist_lock();
            continue;
        }
        int chosen = -1;
        uint64_t next = VESK_NEVER;
        // Store writes and mirror retries happen only in RUNNING and not after abandonment. In
        // other phases the worker just waits for a broadcast.
        if (s->phase == VESK_PERSIST_RUNNING && !s->abandoned) {
            for (int i = 0; i < VESK_PERSIST_STORE_COUNT; i++) {
                // The two ini stores, indexes up to VESK_PERSIST_DEFAULTS, wait for open edit
                // sections to close. edit_end's broadcast wakes the worker for them.
                if (i <= VESK_PERSIST_DEFAULTS && s->outstanding_edits > 0) continue;
                uint64_t due = due_ms(i);
                if (due == VESK_NEVER) continue;
                // The first overdue store in index order is written. Otherwise next keeps the
                // earliest future due time.
                if (due <= now) {
                    chosen = i;
                    break;
                }
                if (due < next) next = due;
            }
            // Mirror retries run only when no store is due for a write.
            if (chosen < 0 && s->mirror_pending) {
                if (s->mirror_due_ms <= now) {
                    vesk_persist_unlock();
                    int rc = retry_mirrors();
                    vesk_persist_lock();
                    schedule_mirror_retry_locked(rc < 0, vesk_persist_mono_ms());
                    continue;
                }
                if (s->mirror_due_ms < next) next = s->mirror_due_ms;
            }
        }
        if (chosen >= 0) {
            vesk_persist_unlock();
            vesk_persist_attempt(chosen);
            vesk_persist_lock();
            continue;
        }
        // next is VESK_NEVER when nothing is pending, so the wait has no timeout.
        vesk_persist_wait_until(next);
    }
    // worker_exited tells vesk_persist_stop that the join will not block.
    s->worker_exited = 1;
    pthread_cond_broadcast(&g_cond);
    vesk_persist_unlock();
    return NULL;
}

/* ---- start and stop --------------------------------------------------- */

static void resolve(char *out, const char *given, const char *fallback)
{
    // A null given path selects the fallback. The result is cut to VESK_PERSIST_PATH_MAX bytes.
    snprintf(out, VESK_PERSIST_PATH_MAX, "%s", given ? given : fallback);
}

static void resolve_paths(const vesk_persist_paths *given)
{
    // A null argument behaves like a struct whose members are all null, so every path takes its
    // default.
    static const vesk_persist_paths none = {};
    const vesk_persist_paths *g = given ? given : &none;
    vesk_persist_resolved_paths *p = &g_vesk_persist.paths;
    resolve(p->current_ini, g->vesk_current_ini, "/factory/config.ini");
    resolve(p->defaults_ini, g->vesk_defaults_ini, "/factory2/defconfig.ini");
    resolve(p->profiles_db, g->vesk_profiles_db, "/factory/ballistics_config.db");
    resolve(p->defaults_db, g->vesk_defaults_db, "/factory2/ballistics_defconfig.db");
    resolve(p->eeprom, g->vesk_eeprom, "/sys/bus/nvmem/devices/5-00500/nvmem");
    resolve(p->wifi_wpa2, g->vesk_wifi_wpa2, "/etc/wifi/hostapd_wpa2.conf");
    resolve(p->wifi_none, g->vesk_wifi_none, "/etc/wifi/hostapd_none.conf");
    resolve(p->image_defaults_ini, g->vesk_image_defaults_ini, "/usrdata/out_sightd/defconfig.ini");
    resolve(p->image_defaults_db, g->vesk_image_defaults_db, "/usrdata/out_sightd/ballistics_defconfig.db");
    resolve(p->image_marker, g->vesk_image_marker, "/usrdata/judge_after_img.txt");
    resolve(p->recovery_dir, g->vesk_recovery_dir, "/factory/.vesk-persist");
    const struct {
        char *out;
        const char *name;
    } files[] = {
        {p->authority_ini, "defaults.ini"},    {p->authority_db, "defaults.db"}, {p->ready, "defaults.ready"},
        {p->handoff, "vendor.handoff"},        {p->manifest, "reset.pending"},   {p->eeprom_journal, "eeprom.pending"},
        {p->stores_pending, "stores.pending"},
    };
    // Each recovery file is placed inside recovery_dir, so recovery_dir must be resolved before
    // this loop.
    for (const auto &f : files) snprintf(f.out, VESK_RECOVERY_PATH_MAX, "%s/%s", p->recovery_dir, f.name);
}

void vesk_persist_set_settings(const vesk_persist_settings *settings)
{
    vesk_persist_lock();
    // A NULL argument clears every callback, which makes settings_registered fail and
    // vesk_persist_start refuse.
    if (settings != NULL)
        g_vesk_settings = *settings;
    else
        memset(&g_vesk_settings, 0, sizeof g_vesk_settings);
    vesk_persist_unlock();
}

static int settings_registered(void)
{
    const vesk_persist_settings *s = &g_vesk_settings;
    return s->vesk_load && s->vesk_eeprom_loaded && s->vesk_apply_debug && s->vesk_lock && s->vesk_unlock &&
           s->vesk_serialize_locked && s->vesk_eeprom_serialize;
}

int vesk_persist_settings_text(int to_defaults, char **out_text, size_t *out_length)
{
    // Takes only the settings lock. Since capture_ini takes the settings lock before g_mutex, this
    // must not be called while holding g_mutex.
    g_vesk_settings.vesk_lock();
    int rc = g_vesk_settings.vesk_serialize_locked(to_defaults, out_text, out_length);
    g_vesk_settings.vesk_unlock();
    return rc;
}

int vesk_persist_start(const vesk_persist_paths *paths, const vesk_persist_hooks *hooks, Qel_DevStatus *status,
                       vesk_persist_profiles *profiles)
{
    if (hooks == NULL || status == NULL || profiles == NULL) return -EINVAL;
    if (!settings_registered()) {
        fprintf(stderr, "vesk_persist_start: no settings store registered\n");
        return -EINVAL;
    }
    vesk_persist_state *s = &g_vesk_persist;
    vesk_persist_lock();
    // starting covers the stretch where the mutex is dropped for the boot, so a second concurrent
    // start also gets -EBUSY.
    if (s->started || s->worker_started || s->starting) {
        vesk_persist_unlock();
        return -EBUSY;
    }
    // Every counter, flag and snapshot goes back to zero. The hooks and paths are filled in before
    // the boot reads them.
    memset(s, 0, sizeof *s);
    s->starting = 1;
    s->phase = VESK_PERSIST_RUNNING;
    s->epoch = 1;
    s->hooks = *hooks;
    resolve_paths(paths);
    vesk_cond_init_monotonic(&g_cond);
    vesk_persist_unlock();

    /* The boot runs before any worker or caller can touch the state. */
    static vesk_persist_profiles loaded;
    // Static storage keeps the large snapshot off the stack. It is zeroed on every start.
    memset(&loaded, 0, sizeof loaded);
    int rc = vesk_persist_boot(status, &loaded);
    if (rc == 0) {
        *profiles = loaded;
        // The caller's profiles are written only after a successful boot. pthread_create returns a
        // positive error number, which is negated to match the negative-errno results used here.
        rc = -pthread_create(&g_worker, NULL, worker_main, NULL);
    }
    vesk_persist_lock();
    s->starting = 0;
    // On failure started stays 0, so start may be called again.
    if (rc == 0) {
        s->worker_started = 1;
        s->started = 1;
    }
    vesk_persist_unlock();
    return rc;
}

int vesk_persist_stop(unsigned limit_ms)
{
    vesk_persist_state *s = &g_vesk_persist;
    /* The deadline runs on the monotonic clock: a clock set by the phone or
     * the PC link must not stretch or cut the wait. The worker says when it
     * has left its loop, so the join that follows never blocks, and a worker
     * still busy at the deadline is left to finish on its own. */
    struct timespec ts;
    vesk_deadline_in(&ts, limit_ms);
    vesk_persist_lock();
    const int running = s->worker_started;
    if (running) {
        s->shutdown_requested = 1;
        pthread_cond_broadcast(&g_cond);
        // The loop ends when the worker reports its exit or the deadline passes; other wakeups
        // just wait again.
        while (!s->worker_exited && pthread_cond_timedwait(&g_cond, &g_mutex, &ts) != ETIMEDOUT) {
        }
    }
    const int exited = s->worker_exited;
    vesk_persist_unlock();
    int rc = 0;
    if (running) {
        // After a timeout there is no join and the thread keeps running. The device database is
        // closed only after a clean join.
        rc = exited ? -pthread_join(g_worker, NULL) : -ETIMEDOUT;
        if (rc == 0) vesk_device_db_close();
    }
    // The service is marked stopped in either case, so edit_begin then refuses with -ENODEV.
    vesk_persist_lock();
    s->worker_started = 0;
    s->started = 0;
    s->phase = VESK_PERSIST_STOPPED;
    vesk_persist_unlock();
    return rc;
}

/* ---- edit sections and staging ---------------------------------------- */

int vesk_persist_edit_begin(void)
{
    // A nested begin on the same thread only deepens the count; it does not recheck the phase.
    if (t_edit_depth > 0) {
        t_edit_depth++;
        return 0;
    }
    vesk_persist_state *s = &g_vesk_persist;
    vesk_persist_lock();
    // An expired prepare is applied first, so the caller is not refused because of a prepare that
    // has already timed out.
    vesk_persist_apply_deadline_locked(vesk_persist_mono_ms());
    int rc = 0;
    // Checked in order: not started gives -ENODEV, abandoned gives -ECANCELED, and any phase other
    // than RUNNING gives -EBUSY.
    if (!s->started)
        rc = -ENODEV;
    else if (s->abandoned)
        rc = -ECANCELED;
    else if (s->phase != VESK_PERSIST_RUNNING)
        rc = -EBUSY;
    else
        s->outstanding_edits++;
    vesk_persist_unlock();
    // Depth is set only on success. An edit_end after a refused begin meets depth 0 and does
    // nothing.
    if (rc == 0) t_edit_depth = 1;
    return rc;
}

void vesk_persist_edit_end(void)
{
    if (t_edit_depth == 0) return;
    if (--t_edit_depth > 0) return;
    vesk_persist_lock();
    // The broadcast lets the worker pick up ini stores that waited for this section to close.
    if (g_vesk_persist.outstanding_edits > 0) g_vesk_persist.outstanding_edits--;
    pthread_cond_broadcast(&g_cond);
    vesk_persist_unlock();
}

void vesk_ini_mark_dirty(vesk_persist_store store)
{
    // Only the two ini stores are marked here; the other stores are marked by their staging calls.
    if (store != VESK_PERSIST_CURRENT_INI && store != VESK_PERSIST_DEFAULTS) return;
    vesk_persist_lock();
    vesk_persist_mark_dirty_locked(store, vesk_persist_mono_ms());
    vesk_persist_unlock();
}

static bool finite_all(const double *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!isfinite(v[i])) return false;
    return true;
}

static bool atmosphere_finite(const Info_atmosphere *a)
{
    const double v[] = {a->altitude, a->barometer, a->temperature, a->relative_humidity};
    return finite_all(v, 4);
}

/* A NaN or infinity written with "%f" becomes text the solver and the GUI
 * would read back as garbage; an index above 5 would address past the six
 * profiles. Neither may reach a snapshot. */
static bool profiles_sound(const vesk_persist_profiles *p)
{
    if (p->vesk_cursor.u8CurrentGroup >= VESK_PROFILE_COUNT) return false;
    if (p->vesk_ballistics.u8CurrentBallistics >= VESK_PROFILE_COUNT) return false;
    for (int g = 0; g < VESK_PROFILE_COUNT; g++) {
        const Qel_Cursor_Group *grp = &p->vesk_cursor.group[g];
        if (grp->u8CurrentZero >= VESK_ZERO_COUNT) return false;
        for (int z = 0; z < VESK_ZERO_COUNT; z++) {
            const double v[] = {grp->zero[z].flIrCursorOffsetX, grp->zero[z].flIrCursorOffsetY};
            if (!finite_all(v, 2)) return false;
        }
        const Info_ballistics *b = &p->vesk_ballistics.ballistics[g];
        const Info_bullet *u = &b->gun.bullet;
        const Info_scope *sc = &b->gun.scope;
        const double v[] = {b->target.shootingAngle,
                            b->wind.angle,
                            b->wind.speed,
                            b->corioliseffect.lat,
                            b->corioliseffect.angle,
                            u->length,
                            u->diameter,
                            u->weight,
                            u->ballisticsCoef,
                            u->velocity,
                            u->zeroOffsetVerticalMOA,
                            u->zeroOffsetHorizontalMOA,
                            u->zeroOffsetVerticalMRAD,
                            u->zeroOffsetHorizontalMRAD,
                            sc->sightHeightOverBore,
                            sc->verticalUnitPerCard,
                            sc->horizontalUnitPerCard,
                            b->gun.riflingRange};
        if (!finite_all(v, sizeof v / sizeof v[0])) return false;
        if (!atmosphere_finite(&b->atmosphere) || !atmosphere_finite(&u->atmosphere)) return false;
    }
    return true;
}

int vesk_persist_stage_profiles(const vesk_persist_profiles *snapshot)
{
    if (snapshot == NULL) return -EINVAL;
    if (!profiles_sound(snapshot)) {
        vesk_log_printf(VESK_LOG_ERROR, "persist", "profile snapshot refused: index out of range or not a number");
        return -EINVAL;
    }
    vesk_persist_lock();
    g_vesk_persist.profiles = *snapshot;
    // While the ballistics switch is resting, the first profile keeps the remembered switch value
    // instead of the caller's.
    if (g_vesk_persist.switch_resting)
        g_vesk_persist.profiles.vesk_ballistics.ballistics[0].ballistics_sw = g_vesk_persist.switch_kept;
    vesk_persist_mark_dirty_locked(VESK_PERSIST_PROFILES, vesk_persist_mono_ms());
    vesk_persist_unlock();
    return 0;
}

void vesk_persist_rest_ballistics_switch(int kept)
{
    vesk_persist_lock();
    vesk_persist_state *s = &g_vesk_persist;
    // A negative value ends resting. The first non-negative value is remembered, and later ones
    // are ignored until resting ends.
    if (kept < 0) {
        s->switch_resting = 0;
    } else if (!s->switch_resting) {
        s->switch_resting = 1;
        s->switch_kept = (uint8_t)kept;
    }
    vesk_persist_unlock();
}

int vesk_persist_stage_wifi(const char *ssid, const char *passphrase, uint64_t *out_generation)
{
    // Both values are checked before anything is staged. NULL leaves that value unchanged.
    if (ssid != NULL && !vesk_wifi_name_valid(ssid)) return -EINVAL;
    if (passphrase != NULL && !wifi_passphrase_valid(passphrase)) return -EINVAL;
    // The edit section refuses staging with edit_begin's codes when the service is not running
    // normally.
    int rc = vesk_persist_edit_begin();
    if (rc != 0) return rc;
    vesk_persist_state *s = &g_vesk_persist;
    vesk_persist_lock();
    // %.63s bounds the copy to 63 bytes of each value.
    if (ssid != NULL) snprintf(s->wifi.ssid, sizeof s->wifi.ssid, "%.63s", ssid);
    if (passphrase != NULL) snprintf(s->wifi.password, sizeof s->wifi.password, "%.63s", passphrase);
    // wifi.generation counts wifi stagings and is returned to the caller. It is separate from the
    // store's accepted counter.
    uint64_t generation = ++s->wifi.generation;
    vesk_persist_mark_dirty_locked(VESK_PERSIST_WIFI, vesk_persist_mono_ms());
    vesk_persist_unlock();
    vesk_persist_edit_end();
    if (out_generation != NULL) *out_generation = generation;
    return 0;
}

int vesk_persist_get_wifi(vesk_persist_wifi *out)
{
    if (out == NULL) return -EINVAL;
    // Read under g_mutex so the SSID, password and generation all come from the same staging.
    vesk_persist_lock();
    memcpy(out->vesk_ssid, g_vesk_persist.wifi.ssid, sizeof out->vesk_ssid);
    memcpy(out->vesk_password, g_vesk_persist.wifi.password, sizeof out->vesk_password);
    out->vesk_generation = g_vesk_persist.wifi.generation;
    vesk_persist_unlock();
    return 0;
}

int vesk_persist_stage_eeprom(const Qel_DevStatus *status, uint64_t *out_generation)
{
    if (status == NULL) return -EINVAL;
    /* The last guard of the calibration: a value outside its limits that
     * reached the record by any way is never written to the part. */
    const vesk_dev_field *refused = vesk_eeprom_record_refused(status);
    if (refused != NULL) {
        vesk_log_printf(VESK_LOG_ERROR, "persist", "EEPROM record not staged: %s outside its limits", refused->key);
        return -EINVAL;
    }
    int rc = vesk_persist_edit_begin();
    if (rc != 0) return rc;
    vesk_persist_state *s = &g_vesk_persist;
    vesk_persist_lock();
    // Without a record read at boot, the stage is refused with -EIO and nothing is marked dirty.
    if (!s->eeprom_readable) {
        rc = -EIO;
    } else {
        s->eeprom = *status;
        vesk_persist_mark_dirty_locked(VESK_PERSIST_EEPROM, vesk_persist_mono_ms());
        // The generation returned is the store's accepted count, which can be compared with
        // vesk_durable in the status.
        if (out_generation != NULL) *out_generation = s->stores[VESK_PERSIST_EEPROM].accepted;
    }
    vesk_persist_unlock();
    vesk_persist_edit_end();
    if (rc < 0)
        vesk_log_printf(VESK_LOG_ERROR, "persist",
                        "EEPROM was not readable at boot; refusing to overwrite the calibration with defaults");
    return rc;
}

int vesk_persist_get_eeprom(Qel_DevStatus *out)
{
    if (out == NULL) return -EINVAL;
    vesk_persist_lock();
    // Before start the cached record is not returned; the call fails with -ENODEV.
    const int rc = g_vesk_persist.started ? 0 : -ENODEV;
    if (rc == 0) *out = g_vesk_persist.eeprom;
    vesk_persist_unlock();
    return rc;
}

/* ---- forcing and status ----------------------------------------------- */

static void force_dirty_locked(int clear_errors)
{
    for (int i = 0; i < VESK_PERSIST_STORE_COUNT; i++) {
        vesk_store_state *st = &g_vesk_persist.stores[i];
        // The caller holds g_mutex. Clean stores are skipped since they have nothing to write.
        if (st->accepted == st->durable) continue;
        st->force = 1;
        st->hold = 0;
        if (clear_errors) st->error = 0;
    }
    pthread_cond_broadcast(&g_cond);
}

int vesk_persist_checkpoint(void)
{
    vesk_persist_lock();
    // Only asks for immediate writes and returns at once. Stored errors are kept.
    force_dirty_locked(0);
    vesk_persist_unlock();
    return 0;
}

int vesk_persist_flush(unsigned timeout_ms)
{
    // timeout_ms is measured from now on the monotonic clock.
    uint64_t until = vesk_persist_mono_ms() + timeout_ms;
    vesk_persist_lock();
    // Errors are cleared so every dirty store is attempted again before the flush can give up.
    force_dirty_locked(1);
    int rc;
    for (;;) {
        // Returns 0 once no store is dirty, the first failed store's error (negated) once every
        // dirty store has failed, or -ETIMEDOUT at the deadline. For example, if store 2 failed
        // with EIO while store 3 is still writing, the flush waits; once store 3 is durable it
        // returns -EIO.
        int dirty = 0, unfailed = 0, first_error = 0;
        for (int i = 0; i < VESK_PERSIST_STORE_COUNT; i++) {
            if (!vesk_persist_store_dirty_locked(i)) continue;
            dirty = 1;
            int e = g_vesk_persist.stores[i].error;
            if (e == 0)
                unfailed = 1;
            else if (first_error == 0)
                first_error = e;
        }
        if (!dirty) {
            rc = 0;
            break;
        }
        if (!unfailed) {
            rc = -first_error;
            break;
        }
        if (vesk_persist_mono_ms() >= until) {
            rc = -ETIMEDOUT;
            break;
        }
        vesk_persist_wait_until(until);
    }
    vesk_persist_unlock();
    return rc;
}

int vesk_persist_get_status(vesk_persist_status *out)
{
    if (out == NULL) return -EINVAL;
    vesk_persist_state *s = &g_vesk_persist;
    // Fields not set below are left at zero.
    memset(out, 0, sizeof *out);
    vesk_persist_lock();
    // Applies an expired prepare first so the reported phase is current.
    vesk_persist_apply_deadline_locked(vesk_persist_mono_ms());
    out->vesk_phase = s->phase;
    out->vesk_token.vesk_epoch = s->epoch;
    out->vesk_token.vesk_reason = s->reason;
    for (int i = 0; i < VESK_PERSIST_STORE_COUNT; i++) {
        out->vesk_accepted[i] = s->stores[i].accepted;
        out->vesk_durable[i] = s->stores[i].durable;
        out->vesk_store_error[i] = s->stores[i].error;
        // Bit i of vesk_pending_mask is set for each dirty store i.
        if (vesk_persist_store_dirty_locked(i)) out->vesk_pending_mask |= 1u << i;
    }
    out->vesk_lifecycle_error = s->lifecycle_error;
    out->vesk_deadline_mono_ms = s->prepare_deadline_ms;
    out->vesk_profiles_recovered = s->profiles_recovered;
    vesk_persist_unlock();
    return 0;
}
