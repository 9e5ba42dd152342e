/*
 * Builds the settings page as a column of cards and keeps it in step with shared state. The logic
 * objects, taken from the service container, hold that state; controls do not edit the cards but
 * start a coroutine that stores the value, and the resulting change signal leads to a full
 * rebuild. Rebuilds are put off to the event loop and merged, because they delete the controls
 * that may have caused them. The route registration also hands the settings logic its server
 * calls, so it has to run before a page asks for its lists.
 */
#include "ConfigsPage.h"

#include "components/NetworkPicture.h"
#include "components/ToggleSwitch.h"
#include "components/UpdateVersion.h"
#include "core/common/theme/MainThemeModel.h"
#include "core/http/ConfigApi.h"
#include "core/http/HttpService.h"
#include "core/http/ReplyEnvelope.h"
#include "core/http/UserApi.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/configs/ConfigsLogic.h"
#include "core/logic/highlight/HighlightServiceLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/config_models/ConfigItem.h"
#include "core/reactive/ServiceContainer.h"
#include "platform/process/ExternalPrograms.h"
#include "view/common/AppContext.h"
#include "view/common/Blur.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/highlight_settings/HighlightSettingsPage.h"
#include "view/desktop/hosts/HostsIcons.h"
#include "view/desktop/index/IndexPage.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavrix {

namespace {

// The "data" of a successful reply, as the settings logic takes its answers.
QCoro::Task<std::optional<QJsonValue>> configsReplyData(QCoro::Task<std::optional<QJsonValue>> request)
{
    // The task is a by-value parameter and so lives in this coroutine's frame until the reply is
    // there. A reply that does not count as succeeded becomes nullopt, so the logic sees one kind
    // of failure and no envelope.
    const std::optional<QJsonValue> reply = co_await std::move(request);
    if (!ReplyEnvelope::succeeded(reply))
        co_return std::nullopt;
    co_return ReplyEnvelope::read(*reply).data;
}

// Starts a task nobody waits for. The application object is the context, not a page, so a request
// or a write goes on when the page that started it is closed.
void runConfigsPageTask(QCoro::Task<void> task)
{
    QCoro::connect(std::move(task), qApp, [] {});
}

// Stores a setting's new value; the page follows from the refreshed settings list.
QCoro::Task<void> storeConfigsValue(std::shared_ptr<ConfigServiceLogic> logic, QString name, QVariant value)
{
    // The logic and the name are by-value parameters, so the coroutine's frame keeps both alive
    // across the suspension, even if the page or dialog that asked for the write is gone by then.
    auto writing = logic->updateConfig(name, value);
    const Result<void> written = co_await std::move(writing);
    // A failed write ends here with a warning in the log; the caller has moved on and gets no
    // answer.
    if (!written)
        qWarning().noquote() << "The setting" << name << "could not be stored:" << written.error().message;
}

// Writes a colour as style-sheet text with the given alpha in place of its own, rounded to two
// decimals: black with 0.04 gives "rgba(0, 0, 0, 0.04)".
QString configsColorCss(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 2));
}

// The format is fixed to plain text because names and descriptions come from settings and server
// lists: with Qt's automatic detection, markup in them would be rendered instead of shown as
// characters. The caller's layout takes ownership when no parent is given.
QLabel *configsPlainLabel(const QString &text, const QString &css, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(css);
    return label;
}

} // namespace

