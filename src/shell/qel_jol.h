#pragma once
// The trading state of the whole run: one record, one instance (JOL), made at
// start-up. Every subsystem reads and writes its fields directly on the window
// thread; the defaults below are also the system's built-in constants.
//
// Fields that exist once per index live in per-index records indexed by Leg
// (NF, BNF, SNX): the index's market fields (`mkt`), its leg's trading fields
// (`leg`) and its candle state (`candle`). A member there carries the NIFTY
// name without its index prefix or suffix: NF_BuyQty is leg[NF].BuyQty,
// My_UTarget_BNF is leg[BNF].My_UTarget, Case2_SNXTr is leg[SNX].Case2_Tr.
// Per-index constants (lot sizes, freeze limits, minimum stop-loss, profit points)
// are in the index table (index_info.h).
#include "shell/index_info.h"
#include "shell/lot_qty.h"
#include "shell/order_track.h"
#include "shell/order_watch.h"
#include "shell/ordered_map.h"
#include "shell/records.h"

#include <QJsonArray>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVector>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>

class QProcess;
class ExchangeDownload;
class KiteTicker;

// The hand-back slot of the instrument download: the two tables it fills, behind
// a lock because the download runs on a thread of its own.
struct SharedNamespace {
    mutable QMutex lock;
    InstrumentTable df1;  // cash instruments
    InstrumentTable df2;  // derivative instruments
    std::array<int, 4> skipped{};  // unreadable rows left out of the NSE, NFO, BSE, BFO lists
};

// The leg choice: slot 0 "CE"/"PE", slot 1 "ITM"/"ATM"/"OTM", slot 2 the strike.
struct LegChoice {
    QString type;       // slot 0
    QString moneyness;  // slot 1
    int strike = 0;     // slot 2
    void clear() { type.clear(); moneyness.clear(); strike = 0; }
    bool empty() const { return type.isEmpty() && moneyness.isEmpty() && strike == 0; }
};

// One index leg's entry, position, order and trailing fields.
struct LegFields {
    // Entry request
    LegChoice SharedPVar;            // NF_SharedPVar
    QString CEPE;                    // NF_CEPE
    int BuySell = 0;                 // NF_BuySell: 1 CE ITM .. 3 CE OTM, 4 PE OTM .. 6 PE ITM, 0 none
    double BOPB_Value = 0.0;         // NF_BOPB_Value
    int BOPB_STRIKE = 0;             // NF_BOPB_STRIKE
    bool BOPB_Active = false;        // NF_BOPB_Active
    bool Intreasted_Trade = false;   // Intreasted_NF_Trade
    bool BuyQty_Flag = false;        // NF_BuyQty_Flag
    bool Order_Rejected = false;     // NF_Order_Rejected

    // Sizing
    double AskPrice = 0;             // NF_AskPrice
    double Margin_Req = 0;           // Margin_Req_NF
    double Total_Risk = 0;           // NF_Total_Risk
    double SL_in_Points = 0;         // NF_SL_in_Points
    // The stop level (bull for a call, bear for a put) the request was last sized with;
    // a fill keeps it when the row's level has been reset to 0.0 meanwhile.
    double Sized_Stop_Level = 0.0;
    double Delta = 0.6;              // NF_Delta
    int BuyQty = 0;                  // NF_BuyQty (lots)
    double Investment = 0;           // NF_Investment
    double Risk = 0;                 // NF_Risk
    double BuyPrice = 0;             // NF_BuyPrice

    // Buy order
    std::optional<double> Price_Try; // NF_Price_Try
    // The entry order's slot. It also knows an order whose placement answer was lost
    // (or that the broker may still make) and the ids its reads have seen.
    OrderTrack buyOrder;
    OrderId OrderID_Buy() const { return buyOrder.heldId(); }       // NF_OrderID_Buy
    int WaitOpen() const { return buyOrder.waitOpen; }               // NF_WaitOpen
    bool OpenOrder_Status() const { return buyOrder.open(); }        // NF_OpenOrder_Status
    // An entry order exists or may exist at the broker: its id is held, or its
    // placement's outcome is still unknown. Refresh and the other commands treat such
    // a leg as one with a pending entry order.
    bool entryOrderPending() const { return buyOrder.orderMayExist(); }
    QJsonArray DayOrders;            // NF_DayOrders

