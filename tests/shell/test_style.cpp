// The style function: style-sheet entries, fonts that follow the window, and the
// profit-and-loss font rule.
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/style.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QSet>
#include <QStyleFactory>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(StyleSheet, OnlyTheColourEntriesChangeAndEveryOtherEntryStays) {
    struct Case {
        const char *sheet;
        std::optional<QString> bg, fg;
        const char *out;
    };
    const Case cases[] = {
        {"background-color:#99FF99; color:black; font-weight: bold;", QString("red"), std::nullopt,
         "background-color: red; color: black; font-weight: bold"},
        {"color: blue", QString("white"), std::nullopt, "color: blue; background-color: white"},
        {"border: none", QString("#FFFFCC"), QString("blue"),
         "border: none; background-color: #FFFFCC; color: blue"},
        {"", QString("white"), QString("black"), "background-color: white; color: black"},
        // A property that occurs twice keeps its first place and its last value.
        {"color: red; border: 1px solid black; color: green", std::nullopt, QString("blue"),
         "color: blue; border: 1px solid black"},
        {"color: red; border: 1px solid black; color: green", QString("white"), std::nullopt,
         "color: green; border: 1px solid black; background-color: white"},
        // Pieces without ":" are dropped; a value keeps what follows its first ":".
        {";;junk; background-image: url(a:b) ; selection-background-color:lightgray", std::nullopt,
         QString("#0F72DB"),
         "background-image: url(a:b); selection-background-color: lightgray; color: #0F72DB"},
        // "background-color" is not mistaken for "color".
        {"background-color: yellow", std::nullopt, QString("black"),
         "background-color: yellow; color: black"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(restyledSheet(c.sheet, c.bg, c.fg).toStdString(), c.out) << c.sheet;
}

TEST(FontSize, FollowsTheSmallerSideOfTheWindow) {
    const int saved = base_font_size;
    base_font_size = 12;  // 72 dots per inch
    EXPECT_EQ(fontSizeForWindow(960, 510), 12);
    EXPECT_EQ(fontSizeForWindow(918, 432), 10);
    EXPECT_EQ(fontSizeForWindow(432, 918), 10);
    EXPECT_EQ(fontSizeForWindow(2000, 1000), 24);
    base_font_size = 9;  // 96 dots per inch
    EXPECT_EQ(fontSizeForWindow(960, 510), 9);
    EXPECT_EQ(fontSizeForWindow(918, 432), 7);
    base_font_size = saved;
}

TEST(FontSize, ProfitAndLossCellShrinksForLargeProfitsOnly) {
    struct Case { double value; int size; };
    const Case cases[] = {
        {0, 12}, {9999, 12}, {9999.5, 11}, {12000, 11}, {99998.99, 11},
        {99999, 10}, {250000, 10}, {-12000, 12}, {-250000, 12},
    };
    for (const Case &c : cases)
        EXPECT_EQ(profitLossFontSize(c.value, 12), c.size) << c.value;
}

class StyleOnCells : public ::testing::Test {
protected:
    void TearDown() override {
        Win = nullptr;  // owned by the test
        delete JOL;
        JOL = nullptr;
        delete GUI;
        GUI = nullptr;
        all_widgets.clear();
        base_font_size = 9;
    }
};

TEST_F(StyleOnCells, FontOnlyCallSetsFontsAndLeavesStyleSheets) {
    QLabel plainCell("0");
    plainCell.setStyleSheet("background-color:#99FF99; color:black; font-weight: bold;");
    QLabel underlying;
    underlying.setObjectName("D3");
    underlying.setStyleSheet("background-color: yellow; color: black; border: 3px solid black");

    WidgetStylesUpdate({&plainCell, &underlying}, 11);

    EXPECT_EQ(plainCell.font().family(), "Arial");
    EXPECT_EQ(plainCell.font().pointSize(), 11);
    EXPECT_EQ(underlying.font().family(), "Menlo");
    EXPECT_EQ(underlying.font().pointSize(), 15);
    EXPECT_EQ(plainCell.styleSheet(), "background-color:#99FF99; color:black; font-weight: bold;");
    EXPECT_EQ(underlying.styleSheet(), "background-color: yellow; color: black; border: 3px solid black");
}

TEST_F(StyleOnCells, ColourCallRewritesEachCellAndKeepsItsFont) {
    QLabel a, b;
    a.setStyleSheet("background-color: white; color: black");
    b.setStyleSheet("background-color: #FFFFCC; color: blue; border: none");
    a.setFont(QFont("Arial", 13));
    WidgetStylesUpdate({&a, &b}, std::nullopt, QString("green"), QString("white"));
    EXPECT_EQ(a.styleSheet(), "background-color: green; color: white");
    EXPECT_EQ(b.styleSheet(), "background-color: green; color: white; border: none");
    EXPECT_EQ(a.font().pointSize(), 13);

    setCellColors({&b}, std::nullopt, QString("red"));
    EXPECT_EQ(b.styleSheet(), "background-color: green; color: red; border: none");
}

TEST_F(StyleOnCells, OpenLegsProfitAndLossCellsTakeTheirSizeOnEveryCall) {
    JOL = new QEL_JOL(std::make_shared<SharedNamespace>());
    GUI = new QEL_GUI;
    base_font_size = 12;
    auto window = std::make_unique<MainWindow>();
    Win = window.get();
    Win->buildCells();
    Win->resize(960, 510);  // font size 12
    QWidget *f13 = Win->cell("F13");
    QWidget *f14 = Win->cell("F14");
    QWidget *f15 = Win->cell("F15");
    ASSERT_TRUE(f13 && f14 && f15);
    f15->setFont(QFont("Arial", 5));

    JOL->leg[NF].LEG = true;
    JOL->leg[NF].TPL = 12000;
    JOL->leg[BNF].LEG = true;
    JOL->leg[BNF].TPL = -12000;
    JOL->leg[SNX].LEG = false;  // idle: its cell is left alone
    JOL->leg[SNX].TPL = 150000;

    WidgetStylesUpdate(QList<QWidget *>{});  // whatever the list held
    EXPECT_EQ(f13->font().pointSize(), 11);
    EXPECT_EQ(f13->font().family(), "Arial");
    EXPECT_EQ(f14->font().pointSize(), 12);
    EXPECT_EQ(f15->font().pointSize(), 5);

    JOL->leg[NF].TPL = 120000;
    JOL->leg[SNX].LEG = true;
    // A font call on the whole row would give F13 size 12; the rule has the last word.
    WidgetStylesUpdate({f13}, 12);
    EXPECT_EQ(f13->font().pointSize(), 10);
    EXPECT_EQ(f15->font().pointSize(), 10);

    // The underlying cell of the grid is known by the window, not by its name alone.
    QWidget *d3 = Win->cell("D3");
    ASSERT_TRUE(d3);
    WidgetStylesUpdate({d3}, 9);
    EXPECT_EQ(d3->font().family(), "Menlo");
    EXPECT_EQ(d3->font().pointSize(), 13);
}

TEST_F(StyleOnCells, NoWindowNoRecordsIsNoFault) {
    QLineEdit e;
    e.setStyleSheet("color: blue");
    WidgetStylesUpdate(&e, 10, QString("white"));
    EXPECT_EQ(e.styleSheet(), "color: blue; background-color: white");
    EXPECT_EQ(e.font().pointSize(), 10);
}

} // namespace

