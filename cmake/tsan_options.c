/* ThreadSanitizer's defaults for every program of the thread-sanitizer tree:
 * the first report ends the program with a status of its own, so a race can
 * never pass as a green test. TSAN_OPTIONS still adds to or overrides these,
 * and the sandbox passes it on. */
const char *__tsan_default_options(void);

const char *__tsan_default_options(void)
{
    return "halt_on_error=1:exitcode=66:second_deadlock_stack=1:history_size=4";
}