    // Open position
    bool LEG = false;                // NIFTY_LEG, BANKNIFTY_LEG, SENSEX_LEG
    bool Stop_Trail = true;          // NF_Stop_Trail
    bool NWPO = false;               // NF_NWPO
    std::optional<double> Trade_Time;// NF_Trade_Time (seconds since the epoch)
    QString OPT_Trade_Symbol;        // NF_OPT_Trade_Symbol
    QString QTY_2033 = "F ( P / L )";// NF_QTY_2033
    QString Book_Logic_Tr;           // Book_Logic_NFTr
    LotQty BuyQtyTr;                 // NF_BuyQtyTr (lots held)
    double BuyPriceTr = 0;           // NF_BuyPriceTr
    double SellPrice = 0;            // NF_SellPrice
    double TPL = 0;                  // NF_TPL
    double TradeCost = 0;            // NF_TradeCost
    double TradeBookedCostTr = 0;    // NF_TradeBookedCostTr
    // What the leg's result has already had taken off of its cost: each sale settled
    // in "Hard" adds the cost it took, so that a later sale or a rejection takes only
    // the rest whatever the level was meanwhile. 0 at the fill.
    double CostTaken = 0;
    bool DOE_Timeout = false;        // NF_DOE_Timeout

    // Targets and stops
    double My_UTarget = 0;           // My_UTarget_NF
    double My_FNOTarget = 0;         // My_FNOTarget_NF
    double My_FNOTarget_Old = 0.0;   // My_FNOTarget_NF_Old
    double Current_USL = 0;          // Current_USL_NF
    double Current_PSL = 0.0;        // Current_PSL_NF
    int Trail_Count = 0;             // Trail_Count_NF
    bool SL_Hit = false;             // NF_SL_Hit
    bool PSL_Hit = false;            // NF_PSL_Hit
    bool MayBook = false;            // NF_MayBook
    bool Target_PopUp = false;       // NF_Target_PopUp

    // Booking and exit orders
    LotQty Book_Qty;                 // Book_Qty_NF
    // The leg's two sale slots: the booking order and the exit order. Each also knows
    // an order whose placement answer was lost and the ids its reads have seen.
    OrderTrack bookingOrder;
    OrderTrack exitOrder;
    OrderId TROrder_id() const { return bookingOrder.heldId(); }  // NF_TROrder_id
    OrderId SLOrder_id() const { return exitOrder.heldId(); }     // NF_SLOrder_id
    // An order of either slot exists or may exist at the broker.
    bool saleOrderPending() const { return bookingOrder.orderMayExist() || exitOrder.orderMayExist(); }
    double Book_At = 0.0;            // NF_Book_At
    double Exit_SL = 0.0;            // NFExit_SL
    bool Zerodha_Orders = false;     // NF_Zerodha_Orders
    int NoResponse = 15;             // NF_NoResponse
    // The leg's positions checks in a row that ran out of a pass's short read bound: the
    // third check waits the standard bound (broker/account.h, passPositionsCheck).
    int PositionsTimeouts = 0;
    bool Book100 = false;            // NF_Book100
    bool Case2_Tr = false;           // Case2_NFTr
    bool Case3_Tr = false;           // Case3_NFTr
    bool Case4_Tr = false;           // Case4_NFTr
    bool Case5_Tr = false;           // Case5_NFTr
    // The flag of a booking case (2 to 5) that says its plan's bookings are done;
    // nullptr for the cases without a plan.
    bool *bookingsDone(int caseNumber) {
        bool *const flags[] = {&Case2_Tr, &Case3_Tr, &Case4_Tr, &Case5_Tr};
        return caseNumber >= 2 && caseNumber <= 5 ? flags[caseNumber - 2] : nullptr;
    }
    double Curr_PP = 0;              // Curr_PPNF
    double PP = 0;                   // PPNF

