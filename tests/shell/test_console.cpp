// The console window: ANSI colours, the one-line-per-message rule, the PDF copy and
// the close that ends the program; the market-data log filter.
#include "shell/clock.h"
#include "shell/console.h"
#include "shell/download_handle.h"
#include "shell/globals.h"
#include "shell/print.h"
#include "shell/secrets.h"
#include "support/file_size_limit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One stretch of text with its format. runs() fills it by position in a braced list, so the order
// of the two fields matters.
struct Run {
    QString text;
    QTextCharFormat format;
};

// The document as runs of equally formatted text, block by block.
QList<QList<Run>> runs(const ANSIConsole &console) {
    // The outer index is the block number, so doc[3] is the fourth line on screen. An empty line
    // still gives an entry, an empty list, which keeps the numbering in step with the view.
    // Neighbouring text of equal format comes back as one fragment, and the tests rely on this
    // when they expect a single run.
    QList<QList<Run>> out;
    for (QTextBlock b = console.text_widget->document()->begin(); b.isValid(); b = b.next()) {
        QList<Run> line;
        for (auto it = b.begin(); !it.atEnd(); ++it)
            line.append({it.fragment().text(), it.fragment().charFormat()});
        out.append(line);
    }
    return out;
}

// Asks whether a property is set at all, not what its value is. Text given an explicit black
// foreground would therefore not count as plain; a reset has to remove the properties.
bool plain(const QTextCharFormat &f) {
    return !f.hasProperty(QTextFormat::ForegroundBrush) && !f.hasProperty(QTextFormat::BackgroundBrush) &&
           !f.hasProperty(QTextFormat::FontWeight) && !f.hasProperty(QTextFormat::FontItalic) &&
           !f.hasProperty(QTextFormat::TextUnderlineStyle) && !f.hasProperty(QTextFormat::FontUnderline) &&
           !f.hasProperty(QTextFormat::FontStrikeOut);
}

QString pdfText(const QString &path) {
    QProcess p;
    // The "-" sends the extracted text to standard output instead of a file beside the PDF. The
    // tool must be on the PATH; a timeout or a non-zero exit code yields the marker text below,
    // which none of the expected lines match.
    p.start("pdftotext", {path, "-"});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return "<pdftotext failed>";
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfPages(const QString &path) {
    QProcess p;
    p.start("pdfinfo", {path});
    p.waitForFinished(20000);
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    // No page line was found, for instance because the tool did not run; -1 equals no page count a
    // test expects.
    return -1;
}

QString pdfInfo(const QString &path) {
    QProcess p;
    p.start("pdfinfo", {path});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Gives each test its own console writing below a fresh temporary folder, and puts the
// process-wide state back afterwards: the Print target, the clock, JOL and the quit status. Tokens
// given to Secrets::remember are not among these, so a test that adds some calls Secrets::forget
// itself.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        console = std::make_unique<ANSIConsole>(dir.path() + "/Log");
        // Print() finds its window through this global, which does not own it; the fixture's
        // unique_ptr does.
        Print_Console = console.get();
    }
    void TearDown() override {
        // Cleared before the console is destroyed, so the global never points at a dead window.
        Print_Console = nullptr;
        console.reset();
        Clock::reset();
        // Deleting null is allowed, so tests that never create JOL need no special case. A test
        // that lends JOL a local download takes the pointer back first, because that local is gone
        // by the time this runs.
        delete JOL;
        JOL = nullptr;
        setQuitStatus(0);
    }
    // The text ends with a line break, so the last element is an empty string and the newest
    // message stands at size() - 2.
    QStringList lines() const { return console->plainText().split('\n'); }

    // Declared before the console so that it is destroyed after it; the folder outlives the window
    // that writes there.
    QTemporaryDir dir;
    std::unique_ptr<ANSIConsole> console;
};