TEST_F(StyleOnCells, ABackgroundKeptInThePaletteLooksAsTheSheetsAndFollowsEveryWriter) {
    // Two cells as the grid has them, under the window's own sheet: one keeps its
    // background in its palette, its twin in its sheet. They must look the same after
    // every change, whoever makes it.
    QWidget window;
    window.setStyleSheet("background-color:#D6D6D2;");
    auto *grid = new QGridLayout(&window);
    QPushButton *kept = new PaletteButton("5");
    auto *twin = new QPushButton("5");
    for (QPushButton *b : {kept, twin}) {
        b->setStyleSheet("background-color: white; color: black");
        b->setMinimumSize(40, 24);
        b->setFont(QFont("Arial", 9));
    }
    grid->addWidget(kept, 0, 0);
    grid->addWidget(twin, 0, 1);
    window.show();

    keepBackgroundInPalette(kept);
    keepBackgroundInPalette(kept);  // a second call changes nothing
    EXPECT_EQ(kept->styleSheet(), "color: black; background: none");
    EXPECT_EQ(cellBackground(kept), "white");
    EXPECT_EQ(cellBackground(twin), "white");

    const auto same = [&] {
        QApplication::processEvents();
        const QImage all = window.grab().toImage();
        return all.copy(kept->geometry()) == all.copy(twin->geometry());
    };
    ASSERT_TRUE(same());
    for (const char *bg : {"#D6D6D2", "red", "#FFC300", "white"}) {
        setCellColors({kept, twin}, QString(bg));
        EXPECT_EQ(cellBackground(kept), bg);
        EXPECT_EQ(cellBackground(twin), bg);
        EXPECT_EQ(kept->styleSheet(), "color: black; background: none") << "no restyle for a background";
        EXPECT_TRUE(same()) << bg;
    }
    // A text colour still goes to the sheet, and the background survives Qt's restyle.
    WidgetStylesUpdate({kept, twin}, std::nullopt, QString("green"), QString("white"));
    EXPECT_EQ(kept->styleSheet(), "color: white; background: none");
    EXPECT_EQ(cellBackground(kept), "green");
    EXPECT_TRUE(same());
    setCellColors({kept, twin}, std::nullopt, QString("blue"));
    EXPECT_EQ(cellBackground(kept), "green");
    EXPECT_TRUE(same());

    // A cell whose sheet names no background is left as it is, and so is a cell that is
    // no PaletteButton.
    PaletteButton plain;
    plain.setStyleSheet("color: black");
    keepBackgroundInPalette(&plain);
    EXPECT_EQ(plain.styleSheet(), "color: black");
    EXPECT_EQ(cellBackground(&plain), "");
    QPushButton other;
    other.setStyleSheet("background-color: white; color: black");
    keepBackgroundInPalette(&other);
    EXPECT_EQ(other.styleSheet(), "background-color: white; color: black");
    EXPECT_EQ(cellBackground(&other), "white");
    keepBackgroundInPalette(nullptr);
}

