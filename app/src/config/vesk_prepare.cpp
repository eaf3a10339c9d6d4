// The prepare and commit protocol of power-state changes. The calls only
// change the phase under the mutex; the prepare and the commit themselves
// run on the persistence worker, and the caller polls for their outcome.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vesk_device_db.h"
#include "vesk_fault.h"
#include "vesk_log.h"
#include "vesk_persist_internal.h"

#define PREPARE_STEP_MS 20

static vesk_persist_state *const s = &g_vesk_persist;

// Every public call runs this first, under the mutex, so a prepare whose deadline has passed is
// ended before the phase is read; a polling caller then sees the expiry even while the worker is
// busy elsewhere.
static void apply_deadline_now(void) { vesk_persist_apply_deadline_locked(vesk_persist_mono_ms()); }

static unsigned long long ull(uint64_t v) { return (unsigned long long)v; }

// Admits a power-state change only from RUNNING. It records the request and starts a new epoch;
// the drain itself is done by vesk_persist_run_prepare on the worker, woken by the broadcast. The
// token's epoch is what every later call on this change is matched against.
int vesk_persist_prepare(const vesk_persist_request *request, uint64_t deadline_mono_ms, vesk_persist_token *out_token)
{
    if (request == NULL || out_token == NULL) return -EINVAL;
    // The reason is checked as a contiguous range from SHUTDOWN_VOLUNTARY to PROCESS_EXIT, before
    // any lock is taken.
    if (request->vesk_reason < VESK_PERSIST_SHUTDOWN_VOLUNTARY || request->vesk_reason > VESK_PERSIST_PROCESS_EXIT)
        return -EINVAL;
    int reason = (int)request->vesk_reason;
    vesk_persist_lock();
    apply_deadline_now();
    int rc = 0;
    // The checks run in this order: not started gives -ENODEV, abandoned gives -ECANCELED, and any
    // phase but RUNNING gives -EBUSY, which includes a second prepare while one is still under
    // way.
    if (!s->started) {
        vesk_log_printf(VESK_LOG_ERROR, "persist.prepare", "rejected: not started reason=%d", reason);
        rc = -ENODEV;
    } else if (s->abandoned) {
        vesk_log_printf(VESK_LOG_ERROR, "persist.prepare", "rejected: settings abandoned reason=%d", reason);
        rc = -ECANCELED;
    } else if (s->phase != VESK_PERSIST_RUNNING) {
        vesk_log_printf(VESK_LOG_ERROR, "persist.prepare", "rejected: busy phase=%d reason=%d", (int)s->phase, reason);
        rc = -EBUSY;
    } else {
        s->phase = VESK_PERSIST_PREPARING;
        // The new epoch makes every older token stale. For example, epoch 7 becomes 8, and a token
        // that still holds 7 gets -ESTALE from the status, commit and resume calls.
        s->epoch++;
        s->request = *request;
        s->reason = request->vesk_reason;
        s->prepare_deadline_ms = deadline_mono_ms;
        // Clears the error of an earlier attempt so that only this prepare's failure is reported.
        // commit_queued is cleared so a commit request left from an earlier epoch cannot run.
        s->lifecycle_error = 0;
        s->commit_queued = 0;
        out_token->vesk_epoch = s->epoch;
        out_token->vesk_reason = s->reason;
        vesk_log_printf(VESK_LOG_DETAIL, "persist.prepare", "admitted epoch=%llu reason=%d deadline_ms=%llu",
                        ull(s->epoch), reason, ull(deadline_mono_ms));
        vesk_persist_broadcast();
    }
    vesk_persist_unlock();
    return rc;
}

int vesk_persist_prepare_status(const vesk_persist_token *token)
{
    if (token == NULL) return -EINVAL;
    vesk_persist_lock();
    apply_deadline_now();
    int rc;
    // A prepare that failed bumped the epoch, so its token lands here. The final branch covers a
    // matching epoch in any other phase, such as RECOVERY_REQUIRED, and returns the recorded
    // error, or -ESTALE when none was recorded.
    if (token->vesk_epoch != s->epoch)
        rc = -ESTALE;
    else if (s->phase == VESK_PERSIST_PREPARING)
        rc = 0;
    else if (s->phase == VESK_PERSIST_PREPARED || s->phase == VESK_PERSIST_COMMITTING ||
             s->phase == VESK_PERSIST_COMMITTED)
        rc = 1;
    else
        rc = s->lifecycle_error ? s->lifecycle_error : -ESTALE;
    vesk_persist_unlock();
    return rc;
}

