#pragma once

#include "core/reactive/Observable.h"

#include <QObject>
#include <QWidget>

#include <array>
#include <memory>

class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tavrix {

class BlurredDialog;
class ForwardModel;
class ForwardServiceLogic;
class TermModel;

// What the port-forward dialog holds while it is open: the five fields, the type chosen
// and the explanation line built from them.
class _TunnelWidgetState : public QObject {
    Q_OBJECT
public:
    static constexpr int LocalType = 0;
    static constexpr int RemoteType = 1;

    explicit _TunnelWidgetState(QObject *parent = nullptr);

    QLineEdit *localIPController;
    QLineEdit *localPortController;
    QLineEdit *remoteHostController;
    QLineEdit *remotePortController;
    QLineEdit *remarkController;
    const std::shared_ptr<ForwardServiceLogic> forwardServiceLogic;
    std::array<bool, 2> typeSelected{true, false};
    int type = LocalType;
    Observable<QString> tips;

    void setType(int type);
    // The explanation line from the type and the two port fields as typed.
    void updateTips();
    static QString tipsFor(int type, const QString &localPort, const QString &remotePort);
};

// The port-forward dialog of one tab: the saved forwards of the tab's host, each with a
// delete button, and the form that saves a new forward and starts it on this tab at
// once. The list is read from the forward service on every change of it; the dialog keeps
// no copy. Opened from the status bar in showNewDialog, 500 wide.
class TunnelWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 500;

    explicit TunnelWidget(std::shared_ptr<TermModel> termModel, QWidget *parent = nullptr);
    ~TunnelWidget() override;

    static BlurredDialog *open(std::shared_ptr<TermModel> termModel);

    const std::shared_ptr<TermModel> termModel;
    _TunnelWidgetState *state() const { return m_state; }

    // The second line of a row: its position from 1 and where the forward leads.
    static QString rowText(int position, const ForwardModel &forward);

private:
    void showForwards();
    void addForward();
    QWidget *row(int position, const std::shared_ptr<ForwardModel> &forward);

    _TunnelWidgetState *m_state;
    QScrollArea *m_scroll;
    QVBoxLayout *m_list;
    QWidget *m_empty;
    QLabel *m_tips;
    QToolButton *m_local;
    QToolButton *m_remote;
};

} // namespace tavrix