// The logics are obtained first, then the empty scroll area is set up, the state is connected, and
// the cards are built from what the state already holds. Only then are the server lists requested,
// so their answers arrive as ordinary state changes.
ConfigsPage::ConfigsPage(QWidget *parent)
    : QWidget(parent)
    , m_configServiceLogic(ServiceContainer::instance().ensure<ConfigServiceLogic>())
    , m_configsLogic([] {
        // The highlight logic is there before its rules page is ever opened.
        ServiceContainer::instance().ensure<HighlightServiceLogic>();
        ServiceContainer::instance().ensure<UserServiceLogic>();
        return ServiceContainer::instance().ensure<ConfigsLogic>();
    }())
{
    setObjectName(QStringLiteral("configsPage"));
    auto *outer = new QVBoxLayout(this);
    // The 30 px gap above the list lies outside it: what scrolls never passes under the
    // caption buttons at the window's top right.
    outer->setContentsMargins(0, std::max(30, CaptionBoxHeight), 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("configsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The cards stand on the window's own background in either theme.
    scroll->setStyleSheet(QStringLiteral("QScrollArea#configsScroll { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent; the scroll area takes ownership in setWidget() below. The layout is
    // installed before that call, as the scroll area needs it to size the content.
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("configsContent"));
    m_content->setAutoFillBackground(false);
    m_content->setStyleSheet(QStringLiteral("QWidget#configsContent { background: transparent; }"));
    m_cards = new QVBoxLayout(m_content);
    m_cards->setContentsMargins(30, 0, 30, 30);
    m_cards->setSpacing(16);
    scroll->setWidget(m_content);
    outer->addWidget(scroll);

    // One slot serves all five sources, since a rebuild reads everything afresh and need not know
    // what changed. The page is the receiver, so these connections end with it.
    for (ObservableBase *source : std::initializer_list<ObservableBase *>{
             &m_configServiceLogic->state->configs, &m_configServiceLogic->state->version,
             &m_configsLogic->state->qrCodes, &m_configsLogic->state->friends, &mainThemeModel()})
        connect(source, &ObservableBase::changed, this, &ConfigsPage::scheduleRebuild);
    // Called directly, so the page has its cards before it is first shown instead of one
    // event-loop turn later.
    rebuildNow();

    // Each opening of the page asks for both lists again.
    runConfigsPageTask(m_configsLogic->getQRCodes());
    runConfigsPageTask(m_configsLogic->getFriendsLogo());
}

ConfigsPage::~ConfigsPage() = default;

void ConfigsPage::registerRoute()
{
    // The calls are matched by position: new version, group QR codes, partners. All three lambdas
    // return the same type, so swapping two of them would still compile and feed one list with the
    // other's data.
    ConfigsLogic::setServerCalls({
        [] { return configsReplyData(ConfigApi::getNewVersion(0)); },
        [] { return configsReplyData(UserApi::getGroupQrcode()); },
        [] { return configsReplyData(UserApi::getFriendsLogo()); },
    });
    ConfigsLogic::setOfferHandler([](const ConfigsLogic::UpdateOffer &offer) {
        UpdateVersion::showOffer(offer.filePath, offer.versNum, offer.note);
    });
    // The route gets a factory, not a page: a call makes a new, parentless ConfigsPage, which the
    // caller has to place.
    IndexPage::registerRoute(QStringLiteral("/setting"), [] { return new ConfigsPage; });
}

QString ConfigsPage::configSubtitle(const ConfigItem &config)
{
    const QString &type = config.type;
    // Only a real boolean true counts as on. A value stored as the number 1 or the text "true"
    // shows "关闭", and the switch in buildConfigTrailing() applies the same test, so row text and
    // control agree.
    if (type == QLatin1String("switch"))
        return config.value.typeId() == QMetaType::Bool && config.value.toBool() ? QStringLiteral("开启")
                                                                                 : QStringLiteral("关闭");
    if (type == QLatin1String("number"))
        return QStringLiteral("当前值: ") + config.value.toString();
    if (type == QLatin1String("text")) {
        if (config.name == ConfigKeys::fontFamily() || config.name == ConfigKeys::fontFamilyTerm())
            return QStringLiteral("可修改为本机已安装字体的名称,当前字体：") + config.value.toString();
        return config.value.toString();
    }
    if (type == QLatin1String("option")) {
        // Settled before the value is looked at: without options there is nothing to choose, which
        // is told apart from a value that matches none of the options.
        if (!config.options || config.options->isEmpty())
            return QStringLiteral("未设置");
        // Empty when the value is no whole number; then no option matches and the row reads
        // "未知选项". With options of ids 0 and 1, a value of 1 shows the tips of the second, a value
        // of 7 the unknown text.
        const std::optional<qint64> chosen = wholeNumber(config.value);
        for (const ConfigOption &option : *config.options) {
            if (chosen && option.id == *chosen)
                return option.tips;
        }
        return QStringLiteral("未知选项");
    }
    return QStringLiteral("未知配置类型");
}

std::optional<qint64> ConfigsPage::parseNumberInput(const QString &name, const QString &text)
{
    // Checks the whole text before conversion, and [0-9] admits ASCII digits only. " +12 " passes;
    // "12.5", "1e3" and an empty text do not. Being static, the pattern is compiled once.
    static const QRegularExpression whole(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    if (!whole.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    // The pattern sets no limit on length, so the conversion can still fail: 9223372036854775808
    // is one above the largest qint64 and leaves ok false.
    const qint64 number = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // A size the terminal would not take is dropped like a text that is no number.
    if (const std::optional<ConfigRange> range = ConfigState::rangeOf(name)) {
        // Both ends belong to the range: for limits of 8 and 64, 8 and 64 are accepted, 7 and 65
        // are not. A setting without a range skips this test and takes any qint64.
        if (double(number) < range->min || double(number) > range->max)
            return std::nullopt;
    }
    return number;
}

QString ConfigsPage::cardBackground(const AppTheme &theme)
{
    // Surface and window share (nearly) one colour in both themes: a veil of the text
    // colour sets the card apart.
    return configsColorCss(theme.onSurface, theme.dark ? 0.06 : 0.04);
}

QString ConfigsPage::feedbackAddress()
{
    // No service and a service without a base address are treated alike; the empty result tells
    // the feedback button to do nothing.
    const HttpService *http = httpService();
    if (!http || http->baseUrl().isEmpty())
        return {};
    return http->addressOf(QStringLiteral("/feedback")).toString(QUrl::FullyEncoded);
}

QPixmap ConfigsPage::qrPlaceholder()
{
    // A made-up code: three finder squares and a fixed pattern of modules, enough to read
    // as "a QR code goes here" once blurred.
    constexpr int modules = 25;
    // 150 / 25 gives cells of 6 px and fills the picture exactly. The division is a whole-number
    // one, so a QrCodeSize that is no multiple of 25 would leave a white strip at the right and
    // bottom.
    constexpr int cell = QrCodeSize / modules;
    QPixmap picture(QrCodeSize, QrCodeSize);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 30));
    // Draws a finder from the outside in: a dark square of 7 modules, a white one of 5, a dark one
    // of 3, which is 42, 30 and 18 px. The white goes through fillRect() with its own colour, so
    // the painter's dark brush stays set for the next drawRect().
    const auto finder = [&p](int x, int y) {
        p.drawRect(x * cell, y * cell, 7 * cell, 7 * cell);
        p.fillRect((x + 1) * cell, (y + 1) * cell, 5 * cell, 5 * cell, Qt::white);
        p.drawRect((x + 2) * cell, (y + 2) * cell, 3 * cell, 3 * cell);
    };
    finder(0, 0);
    finder(modules - 7, 0);
    finder(0, modules - 7);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // Eight modules are kept free although a finder covers seven: the eighth is the white
            // gap around it. The top right finder covers columns 18 to 24, so column 17 stays
            // blank in its rows.
            const bool inFinder = (x < 8 && y < 8) || (x >= modules - 8 && y < 8) || (x < 8 && y >= modules - 8);
            // A fixed formula instead of random numbers, so the picture is the same each time. In
            // row 0, column 8 gives 56 % 5 = 1 and is dark, column 9 gives 63 % 5 = 3 and stays
            // white.
            if (!inFinder && ((x * 7 + y * 13 + x * y) % 5 < 2))
                p.drawRect(x * cell, y * cell, cell, cell);
        }
    }
    // Painting has to be finished before the pixmap is handed on to be blurred.
    p.end();
    return gaussianBlurred(picture, PlaceholderBlurSigma);
}

void ConfigsPage::scheduleRebuild()
{
    // Later, not inside the signal: the control that changed a setting may be the one the
    // rebuild replaces.
    if (m_rebuildPending)
        return;
    // Further changes before the timer fires find this flag set and return, so a burst of signals
    // costs one rebuild.
    m_rebuildPending = true;
    // The page is the timer's context, so a page deleted in the meantime gets no call.
    QTimer::singleShot(0, this, &ConfigsPage::rebuildNow);
}

void ConfigsPage::rebuildNow()
{
    // Cleared before the cards are built, so a change signalled during the build schedules another
    // pass instead of being lost. If this was called directly while a rebuild was pending, the
    // queued one still runs and builds again.
    m_rebuildPending = false;
    // Rebuilds run from the event loop (or before the page is shown), never inside a
    // handler of one of the controls, so the old cards can go at once.
    while (QLayoutItem *item = m_cards->takeAt(0)) {
        // The widget is read from the item before the item is deleted. For the stretch at the end
        // widget() is null, and deleting null does nothing.
        delete item->widget();
        delete item;
    }
    m_cards->addWidget(buildSettingCards());
    m_cards->addWidget(buildHighlightCard());
    m_cards->addWidget(buildQrCodeCard());
    m_cards->addWidget(buildFriendsCard());
    m_cards->addWidget(buildVersionCard());
    // Takes up the spare height, so that a short list of cards stays at the top and the cards are
    // not pulled apart.
    m_cards->addStretch(1);
}

// Puts the content under a heading in a coloured frame; the layout makes the content a child of
// the card, so deleting the card deletes it too. Colours are written into the style sheets here
// and stay fixed afterwards, which is why a theme change needs a rebuild.
QWidget *ConfigsPage::makeCard(const QString &title, QWidget *content)
{
    const AppTheme &theme = AppContext::theme();
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("configCard"));
    card->setProperty("cardTitle", title);
    // The selector names the frame by its object name, so the background and the round corners do
    // not pass to the labels and frames inside it.
    card->setStyleSheet(QStringLiteral("QFrame#configCard { background: %1; border-radius: 10px; }")
                            .arg(cardBackground(theme)));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    auto *heading = configsPlainLabel(title, QStringLiteral("font-size: 18px; font-weight: bold; color: %1;")
                                                 .arg(theme.onSurface.name()));
    heading->setObjectName(QStringLiteral("cardTitle"));
    layout->addWidget(heading);
    layout->addWidget(content);
    return card;
}

