#pragma once

#include "core/model/SynV2.h"

#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tavrix {

class HostsLogic;
class ConfigServiceLogic;

// The cloud restore dialog of the host list: the user's backups on the account server
// (time, counts, size), each restored into the local stores by its download button (the
// dialog closes once one has been merged), and "重置同步密码", which forgets the sync
// password stored on this computer and is offered only with an account server. Each
// opening asks the server for the list afresh; until it answers, the last list is shown.
class CloudDownload : public QWidget {
    Q_OBJECT
public:
    explicit CloudDownload(QWidget *parent = nullptr);

    // Opens the dialog in the dialog helper's box, 500 wide.
    static CloudDownload *open();

    // The figures a card shows from a backup's "numberContent": hosts, commands, notes and
    // the size in kilobytes; nothing unless it is a JSON object whose eight members the
    // dialog reads are all whole numbers.
    static std::optional<std::array<qint64, 4>> figuresOf(const QString &numberContent);

    QPushButton *resetButton() const { return m_reset; }

private:
    void showBackups();
    QWidget *card(const SynV2 &backup);
    void confirmReset();

    std::shared_ptr<HostsLogic> m_hostsLogic;
    std::shared_ptr<ConfigServiceLogic> m_configServiceLogic;
    QPushButton *m_reset;
    QLabel *m_empty;
    QScrollArea *m_scroll;
    QVBoxLayout *m_cards;
};

} // namespace tavrix
