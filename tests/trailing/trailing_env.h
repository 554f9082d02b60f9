#pragma once
// A started shell with a leg filled by the entry cycle, whose trailing passes the test
// runs one by one on a frozen clock (the scheduled passes are kept far away).
#include "entry/entry_env.h"
#include "shell/style.h"
#include "shell/timers.h"
#include "trailing/trailing_cases.h"

#include <QFile>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextStream>

// Readable failures of text comparisons.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

class TrailingShell : public EntryShell {
protected:
    int caseNumber = 0;
    Leg leg = NF;

    void SetUp() override {
        EntryShell::SetUp();
        if (HasFatalFailure())
            return;
        JOL->ZDelay = 600000;
        GUI->D5flag = "Calm";
        fill();
    }

    // The leg a fixture fills before each test (fillCall), if any.
    virtual void fill() {}

    // Fills a call ITM 22000 at `ask` (150 unless given) with the underlying at 22050
    // (the entry reference) on the leg shown (NIFTY unless `on`): the bull level sets
    // the stop distance and with the delta the lots (2 % of 100000 over the loss of
    // one lot).
    void fillCall(double bullLevel, double delta, const QString &plan = "F ( P / L )", Leg on = NF,
                  double ask = 150.0) {
        fillOption("CE", bullLevel, delta, plan, on, ask);
    }
    // The same for the put ITM 22100, whose stop distance the bear level sets.
    void fillPut(double bearLevel, double delta, const QString &plan = "F ( P / L )", Leg on = NF,
                 double ask = 150.0) {
        fillOption("PE", bearLevel, delta, plan, on, ask);
    }

    // The market of the next pass: the underlying and the held option's bid (ask a
    // rupee above).
    void market(double underlying, double bid) {
        JOL->mkt[leg].Und_Value = underlying;
        quote(leg, heldStrike, heldType, bid, bid + 1.0);
    }

    void pass() { trailingPass(leg, caseNumber); }

    // The console lines from `from` (a count of lines seen before) on, without blanks.
    QStringList lines() const { return console().split('\n', Qt::SkipEmptyParts); }
    QStringList linesSince(int from) const { return lines().mid(from); }

    // The colours of the console line holding `needle`: text and background ("" when
    // the line keeps the plain format), "<none>" when no line holds it.
    struct Look {
        QString fg, bg;
        bool operator==(const Look &o) const { return fg == o.fg && bg == o.bg; }
    };
    static Look lineLook(const QString &needle) {
        QTextDocument *doc = Print_Console->text_widget->document();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            if (!b.text().contains(needle))
                continue;
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment fr = it.fragment();
                if (!fr.text().contains(needle.left(8)))
                    continue;
                const QTextCharFormat f = fr.charFormat();
                return {f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color().name() : QString(),
                        f.hasProperty(QTextFormat::BackgroundBrush) ? f.background().color().name() : QString()};
            }
        }
        return {"<none>", "<none>"};
    }
    static Look plainLook() { return {}; }
    static Look redLook() { return {"#ff0000", ""}; }
    static Look whiteOnGreen() { return {"#ffffff", "#008000"}; }
    static Look whiteOnRed() { return {"#ffffff", "#ff0000"}; }

    QString heldType = "CE";
    double heldStrike = 22000;

    void fillOption(const QString &type, double stopLevel, double delta, const QString &plan, Leg on, double ask) {
        leg = on;
        heldType = type;
        heldStrike = type == "CE" ? 22000 : 22100;
        if (on != NF) {
            JOL->oc_symbol = indexInfo(on).name;
            JOL->SharedPVar = {{0, indexInfo(on).name}, {1, indexInfo(on).name}};
            addOption(on, heldStrike, type, ask - 1.0, ask);
            setLadder(on, 22050.0);
        }
        (type == "CE" ? GUI->leg[on].G_Value : GUI->leg[on].I_Value) = stopLevel;
        GUI->leg[on].G12flag = plan;
        quote(on, heldStrike, type, ask - 1.0, ask);
        (type == "CE" ? JOL->CE_ITM_ASK : JOL->PE_ITM_ASK) = ask;
        (type == "CE" ? JOL->CE_ITM_DELTA : JOL->PE_ITM_DELTA) = delta;
        request(on, type, "ITM", static_cast<int>(heldStrike));
        EntryCycle(on);
        stop_schedule(indexInfo(on).entryTimer);
        ASSERT_TRUE(JOL->leg[on].LEG) << console().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !trailingStarts.empty(); }, 3000));
        caseNumber = trailingStarts.back().second;
    }

    // What a settlement changes: the leg's result, costs, lots, levels and reference,
    // and the cells that show them with the balances. A settlement that fails must
    // leave all of it as it was.
    struct Settled {
        double PP, Curr_PP, TradeBookedCostTr, CostTaken, BuyPriceTr, Live_Balance;
        qint64 units;
        int trailCount;
        bool open;
        QStringList cells;
        bool operator==(const Settled &o) const {
            return PP == o.PP && Curr_PP == o.Curr_PP && TradeBookedCostTr == o.TradeBookedCostTr &&
                   CostTaken == o.CostTaken && BuyPriceTr == o.BuyPriceTr && Live_Balance == o.Live_Balance &&
                   units == o.units && trailCount == o.trailCount && open == o.open && cells == o.cells;
        }
    };
    Settled settled() const {
        const LegFields &f = JOL->leg[leg];
        Settled s{f.PP, f.Curr_PP, f.TradeBookedCostTr, f.CostTaken, f.BuyPriceTr, JOL->Live_Balance,
                  f.BuyQtyTr.units, f.Trail_Count, f.LEG, {}};
        for (char column : {'B', 'D'})
            s.cells << txt(cellOf(column, leg, Row::Input));
        for (char column : {'B', 'E', 'H', 'I'})
            s.cells << txt(cellOf(column, leg, Row::Position));
        s.cells << txt("G17") << txt("H17");
        return s;
    }
    friend void PrintTo(const Settled &s, std::ostream *os) {
        *os << "PP " << s.PP << ", Curr_PP " << s.Curr_PP << ", booked " << s.TradeBookedCostTr << ", taken "
            << s.CostTaken << ", reference " << s.BuyPriceTr << ", balance " << s.Live_Balance << ", units "
            << s.units << ", count " << s.trailCount << ", open " << s.open << ", cells "
            << s.cells.join('|').toStdString();
    }

    // The balance cell made unreadable: a settlement cannot read G17.
    void spoilBalance() { Win->setText("G17", "n/a"); }

    // One pass that cannot read the balance: the settlement fails in red before it
    // changes anything, and the order it would settle stays done on its slot for the
    // next pass. Returns the balance to put back.
    QString passWithBalanceUnreadable(const OrderTrack &slot) {
        const QString balance = txt("G17");
        spoilBalance();
        const Settled before = settled();
        const int from = lines().size();
        pass();
        const QStringList got = linesSince(from);
        EXPECT_TRUE(got.join('\n').contains("Tr-SL NIFTY Trailing pass failed")) << got.join('\n').toStdString();
        EXPECT_EQ(lineLook("Trailing pass failed"), redLook());
        EXPECT_EQ(settled(), before);
        EXPECT_EQ(slot.phase, OrderTrack::Phase::Done) << "the fill waits on its slot";
        return balance;
    }

    static QString settingsPath() { return Paths::TxtSettingPath(); }
    static void writeSettings(const QString &text) {
        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    static QString readSettings() {
        QFile f(settingsPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};
