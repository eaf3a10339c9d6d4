// The monotonic clock and deadlines.
#include "vesk_clock.h"

#define NS_PER_MS 1000000ull
#define NS_PER_S 1000000000ull

// Whole seconds times 1000 plus the nanoseconds truncated to whole milliseconds: 5 s and 999999999
// ns give 5999.
uint64_t vesk_mono_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / NS_PER_MS;
}

void vesk_deadline_at(struct timespec *deadline, uint64_t at_ms)
{
    deadline->tv_sec = (time_t)(at_ms / 1000u);
    deadline->tv_nsec = (long)((at_ms % 1000u) * NS_PER_MS);
}

void vesk_deadline_in(struct timespec *deadline, uint64_t ms)
{
    clock_gettime(CLOCK_MONOTONIC, deadline);
    // Both addends are below one second, so ns stays below two seconds and carries at most one: at
    // x.7 s plus 1999 ms, ns is 1699000000, tv_sec gains 1 + 1 and tv_nsec becomes 699000000.
    uint64_t ns = (uint64_t)deadline->tv_nsec + (ms % 1000u) * NS_PER_MS;
    deadline->tv_sec += (time_t)(ms / 1000u + ns / NS_PER_S);
    deadline->tv_nsec = (long)(ns % NS_PER_S);
}

void vesk_deadline_tick(struct timespec *deadline, uint32_t period_ms)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t period = (period_ms != 0 ? period_ms : 1u) * NS_PER_MS;
    // Rounding down and then adding one period keeps the tick strictly after now, even when now is
    // an exact multiple: 1.234 s with a 100 ms period gives 1.3 s.
    const uint64_t at = ((uint64_t)now.tv_sec * NS_PER_S + (uint64_t)now.tv_nsec) / period * period + period;
    deadline->tv_sec = (time_t)(at / NS_PER_S);
    deadline->tv_nsec = (long)(at % NS_PER_S);
}

int vesk_cond_init_monotonic(pthread_cond_t *cond)
{
    pthread_condattr_t attr;
    int rc = pthread_condattr_init(&attr);
    if (rc != 0) return rc;
    rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (rc == 0) rc = pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
    return rc;
}
