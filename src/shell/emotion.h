#pragma once
// The trader's emotion list (Setup_Emotion.txt) and the pick list on D5 through which
// the word in force (GUI->D5flag) is chosen after sign-in.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QLineEdit;
class QListWidget;

// The 11 words used, and written, when the file does not exist.
const QStringList &defaultEmotionWords();

// The words of the file's text: each line stripped; the first empty line ends the
// list; of every other line only its first word.
QStringList parseEmotionText(const QString &text);

// Reads the emotion file, or creates it with the default words (one per line, each
// ending in a line feed) when it does not exist. An existing file is never rewritten.
QStringList readOrCreateEmotionFile(const QString &path);

// Start-up: JOL->Setup_Emotion from Paths::Setup_EmotionPath(); GUI->D5flag takes the
// first word when there is one (else it keeps its default).
void loadEmotionList();

// Calls its callback on a mouse press anywhere in the application while the pointer
// is not over the watched list; never consumes the event.
class MouseEventFilter : public QObject {
    Q_OBJECT
public:
    explicit MouseEventFilter(std::function<void()> release_focus_callback, QWidget *watched_list = nullptr,
                              QObject *parent = nullptr);
    bool eventFilter(QObject *watched, QEvent *event) override;

    std::function<void()> release_focus_callback;
    QPointer<QWidget> watched_list;
};

// The pick list behind D5 (made by Setup_Emotion, owned by the entry).
class EmotionPicker : public QObject {
    Q_OBJECT
public:
    explicit EmotionPicker(QLineEdit *entry);

    void show_listbox();
    void list_select();
    void lock_focus_to_D5listbox();
    void release_focus();
    void entry_mouse_click();

    QLineEdit *entry;
    QListWidget *D5listbox = nullptr;
    MouseEventFilter *filter = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Turns the entry (D5) into a read-only pick list of JOL->Setup_Emotion. Called once,
// at the end of sign-in, right after D5 is enabled.
EmotionPicker *Setup_Emotion(QLineEdit *entry);
