/*
 * Runs the rangefinder's serial side. Qel_LaserInit leaves the module powered off, opens and sets
 * up the UART line, starts the worker through vesk_lrf_start, and then starts a receive thread
 * that polls both the line and a wake pipe. The thread feeds every byte it reads into the frame
 * assembler, whose callback posts each complete frame to the worker as an event. GUI distance
 * requests arrive through notifier_laser on the command bus. laser_enable sequences the power
 * request and pin functions for on and off. Qel_laserExit wakes the thread through the pipe, joins
 * it, stops the worker and closes line and pipe, in that order.
 */
#include "laser.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "gpio.h"
#include "qel_dev_status.h"
#include "qel_power.h"
#include "uart.h"
#include "vesk_board.h"
#include "vesk_clock.h"
#include "vesk_frame.h"
#include "vesk_log.h"
#include "vesk_lrf_proto.h"
#include "vesk_lrf_worker.h"
#include "vesk_signal.h"

#define LRF_TAG_POWER "lrf.power"
#define LRF_TAG_INIT "lrf.init"
#define LRF_TAG_RX "lrf.rx"
#define LRF_TAG_RX_RAW "lrf.rx.raw"

/* Power-control device: write-direction requests of group 0x17 whose
 * argument the driver reads as 8 bytes. */
#define LRF_POWER_SERIAL 9
#define LRF_POWER_LASER 10
#define LRF_PIN_TOOL "/usrdata/bin/ar_boardinfo"
static const int lrf_pins[2] = {113, 114};
#define LRF_CHARGE_MS 400
#define LRF_ERROR_PAUSE_MS 200
#define LRF_POLL_MS 1000

int laserFd = -1;
int laser_wake_fd[2] = {-1, -1};
pthread_t mPthreadRcvLaser;
static int lrf_rx_started;
static std::atomic<int> lrf_rx_stop;

extern char **environ;

/* A sleep that signals do not cut short. */
static void lrf_sleep_ms(unsigned ms)
{
    // nanosleep writes the remaining time back into left, so after a signal the wait resumes for
    // what is left only: 400 ms cut at 150 ms sleeps the other 250.
    struct timespec left = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

static int lrf_power_ctrl(unsigned nr, int value) { return Power_Ctrl_IO(VESK_BOARD_HW_REQUEST(nr), value); }

/* Switches one pin between its serial function (1) and plain GPIO (0). */
static int lrf_pin_tool(int pin, int value)
{
    char pin_text[8], value_text[4];
    snprintf(pin_text, sizeof pin_text, "%d", pin);
    snprintf(value_text, sizeof value_text, "%d", value);
    char *argv[] = {(char *)"ar_boardinfo", (char *)"-M", (char *)"pinmux", (char *)"-W", pin_text, value_text, NULL};
    pid_t pid;
    // posix_spawn returns its error number instead of setting errno, so that number is negated
    // directly; the child gets this process's environment.
    int rc = posix_spawn(&pid, LRF_PIN_TOOL, NULL, NULL, argv, environ);
    if (rc != 0) {
        vesk_log_printf(VESK_LOG_ERROR, LRF_TAG_POWER, "posix_spawn(%s) failed: %s", LRF_PIN_TOOL, strerror(rc));
        return -rc;
    }
    int status;
    // waitpid is retried on EINTR so that a signal neither leaves the child unreaped nor loses its
    // status.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        vesk_log_printf(VESK_LOG_ERROR, LRF_TAG_POWER, "waitpid(ar_boardinfo) failed: %s", strerror(err));
        return -err;
    }
    // A tool killed by a signal and a tool exiting non-zero both count as failure; the raw status
    // is logged and -EIO returned.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        vesk_log_printf(VESK_LOG_ERROR, LRF_TAG_POWER, "ar_boardinfo -W %s %s failed, status=0x%x", pin_text,
                        value_text, (unsigned)status);
        return -EIO;
    }
    return 0;
}

