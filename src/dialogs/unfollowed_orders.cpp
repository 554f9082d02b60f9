#include "dialogs/unfollowed_orders.h"

#include "broker/broker_worker.h"
#include "broker/kite_app.h"
#include "broker/order_report.h"
#include "dialogs/alert_box.h"
#include "shell/globals.h"
#include "shell/order_watch.h"
#include "shell/print.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

bool validLeg(int leg) { return leg >= 0 && leg < LEG_COUNT; }

SlotView currentSlots() {
    QVector<const OrderTrack *> tracks, openLegSales;
    if (JOL)
        for (const LegFields &f : JOL->leg) {
            tracks << &f.buyOrder << &f.exitOrder << &f.bookingOrder;
            if (f.LEG)
                openLegSales << &f.exitOrder << &f.bookingOrder;
        }
    return slotViewOf(tracks, openLegSales);
}

// Asks the broker to cancel the order; true when it answered.
bool cancel(const QString &id) {
    if (!kite)
        return false;
    try {
        kite->cancel_order(KiteApp::VARIETY_REGULAR, id);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

namespace UnfollowedOrders {

bool poll() {
    if (!JOL || !Watch::due(JOL->Order_Watch, currentSlots()))
        return false;
    if (BrokerWorker::busy(BrokerWorker::Kind::OrderWatch))
        return false;
    return BrokerWorker::post<std::optional<QJsonArray>>(
        BrokerWorker::Kind::OrderWatch,
        [](KiteApp *client) -> std::optional<QJsonArray> {
            if (!client)
                return std::nullopt;
            try {
                return client->orders();
            } catch (const std::exception &) {
                return std::nullopt;
            }
        },
        [](std::optional<QJsonArray> records) {
            // A failed read says nothing; the next one is asked for by the timer.
            if (records)
                onDayOrders(parseOrders(*records).reports);
        });
}

void onDayOrders(const OrderReports &book) {
    if (!JOL)
        return;
    const WatchStep s = Watch::check(JOL->Order_Watch, book, currentSlots());
    JOL->Order_Watch = s.watch;
    for (const WatchAction &a : s.actions) {
        switch (a.kind) {
        case WatchAction::Kind::Cancel:
            if (a.firstNotice)
                Print(red(eventLine(Watch::openText(a))));
            // A cancellation that fails is asked again after the next read.
            if (cancel(a.order.id))
                JOL->Order_Watch = Watch::cancelAnswered(JOL->Order_Watch, a.tag);
            break;
        case WatchAction::Kind::Report: {
            const QString text = Watch::reportText(a);
            Print(red(eventLine(text)));
            POPUP_UnfollowedOrder(a.leg, text);
            break;
        }
        case WatchAction::Kind::Ended:
            break;
        }
    }
}

} // namespace UnfollowedOrders

void POPUP_UnfollowedOrder(int leg, const QString &text) {
    if (!validLeg(leg) || !GUI)
        return;
    QPointer<QWidget> &open = GUI->leg[static_cast<size_t>(leg)].Unfollowed_Window;
    if (open)
        return;
    auto *box = new QDialog;
    AlertBox::frame(box, QString("Unfollowed Order ( %1 )").arg(indexInfo(leg).name), "#FFE5FF");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setGeometry(QRect(AlertBox::fromMainWindow(20 + 280 * leg, 60), QSize(420, 170)));
    auto *layout = new QVBoxLayout(box);
    QLabel *label = AlertBox::centredLabel(text, "color: red; font-weight: bold; font-size: 12px;");
    label->setWordWrap(true);
    layout->addWidget(label);
    QPushButton *ok = AlertBox::greenButton("OK", 80, 25, " padding: 5px;");
    AlertBox::addCentred(layout, ok);
    QObject::connect(ok, &QPushButton::clicked, box, &QDialog::accept);
    // OK, the title-bar close and Escape all end in finished: the index may show the next one.
    QObject::connect(box, &QDialog::finished, box, [leg, box] {
        if (GUI && GUI->leg[static_cast<size_t>(leg)].Unfollowed_Window == box)
            GUI->leg[static_cast<size_t>(leg)].Unfollowed_Window = nullptr;
    });
    open = box;
    box->show();
}

QWidget *unfollowedOrderBox(int leg) {
    return validLeg(leg) && GUI ? GUI->leg[static_cast<size_t>(leg)].Unfollowed_Window.data() : nullptr;
}
