#include "TermEditor.h"

#include "core/sftp/EditCopies.h"

#include "ScintillaCharacterIndex.h"
#include "TermEditorTheme.h"

#include "core/common/util/ErrorLog.h"
#include "core/common/util/SafeText.h"
#include "view/common/AppContext.h"
#include "view/common/CloseButton.h"
#include "view/common/DialogHelper.h"
#include "view/common/Snackbar.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QShortcut>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace tavrix {

namespace {

constexpr int SavedSnackbarMs = 800;
constexpr int FoldMarginWidth = 20;

const QString SaveFailedTitle = QStringLiteral("修改失败");

} // namespace

QString normalizeLineEnds(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

TermEditorState::TermEditorState(const QString &filePath, QsciScintilla *controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
{
    m_file = filePath;
}

TermEditorGrammar TermEditorState::getLanguageByFileExtension(const QString &path) const
{
    return tavrix::getLanguageByFileExtension(path);
}

void TermEditorState::loadStr()
{
    m_loadError.clear();
    QFile file(m_file);
    if (!file.exists())
        return;
    QString text;
    if (!file.open(QIODevice::ReadOnly)) {
        m_loadError = QStringLiteral("无法读取文件：%1").arg(file.errorString());
    } else {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            m_loadError = QStringLiteral("无法读取文件：%1").arg(file.errorString());
        } else {
            // Keep a byte-order mark as text so that a save writes it back.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
            text = decoder(bytes);
            if (decoder.hasError())
                m_loadError = QStringLiteral("文件内容不是有效的 UTF-8 文本");
        }
    }
    if (!m_loadError.isEmpty()) {
        // Nothing is shown of a file we could not read, and it must never be saved over.
        reportUncaughtError(UncaughtErrorLabel,
                            QStringLiteral("Cannot read %1: %2").arg(m_file, m_loadError), currentStackTrace());
        if (m_controller)
            m_controller->setReadOnly(true);
        return;
    }
    m_content = text;
    if (m_controller) {
        m_controller->setText(normalizeLineEnds(text));
        m_controller->setCursorPosition(0, 0);
        m_controller->setModified(false);
    }
    Q_EMIT contentChanged(m_content);
}

Result<void> TermEditorState::save()
{
    if (!canSave())
        return makeError(Error::Kind::FileSystem,
                         m_loadError + QStringLiteral("，不会覆盖原文件"));
    const QString text = m_controller ? normalizeLineEnds(m_controller->text()) : QString();
    // Not QSaveFile: it cannot replace a copy whose name is near the file system's limit.
    if (Result<void> saved = EditCopies::saveCopy(m_file, text.toUtf8()); !saved)
        return saved.error();
    if (m_controller)
        m_controller->setModified(false);
    return {};
}

TermEditor::TermEditor(const QString &filePath, QWidget *parent)
    : QWidget(parent)
    , m_filePath(filePath)
{
    const AppTheme &theme = AppContext::theme();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The top bar: the file's name on the dialog's own surface, in the theme's text colour,
    // and the close button.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("termEditorBar"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(4, 0, 0, 8);
    barRow->setSpacing(8);
    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("termEditorTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setMinimumHeight(36);
    // A long path is cut in the middle rather than widening the dialog around it.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_title->setStyleSheet(QStringLiteral("QLabel#termEditorTitle { background: transparent; color: %1; font-size: 16px; }")
                               .arg(theme.onSurface.name()));
    m_title->installEventFilter(this);
    barRow->addWidget(m_title, 1);
    auto *close = new CloseButton(bar);
    close->setObjectName(QStringLiteral("termEditorClose"));
    connect(close, &CloseButton::clicked, this, [this] { BlurredDialog::closeFor(this); });
    barRow->addWidget(close);
    m_close = close;
    layout->addWidget(bar);
    m_titleText = filePath;
    showTitle();

    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("termEditorReadOnlyNotice"));
    m_notice->setWordWrap(true);
    m_notice->setStyleSheet(QStringLiteral("QLabel#termEditorReadOnlyNotice { background: #FDECEA; color: #B3261E;"
                                           " padding: 8px 16px; }"));
    m_notice->hide();
    layout->addWidget(m_notice);

    m_editor = new QsciScintilla(this);
    m_editor->setUtf8(true);
    ScintillaCharacterIndex::keep(m_editor);
    m_editor->setEolMode(QsciScintilla::EolUnix);
    m_editor->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_editor, 1);

    m_grammar = tavrix::getLanguageByFileExtension(filePath);
    QsciLexer *lexer = createTermEditorLexer(m_grammar, m_editor);
    applyTermEditorTheme(lexer);
    m_editor->setLexer(lexer);

    QFont gutterFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    gutterFont.setPointSize(TermEditorFontPointSize - 2);
    m_editor->setMarginsFont(gutterFont);
    m_editor->setMarginType(0, QsciScintilla::NumberMargin);
    m_editor->setMarginLineNumbers(0, true);
    m_editor->setMarginWidth(0, QStringLiteral("00000"));
    m_editor->setMarginsBackgroundColor(TermEditorBackground);
    m_editor->setMarginsForegroundColor(QColor(0x9D, 0x9D, 0x9F));
    m_editor->setMarginWidth(1, 0);
    m_editor->setFolding(QsciScintilla::BoxedTreeFoldStyle, 2);
    m_editor->setMarginWidth(2, FoldMarginWidth);
    m_editor->setFoldMarginColors(TermEditorBackground, TermEditorBackground);
    // Fold boxes and their lines in the comment grey rather than black, so they stay quiet.
    for (int marker = int(QsciScintillaBase::SC_MARKNUM_FOLDEREND); marker <= int(QsciScintillaBase::SC_MARKNUM_FOLDEROPEN);
         ++marker) {
        m_editor->SendScintilla(QsciScintillaBase::SCI_MARKERSETFORE, marker, TermEditorBackground);
        m_editor->SendScintilla(QsciScintillaBase::SCI_MARKERSETBACK, marker, QColor(0xA0, 0xA1, 0xA7));
    }
    // A little room between the fold boxes and the first column of text.
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETMARGINLEFT, 0, 6L);
    // Scroll sideways only as far as the longest line, not a fixed page width.
    m_editor->setScrollWidth(1);
    m_editor->setScrollWidthTracking(true);
    m_editor->setPaper(TermEditorBackground);
    m_editor->setColor(TermEditorTextColor);
    m_editor->setCaretForegroundColor(TermEditorTextColor);
    m_editor->setCaretLineVisible(true);
    m_editor->setCaretLineBackgroundColor(QColor(0xF0, 0xF0, 0xF1));
    m_editor->setSelectionBackgroundColor(QColor(0xE5, 0xE5, 0xE6));
    m_editor->setSelectionForegroundColor(TermEditorTextColor);
    m_editor->setBraceMatching(QsciScintilla::SloppyBraceMatch);
    m_editor->setMatchedBraceForegroundColor(QColor(0x40, 0x78, 0xF2));
    m_editor->setMatchedBraceBackgroundColor(QColor(0xE5, 0xE5, 0xE6));
    m_editor->setIndentationsUseTabs(false);
    m_editor->setTabWidth(4);
    m_editor->setAutoIndent(true);

    m_state = new TermEditorState(filePath, m_editor, this);
    m_state->loadStr();
    if (!m_state->canSave()) {
        m_notice->setText(m_state->loadError() + QStringLiteral("，已只读打开，不会保存。"));
        m_notice->show();
    }

    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &TermEditor::save);
    // The copy was replaced by the server's file (the user kept the server's): show that,
    // so a later save does not write the old text back.
    connect(&EditCopies::CopyEvents::instance(), &EditCopies::CopyEvents::reloaded, this, [this](const QString &path) {
        if (path == m_filePath)
            m_state->loadStr();
    });
    // The code editor keeps Escape for itself, so the dialog around it would never see it.
    m_editor->installEventFilter(this);
}

