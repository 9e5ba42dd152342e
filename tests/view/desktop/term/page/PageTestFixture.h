#pragma once

#include "../TermTestFixture.h"
#include "platform/terminal/TerminalController.h"
#include "view/desktop/term/TermPage.h"

namespace tavrix::test {

// A terminal page in the shared test window, over tabs that are not connected: their
// host points at a closed port, so an opening that a test starts fails at once.
class PageTestFixture : public TermTestFixture {
public:
    bool start()
    {
        if (!TermTestFixture::start())
            return false;
        host = addUnreachableHost(QStringLiteral("h1"), QStringLiteral("alpha"));
        return host != nullptr;
    }

    // A tab in the row without a connection; it becomes the row's current tab.
    std::shared_ptr<TermModel> tab(int group, const QString &key, std::shared_ptr<HostModel> of = nullptr)
    {
        auto terminal = std::make_unique<TerminalModel>();
        auto controller = std::make_unique<TerminalController>(terminal.get());
        auto model = std::make_shared<TermModel>(std::move(terminal), of ? of : host, key, std::move(controller),
                                                 nullptr);
        term->state->row(group).insert(key, model);
        term->state->rowCurrentKey(group).set(key);
        return model;
    }

    TermPage *makePage()
    {
        auto *page = new TermPage(window);
        page->setGeometry(window->rect());
        page->show();
        return page;
    }

    std::shared_ptr<HostModel> host;
};

} // namespace tavrix::test
