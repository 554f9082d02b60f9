/*
 * Reads the broker's balances into the grid and limits a sale to the units the broker reports.
 * Both forms of Get_OB_LB share takeBalances and balanceTryFailed: one loops on the calling
 * thread, the other chains its tries through the broker worker and handles each result on the
 * window thread. The positions check asks kite directly and lets its failures reach the caller as
 * exceptions, while failed balance reads are retried and end as false.
 */
#include "broker/account.h"

#include "broker/account_answers.h"
#include "broker/broker_worker.h"
#include "broker/kite_app.h"
#include "shell/delay.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/print.h"

#include <QJsonObject>
#include <QPointer>
#include <cmath>

namespace {

// The first try counts too: twelve failures have eleven 5 s pauses between them, 55 s besides the
// requests' own time.
constexpr int kMaxBalanceTries = 12;

} // namespace

std::optional<double> liveBalanceOf(const QJsonObject &margins) {
    return AccountAnswer::liveBalance(margins, JOL->Collateral);
}

QString failedTryLine(const QString &what, int attempt, int tries, const QString &why) {
    // The reason is filled in last, so a "%1" inside the broker's text is not taken for a place
    // marker by a later arg.
    return red(eventLine(QString("%1 failed (try %2 of %3): %4").arg(what).arg(attempt).arg(tries).arg(why)));
}

namespace {

// One answer of the balance request taken into F17 and G17; throws when it is no
// balance answer.
void takeBalances(const std::optional<QJsonObject> &m) {
    // Worked out before anything is written: when this throws, the fields and cells keep their
    // earlier values.
    const AccountAnswer::Balances b = AccountAnswer::balances(m, JOL->Collateral);
    const double ob = b.opening;
    const double lb = b.live;
    GUI->F17_Value = ob;
    GUI->G17_Value = lb;
    if (Win) {
        Win->setText("F17", Num::fixed2(ob));
        Win->setText("G17", Num::fixed2(lb));
    }
    GUI->F17_Value_Prv = GUI->F17_Value;
    JOL->TT_OB_LB_Flag = false;
}

// A failed try; true when it was the last one.
bool balanceTryFailed(int attempt, const QString &why) {
    JOL->TT_OB_LB_Flag = true;
    // Starting from 2, failures take the count to 1, 0 and -1; the third prints the notice and
    // sets it back to 2. Twelve failures thus print it at tries 3, 6, 9 and 12.
    JOL->NO_Response -= 1;
    if (JOL->NO_Response < 0) {
        Print("Zerodha Not Responding / Check Internet Connection(D)");
        JOL->NO_Response = 2;
    }
    Print(failedTryLine("Balance read", attempt, kMaxBalanceTries, why));
    return attempt >= kMaxBalanceTries;
}

struct BalanceAnswer {
    std::optional<QJsonObject> answer;
    std::optional<QString> failure;  // the request itself failed
};

void balanceTry(int attempt, QPointer<QObject> context, std::function<void(bool)> done) {
    BrokerWorker::post<BalanceAnswer>(
        BrokerWorker::Kind::SignIn,
        [](KiteApp *k) {
            BalanceAnswer a;
            try {
                if (!k)
                    throw KiteException("No broker client");
                a.answer = k->margins();
            } catch (const std::exception &e) {
                // The failure travels back as text. An exception that left the job would make the
                // worker run it again without a client, and the broker's own reason would be lost.
                a.failure = QString::fromUtf8(e.what());
            }
            return a;
        },
        [attempt, context, done](BalanceAnswer a) {
            // Both outcomes below write through JOL, so without it, or once the context is gone,
            // the chain ends and done is not called.
            if (!context || !JOL)
                return;
            QString why;
            if (a.failure) {
                why = *a.failure;
            } else {
                try {
                    takeBalances(a.answer);
                    done(true);
                    return;
                } catch (const std::exception &e) {
                    why = QString::fromUtf8(e.what());
                }
            }
            if (balanceTryFailed(attempt, why)) {
                done(false);
                return;
            }
            QEL_Delay(5, context, [attempt, context, done] { balanceTry(attempt + 1, context, done); });
        });
}

} // namespace

bool Get_OB_LB() {
    for (int attempt = 1;; ++attempt) {
        try {
            // A missing client counts as a failed try and is retried like a failed request.
            if (!kite)
                throw KiteException("No broker client");
            takeBalances(kite->margins());
            return true;
        } catch (const std::exception &e) {
            if (balanceTryFailed(attempt, QString::fromUtf8(e.what())))
                return false;
            QEL_Delay(5);
        }
    }
}

void Get_OB_LB(QObject *context, std::function<void(bool)> done) { balanceTry(1, context, std::move(done)); }

LotQty Get_Positions(const LotQty &JOL_Qty, const QString &Trade_Symbol, const QString &Order_Type, int Lot_Size,
                     const RequestBound &bound) {
    if (!kite)
        throw KiteException("No broker client");
    const std::optional<QJsonObject> p = kite->positions(bound);
    if (!p)
        throw KiteException("No positions", "DataException");
    // A matching row with an unreadable quantity throws in dayPositionUnits, so an absent value
    // here means that no day row matched.
    if (const std::optional<qint64> units = AccountAnswer::dayPositionUnits(*p, Trade_Symbol, Order_Type)) {
        const LotQty held = LotQty::readBackUnits(*units, Lot_Size);
        // Lots read back from the broker print as a decimal number ("2.0"); none as "0".
        const QString line = QString("Quantity in 'day' for %1 (%2): %3")
                                 .arg(Trade_Symbol, Order_Type, held.none() ? QString("0") : held.text());
        // Compared in units, so part of a lot counts: with 100 units wanted, 75 held gives back
        // the 75, while 150 held gives back the 100 wanted.
        if (held.units < JOL_Qty.units) {
            Print("Qty Mismatch due to Partial Order booking (Zerodha Qty < JOL Qty)");
            Print(line);
            return held;
        }
        Print(line);
        return JOL_Qty;
    }
    Print("Matching Trade Entry not found in Day Positions.");
    return LotQty::readBackUnits(0, Lot_Size);
}

LotQty passPositionsCheck(const LotQty &JOL_Qty, const QString &Trade_Symbol, const QString &Order_Type,
                          int Lot_Size, int &timeoutsInRow) {
    // Taken from the count before this check, and still needed in the handler after the request
    // has failed.
    const bool patient = timeoutsInRow >= 2;
    try {
        const LotQty held = Get_Positions(JOL_Qty, Trade_Symbol, Order_Type, Lot_Size,
                                          patient ? RequestBound::standard() : RequestBound::passRead());
        timeoutsInRow = 0;
        return held;
    } catch (const KiteException &e) {
        // Two timeouts on the short bound bring the count to 1, then 2; the third check gets the
        // standard bound. If that one times out as well, the count returns to 0 and the next check
        // is short again.
        timeoutsInRow = !patient && e.timedOut() ? timeoutsInRow + 1 : 0;
        throw;
    } catch (...) {
        timeoutsInRow = 0;
        throw;
    }
}
