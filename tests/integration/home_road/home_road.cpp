/*
 * Builds the sandboxed scope for the range-to-hold-over road. home_road_image copies the factory
 * templates into a scratch directory, edits the profiles with SQLite and the settings file as
 * text, and returns both as sandbox files. HomeRoad::start gives those files to the harness, then
 * brings up the peers, the rangefinder, sightd and sightui, in that order, up to the home page.
 * restart repeats that boot in the same sandbox, and presses turns key strings into key calls.
 * Each step that fails leaves its reason in why.
 */
#include "home_road.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <sqlite3.h>

#include "sim_factory.h"

void home_road_keep_picture(const std::string &png, const std::string &name)
{
    const char *dir = getenv("VESK_ROAD_SHOTS");
    // Nothing is written without VESK_ROAD_SHOTS or with an empty picture, and a file that will
    // not open is skipped without a word.
    if (dir == nullptr || png.empty()) return;
    FILE *f = fopen((std::string(dir) + "/" + name + ".png").c_str(), "wb");
    if (f == nullptr) return;
    fwrite(png.data(), 1, png.size(), f);
    fclose(f);
}

static std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<sim_file> home_road_image(const HomeRoadImage &image, std::string *why)
{
    std::vector<sim_file> files;
    // mkdtemp rewrites the trailing XXXXXX in place, so this must be a writable array and not a
    // string literal.
    char dir[] = "/tmp/vesk-road-image-XXXXXX";
    if (mkdtemp(dir) == NULL) {
        *why = std::string("mkdtemp: ") + strerror(errno);
        return files;
    }
    std::string image_dir = std::string(dir) + "/" SIM_FACTORY_IMAGE_DIR "/";
    std::string db_path = image_dir + SIM_FACTORY_DB;
    bool ok = sim_factory_image(dir, why) == 0;
    sqlite3 *db = NULL;
    if (ok && (image.ballistics || image.wind_speed != 0 || image.wind_angle != 0)) {
        char *err = NULL;
        char sql[160];
        // With no WHERE clause every profile row gets the same switch and wind; the default image,
        // with ballistics on, always runs this.
        snprintf(sql, sizeof sql, "UPDATE ballistics SET switch = %d, wind_velocity = '%g', wind_direction = '%g';",
                 image.ballistics ? 1 : 0, image.wind_speed, image.wind_angle);
        ok = sqlite3_open(db_path.c_str(), &db) == SQLITE_OK && sqlite3_exec(db, sql, NULL, NULL, &err) == SQLITE_OK;
        // err is set only by a failed exec, so a failed open falls back to sqlite3_errmsg.
        if (!ok) *why = std::string("profile template: ") + (err ? err : sqlite3_errmsg(db));
        sqlite3_free(err);
    }
    if (ok && image.group_b_velocity > 0) {
        char *err = NULL;
        char sql[160];
        snprintf(sql, sizeof sql,
                 "UPDATE ballistics SET muzzie_velocity = %d WHERE id = (SELECT id FROM ballistics ORDER BY id "
                 "LIMIT 1 OFFSET 1);",
                 image.group_b_velocity);
        // The connection from the wind update is reused if it is open; OFFSET 1 picks the second
        // row by id, group B.
        ok = (db != NULL || sqlite3_open(db_path.c_str(), &db) == SQLITE_OK) &&
             sqlite3_exec(db, sql, NULL, NULL, &err) == SQLITE_OK;
        if (!ok) *why = std::string("group B's load: ") + (err ? err : sqlite3_errmsg(db));
        sqlite3_free(err);
    }
    if (db != NULL) sqlite3_close(db);
    std::string ini = ok ? slurp(image_dir + SIM_FACTORY_INI) : "";
    auto set_key = [&](const char *key, const char *value) {
        size_t at = ini.find(key);
        // The first match anywhere counts, even inside a longer key; the text from its '=' to the
        // line end becomes "= value", e.g. "vesk_debug=0" turns into "vesk_debug= 1". A key with
        // no newline after it counts as missing.
        size_t eq = at == std::string::npos ? at : ini.find('=', at);
        size_t end = eq == std::string::npos ? eq : ini.find('\n', eq);
        if (end == std::string::npos) {
            *why = std::string("the settings template has no ") + key + " key";
            return false;
        }
        ini.replace(eq, end - eq, std::string("= ") + value);
        return true;
    };
    if (ok && image.debug) ok = set_key("vesk_debug", "1");
    if (ok && image.reticle_menu) ok = set_key("s8reticlemenuswitch", "1");
    if (ok && image.reticle) ok = set_key("s8reticleswitch", "1");
    if (ok && image.multi_target) ok = set_key("vesk_lrf_target", "3");
    if (ok) {
        // Files come back only when every step worked; start reads an empty vector as failure.
        files.push_back({"/usrdata/" SIM_FACTORY_IMAGE_DIR "/" SIM_FACTORY_INI, ini, 0644});
        files.push_back({"/usrdata/" SIM_FACTORY_IMAGE_DIR "/" SIM_FACTORY_DB, slurp(db_path), 0644});
    }
    // The scratch copies are removed on both the success and the failure path.
    unlink((image_dir + SIM_FACTORY_INI).c_str());
    unlink(db_path.c_str());
    rmdir(image_dir.c_str());
    rmdir(dir);
    return files;
}

bool HomeRoad::start(const HomeRoadImage &image, uint64_t media_bytes, const std::vector<std::string> &peers)
{
    sim_options options;
    options.media_bytes = media_bytes;
    options.files = home_road_image(image, &why);
    if (options.files.empty() || !create(options)) return false;
    for (const std::string &peer : peers)
        if (!start_peer(peer)) return false;
    return lrf() != nullptr && start_sightd() && start_sightui() && wait_top("QZ_home_page_1");
}

bool HomeRoad::presses(const std::vector<std::string> &keys)
{
    for (const std::string &p : keys) {
        const size_t star = p.find('*');
        // "down*3" gives "down" three times; a '*' without a number gives atoi 0, so no press and
        // no failure.
        const int times = star == std::string::npos ? 1 : atoi(p.c_str() + star + 1);
        std::string name = p.substr(0, star), kind = "short";
        const size_t space = name.find(' ');
        if (space != std::string::npos) {
            kind = name.substr(space + 1);
            name = name.substr(0, space);
        }
        for (int i = 0; i < times; i++)
            if (!key(name, kind)) return false;
    }
    return true;
}

bool HomeRoad::restart(bool power_cut)
{
    sim_kill(sb, sightui, SIGKILL);
    if (!wait(SIM_REPLY_MS, [&] { return ended(sightui); })) {
        why = "sightui did not end";
        return false;
    }
    /* Its end is collected: the harness would take the old pid for a
     * running sightui. */
    sightui = -1;
    if (power_cut) sim_kill(sb, sightd, SIGKILL);
    sim_outcome out = stop_sightd();
    // After a power cut sightd was killed first, so only a still-running sightd fails; the orderly
    // path needs an exit with code 0.
    if (power_cut ? out.end == SIM_RUNNING : out.end != SIM_EXITED || out.code != 0) {
        why = "sightd did not end cleanly: " + sim_outcome_text(out);
        return false;
    }
    return start_sightd() && start_sightui() && wait_top("QZ_home_page_1");
}
