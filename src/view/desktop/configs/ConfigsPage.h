#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace tavrix {

struct AppTheme;
class BlurredDialog;
class ConfigItem;
class ConfigServiceLogic;
class ConfigsLogic;

// The page of the inner route "/setting": one card per settings group (the hidden group
// "杂项" excepted) whose rows change each setting in place, then the highlight rules, the
// chat-group QR codes, the partners, and the version with the update check and feedback.
// The page follows the settings list, both server lists, the version text and the theme.
class ConfigsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int QrCodeSize = 150;
    static constexpr int QrCodeRadius = 8;
    static constexpr qreal PlaceholderBlurSigma = 4;

    explicit ConfigsPage(QWidget *parent = nullptr);
    ~ConfigsPage() override;

    // Puts the page under "/setting" and gives the settings logic its account-server calls
    // and the update overlay; start-up runs it before any page is made.
    static void registerRoute();

    // The subtitle of a setting's row, by the setting's type.
    static QString configSubtitle(const ConfigItem &config);
    // What the number dialog stores for a typed text: a whole number, optionally signed,
    // white space around it allowed, within the setting's range; nothing otherwise.
    static std::optional<qint64> parseNumberInput(const QString &name, const QString &text);
    // The colour of a card in that theme, as style-sheet text.
    static QString cardBackground(const AppTheme &theme);
    // The feedback page: the account server's address + "/feedback"; empty without one.
    static QString feedbackAddress();
    // The picture of a QR-code entry that has no address, blurred.
    static QPixmap qrPlaceholder();

    BlurredDialog *showTextDialog(const std::shared_ptr<ConfigItem> &config);
    BlurredDialog *showNumberDialog(const std::shared_ptr<ConfigItem> &config);

    // Rebuilds now instead of at the next turn of the event loop (tests).
    void rebuildNow();

private:
    void scheduleRebuild();
    QWidget *makeCard(const QString &title, QWidget *content);
    QWidget *makeRow(const QString &title, const QString &subtitle, QWidget *trailing);
    QWidget *buildConfigTrailing(const std::shared_ptr<ConfigItem> &config);
    QWidget *buildSettingCards();
    QWidget *buildHighlightCard();
    QWidget *buildQrCodeCard();
    QWidget *buildFriendsCard();
    QWidget *buildVersionCard();
    BlurredDialog *showEditDialog(const std::shared_ptr<ConfigItem> &config, bool number);
    void updateConfig(const QString &name, const QVariant &value);

    std::shared_ptr<ConfigServiceLogic> m_configServiceLogic;
    std::shared_ptr<ConfigsLogic> m_configsLogic;
    QWidget *m_content;
    QVBoxLayout *m_cards;
    bool m_rebuildPending = false;
};

} // namespace tavrix