static int lrf_power_on(void)
{
    // Power comes first, then the pins are unexported (EINVAL is tolerated) and given their serial
    // function; the first failing step ends the sequence with its error.
    if (lrf_power_ctrl(LRF_POWER_LASER, 1) < 0) return -EIO;
    for (int pin : lrf_pins) {
        if (gpio_unexport(pin) < 0 && errno != EINVAL) return -errno;
    }
    for (int pin : lrf_pins) {
        int rc = lrf_pin_tool(pin, 1);
        if (rc != 0) return rc;
    }
    // The pause follows the pin switch, so anything run after lrf_power_on starts LRF_CHARGE_MS
    // after the pins changed.
    lrf_sleep_ms(LRF_CHARGE_MS);
    return 0;
}

/* Every step runs, so that a failure half-way still leaves the pins low. */
static int lrf_power_off(void)
{
    // first keeps only the earliest error, so a failed power request is what the caller sees even
    // when pin steps fail too.
    int first = 0;
    if (lrf_power_ctrl(LRF_POWER_LASER, 0) < 0) first = -EIO;
    for (int pin : lrf_pins) {
        int rc = lrf_pin_tool(pin, 0);
        if (rc != 0 && first == 0) first = rc;
    }
    for (int pin : lrf_pins) {
        int rc = 0;
        // EBUSY from export is accepted, so a pin that is already exported still gets its
        // direction and its low level.
        if (gpio_export(pin) < 0 && errno != EBUSY) rc = -errno;
        if (rc == 0 && gpio_set_direction(pin, 1) < 0) rc = -errno;
        if (rc == 0 && gpio_set_value(pin, 0) < 0) rc = -errno;
        if (rc != 0 && first == 0) first = rc;
    }
    return first;
}

int laser_enable(int on) { return on ? lrf_power_on() : lrf_power_off(); }

/* ---- receive thread ------------------------------------------------------ */

/* Error lines of the receive thread, at most one per second. */
static void laser_log_rate_limited(const char *text)
{
    // Only the receive thread calls this, so the statics need no lock. Both comparisons hold only
    // when the two readings share one whole second, so the first line of each second is written
    // and later ones in that second are dropped.
    static int written;
    static time_t last_second;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (written && now.tv_sec - last_second < 1 && last_second - now.tv_sec < 1) return;
    written = 1;
    last_second = now.tv_sec;
    vesk_log_printf(VESK_LOG_ERROR, LRF_TAG_RX, "%s", text);
}

static void lrf_on_frame(void *ctx, const vesk_lrf_frame *frame, const uint8_t *raw, size_t len)
{
    (void)ctx;
    // Each assembled frame is logged in full and handed to the worker as a FRAME event; ctx is
    // unused because the commit calls pass NULL.
    vesk_log_hex(LRF_TAG_RX, raw, len, 1);
    vesk_lrf_event ev;
    memset(&ev, 0, sizeof ev);
    ev.kind = VESK_LRF_EV_FRAME;
    ev.frame = *frame;
    vesk_lrf_post(&ev);
}

static void lrf_drain_wake(void)
{
    char sink[16];
    // The read end is non-blocking, so this loop stops once the pipe is empty instead of waiting
    // for more.
    while (read(laser_wake_fd[0], sink, sizeof sink) > 0) {}
}