TEST_F(ConsoleTest, WindowIsBuiltAsTheTraderSeesIt) {
    EXPECT_EQ(console->windowTitle(), "Console Details");
    EXPECT_EQ(console->export_button->text(), "Export to PDF");
    EXPECT_TRUE(console->text_widget->isReadOnly());
    EXPECT_EQ(console->minimumSize(), QSize(830, 400));
    EXPECT_EQ(console->geometry(), QRect(300, 130, 830, 400));
    EXPECT_TRUE(QDir(dir.path() + "/Log").exists());  // made by the constructor
}

TEST_F(ConsoleTest, EscapeCodesBecomeFormatsAndAreNeverShown) {
    // Two codes in one sequence: 42 sets the green background and 97 the white text.
    console->write("\x1b[42;97mProfit 1200.0\x1b[0m emotion");
    console->write("\x1b[1;31mbold red\x1b[38m still bold red");
    console->write("\x1b[38mplain\x1b[m text");
    console->write("\x1b[31;0mreset last\x1b[0;31m red last");
    // Successive sequences add up: 104 sets a background and leaves the dark grey of 90 in place,
    // then 4, 3 and 9 add underline, italic and strike-out. Each sequence changes the format,
    // hence three runs.
    console->write("\x1b[90mdark\x1b[104mon light blue\x1b[4;3;9mall styles");

    const auto doc = runs(*console);
    // Fatal on purpose, since the checks below index into the list.
    ASSERT_GE(doc.size(), 6);  // five lines and the empty block after the last break

    ASSERT_EQ(doc[0].size(), 2);
    EXPECT_EQ(doc[0][0].text, "Profit 1200.0");
    EXPECT_EQ(doc[0][0].format.foreground().color(), QColor("white"));
    EXPECT_EQ(doc[0][0].format.background().color(), QColor("green"));
    EXPECT_EQ(doc[0][1].text, " emotion");
    EXPECT_TRUE(plain(doc[0][1].format));
    // The line break after the message carries no colour into the next line.
    EXPECT_TRUE(plain(console->text_widget->document()->findBlockByNumber(1).charFormat()));

    ASSERT_EQ(doc[1].size(), 1);  // 38 is in no table: the run continues unchanged
    EXPECT_EQ(doc[1][0].text, "bold red still bold red");
    EXPECT_EQ(doc[1][0].format.fontWeight(), QFont::Bold);
    EXPECT_EQ(doc[1][0].format.foreground().color(), QColor("red"));

    ASSERT_EQ(doc[2].size(), 1);
    EXPECT_EQ(doc[2][0].text, "plain text");
    EXPECT_TRUE(plain(doc[2][0].format));

    // Codes apply in order: red then reset is plain, reset then red is red.
    ASSERT_EQ(doc[3].size(), 2);
    EXPECT_TRUE(plain(doc[3][0].format));
    EXPECT_EQ(doc[3][1].format.foreground().color(), QColor("red"));

    ASSERT_EQ(doc[4].size(), 3);
    EXPECT_EQ(doc[4][0].format.foreground().color(), QColor(0xa9, 0xa9, 0xa9));  // darkGray as Qt names it
    EXPECT_EQ(doc[4][1].format.foreground().color(), QColor(0xa9, 0xa9, 0xa9));
    EXPECT_EQ(doc[4][1].format.background().color(), QColor("lightblue"));
    EXPECT_TRUE(doc[4][2].format.fontUnderline());
    EXPECT_TRUE(doc[4][2].format.fontItalic());
    EXPECT_TRUE(doc[4][2].format.fontStrikeOut());

    EXPECT_FALSE(console->plainText().contains(QChar(0x1b)));
}

TEST_F(ConsoleTest, FormatsNeverCarryOverToTheNextMessage) {
    console->write("\x1b[41;97mLoss");  // no reset at the end
    console->write("next message");
    const auto doc = runs(*console);
    ASSERT_EQ(doc[1].size(), 1);
    EXPECT_TRUE(plain(doc[1][0].format));
}

