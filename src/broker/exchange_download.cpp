#include "broker/exchange_download.h"

#include "broker/kite_app.h"
#include "shell/globals.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

bool startsWithDigit(const QString &s) { return !s.isEmpty() && s.at(0).isDigit(); }

bool isSensexOrBankex(const QString &s) { return s == QLatin1String("SENSEX") || s == QLatin1String("BANKEX"); }

constexpr int kRetryMs = 10000;
std::unique_ptr<ExchangeDownloadWorker> g_download;

} // namespace

ExchangeTables buildExchangeTables(const InstrumentTable &nse, const InstrumentTable &nfo, const InstrumentTable &bse,
                                   const InstrumentTable &bfo) {
    if (nse.isEmpty() || bse.isEmpty() || bfo.isEmpty())
        throw KiteException("An exchange list came back empty", "DataException");
    ExchangeTables t;
    for (const Instrument &r : nse)
        if (!startsWithDigit(r.tradingsymbol) && !startsWithDigit(r.name))
            t.cash.push_back(r);
    for (const Instrument &r : bse)
        if (isSensexOrBankex(r.tradingsymbol))
            t.cash.push_back(r);
    t.derivatives = nfo;
    for (const Instrument &r : bfo)
        if (isSensexOrBankex(r.name))
            t.derivatives.push_back(r);
    return t;
}

void Get_Exchange_Data_Once(KiteApp &kite, SharedNamespace &ns) {
    const InstrumentTable nse = kite.instruments(QString("NSE"));
    const InstrumentTable nfo = kite.instruments(QString("NFO"));
    const InstrumentTable bse = kite.instruments(QString("BSE"));
    const InstrumentTable bfo = kite.instruments(QString("BFO"));
    ExchangeTables t = buildExchangeTables(nse, nfo, bse, bfo);
    QMutexLocker g(&ns.lock);
    ns.df1 = std::move(t.cash);
    ns.df2 = std::move(t.derivatives);
}

ExchangeDownloadWorker::ExchangeDownloadWorker(std::shared_ptr<SharedNamespace> ns, QString token, int retryMs)
    : ns_(std::move(ns)), retryMs_(retryMs) {
    thread_ = std::thread([this, token] { run(token); });
}

ExchangeDownloadWorker::~ExchangeDownloadWorker() { stopAndWait(); }

void ExchangeDownloadWorker::run(QString token) {
    try {
        KiteApp client(KiteApp::Quiet{}, token);
        {
            std::lock_guard<std::mutex> g(lock_);
            client_ = &client;
        }
        while (!stop_) {
            ++attempts_;
            try {
                Get_Exchange_Data_Once(client, *ns_);
                QMutexLocker g(&ns_->lock);
                ok_ = !ns_->df1.isEmpty() && !ns_->df2.isEmpty();
                break;
            } catch (const std::exception &) {
                if (stop_)
                    break;
                // The console belongs to the window thread: the retry line goes to stderr.
                std::fprintf(stderr, "Downloading Exchange Data, Please wait . . . .\n");
                std::fflush(stderr);
                std::unique_lock<std::mutex> g(lock_);
                const auto from = std::chrono::steady_clock::now();
                while (!stop_) {
                    // The interval is read again after every wake-up: a test may shorten it.
                    const auto until = from + std::chrono::milliseconds(retryMs_.load());
                    if (std::chrono::steady_clock::now() >= until)
                        break;
                    wake_.wait_until(g, until);
                }
            }
        }
        std::lock_guard<std::mutex> g(lock_);
        client_ = nullptr;
    } catch (const std::exception &) {
        std::lock_guard<std::mutex> g(lock_);
        client_ = nullptr;
    }
    running_ = false;
}

bool ExchangeDownloadWorker::isRunning() const { return running_; }

bool ExchangeDownloadWorker::succeeded() const { return !running_ && ok_ && !stop_; }

void ExchangeDownloadWorker::stopAndWait() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
        if (client_)
            client_->abort();
    }
    wake_.notify_all();
    wait();
}

void ExchangeDownloadWorker::wait() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void ExchangeDownloadWorker::setRetryIntervalMs(int ms) {
    {
        std::lock_guard<std::mutex> g(lock_);
        retryMs_ = ms;
    }
    wake_.notify_all();
}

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
    if (!hooked && QCoreApplication::instance()) {
        hooked = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { stopExchangeDownload(); });
    }
    return true;
}

ExchangeDownloadWorker *exchangeDownload() { return g_download.get(); }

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

