/*
 * Keeps at most one download, owned by g_download, while JOL->Exchange_Data_Process points at the
 * same worker without owning it. Finish and stop clear both, so the pointer is not left on a
 * deleted worker.
 */
#include "session/instrument_download.h"

#include "shell/globals.h"

#include <QCoreApplication>
#include <memory>

namespace {

constexpr int kRetryMs = 10000;
std::unique_ptr<ExchangeDownloadWorker> g_download;

} // namespace

bool startExchangeDownload() {
    stopExchangeDownload();
    if (!ns || !JOL)
        return false;
    try {
        g_download = std::make_unique<ExchangeDownloadWorker>(ns, JOL->enctoken, kRetryMs);
    } catch (const std::exception &) {
        return false;
    }
    JOL->Exchange_Data_Process = g_download.get();
    // Whatever way the run ends, the download does not outlive the event loop.
    static bool hooked = false;
    // The hook is made once; otherwise each retry from the login dialog would add another
    // connection.
    if (!hooked && QCoreApplication::instance()) {
        hooked = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { stopExchangeDownload(); });
    }
    return true;
}

ExchangeDownloadWorker *exchangeDownload() { return g_download.get(); }

// Blocks until the worker ends by itself; the login dialog calls it only once the worker is no
// longer running.
void finishExchangeDownload() {
    if (g_download)
        g_download->wait();
    g_download.reset();
    if (JOL)
        JOL->Exchange_Data_Process = nullptr;
}

void stopExchangeDownload() {
    if (g_download)
        g_download->stopAndWait();
    g_download.reset();
    if (JOL)
        JOL->Exchange_Data_Process = nullptr;
}

