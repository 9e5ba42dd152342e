#pragma once

#include "QsciHeaders.h"
#include "TermEditorGrammar.h"

#include "platform/common/Result.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

namespace tavrix {
class BlurredDialog;
}

namespace tavrix {

// Loads and saves the edited file for the editor page.
class TermEditorState : public QObject {
    Q_OBJECT
public:
    TermEditorState(const QString &filePath, QsciScintilla *controller, QObject *parent = nullptr);

    const QString &file() const { return m_file; }
    const QString &content() const { return m_content; }
    QsciScintilla *controller() const { return m_controller; }
    const QHash<QString, TermEditorGrammar> &languages() const { return termEditorLanguages(); }

    // Reads the file into the editor, with the caret at the start. A missing file leaves the
    // editor empty; a file that cannot be read as UTF-8 text leaves it read-only, and then it
    // is never saved over.
    void loadStr();
    TermEditorGrammar getLanguageByFileExtension(const QString &path) const;

    // Writes the editor's text with "\n" line ends as UTF-8, through a temporary file renamed
    // into place, so a failed save leaves the old file whole.
    Result<void> save();

    // Why the file could not be read; empty when it was read (or did not exist).
    const QString &loadError() const { return m_loadError; }
    bool canSave() const { return m_loadError.isEmpty(); }

Q_SIGNALS:
    void contentChanged(const QString &content);

private:
    QString m_file;
    QString m_content;
    QPointer<QsciScintilla> m_controller;
    QString m_loadError;
};

// Every "\r\n" and every lone "\r" turned into "\n".
QString normalizeLineEnds(QString text);

// The built-in text editor of one local file; Ctrl+S saves it. Its top bar names the file
// (the remote file a local copy stands for, once told) and closes the dialog it is in.
class TermEditor : public QWidget {
    Q_OBJECT
public:
    explicit TermEditor(const QString &filePath, QWidget *parent = nullptr);

    // Opens the local copy of a remote file in the dialog layer, 0.8 of the window's width,
    // with the keyboard focus in the text: how every opener shows the editor.
    static BlurredDialog *open(const QString &localPath, const QString &remotePath);

    const QString &filePath() const { return m_filePath; }
    // What the top bar names: the remote path of the copy (display-safe, cut in the middle
    // when long); the local path until set.
    void setTitle(const QString &title);
    QString title() const;
    QLabel *titleLabel() const { return m_title; }
    QWidget *closeButton() const { return m_close; }
    TermEditorState *state() const { return m_state; }
    QsciScintilla *codeEditor() const { return m_editor; }
    TermEditorGrammar grammar() const { return m_grammar; }

    // The save command bound to Ctrl+S, with its snackbar.
    void save();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showTitle();

    QString m_filePath;
    QString m_titleText;
    QLabel *m_title = nullptr;
    QWidget *m_close = nullptr;
    QsciScintilla *m_editor = nullptr;
    TermEditorState *m_state = nullptr;
    QLabel *m_notice = nullptr;
    TermEditorGrammar m_grammar = TermEditorGrammar::Json;
};

} // namespace tavrix
