#pragma once
// The local stand-in for the broker: REST under /oms, the instrument list, the
// historical candles, the market-data websocket and a control endpoint, on loopback.
// A program (sandbox-broker) and a library that a test starts in-process: the
// websocket server and the tick timer run on a thread of their own, REST on the HTTP
// library's threads, and all state sits behind one mutex, so the sandbox keeps
// answering while the program blocks its window thread.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

struct SandboxOptions {
    quint64 seed = 1;
    QDateTime clock;           // exchange time to start at; invalid: the real time
    double clockSpeed = 1.0;   // 0 stands still (tests), 1 runs at real speed
    quint16 restPort = 0;      // 0 picks a free port
    quint16 wsPort = 0;
    int tickIntervalMs = 1000;
    // Every tick batch moves each index that is not held by one to three points (a walk
    // kept within 20 points of the clock's walk), so that every quote changes from batch
    // to batch, as in a busy market; off, prices change with the clock's second.
    bool moveEveryBatch = false;
    bool fullInstrumentList = false;  // about 115,000 rows, expiries years out, for benchmarks
    QString apiKey = "sandboxkey";
    QVector<QPair<QString, QString>> users = {{"AB1234", "sandbox+demo/token=="}};
    bool logToStderr = false;  // one line per request and websocket event
};

// How the next placed order (or the next one of a symbol) behaves.
struct OrderScript {
    enum class Answer {
        Normal,     // the order id
        Lost,       // the connection drops before the answer
        NoOrderId,  // {"status":"success","data":{}}
        Refused,    // not made: {"status":"error","message":refusal,"error_type":refusalType}
        Late,       // the answer (the order id) comes answerDelayMs after the request: set it
                    // beyond the client's time-out and the client never reads it
    };
    enum class Outcome {
        Fill,          // COMPLETE (after openReads reads showing OPEN)
        Open,          // stays OPEN until cancelled
        Reject,        // REJECTED (after openReads reads)
        BrokerCancel,  // CANCELLED by the broker (after openReads reads)
        Market,        // fills when the limit crosses the live quote, checked at each read
    };
    enum class Cancel {
        AtOnce,      // a cancellation request makes it CANCELLED at once
        AfterReads,  // still OPEN for cancelReads reads, then CANCELLED
        LosesRace,   // the cancellation is answered, but the order completes
    };
    QString symbol;              // empty: the next order of any symbol
    Answer answer = Answer::Normal;
    QString refusal = "Fresh buy orders are not allowed";
    QString refusalType = "InputException";  // the refusal's error_type ("OrderException", ...)
    QStringList transitional;    // statuses shown first, one per read ("VALIDATION PENDING", ...)
    Outcome outcome = Outcome::Fill;
    int openReads = 0;
    double fillPrice = 0.0;      // 0: the order's limit price
    int filledQuantity = 0;      // units filled while OPEN (a partial fill), kept at a cancellation
    int filledLots = 0;          // the same in whole lots of the order's instrument, as an exchange fills
                                 // (for a script of any symbol); used when filledQuantity is 0
    Cancel cancel = Cancel::AtOnce;
    int cancelReads = 0;
    QString statusMessage;       // given with REJECTED
    QString answerOrderId;       // non-empty: the answer carries this text as the order id
    int answerDelayMs = 0;       // Late: real milliseconds the answer is held back
    // When the order enters the book, in milliseconds of the sandbox's clock after the
    // request came (0: at once, before any answer); kNeverMade: the broker never makes
    // it (a Normal answer still gives out the id; a Late one drops the connection after
    // its delay, with no id). Every answer but Refused can carry it.
    static constexpr int kNeverMade = -1;
    int madeAfterMs = 0;
    // Fields the day's orders leave out of this order's record ("average_price", ...): a
    // malformed record, until omitOrderFields() mends it.
    QStringList omitFields;
};

struct SandboxOrder {
    QString order_id, status, status_message;
    QString tag;          // the placement's tag (letters and digits, at most 20); empty: none
    QString variety, exchange, tradingsymbol, transaction_type, product, order_type;
    int quantity = 0, filled_quantity = 0, pending_quantity = 0;
    double price = 0.0, average_price = 0.0;
    QDateTime placed;     // when it entered the book
    QDateTime requested;  // when its placement request came
    QDateTime ended;      // when it reached a final status (invalid while it is live)
};

struct SandboxRequest {
    QDateTime at;                    // sandbox clock
    QString method, path, query;     // query with the token masked
    QString endpoint;                // profile, margins, orders, place, cancel, positions, historical, instruments, root
    QMap<QString, QString> form;     // form fields of POST / DELETE
    QMap<QString, QString> headers;  // Authorization masked
    int status = 0;                  // HTTP status answered (0: the connection was dropped)
    QString fault;                   // the fault that answered, if any
    int remotePort = 0;              // client port: a new port is a new connection
};

