#include "CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <ostream>
#include <sstream>

#include "Args.h"
#include "cfgfile/JsonText.h"
#include "core/AppLog.h"
#include "version/Version.h"

namespace swc::ctl {

namespace {

// CLI11 shows a flag's value on its own as "{0}"; ours is optional and in seconds.
class HelpFormatter : public CLI::Formatter {
public:
    // Only the displayed name changes; parsing still uses the braces given to add_flag. Names
    // without them pass through untouched.
    std::string make_option_name(const CLI::Option* option, bool positional) const override {
        std::string name = CLI::Formatter::make_option_name(option, positional);
        if (const auto at = name.find("{0}"); at != std::string::npos) name.replace(at, 3, "[=SECONDS]");
        return name;
    }
};

// The commands and their arguments, and what the parse reads into before the values are
// checked: texts that become seconds, a head unit or the device, and the options whose
// presence the checks ask about. The parser points into it, so it stays where it is made.
class Grammar {
public:
    explicit Grammar(Options& o);
    Grammar(const Grammar&) = delete;
    Grammar& operator=(const Grammar&) = delete;

    // The command given; nullptr when none was.
    const CLI::App* Command() const {
        for (const CLI::App* sub : commands)
            if (*sub) return sub;
        return nullptr;
    }
    std::string CommandNames() const {
        std::string names;
        for (const CLI::App* sub : commands) names += (names.empty() ? "" : ", ") + sub->get_name();
        return names;
    }
    bool HeadunitGiven() const {
        return std::any_of(headunitOptions.begin(), headunitOptions.end(),
                           [](auto* h) { return h->count() > 0; });
    }

    CLI::App app{"The SWC interface box from the command line.", "swcctl"};
    std::string device, waitText, secondsText, headunitText;
    bool simulate = false;
    CLI::Option* deviceOption = nullptr;
    CLI::Option* wait = nullptr;
    CLI::Option* seconds = nullptr;  // j1850's
    CLI::Option* diagSeconds = nullptr;
    CLI::Option* diagOut = nullptr;

private:
    void AddGlobalOptions(Options& o);
    CLI::App* Add(const char* name, const char* help);
    // The window's head-unit list, for a box whose patch lead matches none (or another).
    CLI::App* WithHeadunit(CLI::App* sub);
    void AddReadCommands();
    void AddWriteCommands(Options& o);
    void AddUpdateCommand(Options& o);
    void AddStreamCommands(Options& o);
    void AddReportCommand(Options& o);

