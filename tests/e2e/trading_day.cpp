/*
 * Drives the real widgets with clicks and keys, moves the sandbox's prices, and waits on console
 * text or program state before going on. SetUp must end with the ladder full and the candles
 * loaded, because buyAtmCall reads the chart stop from the window. buyAtmCall then fixes the
 * reference, symbol and delta from which walk works out each later quote. The free functions at
 * the end compare the broker's books with the result the console printed.
 */
#include "e2e/trading_day.h"

#ifdef JOL_HAVE_SANDBOX
#include "broker/latency.h"
#include "candles/candles.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/modal.h"
#include "shell/numbers.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>
#include <cmath>

void TradingDay::beforeSignIn() {
    // The machine counts as online whatever its interfaces are.
    setNetInterfaceSource([] { return QList<NetInterface>{{true, {QHostAddress("10.0.0.7")}}}; });
    // Both confirmations need the Yes code, which differs from Accepted. The title is recorded
    // first, since switchToReal and logout check afterwards that their box really came.
    Modal::setAnswerer([this](QDialog *d) {
        boxes << d->windowTitle();
        if (d->windowTitle() == "Trading Mode Confirmation" || d->windowTitle() == "Confirmation")
            return static_cast<int>(QMessageBox::Yes);
        return static_cast<int>(QDialog::Accepted);
    });
}

void TradingDay::SetUp() {
    SignedInSandbox::SetUp();
    // A fatal assertion leaves only the function it is in, so a failed base set-up has to be
    // caught here before the waits start.
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QTest::qWaitFor([] { return ladderFull(); }, 15000)) << console().toStdString();
    // The sign-in's candle load has completed: the candle boundaries are followed.
    ASSERT_TRUE(QTest::qWaitFor([] { return JOL->Update_SL_Signal && !candleWorkPending(); }, 20000))
        << console().toStdString();
}

void TradingDay::TearDown() {
    SignedInSandbox::TearDown();
    setNetInterfaceSource({});
}

// Counts the needle in the whole console text, not just in new lines, so a caller expecting a
// repeat must ask for a higher total. Events are processed while waiting, and a time-out gives
// false.
bool TradingDay::waitConsole(const QString &needle, int count, int ms) {
    return QTest::qWaitFor([&] { return console().count(needle) >= count; }, ms);
}

void TradingDay::switchToReal() {
    // Counted before the click, so that the banner of an earlier switch cannot satisfy the wait.
    const int restarts = console().count("-- ( R E A L )");
    Win->button("I16")->click();
    ASSERT_TRUE(boxes.contains("Trading Mode Confirmation"));
    ASSERT_TRUE(waitConsole("-- ( R E A L )", restarts + 1)) << console().toStdString();
    ASSERT_EQ(Win->text("I16"), "REAL");
}

void TradingDay::chooseTimeFrame(const QString &frame) {
    Win->combo("H0")->setCurrentText(frame);
    ASSERT_EQ(GUI->H0Status, frame);
}

void TradingDay::chooseBookingPlan(const QString &plan) {
    // The bound ends the loop when the button never shows the plan; the assertion below then
    // reports it.
    for (int i = 0; i < 5 && Win->text("G12") != plan; ++i)
        Win->button("G12")->click();
    ASSERT_EQ(Win->text("G12"), plan);
}

void TradingDay::typeRiskInRupees(double rupees) {
    if (GUI->H16flagPer)
        Win->button("H16")->click();
    ASSERT_FALSE(GUI->H16flagPer);
    QLineEdit *h17 = Win->edit("H17");
    h17->setText(Num::fixed2(rupees));
    // Setting the text from code does not count as typing, so the Return key is what enters the
    // amount.
    QTest::keyClick(h17, Qt::Key_Return);
    ASSERT_EQ(Win->text("H17"), Num::fixed2(rupees));
}