int vesk_persist_commit(const vesk_persist_token *token)
{
    if (token == NULL) return -EINVAL;
    vesk_persist_lock();
    apply_deadline_now();
    int rc = 0;
    // Epoch, phase and reason must all match. The call only moves the phase to COMMITTING and
    // queues the work for vesk_persist_run_commit; a second commit with the same token is refused
    // because the phase is no longer PREPARED.
    if (token->vesk_epoch == s->epoch && s->phase == VESK_PERSIST_PREPARED && token->vesk_reason == s->reason) {
        s->phase = VESK_PERSIST_COMMITTING;
        s->commit_queued = 1;
        vesk_persist_broadcast();
        vesk_log_printf(VESK_LOG_DETAIL, "persist.commit", "admitted epoch=%llu reason=%d", ull(s->epoch),
                        (int)s->reason);
    } else {
        vesk_log_printf(VESK_LOG_ERROR, "persist.commit", "rejected: stale epoch=%llu reason=%d phase=%d",
                        ull(token->vesk_epoch), (int)token->vesk_reason, (int)s->phase);
        rc = -ESTALE;
    }
    vesk_persist_unlock();
    return rc;
}

int vesk_persist_completion(const vesk_persist_token *token)
{
    if (token == NULL) return -EINVAL;
    vesk_persist_lock();
    apply_deadline_now();
    int rc;
    if (token->vesk_epoch == s->epoch && s->phase == VESK_PERSIST_COMMITTED)
        rc = 1;
    else if (token->vesk_epoch == s->epoch && s->phase == VESK_PERSIST_COMMITTING)
        rc = 0;
    else if (token->vesk_epoch == s->epoch && s->phase == VESK_PERSIST_RECOVERY_REQUIRED)
        rc = -EIO;
    else
        rc = s->lifecycle_error ? s->lifecycle_error : -ESTALE;
    vesk_persist_unlock();
    return rc;
}

/* Drops a stage the prepare built; the worker removes its directory. */
static void drop_stage_locked(void)
{
    // Hands the directory path to reset_cleanup so the worker can remove it outside the mutex. The
    // two buffers are the same size, so the whole path and its terminator are copied; the memset
    // then leaves the stage inactive with an empty dir.
    if (s->stage.active || s->stage.dir[0] != '\0') memcpy(s->reset_cleanup, s->stage.dir, sizeof s->reset_cleanup);
    memset(&s->stage, 0, sizeof s->stage);
}

/* The commit of a power-off or reboot changes nothing on disk, so the
 * scope may go on working when the power did not go off after all. */
static int commit_wrote_nothing(vesk_persist_reason reason)
{
    // RESET, FORMAT, UPDATE and PROCESS_EXIT all act during the commit, so once they reach
    // COMMITTED they cannot be resumed.
    return reason == VESK_PERSIST_SHUTDOWN_VOLUNTARY || reason == VESK_PERSIST_REBOOT ||
           reason == VESK_PERSIST_SHUTDOWN_LOW_BATTERY || reason == VESK_PERSIST_SHUTDOWN_LOW_TEMP;
}

int vesk_persist_resume(const vesk_persist_token *token)
{
    if (token == NULL) return -EINVAL;
    vesk_persist_lock();
    apply_deadline_now();
    int rc = 0;
    int reason = (int)s->reason;
    // Resume is allowed while preparing or prepared, or after a commit of a reason that wrote
    // nothing; COMMITTING, RECOVERY_REQUIRED and the other COMMITTED cases give -1. The epoch bump
    // stales the token, so a later commit with it is refused, and a running prepare stops at its
    // next still_current_locked check.
    if (token->vesk_epoch != s->epoch) {
        rc = -ESTALE;
    } else if (s->phase == VESK_PERSIST_PREPARING || s->phase == VESK_PERSIST_PREPARED ||
               (s->phase == VESK_PERSIST_COMMITTED && commit_wrote_nothing(s->reason))) {
        // After a commit there is nothing to drop: only a reset builds a stage, and a reset is
        // never resumed from COMMITTED.
        if (s->phase != VESK_PERSIST_COMMITTED) drop_stage_locked();
        s->phase = VESK_PERSIST_RUNNING;
        s->epoch++;
        s->lifecycle_error = 0;
        vesk_persist_broadcast();
        vesk_log_printf(VESK_LOG_DETAIL, "persist.resume", "epoch=%llu reason=%d resumed", ull(token->vesk_epoch),
                        reason);
    } else {
        vesk_log_printf(VESK_LOG_ERROR, "persist.resume", "epoch=%llu reason=%d rejected: past point of no return",
                        ull(token->vesk_epoch), reason);
        rc = -1;
    }
    vesk_persist_unlock();
    return rc;
}