    // Each fill starts a new generation; a pass scheduled for an older one does nothing.
    quint64 Generation = 0;
    // The product the entry order was sent with; exits, bookings and position checks
    // of the leg use it rather than the live setting.
    QString Product;
    // The trading mode ("PAPER" or "REAL") in force at the fill: the leg places, polls
    // and settles its exit by it to the end, whatever Refresh switches meanwhile.
    QString TradeMode;
    // The lots the pending exit order was placed for (after the positions check): its
    // fill is settled with them in whichever pass it is seen.
    LotQty Exit_Qty;

    // A real leg's sales are its own to the end, late ones too (shell/order_watch.h): the
    // leg's name for them, unique in the session; 0 for a paper leg, and once the leg has
    // ended and handed what may still trade to the watch (QEL_JOL::Ended_Legs).
    quint64 Owner = 0;
    // Units the broker was found to hold fewer of than the leg counted (a positions check
    // that lowered a sale, or found none) with no sale of the leg seen to explain them: a
    // late sale of the leg that turns up sold them, and takes only its proceeds.
    qint64 GoneUnits = 0;
    // The units the leg still held for the trader when a trailing ending ended it (a
    // rejected sale: all it held; a sale or the broker holding none: none); -1 until
    // then (the Order Problem box's YES leaves it so: the leg holds what it held).
    qint64 HeldAtEnd = -1;
    // The trailing case its passes run.
    int TrailCase = 0;
};


// A real leg that has ended while a sale of it may still trade at the broker: what a
// late sale taken into it needs, and the units it may still take.
struct EndedLeg {
    quint64 owner = 0;
    int leg = 0;
    quint64 generation = 0;    // LegFields::Generation at its end: its row shows it until
                               // the index fills again
    QString symbol;
    int lotSize = 1;
    double buyPrice = 0;
    qint64 held = 0;           // units it still held for the trader at its end
    qint64 gone = 0;           // units found gone, as GoneUnits
    double PP = 0;             // its result
    double CostTaken = 0;
    double TradeBookedCostTr = 0;
    double TradeCost = 0;
};

// What a late sale of a leg that ended needs of it, from its fields at the end (its
// symbol from its sales the watch `w` holds, the leg's own having been cleared).
EndedLeg endedLegOf(const LegFields &f, int leg, const OrderWatch &w);

// Per-index market fields, written by the tick handler and the symbol lookup.
struct IndexMarket {
    double Spt_Value = 0.0;          // NF_Spt_Value
    double Und_Value = 0.0;          // NF_Und_Value
    double Und_Open = 0.0;           // NF_Und_Open
    double Und_Low = 0.0;            // NF_Und_Low
    double Und_High = 0.0;           // NF_Und_High
    double Und_PLow = 0.0;           // NF_Und_PLow
    double Und_PHigh = 0.0;          // NF_Und_PHigh
    int DOE = 0;                     // NF_DOE
    QVector<LadderRow> ITMATMOTM_df; // NF_ITMATMOTM_df
    bool Kws_OPTFlag = false;        // NF_Kws_OPTFlag
    qint64 SPT_Token = 0;            // NF_SPT_Token (0 until found)
    qint64 FUT_Token = 0;            // NF_FUT_Token (0 until found)
    QString FUT_TF_Symbol;           // NF_FUT_TF_Symbol
};

