// The profile database's values as a file may hold them: the input's lines
// are the texts of the value columns of profile 1's row ("switch" onwards),
// then of group 1's first zero point ("distance" onwards); a line of the one
// character NUL_LINE is a NULL. Whatever they hold, the file loads (a value
// is lost, never the file), every field within its limits and each offset's
// MOA and MRAD fields one angle.
#include <math.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "persist_fixture.h"
#include "qel_dev_status.h"
#include "vesk_device_db.h"
#include "vesk_profile_fields.h"

static std::string g_path;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    fuzz_sandbox();
    fuzz_quiet_stdout();
    g_path = fuzz_scratch() + "/ballistics_config.db";
    return 0;
}

#define NUL_LINE "\x01"

/* Binds each text to its column of the row where names it; a column the
 * schema declares not null keeps its value against a NULL. */
static void set_columns(sqlite3 *db, const char *table, const char *where, const char *const *columns, size_t count,
                        const std::vector<std::string> &texts, size_t *next)
{
    for (size_t c = 0; c < count && *next < texts.size(); c++, (*next)++) {
        const std::string sql = std::string("UPDATE ") + table + " SET " + columns[c] + " = ? WHERE " + where;
        sqlite3_stmt *st = NULL;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, NULL) != SQLITE_OK) abort();
        if (texts[*next] == NUL_LINE)
            sqlite3_bind_null(st, 1);
        else
            sqlite3_bind_text(st, 1, texts[*next].data(), (int)texts[*next].size(), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE && !(rc == SQLITE_CONSTRAINT && texts[*next] == NUL_LINE)) abort();
        sqlite3_finalize(st);
    }
}

static void expect_in_limits(const Info_ballistics &b)
{
    for (const vesk_profile_field &f : vesk_profile_fields)
        if (!vesk_pf_in_limits(&f, vesk_pf_get(&b, &f))) abort();
    /* the MRAD field the MOA one's figure, held to the largest MRAD */
    for (vesk_pf_id id : {VESK_PF_OFFSET_VERTICAL_MOA, VESK_PF_OFFSET_HORIZONTAL_MOA}) {
        const vesk_profile_field *moa = &vesk_profile_fields[id];
        if (fabs(vesk_pf_get(&b, vesk_pf_twin(moa)) - vesk_pf_twin_value(moa, vesk_pf_get(&b, moa))) > 1e-6) abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> texts;
    std::string text((const char *)data, size);
    for (size_t at = 0; at <= text.size() && texts.size() < VESK_PF_DB_COLUMNS + 6;) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        texts.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    make_profile_db(g_path);
    sqlite3 *db = NULL;
    if (sqlite3_open(g_path.c_str(), &db) != SQLITE_OK) abort();
    const char *ballistics[VESK_PF_DB_COLUMNS - 2];
    for (const vesk_profile_field &f : vesk_profile_fields)
        if (f.db_column >= 2) ballistics[f.db_column - 2] = f.db_name;
    const char *zero[VESK_ZF_COUNT];
    for (int i = 0; i < VESK_ZF_COUNT; i++) zero[vesk_zero_fields[i].db_column - 3] = vesk_zero_fields[i].db_name;
    size_t next = 0;
    set_columns(db, "ballistics", "device_id = 1", ballistics, VESK_PF_DB_COLUMNS - 2, texts, &next);
    set_columns(db, "zero_point", "device_id = 1 AND index_show = 0", zero, VESK_ZF_COUNT, texts, &next);
    sqlite3_close(db);

    Qel_DevStatus status;
    memset(&status, 0, sizeof status);
    vesk_persist_profiles p;
    if (vesk_device_db_open(g_path.c_str(), &status, &p) != 0) abort();
    vesk_device_db_close();
    for (const Info_ballistics &b : p.vesk_ballistics.ballistics) expect_in_limits(b);
    const Qel_Cursor_Zero &z = p.vesk_cursor.group[0].zero[0];
    const double got[] = {(double)z.u16IrCursorDistance,   (double)z.s8IrCursorCurrentX, (double)z.s8IrCursorCurrentY,
                          (double)z.u16IrCursorDistanceYD, z.flIrCursorOffsetX,          z.flIrCursorOffsetY};
    for (int i = 0; i < VESK_ZF_COUNT; i++)
        if (!vesk_zf_in_limits((vesk_zf_id)i, got[i])) abort();
    return 0;
}