// Lays out title above subtitle on the left and the control on the right, and takes ownership of
// the control. A null control is allowed and leaves a row of text only, as happens for a setting
// of unknown type.
QWidget *ConfigsPage::makeRow(const QString &title, const QString &subtitle, QWidget *trailing)
{
    const AppTheme &theme = AppContext::theme();
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("configRow"));
    row->setProperty("rowTitle", title);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = configsPlainLabel(title, QStringLiteral("font-size: 15px; color: %1;").arg(theme.onSurface.name()));
    titleLabel->setObjectName(QStringLiteral("rowTitle"));
    texts->addWidget(titleLabel);
    auto *subtitleLabel = configsPlainLabel(
        subtitle, QStringLiteral("font-size: 13px; color: %1;").arg(configsColorCss(theme.onSurface, theme.dark ? 0.6 : 1.0)));
    subtitleLabel->setObjectName(QStringLiteral("rowSubtitle"));
    subtitleLabel->setWordWrap(true);
    texts->addWidget(subtitleLabel);
    // The texts carry the stretch and the control has none, so spare width goes to the wrapped
    // subtitle while the control stays at the right edge.
    layout->addLayout(texts, 1);
    if (trailing)
        layout->addWidget(trailing, 0, Qt::AlignVCenter);
    return row;
}

