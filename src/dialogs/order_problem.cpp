// The Order Problem box: the broker's order list has not answered for a while, so the
// trader is asked to look at the broker's order book and either drop the trade inside
// the system (YES) or let the trailing cycle keep reading (RETRY).
#include "dialogs/alert_box.h"
#include "dialogs/alerts.h"
#include "dialogs/leg_reset.h"

#include "shell/globals.h"
#include "shell/print.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

bool validLeg(int leg) { return leg >= 0 && leg < LEG_COUNT; }

QPoint offsetOf(int leg) {
    switch (leg) {
    case BNF:
        return {300, 280};
    case SNX:
        return {580, 308};
    default:
        return {20, 308};
    }
}

void orderProblemYes(int leg) {
    const QString index = indexInfo(leg).name;
    Print(eventLine(QString("%1, Trade Cancelled, Punched Order Status Not Receiving from Zerodha").arg(index)));
    JOL->leg[static_cast<size_t>(leg)].NoResponse = 15;
    dropLegInSystem(leg);
    closeOrderProblemBox(leg);
}

void orderProblemRetry(int leg) {
    const QString index = indexInfo(leg).name;
    Print(eventLine(QString("%1, Punched Order Status Not Receiving from Zerodha, Retrying...").arg(index)));
    JOL->leg[static_cast<size_t>(leg)].NoResponse = 15;
    closeOrderProblemBox(leg);
}

} // namespace

void POPUP_NoOrderStatus(int leg) {
    if (!validLeg(leg) || !GUI || !JOL)
        return;
    GuiLeg &g = GUI->leg[static_cast<size_t>(leg)];
    if (g.OrderStatus_Window)
        return;
    const QString index = indexInfo(leg).name;

    auto *box = new StickyDialog;
    AlertBox::frame(box, QString("Order Problem ( %1 )").arg(index), "#FFE5FF");
    box->setAttribute(Qt::WA_DeleteOnClose);
    const QPoint off = offsetOf(leg);
    box->setGeometry(QRect(AlertBox::fromMainWindow(off.x(), off.y()), QSize(360, 195)));
    box->setFixedSize(360, 195);

    auto *layout = new QVBoxLayout(box);
    QLabel *text = AlertBox::centredLabel(QString("<b>%1</b><br>Punched Order Status not receiving from Zerodha<br>"
                                                  "Check Zerodha Orders in Order Book<br><br>"
                                                  "<b>Want to cancel Trade from JOL ?</b>")
                                              .arg(index),
                                          "color: black; font-size: 11pt;");
    text->setTextFormat(Qt::RichText);
    layout->addWidget(text);
    QPushButton *yes = AlertBox::greenButton("YES", 80, 25, " font-size: 11pt;");
    QPushButton *retry = AlertBox::greenButton("RETRY", 80, 25, " font-size: 11pt;");
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(yes);
    row->addStretch(1);
    row->addWidget(retry);
    row->addStretch(1);
    layout->addLayout(row);

    QObject::connect(yes, &QPushButton::clicked, box, [leg] { orderProblemYes(leg); });
    QObject::connect(retry, &QPushButton::clicked, box, [leg] { orderProblemRetry(leg); });
    QObject::connect(box, &QDialog::finished, box, [leg, box] {
        if (GUI && GUI->leg[static_cast<size_t>(leg)].OrderStatus_Window == box)
            GUI->leg[static_cast<size_t>(leg)].OrderStatus_Window = nullptr;
    });

    g.OrderStatus_Window = box;
    box->show();
    QTimer::singleShot(0, box, [box] { box->activateWindow(); });
}

void POPUP_NFNoOrderStatus() { POPUP_NoOrderStatus(NF); }
void POPUP_BNFNoOrderStatus() { POPUP_NoOrderStatus(BNF); }
void POPUP_SNXNoOrderStatus() { POPUP_NoOrderStatus(SNX); }

void closeOrderProblemBox(int leg) {
    if (!validLeg(leg) || !GUI)
        return;
    QPointer<QWidget> &handle = GUI->leg[static_cast<size_t>(leg)].OrderStatus_Window;
    QDialog *box = qobject_cast<QDialog *>(handle.data());
    handle = nullptr;
    if (box)
        box->accept();
}
