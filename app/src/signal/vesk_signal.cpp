#include "vesk_signal.h"

int quit = 0;
/* Set by the signal handler, read by the coordinator thread: lock-free, so
 * the handler may store it. */
std::atomic<int> vesk_exit_requested{0};

void vesk_signal_handler(int sig)
{
    (void)sig;
    vesk_exit_requested = 1;
}

void signal_init(void)
{
    signal(SIGINT, vesk_signal_handler);
    signal(SIGTERM, vesk_signal_handler);
    /* A console whose reader went away (a closed pipe) fails the echo with
     * EPIPE, which the logger counts; it must not end the service. */
    signal(SIGPIPE, SIG_IGN);
}

int vesk_signal_consume_exit(void)
{
    /* Two signals before the coordinator polls are one request. */
    return vesk_exit_requested.exchange(0) != 0;
}

int is_signal_exit(void) { return __atomic_load_n(&quit, __ATOMIC_SEQ_CST); }