// Changes nothing on the page itself: the row shows the new value once the stored setting has
// changed the observed list and a rebuild has run.
void ConfigsPage::updateConfig(const QString &name, const QVariant &value)
{
    runConfigsPageTask(storeConfigsValue(m_configServiceLogic, name, value));
}

// Picks the control by the setting's type and returns null for a type it does not know. The
// handlers copy the name or share the item, so they do not depend on the settings list staying as
// it was when the row was built.
QWidget *ConfigsPage::buildConfigTrailing(const std::shared_ptr<ConfigItem> &config)
{
    const QString &type = config->type;
    const QString name = config->name;
    if (type == QLatin1String("switch")) {
        auto *toggle = new ToggleSwitch;
        toggle->setObjectName(QStringLiteral("configSwitch"));
        toggle->setChecked(config->value.typeId() == QMetaType::Bool && config->value.toBool());
        // Connected only after setChecked(), since setting an on state would otherwise emit
        // toggled and write the value straight back.
        connect(toggle, &QAbstractButton::toggled, this, [this, name](bool on) { updateConfig(name, on); });
        return toggle;
    }
    if (type == QLatin1String("number") || type == QLatin1String("text")) {
        const bool number = type == QLatin1String("number");
        auto *edit = new QToolButton;
        edit->setObjectName(QStringLiteral("configEdit"));
        edit->setIcon(hosts_icons::icon(hosts_icons::Glyph::Edit, AppContext::theme().onSurface, 18));
        edit->setAutoRaise(true);
        edit->setCursor(Qt::PointingHandCursor);
        edit->setToolTip(QStringLiteral("修改"));
        // The handler shares ownership of the item, which keeps it valid for the dialog even if
        // the settings list has been replaced since the row was built.
        connect(edit, &QToolButton::clicked, this, [this, config, number] { showEditDialog(config, number); });
        return edit;
    }
    if (type == QLatin1String("option")) {
        auto *choice = new QComboBox;
        choice->setObjectName(QStringLiteral("configOption"));
        choice->setMinimumWidth(140);
        const std::optional<qint64> chosen = wholeNumber(config->value);
        // Stays -1 when the value matches no option. The box then shows no choice, in line with
        // the "未知选项" subtitle.
        int current = -1;
        for (const ConfigOption &option : config->options.value_or(QList<ConfigOption>())) {
            // Read before the option is added, so the count is the index this option is about to
            // get: 0 for the first one.
            if (chosen && option.id == *chosen)
                current = choice->count();
            choice->addItem(option.name, QVariant::fromValue(option.id));
        }
        // Needed for -1 as well, because a combo box selects its first entry by itself when one is
        // added to an empty box.
        choice->setCurrentIndex(current);
        // activated comes from the user's choice only, unlike currentIndexChanged, so filling the
        // box above stores nothing.
        connect(choice, &QComboBox::activated, this, [this, name, choice](int index) {
            const qint64 id = choice->itemData(index).toLongLong();
            updateConfig(name, QVariant::fromValue(id));
            // The theme is switched at once, without waiting for the write. An id other than
            // DarkThemeModel means the light theme. The switch makes the page schedule a rebuild,
            // which is deferred, so this combo box outlives its own handler.
            if (name == ConfigKeys::themeModel()) {
                qInfo().noquote() << id;
                mainThemeModel().set(id == DarkThemeModel ? DarkThemeModel : LightThemeModel);
            }
        });
        return choice;
    }
    return nullptr;
}

