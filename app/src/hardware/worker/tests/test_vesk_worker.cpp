// Stoppable waits: a stop ends them at once, a signal never does.
#include "vesk_worker.h"

#include "vesk_clock.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

void on_usr1(int) {}

/* SIGUSR1 caught without SA_RESTART, so that it breaks into a wait (EINTR). */
void catch_usr1()
{
    struct sigaction sa = {};
    sa.sa_handler = on_usr1;
    ASSERT_EQ(sigaction(SIGUSR1, &sa, nullptr), 0);
}

long long ms_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

TEST(Worker, ASignalDoesNotEndAWait)
{
    catch_usr1();
    vesk_worker w = VESK_WORKER_INIT;
    ASSERT_EQ(vesk_worker_open(&w), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::atomic<int> result{99};
    std::atomic<bool> waiting{false};
    std::thread t([&] {
        waiting = true;
        result = vesk_worker_wait(&w, fds[0], 5000);
    });
    while (!waiting) usleep(1000);
    for (int i = 0; i < 5; i++) {
        usleep(20 * 1000);
        pthread_kill(t.native_handle(), SIGUSR1);
    }
    EXPECT_EQ(result.load(), 99) << "a signal ended the wait";
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    t.join();
    EXPECT_EQ(result.load(), 1);

    /* A sleep broken into by signals still lasts its time. */
    auto t0 = std::chrono::steady_clock::now();
    std::atomic<bool> slept{false};
    std::thread s([&] {
        vesk_worker_sleep(&w, 200);
        slept = true;
    });
    usleep(30 * 1000);
    pthread_kill(s.native_handle(), SIGUSR1);
    s.join();
    EXPECT_GE(ms_since(t0), 195);
    close(fds[0]);
    close(fds[1]);
    vesk_worker_close(&w);
}

TEST(Worker, AStopEndsWaitsAndSleepsAtOnce)
{
    vesk_worker w = VESK_WORKER_INIT;
    ASSERT_EQ(vesk_worker_open(&w), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::atomic<int> waited{99}, slept{99};
    std::thread a([&] { waited = vesk_worker_wait(&w, fds[0], 60000); });
    std::thread b([&] { slept = vesk_worker_sleep(&w, 60000); });
    usleep(50 * 1000);
    auto t0 = std::chrono::steady_clock::now();
    vesk_worker_stop(&w);
    a.join();
    b.join();
    EXPECT_LT(ms_since(t0), 5000);
    EXPECT_EQ(waited.load(), -1);
    EXPECT_EQ(slept.load(), 1);
    EXPECT_TRUE(vesk_worker_stopping(&w));
    EXPECT_EQ(vesk_worker_sleep(&w, 10), 1);
    close(fds[0]);
    close(fds[1]);
    vesk_worker_close(&w);
}

/* A tick never ends before the shared instant, even when signals break
 * into it; a stop ends it at once. */
TEST(Worker, ATickEndsOnTheSharedInstantOrAtTheStop)
{
    catch_usr1();
    vesk_worker w = VESK_WORKER_INIT;
    ASSERT_EQ(vesk_worker_open(&w), 0);
    for (int period : {20, 40, 200}) {
        struct timespec due, now;
        vesk_deadline_tick(&due, (uint32_t)period);
        std::atomic<int> ticked{99};
        std::thread t([&] { ticked = vesk_worker_tick(&w, period); });
        pthread_kill(t.native_handle(), SIGUSR1);
        t.join();
        clock_gettime(CLOCK_MONOTONIC, &now);
        EXPECT_EQ(ticked.load(), 0) << period;
        EXPECT_TRUE(now.tv_sec > due.tv_sec || (now.tv_sec == due.tv_sec && now.tv_nsec >= due.tv_nsec))
            << period << " ms: woke before its tick";
    }
    std::atomic<int> ticked{99};
    std::thread t([&] { ticked = vesk_worker_tick(&w, 3600000); });
    usleep(20 * 1000);
    vesk_worker_stop(&w);
    t.join();
    EXPECT_EQ(ticked.load(), 1);
    vesk_worker_close(&w);
}

uint64_t mono_ns()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

/* Nor does it end a period after the call: started half a period past a
 * shared instant, it ends on the next one, half a period on. A sleep of a
 * whole period from the call would end at least half a period past that
 * instant, whatever the scheduler does; the tick may be late by almost as
 * much before the test calls it wrong. The period is long so that a loaded
 * host's wake-up latency stays far inside that. */
TEST(Worker, ATickStartedBetweenInstantsEndsOnTheNextOne)
{
    catch_usr1();
    vesk_worker w = VESK_WORKER_INIT;
    ASSERT_EQ(vesk_worker_open(&w), 0);
    const int period_ms = 1000;
    const uint64_t period = (uint64_t)period_ms * 1000000u;
    std::atomic<uint64_t> called{0}, woke{0};
    std::atomic<int> ticked{99};
    for (int tries = 0; tries < 5; tries++) {
        struct timespec half;
        vesk_deadline_tick(&half, (uint32_t)period_ms);
        half.tv_nsec += (long)(period / 2);
        if (half.tv_nsec >= 1000000000L) {
            half.tv_sec++;
            half.tv_nsec -= 1000000000L;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &half, nullptr) == EINTR) {}
        std::thread t([&] {
            called = mono_ns();
            ticked = vesk_worker_tick(&w, period_ms);
            woke = mono_ns();
        });
        usleep(100 * 1000);
        pthread_kill(t.native_handle(), SIGUSR1);
        t.join();
        /* Called late (a busy host): the call may have fallen past the
         * instant the test expects; try again. */
        if (called % period >= period / 2 && called % period <= period * 3 / 4) break;
    }
    const uint64_t phase = called % period, instant = called - phase + period;
    ASSERT_TRUE(phase >= period / 2 && phase <= period * 3 / 4) << "never called in the third quarter of a period";
    EXPECT_EQ(ticked.load(), 0);
    EXPECT_GE(woke.load(), instant) << "woke before the instant";
    EXPECT_LT(woke.load(), instant + period / 2)
        << "woke " << (woke - called) / 1000000 << " ms after the call, " << (woke - instant) / 1000000
        << " ms past the instant: a period after the call, not on the instant";
    vesk_worker_close(&w);
}

TEST(Worker, AWaitWithoutTimeOutEndsOnInputOrStop)
{
    vesk_worker w = VESK_WORKER_INIT;
    ASSERT_EQ(vesk_worker_open(&w), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::atomic<int> waited{99};
    std::thread reader([&] { waited = vesk_worker_wait(&w, fds[0], -1); });
    usleep(50 * 1000);
    EXPECT_EQ(waited.load(), 99); /* still waiting: no time-out */
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    reader.join();
    EXPECT_EQ(waited.load(), 1);
    char c;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    std::thread stopped([&] { waited = vesk_worker_wait(&w, fds[0], -1); });
    usleep(20 * 1000);
    vesk_worker_stop(&w);
    stopped.join();
    EXPECT_EQ(waited.load(), -1);
    close(fds[0]);
    close(fds[1]);
    vesk_worker_close(&w);
}

TEST(Worker, TimeOutAndBadDescriptor)
{
    vesk_worker w = VESK_WORKER_INIT;
    ASSERT_EQ(vesk_worker_open(&w), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(vesk_worker_wait(&w, fds[0], 20), 0);
    close(fds[0]);
    EXPECT_EQ(vesk_worker_wait(&w, fds[0], 20), -2);
    close(fds[1]);
    vesk_worker_close(&w);
}

} // namespace
