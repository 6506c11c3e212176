// Fuzzes qor-run's input-script parser, its sensor lines included: bytes become script text, with some bytes
// standing for commands, words and numbers. Checks that a script is either taken whole, with every command's
// fields in their ranges, or refused with the number of a line it has.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/input_script.h"

namespace {

// Entries that take an argument end in a space, or in "=" for named fields, so the bytes that
// follow supply the value. The numbers sit at edges: 1e309 is too large for a double, -90.5 lies
// just below the lowest latitude accepted further down.
const char *const kTokens[] = {"key down ",
                               "key up ",
                               "char ",
                               "pointer down ",
                               "pointer move ",
                               "touch up ",
                               "touch move ",
                               "button ",
                               "event ",
                               "value ",
                               "rotate ",
                               "sleep ",
                               "wait-file ",
                               "accel ",
                               "accel-rotation ",
                               "compass ",
                               "position ",
                               "alt=",
                               "acc=",
                               "altacc=",
                               "speed=",
                               "heading=",
                               "time=",
                               "1e308",
                               "1e309",
                               "nan",
                               "0x1p3",
                               "-90.5",
                               "180",
                               "9223372036854775807",
                               "90",
                               "270",
                               "3",
                               "4",
                               "-1",
                               "2147483647",
                               "-2147483648",
                               "99999999999",
                               "\\u",
                               "\\u00e9",
                               "\\\\",
                               "# ",
                               "\n",
                               "\r\n",
                               " ",
                               "\t",
                               "..",
                               "/"};

// Aborts rather than asserts, so the checks also run in builds that define NDEBUG.
void check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text;
    // A byte below 0xE0 stands for itself, control characters included. From 0xE0 up it picks a
    // token: 0xE0 gives "key down " and 0xF7, at index 23, gives "1e308".
    for (size_t i = 0; i < size; ++i)
        text += data[i] >= 0xE0 ? std::string(kTokens[(data[i] - 0xE0) % (sizeof kTokens / sizeof kTokens[0])])
                                : std::string(1, static_cast<char>(data[i]));
    // Starts at 1 because text without a newline is still one line; "a\nb" gives 2.
    int lines = 1;
    for (char c : text)
        lines += c == '\n';
    std::vector<frontend::InputCommand> commands;
    std::string error;
    if (!frontend::parseInputScript(text, &commands, &error)) {
        // This must come first: it guarantees the five characters skipped below. If no digits
        // follow, atoi gives 0, which the range check rejects.
        check(error.rfind("line ", 0) == 0);
        const int line = std::atoi(error.c_str() + 5);
        check(line >= 1 && line <= lines);
        // A refusal must not leave the commands read before the bad line.
        check(commands.empty());
        return 0;
    }
    using Kind = frontend::InputCommand::Kind;
    // Lines count from 1, so 0 lets the first command sit on any line. The strict comparison then
    // demands script order and at most one command per line, while gaps are fine.
    int previous = 0;
    for (const frontend::InputCommand &c : commands) {
        check(c.line > previous && c.line <= lines);
        previous = c.line;
        switch (c.kind) {
        case Kind::Key:
            check(c.b == 0 || c.b == 1);
            break;
        case Kind::Char:
            check(!c.text.empty());
            break;
        case Kind::Rotate:
            check(c.a == 0 || c.a == 90 || c.a == 180 || c.a == 270);
            break;
        case Kind::Sleep:
        case Kind::WaitFile:
            check(c.a >= 0);
            // Sleep passes on the first operand; only WaitFile needs a name, and ".." anywhere in
            // it fails, even in "a..b".
            check(c.kind == Kind::Sleep || (!c.name.empty() && c.name.find("..") == std::string::npos));
            break;
        case Kind::Sensor: {
            const frontend::SensorCommand &s = c.sensor;
            const sensors_host::GeoFix &f = s.fix;
            // isfinite turns away both NaN and infinity; an absent true north passes.
            check(std::isfinite(s.magnetic) && (!s.trueNorth || std::isfinite(*s.trueNorth)));
            // Comparisons with NaN are false, so these ranges reject it without an isfinite call.
            check(f.latitude >= -90 && f.latitude <= 90 && f.longitude >= -180 && f.longitude <= 180);
            // The pointers avoid copying the optionals: *v is the optional, **v its number, and an
            // empty one passes.
            for (const std::optional<double> *v : {&f.altitude, &f.altitudeAccuracy, &f.heading, &f.speed})
                check(!*v || std::isfinite(**v));
            check(std::isfinite(f.accuracy));
            break;
        }
        // The remaining kinds are held only to the line check above.
        default:
            break;
        }
    }
    return 0;
}