QWidget *ConfigsPage::buildSettingCards()
{
    // Groups in the order each first occurs in the list (which is by name), settings of a
    // group in list order.
    QStringList groups;
    // A hash keeps no order of its own, so the list of groups beside it records the first
    // occurrences. Settings of groups A, B, A give card A with two rows, then card B with one.
    QHash<QString, QList<std::shared_ptr<ConfigItem>>> byGroup;
    for (const std::shared_ptr<ConfigItem> &config : m_configServiceLogic->state->configs) {
        // Null entries are passed over too, which lets the loops below dereference each item
        // without a test.
        if (!config || config->group == QStringLiteral("杂项"))
            continue;
        if (!byGroup.contains(config->group))
            groups.append(config->group);
        byGroup[config->group].append(config);
    }
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("settingCards"));
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    for (const QString &group : groups) {
        auto *rows = new QWidget;
        auto *rowsLayout = new QVBoxLayout(rows);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(0);
        for (const std::shared_ptr<ConfigItem> &config : byGroup.value(group)) {
            QWidget *row = makeRow(config->tips, configSubtitle(*config), buildConfigTrailing(config));
            // The visible title is the setting's tips text, so the row also carries the setting's
            // name as a property by which it can be found.
            row->setProperty("configName", config->name);
            rowsLayout->addWidget(row);
        }
        layout->addWidget(makeCard(group, rows));
    }
    return holder;
}

