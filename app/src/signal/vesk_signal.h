// Signals never stop sightd by themselves: the handler only notes the
// request, and the lifecycle coordinator turns it into an orderly shutdown
// that ends by setting the quit flag.
#pragma once

#include <signal.h>

#include <atomic>

/* 1 once the lifecycle coordinator has decided that the process ends. */
extern int quit;
/* Set by the signal handler; consumed by the lifecycle coordinator. */
extern std::atomic<int> vesk_exit_requested;

/* Installs vesk_signal_handler for SIGINT and SIGTERM and ignores SIGPIPE;
 * called before the logger starts its console thread. */
void signal_init(void);
void vesk_signal_handler(int sig);
/* 1 (and clears the request) when a signal arrived since the last call. */
int vesk_signal_consume_exit(void);
/* The quit flag, polled by worker loops. */
int is_signal_exit(void);
