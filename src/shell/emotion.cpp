/*
 * Keeps the list of emotion words and lets the user pick one in a line edit. loadEmotionList()
 * puts the words from the file, or the built-in ones, into JOL and makes the first the current
 * D5flag. EmotionPicker takes over presses on the entry, fills a popup list from JOL's words each
 * time it opens and writes the chosen word to the entry and to GUI. A MouseEventFilter on the
 * whole application hides the list when a press falls outside it.
 */
#include "shell/emotion.h"

#include "shell/globals.h"
#include "shell/whole_file.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QRegularExpression>

const QStringList &defaultEmotionWords() {
    static const QStringList words{"Afraid",   "Anxious",    "Depression", "Desperation",
                                   "Euphoric", "Excited",    "Hopeful",    "Optimistic",
                                   "Panicked", "Relieved",   "Thrilled"};
    return words;
}

QStringList parseEmotionText(const QString &content) {
    QString text = content;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);  // a byte-order mark that an editor put in front
    // The pair \r\n comes first in the pattern: taken as two breaks it would leave an empty line
    // between words, and the loop below stops at the first empty line.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    static const QRegularExpression space(QStringLiteral("\\s"));
    QStringList words;
    // Example: the lines "Afraid today", "Anxious", an empty one and "Hopeful" give Afraid and
    // Anxious: one word a line, and nothing after the first blank line.
    for (const QString &raw : text.split(lineBreak)) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            break;
        const int end = line.indexOf(space);
        words << (end < 0 ? line : line.left(end));
    }
    return words;
}

QStringList readOrCreateEmotionFile(const QString &path) {
    // An existing file counts even when it yields no words: the list is then empty and the
    // defaults are not put in.
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return defaultEmotionWords();  // unreadable: go on with the defaults, leave it be
        return parseEmotionText(QString::fromUtf8(file.readAll()));
    }
    QByteArray data;
    for (const QString &w : defaultEmotionWords())
        data += (w + "\n").toUtf8();
    writeWholeFile(path, data);  // a file that cannot be made is made at the next start
    return defaultEmotionWords();
}

void loadEmotionList() {
    const QStringList words = readOrCreateEmotionFile(Paths::Setup_EmotionPath());
    if (JOL)
        JOL->Setup_Emotion = words;
    if (GUI && !words.isEmpty())
        GUI->D5flag = words.first();
}

MouseEventFilter::MouseEventFilter(std::function<void()> callback, QWidget *list, QObject *parent)
    : QObject(parent), release_focus_callback(std::move(callback)), watched_list(list) {}

bool MouseEventFilter::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress && release_focus_callback) {
        // Compared in screen coordinates: the list is a popup window, so its frameGeometry() is
        // not relative to the main window.
        const QPoint at = static_cast<QMouseEvent *>(event)->globalPos();
        const bool overList = watched_list && watched_list->isVisible() &&
                              watched_list->frameGeometry().contains(at);
        if (!overList)
            release_focus_callback();
    }
    return false;
}

EmotionPicker::EmotionPicker(QLineEdit *e) : QObject(e), entry(e) {
    entry->setReadOnly(true);
    D5listbox = new QListWidget(entry->window());
    D5listbox->setWindowFlags(Qt::Popup);
    D5listbox->setStyleSheet("color: black; background-color: white; selection-background-color: #3392FF;");
    D5listbox->hide();

    filter = new MouseEventFilter([this] { release_focus(); }, D5listbox, this);
    // Application filters run before an object's own, so a press on the entry first passes through
    // release_focus() and only then opens the list; the other way round, the list would be hidden
    // again at once.
    qApp->installEventFilter(filter);

    // The entry's own press handling is replaced, not added to.
    entry->installEventFilter(this);
    connect(D5listbox, &QListWidget::itemActivated, this, [this] { list_select(); });
    // The list belongs to the main window, not to the entry; it goes with the picker.
    connect(this, &QObject::destroyed, D5listbox, &QObject::deleteLater);
}

bool EmotionPicker::eventFilter(QObject *watched, QEvent *event) {
    if (watched == entry && event->type() == QEvent::MouseButtonPress) {
        entry_mouse_click();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void EmotionPicker::entry_mouse_click() {
    // GUI's D5flag keeps the earlier word until another is chosen.
    entry->setText("Select Option");
    show_listbox();
}

void EmotionPicker::show_listbox() {
    D5listbox->clear();
    const QStringList words = JOL ? JOL->Setup_Emotion : QStringList();
    D5listbox->addItems(words);
    if (words.isEmpty())
        return;
    // A popup is placed in screen coordinates; (0, height) is the entry's lower left corner, so
    // the list opens right below it.
    const QPoint at = entry->mapToGlobal(QPoint(0, entry->height()));
    D5listbox->setGeometry(at.x(), at.y(), entry->width(), 100);
    D5listbox->show();
    lock_focus_to_D5listbox();
}

void EmotionPicker::lock_focus_to_D5listbox() {
    D5listbox->activateWindow();
    D5listbox->setFocus();
}

void EmotionPicker::list_select() {
    const QList<QListWidgetItem *> selected = D5listbox->selectedItems();
    if (selected.isEmpty()) {
        entry->setText("Select Option");
        return;
    }
    const QString word = selected.first()->text();
    entry->setText(word);
    if (GUI)
        GUI->D5flag = word;
    release_focus();
}

void EmotionPicker::release_focus() {
    D5listbox->hide();
    if (entry->text().trimmed().isEmpty())
        entry->setText("Select Option");
}

EmotionPicker *Setup_Emotion(QLineEdit *entry) {
    if (!entry)
        return nullptr;
    // The picker is a child of the entry and is deleted with it; the caller does not own it.
    return new EmotionPicker(entry);
}
