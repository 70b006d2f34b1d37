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
    std::string make_option_name(const CLI::Option* option, bool positional) const override {
        std::string name = CLI::Formatter::make_option_name(option, positional);
        if (const auto at = name.find("{0}"); at != std::string::npos) name.replace(at, 3, "[=SECONDS]");
        return name;
    }
};

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args, const char* envDevice, std::ostream& out,
                             std::ostream& err) {
    CommandLine line;
    Options& o = line.options;
    CLI::App app{"The SWC interface box from the command line.", "swcctl"};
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

    std::string device, waitText;
    bool simulate = false;
    auto* deviceOption = app.add_option(
        "--device", device,
        "Interface: 'sim', 'unix:PATH', 'hid:PATH' (one of several USB boxes, see list), 'report:FILE' "
        "(a service report as the box), or empty for the first USB box (default: $SWC_DEVICE)");
    app.add_flag("--simulate", simulate, "Use the built-in virtual interface (same as --device sim)");
    auto* wait = app.add_flag("--wait{0}", waitText,
                              "Wait for a box: for ever, or --wait=SECONDS (default: it must be there now)");
    app.add_flag("--json", o.json,
                 "Machine-readable output on standard output: one object (j1850: one a line; an error: "
                 "{\"error\": ...})");
    app.add_flag("-v,--verbose", o.verbose, "Status lines of the connection on standard error");

    auto example = [](CLI::App* sub, const std::string& text) { sub->footer("Example:\n  " + text); };
    std::vector<CLI::App*> commands;
    auto add = [&](const char* name, const char* help) {
        commands.push_back(app.add_subcommand(name, help));
        return commands.back();
    };
    example(add("info", "Identification, vehicle, head unit and the stored-data counts"),
            "swcctl info --json");
    example(add("list", "Every box attached: device, mode, product, interface software"), "swcctl list");
    // The window's head-unit list, for a box whose patch lead matches none (or another).
    std::string headunitText;
    std::vector<CLI::Option*> headunitOptions;
    auto headunit = [&](CLI::App* sub) {
        headunitOptions.push_back(
            sub->add_option("--headunit", headunitText,
                            "The head unit instead of the patch lead's: its name (any case), its id as "
                            "the JSON prints it (272) or its patch lead as the text does (110); a number "
                            "that reads as two head units is refused (see headunits)")
                ->type_name("NAME|ID"));
        return sub;
    };
    example(headunit(add("show", "The button rows: label, short-press and long-press feature")),
            "swcctl show --headunit Alpine");
    example(add("headunits", "The head units --headunit chooses from: index, id and name"),
            "swcctl headunits");
    auto* backup = headunit(add("backup", "Write the button configuration to a file"));
    backup->add_option("FILE", o.file, "The configuration file to write (*.swc.json)")->required();
    example(backup, "swcctl backup car.swc.json");
    auto* restore = headunit(add("restore", "Write a configuration file's rows to the box, then verify"));
    restore->add_option("FILE", o.file, "The configuration file to read")->required();
    restore->add_flag("--force", o.force, "Also for another vehicle or head unit");
    restore->add_flag("--dry-run", o.dryRun, "Only print the rows that would change");
    restore->add_flag("--repeat", o.repeat,
                      "Production: with --wait, one box after another until interrupted, then a summary");
    example(restore, "swcctl restore --repeat fleet.swc.json --wait");
    auto* set = headunit(add("set", "Set one press of one row, then write and verify"));
    set->add_option("ROW", o.row, "The row's label (any case) or button index, as 'show' prints them")
        ->required();
    set->add_option("PRESS", o.press, "short or long")->required();
    set->add_option("FEATURE", o.feature, "A feature name of the box's head unit (any case) or its id")
        ->required();
    example(set, "swcctl set 'Track up' long Mute");
    example(headunit(add("reset", "Every shown row to its default, then write and verify")), "swcctl reset");
    auto* update = add("update", "Update the box's software from an update file");
    update->add_option("FILE", o.file, "The update file (*.flsh)")->required();
    update->add_flag("--force", o.force,
                     "Also software that does not look like this product's, or onto a box running another "
                     "product's");
    update->add_flag("--no-keep-config", o.noKeepConfig,
                     "Do not put the button configuration back afterwards");
    example(update, "swcctl update firmware.flsh");
    std::string secondsText;
    auto* diag = add("diag", "The decoded diagnostic readings");
    diag->add_flag("--watch", o.watch, "Every 333 ms until interrupted");
    diag->add_flag("--csv", o.csv,
                   "As CSV: a header line, then a line per reading with its time and every field, raw and "
                   "converted");
    auto* diagSeconds =
        diag->add_option("--seconds", secondsText, "With --watch: stop after N seconds")->type_name("N");
    auto* diagOut =
        diag->add_option("--out", o.out, "With --csv: write the lines to FILE instead")->type_name("FILE");
    diag->footer(
        "Examples:\n  swcctl diag --watch\n  swcctl diag --watch --csv --seconds 60 --out readings.csv");
    auto* j1850 = add("j1850", "J1850 bus frames, a line each, until interrupted");
    auto* seconds = j1850->add_option("--seconds", secondsText, "Stop after N seconds")->type_name("N");
    j1850->add_option("--out", o.out, "Write the lines to FILE instead")->type_name("FILE");
    example(j1850, "swcctl j1850 --seconds 10 --out bus.txt");
    auto* report = add("report", "Write a service report for support: the box as read, in one text file");
    report->add_option("FILE", o.file, "The report to write (*.swc-report.json)")->required();
    example(report, "swcctl report support.swc-report.json");

    // A script that asked for JSON gets its error as JSON too, also when the line is wrong.
    const bool json = o.json || std::find(args.begin(), args.end(), "--json") != args.end();
    auto usage = [&](const std::string& text, const std::string& shown = {}) {
        err << (shown.empty() ? "swcctl: " + text : shown) << '\n';
        if (json)
            out << cfgfile::json::WriteCompact(
                       cfgfile::json::Value::Object({{"error", text},
                                                     {"exitCode", kExitUsage},
                                                     {"messages", cfgfile::json::Value::Array({text})}}))
                << '\n';
        line.exit = kExitUsage;
        return line;
    };
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        line.exit = app.exit(e, out, err) == 0 ? kExitDone : kExitUsage;
        return line;
    } catch (const CLI::CallForAllHelp& e) {
        line.exit = app.exit(e, out, err) == 0 ? kExitDone : kExitUsage;
        return line;
    } catch (const CLI::CallForVersion& e) {
        line.exit = app.exit(e, out, err) == 0 ? kExitDone : kExitUsage;
        return line;
    } catch (const CLI::ParseError& e) {
        std::ostringstream message;
        app.exit(e, out, message);
        std::string shown = message.str();
        while (!shown.empty() && shown.back() == '\n') shown.pop_back();
        // CLI11 takes a word that names no command for a missing one.
        if (!std::any_of(commands.begin(), commands.end(), [](const CLI::App* sub) { return bool(*sub); })) {
            std::string names;
            for (const CLI::App* sub : commands) names += (names.empty() ? "" : ", ") + sub->get_name();
            const std::vector<std::string> rest = app.remaining();
            const auto word = std::find_if(rest.begin(), rest.end(), [](const std::string& w) {
                return !w.empty() && w.front() != '-';
            });
            if (word != rest.end())
                return usage("unknown command '" + *word + "'; the commands are " + names);
            if (e.get_name() == "RequiredError" && rest.empty())
                return usage("a command is required: " + names);
        }
        return usage(e.what(), shown);
    }
    if (wait->count() > 0) {
        o.wait = ParseSeconds(waitText);
        if (!o.wait) return usage("--wait takes whole or decimal SECONDS, not '" + waitText + "'");
    }
    if (seconds->count() > 0 || diagSeconds->count() > 0) {
        o.seconds = ParseSeconds(secondsText);
        if (!o.seconds) return usage("--seconds takes whole or decimal SECONDS, not '" + secondsText + "'");
    }
    if (std::any_of(headunitOptions.begin(), headunitOptions.end(), [](auto* h) { return h->count() > 0; })) {
        const auto& all = GetConfig().Headunits;
        const HeadunitMatch match = FindHeadunit(all, headunitText);
        if (match.asId >= 0) {
            const THeadunit& id = all[static_cast<std::size_t>(match.asId)];
            const THeadunit& lead = all[static_cast<std::size_t>(match.asPatchLead)];
            return usage(Format("--headunit %s is the id of %s and the patch lead of %s: give the name",
                                headunitText.c_str(), ShownName(id.Name).c_str(),
                                ShownName(lead.Name).c_str()));
        }
        o.headunit = match.index;
        if (!o.headunit)
            return usage("--headunit: no head unit '" + headunitText +
                         "'; 'swcctl headunits' lists the names and ids");
    }
    if (diagSeconds->count() > 0 && !o.watch) return usage("diag --seconds needs --watch");
    if (diagOut->count() > 0 && !o.csv) return usage("diag --out writes the CSV: it needs --csv");
    if (o.csv && json) return usage("diag --csv and --json are two formats: choose one");
    if (o.repeat && !o.wait) return usage("restore --repeat needs --wait");
    // A production loop counts boxes verified; a dry run verifies none.
    if (o.repeat && o.dryRun) return usage("restore --repeat writes every box: it cannot be a --dry-run");

    if (envDevice != nullptr) line.deviceChoice = envDevice;
    if (deviceOption->count() > 0) line.deviceChoice = device;
    if (simulate) line.deviceChoice = "sim";
    for (const CLI::App* sub : commands)
        if (*sub) line.command = sub->get_name();
    return line;
}

}  // namespace swc::ctl