    std::vector<CLI::App*> commands;
    std::vector<CLI::Option*> headunitOptions;
};

void Example(CLI::App* sub, const std::string& text) { sub->footer("Example:\n  " + text); }

Grammar::Grammar(Options& o) {
    AddGlobalOptions(o);
    AddReadCommands();
    AddWriteCommands(o);
    AddUpdateCommand(o);
    AddStreamCommands(o);
    AddReportCommand(o);
}

void Grammar::AddGlobalOptions(Options& o) {
    app.formatter(std::make_shared<HelpFormatter>());
    // Global options after the command reach the program, as other device tools take them.
    app.fallthrough();
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("swcctl ") + kVersion, "Print the version and exit");
    app.footer(
        "The options above may also follow the command.\n"
        "Exit codes: 0 done (a write: verified), 1 failed, 2 usage, 3 no interface found,\n"
        "4 refused before anything was sent.\n\n"
        "Example:\n"
        "  swcctl show --wait=10\n"
        "  swcctl info --json");
    deviceOption = app.add_option(
        "--device", device,
        "Interface: 'sim', 'unix:PATH', 'hid:PATH' (one of several USB boxes, see list), 'report:FILE' "
        "(a service report as the box), or empty for the first USB box (default: $SWC_DEVICE)");
    app.add_flag("--simulate", simulate, "Use the built-in virtual interface (same as --device sim)");
    wait = app.add_flag("--wait{0}", waitText,
                        "Wait for a box: for ever, or --wait=SECONDS (default: it must be there now)");
    app.add_flag("--json", o.json,
                 "Machine-readable output on standard output: one object (j1850: one a line; an error: "
                 "{\"error\": ...})");
    app.add_flag("-v,--verbose", o.verbose, "Status lines of the connection on standard error");
}

CLI::App* Grammar::Add(const char* name, const char* help) {
    commands.push_back(app.add_subcommand(name, help));
    return commands.back();
}

CLI::App* Grammar::WithHeadunit(CLI::App* sub) {
    headunitOptions.push_back(
        sub->add_option("--headunit", headunitText,
                        "The head unit instead of the patch lead's: its name (any case), its id as "
                        "the JSON prints it (272) or its patch lead as the text does (110); a number "
                        "that reads as two head units is refused (see headunits)")
            ->type_name("NAME|ID"));
    return sub;
}

void Grammar::AddReadCommands() {
    Example(Add("info", "Identification, vehicle, head unit and the stored-data counts"),
            "swcctl info --json");
    Example(Add("list", "Every box attached: device, mode, product, interface software"), "swcctl list");
    Example(WithHeadunit(Add("show", "The button rows: label, short-press and long-press feature")),
            "swcctl show --headunit Alpine");
    Example(Add("headunits", "The head units --headunit chooses from: index, id and name"),
            "swcctl headunits");
}

void Grammar::AddWriteCommands(Options& o) {
    auto* backup = WithHeadunit(Add("backup", "Write the button configuration to a file"));
    backup->add_option("FILE", o.file, "The configuration file to write (*.swc.json)")->required();
    Example(backup, "swcctl backup car.swc.json");
    auto* restore = WithHeadunit(Add("restore", "Write a configuration file's rows to the box, then verify"));
    restore->add_option("FILE", o.file, "The configuration file to read")->required();
    restore->add_flag("--force", o.force, "Also for another vehicle or head unit");
    restore->add_flag("--dry-run", o.dryRun, "Only print the rows that would change");
    restore->add_flag("--repeat", o.repeat,
                      "Production: with --wait, one box after another until interrupted, then a summary");
    Example(restore, "swcctl restore --repeat fleet.swc.json --wait");
    auto* set = WithHeadunit(Add("set", "Set one press of one row, then write and verify"));
    set->add_option("ROW", o.row, "The row's label (any case) or button index, as 'show' prints them")
        ->required();
    set->add_option("PRESS", o.press, "short or long")->required();
    set->add_option("FEATURE", o.feature, "A feature name of the box's head unit (any case) or its id")
        ->required();
    Example(set, "swcctl set 'Track up' long Mute");
    Example(WithHeadunit(Add("reset", "Every shown row to its default, then write and verify")),
            "swcctl reset");
}

void Grammar::AddUpdateCommand(Options& o) {
    auto* update = Add("update", "Update the box's software from an update file");
    update->add_option("FILE", o.file, "The update file (*.flsh)")->required();
    update->add_flag("--force", o.force,
                     "Also software that does not look like this product's, or onto a box running another "
                     "product's");
    update->add_flag("--no-keep-config", o.noKeepConfig,
                     "Do not put the button configuration back afterwards");
    Example(update, "swcctl update firmware.flsh");
}

void Grammar::AddStreamCommands(Options& o) {
    auto* diag = Add("diag", "The decoded diagnostic readings");
    diag->add_flag("--watch", o.watch, "Every 333 ms until interrupted");
    diag->add_flag("--csv", o.csv,
                   "As CSV: a header line, then a line per reading with its time and every field, raw and "
                   "converted");
    diagSeconds =
        diag->add_option("--seconds", secondsText, "With --watch: stop after N seconds")->type_name("N");
    diagOut =
        diag->add_option("--out", o.out, "With --csv: write the lines to FILE instead")->type_name("FILE");
    diag->footer(
        "Examples:\n  swcctl diag --watch\n  swcctl diag --watch --csv --seconds 60 --out readings.csv");
    auto* j1850 = Add("j1850", "J1850 bus frames, a line each, until interrupted");
    seconds = j1850->add_option("--seconds", secondsText, "Stop after N seconds")->type_name("N");
    j1850->add_option("--out", o.out, "Write the lines to FILE instead")->type_name("FILE");
    Example(j1850, "swcctl j1850 --seconds 10 --out bus.txt");
}

void Grammar::AddReportCommand(Options& o) {
    auto* report = Add("report", "Write a service report for support: the box as read, in one text file");
    report->add_option("FILE", o.file, "The report to write (*.swc-report.json)")->required();
    Example(report, "swcctl report support.swc-report.json");
}

// What is wrong with a line: the sentence for a script, and what standard error shows
// (the parser's own words when it found the fault; else the sentence after "swcctl: ").
struct Complaint {
    std::string text;
    std::string shown;
};

// CLI11 takes a word that names no command for a missing one: both are said in our words.
Complaint ParseComplaint(Grammar& g, const CLI::ParseError& e, std::ostream& out) {
    std::ostringstream message;
    g.app.exit(e, out, message);
    std::string shown = message.str();
    while (!shown.empty() && shown.back() == '\n') shown.pop_back();
    if (g.Command() == nullptr) {
        const std::vector<std::string> rest = g.app.remaining();
        const auto word = std::find_if(rest.begin(), rest.end(),
                                       [](const std::string& w) { return !w.empty() && w.front() != '-'; });
        if (word != rest.end())
            return {"unknown command '" + *word + "'; the commands are " + g.CommandNames(), {}};
        if (e.get_name() == "RequiredError" && rest.empty())
            return {"a command is required: " + g.CommandNames(), {}};
    }
    return {e.what(), shown};
}

// The seconds of --wait and of --seconds; empty when they read, or were not given.
std::string ReadSeconds(const Grammar& g, Options& o) {
    if (g.wait->count() > 0) {
        o.wait = ParseSeconds(g.waitText);
        if (!o.wait) return "--wait takes whole or decimal SECONDS, not '" + g.waitText + "'";
    }
    if (g.seconds->count() > 0 || g.diagSeconds->count() > 0) {
        o.seconds = ParseSeconds(g.secondsText);
        if (!o.seconds) return "--seconds takes whole or decimal SECONDS, not '" + g.secondsText + "'";
    }
    return {};
}

// The head unit --headunit names; empty when it names one, or was not given.
std::string ReadHeadunit(const Grammar& g, Options& o) {
    if (!g.HeadunitGiven()) return {};
    const auto& all = GetConfig().Headunits;
    const HeadunitMatch match = FindHeadunit(all, g.headunitText);
    if (match.asId >= 0) {
        const THeadunit& id = all[static_cast<std::size_t>(match.asId)];
        const THeadunit& lead = all[static_cast<std::size_t>(match.asPatchLead)];
        return Format("--headunit %s is the id of %s and the patch lead of %s: give the name",
                      g.headunitText.c_str(), ShownName(id.Name).c_str(), ShownName(lead.Name).c_str());
    }
    o.headunit = match.index;
    if (!o.headunit)
        return "--headunit: no head unit '" + g.headunitText +
               "'; 'swcctl headunits' lists the names and ids";
    return {};
}

// Options that read on their own but not together; empty when the line holds none.
std::string CheckCombinations(const Grammar& g, const Options& o, bool json) {
    if (g.diagSeconds->count() > 0 && !o.watch) return "diag --seconds needs --watch";
    if (g.diagOut->count() > 0 && !o.csv) return "diag --out writes the CSV: it needs --csv";
    if (o.csv && json) return "diag --csv and --json are two formats: choose one";
    if (o.repeat && !o.wait) return "restore --repeat needs --wait";
    // A production loop counts boxes verified; a dry run verifies none.
    if (o.repeat && o.dryRun) return "restore --repeat writes every box: it cannot be a --dry-run";
    return {};
}

// The values read into options, in the order they are told; empty when all hold.
std::string CheckValues(const Grammar& g, Options& o, bool json) {
    if (std::string why = ReadSeconds(g, o); !why.empty()) return why;
    if (std::string why = ReadHeadunit(g, o); !why.empty()) return why;
    return CheckCombinations(g, o, json);
}

// --simulate, else --device, else the environment's choice.
std::string DeviceChoice(const Grammar& g, const char* envDevice) {
    if (g.simulate) return "sim";
    if (g.deviceOption->count() > 0) return g.device;
    return envDevice != nullptr ? envDevice : "";
}

// A wrong line is told on standard error, and as JSON on standard output to a script that
// asked for JSON.
int Usage(const Complaint& c, bool json, std::ostream& out, std::ostream& err) {
    err << (c.shown.empty() ? "swcctl: " + c.text : c.shown) << '\n';
    if (json)
        out << cfgfile::json::WriteCompact(
                   cfgfile::json::Value::Object({{"error", c.text},
                                                 {"exitCode", kExitUsage},
                                                 {"messages", cfgfile::json::Value::Array({c.text})}}))
            << '\n';
    return kExitUsage;
}

// Help and the version are printed, and end the program as done.
int Printed(CLI::App& app, const CLI::Error& e, std::ostream& out, std::ostream& err) {
    return app.exit(e, out, err) == 0 ? kExitDone : kExitUsage;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args, const char* envDevice, std::ostream& out,
                             std::ostream& err) {
    CommandLine line;
    Options& o = line.options;
    Grammar g(o);
    // A script that asked for JSON gets its error as JSON too, also when the line is wrong.
    const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        g.app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        line.exit = Printed(g.app, e, out, err);
        return line;
    } catch (const CLI::CallForAllHelp& e) {
        line.exit = Printed(g.app, e, out, err);
        return line;
    } catch (const CLI::CallForVersion& e) {
        line.exit = Printed(g.app, e, out, err);
        return line;
    } catch (const CLI::ParseError& e) {
        line.exit = Usage(ParseComplaint(g, e, out), json, out, err);
        return line;
    }
    if (const std::string why = CheckValues(g, o, json); !why.empty()) {
        line.exit = Usage({why, {}}, json, out, err);
        return line;
    }
    line.deviceChoice = DeviceChoice(g, envDevice);
    line.command = g.Command()->get_name();
    return line;
}

}  // namespace swc::ctl
