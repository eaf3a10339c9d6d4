#include <errno.h>
#include <stdio.h>

#include "vesk_log.h"
#include "vesk_msg.h"
#include "vesk_msgq_client.h"

static int length_ok(const uint8_t *frame, uint32_t length)
{
    return length <= VESK_FRAME_MAX && (frame != NULL || length == 0);
}

static void print_bytes(const char *format, const uint8_t *frame, uint32_t length)
{
    for (uint32_t i = 0; frame != NULL && i < length; i++) printf(format, frame[i]);
    printf("\n");
}

/* Queue 12345 is shared by every reader. Records for a peer that is not
 * running (the HTTP daemon and the BLE service are often absent) would stay
 * there until the queue is full and the GUI's own frames fail. So while the
 * queue is more than half full, each new record for such a peer first takes
 * out that peer's oldest waiting record: its records can never hold more
 * than half the queue, a peer that drains loses nothing, and one that comes
 * up late still finds the most recent reports.
 * The media process reads as long as it runs, and its boot settings must
 * wait for it, so its records are only taken out when the queue is full
 * and a frame for the GUI would be lost: a media process that stopped
 * reading (told the power goes off, and the power stayed on) must not
 * leave every request of the GUI unanswered for the rest of the run. */
typedef struct {
    long mtype;
    const char *name;
    /* Nothing starts or watches the HTTP daemon and the BLE service: on a
     * unit either is often not running, or comes up late. Their evictions
     * are the usual case and stay out of the shooter's error log (kept in
     * debug mode). A media process that stops reading is a fault: an error. */
    vesk_log_level level;
    int evicting;     /* logged once per run of evictions */
    uint64_t evicted; /* records dropped to keep room, over the run */
} vesk_msg_absent_peer;

static vesk_msg_absent_peer s_http = {MSG_TYPE_FOR_HTTPD, "HTTP daemon", VESK_LOG_DETAIL, 0, 0};
static vesk_msg_absent_peer s_ble = {MSG_TYPE_FOR_BLE, "BLE service", VESK_LOG_DETAIL, 0, 0};
static vesk_msg_absent_peer s_media = {MSG_TYPE_FOR_MEDIA, "media process", VESK_LOG_ERROR, 0, 0};

/* 1 while the queue is more than half full. Below that, a run of
 * evictions of the peer is over, and what it cost is said once. */
static int queue_crowded(vesk_msg_absent_peer *peer)
{
    const int id = Qel_MsgEvent_SendQueue();
    size_t used = 0, limit = 0;
    if (id < 0 || vesk_msgq_fill(id, &used, &limit) != 0) return 0;
    if (used + MSGQ_TEXT_SIZE > limit / 2) return 1;
    if (__atomic_exchange_n(&peer->evicting, 0, __ATOMIC_RELAXED) != 0)
        vesk_log_printf(peer->level, "ipc", "%s reads again: %llu of its records dropped so far", peer->name,
                        (unsigned long long)__atomic_load_n(&peer->evicted, __ATOMIC_RELAXED));
    return 0;
}

/* Takes out the peer's oldest record, counted: 1 when there was one. */
static int evict_oldest(vesk_msg_absent_peer *peer)
{
    const int id = Qel_MsgEvent_SendQueue();
    if (id < 0 || vesk_msgq_drop_oldest(id, peer->mtype) != 0) return 0;
    const uint64_t evicted = __atomic_add_fetch(&peer->evicted, 1, __ATOMIC_RELAXED);
    /* What an absent peer lost is said when it reads again. */
    if (__atomic_exchange_n(&peer->evicting, 1, __ATOMIC_RELAXED) == 0)
        vesk_log_printf(peer->level, "ipc",
                        "%s is not reading its records: dropping its oldest to keep room (%llu dropped so far)",
                        peer->name, (unsigned long long)evicted);
    return 1;
}

static void make_room_for(vesk_msg_absent_peer *peer)
{
    if (queue_crowded(peer)) (void)evict_oldest(peer);
}

int vesk_msg_make_room_for_gui(void)
{
    vesk_msg_absent_peer *const others[] = {&s_media, &s_http, &s_ble};
    for (vesk_msg_absent_peer *peer : others)
        if (evict_oldest(peer)) return 1;
    return 0;
}

