// The sensor lines' parser.
#include "frontend/sensor_script.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace frontend {

namespace {

bool parseInteger(const std::string &text, long long lowest, long long highest, long long *out) {
    if (text.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lowest || v > highest)
        return false;
    *out = v;
    return true;
}

bool parseInt32(const std::string &text, int32_t *out) {
    long long v = 0;
    if (!parseInteger(text, INT32_MIN, INT32_MAX, &v))
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// A finite decimal number; hexadecimal floats, infinities and NaNs are refused.
bool parseNumber(const std::string &text, double *out) {
    if (text.empty() || text.find_first_of("xXnNiI") != std::string::npos)
        return false;
    errno = 0;
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (errno == ERANGE || *end != '\0' || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

bool count(const std::vector<std::string> &w, size_t lowest, size_t highest, std::string *why) {
    if (w.size() - 1 < lowest || w.size() - 1 > highest) {
        *why = "wrong number of arguments to " + w[0];
        return false;
    }
    return true;
}

SensorLine bad(std::string *why, std::string reason) {
    *why = std::move(reason);
    return SensorLine::Bad;
}

SensorLine parsePosition(const std::vector<std::string> &w, SensorCommand *c, std::string *why) {
    if (w.size() < 3)
        return bad(why, "position needs a latitude and a longitude");
    sensors_host::GeoFix &fix = c->fix;
    if (!parseNumber(w[1], &fix.latitude) || !parseNumber(w[2], &fix.longitude))
        return bad(why, "position needs numbers for its latitude and longitude");
    if (fix.latitude < -90 || fix.latitude > 90 || fix.longitude < -180 || fix.longitude > 180)
        return bad(why, "position needs a latitude within -90..90 and a longitude within -180..180");
    bool seen[6] = {};
    for (size_t i = 3; i < w.size(); ++i) {
        const size_t eq = w[i].find('=');
        if (eq == std::string::npos)
            return bad(why, "position fields are NAME=VALUE: " + w[i]);
        const std::string name = w[i].substr(0, eq), value = w[i].substr(eq + 1);
        static const char *const kNames[] = {"alt", "acc", "altacc", "speed", "heading", "time"};
        int field = -1;
        for (int k = 0; k < 6; ++k)
            if (name == kNames[k])
                field = k;
        if (field < 0)
            return bad(why, "unknown position field " + name);
        if (seen[field])
            return bad(why, "position field given twice: " + name);
        seen[field] = true;
        if (field == 5) {
            long long ticks = 0;
            if (!parseInteger(value, LLONG_MIN, LLONG_MAX, &ticks))
                return bad(why, "not a 64-bit number: " + value);
            fix.timestamp = ticks;
            c->timeGiven = true;
            continue;
        }
        double v = 0;
        if (!parseNumber(value, &v))
            return bad(why, "not a number: " + value);
        switch (field) {
        case 0:
            fix.altitude = v;
            break;
        case 1:
            fix.accuracy = v;
            break;
        case 2:
            fix.altitudeAccuracy = v;
            break;
        case 3:
            fix.speed = v;
            break;
        default:
            fix.heading = v;
            break;
        }
    }
    c->kind = SensorCommand::Kind::Position;
    return SensorLine::Parsed;
}

} // namespace

SensorLine parseSensorLine(const std::vector<std::string> &w, SensorCommand *c, std::string *why) {
    if (w.empty())
        return SensorLine::NotSensor;
    const std::string &verb = w[0];
    if (verb == "accel") {
        if (!count(w, 3, 3, why))
            return SensorLine::Bad;
        if (!parseInt32(w[1], &c->x) || !parseInt32(w[2], &c->y) || !parseInt32(w[3], &c->z))
            return bad(why, "accel needs three 32-bit numbers");
        c->kind = SensorCommand::Kind::Accel;
        return SensorLine::Parsed;
    }
    if (verb == "accel-rotation") {
        if (!count(w, 1, 1, why))
            return SensorLine::Bad;
        if (!parseInt32(w[1], &c->quarterTurns))
            return bad(why, "accel-rotation needs a 32-bit number");
        c->kind = SensorCommand::Kind::AccelRotation;
        return SensorLine::Parsed;
    }
    if (verb == "compass") {
        if (!count(w, 1, 2, why))
            return SensorLine::Bad;
        double trueNorth = 0;
        if (!parseNumber(w[1], &c->magnetic) || (w.size() == 3 && !parseNumber(w[2], &trueNorth)))
            return bad(why, "compass needs headings in degrees");
        if (w.size() == 3)
            c->trueNorth = trueNorth;
        c->kind = SensorCommand::Kind::Compass;
        return SensorLine::Parsed;
    }
    if (verb == "position")
        return parsePosition(w, c, why);
    return SensorLine::NotSensor;
}

int64_t sensorTicksNow() {
    // 11644473600 seconds lie between 1601-01-01 and 1970-01-01.
    constexpr int64_t kEpochShift = 11644473600LL * 10000000LL;
    const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    return kEpochShift + std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count() / 100;
}

} // namespace frontend
