#pragma once
// The instrument download that start-up sets going: a worker thread with a broker
// client of its own fills the two tables of `ns` while the trader reads the login
// dialog. It retries every 10 s until it has them, and stops at once when asked.
#include "shell/download_handle.h"
#include "shell/qel_jol.h"

#include <QByteArray>
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class KiteApp;

// The four lists the download fetches, in the order it fetches them.
enum class ExchangeList { NSE, NFO, BSE, BFO };

// The two tables from the four exchange lists: cash = NSE rows whose symbol and name
// do not begin with a digit, then BSE's SENSEX and BANKEX; derivatives = every NFO row,
// then the BFO rows named SENSEX or BANKEX. With a valid `tradableOn` the derivatives
// are only those tradable on that day (DerivativeWindow): the broker's list runs years
// out, and the rows beyond the window are then never converted. The download passes
// the clock's today. `skipped` counts, per list, the rows of its
// exchange that could not be read and were left out.
struct ExchangeTables {
    InstrumentTable cash;
    InstrumentTable derivatives;
    std::array<int, 4> skipped{};

    int skippedRows() const { return skipped[0] + skipped[1] + skipped[2] + skipped[3]; }
};

// The four downloaded lists, each read in one scan: only the rows of the list's
// exchange that its table keeps are converted, appended in list order. Throws
// KiteException when either table comes out empty, since the sign-in needs both.
ExchangeTables buildExchangeTables(const QByteArray &nse, const QByteArray &nfo, const QByteArray &bse,
                                   const QByteArray &bfo, const QDate &tradableOn = QDate());
// One list on its own into the tables (appended), and the check of the result.
void readExchangeList(ExchangeList list, const QByteArray &csv, ExchangeTables &tables,
                      const QDate &tradableOn = QDate());
void requireBothTables(const ExchangeTables &tables);

// The console line about the rows the download had to skip; empty when there were none.
QString skippedRowsLine(const std::array<int, 4> &skipped);

// One attempt of the download with the given client: four list downloads and the
// tables, stored in `ns`. Throws on any failure, a list that ends inside a row included.
void Get_Exchange_Data_Once(KiteApp &kite, SharedNamespace &ns);

class ExchangeDownloadWorker : public ExchangeDownload {
public:
    // `token`: the start-up client's token (the list itself needs none).
    ExchangeDownloadWorker(std::shared_ptr<SharedNamespace> ns, QString token, int retryMs);
    ~ExchangeDownloadWorker() override;

    bool isRunning() const override;
    void stopAndWait() override;
    // It ended by itself and stored two tables that are both non-empty.
    bool succeeded() const;
    // Joins the finished thread.
    void wait();

    // Tests: the pause between attempts (10 s in the program); takes effect at once.
    void setRetryIntervalMs(int ms);
    int attempts() const { return attempts_; }

private:
    void run(QString token);

    std::shared_ptr<SharedNamespace> ns_;
    std::atomic<bool> running_{true};
    std::atomic<bool> stop_{false};
    std::atomic<bool> ok_{false};
    std::atomic<int> retryMs_;
    std::atomic<int> attempts_{0};
    mutable std::mutex lock_;
    std::condition_variable wake_;
    KiteApp *client_ = nullptr;  // guarded by lock_, for abort()
    std::thread thread_;
};
