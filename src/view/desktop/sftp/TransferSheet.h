#pragma once

#include "core/reactive/Observable.h"

#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>

class QListView;
class QPropertyAnimation;
class QToolButton;

namespace tavrix {

class FileManager;
class TransferTaskListModel;
class TransferRowDelegate;

// The small red count of unfinished transfer tasks (all tabs) on the panel's button;
// hidden while there are none.
class TransferBadge : public QLabel {
    Q_OBJECT
public:
    explicit TransferBadge(ObservableList<std::shared_ptr<FileManager>> &tasks, QWidget *parent = nullptr);
    int count() const { return m_count; }

private:
    void watch();
    void recount();

    ObservableList<std::shared_ptr<FileManager>> &m_tasks;
    std::unique_ptr<QObject> m_taskWatch;
    int m_count = 0;
};

// The transfer sheet: slides up over the lower part of the SFTP panel and lists the
// transfer tasks of all tabs with their progress, pause/resume for uploads, the file
// manager button of a finished download and a cancel button on every row. The list
// belongs to the terminal controller; the sheet only shows and edits it.
class TransferSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int SlideMs = 300;

    explicit TransferSheet(ObservableList<std::shared_ptr<FileManager>> &tasks, QWidget *parent = nullptr);
    ~TransferSheet() override;

    // Slides in or out along the parent's lower edge.
    void setShown(bool shown);
    bool isShown() const { return m_shown; }
    // Places the sheet for the parent's size (call on the parent's resize).
    void place();

    QListView *listView() const { return m_list; }
    TransferTaskListModel *listModel() const { return m_model; }
    TransferRowDelegate *delegate() const { return m_delegate; }
    QLabel *countLabel() const { return m_count; }

    // The row buttons, as the delegate reports them.
    void cancelTask(int row);
    void togglePause(int row);
    void revealTask(int row);
    void clearDone();

    // What shows a finished download; the system's file manager unless a test puts another in.
    std::function<void(const QString &path)> revealer;

Q_SIGNALS:
    void closeRequested();

private:
    QRect geometryFor(bool shown) const;
    void updateCount();

    ObservableList<std::shared_ptr<FileManager>> &m_tasks;
    TransferTaskListModel *m_model;
    TransferRowDelegate *m_delegate;
    QListView *m_list;
    QLabel *m_count;
    QToolButton *m_clear;
    QToolButton *m_close;
    QPropertyAnimation *m_slide;
    QTimer *m_spin;
    bool m_shown = false;
};

} // namespace tavrix
