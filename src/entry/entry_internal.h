#pragma once
// What the stages of one entry pass share: the values the pass took at its start,
// its marks, and small helpers for the leg's cells. Only the entry cycle's own files
// include this.
#include "entry/sizing.h"
#include "shell/index_info.h"

#include <QString>
#include <optional>

struct LegFields;
struct GuiLeg;

namespace Entry {

struct Pass {
    Leg leg = NF;
    // Taken at the start and kept to the end of the pass.
    double underlying = 0;
    double bullLevel = 0;
    double bearLevel = 0;
    double profitPoints = 0;
    double entryLevel = 0;
    double riskFraction = 0;
    ChartMode mode = ChartMode::Chart;
    // Marks of the pass.
    bool kill = false;        // the cycle ends after this pass
    int spreadDecrease = 0;   // lots the spread check removed
    bool ready = false;       // armed with lots above 0, before the trigger
    bool sizedValid = false;  // this pass sized the request on a valid stop-loss

    LegFields &f() const;
    GuiLeg &g() const;
    const IndexInfo &s() const { return indexInfo(leg); }
    QString name() const { return s().name; }
    QString prefix() const { return s().prefix; }
    // A cell of the leg's input (9 ..) or position (13 ..) row.
    QString in(char column) const { return cellOf(column, leg, Row::Input); }
    QString pos(char column) const { return cellOf(column, leg, Row::Position); }
};

// Stages of the pass, in their order.
void negativeBalanceStep(Pass &p);
void sizingStep(Pass &p);
void riskSpreadAndTrigger(Pass &p);
void orderStep(Pass &p);
void bookFill(Pass &p);

// Cells.
void setText(const QString &name, const QString &text);
void focusOn(const QString &name);

// The option's quotes; the caption of the input row turns red while it is missing.
std::optional<double> quotedAsk(Pass &p);
std::optional<double> quotedBid(Pass &p);

// The balance cell as a number; throws when it does not read as one.
double balanceCell();

} // namespace Entry