/* 1 when the record for a possibly absent peer was queued. */
static int send_to_peer(vesk_msg_absent_peer *peer, uint8_t type, uint32_t length, const uint8_t *frame)
{
    if (!length_ok(frame, length)) return 0;
    make_room_for(peer);
    return Qel_SendMsgEvent(peer->mtype, type, MSGQ_COMMAND_BY_APP, frame, length) == 0;
}

int Msgtext_App_To_Ui(uint8_t type, uint32_t length, const uint8_t *frame)
{
    int rc = -1;
    int err = EINVAL;
    if (length_ok(frame, length)) {
        rc = Qel_SendMsgEvent(MSG_TYPE_FOR_QTMENU, type, MSGQ_COMMAND_BY_APP, frame, length);
        err = errno;
        if (rc != 0 && err == EAGAIN && vesk_msg_make_room_for_gui()) {
            rc = Qel_SendMsgEvent(MSG_TYPE_FOR_QTMENU, type, MSGQ_COMMAND_BY_APP, frame, length);
            err = errno;
        }
    }
    vesk_log_ipc(vesk_msg_tags[VESK_MSG_TO_GUI], frame, length, rc);
    vesk_msg_note_send(VESK_MSG_TO_GUI, type, frame, length, rc != 0, err);
    return rc == 0 ? 1 : -1;
}

int Msgtext_App_To_Media(uint8_t type, uint32_t length, const uint8_t *frame)
{
    int rc = -1;
    int err = EINVAL;
    if (length_ok(frame, length)) {
        (void)queue_crowded(&s_media); /* ends a run of its evictions */
        rc = Qel_SendMsgEvent(MSG_TYPE_FOR_MEDIA, type, MSGQ_COMMAND_BY_APP, frame, length);
        err = errno;
    }
    /* A lost frame to the media process is an error the limiter counts,
     * not a line kept only in debug mode. */
    vesk_msg_note_send(VESK_MSG_TO_MEDIA, type, frame, length, rc != 0, err);
    if (rc == 0) return 1;
    printf("APP to Media Send failed");
    print_bytes("[%02x] ", frame, length > VESK_FRAME_MAX ? 0 : length);
    return -1;
}

int Msgtext_App_To_Http(uint8_t type, uint32_t length, const uint8_t *frame)
{
    if (send_to_peer(&s_http, type, length, frame)) return 1;
    /* Items 2 and 3 carry the Wi-Fi name and passphrase. */
    if (frame != NULL && length > 4 && (frame[VESK_FRAME_OFF_ITEM] == 2 || frame[VESK_FRAME_OFF_ITEM] == 3)) {
        printf("APP to Http Send failed cmd=0x%02x len=%u (password payload redacted)\n", frame[VESK_FRAME_OFF_ITEM],
               length);
    } else {
        printf("APP to Http Send failed");
        print_bytes("[+%02x+] ", frame, length > VESK_FRAME_MAX ? 0 : length);
    }
    return -1;
}

/* The phone side's result frame, for either link peer. */
static int send_result(int (*sender)(uint8_t, uint32_t, const uint8_t *), uint8_t type, uint8_t cmd,
                       const uint8_t *data, size_t n)
{
    uint8_t frame[VESK_FRAME_BUILD_MAX];
    size_t size = vesk_frame_build(frame, sizeof(frame), SUB_NOTIFIER_HTTP, 0, cmd, VESK_FRAME_FLAG_REQUEST, data, n);
    if (size == 0) return -1;
    return sender(type, (uint32_t)size, frame);
}

int sendResultToHTTP(uint8_t cmd, const uint8_t *data, size_t n)
{
    return send_result(Msgtext_App_To_Http, MSGQ_COMMAND_APP_TO_HTTP, cmd, data, n);
}

int sendResultToBLE(uint8_t cmd, const uint8_t *data, size_t n)
{
    return send_result(Msgtext_App_To_BLE, MSGQ_COMMAND_APP_TO_BLE, cmd, data, n);
}

int Msgtext_App_To_BLE(uint8_t type, uint32_t length, const uint8_t *frame)
{
    if (send_to_peer(&s_ble, type, length, frame)) return 1;
    printf("APP to BLE Send failed");
    print_bytes("[+%02x+] ", frame, length > VESK_FRAME_MAX ? 0 : length);
    return -1;
}
