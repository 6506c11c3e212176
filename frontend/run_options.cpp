// The command line of qor-run read through the option table: finding each argument's row, taking its value, the
// rules between options, and the usage text written from the rows.
#include "frontend/run_options.h"

#include <cstring>

namespace frontend {

namespace {

// The row an argument names, and with a joined value ("--compass=40") the value's place in the argument.
const RunOption *findOption(const char *arg, const char **joined) {
    for (const RunOption &row : runOptionTable()) {
        const size_t length = std::strlen(row.name);
        if (std::strcmp(arg, row.name) == 0)
            return &row;
        if (row.value == OptionValue::Joined && std::strncmp(arg, row.name, length) == 0 && arg[length] == '=') {
            *joined = arg + length + 1;
            return &row;
        }
    }
    return nullptr;
}

size_t rowIndex(const char *name) {
    const std::span<const RunOption> rows = runOptionTable();
    for (size_t i = 0; i < rows.size(); ++i)
        if (std::strcmp(rows[i].name, name) == 0)
            return i;
    return rows.size();
}

// The names in "--a|--b".
std::vector<std::string> alternatives(const char *needs) {
    std::vector<std::string> names;
    for (const char *at = needs;; ++at) {
        const char *end = std::strchr(at, '|');
        names.emplace_back(at, end ? end : at + std::strlen(at));
        if (!end)
            return names;
        at = end;
    }
}

// "--capture-format and --capture-log need --capture": every row with these needs, and what they need.
std::string needsMessage(const char *needs) {
    std::string who;
    int count = 0;
    for (const RunOption &row : runOptionTable()) {
        if (row.needs && std::strcmp(row.needs, needs) == 0) {
            who += (count++ ? " and " : "") + std::string(row.name);
        }
    }
    std::string what;
    for (const std::string &name : alternatives(needs))
        what += (what.empty() ? "" : " or ") + name;
    return who + (count > 1 ? " need " : " needs ") + what;
}

// A line that runs: each option given that needs another has one of those beside it.
RunOptionsParse checkNeeds(const std::vector<bool> &given, std::string *message) {
    const std::span<const RunOption> rows = runOptionTable();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].needs || !given[i])
            continue;
        bool met = false;
        for (const std::string &name : alternatives(rows[i].needs)) {
            const size_t other = rowIndex(name.c_str());
            met = met || (other < given.size() && given[other]);
        }
        if (!met) {
            *message = needsMessage(rows[i].needs);
            return RunOptionsParse::UsageError;
        }
    }
    return RunOptionsParse::Run;
}

} // namespace

RunOptionsParse parseRunOptions(int argc, const char *const *argv, RunOptions *options, std::string *message) {
    const std::span<const RunOption> rows = runOptionTable();
    std::vector<bool> given(rows.size());
    for (int i = 1; i < argc; ++i) {
        const char *value = nullptr;
        const RunOption *row = findOption(argv[i], &value);
        if (!row) {
            *message = std::string("unknown argument ") + argv[i];
            return RunOptionsParse::UsageError;
        }
        if (row->value == OptionValue::Next && i + 1 < argc)
            value = argv[++i];
        const RunOptionsParse read = row->parse(value, options, message);
        if (read != RunOptionsParse::Run)
            return read;
        given[static_cast<size_t>(row - rows.data())] = true;
    }
    return checkNeeds(given, message);
}

// ---- the usage text

namespace {

constexpr size_t kUsageWidth = 110; // the usage line is wrapped before an option that would pass this column
constexpr size_t kHelpColumn = 21;  // where the help lines start
const char kUsageStart[] = "usage: qor-run ";

const char kAbout[] = "Runs the application package in DIR through the qor_native runtime and waits until the\n"
                      "runtime's loader thread has ended.\n";

const char kClosing[] =
    "Every file named here or in a services script that qor-run reads must be a regular file of at\n"
    "most 16 MiB (the scripts, the Store and hosts files) or 256 MiB (frames, pictures and sound).\n"
    "\n"
    "Exit status: 0 when an application ran and the run ended, 1 when the runtime showed an error\n"
    "message, 2 for a usage error, a bad script, Store, hosts or capture file or one that is not such\n"
    "a regular file, 3 when the set-up failed, 4 when the time-out passed, 5 when no application ran\n"
    "(none found, none could be loaded, or the start-up failed; a line of the log names why).\n";

// "[--frames DIR [--frame-every N] [--frames-max N]]": the option in brackets, with the ones written within it.
std::string synopsisItem(const RunOption &option) {
    std::string item = "[" + runOptionLabel(option);
    for (const RunOption &row : runOptionTable())
        if (row.help && row.within && std::strcmp(row.within, option.name) == 0)
            item += " " + synopsisItem(row);
    return item + "]" + (option.repeatable ? "..." : "");
}

// The usage line, wrapped before an opening bracket.
std::string synopsis() {
    std::string words;
    for (const RunOption &row : runOptionTable())
        if (row.help && !row.within)
            words += (words.empty() ? "" : " ") + synopsisItem(row);
    std::string text = kUsageStart, line;
    size_t start = 0;
    while (start < words.size()) {
        size_t end = words.find(" [", start + 1);
        end = end == std::string::npos ? words.size() : end;
        const std::string piece = words.substr(start, end - start);
        if (!line.empty() && std::strlen(kUsageStart) + line.size() + piece.size() > kUsageWidth) {
            text += line + "\n" + std::string(std::strlen(kUsageStart), ' ');
            line = piece.substr(1);
        } else {
            line += piece;
        }
        start = end;
    }
    return text + line + "\n";
}

// "  --package DIR      the package folder ...", a long label on a line of its own.
std::string optionLines(const RunOption &option) {
    std::string text = "  " + runOptionLabel(option);
    text = text.size() < kHelpColumn ? text + std::string(kHelpColumn - text.size(), ' ')
                                     : text + "\n" + std::string(kHelpColumn, ' ');
    for (const char *c = option.help; *c; ++c)
        text += *c == '\n' ? "\n" + std::string(kHelpColumn, ' ') : std::string(1, *c);
    return text + "\n";
}

std::string writeUsage() {
    std::string text = synopsis() + "\n" + kAbout + "\n";
    for (const RunOption &row : runOptionTable())
        if (row.help)
            text += optionLines(row);
    return text + "\n" + kClosing;
}

} // namespace

std::string runOptionLabel(const RunOption &option) {
    if (!option.argument)
        return option.name;
    return std::string(option.name) + (option.value == OptionValue::Joined ? "" : " ") + option.argument;
}

const std::string &runUsage() {
    static const std::string text = writeUsage();
    return text;
}

} // namespace frontend
