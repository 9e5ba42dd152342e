#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace tavrix {

class ConfigState;
class TermModel;
class TermState;
class TerminalView;

// Everything one tab's terminal view gets on the page besides the bare widget: the font
// size and family from the settings (followed while the view lives), copy on select, the
// right-click menu and the "cd" tracking, the key bindings, the typing suggestions and
// the keyword highlighting. Owned by the view, so it ends with it.
class TermWidget : public QObject {
    Q_OBJECT
public:
    static TermWidget *attach(TerminalView *view, std::shared_ptr<TermModel> model);

private:
    TermWidget(TerminalView *view, std::shared_ptr<TermModel> model);
    void applyTextStyle();

    QPointer<TerminalView> m_view;
    std::weak_ptr<TermModel> m_model;
    std::shared_ptr<ConfigState> m_configs;
    std::shared_ptr<TermState> m_termState;
    double m_fontSize = 16;
};

} // namespace tavrix