void vesk_persist_abandon_pending(void)
{
    vesk_persist_lock();
    // Only sets the flag under the mutex; prepare refuses while it is set. The log line is written
    // after the mutex is released.
    s->abandoned = 1;
    vesk_persist_broadcast();
    vesk_persist_unlock();
    vesk_log_printf(VESK_LOG_ERROR, "persist", "pending settings abandoned: powering off without saving");
}

void vesk_persist_keep_pending(void)
{
    vesk_persist_lock();
    // The old value is read under the mutex, so the log line appears only when the flag actually
    // went from set to clear; a second call in a row logs nothing.
    const int was = s->abandoned;
    s->abandoned = 0;
    vesk_persist_broadcast();
    vesk_persist_unlock();
    if (was) vesk_log_printf(VESK_LOG_ERROR, "persist", "power stayed on: pending settings kept and saved as usual");
}

/* ---- the prepare, on the worker --------------------------------------- */

static int in_drain_set(int store, vesk_persist_reason reason)
{
    // A reset drains only the EEPROM store, while every other reason drains all five. For example,
    // in_drain_set(VESK_PERSIST_PROFILES, VESK_PERSIST_RESET) is 0.
    return reason != VESK_PERSIST_RESET || store == VESK_PERSIST_EEPROM;
}

/* Ends a failed prepare when it is still the current one. */
static void prepare_failed(uint64_t epoch, int reason, int rc)
{
    vesk_persist_lock();
    // Acts only while this epoch is still preparing, so it does not override a resume or deadline
    // that already ended the prepare. The epoch bump stales the caller's token.
    if (s->epoch == epoch && s->phase == VESK_PERSIST_PREPARING) {
        s->phase = VESK_PERSIST_RUNNING;
        s->epoch++;
        s->lifecycle_error = rc;
        drop_stage_locked();
        vesk_persist_broadcast();
        vesk_log_printf(VESK_LOG_ERROR, "persist.prepare", "epoch=%llu reason=%d failed rc=%d", ull(epoch), reason, rc);
    }
    vesk_persist_unlock();
}

/* Caller holds the mutex: still the prepare of this epoch? */
static int still_current_locked(uint64_t epoch)
{
    apply_deadline_now();
    return s->epoch == epoch && s->phase == VESK_PERSIST_PREPARING;
}

static uint64_t step_until(void)
{
    uint64_t next = vesk_persist_mono_ms() + PREPARE_STEP_MS;
    // Each wait lasts at most PREPARE_STEP_MS and never past the deadline. For example, at
    // now=1000 with a deadline of 1010 it waits until 1010, not 1020.
    return next < s->prepare_deadline_ms ? next : s->prepare_deadline_ms;
}