/* One read into the assembly buffer; 0 to poll again, -1 to leave. */
static int lrf_read_once(vesk_lrf_rx *rx)
{
    for (;;) {
        int forced;
        // room is what the assembler can take at buf+count; forced marks a full buffer that had to
        // resynchronise to make room, and that is logged at most once a second.
        size_t room = vesk_lrf_rx_room(rx, &forced);
        if (forced) laser_log_rate_limited("receive buffer full, forcing resync");
        ssize_t n = read(laserFd, rx->buf + rx->count, room);
        if (n > 0) {
            vesk_log_hex(LRF_TAG_RX_RAW, rx->buf + rx->count, (size_t)n, (int)n);
            // Each commit carries the monotonic time of the read in ms, the same clock the
            // quiet-line commit in the thread uses.
            vesk_lrf_rx_commit(rx, (size_t)n, vesk_mono_ms(), lrf_on_frame, NULL);
            return 0;
        }
        // A zero-length read is paced by LRF_ERROR_PAUSE_MS so that a line returning 0 again and
        // again does not spin the thread.
        if (n == 0) {
            laser_log_rate_limited("read: zero-length read");
            lrf_sleep_ms(LRF_ERROR_PAUSE_MS);
            return 0;
        }
        // EINTR retries the read at once; EAGAIN goes back to poll, since the line had nothing
        // after all.
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        // EBADF means laserFd no longer names an open file: lrf_rx_stop is set and -1 ends the
        // thread's loop.
        if (errno == EBADF) {
            vesk_log_printf(VESK_LOG_ERROR, LRF_TAG_RX, "read: bad file descriptor, receive thread exiting");
            lrf_rx_stop = 1;
            return -1;
        }
        laser_log_rate_limited("read error");
        lrf_sleep_ms(LRF_ERROR_PAUSE_MS);
        return 0;
    }
}

static void *PthreadRcvLaserCallback(void *arg)
{
    (void)arg;
    // The assembly state is reset each time the thread starts, so bytes left from an earlier run
    // never join frames of a new one.
    static vesk_lrf_rx rx;
    rx = vesk_lrf_rx{};
    while (!lrf_rx_stop && !is_signal_exit()) {
        struct pollfd fds[2] = {{laserFd, POLLIN, 0}, {laser_wake_fd[0], POLLIN, 0}};
        // The one-second timeout bounds how long lrf_rx_stop or a signal exit can go unnoticed,
        // for example when the wake byte could not be written.
        int ready = poll(fds, 2, LRF_POLL_MS);
        if (ready < 0) {
            if (errno == EINTR) continue;
            if (errno == EBADF) {
                vesk_log_printf(VESK_LOG_ERROR, LRF_TAG_RX, "poll: bad file descriptor, receive thread exiting");
                break;
            }
            laser_log_rate_limited("poll error");
            lrf_sleep_ms(LRF_ERROR_PAUSE_MS);
            continue;
        }
        if (ready == 0) {
            /* A quiet line: a partial frame held since before the silence
             * was torn, and frames behind its start byte are taken now. */
            vesk_lrf_rx_commit(&rx, 0, vesk_mono_ms(), lrf_on_frame, NULL);
            continue;
        }
        // The wake pipe is checked before the line, so an exit request wins even when data is
        // waiting; a hang-up or error on the pipe also ends the thread.
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            lrf_drain_wake();
            break;
        }
        if (fds[0].revents & POLLNVAL) {
            vesk_log_printf(VESK_LOG_ERROR, LRF_TAG_RX, "poll: bad file descriptor, receive thread exiting");
            break;
        }
        // Error and hang-up on the line go on to read, so its errno decides what happens; other
        // line events just wait for the next poll.
        if (!(fds[0].revents & (POLLIN | POLLERR | POLLHUP))) continue;
        if (lrf_read_once(&rx) < 0) break;
    }
    vesk_log_printf(VESK_LOG_DETAIL, LRF_TAG_RX, "thread exit!");
    return NULL;
}

/* ---- service ------------------------------------------------------------- */

