#pragma once
// A started shell set up as after sign-in for trade entry: NIFTY on display with a
// strike ladder, quotes and instrument rows for its options, a paper balance, a
// frozen clock whose pauses only move it on, and a recorder for the trailing hand-over.
// Header-only so that the command tests can use it too.
#include "entry/entry_cycle.h"
#include "shell/clock.h"
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/modal.h"
#include "shell/numbers.h"
#include "support/shell_fixture.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QRegularExpression>
#include <utility>
#include <vector>

class EntryShell : public StartedShell {
protected:
    // The option expiry every leg trades in these tests (a subclass may set another
    // before SetUp).
    QDate expiry{2026, 12, 24};
    std::vector<std::pair<int, int>> trailingStarts;  // (leg, case) handed over
    QStringList modalBoxes;  // title and texts of every modal box, answered at once

    void SetUp() override {
        StartedShell::SetUp();
        if (HasFatalFailure())
            return;
        Clock::freeze(QDateTime(QDate(2026, 12, 17), QTime(10, 0, 0), Clock::zone()));
        Clock::setPauseHook([](int ms) { Clock::advance(ms); });
        Entry::setTrailingStarter([this](int leg, int c) { trailingStarts.push_back({leg, c}); });
        Modal::setAnswerer([this](QDialog *d) {
            QStringList texts{d->windowTitle()};
            for (QLabel *l : d->findChildren<QLabel *>())
                texts << l->text();
            modalBoxes << texts.join(" | ");
            return static_cast<int>(QDialog::Accepted);
        });
        // The combos get their expiry before the trader counts as signed in, so that
        // no main-cycle restart is asked for.
        for (Leg l : ALL_LEGS) {
            QComboBox *combo = Win->combo(indexInfo(l).expiryCombo);
            combo->clear();
            combo->addItem(expiry.toString("yyyy-MM-dd"));
        }
        JOL->your_user_id = "AB1234";
        GUI->I0Status = "AB1234";
        JOL->oc_symbol = "NIFTY";
        JOL->SharedPVar = {{0, "NIFTY"}, {1, "NIFTY"}};
        JOL->MY_TRADE = "PAPER";
        setBalance(100000.0);
        const double strikes[] = {22000, 22050, 22100};
        for (double k : strikes)
            for (const char *t : {"CE", "PE"})
                addOption(NF, k, t, 0, 0);
        setLadder(NF, 22050.0);
    }

    void TearDown() override {
        Entry::setTrailingStarter({});
        Clock::setPauseHook({});
        StartedShell::TearDown();
    }

    virtual QString optionSymbol(Leg l, double strike, const QString &type) const {
        return QString("%1%2%3").arg(indexInfo(l).name).arg(static_cast<int>(strike)).arg(type);
    }

    // An option row in the derivatives table and its quote.
    void addOption(Leg l, double strike, const QString &type, double bid, double ask) {
        Instrument row;
        row.tradingsymbol = optionSymbol(l, strike, type);
        row.name = indexInfo(l).name;
        row.expiry = expiry;
        row.strike = strike;
        row.instrument_type = type;
        row.exchange = indexInfo(l).exchange;
        row.lot_size = indexInfo(l).lotSize;
        JOL->instrument_nfobfo.push_back(row);
        quote(l, strike, type, bid, ask);
    }

    void quote(Leg l, double strike, const QString &type, double bid, double ask) {
        OptQuote q;
        q.strike = strike;
        q.instrumentType = type;
        q.bid = bid;
        q.ask = ask;
        q.expiry = expiry;
        JOL->KWS_OPT_Data.insert(optionSymbol(l, strike, type), q);
    }

    // The ladder of the index on display around `und`: ITM call 22000, ATM 22050, OTM
    // 22100 (puts the other way round), with the quotes' asks and plain deltas.
    void setLadder(Leg l, double und, int spacing = 50) {
        JOL->mkt[l].Und_Value = und;
        const int atm = static_cast<int>(und);
        JOL->CE_ITM_STRIKE = atm - spacing;
        JOL->CE_ATM_STRIKE = atm;
        JOL->CE_OTM_STRIKE = atm + spacing;
        JOL->PE_OTM_STRIKE = atm - spacing;
        JOL->PE_ATM_STRIKE = atm;
        JOL->PE_ITM_STRIKE = atm + spacing;
        JOL->CE_ITM_DELTA = 0.6;
        JOL->CE_ATM_DELTA = 0.5;
        JOL->CE_OTM_DELTA = 0.4;
        JOL->PE_OTM_DELTA = 0.4;
        JOL->PE_ATM_DELTA = 0.5;
        JOL->PE_ITM_DELTA = 0.6;
    }

    void setBalance(double b) {
        JOL->Live_Balance = b;
        Win->setText("G17", Num::fixed2(b));
    }

    // The leg choice a strike button writes.
    void request(Leg l, const QString &type, const QString &moneyness, int strike) {
        LegFields &f = JOL->leg[l];
        f.CEPE = type;
        f.SharedPVar.type = type;
        f.SharedPVar.moneyness = moneyness;
        f.SharedPVar.strike = strike;
        f.BuyQty_Flag = false;
        f.Order_Rejected = false;
    }

    QString console() const { return Print_Console->plainText(); }
    int countOf(const QString &text) const { return console().count(text); }
    QString lastLine() const {
        const QStringList lines = console().split('\n', Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last().trimmed();
    }

    static QString styleValue(const QString &cell, const QString &property) {
        const QString sheet = Win->cell(cell)->styleSheet();
        for (const QString &entry : sheet.split(';')) {
            const int colon = entry.indexOf(':');
            if (colon > 0 && entry.left(colon).trimmed() == property)
                return entry.mid(colon + 1).trimmed();
        }
        return {};
    }
    static QString bg(const QString &cell) { return styleValue(cell, "background-color"); }
    static QString fg(const QString &cell) { return styleValue(cell, "color"); }
    static QString txt(const QString &cell) { return Win->text(cell); }
};
