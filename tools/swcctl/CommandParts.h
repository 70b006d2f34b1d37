#pragma once
// What the commands share: the box opened as far as a command needs it, and the words of
// outcomes that more than one command gives.
#include <memory>
#include <string>

#include "CtlBox.h"
#include "Options.h"
#include "Output.h"

namespace swc::ctl {

inline constexpr const char* kNoHeadunitMessage =
    "No head unit is selected: the patch lead matches none, so no row can be changed. Choose one "
    "with --headunit NAME|ID ('swcctl headunits' lists them).";
inline constexpr const char* kWaitingMessage = "waiting for an interface to be plugged in (Ctrl-C stops)";
inline constexpr const char* kInterruptedMessage = "interrupted";
// The box may hold the old or the new record: only reading it again tells.
inline constexpr const char* kNotVerifiedText =
    "the configuration was sent but not verified: the interface stopped answering before it was "
    "read back, so it may hold the old or the new configuration; run 'swcctl show' to read it again";

// A box on the selected device, its messages given on err (and its status lines with --verbose).
std::unique_ptr<CtlBox> MakeBox(const Options& o, LoopRuntime& loop, const Io& io);
// The exit code of a connect that did not end ready (kExitDone when it did).
int ConnectCode(ConnectResult result, const Io& io);

// What a command needs of the box beyond a connection.
enum class Need { Box, Config, Rows };

// The head unit --headunit names, chosen as the window's list does (over the patch lead's);
// why it cannot be, empty when done or not asked for.
std::string ChooseHeadunit(CtlBox& box, const Options& o);
std::string NotConfigurableText(const swc::BoxInfo& info);
// Connects; for commands on the configuration, also insists on a configurable box (with
// the head unit chosen), and for commands on the rows on a head unit too.
int Open(CtlBox& box, const Options& o, const Io& io, Need need);

// A write whose backup could not be written: nothing was sent.
void TellNoBackup(CtlBox& box, const Io& io);

}  // namespace swc::ctl