BlurredDialog *TermEditor::open(const QString &localPath, const QString &remotePath)
{
    QWidget *window = AppContext::mainWindow();
    auto *editor = new TermEditor(localPath);
    editor->setTitle(remotePath);
    BlurredDialog *dialog = showNewDialog(editor, int((window ? window->width() : 1000) * 0.8));
    // The dialog layer took the focus as it opened; typing and Ctrl+S are for the text.
    editor->codeEditor()->setFocus(Qt::OtherFocusReason);
    return dialog;
}

void TermEditor::setTitle(const QString &title)
{
    m_titleText = title.isEmpty() ? m_filePath : title;
    showTitle();
}

QString TermEditor::title() const
{
    return m_title->text();
}

void TermEditor::showTitle()
{
    // A remote path is a server's text: its controls made visible, as in the SFTP list.
    const QString shown = safeLine(m_titleText);
    m_title->setToolTip(shown);
    const int width = m_title->width() > 0 ? m_title->width() : 600;
    m_title->setText(m_title->fontMetrics().elidedText(shown, Qt::ElideMiddle, width));
}

bool TermEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_title && event->type() == QEvent::Resize) {
        showTitle();
        return false;
    }
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            BlurredDialog::closeFor(this);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TermEditor::save()
{
    QWidget *host = AppContext::mainWindow() ? AppContext::mainWindow() : window();
    const Result<void> saved = m_state->save();
    if (saved)
        showSnackbar(QStringLiteral("提示\n内容已保存"), host, SavedSnackbarMs);
    else
        showSnackbar(SaveFailedTitle + QLatin1Char('\n') + saved.error().message, host, DefaultSnackbarMs);
}

} // namespace tavrix