void TradingDay::move(double underlying, double bid, double ask) {
    SandboxStep s;
    s.levels.insert("NIFTY", underlying);
    // Until buyAtmCall has found the option, symbol is empty and the step moves the index alone;
    // bid and ask are then ignored.
    if (!symbol.isEmpty())
        s.quotes.insert(symbol, {bid, ask});
    const qint64 before = env->sb().step(s);
    // The count must pass the number returned by step by at least two: from 10, it waits for 12.
    ASSERT_TRUE(QTest::qWaitFor([&] { return env->sb().batchesSent() > before + 1; }, 5000));
    // A batch sent is not yet a batch handled, so the program's own values are checked too. Of the
    // option's quote only the bid is compared.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return JOL->mkt[NF].Und_Value == underlying &&
                   (symbol.isEmpty() || JOL->KWS_OPT_Data.value(symbol).bid == bid);
        },
        5000));
}

double TradingDay::lastClosedCandleLow(const QString &spotSymbol) const {
    const quint32 token = env->sb().tokenOf(spotSymbol);
    const QDateTime now = env->sb().now();
    const QJsonArray candles = QJsonDocument::fromJson(
                                   env->sb().candlesJson(token, "3minute", now.date(), now.date()).toUtf8())
                                   .object()
                                   .value("data")
                                   .toObject()
                                   .value("candles")
                                   .toArray();
    // Stays 0 when no candle of the day has closed yet.
    double low = 0;
    for (const QJsonValue &c : candles) {
        const QJsonArray row = c.toArray();
        // "2026-12-14T09:54:00+0530": exchange time before the zone.
        const QDateTime start(now.date(), QTime::fromString(row.at(0).toString().mid(11, 8), "HH:mm:ss"), now.timeZone());
        // A candle starting at 09:54:00 counts from 09:57:00 on. Later rows overwrite earlier
        // ones, so the result relies on the rows being oldest first.
        if (start.isValid() && start.addSecs(180) <= now)
            low = row.at(3).toDouble();
    }
    return low;
}

void TradingDay::buyAtmCall(int lots) {
    chartStop = Win->text("G9").toDouble();
    ASSERT_GT(chartStop, 0.0);
    // The next multiple of 50 at least 40 points above the stop. A stop of 22015 gives 22055 / 50
    // = 441.1, rounded up to 442, so strike 22100 and reference 22110, 95 points above the stop.
    strike = static_cast<int>(std::ceil((chartStop + 40.0) / 50.0) * 50.0);
    reference = strike + 10.0;
    // A symbol left from an earlier buy would be quoted at 0 / 0 by the next move.
    symbol.clear();
    move(reference, 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Win->text("C3").toInt() == strike && ladderFull(); }, 8000))
        << Win->text("C3").toStdString();
    symbol = env->sb().optionSymbol("NIFTY", QDate::fromString(Win->text("B17"), "yyyy-MM-dd"), strike, "CE");
    ASSERT_FALSE(symbol.isEmpty());
    move(reference, 149.5, 150.0);
    delta = JOL->CE_ATM_DELTA;
    ASSERT_GT(delta, 0.0);
    // The risk for `lots` and a half: the lots by risk come out at `lots`.
    const double slPoints = reference - chartStop;
    // With 2 lots, 95 points, delta 0.5 and a lot size of 65, one lot risks 3087.50 and the amount
    // typed is 7719, which pays for 2 lots but not 3. The spare half lot absorbs the rounding and
    // small changes of delta.
    typeRiskInRupees(std::round((lots + 0.5) * slPoints * delta * indexInfo(NF).lotSize));
    // The ladder's own estimate for the ATM call agrees before the click.
    const QString estimate = QString::asprintf("ATM (%02d)", lots);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Win->text("A3") == estimate; }, 8000))
        << "A3 shows " << Win->text("A3").toStdString();
    balanceAtStart = Win->text("G17").toDouble();
    Win->button("C3")->click();
    ASSERT_TRUE(waitConsole("Started NIFTY Trailing Position")) << console().toStdString();
}

