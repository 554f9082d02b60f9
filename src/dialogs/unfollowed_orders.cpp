/*
 * Fetches the day's orders on a worker thread, has Watch::check() judge them on the window thread
 * and carries out what it decided. poll() and a leg's own pass both end in act(), which stores the
 * new watch first and then works through the actions in order. The state they share is
 * JOL->Order_Watch; a copy taken before the check lets a sale that could not be taken be put back.
 * Late sales need the take hook: until it is set, each one is put back and printed.
 */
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
#include <algorithm>
#include <stdexcept>

namespace {

bool validLeg(int leg) { return leg >= 0 && leg < LEG_COUNT; }

// Collects the addresses of the buy, exit and booking slots inside JOL->leg, not copies of them.
// It is built anew for each check, so the check sees the slots as they stand at that moment.
SlotView currentSlots() {
    QVector<const OrderTrack *> tracks;
    if (JOL)
        for (const LegFields &f : JOL->leg)
            tracks << &f.buyOrder << &f.exitOrder << &f.bookingOrder;
    return slotViewOf(tracks);
}

struct LateSaleHooks {
    std::function<LegRooms()> rooms;
    std::function<void(const WatchAction &)> take;
};

LateSaleHooks &hooks() {
    static LateSaleHooks h;
    return h;
}

LegRooms roomsNow() { return hooks().rooms ? hooks().rooms() : LegRooms(); }

// Asks the worker of the cancellations to cancel the order, one at a time: while one
// is out, the next read asks again; so does a read that finds the order still open
// after its cancellation was answered.
void cancelFromWorker(const QString &id) {
    if (BrokerWorker::busy(BrokerWorker::Kind::WatchCancel))
        return;
    BrokerWorker::post<bool>(
        BrokerWorker::Kind::WatchCancel,
        [id](KiteApp *client) {
            // A missing client and a refused cancellation both come back as false, which the empty
            // answer handler ignores: the next read of the orders tells whether this one is still
            // open.
            if (!client)
                return false;
            try {
                client->cancel_order(KiteApp::VARIETY_REGULAR, id);
                return true;
            } catch (const std::exception &) {
                return false;
            }
        },
        [](bool) {});
}

// An action with a tag is matched by the tag alone; the order id counts only when the action has
// none.
bool samePlacement(const WatchedPlacement &p, const WatchAction &a) {
    return a.tag.isEmpty() ? sameOrderId(p.orderId, a.order.id) : p.intent.tag == a.tag;
}

// A late sale that could not be taken now: its placement is put back as the read found
// it, so that a later read takes the same units.
void putBack(const OrderWatch &before, const WatchAction &a) {
    OrderWatch &w = JOL->Order_Watch;
    for (const WatchedPlacement &old : before.placements) {
        if (!samePlacement(old, a))
            continue;
        bool replaced = false;
        for (WatchedPlacement &p : w.placements)
            if (samePlacement(p, a)) {
                p = old;
                replaced = true;
            }
        // The new watch may no longer hold the placement, and then there is nothing to overwrite
        // and the old entry is added again.
        if (!replaced)
            w.placements.push_back(old);
        // Takes this sale out of the count again, 3 going back to 2 for example, because a later
        // read will take it.
        --w.takenLate;
        return;
    }
}

// What one read decided, done on the window thread.
void act(const OrderWatch &before, const WatchStep &s) {
    // Stored before the actions run because putBack() edits the stored watch; assigning it
    // afterwards would wipe out what was put back.
    JOL->Order_Watch = s.watch;
    QSet<quint64> notTaken;
    for (const WatchAction &a : s.actions) {
        // Once a take has failed, the remaining actions on the same order are skipped, as its
        // placement stands as it did before this read.
        if (notTaken.contains(a.order.idValue))
            continue;
        switch (a.kind) {
        case WatchAction::Kind::Take:
            try {
                // A missing hook goes the same way as a take that fails.
                if (!hooks().take)
                    throw std::runtime_error("no leg takes late sales");
                hooks().take(a);
            } catch (const std::exception &e) {
                Print(red(eventLine(QString("Late Sale %1 not taken yet (%2), the next read takes it")
                                        .arg(a.order.id, QString::fromLocal8Bit(e.what())))));
                putBack(before, a);
                notTaken.insert(a.order.idValue);
            }
            break;
        case WatchAction::Kind::Cancel:
            if (a.firstNotice)
                Print(red(eventLine(Watch::openText(a))));
            cancelFromWorker(a.order.id);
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
    // An ended leg whose sales are all settled can take nothing more.
    QVector<EndedLeg> &ended = JOL->Ended_Legs;
    // Runs after the actions, so a sale put back above can still keep its ended leg in the list
    // for the next read.
    ended.erase(std::remove_if(ended.begin(), ended.end(),
                               [](const EndedLeg &e) { return !Watch::watchesFor(JOL->Order_Watch, e.owner); }),
                ended.end());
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
            // No value means a failed read, unlike an empty array, which is a good read of a day
            // without orders and does go to the check.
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
    // Tested again here because the answer arrives some time after poll() made its own test.
    if (!JOL)
        return;
    const OrderWatch before = JOL->Order_Watch;
    act(before, Watch::check(before, book, currentSlots(), roomsNow()));
}

void onLegsRead(quint64 owner, const OrderReports &book) {
    // Owner 0 is what bookFill() gives a leg filled outside REAL mode, so such a leg has no sales
    // to look for.
    if (!JOL || owner == 0 || !Watch::watchesFor(JOL->Order_Watch, owner))
        return;
    const OrderWatch before = JOL->Order_Watch;
    act(before, Watch::check(before, book, currentSlots(), roomsNow(), owner));
}

void setLateSaleHooks(std::function<LegRooms()> rooms, std::function<void(const WatchAction &)> take) {
    hooks().rooms = std::move(rooms);
    hooks().take = std::move(take);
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
    // Each leg's box starts 280 pixels further right: x is 20 for leg 0, 300 for leg 1 and 580 for
    // leg 2.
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
        // The comparison keeps a box that finishes late from clearing the handle of a newer one.
        if (GUI && GUI->leg[static_cast<size_t>(leg)].Unfollowed_Window == box)
            GUI->leg[static_cast<size_t>(leg)].Unfollowed_Window = nullptr;
    });
    open = box;
    box->show();
}

QWidget *unfollowedOrderBox(int leg) {
    return validLeg(leg) && GUI ? GUI->leg[static_cast<size_t>(leg)].Unfollowed_Window.data() : nullptr;
}
