/*
 * Shows messages in a read-only text view and makes a PDF copy of them. write() masks session
 * tokens, splits the message at its colour codes and appends the pieces, each in the format built
 * up so far. export_to_pdf() takes the plain text back out of the view, lays it out on A4 pages in
 * memory and hands the bytes to writeWholeFile(). closeEvent() does a last export, ends a running
 * download and leaves the event loop with the status from setQuitStatus(). kwsLog() goes to
 * standard error and bypasses the window.
 */
#include "shell/console.h"

#include "shell/clock.h"
#include "shell/download_handle.h"
#include "shell/globals.h"
#include "shell/print.h"
#include "shell/secrets.h"
#include "shell/whole_file.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cstdio>

namespace {

// Matches only sequences that end in "m" and captures the parameter list, e.g. "1;31" for bold
// red. Other escape sequences stay in the text as they are.
const QRegularExpression ANSI_PATTERN(QStringLiteral("\x1b\\[([0-9;]*)m"));

const QHash<int, QColor> &ANSI_COLOR_MAP() {
    static const QHash<int, QColor> map{
        {30, QColor("black")},     {31, QColor("red")},        {32, QColor("green")},
        {33, QColor("yellow")},    {34, QColor("blue")},       {35, QColor("magenta")},
        {36, QColor("cyan")},      {37, QColor("white")},      {90, QColor("darkGray")},
        {91, QColor("lightCoral")}, {92, QColor("lightGreen")}, {93, QColor("lightYellow")},
        {94, QColor("lightBlue")}, {95, QColor("plum")},       {96, QColor("lightCyan")},
        {97, QColor("white")},
    };
    return map;
}

const QHash<int, QColor> &ANSI_BG_COLOR_MAP() {
    static const QHash<int, QColor> map{
        {40, QColor("black")},      {41, QColor("red")},         {42, QColor("green")},
        {43, QColor("yellow")},     {44, QColor("blue")},        {45, QColor("magenta")},
        {46, QColor("cyan")},       {47, QColor("white")},       {100, QColor("darkGray")},
        {101, QColor("lightCoral")}, {102, QColor("lightGreen")}, {103, QColor("lightYellow")},
        {104, QColor("lightBlue")}, {105, QColor("plum")},       {106, QColor("lightCyan")},
        {107, QColor("white")},
    };
    return map;
}

enum class AnsiStyle { Bold, Italic, Underline, Strike, Reset };
const QHash<int, AnsiStyle> &ANSI_STYLE_MAP() {
    static const QHash<int, AnsiStyle> map{
        {1, AnsiStyle::Bold}, {3, AnsiStyle::Italic}, {4, AnsiStyle::Underline},
        {9, AnsiStyle::Strike}, {0, AnsiStyle::Reset},
    };
    return map;
}

// Changes the format in place, so codes add up: "1;31" gives bold and then red, while 0 discards
// everything set before it. A number in none of the three maps is ignored.
void applyCode(const QString &text, QTextCharFormat &format) {
    bool ok = false;
    const int code = text.toInt(&ok);
    if (!ok)
        return;  // an empty parameter list, or garbage: nothing changes
    if (ANSI_COLOR_MAP().contains(code)) {
        format.setForeground(ANSI_COLOR_MAP().value(code));
    } else if (ANSI_BG_COLOR_MAP().contains(code)) {
        format.setBackground(ANSI_BG_COLOR_MAP().value(code));
    } else if (ANSI_STYLE_MAP().contains(code)) {
        switch (ANSI_STYLE_MAP().value(code)) {
        case AnsiStyle::Bold: format.setFontWeight(QFont::Bold); break;
        case AnsiStyle::Italic: format.setFontItalic(true); break;
        case AnsiStyle::Underline: format.setFontUnderline(true); break;
        case AnsiStyle::Strike: format.setFontStrikeOut(true); break;
        case AnsiStyle::Reset: format = QTextCharFormat(); break;
        }
    }
}

// No session token may reach the screen or the PDF copy. Other code never prints one;
// this is the last line of defence in the one sink every message passes.
QString withoutSecrets(const QString &text) {
    return JOL ? Secrets::mask(text, {JOL->enctoken, JOL->User_Prv_Etoken}) : Secrets::mask(text);
}

// Read by closeEvent() at closing time, so a failing status has to be set before the windows are
// closed.
int quit_status = 0;

} // namespace

void setQuitStatus(int status) { quit_status = status; }
int quitStatus() { return quit_status; }

ANSIConsole::ANSIConsole(const QString &folder, QWidget *parent) : QWidget(parent), log_folder(folder) {
    QDir().mkpath(log_folder);
    initUI();
}

void ANSIConsole::initUI() {
    auto *layout = new QVBoxLayout(this);
    export_button = new QPushButton("Export to PDF", this);
    export_button->setStyleSheet("background-color: gray; color: white; padding: 5px;");
    connect(export_button, &QPushButton::clicked, this, [this] { export_to_pdf(); });
    text_widget = new QTextEdit(this);
    text_widget->setReadOnly(true);
    text_widget->setAcceptRichText(true);
    layout->addWidget(export_button);
    layout->addWidget(text_widget);
    setWindowTitle("Console Details");
    setGeometry(300, 130, 830, 400);
    setMinimumSize(830, 400);
    setStyleSheet("background-color: #D6D6D2; color:black");
}

