#include "AddLogic.h"

#include "HostsLogic.h"
#include "core/common/util/Toast.h"
#include "core/logic/SyncRequests.h"
#include "core/logic/certificate/CertificateServiceLogic.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/model/HostModelAdapter.h"
#include "core/model/ProtectedField.h"
#include "core/reactive/ServiceContainer.h"

#include <QUuid>

namespace tavrix {

namespace {

const QString CheckTitle = QStringLiteral("参数校验异常");

} // namespace

AddLogic::AddLogic()
    : state(std::make_shared<AddState>())
    , hostServiceLogic(ServiceContainer::instance().ensure<HostServiceLogic>())
    , groupServiceLogic(ServiceContainer::instance().ensure<GroupServiceLogic>())
    , certificateServiceLogic(ServiceContainer::instance().ensure<CertificateServiceLogic>())
{
}

bool AddLogic::prefill()
{
    const QString id = state->hostId.value();
    if (id.isEmpty())
        return false;
    const std::shared_ptr<HostModel> host = hostServiceLogic->getHostById(id);
    if (!host)
        return false;
    state->addressController.set(host->ipAddress);
    state->portController.set(QString::number(host->port));
    state->usernameController.set(host->username);
    state->passwordController.set(host->password.value_or(QString()));
    state->passwordUnavailable.set(secretUnavailable(*host, HostModelAdapter::PasswordField));
    state->nameController.set(host->name);
    state->orderController.set(QString::number(host->order.value_or(0)));
    state->remarkController.set(host->remark.value_or(QString()));
    state->certificateId.set(host->certificateId.value_or(QString()));
    state->authType.set(static_cast<int>(host->connectionType));
    state->encoding.set(host->encoding);
    state->groupId.set(groupServiceLogic->getGroupById(host->groupId) ? host->groupId : QStringLiteral("default"));
    if (host->lastConnection)
        state->lastConnection.set(host->lastConnection);
    return true;
}

QCoro::Task<std::shared_ptr<HostModel>> AddLogic::saveHost(bool connect)
{
    // The dialog may close while the store writes; the form and services stay alive.
    const std::shared_ptr<AddState> form = state;
    const std::shared_ptr<HostServiceLogic> hosts = hostServiceLogic;

    const QString address = form->addressController.value().trimmed();
    const QString portText = form->portController.value().trimmed();
    const QString username = form->usernameController.value().trimmed();
    const QString name = form->nameController.value().trimmed();
    // A password may begin or end with a blank: it is stored exactly as typed.
    const QString password = form->passwordController.value();
    const QString remark = form->remarkController.value();
    bool orderOk = false;
    const qint64 orderValue = form->orderController.value().trimmed().toLongLong(&orderOk);

    if (address.isEmpty()) {
        showToastFlat(CheckTitle, QStringLiteral("请输入IP地址"), ToastKind::Error);
        co_return std::shared_ptr<HostModel>();
    }
    if (form->authType.value() == 1 && form->certificateId.value().isEmpty()) {
        showToastFlat(CheckTitle, QStringLiteral("请选择您的证书"), ToastKind::Error);
        co_return std::shared_ptr<HostModel>();
    }
    qint64 port = 22;
    if (!portText.isEmpty()) {
        bool portOk = false;
        port = portText.toLongLong(&portOk);
        if (!portOk || port < 1 || port > 65535) {
            showToastFlat(CheckTitle, QStringLiteral("端口必须是 1 到 65535 之间的数字"), ToastKind::Error);
            co_return std::shared_ptr<HostModel>();
        }
    }

    const bool editing = !form->hostId.value().isEmpty();
    auto host = std::make_shared<HostModel>();
    host->id = editing ? form->hostId.value() : QUuid::createUuid().toString(QUuid::WithoutBraces);
    host->ipAddress = address;
    host->port = port;
    host->groupId = form->groupId.value();
    host->username = username.isEmpty() ? QStringLiteral("root") : username;
    host->password = password;
    host->name = name.isEmpty() ? address : name;
    host->remark = remark;
    host->lastConnection = form->lastConnection.value();
    host->order = orderOk ? std::optional<qint64>(orderValue) : std::nullopt;
    host->connectionType = form->authType.value();
    host->encoding = form->encoding.value();
    host->certificateId = form->certificateId.value();
    host->syncStatus = 0;
    host->version = 1;
    host->connectStatus = 0;
    // A stored password that cannot be opened in this run goes back as it was unless a new
    // one was typed.
    if (editing) {
        if (const auto stored = hosts->getHostById(host->id))
            host->keepTextsOf(*stored);
    }

    const Result<void> written = editing ? co_await hosts->updateHost(host) : co_await hosts->addHost(host);
    if (!written) {
        showToastFlat(QStringLiteral("保存失败"), written.error().message, ToastKind::Error);
        co_return std::shared_ptr<HostModel>();
    }
    // An added host has asked for the upload itself; an edit asks here.
    if (editing)
        requestAutoSync();
    if (connect)
        ServiceContainer::instance().ensure<HostsLogic>()->newConnectTerm(host->id);
    co_return host;
}

} // namespace tavrix