TEST_F(ConsoleTest, EveryMessageIsOneLineAndALoneLineBreakAddsNothing) {
    console->write("first");
    console->write("\n");
    console->write("Please Check Internet Connection, Not Connecting to Zerodha ( KWS )\n");
    console->write("\x1b[31mtwo\nlines\x1b[0m");
    // The first lone break leaves no trace, but a message that brings its own trailing break still
    // gets the console's, which makes the blank line. The blocks are therefore 0 "first", 1
    // "Please...", 2 empty, 3 "two" and 4 "lines".
    EXPECT_EQ(console->plainText(),
              "first\nPlease Check Internet Connection, Not Connecting to Zerodha ( KWS )\n\ntwo\nlines\n");
    // The colour holds on both lines of the message.
    const auto doc = runs(*console);
    EXPECT_EQ(doc[3][0].text, "two");
    EXPECT_EQ(doc[3][0].format.foreground().color(), QColor("red"));
    EXPECT_EQ(doc[4][0].text, "lines");
    EXPECT_EQ(doc[4][0].format.foreground().color(), QColor("red"));
}

TEST_F(ConsoleTest, NewLinesGoToTheEndWhateverTheTraderSelected) {
    console->write("one");
    console->write("two");
    QTextCursor sel(console->text_widget->document());
    sel.setPosition(0);
    // Selects "on" of "one". Inserting at the widget's own cursor would replace these two letters.
    sel.setPosition(2, QTextCursor::KeepAnchor);
    console->text_widget->setTextCursor(sel);
    console->write("three");
    EXPECT_EQ(console->plainText(), "one\ntwo\nthree\n");
    // characterCount() includes the separator that closes the final block, so the last cursor
    // position is one less. Here it is 11 letters plus 4 separators, 15, and the cursor stands at
    // 14.
    EXPECT_EQ(console->text_widget->textCursor().position(),
              console->text_widget->document()->characterCount() - 1);
}

TEST_F(ConsoleTest, PrintReachesTheConsole) {
    // red() wraps the text in colour codes; they have to be gone from the plain text.
    Print(red("warning"));
    EXPECT_EQ(console->plainText(), "warning\n");
}

TEST_F(ConsoleTest, ExportWritesEveryLineToAPdfNamedAfterTheExchangeClock) {
    // A frozen clock makes the file name predictable: 2026-12-17 15:31:05 becomes 20261217_153105.
    Clock::freeze(Clock::parseIso("2026-12-17T15:31:05"));
    console->write("*****");
    console->write("15:31:05, \x1b[42;97mSQ-PO\x1b[0m NIFTY 24500 CE +1200.0 Calm");
    // An empty message is a blank line in the middle of the log; the export must carry on past it.
    console->write("");
    console->write("          detail line after a blank one");
    // 60 times five characters plus "END" is 303 characters, more than one printed line holds.
    const QString longLine = QString("word ").repeated(60) + "END";
    console->write(longLine);

    const QString path = console->export_to_pdf();
    const QString expected = QDir(dir.path() + "/Log").absoluteFilePath("Trade_Log_20261217_153105.pdf");
    EXPECT_EQ(path, expected);
    ASSERT_TRUE(QFile::exists(expected));
    EXPECT_EQ(lines().at(lines().size() - 2), "Console log exported to " + expected);

    const QString text = pdfText(path);
    EXPECT_TRUE(text.contains("*****"));
    EXPECT_TRUE(text.contains("15:31:05, SQ-PO NIFTY 24500 CE +1200.0 Calm"));
    EXPECT_TRUE(text.contains("detail line after a blank one"));
    EXPECT_FALSE(text.contains("Console log exported"));  // printed after the file was written
    // The long line wraps inside the page: all its words arrive, over more than one line.
    EXPECT_EQ(text.count("word"), 60);
    EXPECT_TRUE(text.contains("END"));
    const int firstWord = text.indexOf("word");
    EXPECT_TRUE(text.mid(firstWord, text.indexOf("END") - firstWord).contains('\n'));
    EXPECT_TRUE(pdfInfo(path).contains("A4"));

    // A second export in the same second writes the same file again.
    EXPECT_EQ(console->export_to_pdf(), expected);
    EXPECT_EQ(QDir(dir.path() + "/Log").entryList({"Trade_Log_*.pdf"}).size(), 1);
}

