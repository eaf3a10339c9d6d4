/*
 * Fixed-factor unit conversions, removal of a profile's zero offset from a hold, readers that turn
 * exchange-file words into enumeration values, drag-table name lookups, and the clamping of a
 * whole profile into its field limits. The offset helpers work on a hold already in MOA:
 * moa_origin keeps the result in MOA, while mrad_origin converts to MRAD first and subtracts
 * there. The word readers share one table-driven reader, word_reader, so each one differs only in
 * its keyword and its three outcomes. Info_ballistics_valid walks the shared field table and then
 * calls vesk_pf_offsets_agree once every field is in range.
 */
#include "ballistic_units.h"

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "vesk_limits.h"
#include "vesk_profile_fields.h"

double g_convert_speed_last;

double convertMeterToFeet(double v)
{
    double ret = v * 3.2808;
    printf("val = %f  ret = %f\n", v, ret);
    return ret;
}

double convertMeterToYard(double v) { return v * 1.0939; }
double convertYardToMeter(double v) { return v * 0.9144; }
double convertCMToInch(double v) { return v * 0.3937; }

// The result is also kept in g_convert_speed_last before it is returned: 10 gives 22.369.
double convertMeterPerSecondToFeetPerHour(double v)
{
    g_convert_speed_last = v * 2.2369;
    printf("speed val = %f  ret = %f\n", v, g_convert_speed_last);
    return g_convert_speed_last;
}

double convertMMToCM(double v) { return v / 10; }
double convertCMToMM(double v) { return v * 10; }
double convertInchToMM(double v) { return v * 25.4; }
double convertmmHgToinHg(double v) { return v * 0.0394; }
double convertinHgTommHg(double v) { return v * 25.4; }
double convertmmHgTokPa(double v) { return v * 0.1333; }
double convertTemperatureFToC(double v) { return (v - 32) / 1.8; }
double convertGrToG(double v) { return v * 0.0648; }
double convertGToGr(double v) { return v * 15.432; }

// Only negative angles move: -90 becomes 270, and 0 and positive values come back unchanged.
double convertWindTo360(double v)
{
    if (v == 0) return 0;
    if (v > 0) return v;
    return v + 360;
}

// Angles of 180 and above turn negative: 270 gives -90, 180 gives -180, and 179 stays 179.
double convertWindTo180(double v)
{
    if (v == 0) return 0;
    if (v < 180) return v;
    return -(360 - v);
}

double mrad2Moa(double v) { return v * VESK_MOA_PER_MRAD; }
double moa2Mrad(double v) { return v / VESK_MOA_PER_MRAD; }

// An offset counts only when both fields of its pair are set: the offset
// page and the exchange files always write the pair together.
static double moa_origin(ScopeUnit unit, double offset_moa, double offset_mrad, double moa, int verbose)
{
    double result = moa;
    // A unit that is neither MOA nor MRAD leaves the hold as it came. With MOA, an offset of 2 and
    // a hold of 10 give 8; with MRAD, the MRAD field is converted to MOA before it is subtracted.
    if (offset_moa != 0 && offset_mrad != 0) {
        if (unit == MOA) {
            result = moa - offset_moa;
            if (verbose) printf("111resultMoa  = %f ,zeroOffsetVertical = %f\n", result, offset_moa);
        } else if (unit == MRAD) {
            result = moa - mrad2Moa(offset_mrad);
        }
    }
    return result;
}

double getVerticalMOAOrigin(ScopeUnit zeroOffsetUnit, double zeroOffsetVerticalMoa, double zeroOffsetVerticalMrad,
                            double MoaV)
{
    double result = moa_origin(zeroOffsetUnit, zeroOffsetVerticalMoa, zeroOffsetVerticalMrad, MoaV, 1);
    printf("getVerticalMOAOrigin = %f\n", result);
    return result;
}

double getHorizontalMOAOrigin(ScopeUnit zeroOffsetUnit, double zeroOffsetHorizontalMoa, double zeroOffsetHorizontalMrad,
                              double MoaH)
{
    return moa_origin(zeroOffsetUnit, zeroOffsetHorizontalMoa, zeroOffsetHorizontalMrad, MoaH, 0);
}

static double mrad_origin(ScopeUnit unit, double offset, double moa)
{
    // Unlike moa_origin, a single nonzero offset is enough here, and an MOA offset is converted to
    // MRAD before the subtraction.
    double result = moa2Mrad(moa);
    if (offset != 0) {
        if (unit == MOA)
            result -= moa2Mrad(offset);
        else if (unit == MRAD)
            result -= offset;
    }
    return result;
}

