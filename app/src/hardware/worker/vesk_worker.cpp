#include "vesk_worker.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/futex.h>
#include <poll.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "vesk_clock.h"

int vesk_worker_open(vesk_worker *w)
{
    __atomic_store_n(&w->stop, 0, __ATOMIC_SEQ_CST);
    if (pipe2(w->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        w->wake[0] = w->wake[1] = -1;
        return -1;
    }
    return 0;
}

void vesk_worker_stop(vesk_worker *w)
{
    __atomic_store_n(&w->stop, 1, __ATOMIC_SEQ_CST);
    syscall(SYS_futex, &w->stop, FUTEX_WAKE_PRIVATE, INT_MAX, NULL, NULL, 0);
    if (w->wake[1] >= 0) {
        const char one = 1;
        ssize_t n = write(w->wake[1], &one, 1);
        (void)n; /* a full pipe already says stop */
    }
}

void vesk_worker_close(vesk_worker *w)
{
    for (int &fd : w->wake) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

int vesk_worker_stopping(const vesk_worker *w) { return __atomic_load_n(&w->stop, __ATOMIC_SEQ_CST); }

/* The time from now to deadline, none left as zero. */
static struct timespec time_left(const struct timespec *deadline)
{
    struct timespec now, left = {0, 0};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t ns = ((int64_t)deadline->tv_sec - (int64_t)now.tv_sec) * 1000000000 +
                       ((int64_t)deadline->tv_nsec - (int64_t)now.tv_nsec);
    if (ns > 0) {
        left.tv_sec = (time_t)(ns / 1000000000);
        left.tv_nsec = (long)(ns % 1000000000);
    }
    return left;
}

/* One poll of fd (or none, -1) and the wake pipe until the absolute
 * CLOCK_MONOTONIC deadline (none when NULL); a signal restarts it for the
 * time that is left. */
static int worker_poll(vesk_worker *w, int fd, const struct timespec *deadline)
{
    for (;;) {
        if (vesk_worker_stopping(w)) return -1;
        struct pollfd fds[2] = {{w->wake[0], POLLIN, 0}, {fd, POLLIN, 0}};
        struct timespec left;
        if (deadline != NULL) left = time_left(deadline);
        int rc = ppoll(fds, fd >= 0 ? 2 : 1, deadline != NULL ? &left : NULL, NULL);
        if (rc < 0) {
            if (errno == EINTR) continue;
            return -2;
        }
        if (fds[0].revents != 0) return -1;
        if (fd >= 0 && fds[1].revents != 0) {
            if (fds[1].revents & POLLNVAL) {
                errno = EBADF;
                return -2;
            }
            return 1;
        }
        if (deadline != NULL && rc == 0) return 0;
    }
}

/* A sleep with nothing to watch but the stop waits on the stop flag itself
 * until the absolute CLOCK_MONOTONIC deadline (none when NULL): a stop wakes
 * it at once, and a wake-up that only keeps time polls no descriptor. 1 when
 * a stop ended it. */
static int worker_nap(vesk_worker *w, const struct timespec *deadline)
{
    for (;;) {
        if (vesk_worker_stopping(w)) return 1;
        /* The bitset wait takes an absolute time on the monotonic clock. */
        if (syscall(SYS_futex, &w->stop, FUTEX_WAIT_BITSET_PRIVATE, 0, deadline, NULL, FUTEX_BITSET_MATCH_ANY) != 0 &&
            errno == ETIMEDOUT)
            return vesk_worker_stopping(w);
        /* Woken, a signal, or the flag already changed: look again. */
    }
}

int vesk_worker_sleep(vesk_worker *w, int ms)
{
    if (ms < 0) return worker_nap(w, NULL);
    struct timespec deadline;
    vesk_deadline_in(&deadline, (uint64_t)ms);
    return worker_nap(w, &deadline);
}

int vesk_worker_tick(vesk_worker *w, int period_ms)
{
    struct timespec deadline;
    vesk_deadline_tick(&deadline, period_ms > 0 ? (uint32_t)period_ms : 0u);
    return worker_nap(w, &deadline);
}

int vesk_worker_wait(vesk_worker *w, int fd, int ms)
{
    if (ms < 0) return worker_poll(w, fd, NULL);
    struct timespec deadline;
    vesk_deadline_in(&deadline, (uint64_t)ms);
    return worker_poll(w, fd, &deadline);
}