void TradingDay::walk(const QVector<PathStep> &path) {
    for (const PathStep &s : path) {
        // Offsets start from the 150.0 ask paid, not from the 149.5 bid. An offset of 20 at delta
        // 0.5137 gives 160.274, floored to a bid of 160.25 and an ask of 160.75.
        const double bid = Num::floorTick(150.0 + s.offset * delta);
        move(reference + s.offset, bid, bid + 0.5);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitConsole(s.needle, s.count))
            << "waiting for \"" << s.needle.toStdString() << "\" at " << s.offset << "\n"
            << console().toStdString();
    }
}

QString TradingDay::logout() {
    const QString folder = Paths::log_folder();
    const QStringList before = QDir(folder).entryList({"Trade_Log_*.pdf"});
    Win->combo("I0")->setCurrentText("Logout");
    EXPECT_TRUE(boxes.contains("Confirmation"));
    // Listed straight after the choice in I0, so the export must be finished by the time that call
    // returns. The list is sorted by name, and last() is the new log only while names sort in time
    // order.
    const QStringList after = QDir(folder).entryList({"Trade_Log_*.pdf"});
    EXPECT_EQ(after.size(), before.size() + 1);
    if (after.isEmpty())
        return {};
    QProcess p;
    p.start("pdftotext", {QDir(folder).filePath(after.last()), "-"});
    // An empty text also stands for a pdftotext that is missing, fails or takes over 30 seconds.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

QVector<Placement> TradingDay::placements() const {
    QVector<Placement> out;
    for (const SandboxRequest &r : env->sb().requests())
        if (r.endpoint == "place")
            out.push_back({r.form.value("transaction_type"), r.form.value("quantity").toInt(),
                           r.form.value("tradingsymbol"), r.form.value("exchange"), r.form.value("product"),
                           r.form.value("price")});
    return out;
}

QVector<double> TradingDay::finalResults() {
    QVector<double> out;
    static const QRegularExpression re("SQ-PO \\S+ Final P/L: (-?[0-9.]+),");
    auto it = re.globalMatch(console());
    while (it.hasNext())
        out << it.next().captured(1).toDouble();
    return out;
}

QString TradingDay::settingsText() {
    QFile f(Paths::TxtSettingPath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Buying 130 at 150.00 and selling them at 157.50 gives -19500 + 20475 = 975. An order with
// nothing filled adds nothing.
double brokerCash(const QVector<SandboxOrder> &orders) {
    double cash = 0;
    for (const SandboxOrder &o : orders)
        cash += (o.transaction_type == "SELL" ? 1 : -1) * o.average_price * o.filled_quantity;
    return cash;
}

void expectBrokerDay(SandboxBroker &sb, const QVector<Placement> &placed, const QVector<QPair<QString, int>> &expected,
                     int lotSize, double finalResult, double liveBalanceBefore) {
    // Exactly the orders the plan implies, each sent once, in whole lots.
    QVector<QPair<QString, int>> sent;
    for (const Placement &p : placed) {
        // Checked before the division below, which would hide a part lot: 100 units at 65 a lot
        // would pass as 1.
        EXPECT_EQ(p.quantity % lotSize, 0) << p.side.toStdString() << " " << p.quantity;
        sent.push_back({p.side, p.quantity / lotSize});
    }
    EXPECT_EQ(sent, expected);
    // Every order the broker made was followed to its fill: no orphan, none left open.
    const QVector<SandboxOrder> orders = sb.orders();
    EXPECT_EQ(orders.size(), placed.size());
    for (const SandboxOrder &o : orders)
        EXPECT_EQ(o.status, "COMPLETE") << o.order_id.toStdString();
    const double cash = brokerCash(orders);
    // Flat at the broker.
    for (const SandboxPosition &p : sb.positions())
        EXPECT_EQ(p.quantity, 0) << p.tradingsymbol.toStdString();
    // The console's final result is what the broker paid and took.
    EXPECT_DOUBLE_EQ(Num::round2(cash), finalResult);
    // Holds only if liveBalanceBefore was read before the first order.
    EXPECT_DOUBLE_EQ(Num::round2(sb.margins().live_balance - liveBalanceBefore), finalResult);
}
#endif