// Runs in three steps: wait for open edit sections to close, write the dirty stores of the drain
// set, then build the reset stage. Between steps it checks still_current_locked and returns
// silently once a resume, failure or deadline has ended this epoch.
void vesk_persist_run_prepare(void)
{
    vesk_persist_lock();
    uint64_t epoch = s->epoch;
    vesk_persist_reason reason = s->reason;
    // The request is copied under the mutex because the stage build below runs on it without the
    // lock.
    vesk_persist_request request = s->request;
    vesk_log_printf(VESK_LOG_DETAIL, "persist.prepare", "epoch=%llu reason=%d begin", ull(epoch), (int)reason);
    // The drain waits for every edit section to end, since an open section can still dirty stores.
    // Each wait ends on a broadcast or after at most PREPARE_STEP_MS.
    while (s->outstanding_edits > 0) {
        if (!still_current_locked(epoch)) {
            vesk_persist_unlock();
            return;
        }
        vesk_persist_wait_until(step_until());
    }
    if (!still_current_locked(epoch)) {
        vesk_persist_unlock();
        return;
    }
    vesk_persist_unlock();
    vesk_test_checkpoint("prepare:edits-drained");
    vesk_test_delay_point("prepare:edits-drained");

    vesk_persist_lock();
    for (int i = 0; i < VESK_PERSIST_STORE_COUNT; i++) {
        if (!in_drain_set(i, reason) || !vesk_persist_store_dirty_locked(i)) continue;
        // Forces a write now and clears hold, so a store held back after an earlier failed write
        // gets one fresh attempt instead of waiting for a newer change.
        s->stores[i].force = 1;
        s->stores[i].hold = 0;
    }
    vesk_persist_unlock();

    for (;;) {
        int attempted = 0;
        for (int i = 0; i < VESK_PERSIST_STORE_COUNT; i++) {
            if (!in_drain_set(i, reason)) continue;
            vesk_persist_lock();
            // Dirtiness is re-read for each store under the mutex because setters can mark stores
            // between attempts; each write runs with no lock held.
            int due = vesk_persist_store_dirty_locked(i) && !s->stores[i].hold;
            vesk_persist_unlock();
            if (!due) continue;
            vesk_persist_attempt(i);
            attempted = 1;
        }
        vesk_persist_lock();
        if (!still_current_locked(epoch)) {
            vesk_persist_unlock();
            return;
        }
        int failed = 0, dirty = 0;
        for (int i = 0; i < VESK_PERSIST_STORE_COUNT; i++) {
            if (!in_drain_set(i, reason) || !vesk_persist_store_dirty_locked(i)) continue;
            dirty = 1;
            // The lowest-numbered dirty store with a recorded error decides the failure, and its
            // positive errno is negated. For example, error EIO makes the prepare fail with -EIO.
            if (s->stores[i].error != 0 && failed == 0) failed = -s->stores[i].error;
        }
        // The loop sleeps only when stores remain dirty but none was attempted in this pass;
        // otherwise it retries at once. It leaves only when the set is clean, a store failed, or
        // the epoch is no longer current.
        if (failed == 0 && dirty && !attempted) vesk_persist_wait_until(step_until());
        vesk_persist_unlock();
        if (failed != 0) {
            prepare_failed(epoch, (int)reason, failed);
            return;
        }
        if (!dirty) break;
    }

    vesk_reset_stage stage;
    memset(&stage, 0, sizeof stage);
    if (reason == VESK_PERSIST_RESET) {
        int rc = vesk_reset_stage_build(&request, epoch, &stage);
        if (rc < 0) {
            // The directory the build recorded is removed even though the build failed, before the
            // prepare is ended.
            vesk_reset_stage_remove(stage.dir);
            prepare_failed(epoch, (int)reason, rc);
            return;
        }
    }
    vesk_persist_lock();
    if (still_current_locked(epoch)) {
        // Ownership of the stage's directory passes to the service state here; if the prepare was
        // ended meanwhile, the directory is removed below.
        s->stage = stage;
        s->phase = VESK_PERSIST_PREPARED;
        vesk_persist_broadcast();
        vesk_persist_unlock();
        vesk_test_checkpoint("prepare:prepared");
        vesk_log_printf(VESK_LOG_DETAIL, "persist.prepare", "epoch=%llu reason=%d prepared", ull(epoch), (int)reason);
        return;
    }
    vesk_persist_unlock();
    vesk_reset_stage_remove(stage.dir);
}

/* ---- the commit, on the worker ---------------------------------------- */

typedef enum { OUT_COMMITTED, OUT_CANCELLED, OUT_RECOVERY } commit_outcome;

/* Whether a manifest might exist after its write failed. */
static int manifest_absent(void)
{
    const char *forced = getenv("VESK_PERSIST_TEST_MANIFEST_ACCESS_ERRNO");
    // A non-empty VESK_PERSIST_TEST_MANIFEST_ACCESS_ERRNO replaces the access check with its
    // errno. Otherwise the manifest counts as absent only when access fails with ENOENT; any other
    // error, such as EACCES, counts as possibly present and leads to recovery.
    if (forced != NULL && *forced != '\0') return atoi(forced) == ENOENT;
    return access(s->paths.manifest, F_OK) != 0 && errno == ENOENT;
}