static void lrf_close_pipe(void)
{
    for (int &fd : laser_wake_fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

static void lrf_close_line(void)
{
    if (laserFd >= 0) uart_close(laserFd);
    laserFd = -1;
}

static int lrf_open_pipe(void)
{
    // Both ends are non-blocking and close on exec; on failure they are reset to -1 so that the
    // close and exit paths skip them.
    if (pipe2(laser_wake_fd, O_CLOEXEC | O_NONBLOCK) != 0) {
        laser_wake_fd[0] = laser_wake_fd[1] = -1;
        return -1;
    }
    return 0;
}

int Qel_LaserInit(const char *device, event_handle *ui_bus, event_handle *cmd_bus)
{
    // The module starts powered off and its status is published as disabled, whatever an earlier
    // run left behind.
    if (laser_enable(0) != 0) vesk_log_printf(VESK_LOG_ERROR, LRF_TAG_INIT, "laser_enable(0) failed");
    vesk_dev_set(qel_dev_status.s8LaserEnable, 0);

    laserFd = uart_open(device);
    if (laserFd < 0) {
        vesk_log_printf(VESK_LOG_ERROR, LRF_TAG_INIT, "open %s failed!", device);
        return -1;
    }
    // 115200 baud, 8 data bits, no parity, one stop bit.
    int rc = uart_set(laserFd, 115200, 0, 8, 'N', 1);
    if (rc != 0) {
        vesk_log_printf(VESK_LOG_ERROR, LRF_TAG_INIT, "uart set failed!");
        lrf_close_line();
        return rc;
    }
    // LRF_CHARGE_MS passes after the line is set up and before the serial power request, whose
    // result is not checked.
    lrf_sleep_ms(LRF_CHARGE_MS);
    lrf_power_ctrl(LRF_POWER_SERIAL, 1);

    if (lrf_open_pipe() != 0) {
        vesk_log_printf(VESK_LOG_ERROR, LRF_TAG_INIT, "wake pipe failed!");
        lrf_close_line();
        return -1;
    }
    vesk_lrf_settings settings;
    vesk_lrf_settings_from_config(&settings);
    // From here on, each failure closes what the earlier steps opened, in reverse order.
    if (vesk_lrf_start(laserFd, ui_bus, &settings) != 0) {
        vesk_log_printf(VESK_LOG_ERROR, LRF_TAG_INIT, "vesk_lrf_start failed!");
        lrf_close_pipe();
        lrf_close_line();
        return -1;
    }
    // lrf_rx_stop is cleared before the thread starts, since an earlier exit or EBADF may have
    // left it set.
    lrf_rx_stop = 0;
    if (pthread_create(&mPthreadRcvLaser, NULL, PthreadRcvLaserCallback, NULL) != 0) {
        vesk_log_printf(VESK_LOG_ERROR, LRF_TAG_INIT, "PthreadRcvLaserCallback failed!");
        vesk_lrf_stop();
        lrf_close_pipe();
        lrf_close_line();
        return -1;
    }
    // lrf_rx_started tells Qel_laserExit there is a thread to join; if the registration below
    // fails, the thread and worker keep running until Qel_laserExit stops them.
    lrf_rx_started = 1;
    if (event_receive_register(cmd_bus, notifier_laser, NULL) != 0) {
        vesk_log_printf(VESK_LOG_ERROR, LRF_TAG_INIT, "notifier_laser faild");
        return -1;
    }
    return 0;
}

void Qel_laserExit(void)
{
    // If the wake byte cannot be written, the stop flag is set instead, and the thread sees it
    // within one poll timeout.
    if (laser_wake_fd[1] >= 0) {
        const char one = 1;
        if (write(laser_wake_fd[1], &one, 1) < 0) lrf_rx_stop = 1;
    }
    // The thread is joined before the line and pipe are closed, so it never polls or reads
    // descriptors that are being closed.
    if (lrf_rx_started) {
        pthread_join(mPthreadRcvLaser, NULL);
        lrf_rx_started = 0;
    }
    vesk_lrf_stop();
    lrf_close_line();
    lrf_close_pipe();
}

void notifier_laser(event_handle *handle, void *cb_data, int evtype, const void *evdata, int size)
{
    (void)handle;
    (void)cb_data;
    // Only distance requests with a non-empty payload go on to the worker.
    if (evtype != SUB_NOTIFIER_DISTANCE || evdata == NULL || size <= 0) return;
    vesk_lrf_request_from_gui((const uint8_t *)evdata, (size_t)size);
}