struct SandboxFault {
    enum class Kind {
        Transport,    // the connection drops before a complete answer
        NonJson,      // an HTML page
        MissingData,  // {"status":"success"} without "data"
        NullData,     // {"status":"error", ..., "data":null}, as a refused token
        ServerError,  // HTTP 500 with an error answer without "data"
        Refusal,      // {"status":"error","message":message,"error_type":"InputException"}
    };
};

// How historical answers list their candles. The broker lists them oldest first.
enum class SandboxCandleOrder {
    OldestFirst,
    NewestFirst,
    Shuffled,  // by the seed, never in time order (two candles or more)
};

struct SandboxQuote {
    quint32 token = 0;
    double last = 0, bid = 0, ask = 0, open = 0, high = 0, low = 0, close = 0;
};

// One price step: index levels (held there) and option quotes set in one change, so
// that no tick batch carries half of it.
struct SandboxStep {
    QMap<QString, double> levels;                  // index name -> level
    QMap<QString, QPair<double, double>> quotes;   // option symbol -> (bid, ask)
};

// A position as the broker's book holds it (before any override of what it shows).
struct SandboxPosition {
    QString exchange, tradingsymbol, product;
    int quantity = 0;  // net units: bought less sold
    int buyQuantity = 0, sellQuantity = 0;
    double buyValue = 0, sellValue = 0;
};

struct SandboxMargins {
    double opening_balance = 500000.0;
    double intraday_payin = 0.0;
    double collateral = 100000.0;
    double live_balance = 500000.0;  // moves with fills: buys take, sells give
};

namespace sandbox { class Core; class WsThread; class RestServer; }

class SandboxBroker {
public:
    explicit SandboxBroker(const SandboxOptions &options = SandboxOptions());
    ~SandboxBroker();
    SandboxBroker(const SandboxBroker &) = delete;
    SandboxBroker &operator=(const SandboxBroker &) = delete;

    bool start();   // binds both ports; false when either fails
    void stop();
    QString restUrl() const;  // http://127.0.0.1:PORT  (JOL_OMS_HOST and JOL_INSTRUMENTS_HOST)
    QString wsUrl() const;    // ws://127.0.0.1:PORT    (JOL_WS_HOST)
    quint16 restPort() const;
    quint16 wsPort() const;
    QString apiKey() const;
    static QString demoUserId() { return "AB1234"; }
    static QString demoToken() { return "sandbox+demo/token=="; }
    void addUser(const QString &userId, const QString &token);

    // Clock (the sandbox's own, not the program's).
    QDateTime now() const;
    void setClock(const QDateTime &at, double speed = 0.0);
    void setClockSpeed(double speed);
    void advanceClock(qint64 ms);
    void setSeed(quint64 seed);
    void setTickInterval(int ms);
    void setMoveEveryBatch(bool on);  // see SandboxOptions::moveEveryBatch

    // Prices. Index names: NIFTY, BANKNIFTY, SENSEX, BANKEX (or their spot symbols).
    double indexLevel(const QString &index) const;
    void setIndexLevel(const QString &index, double level, bool hold = true);  // hold=false: walk on from it
    void setIndexPath(const QString &index, const QVector<double> &levels);     // one level per tick batch
    void releaseIndex(const QString &index);
    // Holds an instrument's best bid and ask. A side given as 0 is empty on the feed
    // (five depth levels of zeros): nobody bids for an illiquid strike, nobody offers at
    // an upper circuit; nothing fills against it.
    void setOptionQuote(const QString &symbol, double bid, double ask);
    // One (bid, ask) per tick batch, like an index path; the last one stays.
    void setQuotePath(const QString &symbol, const QVector<QPair<double, double>> &quotes);
    // Applies a step at once; returns the number of batches sent before it, so that a
    // test can wait for the first batch after it (batchesSent() above that number).
    qint64 step(const SandboxStep &step);
    // Tick batches made so far (one per tick for the connected clients together).
    qint64 batchesSent() const;
    void setSpreadTicks(const QString &symbol, int ticks);  // empty symbol: every instrument
    void clearQuoteOverrides();
    SandboxQuote quote(const QString &symbol) const;
    SandboxQuote quote(quint32 token) const;

    // The feed.
    void stopTicks(const QString &symbolOrToken);
    void resumeTicks(const QString &symbolOrToken);
    void stopAllTicks(bool stopped);         // stays connected, heartbeats go on
    void dropConnections();                  // abnormal close (1006)
    // The next n connection attempts fail; with `withinMs`, those not made within that
    // much of the sandbox's clock lapse: an outage that ends in time as well as in number,
    // however seldom a client tries.
    void refuseNextConnections(int n, qint64 withinMs = 0);
    void sendFrame(const QByteArray &frame, bool binary = true);  // to every client
    int connectionCount() const;
    QVector<quint32> subscribedTokens() const;  // union over the clients
    QStringList wsLog() const;               // connects, refusals, text messages (tokens masked)