// Per-index candle state (candle loads, patterns, chart stop levels).
struct IndexCandles {
    CandleTable M5_df;               // NF_5M_df
    CandleTable M15_df;              // NF_15M_df
    CandleTable M75_df;              // NF_75M_df
    QVector<PatternRow> df3M;        // df_NF3M
    QVector<PatternRow> df5M;        // df_NF5M
    QVector<PatternRow> df15M;       // df_NF15M
    QVector<PatternRow> df75M;       // df_NF75M
    CandleTable HistCandle_3mData;   // NF_HistCandle_3mData
    CandleTable HistCandle_5mData;   // NF_HistCandle_5mData
    bool M3_Update = false;          // NF_3M_Update
    bool M5_Update = false;          // NF_5M_Update
    double Low3m = 0.0, High3m = 0.0;    // Low_NF3mCandle, High_NF3mCandle
    double Low5m = 0.0, High5m = 0.0;    // Low_NF5mCandle, High_NF5mCandle
    double Low15m = 0.0, High15m = 0.0;  // Low_NF15mCandle, High_NF15mCandle
    double Low75m = 0.0, High75m = 0.0;  // Low_NF75mCandle, High_NF75mCandle
    QString CP3m, CP5m, CP15m, CP75m;    // NF_3mCP, NF_5mCP, NF_15mCP, NF_75mCP
    bool Change_SL = false;          // NF_Change_SL
};

class QEL_JOL {
public:
    explicit QEL_JOL(std::shared_ptr<SharedNamespace> ns);

    // Version and market hours
    const QString JOL_Version = "v500.1";
    const QString JOL_Version_Date = "1Dec2025_v500.1";
    const QTime Trade_Start_Time{9, 15, 0};
    const QTime Trade_Stop_Time{15, 30, 0};

    // Trade-cost and order-price constants
    const int Brokerage = 20;
    const double ExCharges = 0.0003503;
    const double SEBIChanges = 1e-06;
    const double GST = 0.18;
    const double StampCharges = 3e-05;
    const double STT = 0.001;
    const int BookFactor = 3;

    // Other constant tables
    const double JOL_Risk = 2.0;
    const std::map<int, int> Timeout_Conditions{{0, 4}, {1, 9}, {2, 14}};
    const std::map<int, int> index_offsets{{100, 3}, {200, 5}, {300, 7}, {400, 9}, {500, 11}};
    const int Kws_MaxReconAttempt = 5;
    // Call delta by row of the option window (0 lowest strike .. 22 highest) and
    // days to expiry: columns DX, D3, D2, D1, D0.
    static const std::array<std::array<double, 5>, 23> Delta_Values_df;
    // The call delta of a window row for the given days to expiry (more than 3, or
    // negative: DX).
    static double callDelta(int row, int daysToExpiry);

    // Settings
    double Limit_Factor = 3.0;
    QStringList JOL_OTU_option{"MIS", "FUTURE"};
    QVector<int> JOL_SD_option{50, 100, 100};
    bool Collateral = false;

    // Session and broker
    std::shared_ptr<SharedNamespace> ns;
    QString your_user_id;
    QString enctoken = "Zelkin";
    QString User_Prv_Etoken = "Zelkin";
    bool Etoken_File_Exists = false;
    int My_try = 0;
    QString User_Type;
    bool Login_selected_flag = true;
    QString MY_TRADE;
    bool Ready_Once = true;
    ExchangeDownload *Exchange_Data_Process = nullptr;
    QProcess *Audio_Process_ID = nullptr;
    QStringList Setup_Emotion;

    // Pacing, network and status
    int qel_main_interval = 1000;
    double ZLatency = 200;
    double ZJitter = 100;
    int ZDelay = 5000;
    QVector<double> Zlatencies;
    int Zlatency_Counter = 0;
    bool Program_Running = false;
    bool Internet_NotConnected = false;
    bool InternetLost_Once = true;
    int NO_Response = 2;
    bool TT_OB_LB_Flag = false;
    bool TT_Exception_Flag = false;
    bool ZDOrder_Info = false;
    bool Zerodha_Buy_Orders = false;
    // Placements whose answer was lost, watched to the end of the session.
    OrderWatch Order_Watch;
    // Real legs that ended while a sale of theirs was still watched.
    QVector<EndedLeg> Ended_Legs;
    // The last owner name given to a real leg (LegFields::Owner).
    quint64 Last_Owner = 0;

