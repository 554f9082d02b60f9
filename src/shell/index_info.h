#pragma once
// The three index legs share one behaviour; everything in which they differ stands
// in this table, indexed by the leg.
#include <QString>
#include <QVector>
#include <array>

enum Leg : int { NF = 0, BNF = 1, SNX = 2 };
constexpr int LEG_COUNT = 3;
constexpr std::array<Leg, 3> ALL_LEGS{NF, BNF, SNX};

struct IndexInfo {
    Leg leg;
    const char *name;            // "NIFTY", "BANKNIFTY", "SENSEX" (oc_symbol, handshake, input-row
                                 // caption, trailing-case prefix NIFTY_C1Tr ..)
    const char *prefix;          // "NF", "BNF", "SNX" (also the position-row caption)
    const char *feedSymbol;      // index symbol in the feed: "NIFTY 50", "NIFTY BANK", "SENSEX"
    const char *optPrefix;       // option-symbol prefix in the quote store
    const char *indexButton;     // "H2", "H3", "H4"
    const char *patternButton;   // "I2", "I3", "I4"
    int inputRow;                // 9, 10, 11
    int positionRow;             // 13, 14, 15
    const char *expiryCombo;     // "B17", "C17", "D17"
    const char *exchange;        // "NFO", "NFO", "BFO"
    int lotSize;                 // units per lot
    int freezeLimit;             // lots
    double minSL;                // index points
    double defPP;                // default profit points
    double minPP;                // minimum profit points
    QVector<int> spacings;       // strike spacing choices
    int defaultSpacing;
    std::array<int, 4> scalpBands;
    const char *entryTimer;      // "NF_BUY", ...
    const char *paperBuyOrderId; // the entry order's paper id
    // The trailing cycles' differences between the legs.
    const char *paperIdStem;     // "1111", "2222", "3333": paper exit and booking ids start so
    int immExitX, immExitY;      // the Imm Exit Cancelled box's offset from the main window
    bool passResultBlank;        // the pass writes G14 / G15 with a blank before "(" (not G13)
};

const IndexInfo &indexInfo(Leg leg);
const IndexInfo &indexInfo(int leg);
// The leg whose name (NIFTY, BANKNIFTY, SENSEX) is given; -1 for any other text.
int legOf(const QString &indexName);

// Cell names of a leg's rows: cellOf('C', NF, Row::Input) is "C9".
enum class Row { Input, Position };
QString cellOf(char column, Leg leg, Row row);