    // Orders and positions.
    void scriptOrder(const OrderScript &script);
    void clearOrderScripts();
    // The scripts no placement has taken yet, in the order they were given.
    QVector<OrderScript> orderScripts() const;
    // The book as the broker shows it now: an order made later (madeAfterMs) only once
    // the sandbox's clock has reached its moment.
    QVector<SandboxOrder> orders() const;
    SandboxOrder order(const QString &orderId) const;
    // The placements given an order id that are not in the book: those the broker makes
    // later (`placed`: when it will), and those it never makes (`placed` invalid).
    QVector<SandboxOrder> unmadeOrders() const;
    // Puts an order into the book as it is given (another session's order, say, with
    // its own tag), its status kept as given by every read; positions and margins are
    // not touched. An empty order_id gets a new one; `placed` defaults to now. Returns
    // the order id.
    QString addOrder(SandboxOrder order);
    // The fields the day's orders leave out of an order's record; an empty list mends it.
    void omitOrderFields(const QString &orderId, const QStringList &fields);
    void overridePosition(const QString &symbol, int quantity, const QString &product = QString());
    void overridePositionProduct(const QString &symbol, const QString &product);
    void hidePosition(const QString &symbol);
    void clearPositionOverrides();
    QVector<SandboxPosition> positions() const;
    SandboxMargins margins() const;
    void setMargins(const SandboxMargins &m);

    // Faults and delays. Endpoints: root, profile, margins, orders, place, cancel,
    // positions, historical, instruments, or "any". A fault may start only after the
    // endpoint's next `after` requests were answered normally. failNext replaces the
    // endpoint's faults still waiting, so that setting a fault again never makes an
    // outage longer than the last one set; thenFail queues a fault after them.
    void failNext(const QString &endpoint, SandboxFault::Kind kind, int count = 1, const QString &message = {},
                  int after = 0);
    void thenFail(const QString &endpoint, SandboxFault::Kind kind, int count = 1, const QString &message = {},
                  int after = 0);
    // As failNext, and the fault lapses once `withinMs` of the sandbox's clock have passed,
    // whatever is left of its count: a run of failures that ends by itself in time as
    // well as in number, however seldom the endpoint is asked.
    void failNextWithin(const QString &endpoint, SandboxFault::Kind kind, int count, qint64 withinMs);
    void setDelay(const QString &endpoint, int ms);
    // A hung endpoint answers nothing: its requests are held (and logged, fault "hang")
    // until the hang is lifted, then their connections close without an answer.
    void hang(const QString &endpoint, bool on = true);
    // Faults of the historical candles of one instrument token (0: any) and interval
    // ("3minute", "5minute"; empty: any), answered before the endpoint's own faults.
    void failHistorical(quint32 token, const QString &interval, SandboxFault::Kind kind, int count = 1,
                        const QString &message = {});
    void clearFaults();  // faults, delays and hangs, historical faults too

    // Candles and the instrument list.
    void setFormingCandleListed(bool listed);
    // The order of the candles in historical answers; with repeated timestamps every
    // candle comes twice: first an earlier snapshot of it (open, high, low and close at
    // its open, no volume), later in the answer the candle itself. Until reset().
    void setCandleOrder(SandboxCandleOrder order, bool repeatedTimestamps = false);
    // No candle of the token that starts before `from` is served (invalid: no limit).
    void setHistoryStart(quint32 token, const QDateTime &from);
    void setExpiryToday(const QString &index);  // empty: none
    void setFullInstrumentList(bool full);
    void omitExchanges(const QStringList &exchanges);  // e.g. {"BFO"}: an empty BFO list
    // Rows a CSV reader must take care with at the end of the list (quoted commas, empty
    // number fields, two unreadable rows, no final line feed): sandbox::oddInstrumentRows.
    void setOddInstrumentRows(bool odd);
    // The next `count` downloads of the list end in the middle of a row: the one that
    // holds the byte at `at` (0 to 1) of the list's length, cut at its middle, with no
    // line feed after it. The answer's length is that of the text sent, so nothing but
    // the text shows the cut (logged with the fault "cut"). Cleared by clearFaults().
    void cutInstrumentLists(int count, double at = 0.5);
    QByteArray instrumentCsv() const;
    quint32 tokenOf(const QString &symbol) const;
    QString symbolOf(quint32 token) const;
    QVector<QDate> optionExpiries(const QString &index) const;
    QString optionSymbol(const QString &index, const QDate &expiry, double strike, const QString &type) const;
    QString futureSymbol(const QString &index, int monthsAhead = 0) const;
    QString candlesJson(quint32 token, const QString &interval, const QDate &from, const QDate &to) const;

    // Request log (control requests are not logged).
    QVector<SandboxRequest> requests() const;
    void clearRequests();
    void reset();  // scripts, overrides, faults, delays, logs and orders; the clock and seed stay

    sandbox::Core &core();

private:
    std::unique_ptr<sandbox::Core> core_;
    std::unique_ptr<sandbox::RestServer> rest_;
    std::unique_ptr<sandbox::WsThread> ws_;
};

// "AB1234 sandbox+demo/token==" written as the broker's cookie export does.
QByteArray sandboxCookieExport(const QString &userId, const QString &token);