namespace {

// The palettes (by identity) each push button's face and each combo box was painted
// with: the style keeps one image of a face per palette identity.
class FaceRecorder : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    mutable QHash<const QWidget *, QSet<qint64>> palettes;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override {
        if (element == PE_PanelButtonCommand)
            palettes[widget].insert(option->palette.cacheKey());
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override {
        if (control == CC_ComboBox)
            palettes[widget].insert(option->palette.cacheKey());
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
};

} // namespace

TEST_F(StyleOnCells, ABlinkingKeptBackgroundPaintsWithOnePalettePerColour) {
    auto *recorder = new FaceRecorder(QStyleFactory::create("Fusion"));
    QApplication::setStyle(recorder);  // the application owns it from here
    {
        QWidget window;
        window.setStyleSheet("background-color:#D6D6D2;");
        auto *grid = new QGridLayout(&window);
        auto *kept = new PaletteButton("1");
        kept->setStyleSheet("background-color: white; color: black");
        kept->setFixedSize(20, 20);
        grid->addWidget(kept, 0, 0);
        window.show();
        QApplication::processEvents();
        keepBackgroundInPalette(kept);

        // A heartbeat of 200 batches, each one painted: two colours, two faces.
        recorder->palettes.clear();
        for (int i = 0; i < 200; ++i) {
            setCellColors({kept}, QString(i % 2 ? "white" : "#D6D6D2"));
            kept->repaint();
        }
        EXPECT_EQ(recorder->palettes.value(kept).size(), 2);

        // A restyle (a new text colour) makes them again, once.
        setCellColors({kept}, std::nullopt, QString("blue"));
        recorder->palettes.clear();
        for (int i = 0; i < 200; ++i) {
            setCellColors({kept}, QString(i % 2 ? "white" : "red"));
            kept->repaint();
        }
        EXPECT_EQ(recorder->palettes.value(kept).size(), 2);
        EXPECT_EQ(cellBackground(kept), "white");
    }
    QApplication::setStyle(QStyleFactory::create("Fusion"));
}

TEST_F(StyleOnCells, TheApplicationsStylePaintsEqualPalettesAsOneAndLooksTheSame) {
    // Cells as the grid styles them: a white button (the ladder's strikes), a combo box
    // and a label, under the window's own sheet.
    QWidget window;
    window.setStyleSheet("background-color:#D6D6D2;");
    auto *grid = new QGridLayout(&window);
    auto *button = new QPushButton("24000");
    button->setStyleSheet("background-color: white; color: blue");
    auto *combo = new QComboBox;
    combo->addItems({"2026-12-17", "2026-12-24"});
    combo->setStyleSheet("color: blue");
    auto *label = new QLabel("101.25");
    label->setStyleSheet("background-color: white; color: black");
    grid->addWidget(button, 0, 0);
    grid->addWidget(combo, 0, 1);
    grid->addWidget(label, 0, 2);
    window.resize(360, 40);
    window.show();
    QApplication::processEvents();
    const auto repaint50 = [&] {
        for (int i = 0; i < 50; ++i) {
            button->setText(QString::number(24000 + i % 2 * 50));
            button->repaint();
            combo->repaint();
        }
    };

    // Qt's own style: a new palette object for every paint of the sheet-styled cells.
    auto *plain = new FaceRecorder(QStyleFactory::create("Fusion"));
    QApplication::setStyle(plain);
    QApplication::processEvents();
    repaint50();
    EXPECT_GT(plain->palettes.value(button).size(), 10) << "Qt's own behaviour changed: this test needs a look";
    const QImage before = window.grab().toImage();

    // The application's style: one palette object for each set of colours.
    auto *seen = new FaceRecorder(QStyleFactory::create("Fusion"));
    QApplication::setStyle(new SharedPaletteStyle(seen));
    QApplication::processEvents();
    EXPECT_EQ(window.grab().toImage(), before) << "every cell looks as under Qt's own style";
    seen->palettes.clear();
    repaint50();
    EXPECT_EQ(seen->palettes.value(button).size(), 1);
    EXPECT_EQ(seen->palettes.value(combo).size(), 1);

    // Other colours are other palettes, and the first ones come back as they were.
    button->setStyleSheet("background-color: yellow; color: blue");
    repaint50();
    button->setStyleSheet("background-color: white; color: blue");
    repaint50();
    EXPECT_EQ(seen->palettes.value(button).size(), 2);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
}
