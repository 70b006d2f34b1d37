#pragma once
// The commands of swcctl: each takes the parsed options, talks to the box through CtlBox
// and returns the process's exit code.
#include <string_view>

#include "Options.h"
#include "Output.h"
#include "core/LoopRuntime.h"

namespace swc::ctl {

using Command = int (*)(const Options&, LoopRuntime&, const Io&);
// The command of that name ("info", "show", ...); null for none.
Command FindCommand(std::string_view name);

int RunInfo(const Options& o, LoopRuntime& loop, const Io& io);
int RunList(const Options& o, LoopRuntime& loop, const Io& io);
int RunShow(const Options& o, LoopRuntime& loop, const Io& io);
int RunHeadunits(const Options& o, LoopRuntime& loop, const Io& io);
int RunSet(const Options& o, LoopRuntime& loop, const Io& io);
int RunReset(const Options& o, LoopRuntime& loop, const Io& io);
int RunBackup(const Options& o, LoopRuntime& loop, const Io& io);
int RunRestore(const Options& o, LoopRuntime& loop, const Io& io);
int RunUpdate(const Options& o, LoopRuntime& loop, const Io& io);
int RunDiag(const Options& o, LoopRuntime& loop, const Io& io);
int RunJ1850(const Options& o, LoopRuntime& loop, const Io& io);
int RunReport(const Options& o, LoopRuntime& loop, const Io& io);

}  // namespace swc::ctl
