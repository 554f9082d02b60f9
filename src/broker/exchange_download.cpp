#include "broker/exchange_download.h"

#include "broker/derivative_window.h"
#include "broker/instrument_csv.h"
#include "broker/kite_app.h"
#include "shell/clock.h"
#include "shell/globals.h"

#include <cstdio>
#include <optional>

namespace {

bool startsWithDigit(std::string_view s) {
    if (s.empty())
        return false;
    if (static_cast<unsigned char>(s[0]) < 0x80)
        return s[0] >= '0' && s[0] <= '9';
    // A character beyond ASCII: as the text's first character says.
    const QString t = QString::fromUtf8(s.data(), static_cast<int>(qMin<size_t>(s.size(), 4)));
    return !t.isEmpty() && t.at(0).isDigit();
}

bool isSensexOrBankex(std::string_view s) { return s == "SENSEX" || s == "BANKEX"; }

bool keepCash(std::string_view symbol, std::string_view name) {
    return !startsWithDigit(symbol) && !startsWithDigit(name);
}
bool keepSensexBankexSymbol(std::string_view symbol, std::string_view) { return isSensexOrBankex(symbol); }
bool keepSensexBankexName(std::string_view, std::string_view name) { return isSensexOrBankex(name); }

// Which rows of each list go into which table.
struct ListRule {
    const char *exchange;
    InstrumentCsv::KeepRule keep;
    InstrumentTable ExchangeTables::*table;
    // Derivatives: only those tradable on the window's day are read.
    const InstrumentCsv::ExpiryWindow *window(const std::optional<InstrumentCsv::ExpiryWindow> &w) const {
        return table == &ExchangeTables::derivatives && w ? &*w : nullptr;
    }
};

const ListRule &ruleOf(ExchangeList list) {
    static const ListRule rules[] = {
        {"NSE", keepCash, &ExchangeTables::cash},
        {"NFO", nullptr, &ExchangeTables::derivatives},
        {"BSE", keepSensexBankexSymbol, &ExchangeTables::cash},
        {"BFO", keepSensexBankexName, &ExchangeTables::derivatives},
    };
    return rules[static_cast<size_t>(list)];
}

std::optional<InstrumentCsv::ExpiryWindow> windowOn(const QDate &day) {
    if (!day.isValid())
        return std::nullopt;
    return DerivativeWindow::forScan(day);
}

// `rows` after the table's own; the first rows of a table are taken over, not copied.
void appendRows(InstrumentTable &table, InstrumentTable &&rows) {
    if (table.isEmpty()) {
        table = std::move(rows);
        return;
    }
    if (rows.isEmpty())
        return;
    table.reserve(table.size() + rows.size());
    table += rows;
    rows = InstrumentTable();
}

} // namespace

void readExchangeList(ExchangeList list, const QByteArray &csv, ExchangeTables &tables, const QDate &tradableOn) {
    const ListRule &r = ruleOf(list);
    const auto today = windowOn(tradableOn);
    tables.skipped[static_cast<size_t>(list)] +=
        InstrumentCsv::read(csv, r.exchange, r.keep, tables.*r.table, r.window(today)).skipped;
}

void requireBothTables(const ExchangeTables &tables) {
    if (tables.cash.isEmpty() || tables.derivatives.isEmpty())
        throw KiteException("The instrument lists gave an empty table", "DataException");
}

ExchangeTables buildExchangeTables(const QByteArray &nse, const QByteArray &nfo, const QByteArray &bse,
                                   const QByteArray &bfo, const QDate &tradableOn) {
    // Every list is scanned first, so that each table is allocated once at its size.
    const std::array<const QByteArray *, 4> csv{&nse, &nfo, &bse, &bfo};
    std::array<InstrumentCsv::Rows, 4> rows;
    const auto today = windowOn(tradableOn);
    ExchangeTables t;
    std::array<int, 2> sizes{};
    for (size_t i = 0; i < 4; ++i) {
        const ListRule &r = ruleOf(static_cast<ExchangeList>(i));
        rows[i] = InstrumentCsv::findRows(*csv[i], r.exchange, r.keep, r.window(today));
        sizes[r.table == &ExchangeTables::cash ? 0 : 1] += static_cast<int>(rows[i].lines.size());
    }
    t.cash.reserve(sizes[0]);
    t.derivatives.reserve(sizes[1]);
    for (size_t i = 0; i < 4; ++i) {
        const ListRule &r = ruleOf(static_cast<ExchangeList>(i));
        t.skipped[i] = InstrumentCsv::readRows(*csv[i], rows[i], t.*r.table).skipped;
    }
    requireBothTables(t);
    return t;
}

QString skippedRowsLine(const std::array<int, 4> &skipped) {
    const int total = skipped[0] + skipped[1] + skipped[2] + skipped[3];
    if (total == 0)
        return {};
    return QString("Exchange Data: %1 unreadable instrument rows skipped (NSE %2, NFO %3, BSE %4, BFO %5)")
        .arg(total)
        .arg(skipped[0])
        .arg(skipped[1])
        .arg(skipped[2])
        .arg(skipped[3]);
}

namespace {

// One download of the whole list. A text that ends inside a row is a transfer that
// stopped early, even though its length was announced honestly: it fails the attempt as
// a broken connection does, since read as it stands it would lose every row after the
// cut (whole exchanges among them) without a word.
QByteArray wholeListText(KiteApp &kite) {
    QByteArray text = kite.instrumentListText();
    if (InstrumentCsv::endsInsideARow(text))
        throw KiteException("The instrument list ended inside a row", "NetworkException");
    return text;
}

} // namespace

void Get_Exchange_Data_Once(KiteApp &kite, SharedNamespace &ns) {
    // Each download is the broker's whole list (some 9 MB of text): it is read as soon as
    // it has arrived and let go, so that one list is held at a time (four of them held
    // together were most of the run's peak memory). Its rows go into a table of their
    // own and join the others only after its text is gone: a table that grows is copied,
    // and the NFO rows (9 MB) copied beside the BFO list's text made the next peak.
    std::array<ExchangeTables, 4> parts;
    const ExchangeList lists[] = {ExchangeList::NSE, ExchangeList::NFO, ExchangeList::BSE, ExchangeList::BFO};
    for (ExchangeList list : lists)
        readExchangeList(list, wholeListText(kite), parts[static_cast<size_t>(list)], Clock::today());
    ExchangeTables t;
    for (ExchangeList list : lists) {
        ExchangeTables &part = parts[static_cast<size_t>(list)];
        appendRows(t.cash, std::move(part.cash));
        appendRows(t.derivatives, std::move(part.derivatives));
        t.skipped[static_cast<size_t>(list)] = part.skipped[static_cast<size_t>(list)];
    }
    requireBothTables(t);
    QMutexLocker g(&ns.lock);
    ns.df1 = std::move(t.cash);
    ns.df2 = std::move(t.derivatives);
    ns.skipped = t.skipped;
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