QWidget *ConfigsPage::buildHighlightCard()
{
    auto *edit = new QToolButton;
    edit->setObjectName(QStringLiteral("highlightEdit"));
    edit->setIcon(hosts_icons::icon(hosts_icons::Glyph::Edit, AppContext::theme().onSurface, 18));
    edit->setAutoRaise(true);
    edit->setCursor(Qt::PointingHandCursor);
    connect(edit, &QToolButton::clicked, this, [] { showHighlightSettingsPage(); });
    return makeCard(QStringLiteral("自定义高亮"),
                    makeRow(QStringLiteral("自定义高亮"), QStringLiteral("用于设置终端的高亮"), edit));
}

// Shows one captioned picture per entry; while the list is empty the card has its heading and no
// pictures. A rebuild makes new NetworkPicture widgets, which request their addresses again, and
// deleting the old ones aborts transfers still running.
QWidget *ConfigsPage::buildQrCodeCard()
{
    const AppTheme &theme = AppContext::theme();
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(20);
    for (const QRCodeModel &code : m_configsLogic->state->qrCodes) {
        auto *entry = new QWidget;
        auto *column = new QVBoxLayout(entry);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(configsPlainLabel(code.name, QStringLiteral("font-size: 14px; color: %1;").arg(theme.onSurface.name())),
                          0, Qt::AlignHCenter);
        auto *picture = new NetworkPicture(QSize(QrCodeSize, QrCodeSize), QrCodeRadius);
        picture->setObjectName(QStringLiteral("qrPicture"));
        // Only an empty address gets the placeholder. An address that cannot be fetched or read
        // leaves the box empty, as NetworkPicture does not fall back to another picture.
        if (code.url.isEmpty()) {
            picture->setPicture(qrPlaceholder());
            picture->setProperty("placeholder", true);
        } else {
            picture->load(code.url);
        }
        column->addWidget(picture);
        layout->addWidget(entry);
    }
    layout->addStretch(1);
    return makeCard(QStringLiteral("交流群相关"), row);
}

QWidget *ConfigsPage::buildFriendsCard()
{
    const AppTheme &theme = AppContext::theme();
    // Selects the logo variant below. The theme model is among the observed sources, so switching
    // the theme rebuilds the card and loads the other variant.
    const bool dark = mainThemeModel().value() == DarkThemeModel;
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(24);
    for (const Friend &partner : m_configsLogic->state->friends) {
        auto *entry = new QWidget;
        auto *line = new QHBoxLayout(entry);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto *logo = new NetworkPicture(QSize(48, 48), 6);
        logo->setObjectName(QStringLiteral("partnerLogo"));
        logo->setCursor(Qt::PointingHandCursor);
        logo->load(dark ? partner.svgBlack : partner.svgWhite);
        // Copied because the partner is a reference into the state's list, which a new server
        // answer may replace before the click.
        const QString url = partner.url;
        connect(logo, &NetworkPicture::clicked, this, [url] {
            // Only web addresses leave the program; anything else is refused here.
            const Result<void> opened = openUrl(url);
            if (!opened)
                qWarning().noquote() << opened.error().message;
        });
        line->addWidget(logo);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(configsPlainLabel(partner.name, QStringLiteral("font-size: 16px; font-weight: bold; color: %1;")
                                                             .arg(theme.onSurface.name())));
        texts->addWidget(configsPlainLabel(partner.description,
                                           QStringLiteral("font-size: 14px; color: %1;").arg(configsColorCss(theme.onSurface, 0.8))));
        line->addLayout(texts);
        layout->addWidget(entry);
    }
    layout->addStretch(1);
    return makeCard(QStringLiteral("小伙伴们"), row);
}