static commit_outcome commit_reset(vesk_reset_stage *stage, int *rc)
{
    if (!stage->active) {
        *rc = -EINVAL;
        return OUT_CANCELLED;
    }
    *rc = vesk_reset_manifest_write("commit:reset-intent", &stage->manifest);
    // The intent manifest is written before the reset runs. If that write failed and the file is
    // surely absent, nothing changed and the commit is cancelled; if the file might exist,
    // recovery is required. Once the manifest is published, any failure of vesk_reset_run requires
    // recovery.
    if (*rc < 0) return manifest_absent() ? OUT_CANCELLED : OUT_RECOVERY;
    vesk_test_checkpoint("commit:reset-intent-published");
    *rc = vesk_reset_run(&stage->manifest);
    return *rc == 0 ? OUT_COMMITTED : OUT_RECOVERY;
}

void vesk_persist_run_commit(void)
{
    vesk_persist_lock();
    uint64_t epoch = s->epoch;
    vesk_persist_reason reason = s->reason;
    vesk_persist_request request = s->request;
    vesk_persist_hooks hooks = s->hooks;
    // Copies of the state let the hooks and the reset run with no lock held.
    vesk_reset_stage stage = s->stage;
    vesk_persist_unlock();
    vesk_log_printf(VESK_LOG_DETAIL, "persist.commit", "epoch=%llu reason=%d begin", ull(epoch), (int)reason);

    int rc = 0;
    commit_outcome out = OUT_COMMITTED;
    switch (reason) {
    case VESK_PERSIST_RESET:
        out = commit_reset(&stage, &rc);
        break;
    case VESK_PERSIST_FORMAT:
        rc = hooks.vesk_format_media ? hooks.vesk_format_media(hooks.vesk_context) : -ENOSYS;
        // For a format, -EBUSY or a missing hook (-ENOSYS) cancels back to RUNNING; any other
        // failure requires recovery.
        out = rc == 0 ? OUT_COMMITTED : (rc == -EBUSY || rc == -ENOSYS) ? OUT_CANCELLED : OUT_RECOVERY;
        break;
    case VESK_PERSIST_UPDATE:
        rc = hooks.vesk_install_update ? hooks.vesk_install_update(request.vesk_update_path, hooks.vesk_context)
                                       : -ENOSYS;
        // For an update, only -ECANCELED cancels. A missing hook gives -ENOSYS, which leads to
        // RECOVERY_REQUIRED with lifecycle_error -ENOSYS.
        out = rc == 0 ? OUT_COMMITTED : rc == -ECANCELED ? OUT_CANCELLED : OUT_RECOVERY;
        break;
    case VESK_PERSIST_PROCESS_EXIT:
        vesk_device_db_close();
        break;
    default:
        break; /* the prepare flushed every store */
    }
    // The stage directory is kept when recovery is required and removed in every other outcome.
    if (reason == VESK_PERSIST_RESET && out != OUT_RECOVERY) vesk_reset_stage_remove(stage.dir);

    vesk_persist_lock();
    // The outcome is applied only while the epoch is still this commit's.
    if (s->epoch == epoch) {
        if (reason == VESK_PERSIST_RESET && out != OUT_RECOVERY) memset(&s->stage, 0, sizeof s->stage);
        if (out == OUT_COMMITTED) {
            s->phase = VESK_PERSIST_COMMITTED;
            vesk_log_printf(VESK_LOG_DETAIL, "persist.commit", "epoch=%llu reason=%d durable", ull(epoch), (int)reason);
        } else if (out == OUT_CANCELLED) {
            s->phase = VESK_PERSIST_RUNNING;
            // The epoch bump makes completion on the old token return lifecycle_error instead of a
            // phase value.
            s->epoch++;
            s->lifecycle_error = rc;
            vesk_log_printf(VESK_LOG_ERROR, "persist.commit", "epoch=%llu reason=%d cancelled rc=%d", ull(epoch),
                            (int)reason, rc);
        } else {
            s->phase = VESK_PERSIST_RECOVERY_REQUIRED;
            // Falls back to -EIO when rc carries no negative errno.
            s->lifecycle_error = rc < 0 ? rc : -EIO;
            vesk_log_printf(VESK_LOG_ERROR, "persist.commit", "epoch=%llu reason=%d recovery_required rc=%d",
                            ull(epoch), (int)reason, rc);
        }
        vesk_persist_broadcast();
    }
    vesk_persist_unlock();
}