void ANSIConsole::write(const QString &raw) {
    if (raw == "\n")
        return;  // the separate line end of a print; each message is already one line
    const QString message = withoutSecrets(raw);

    // Always at the end, whatever the trader has selected in the view.
    QTextCursor cursor(text_widget->document());
    cursor.movePosition(QTextCursor::End);

    QTextCharFormat format;  // formats never carry over from one message to the next
    int from = 0;
    QRegularExpressionMatchIterator it = ANSI_PATTERN.globalMatch(message);
    // Example: ESC[31m, "Hi", ESC[0m. The first match ends at 5 and the second starts at 7, so
    // "Hi" goes in red; from then becomes 11, the full length, and no tail is left.
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() > from)
            cursor.insertText(message.mid(from, m.capturedStart() - from), format);
        for (const QString &code : m.captured(1).split(';'))
            applyCode(code, format);
        from = m.capturedEnd();
    }
    if (from < message.size())
        cursor.insertText(message.mid(from), format);
    // A fresh format, so that a coloured background does not run into the next line.
    cursor.insertText("\n", QTextCharFormat());

    // Scrolls to the newest line; moving the view's own cursor also drops a selection the trader
    // had made.
    text_widget->moveCursor(QTextCursor::End);
    text_widget->ensureCursorVisible();
}

QString ANSIConsole::plainText() const { return text_widget->toPlainText(); }

QString ANSIConsole::export_to_pdf() {
    // Masked again: a token taken in after a line was written is kept out as well.
    const QString text = withoutSecrets(plainText().trimmed());
    if (text.isEmpty()) {
        Print("Console is empty. Nothing to export.");
        return {};
    }
    // Exchange time to the second, e.g. Trade_Log_20261217_091459.pdf.
    const QString name = "Trade_Log_" + Clock::now().toString("yyyyMMdd_HHmmss") + ".pdf";
    const QString path = QFileInfo(QDir(log_folder), name).absoluteFilePath();

    QDir().mkpath(log_folder);
    // Laid out in memory and then written whole beside its final name and renamed:
    // a full disk or a crash never leaves a cut-off copy that looks like the session's log.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        // Writer and painter live only in this block, so both are finished and gone before the
        // buffer's bytes are used. The painter is declared after the writer and so is destroyed
        // first.
        QPdfWriter writer(&pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        writer.setResolution(300);
        writer.setTitle("Console Details");
        writer.setCreator("Jolvane-VOKT");

        QPainter painter;
        if (!painter.begin(&writer)) {
            Print(red("Console log could not be written to " + path));
            return {};
        }
        const int dpi = writer.resolution();
        // Millimetres to device pixels: at 300 dpi the 5 mm cell is 5 / 25.4 * 300, about 59
        // pixels.
        auto mm = [dpi](double v) { return v / 25.4 * dpi; };
        // The printable part of the page: 210 x 297 mm less 10 mm on each side leaves 190 x 277
        // mm.
        const QRectF area(QPointF(0, 0), writer.pageLayout().paintRectPixels(dpi).size());
        const double cellHeight = mm(5);
        const double padding = mm(1);  // a cell keeps its text 1 mm off both edges
        const double textWidth = area.width() - 2 * padding;
        const QFont font("Arial", 10);
        painter.setFont(font);
        painter.setPen(Qt::black);

        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        double y = 0;
        for (const QString &line : text.split('\n')) {
            // Measured against the writer, so that line widths are those of the 300 dpi page and
            // not of the screen.
            QTextLayout layout(line, font, &writer);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine tl = layout.createLine(); tl.isValid(); tl = layout.createLine())
                tl.setLineWidth(textWidth);
            layout.endLayout();
            // Every line is at least one cell high, blank lines included.
            const int rows = qMax(1, layout.lineCount());
            for (int i = 0; i < rows; ++i) {
                // A row that would cross the lower edge starts a new page: 277 mm holds 55 rows of
                // 5 mm. The test y > 0 keeps a cell taller than the page from adding pages with
                // nothing on them.
                if (y + cellHeight > area.height() && y > 0) {
                    writer.newPage();
                    y = 0;
                }
                if (i < layout.lineCount()) {
                    QTextLine tl = layout.lineAt(i);
                    // Centres the text in its cell. draw() adds the line's own position, so tl.y()
                    // is taken off again and y alone decides where the row stands on the page.
                    const double top = y + (cellHeight - tl.height()) / 2 - tl.y();
                    tl.draw(&painter, QPointF(padding, top));
                }
                y += cellHeight;
            }
        }
        // Ended explicitly, because the painter's destructor could not report a failure.
        if (!painter.end()) {
            Print(red("Console log could not be written to " + path));
            return {};
        }
    }
    QString why;
    if (!writeWholeFile(path, pdf.data(), std::nullopt, &why)) {
        Print(red("Console log could not be written to " + path + ": " + why));
        return {};
    }
    Print("Console log exported to " + path);
    return path;
}

// The order matters: the closing messages come before the export so that the copy can hold them,
// and the download has ended before the event loop is told to stop. The window closes even if the
// export fails, as its result is not looked at.
void ANSIConsole::closeEvent(QCloseEvent *event) {
    Print("JOL closed directly from Console");
    OrderWatchOf::sayStillUnknown();
    export_to_pdf();
    if (JOL && JOL->Exchange_Data_Process && JOL->Exchange_Data_Process->isRunning())
        JOL->Exchange_Data_Process->stopAndWait();
    event->accept();
    QCoreApplication::exit(quitStatus());
}

bool SuppressConnectionErrorFilter::filter(const QString &record) {
    static const char *const routine[] = {
        "Connection error: 1006", "Connection closed: None", "Connection closed: 1006"};
    // A case-sensitive substring search: the text may stand anywhere in the record, for example
    // behind a time stamp.
    for (const char *text : routine)
        if (record.contains(QLatin1String(text)))
            return false;
    return true;
}

void kwsLog(const QString &record) {
    if (!SuppressConnectionErrorFilter::filter(record))
        return;
    std::fprintf(stderr, "%s\n", Secrets::mask(record).toLocal8Bit().constData());
    std::fflush(stderr);
}