QWidget *ConfigsPage::buildVersionCard()
{
    auto *rows = new QWidget;
    auto *layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *check = new QPushButton(QStringLiteral("检查更新"));
    check->setObjectName(QStringLiteral("checkUpdate"));
    check->setCursor(Qt::PointingHandCursor);
    // The handler holds the logic itself, not the page, so a check that has begun does not need
    // the page to stay open.
    connect(check, &QPushButton::clicked, this, [logic = m_configsLogic] { runConfigsPageTask(logic->checkUpdate(true)); });
    layout->addWidget(makeRow(QStringLiteral("Software Version"), m_configServiceLogic->state->version.value(), check));
    auto *feedback = new QPushButton(QStringLiteral("去反馈"));
    feedback->setObjectName(QStringLiteral("feedback"));
    feedback->setCursor(Qt::PointingHandCursor);
    connect(feedback, &QPushButton::clicked, this, [] {
        // Worked out at the click, not when the card is built, so it follows the server address in
        // force at that moment.
        const QString address = feedbackAddress();
        if (address.isEmpty())
            return; // no account server, so no feedback page either
        const Result<void> opened = openUrl(address);
        if (!opened)
            qWarning().noquote() << opened.error().message;
    });
    layout->addWidget(makeRow(QStringLiteral("Bug反馈"), QStringLiteral("反馈后可实时跟进进度"), feedback));
    return makeCard(QStringLiteral("软件版本"), rows);
}

BlurredDialog *ConfigsPage::showTextDialog(const std::shared_ptr<ConfigItem> &config)
{
    return showEditDialog(config, false);
}

BlurredDialog *ConfigsPage::showNumberDialog(const std::shared_ptr<ConfigItem> &config)
{
    return showEditDialog(config, true);
}

// Common body of both edit dialogs; the flag decides the input hint and whether the text is parsed
// or stored as typed. The dialog is returned while still open, and the value is written from the
// confirm handler.
BlurredDialog *ConfigsPage::showEditDialog(const std::shared_ptr<ConfigItem> &config, bool number)
{
    const AppTheme &theme = AppContext::theme();
    auto *content = new QWidget;
    content->setObjectName(number ? QStringLiteral("numberDialog") : QStringLiteral("textDialog"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(10);
    layout->addWidget(configsPlainLabel(QStringLiteral("修改 ") + config->tips,
                                        QStringLiteral("font-size: 16px; font-weight: bold; color: %1;")
                                            .arg(theme.onSurface.name())));
    layout->addWidget(configsPlainLabel(QStringLiteral("请输入新值"),
                                        QStringLiteral("font-size: 13px; color: %1;").arg(configsColorCss(theme.onSurface, 0.7))));
    auto *field = new QLineEdit(config->value.toString());
    field->setObjectName(QStringLiteral("configValue"));
    field->setPlaceholderText(QStringLiteral("请输入新值"));
    // Only a hint for on-screen keyboards; letters can still be typed, and parseNumberInput() does
    // the actual check at confirmation.
    if (number)
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    layout->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("取消"));
    auto *confirm = new QPushButton(QStringLiteral("确定"));
    cancel->setObjectName(QStringLiteral("dialogCancel"));
    cancel->setFlat(true); // the quiet choice beside "确定"
    confirm->setObjectName(QStringLiteral("dialogConfirm"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);

    BlurredDialog *dialog = showNewDialog(content, 400);
    connect(cancel, &QPushButton::clicked, dialog, &BlurredDialog::closeDialog);
    // The write needs only the setting's name, so the handler copies that and does not keep the
    // item.
    const QString name = config->name;
    // The dialog may outlive the page (a route change while it is open): it holds the logic.
    connect(confirm, &QPushButton::clicked, dialog, [logic = m_configServiceLogic, dialog, field, name, number] {
        // A text is stored exactly as typed, with its white space, and an empty field stores an
        // empty text.
        if (!number) {
            runConfigsPageTask(storeConfigsValue(logic, name, field->text()));
        } else if (const std::optional<qint64> value = parseNumberInput(name, field->text())) {
            // Reached only for a valid number. For "abc" or a value out of range nothing is
            // written and the old setting stays, but the dialog closes all the same.
            runConfigsPageTask(storeConfigsValue(logic, name, QVariant::fromValue(*value)));
        }
        // Closes without waiting for the write, which holds its own copies of the logic and the
        // name and so needs neither the dialog nor its field.
        dialog->closeDialog();
    });
    // Return goes through the button's click, so keyboard and mouse share the one handler above.
    connect(field, &QLineEdit::returnPressed, confirm, &QPushButton::click);
    field->setFocus();
    // With the old value selected, the first key typed replaces it.
    field->selectAll();
    return dialog;
}

} // namespace tavrix
