#pragma once
// The sandbox's state, behind one mutex. REST handlers (HTTP library threads), the
// websocket thread and the in-process API all go through here.
#include "instruments.h"
#include "market.h"
#include "sandbox_broker.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace sandbox {

struct OrderRec {
    SandboxOrder o;
    OrderScript script;
    QStringList timeline;  // statuses per read; the last one stays
    int reads = 0;         // reads since the timeline began
    bool final = false;
    int partialApplied = 0;  // units already booked into positions
    QDateTime madeAt;        // when a late order enters the book
    QStringList omitted;     // fields the day's orders leave out of its record
};

struct PositionRec {
    QString exchange, tradingsymbol, product;
    quint32 token = 0;
    int quantity = 0, buyQuantity = 0, sellQuantity = 0;
    double buyValue = 0, sellValue = 0;
};

struct PositionOverride {
    bool hide = false;
    int quantity = 0;
    bool hasQuantity = false;
    QString product;
};

struct IndexScript {
    bool held = false;
    double heldLevel = 0;
    double offset = 0;
    double batchOffset = 0;  // the per-batch moves on top of the clock's walk
    QVector<double> path;
    QDate extremesDate;
    double hi = 0, lo = 0;
};

struct FaultEntry {
    SandboxFault::Kind kind;
    int count;
    QString message;
    int after = 0;  // requests still answered normally before the fault begins
    QDateTime until;  // sandbox clock: the fault lapses after it (invalid: never)
};

// A fault of the historical candles of one token and interval (0 / empty: any).
struct HistoricalFault {
    quint32 token = 0;
    QString interval;
    FaultEntry entry;
};

// What one HTTP answer should be.
struct Answer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    bool dropConnection = false;
    int delayMs = 0;  // real milliseconds before the answer goes out
};

class Core {
public:
    explicit Core(const SandboxOptions &options);

    mutable std::mutex m;
    SandboxOptions opt;

    // --- everything below is read and written with `m` held ---
    QDateTime nowLocked() const;
    void setClockLocked(const QDateTime &at, double speed);
    const InstrumentList &listLocked();
    int underlyingLocked(const QString &index) const;  // -1 when unknown
    double levelLocked(int u);                          // scripted or walked, now
    SandboxQuote quoteLocked(const Instrument &in);
    void advanceScriptsLocked();                        // once per tick batch
    QByteArray frameForLocked(const QSet<quint32> &tokens, const QHash<quint32, QString> &modes);
    void noteLevelLocked(int u, double level);
    // Puts an index at `level`: held there, or walking on from it.
    void setLevelLocked(int u, double level, bool hold);
    QString userForTokenLocked(const QString &token) const;
    void logWsLocked(const QString &line);

    // REST
    Answer handleRest(const QString &endpoint, const QString &method, const QString &path,
                      const QMap<QString, QString> &query, const QMap<QString, QString> &form,
                      const QMap<QString, QString> &headers, int remotePort, const QString &rawQuery);
    int delayFor(const QString &endpoint);
    // Holds a request of a hung endpoint until the hang is lifted or the server stops;
    // false when it was held (the request then gets no answer), after logging it.
    bool passHang(const QString &endpoint, const QString &method, const QString &path, int remotePort);
    // Lifts every hang (and, when stopping, keeps new requests from hanging).
    void releaseHangsLocked(bool stopping);

    // Orders
    Answer placeLocked(const QString &variety, const QMap<QString, QString> &form);
    Answer cancelLocked(const QString &orderId);
    void readOrdersLocked();
    void makeDueOrdersLocked();  // late orders whose time has come enter the book
    void settleLocked(OrderRec &r, const QString &status);
    void bookFillLocked(OrderRec &r, int units, double price);
    QJsonObject orderJson(const OrderRec &r) const;
    QJsonObject positionsJsonLocked();
    // `served`: an answer to a request, listed as candleOrder and repeatedTimestamps say;
    // otherwise the candles as they are, oldest first.
    Answer historicalLocked(quint32 token, const QString &interval, const QMap<QString, QString> &query,
                            bool served = false);
    QVector<Candle> candlesLocked(quint32 token, int minutes, const QDate &from, const QDate &to, bool *ok);

    // state
    double clockSpeed = 1.0;
    QDateTime clockBase;
    QElapsedTimer clockTimer;
    Market market;
    InstrumentList list;
    bool fullList = false;
    QString expiryToday;
    QStringList omitExchanges;
    bool oddInstrumentRows = false;
    int cutListsNext = 0;   // downloads of the list still to be cut in a row
    double cutListsAt = 0.5;
    QHash<QString, QString> users;  // user id -> token
    QVector<IndexScript> scripts;   // per underlying
    QHash<quint32, QPair<double, double>> quoteOverrides;
    QHash<quint32, QVector<QPair<double, double>>> quotePaths;  // one (bid, ask) per batch
    qint64 batches = 0;
    QHash<quint32, int> spreadTicks;
    int defaultSpreadTicks = 2;
    QSet<quint32> stoppedTokens;
    bool allStopped = false;
    int refuseNext = 0;
    QDateTime refuseUntil;  // valid: the refusals left lapse at this moment of the clock
    int tickIntervalMs = 1000;
    // Every tick batch moves each walking index by one to three points (a walk kept
    // within 20 points of the clock's), so every quote changes from batch to batch.
    bool moveEveryBatch = false;
    quint64 batchWalk = 0;  // state of the moves' random numbers
    bool formingListed = true;
    SandboxCandleOrder candleOrder = SandboxCandleOrder::OldestFirst;
    bool repeatedTimestamps = false;
    QVector<OrderRec> orders;
    QVector<OrderRec> unmade;  // placed, not in the book yet (OrderScript::madeAfterMs)
    QVector<OrderRec> neverMadeOrders;  // placed, given an id, never to be in the book
    QVector<OrderScript> orderScripts;
    qint64 orderSeq = 0;
    QVector<PositionRec> positions;
    QHash<QString, PositionOverride> positionOverrides;
    SandboxMargins margins;
    QHash<QString, QVector<FaultEntry>> faults;
    QVector<HistoricalFault> historicalFaults;
    QHash<quint32, QDateTime> historyStart;  // no candle of the token starts before this
    QHash<QString, int> delays;
    QSet<QString> hung;              // endpoints (or "any") whose requests get no answer
    bool restStopping = false;
    std::condition_variable hangReleased;
    QVector<SandboxRequest> requestLog;
    QStringList wsEvents;
    QHash<int, QSet<quint32>> wsSubscriptions;  // client id -> tokens
    std::function<void(std::function<void()>)> postToWs;  // runs a job on the websocket thread
};

QString maskToken(const QString &text);
bool isFinalStatus(const QString &status);

} // namespace sandbox
