#pragma once

#include "core/model/monitoring/MonitoringRecords.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;

namespace tavrix {

class BreathingIcon;
class ForwardServiceLogic;
class TermLogic;
class TermModel;
class WatchFiles;

// The status bar under the terminal rows, for the main row's current tab: a slot for
// the input box at its left, buttons for the files being edited, the port forwards, the
// highlight rules, the command snippets, the key-binding overlay and reconnecting, and the server's CPU, memory, root-disk and
// network figures as the tab's collectors publish them. CPU and memory open the
// monitoring panel, the disk figure the SFTP panel. Once the tab's connection has failed or
// ended the figures show their empty form and the forward button does not pulse. The page hands it
// a new tab when its current tab changes; it keeps no timer of its own.
class SupervisoryControl : public QWidget {
    Q_OBJECT
public:
    explicit SupervisoryControl(std::shared_ptr<TermModel> termModel = nullptr, QWidget *parent = nullptr);
    ~SupervisoryControl() override;

    void setTermModel(std::shared_ptr<TermModel> termModel);
    const std::shared_ptr<TermModel> &termModel() const { return m_termModel; }

    // What the highlight button and the key-binding button run; unset, they do nothing.
    void setOpenHighlightRules(std::function<void()> open) { m_openHighlightRules = std::move(open); }
    void setShowShortcutOverlay(std::function<void()> show) { m_showShortcutOverlay = std::move(show); }
    // What opens an edited copy whose mode is not the built-in editor; the system's
    // default program unless a test puts another in.
    void setOpenWithDefaultProgram(std::function<void(const QString &)> open) { m_openDefault = std::move(open); }

    // The menu of the files being edited, one entry per file in list order; null when
    // there are none. Its entries open the copies.
    QMenu *editedFilesMenu();
    // Opens a copy as its entry says: the built-in editor for mode 1, else the default program.
    void openEditedFile(const WatchFiles &file);

    // The texts of the figures.
    static QString cpuText(const CpuReport &report);
    static QString memoryText(const MemoryModel &memory);
    static QString diskText(const FileSystemData &disks);
    // The rates shown: the last sample of the first interface that has a name, else 0.
    static NetworkRate shownRate(const NetworkStatModel &network);
    static QString rateText(double bytesPerSecond);

    QWidget *leadingWidget() const { return m_leading; }

public Q_SLOTS:
    // The control at the bar's left, the input box; the bar takes it over and drops the
    // one it held.
    void setLeadingWidget(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The tab's connection has not failed or ended: its figures and forwards are live.
    bool isLive() const;
    void showFigures();
    void showEditedFiles();
    void showTunnels();
    void reconnect();

    std::shared_ptr<TermLogic> m_termLogic;
    std::shared_ptr<ForwardServiceLogic> m_forwardServiceLogic;
    std::shared_ptr<TermModel> m_termModel;
    std::function<void()> m_openHighlightRules;
    std::function<void()> m_showShortcutOverlay;
    std::function<void(const QString &)> m_openDefault;

    QHBoxLayout *m_layout;
    QPointer<QWidget> m_leading;
    QLabel *m_cpu;
    QLabel *m_memory;
    QLabel *m_disk;
    QLabel *m_tx;
    QLabel *m_rx;
    BreathingIcon *m_editedFiles;
    BreathingIcon *m_tunnels;
    // Parent of the connections to the current tab's values.
    std::unique_ptr<QObject> m_watch;
};

} // namespace tavrix
