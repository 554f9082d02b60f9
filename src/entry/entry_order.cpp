// The entry order: placing the limit buy (at the broker, or as a paper order against
// the live quote) and following it every pass until it completes, is rejected or is
// cancelled.
#include "broker/kite_app.h"
#include "dialogs/leg_reset.h"
#include "entry/entry_internal.h"
#include "shell/clock.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/print.h"
#include "shell/style.h"

#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <stdexcept>

namespace Entry {

namespace {

// An order id as the broker's record gives it (text or number).
QString idOf(const QJsonValue &v) {
    if (v.isString())
        return v.toString().trimmed();
    if (v.isDouble())
        return QString::number(static_cast<qint64>(v.toDouble()));
    return {};
}

bool sameId(const QString &a, const QString &b) {
    if (!isOrderId(a) || !isOrderId(b))
        return false;
    bool okA = false, okB = false;
    const qulonglong x = a.toULongLong(&okA);
    const qulonglong y = b.toULongLong(&okB);
    // Compared as whole numbers (leading zeros aside); ids beyond 64 bits as text.
    return okA && okB ? x == y : a == b;
}

double numberOf(const QJsonValue &v, const char *what) {
    if (v.isDouble())
        return v.toDouble();
    double d = 0;
    if (v.isString() && Num::parse(v.toString(), &d))
        return d;
    throw std::runtime_error(std::string("unreadable ") + what);
}

QJsonObject recordOf(const QJsonArray &orders, const QString &id) {
    for (const QJsonValue &v : orders) {
        const QJsonObject o = v.toObject();
        if (sameId(idOf(o.value("order_id")), id))
            return o;
    }
    return {};
}

void rememberSeen(LegFields &f, const QJsonArray &orders) {
    for (const QJsonValue &v : orders) {
        const QString id = idOf(v.toObject().value("order_id"));
        if (!id.isEmpty())
            f.Seen_Order_Ids.insert(id);
    }
}

QString nwpo(const Pass &p, const QString &rest) {
    return QString("%1, NW-PO %2 %3").arg(T(), p.f().OPT_Trade_Symbol, rest);
}

// The order form of the limit buy.
OrderForm buyForm(const Pass &p, double limit) {
    const LegFields &f = p.f();
    OrderForm form;
    form.variety = KiteApp::VARIETY_REGULAR;
    form.exchange = p.s().exchange;
    form.tradingsymbol = f.OPT_Trade_Symbol;
    form.transaction_type = "BUY";
    form.quantity = static_cast<qint64>(f.BuyQty) * p.s().lotSize;
    form.product = JOL->JOL_OTU_option.value(0);
    form.order_type = KiteApp::ORDER_TYPE_LIMIT;
    form.price = limit;
    return form;
}

KiteApp &broker() {
    if (!kite)
        throw std::runtime_error("no broker client");
    return *kite;
}

// What the lines of a placed order say, and the cells they change.
void announcePlaced(Pass &p, double limit, int balanceDecrease) {
    LegFields &f = p.f();
    GuiLeg &g = p.g();
    const IndexInfo &s = p.s();
    if (p.spreadDecrease > 0)
        Print(QString("%1 %2-Lot(s) Decreased, SpotLoss > Risk in Trade, New Position")
                  .arg(p.name())
                  .arg(p.spreadDecrease));
    if (balanceDecrease > 0)
        Print(QString("%1 %2-Lot(s) Decreased, LiveBalance < Investment, New Position")
                  .arg(p.name())
                  .arg(balanceDecrease));
    f.Price_Try = limit;
    setText(p.in('B'), QString::number(f.BuyQty));
    f.Investment = Num::round2(limit * f.BuyQty * s.lotSize);
    setText(p.pos('B'), Num::fixed2(f.Investment));
    Print(QString("%1%2, NW-PO %3 (%4, %5, %6, %7, %8, Risk-%9%, TF-%10 Min,\n%11Delta-%12, Price-%13, FQL-%14, "
                  "Lot Size-%15, Trading Level-%16)%17")
              .arg(Ansi::YellowBg, T(), f.OPT_Trade_Symbol, g.E7flag, f.SharedPVar.moneyness, f.Product, g.G12flag,
                   g.E17flag, Num::shortest(GUI->H17_Value))
              .arg(Win->text("H0"), QString(17, ' '), Num::shortest(f.Delta), Num::shortest(f.AskPrice))
              .arg(s.freezeLimit)
              .arg(s.lotSize)
              .arg(GUI->PL_Level, Ansi::Reset));
    Print(nwpo(p, QString("Order (Qty-%1), Tried at: %2(%3)")
                      .arg(f.BuyQty)
                      .arg(Num::shortest(limit), Win->text(p.in('F')))));
}

// A failed placement in real trading: the request stays for Refresh, which the pass
// frame starts instead of the next pass.
void refused(Pass &p, const QString &line) {
    p.f().Order_Rejected = true;
    Print(line);
}

// Reads the day's orders for an entry order whose placement answer was lost and
// adopts it. True when adopted; false otherwise (read failed: try again next pass;
// nothing found: handled as a failed placement).
bool resolveLostAnswer(Pass &p) {
    LegFields &f = p.f();
    std::optional<QJsonArray> orders;
    try {
        orders = broker().orders();
    } catch (const std::exception &) {
        return false;
    }
    if (!orders)
        return false;
    f.DayOrders = *orders;
    QString adopted;
    for (const QJsonValue &v : *orders) {
        const QJsonObject o = v.toObject();
        const QString id = idOf(o.value("order_id"));
        if (!isOrderId(id) || f.Seen_Order_Ids.contains(id))
            continue;
        if (o.value("tradingsymbol").toString() != f.OPT_Trade_Symbol ||
            o.value("transaction_type").toString() != "BUY" || o.value("status").toString() == "REJECTED")
            continue;
        double quantity = -1;
        try {
            quantity = numberOf(o.value("quantity"), "quantity");
        } catch (const std::exception &) {
            continue;
        }
        if (quantity != static_cast<double>(f.Lost_Buy_Quantity))
            continue;
        adopted = id;
    }
    rememberSeen(f, *orders);
    f.Buy_Answer_Lost = false;
    if (adopted.isEmpty()) {
        refused(p, nwpo(p, "Order Placement failed (TechnicalError)"));
        return false;
    }
    f.OrderID_Buy = adopted;
    f.WaitOpen = 10;
    Print(red(nwpo(p, QString("Order found in Zerodha Orders (%1), following it").arg(adopted))));
    return true;
}

// Places the entry order. True when an order exists afterwards.
bool place(Pass &p) {
    LegFields &f = p.f();
    const IndexInfo &s = p.s();
    const bool real = JOL->MY_TRADE == "REAL";
    f.Trade_Time.reset();
    const double limit = limitPrice(f.AskPrice, JOL->Limit_Factor);
    if (limit < MinimumLimit) {
        // A buy at no price is never sent.
        Print(red(nwpo(p, QString("Order not placed, Limit Price %1 is below 0.05").arg(Num::shortest(limit)))));
        if (real) {
            f.Order_Rejected = true;
        } else {
            clearEntryRequest(p.leg);
            p.kill = true;
        }
        return false;
    }
    const int startLots = f.BuyQty;
    f.BuyQty = lotsAfterBalanceRule(JOL->Live_Balance, limit, f.BuyQty, s.lotSize);
    const int balanceDecrease = startLots - f.BuyQty;
    const OrderForm form = buyForm(p, limit);

    if (!real) {
        f.Product = form.product;
        f.OrderID_Buy = QString(s.paperBuyOrderId);
        f.WaitOpen = 10;
        announcePlaced(p, limit, balanceDecrease);
        Clock::pause(500);
        return true;
    }

    // The ids already at the broker, so that an order of a lost answer is told apart
    // from the leg's earlier ones. Until that read has worked nothing is placed: an
    // order of the same size placed earlier in the day could otherwise be taken for
    // the one a lost answer may have made.
    if (!f.Seen_Order_Ids_Known) {
        try {
            if (const auto orders = broker().orders()) {
                rememberSeen(f, *orders);
                f.Seen_Order_Ids_Known = true;
            }
        } catch (const std::exception &) {
        }
        if (!f.Seen_Order_Ids_Known) {
            JOL->Zerodha_Buy_Orders = true;
            if (!JOL->ZDOrder_Info) {
                JOL->ZDOrder_Info = true;
                Print(QString("%1, Not getting Order Status/Information from Zerodha").arg(T()));
            }
            f.BuyQty = startLots;
            return false;
        }
        JOL->Zerodha_Buy_Orders = false;
        JOL->ZDOrder_Info = false;
    }

    bool lost = false;
    try {
        const QString id = broker().place_order(form);
        if (isOrderId(id)) {
            f.OrderID_Buy = id;
        } else {
            lost = true;
        }
    } catch (const KiteException &e) {
        if (e.maybeSent()) {
            lost = true;
        } else if (e.code() == "NetworkException") {
            // Failed before the request went out: nothing can exist at the broker.
            refused(p, nwpo(p, "Order Placement failed (TechnicalError)"));
            return false;
        } else if (e.message().contains("Fresh buy orders are not allowed")) {
            refused(p, QString("%1%2%3").arg(Ansi::Red, nwpo(p, "Rejection : MIS Order Type is blocked, try NRML"),
                                              Ansi::Reset));
            return false;
        } else {
            refused(p, QString("%1%2\n%3%4").arg(Ansi::Red, nwpo(p, "Rejection : "), e.message(), Ansi::Reset));
            return false;
        }
    } catch (const std::exception &) {
        // Whatever failed, the order may have gone out: look for it before anything else.
        lost = true;
    }
    f.Product = form.product;
    f.WaitOpen = 10;

    if (lost) {
        f.Buy_Answer_Lost = true;
        f.Lost_Buy_Quantity = form.quantity;
        f.Lost_Buy_Limit = limit;
        Print(red(nwpo(p, "Order Placement answer not received, checking Zerodha Orders")));
        Clock::pause(500);
        if (!resolveLostAnswer(p))
            return false;
        announcePlaced(p, limit, balanceDecrease);
        return true;
    }
    announcePlaced(p, limit, balanceDecrease);
    Clock::pause(500);
    return true;
}

enum class Status { None, Open, Cancelled, Rejected, Complete };

struct PollResult {
    Status status = Status::None;
    QJsonObject record;
};

PollResult pollReal(Pass &p) {
    LegFields &f = p.f();
    PollResult r;
    JOL->Zerodha_Buy_Orders = false;
    std::optional<QJsonArray> orders;
    try {
        orders = broker().orders();
    } catch (const std::exception &) {
        JOL->Zerodha_Buy_Orders = true;
        if (!JOL->ZDOrder_Info) {
            JOL->ZDOrder_Info = true;
            Print(QString("%1, Not getting Order Status/Information from Zerodha").arg(T()));
            setText(p.pos('I'), "-" + Num::fixed2(f.SL_in_Points) + "  ( Wait )");
            setCellColors(p.pos('I'), QString("yellow"), QString("black"));
        }
        return r;
    }
    JOL->ZDOrder_Info = false;
    setText(p.pos('I'), "-" + Num::fixed2(f.SL_in_Points));
    setCellColors(p.pos('I'), QString("white"), QString("black"));
    if (!orders)
        throw std::runtime_error("the order read holds no list");
    f.DayOrders = *orders;
    rememberSeen(f, *orders);
    r.record = recordOf(*orders, *f.OrderID_Buy);
    const QString status = r.record.value("status").toString();
    f.OpenOrder_Status = status == "OPEN";
    if (status == "REJECTED")
        r.status = Status::Rejected;
    else if (status == "OPEN")
        r.status = Status::Open;
    else if (status == "CANCELLED")
        r.status = Status::Cancelled;
    else if (status == "COMPLETE") {
        r.status = Status::Complete;
        const double price = Num::round2(numberOf(r.record.value("average_price"), "average_price"));
        f.BuyPrice = price;
        f.BuyPriceTr = price;
    }
    return r;
}

PollResult pollPaper(Pass &p) {
    LegFields &f = p.f();
    PollResult r;
    if (f.Price_Try && *f.Price_Try >= f.AskPrice) {
        const auto it = JOL->KWS_OPT_Data.constFind(f.OPT_Trade_Symbol);
        if (it == JOL->KWS_OPT_Data.constEnd())
            throw std::runtime_error("the paper order's option has no quote");
        f.OpenOrder_Status = false;
        f.BuyPrice = it->ask;
        f.BuyPriceTr = it->ask;
        r.status = Status::Complete;
    } else {
        f.OpenOrder_Status = true;
        r.status = Status::Open;
    }
    return r;
}

void endCancelled(Pass &p, const QString &attempt) {
    Print(nwpo(p, QString("OPEN Order Cancelled in %1 attempt").arg(attempt)));
    setCellColors(p.in('D'), QString("white"), QString("black"));
    setText(p.pos('I'), "CANCELLED");
    setCellColors(p.pos('I'), QString("red"), QString("white"));
    clearEntryRequest(p.leg);
    p.kill = true;
}

// A cancelled real order may have bought part of its lots first: those become the
// leg (whole lots of the filled quantity at the average price), never left untracked.
bool partlyFilled(Pass &p, const QJsonObject &record) {
    LegFields &f = p.f();
    // Read like every other number of the record: a quantity given as text counts, and
    // one that does not read fails the pass with the order still followed.
    const QJsonValue filledValue = record.value("filled_quantity");
    const double filled =
        filledValue.isUndefined() || filledValue.isNull() ? 0.0 : numberOf(filledValue, "filled_quantity");
    if (!(filled > 0))
        return false;
    const int lots = static_cast<int>(filled) / p.s().lotSize;
    if (lots < 1) {
        Print(red(nwpo(p, QString("Order Cancelled after a partial fill of %1 units, less than one lot")
                              .arg(static_cast<qint64>(filled)))));
        return false;
    }
    const double price = Num::round2(numberOf(record.value("average_price"), "average_price"));
    f.BuyPrice = price;
    f.BuyPriceTr = price;
    f.BuyQty = lots;
    f.OpenOrder_Status = false;
    Print(red(nwpo(p, QString("Order Cancelled after a partial fill, %1-Lot(s) bought at %2 are kept as the position")
                          .arg(lots)
                          .arg(Num::shortest(price)))));
    return true;
}

void cancelled(Pass &p, const QJsonObject &record, const QString &attempt) {
    if (JOL->MY_TRADE == "REAL" && partlyFilled(p, record)) {
        bookFill(p);
        return;
    }
    endCancelled(p, attempt);
}

void openOrder(Pass &p) {
    LegFields &f = p.f();
    if (f.WaitOpen >= 0) {
        if (f.WaitOpen == 10)
            Print(nwpo(p, QString("Order is OPEN, (Qty-%1), Wait for %2 Sec").arg(f.BuyQty).arg(10)));
        setText(p.pos('I'), QString(" Wait (%1)").arg(f.WaitOpen));
        setCellColors(p.pos('I'), QString("yellow"), QString("black"));
        --f.WaitOpen;
        return;
    }
    Print(nwpo(p, "Could't get Buy Price, Canceling Order"));
    if (JOL->MY_TRADE != "REAL") {
        endCancelled(p, "1st");
        return;
    }
    try {
        const QString id = broker().cancel_order(KiteApp::VARIETY_REGULAR, *f.OrderID_Buy);
        if (isOrderId(id))
            f.OrderID_Buy = id;
    } catch (const std::exception &) {
        Print(nwpo(p, "Buy Order Cancellation failed (TechnicalError)"));
        return;
    }
    Clock::pause(500);
    QJsonObject record;
    try {
        const auto orders = broker().orders();
        if (!orders)
            return;
        rememberSeen(f, *orders);
        record = recordOf(*orders, *f.OrderID_Buy);
    } catch (const std::exception &) {
        return;
    }
    if (record.value("status").toString() == "CANCELLED")
        cancelled(p, record, "1st");
}

void poll(Pass &p) {
    const PollResult r = JOL->MY_TRADE == "REAL" ? pollReal(p) : pollPaper(p);
    switch (r.status) {
    case Status::Cancelled:
        cancelled(p, r.record, "2nd");
        break;
    case Status::Open:
        openOrder(p);
        break;
    case Status::Rejected:
        Print(nwpo(p, "Order Placement Rejected"));
        setCellColors(p.in('D'), QString("#5D03FC"), QString("black"));
        setText(p.pos('I'), "REJECTED");
        setCellColors(p.pos('I'), QString("red"), QString("white"));
        clearEntryRequest(p.leg);
        p.kill = true;
        break;
    case Status::Complete:
        bookFill(p);
        break;
    case Status::None:
        break;
    }
}

} // namespace

void orderStep(Pass &p) {
    LegFields &f = p.f();
    if (f.Buy_Answer_Lost) {
        if (resolveLostAnswer(p)) {
            announcePlaced(p, f.Lost_Buy_Limit, 0);
            poll(p);
        }
        return;
    }
    if (f.OrderID_Buy) {
        if (!f.Order_Rejected)
            poll(p);
        return;
    }
    const LegChoice &c = f.SharedPVar;
    const bool choiceComplete = !c.type.isEmpty() && !c.moneyness.isEmpty() && c.strike != 0;
    if (!(f.Intreasted_Trade && f.Stop_Trail && p.ready && choiceComplete) || f.OPT_Trade_Symbol.isEmpty())
        return;
    if (place(p) && !f.Order_Rejected)
        poll(p);
}

} // namespace Entry
