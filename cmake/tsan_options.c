/* ThreadSanitizer's defaults for every program of the thread-sanitizer tree:
 * the first report ends the program with a status of its own, so a race can
 * never pass as a green test. TSAN_OPTIONS still adds to or overrides these,
 * and the sandbox passes it on. */
const char *__tsan_default_options(void);
const char *__tsan_default_suppressions(void);

const char *__tsan_default_options(void)
{
    return "halt_on_error=1:exitcode=66:second_deadlock_stack=1:history_size=4";
}

/* Races known and owned by work under way, each to go with its mend; no
 * other entry belongs here. Each is matched by a function on either side
 * of the race or by the global it is on.
 * - The rangefinder's hand-over of a range to the ballistic thread and the
 *   ballistic result (distance_now, ballistics_refresh, the source flag,
 *   the request) are written without a lock; they go with the ballistic
 *   thread's rework. The rangefinder test polls those fields (settled).
 * - sightd's queue client clears its record at shutdown while a bus thread
 *   still sends; it goes with the client's move onto the shared one. */
const char *__tsan_default_suppressions(void)
{
    return "race:PthreadBallisticCalculation\n"
           "race:vesk_ballistics_request\n"
           "race:lrf_do_ballistics\n"
           "race:settled\n"
           "race:Qel_DeinitMsgEvent\n";
}
