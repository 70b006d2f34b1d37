// The window on the virtual interface with the "Diags" page and its plots shown: the CPU
// the whole process takes and its memory over time. Run it on a display (xvfb-run -a) to
// measure the drawing as a user's desktop does it; SWC_BENCH_SECONDS sets how long
// (default 120; 1200 for the 20 minutes the memory figure is about). SWC_BENCH_PAUSED=1 keeps
// the plots paused (recording only), to tell the drawing's share from the recording's.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/DiagsPlots.h"
#include "app/GraphiteStyle.h"
#include "app/Main.h"
#include "app/QtDialogs.h"
#include "app/QtRuntime.h"
#include "sim/SimBackend.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Resident memory in KiB.
long RssKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const char* env = std::getenv("SWC_BENCH_SECONDS");
    const int seconds = env != nullptr ? std::max(20, std::atoi(env)) : 120;
    constexpr int kWarmUpSeconds = 10;

    swc::ApplyGraphiteStyle(app);  // before the window, as the program does
    swc::QtRuntime runtime;
    swc::QtDialogs dialogs;
    swc::DeviceSelection selection = swc::SelectHidBackend("sim");
    swc::Session session(runtime, dialogs, std::move(selection.backend));
    // Debug option bit 0 shows the "Diags" page.
    const swc::DebugKeys keys;
    swc::TMainFrm frm(
        session, {QString::fromStdString(keys.unlockCode), QStringLiteral("0"), QStringLiteral("1")}, keys);
    frm.show();
    // The page is opened once the box is found and identified, as a user would.
    const bool paused = std::getenv("SWC_BENCH_PAUSED") != nullptr;
    QTimer::singleShot(3000, [&] {
        frm.SetCurrentSheet(swc::Sheet::Diags);
        if (paused) frm.Plots()->SetPaused(true);
    });

    double cpu0 = 0, wall0 = 0;
    long rss0 = 0;
    std::size_t readings0 = 0;
    QTimer::singleShot(kWarmUpSeconds * 1000, [&] {
        cpu0 = CpuSeconds();
        wall0 = Now();
        rss0 = RssKiB();
        readings0 = frm.Plots()->Recording().Size();
        std::printf("after %d s: %zu readings recorded, %ld KiB resident\n", kWarmUpSeconds, readings0, rss0);
    });
    QTimer sample;
    sample.setInterval(60 * 1000);
    QObject::connect(&sample, &QTimer::timeout, [&] {
        std::printf("at %.0f s: %ld KiB resident, %zu readings\n", Now() - wall0 + kWarmUpSeconds, RssKiB(),
                    frm.Plots()->Recording().Size());
        std::fflush(stdout);
    });
    sample.start();
    QTimer::singleShot(seconds * 1000, [&] {
        const double cpu = CpuSeconds() - cpu0, wall = Now() - wall0;
        const long rss = RssKiB();
        const std::size_t readings = frm.Plots()->Recording().Size() - readings0;
        std::printf("window with plots, %.0f s measured: CPU %.2f %% of a core (goal under 5 %%)\n", wall,
                    100.0 * cpu / wall);
        std::printf(
            "readings drawn: %zu (%.2f per s); resident memory %ld KiB -> %ld KiB (%+.1f KiB per minute)\n",
            readings, static_cast<double>(readings) / wall, rss0, rss,
            static_cast<double>(rss - rss0) / (wall / 60.0));
        const std::size_t kept = frm.Plots()->Recording().Size();
        std::printf("%s; the recording holds %zu readings (%zu KiB of records)\n",
                    paused ? "plots paused" : "plots drawn", kept, kept * sizeof(swc::DiagRecord) / 1024);
        frm.close();
        QCoreApplication::quit();
    });
    return app.exec();
}