double getVerticalMRADOrigin(ScopeUnit zeroOffsetUnit, double zeroOffsetVertical, double MoaV)
{
    return mrad_origin(zeroOffsetUnit, zeroOffsetVertical, MoaV);
}

double getHorizontalMRADOrigin(ScopeUnit zeroOffsetUnit, double zeroOffsetHorizontal, double MoaH)
{
    return mrad_origin(zeroOffsetUnit, zeroOffsetHorizontal, MoaH);
}

// The whole text against the start of the keyword: "f", "FAL" and "" all
// match "false"; "falsey" does not.
static int word_prefixes(const char *text, const char *keyword)
{
    size_t n = strlen(text);
    return n <= strlen(keyword) && strncasecmp(text, keyword, n) == 0;
}

// One exchange-file word: the keyword, what a match and a miss give, and
// what a missing text gives.
struct word_reader {
    const char *name;
    const char *keyword;
    int on_match;
    int on_miss;
    int on_null;
    int echo; // print the text read
};

static int read_word(const word_reader *r, const char *text)
{
    // A missing text is reported and answered before any echo or matching.
    if (text == NULL) {
        printf("%s PARAMS NULL failed!\n", r->name);
        return r->on_null;
    }
    if (r->echo) printf("%s value = %s\n", r->name, text);
    return word_prefixes(text, r->keyword) ? r->on_match : r->on_miss;
}

int getisOpenzeroWeather(const char *text)
{
    // "F" and "false" give 0, while "true" gives 1 because it is no prefix of "false"; a null text
    // gives 0.
    static const word_reader r = {"getisOpenzeroWeather", "false", 0, 1, 0, 1};
    return read_word(&r, text);
}

int getzeroOffsetUnit(const char *text)
{
    // "m" and "MO" match "moa", but "mrad" differs at its second letter and so gives MRAD.
    static const word_reader r = {"getzeroOffsetUnit", "moa", MOA, MRAD, MOA, 0};
    return read_word(&r, text);
}

int getRiflingDirection(const char *text)
{
    // A null text gives RIGHT, the same as any word that is not a prefix of "left".
    static const word_reader r = {"getRiflingDirection", "left", LEFT, RIGHT, RIGHT, 0};
    return read_word(&r, text);
}

int getspinOption(const char *text)
{
    // Unlike getisOpenzeroWeather, a null text here gives 1.
    static const word_reader r = {"getspinOption", "false", 0, 1, 1, 1};
    return read_word(&r, text);
}

const char *const bc_str[9] = {"g1", "g2", "g5", "g6", "g7", "g8", "gi", "gs", "gc"};

const char *setBallisticdragFunction(int index)
{
    // An index outside G1..GC is read as G1, so the lookup uses the G1 name instead.
    if (index < G1 || index > GC) index = G1;
    return bc_str[index];
}

int getBallisticdragFunction(const char *text)
{
    if (text == NULL) {
        printf("PARAMS NULL failed!\n");
        return G1;
    }
    for (int i = 0; i < (int)(sizeof(bc_str) / sizeof(bc_str[0])); i++)
        if (word_prefixes(text, bc_str[i])) {
            printf("return bc = %d\n", i);
            return i;
        }
    return G1;
}

unsigned vesk_enum_value(const void *field)
{
    uint32_t v;
    // The four stored bytes are copied into a uint32_t, so a value outside the enumeration comes
    // back as it is and the caller can range-check it.
    memcpy(&v, field, sizeof(v));
    return v;
}

void Info_ballistics_valid(Info_ballistics *info)
{
    if (info == NULL) return;
    for (const vesk_profile_field &f : vesk_profile_fields) {
        const double v = vesk_pf_get(info, &f);
        if (vesk_pf_in_limits(&f, v)) continue;
        // A measure is held at the end it passed. A choice (a switch, a
        // unit, a drag model) beyond its values is none of them, and a
        // value that is no number says nothing: both take the factory's.
        const bool measure = f.type == VESK_PF_F32 || f.type == VESK_PF_F64 || f.type == VESK_PF_S16;
        if (measure && isfinite(v))
            vesk_pf_set(info, &f, getDoubleParamsLimit(v, f.lo, f.hi));
        else
            vesk_pf_set(info, &f, f.def);
    }
    // This runs only after the loop, so it sees every field already within its limits.
    vesk_pf_offsets_agree(info);
}
