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
 * - qel_dev_status, sightd's device record, and g_stDeviceInfo, the device
 *   information the phone reads, are read and written by every module
 *   thread without a lock: each record needs one owner (a lock, or a single
 *   writing thread) before its races can be mended one by one. */
const char *__tsan_default_suppressions(void)
{
    return "race:qel_dev_status\n"
           "race:g_stDeviceInfo\n";
}
