// The balance and positions answers, read as the balance read and the positions check
// read them, held to what the same answers give when read another way: the live balance
// as the status cycle samples it, and the day positions with every record of other
// instruments taken out or each record read alone.
#include "reader_checks.h"
#include "check_support.h"

#include "broker/account_answers.h"
#include "broker/kite_app.h"
#include "shell/lot_qty.h"

#include <QJsonArray>
#include <QSet>
#include <cmath>

namespace ReaderCheck {
namespace {

struct Held {
    std::optional<qint64> units;
    bool refused = false;  // the quantity did not read
    bool operator==(const Held &o) const { return units == o.units && refused == o.refused; }
};

// The position an instrument is read to hold, or the refusal of a quantity that does
// not read.
Held heldIn(const QJsonObject &positions, const QString &symbol, const QString &product) {
    try {
        return Held{AccountAnswer::dayPositionUnits(positions, symbol, product), false};
    } catch (const KiteException &) {
        return Held{std::nullopt, true};
    }
}

std::string describe(const Held &h) {
    return h.refused ? "refused" : h.units ? std::to_string(*h.units) + " units" : "none";
}

} // namespace

std::string positions(const QByteArray &input) {
    Verdict v;
    std::optional<QJsonObject> p;
    try {
        p = KiteAnswer::dataObject(input, "positions");
    } catch (const KiteException &) {
        return {};
    }
    if (!p)
        return {};
    const QJsonArray day = p->value("day").toArray();
    // The instruments asked for: those of the first records, and one that none has.
    QVector<QPair<QString, QString>> asked{{"NIFTY26D1524650CE", "NRML"}};
    for (int i = 0; i < day.size() && asked.size() < 6; ++i) {
        const QJsonObject e = day[i].toObject();
        asked.append({e.value("tradingsymbol").toString(), e.value("product").toString()});
    }
    for (const auto &[symbol, product] : asked) {
        const Held held = heldIn(*p, symbol, product);
        // Only the records of that instrument count, and the first of them decides.
        QJsonArray own;
        for (const QJsonValue &r : day)
            if (r.toObject().value("tradingsymbol").toString() == symbol &&
                r.toObject().value("product").toString() == product)
                own.append(r);
        QJsonObject only = *p;
        only.insert("day", own);
        const Held alone = heldIn(only, symbol, product);
        if (!(alone == held))
            v.fail("the position of ", symbol, " is ", describe(held), ", among its own records only ",
                   describe(alone));
        QJsonObject first;
        first.insert("day", own.isEmpty() ? QJsonArray() : QJsonArray{own[0]});
        const Held firstAlone = heldIn(first, symbol, product);
        if (!(firstAlone == held))
            v.fail("the position of ", symbol, " is ", describe(held), ", its first record alone ",
                   describe(firstAlone));
        if (held.units) {
            // The lots the check then prints and compares.
            for (int lotSize : {1, 15, 65}) {
                const LotQty lots = LotQty::readBackUnits(*held.units, lotSize);
                if (lots.units != std::max<qint64>(0, *held.units) || lots.text().isEmpty())
                    v.fail("the lots of ", *held.units, " units in lots of ", lotSize, " read back as ",
                           lots.units);
            }
        }
    }
    return v.why();
}

std::string margins(const QByteArray &input) {
    Verdict v;
    std::optional<QJsonObject> m;
    try {
        m = KiteAnswer::dataObject(input, "margins");
    } catch (const KiteException &) {
        return {};
    }
    std::optional<AccountAnswer::Balances> read[2];
    for (bool collateral : {false, true}) {
        try {
            read[collateral] = AccountAnswer::balances(m, collateral);
        } catch (const KiteException &) {
            continue;
        }
        const AccountAnswer::Balances &b = *read[collateral];
        // Balances go into the grid, the sizing and Settings.txt.
        if (!std::isfinite(b.opening) || !std::isfinite(b.live))
            v.fail("a balance that is not a number: ", b.opening, " / ", b.live);
        // The status cycle samples the live balance from the same answer.
        const std::optional<double> sampled = AccountAnswer::liveBalance(*m, collateral);
        if (!sampled || *sampled != b.live)
            v.fail("the live balance read is ", b.live, ", sampled ", sampled.value_or(-1));
    }
    if (read[0] && read[1]) {
        const double collateral =
            m->value("equity").toObject().value("available").toObject().value("collateral").toDouble();
        if (read[1]->opening != read[0]->opening + collateral)
            v.fail("the opening balance with collateral is ", read[1]->opening, ", without it ", read[0]->opening,
                   " and the collateral ", collateral);
    }
    return v.why();
}

} // namespace ReaderCheck
