// Renders the command market page, the preview and the download dialogs into PNG files
// for a look by eye, against the account-server stand-in:
//   market_screenshot OUTPUT_FOLDER [light]
#include "view/desktop/ScreenshotSupport.h"
#include "view/desktop/ScreenshotServices.h"
#include "core/logic/LogicTestFixture.h"
#include "core/common/theme/CustomAppTheme.h"
#include "core/http/HttpService.h"
#include "core/http/ReplyEnvelope.h"
#include "core/http/UserApi.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"
#include "view/common/AppContext.h"
#include "view/desktop/command_market/CommandMarketCard.h"
#include "view/desktop/command_market/CommandMarketPage.h"
#include "view/desktop/index/IndexPage.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace tavrix;
using namespace tavrix::test;

// Runs one fixed script in which each shot builds on the state the steps before it left, so the
// order of the steps matters. A failed start, sign-in or page lookup ends the run with code 1.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const ScreenshotRun run(app, argc, argv);
    const QString &out = run.out;
    const bool light = run.light;
    // Goes before the extension, giving market.png or market-light.png, so both themes can share
    // one folder.
    const QString suffix = light ? QStringLiteral("-light") : QString();

    ScreenshotServices services;
    if (!services.start())
        return 1;
    HttpStandIn &server = services.server;
    AccountServer &account = server.accountServer();
    const qint64 me = account.addAccount(QStringLiteral("li"), QStringLiteral("pw"), QStringLiteral("li@127.0.0.1"));
    // This entry belongs to the account that signs in below, which gives the run a card marked as
    // its own to preview, download and remove.
    account.addMarketEntry(me, 4, QStringLiteral("清理日志"),
                           QStringLiteral("#!/bin/bash\n# 删除 N 天前的日志\nfind {[$目录]} -name '*.log' -mtime +{[$天数]} \\\n"
                                          "  -exec rm -f {} \\;\necho \"done\"\n"),
                           QStringLiteral("按天数清理旧日志"));
    account.addMarketEntry(1001, 3, QStringLiteral("<b>not bold</b>"), QStringLiteral("echo hi"), QString());
    qputenv("TAVRIX_SERVER_URL", server.baseUrl().toUtf8());
    makeHttpService();
    // Signs in through the real API before the market opens, so that the page is loaded for this
    // user. waitFor runs the event loop until the reply is there.
    const auto reply = QCoro::waitFor(UserApi::login({{"name", "li"}, {"pwd", "pw"}}));
    if (!reply)
        return 1;
    auto user = UserModel::fromJson(ReplyEnvelope::read(*reply).data.toObject());
    if (!user)
        return 1;
    (void)QCoro::waitFor(ServiceContainer::instance().ensure<UserServiceLogic>()->addUser(std::move(user).value()));

    // Both paths need their routes before navigate() can ask for one of them.
    CommandMarketPage::registerRoute();
    IndexPage::registerRoute(QStringLiteral("/hosts"), [] { return makePlaceholderPage(QStringLiteral("主机列表")); });

    QWidget window;
    window.setObjectName(QStringLiteral("page"));
    window.setAttribute(Qt::WA_StyledBackground);
    window.resize(1300, 800);
    AppContext::setMainWindow(&window);
    auto *index = new IndexPage(new QLabel(QStringLiteral("  Tavrix")), &window);
    index->resize(window.size());
    window.show();

    ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/command_market"));
    // The page loads its entries over HTTP, so it gets a longer pause than the default before its
    // cards are read.
    settle(800);
    auto *page = qobject_cast<CommandMarketPage *>(index->currentPage());
    if (!page)
        return 1;
    // value() gives null when there are fewer than two cards, and then the shot is simply taken
    // without the hover.
    CommandMarketCard *second = page->cards().value(1);
    if (second) {
        // The enter event is sent by hand, so the highlight does not depend on where the real
        // pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), second->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(second, &enter);
    }
    shoot(&window, out + QStringLiteral("/market") + suffix + QStringLiteral(".png"));

    // The sixth card is a fallback. The loop replaces it with a card flagged as the user's own,
    // the last one if several are.
    CommandMarketCard *mine = page->cards().value(5);
    for (CommandMarketCard *card : page->cards()) {
        if (card->entry().myself)
            mine = card;
    }
    if (!mine)
        return 1;
    QTest::mouseClick(mine, Qt::LeftButton, {}, QPoint(40, 12));
    shoot(&window, out + QStringLiteral("/market-preview") + suffix + QStringLiteral(".png"));
    // Closing is followed by settle() here and below, so that the old dialog does not show in the
    // next picture.
    window.findChild<QPushButton *>(QStringLiteral("marketPreviewCloseButton"))->click();
    settle();

    mine->downloadButton()->click();
    shoot(&window, out + QStringLiteral("/market-download") + suffix + QStringLiteral(".png"));
    // The agreement opens on top of the download dialog, so the two are closed in reverse order.
    window.findChild<QPushButton *>(QStringLiteral("marketAgreementLink"))->click();
    shoot(&window, out + QStringLiteral("/market-agreement") + suffix + QStringLiteral(".png"));
    window.findChild<QPushButton *>(QStringLiteral("marketAgreementCloseButton"))->click();
    settle();
    // The removal dialog below has a button of this same name. The pause lets this dialog go
    // first, or the later findChild could return the button of the closed one.
    window.findChild<QPushButton *>(QStringLiteral("marketCancelButton"))->click();
    settle();
    // The removal is cancelled after the shot, so the entry is still there for the search.
    mine->removeButton()->click();
    shoot(&window, out + QStringLiteral("/market-remove") + suffix + QStringLiteral(".png"));
    window.findChild<QPushButton *>(QStringLiteral("marketCancelButton"))->click();
    settle();
    // A server title that looks like markup stays text.
    page->searchField()->setText(QStringLiteral("bold"));
    shoot(&window, out + QStringLiteral("/market-search") + suffix + QStringLiteral(".png"));
    return 0;
}
