// The Error / Information box and the strike-refusal diagnostics: when a strike
// button refuses a click, tell the trader the first thing to check.
#include "dialogs/alert_box.h"
#include "dialogs/alerts.h"

#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/modal.h"
#include "shell/numbers.h"
#include "shell/print.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

namespace {

struct Refusal {
    QString item;  // the console's name for it (with the index where it has one)
    QString box;   // the box's text
};

bool handshakeSettled() {
    const QString &sym = JOL->oc_symbol;
    return !sym.isEmpty() && JOL->SharedPVar.value(0) == sym && JOL->SharedPVar.value(1) == sym;
}

// A cell's number; unreadable text counts as 0 (every refusal check treats 0 as
// "missing").
double cellNumber(const QString &cell) {
    double v = 0.0;
    if (!Win || !Num::parse(Win->text(cell), &v))
        return 0.0;
    return v;
}

std::optional<Refusal> firstRefusal(bool call, double strike, double ask, const QString &moneyness) {
    if (cellNumber("G17") <= 0)
        return Refusal{"LIVE BALANCE", "Please Check following\n\nLIVE BALANCE"};
    if (strike <= 0 || ask <= 0) {
        const QString item = QString("%1 %2 ASK Price & Strike").arg(call ? "CE" : "PE", moneyness);
        return Refusal{item, "Please Check following\n\n" + item};
    }
    const int leg = legOf(JOL->oc_symbol);
    if (leg < 0)
        return std::nullopt;
    const Leg l = static_cast<Leg>(leg);
    const QString index = indexInfo(l).name;
    if (Win && !Win->text(cellOf('C', l, Row::Input)).isEmpty())
        return Refusal{QString("You are already in Trade (%1)").arg(index),
                       "Please Check following\n\nYou are already in Trade"};

    const GuiLeg &g = GUI->leg[static_cast<size_t>(leg)];
    const double U = JOL->mkt[static_cast<size_t>(leg)].Und_Value;
    const double E = g.E_Value;
    const QString &mode = g.E7flag;
    // The stop level this side needs, and whether it sits on the wrong side of the
    // entry level (a call's bull stop below it, a put's bear stop above it).
    const double stop = call ? g.G_Value : g.I_Value;
    const QString stopName = call ? "BULL SL" : "BEAR SL";
    const bool stopWrongOfLevel = call ? stop >= E : stop <= E;
    auto stopRefusal = [&](const QString &dots) {
        return Refusal{QString("%1 (%2)").arg(stopName, index),
                       QString("Please Check following%1\n\n%2%3").arg(dots, dots == " ." ? "" : " ", stopName)};
    };

    if (mode == "CHART") {
        const bool holds = call ? (U > stop && stop > 0) : (U < stop && stop > 0);
        if (!holds)
            return stopRefusal(" .");
        return std::nullopt;
    }
    // A level of 0 or below is no level: the entry cycle sizes nothing from it and its
    // trigger never fires.
    if (mode == "CHART ( BO )") {
        // A break-out waits for the underlying to cross the level: above it for a call,
        // below it for a put.
        const bool levelWrong = (call ? E <= U : E >= U) || E <= 0;
        if (levelWrong)
            return Refusal{QString("Break-Out Value (%1)").arg(index), "Please Check following\n\n Break-Out Value"};
        if (stopWrongOfLevel)
            return stopRefusal(" . . .");
        return std::nullopt;
    }
    if (mode == "CHART ( PB )") {
        const bool levelWrong = (call ? E >= U : E <= U) || E <= 0;
        if (levelWrong)
            return Refusal{QString("Pull-Back Value (%1)").arg(index), "Please Check following\n\n Pull-Back Value"};
        if (stopWrongOfLevel)
            return stopRefusal(" . .");
        return std::nullopt;
    }
    return std::nullopt;
}

void diagnose(bool call, double strike, double ask, const QString &moneyness) {
    if (!JOL || !GUI)
        return;
    const QString t = T();
    const std::optional<Refusal> r = firstRefusal(call, strike, ask, moneyness);
    if (!r)
        return;
    Print(red(QString("%1, Please Check : %2").arg(t, r->item)));
    const QPoint at = AlertBox::fromMainWindow(100, 200);
    POPUP_ERROR_INFO(at.x(), at.y(), 350, 150, r->box);
}

} // namespace

void C234_Error_Message(double strike, double ask_price, const QString &moneyness) {
    diagnose(true, strike, ask_price, moneyness);
}

void E234_Error_Message(double strike, double ask_price, const QString &moneyness) {
    diagnose(false, strike, ask_price, moneyness);
}

void POPUP_ERROR_INFO(int x, int y, int width, int height, const QString &message) {
    QDialog box;
    const QString title = JOL && handshakeSettled() ? QString("Error / Information ( %1 )").arg(JOL->oc_symbol)
                                                    : QString("Error / Information");
    AlertBox::frame(&box, title, "#FFE5FF");
    box.setGeometry(x, y, width, height);

    auto *layout = new QVBoxLayout(&box);
    QLabel *text = AlertBox::centredLabel(message, "color: black; font-weight: bold; font-size: 14px;");
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    QPushButton *ok = AlertBox::greenButton("OK", 80, 25, " font-size: 12pt;");
    AlertBox::addCentred(layout, ok);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    Modal::exec(&box);
}