    // Websocket supervision
    std::atomic<bool> Wait_KWS_Process{false};  // also read on the websocket thread
    bool KWS_Functional = true;
    int KWS_Check = 0;
    bool KWS_Working = false;
    bool KWS_RestartCheck = false;
    bool KWS_URestart = false;
    bool Delay_KWS_Restart = false;
    bool KWS_Closed = false;
    bool KWS_Resterted = false;
    int Kws_ReconnAttempt = 0;
    int Kws_DelayCounter = 0;

    // Instrument tables, expiries and index selection
    InstrumentTable instrument_nsebse;
    InstrumentTable instrument_nfobfo;
    // Selections of instrument_nfobfo (its rows are not copied).
    std::optional<InstrumentRows> fut_exchange_nfobfo;
    std::optional<InstrumentRows> opt_exchange_nfobfo;
    InstrumentRows df_opt;
    QVector<QDate> opt_expiries_list;
    QVector<QDate> fut_expiries_list;
    QString oc_symbol;
    QMap<int, QString> SharedPVar;
    QString pre_oc_opt_symbol;
    QString pre_oc_opt_expiry;
    bool Symbol_Changed = false;

    // Quote stores and subscriptions. KWS_Subscribe_Tokens is also copied by the
    // websocket thread when it (re)connects: change or copy it only under
    // KWS_Subscribe_Lock. Both subscription maps keep the order tokens were added in,
    // which is the order they are subscribed in.
    QMap<QString, UndQuote> KWS_UND_Data;
    QMap<QString, OptQuote> KWS_OPT_Data;
    OrderedMap<qint64, SubscribedToken> KWS_OPT_Tokens;
    OrderedMap<qint64, SubscribedToken> KWS_Subscribe_Tokens;
    mutable QMutex KWS_Subscribe_Lock;

    // Strike ladder of the displayed index
    int CE_ITM_STRIKE = 0, CE_ATM_STRIKE = 0, CE_OTM_STRIKE = 0;
    int PE_ITM_STRIKE = 0, PE_ATM_STRIKE = 0, PE_OTM_STRIKE = 0;
    double CE_ITM_ASK = 0, CE_ATM_ASK = 0, CE_OTM_ASK = 0;
    double PE_ITM_ASK = 0, PE_ATM_ASK = 0, PE_OTM_ASK = 0;
    double CE_ITM_DELTA = 0.6, CE_ATM_DELTA = 0.5, CE_OTM_DELTA = 0.4;
    double PE_ITM_DELTA = 0.4, PE_ATM_DELTA = 0.5, PE_OTM_DELTA = 0.6;

    // Balances
    double Opening_Balance = 0.0;
    double Live_Balance = 0.0;
    bool Want_ChangeBal = false;
    bool OP_Bal_Changed = false;

    // Per index
    std::array<IndexMarket, 3> mkt;
    std::array<LegFields, 3> leg;
    std::array<IndexCandles, 3> candle;

    // Candle state shared by the indices
    bool ctrl_pressed = false;
    // Stop suggestions per index and time frame ("NF3M" .. "SNX75M"): [0] bull, [1] bear.
    QMap<QString, std::array<double, 2>> df_BU_BE_SL;
    int HistData_Retry = 5;
    bool Update_3mSLP = false;
    bool Update_5mSLP = false;
    bool Update_15mSLP = false;
    bool Update_75mSLP = false;
    bool Update_SL_Signal = false;
    QDateTime start_3mCandle_time, end_3mCandle_time;
    QDateTime start_5mCandle_time, end_5mCandle_time;
    QDateTime start_15mCandle_time, end_15mCandle_time;
    bool curr_3mCandle_forming = false;
    bool curr_5mCandle_forming = false;
    bool curr_15mCandle_forming = false;
    bool curr_75mCandle_forming = true;

    // Sets the candle windows of today (09:00:00 to 09:02:59, 09:04:59, 09:14:59) and
    // their forming flags from the clock; the record's construction does it once.
    void resetCandleWindows();
};