TEST_F(ConsoleTest, ExportBreaksPagesEveryFiftyFiveLines) {
    // A4 is 297 mm high; 10 mm margins leave 277 mm, room for 55 cells of 5 mm.
    for (int i = 1; i <= 110; ++i)
        console->write(QString("line %1").arg(i));
    const QString path = console->export_to_pdf();
    ASSERT_FALSE(path.isEmpty());
    // 110 lines fill exactly two pages of 55, so the empty block after the last line break must
    // not open a third.
    EXPECT_EQ(pdfPages(path), 2);
    console->write("line 111");
    EXPECT_EQ(pdfPages(console->export_to_pdf()), 3);  // 111 lines plus the "exported" one
}

TEST_F(ConsoleTest, AnEmptyConsoleIsNotExported) {
    // Blanks alone count as empty.
    console->write("   ");
    EXPECT_TRUE(console->export_to_pdf().isEmpty());
    EXPECT_TRUE(console->plainText().endsWith("Console is empty. Nothing to export.\n"));
    EXPECT_TRUE(QDir(dir.path() + "/Log").entryList({"*.pdf"}).isEmpty());
}

TEST_F(ConsoleTest, AnUnwritableFolderIsReportedAndTheCallerGoesOn) {
    QFile blocker(dir.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Set after construction, so the export has to use the current value and create the folder
    // itself. That cannot succeed here, because a plain file stands where the parent folder would
    // be.
    console->log_folder = dir.path() + "/blocker/Log";  // a folder below a plain file
    console->write("something to export");
    EXPECT_TRUE(console->export_to_pdf().isEmpty());
    const QString last = lines().at(lines().size() - 2);
    EXPECT_TRUE(last.startsWith("Console log could not be written to ")) << last.toStdString();
}

TEST_F(ConsoleTest, APdfThatCannotBeWrittenWholeLeavesNoFileAndSaysSo) {
    for (int i = 0; i < 300; ++i)
        console->write(QString("%1, a line of a long session").arg(i));
    QString path;
    {
        // Lives in its own block so that the limit ends before the second export below. 300 lines
        // make a PDF larger than these 4096 bytes, so writing fails part of the way through.
        const FileSizeLimit fullDisk(4096);
        // Without the limit in force the export would succeed and the test would prove nothing
        // about a failed write.
        ASSERT_TRUE(fullDisk.active());
        path = console->export_to_pdf();
    }
    EXPECT_TRUE(path.isEmpty()) << "no success reported for a cut-off copy";
    // Lists files of any name, so a partly written temporary file would be noticed too.
    EXPECT_TRUE(QDir(dir.path() + "/Log").entryList(QDir::Files).isEmpty()) << "neither the copy nor a leftover";
    const QString last = lines().at(lines().size() - 2);
    EXPECT_TRUE(last.startsWith("Console log could not be written to ")) << last.toStdString();
    // With room again the copy is written whole.
    const QString whole = console->export_to_pdf();
    ASSERT_FALSE(whole.isEmpty());
    EXPECT_TRUE(pdfText(whole).contains("299, a line of a long session"));
}

TEST_F(ConsoleTest, TheSessionTokenNeverReachesTheViewOrThePdf) {
    JOL = new QEL_JOL(std::make_shared<SharedNamespace>());
    // The token is handed to JOL alone, with no Secrets::remember here, so masking has to work
    // from this field.
    JOL->enctoken = "Abc123+/secretTokenValue==";
    console->write("request failed for enctoken " + JOL->enctoken);
    EXPECT_FALSE(console->plainText().contains("secretTokenValue"));
    EXPECT_FALSE(pdfText(console->export_to_pdf()).contains("secretTokenValue"));
    // The short placeholder is no secret and prints as it is.
    JOL->enctoken = "Zelkin";
    console->write("token Zelkin");
    EXPECT_TRUE(console->plainText().contains("token Zelkin"));
}

TEST_F(ConsoleTest, ATokenTakenInAfterItsLineWasWrittenIsKeptOutOfThePdf) {
    console->write("answer for abc+12/x: refused");
    // The line already stands in the view unmasked, so masking in write() came too early for it.
    // The export has to mask the text once more.
    Secrets::remember("abc+12/x");
    const QString text = pdfText(console->export_to_pdf());
    EXPECT_FALSE(text.contains("abc+12/x")) << text.toStdString();
    EXPECT_TRUE(text.contains("answer for ********: refused")) << text.toStdString();
    // Remembered tokens outlast the test and would mask text in later ones.
    Secrets::forget();
}

// Remembered tokens add up until forget(). The order of replacement matters where one token
// contains another: with "ab12" replaced first, "ab12cd" would end as "********cd" and show its
// tail.
TEST(Secrets, MaskEveryTokenTakenInWhateverItsLength) {
    Secrets::remember("k9");
    Secrets::remember("LongSessionToken+/0123456789==");
    Secrets::remember(PLACEHOLDER_TOKEN);
    // An empty token would match at every position, so it must be ignored, as must the
    // placeholder.
    Secrets::remember("");
    struct Case { const char *in, *out; };
    // Letters and digits next to a short token make it part of a longer word, while brackets, "="
    // and "&" do not. Masking "k9" anywhere would turn "k90" into "********0".
    const Case cases[] = {
        {"token k9 refused", "token ******** refused"},
        {"k9", "********"},
        {"(k9)=k9;", "(********)=********;"},
        {"k90 and ak9 and 1k9 stay", "k90 and ak9 and 1k9 stay"},  // a short token only where it stands whole
        {"xLongSessionToken+/0123456789==y", "x********y"},       // a long one wherever it stands
        {"enctoken=LongSessionToken+/0123456789==&k9", "enctoken=********&********"},
        {"placeholder Zelkin", "placeholder Zelkin"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Secrets::mask(c.in), c.out) << c.in;
    // Tokens given along are masked too; the longest first, so one holding another goes whole.
    EXPECT_EQ(Secrets::mask("ab12 ab12cd", {"ab12cd", "ab12"}), "******** ********");
    Secrets::forget();
    EXPECT_EQ(Secrets::mask("token k9"), "token k9");
}

// Stands in for the download process. It counts the stop requests and keeps the console text as it
// was at that moment, which lets a test check what had been printed before the stop.
class FakeDownload : public ExchangeDownload {
public:
    bool running = true;
    int stops = 0;
    QString consoleAtStop;
    bool isRunning() const override { return running; }
    void stopAndWait() override {
        ++stops;
        running = false;
        // Guards against a cleared Print target, in which case the copy is an empty string.
        consoleAtStop = Print_Console ? Print_Console->plainText() : QString();
    }
};

// Closes the console from inside the application's event loop and returns the status
// the loop ended with.
int closeInsideEventLoop(ANSIConsole *console) {
    const bool lastClosed = qApp->quitOnLastWindowClosed();
    // Qt would otherwise end the loop by itself once the last window closes. Switched off, the
    // loop ends through the console's own exit or the guard, so the status returned is the one the
    // console gave.
    qApp->setQuitOnLastWindowClosed(false);
    // Runs once exec() is processing events; an exit asked for before the loop starts would have
    // no effect on it.
    QTimer::singleShot(0, console, [console] { console->close(); });
    QTimer guard;
    guard.setSingleShot(true);
    // If closing never ends the loop, this does so after 20 seconds with 99, a status no test
    // expects, so a hang becomes a failure.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(20000);
    const int rc = QApplication::exec();
    qApp->setQuitOnLastWindowClosed(lastClosed);
    return rc;
}

TEST_F(ConsoleTest, ClosingExportsEndsTheDownloadAndQuits) {
    Clock::freeze(Clock::parseIso("2026-12-17T10:00:00"));
    JOL = new QEL_JOL(std::make_shared<SharedNamespace>());
    FakeDownload download;
    JOL->Exchange_Data_Process = &download;
    console->write("session line");

    EXPECT_EQ(closeInsideEventLoop(console.get()), 0);

    EXPECT_EQ(download.stops, 1);
    // The export came first: the line that announces it stands before the download ended.
    EXPECT_TRUE(download.consoleAtStop.contains("Console log exported to"));
    const QString pdf = dir.path() + "/Log/Trade_Log_20261217_100000.pdf";
    ASSERT_TRUE(QFile::exists(pdf));
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains("session line"));
    // This line is in the PDF, so it was printed before the export. The whole order is: closing
    // line, export, stop of the download, end of the loop.
    EXPECT_TRUE(text.contains("JOL closed directly from Console"));
    // The download is a local about to go out of scope; JOL must not keep its address until
    // TearDown.
    JOL->Exchange_Data_Process = nullptr;
}

TEST_F(ConsoleTest, ClosingNamesEachPlacementStillWatched) {
    JOL = new QEL_JOL(std::make_shared<SharedNamespace>());
    // The updated watch is assigned back to JOL, and the close reads it from there. The message
    // names the placement by J0RS0003, not by its symbol.
    JOL->Order_Watch = Watch::lost(JOL->Order_Watch, 0, {"NIFTY26DEC22000CE", OrderSide::Buy, 195, "J0RS0003"},
                                   Clock::now());
    EXPECT_EQ(closeInsideEventLoop(console.get()), 0);
    const QString text = console->plainText();
    const int line = text.indexOf("Unfollowed Order J0RS0003 still unknown, check Zerodha Orders");
    // indexOf() gives -1 for a missing text, so presence is settled before the order is compared.
    ASSERT_GE(line, 0) << text.toStdString();
    EXPECT_GT(line, text.indexOf("JOL closed directly from Console"));
    EXPECT_TRUE(JOL->Order_Watch.placements.isEmpty()) << "named once";
}

TEST_F(ConsoleTest, ClosingAfterAFailedSignInEndsWithItsStatus) {
    JOL = new QEL_JOL(std::make_shared<SharedNamespace>());
    FakeDownload download;
    download.running = false;  // already done: not asked again
    JOL->Exchange_Data_Process = &download;
    // Set before closing; the console must end the loop with this status instead of 0. TearDown
    // sets it back.
    setQuitStatus(2);
    EXPECT_EQ(closeInsideEventLoop(console.get()), 2);
    EXPECT_EQ(download.stops, 0);
    EXPECT_TRUE(console->plainText().contains("JOL closed directly from Console"));
    JOL->Exchange_Data_Process = nullptr;
}

// filter() returns true for a record that stays in the log.
TEST(WebsocketLogFilter, DropsTheThreeRoutineConnectionMessagesOnly) {
    struct Case {
        const char *record;
        bool passes;
    };
    // The routine text is found inside a longer record too, as the one with the logger's prefix
    // shows. The code decides as well: 1006 is dropped after both "error" and "closed", while 1000
    // and 1011 pass.
    const Case cases[] = {
        {"Connection error: 1006 - connection was closed uncleanly", false},
        {"Connection closed: None - None", false},
        {"Connection closed: 1006 - connection was closed uncleanly (None)", false},
        {"ERROR kiteconnect.ticker: Connection error: 1006", false},
        {"Connection closed: 1000 - normal closure", true},
        {"Connection error: 1011 - internal error", true},
        {"Connection closed: none", true},  // the match is exact, case included
        {"", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SuppressConnectionErrorFilter::filter(c.record), c.passes) << c.record;
}

} // namespace
